/*
 * Checks what makeLabel() makes of its arguments: the exact style sheet text for each mix of
 * colour, options and extra style, then the font, text format and wrapping. A second table checks
 * that the theme roles give the same colours as the colour functions used elsewhere. Expected
 * sheets are literal text, so a changed theme colour or a changed order of properties fails here.
 */
#include "tests/ui/UiTestMain.h"
#include "ui/LabelMaker.h"
#include "ui/Theme.h"
#include "ui/ThemeRoles.h"

#include <QLabel>

// Runs once per theme (the dark run gets "--dark"); every row states the
// result for both themes.
class TestLabelMaker : public QObject {
    Q_OBJECT
private slots:
    void sheetOfEachOption_data();
    void sheetOfEachOption();
    void fontAndTextFormat();
    void rolesMatchTheColourLevels_data();
    void rolesMatchTheColourLevels();
};

void TestLabelMaker::sheetOfEachOption_data()
{
    QTest::addColumn<QString>("colour");
    QTest::addColumn<int>("options");
    QTest::addColumn<QString>("style");
    QTest::addColumn<QString>("dark");
    QTest::addColumn<QString>("light");
    QTest::newRow("grey level themed") << "#8A8A8A" << 0 << QString() << "color:#8c99af;" << "color:#77849b;";
    // Flags are cast to int because a value streamed into a row must have exactly its column's
    // type.
    QTest::newRow("raw grey stays") << "#8A8A8A" << int(LabelRawColour) << QString() << "color:#8A8A8A;"
                                    << "color:#8A8A8A;";
    QTest::newRow("other colour unchanged") << "#C4871A" << 0 << QString() << "color:#C4871A;" << "color:#C4871A;";
    QTest::newRow("transparent then font")
        << "#FFFFFF" << int(LabelTransparent | LabelSheetFont) << QString()
        << "color:#e7edf7;background:transparent;font-size:12pt;font-weight:600;"
        << "color:#16202e;background:transparent;font-size:12pt;font-weight:600;";
    // The caller's style comes before the font properties, so where both set the same property the
    // later font one wins.
    QTest::newRow("style before font, no colour")
        << QString() << int(LabelSheetFont) << "letter-spacing:1px;" << "letter-spacing:1px;font-size:12pt;font-weight:600;"
        << "letter-spacing:1px;font-size:12pt;font-weight:600;";
    QTest::newRow("nothing: no sheet") << QString() << 0 << QString() << QString() << QString();
}

void TestLabelMaker::sheetOfEachOption()
{
    QFETCH(QString, colour);
    QFETCH(int, options);
    QFETCH(QString, style);
    QFETCH(QString, dark);
    QFETCH(QString, light);
    // Size 12 and weight 63 go to every row but reach the sheet only with LabelSheetFont, as 12pt
    // and 600. The null parent leaves the label to the unique_ptr.
    std::unique_ptr<QLabel> label(makeLabel(QStringLiteral("x"), 12, 63, colour, options, nullptr, style));
    QCOMPARE(label->styleSheet(), themeDark ? dark : light);
}

void TestLabelMaker::fontAndTextFormat()
{
    std::unique_ptr<QLabel> rich(makeLabel(QStringLiteral("<b>x</b>"), 11, 50, QString()));
    // With AutoText Qt detects the markup itself; LabelPlainText below turns that off.
    QCOMPARE(rich->textFormat(), Qt::AutoText);
    QVERIFY(!rich->wordWrap());
    QCOMPARE(rich->font().family(), uiFontFamily());
    QCOMPARE(rich->font().pointSize(), 11);
    QCOMPARE(rich->font().weight(), 50);
    QCOMPARE(rich->font().hintingPreference(), QFont::PreferVerticalHinting);
    std::unique_ptr<QLabel> plain(makeLabel(QStringLiteral("x"), 13, 75, QString(), LabelPlainText | LabelWordWrap));
    QCOMPARE(plain->textFormat(), Qt::PlainText);
    QVERIFY(plain->wordWrap());
    QCOMPARE(plain->font().weight(), 75);
}

void TestLabelMaker::rolesMatchTheColourLevels_data()
{
    QTest::addColumn<int>("role");
    QTest::addColumn<QColor>("level");
    // Roles travel as int and are cast back in the test, so ThemeRole needn't be registered with
    // Qt's type system.
    QTest::newRow("text") << int(ThemeRole::TextPrimary) << textLevelColor();
    QTest::newRow("dim") << int(ThemeRole::TextDim) << dimTextColor();
    QTest::newRow("muted") << int(ThemeRole::TextMuted) << mutedTextColor();
    QTest::newRow("card") << int(ThemeRole::CardBackground) << cardSurfaceColor();
    QTest::newRow("window") << int(ThemeRole::WindowBackground) << windowBackgroundColor();
}

void TestLabelMaker::rolesMatchTheColourLevels()
{
    QFETCH(int, role);
    QFETCH(QColor, level);
    const auto r = static_cast<ThemeRole>(role);
    // Compares the 8-bit channels and alpha, where QColor's own comparison also tells colour
    // models apart.
    QCOMPARE(themeColor(r).rgba(), level.rgba());
    // QColor::name() returns lower-case digits, while the role's name is expected in upper case,
    // as #16202E.
    QCOMPARE(themeColorName(r), level.name().toUpper());
}

VR_UI_TEST_MAIN(TestLabelMaker)
#include "tst_labelmaker.moc"
