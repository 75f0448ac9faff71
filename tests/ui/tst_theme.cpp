/*
 * Pins down the theme functions: colour arithmetic, the text colour table, the style sheet and its
 * dark conversion, font selection and text shortening. Most cases are tables of input and exact
 * result, with the expected side chosen by themeDark. The style sheet takes two steps:
 * globalStyleSheet() fills the accent and theme colours into its text, and themedStyleSheet() then
 * rewrites hex colours for the dark theme or returns its input unchanged. The accent is global
 * state, so the one case that replaces it restores it, and the others rely on the default.
 */
#include "tests/ui/UiTestMain.h"
#include "ui/Theme.h"
#include "ui/ThemeStyleSheet.h"

#include <QFontDatabase>
#include <QRegularExpression>

// Runs once per theme (the dark run gets "--dark"); every row states the
// result for both themes.
class TestTheme : public QObject {
    Q_OBJECT
private slots:
    void mixColorValues_data();
    void mixColorValues();
    void lerpColorValues_data();
    void lerpColorValues();
    void crossFadeKeepsTheColourOfTheVisibleEnd_data();
    void crossFadeKeepsTheColourOfTheVisibleEnd();
    void tonalColoursFollowTheAccent();
    void themedTextColorMapping_data();
    void themedTextColorMapping();
    void darkTransformRules_data();
    void darkTransformRules();
    void transformOfTheApplicationStyleSheet();
    void globalStyleSheetFillsEveryPlaceholder();
    void uiFontWeights_data();
    void uiFontWeights();
    void fontFamiliesComeFromTheDatabase();
    void elideLinesCases_data();
    void elideLinesCases();
};

// mixColor() clamps t to 0..1, rounds to nearest and makes the result opaque whatever alpha goes
// in. Half way from 0 to 255 is 127.5 and becomes 128. In the last row red is 255 - 233 * 0.14 =
// 222.38, which is 222 or hex de.
void TestTheme::mixColorValues_data()
{
    QTest::addColumn<QColor>("a");
    QTest::addColumn<QColor>("b");
    QTest::addColumn<double>("t");
    QTest::addColumn<QColor>("expected");
    const QColor a(10, 20, 30, 40);
    const QColor b(200, 100, 0, 100);
    QTest::newRow("t above 1 gives b, opaque") << a << b << 1.7 << QColor(200, 100, 0, 255);
    QTest::newRow("t below 0 gives a, opaque") << a << b << -1.0 << QColor(10, 20, 30, 255);
    QTest::newRow("rounded half way") << QColor(0, 0, 0) << QColor(255, 1, 3) << 0.5 << QColor(128, 1, 2);
    QTest::newRow("light tonal fill") << QColor("#FFFFFF") << QColor("#167cd6") << 0.14 << QColor("#deedf9");
}

void TestTheme::mixColorValues()
{
    QFETCH(QColor, a);
    QFETCH(QColor, b);
    QFETCH(double, t);
    QFETCH(QColor, expected);
    const QColor got = mixColor(a, b, t);
    // Comparing rgba() looks at the four 8-bit channels alone, while comparing QColor objects
    // would also take in how the colour is stored.
    QCOMPARE(got.rgba(), expected.rgba());
}

// Unlike mixColor(), lerpColor() blends alpha too, leaves t unclamped and cuts fractions off. A
// channel outside 0 to 255 makes the whole colour invalid: 200 * 2.0 = 400 is too high, and 200 *
// -0.5 = -100 is too low.
void TestTheme::lerpColorValues_data()
{
    QTest::addColumn<QColor>("a");
    QTest::addColumn<QColor>("b");
    QTest::addColumn<double>("t");
    QTest::addColumn<QColor>("expected"); // invalid: no colour
    QTest::newRow("half way truncates") << QColor(0, 0, 0, 0) << QColor(255, 101, 3, 255) << 0.5
                                        << QColor(127, 50, 1, 127);
    // The cut applies to the finished sum: 255 - 127.5 = 127.5 gives 127. Truncating just the
    // change would give 255 - 127 = 128.
    QTest::newRow("downwards truncates toward zero")
        << QColor(255, 255, 255, 255) << QColor(0, 0, 0, 0) << 0.5 << QColor(127, 127, 127, 127);
    QTest::newRow("t not clamped, in range") << QColor(100, 100, 100) << QColor(110, 110, 110) << 2.0
                                             << QColor(120, 120, 120);
    QTest::newRow("channel beyond 255 is invalid") << QColor(0, 0, 0) << QColor(200, 0, 0) << 2.0 << QColor();
    QTest::newRow("channel below 0 is invalid") << QColor(0, 0, 0) << QColor(200, 0, 0) << -0.5 << QColor();
}

void TestTheme::lerpColorValues()
{
    QFETCH(QColor, a);
    QFETCH(QColor, b);
    QFETCH(double, t);
    QFETCH(QColor, expected);
    const QColor got = lerpColor(a, b, t);
    // Validity is compared first, because an invalid QColor still returns some rgba() value and
    // that would say nothing about the blend.
    QCOMPARE(got.isValid(), expected.isValid());
    if (expected.isValid())
        QCOMPARE(got.rgba(), expected.rgba());
}

// A fully transparent end has no visible colour, so the other end's colour is kept and alpha alone
// fades. A plain blend from transparent black to red would pass through a dark (127, 0, 0); here
// it stays (255, 0, 0) with alpha 127. When both ends are visible, or both transparent, the
// channels blend as usual.
void TestTheme::crossFadeKeepsTheColourOfTheVisibleEnd_data()
{
    QTest::addColumn<QColor>("a");
    QTest::addColumn<QColor>("b");
    QTest::addColumn<double>("t");
    QTest::addColumn<QColor>("expected");
    QTest::newRow("from transparent black to red") << QColor(0, 0, 0, 0) << QColor(255, 0, 0) << 0.5
                                                   << QColor(255, 0, 0, 127);
    QTest::newRow("from blue to transparent") << QColor(0, 0, 255) << QColor(255, 255, 255, 0) << 0.5
                                              << QColor(0, 0, 255, 127);
    QTest::newRow("both visible blend") << QColor(0, 0, 0) << QColor(200, 100, 50) << 0.5
                                        << QColor(100, 50, 25);
    QTest::newRow("both transparent blend plainly") << QColor(0, 0, 0, 0) << QColor(200, 100, 50, 0) << 0.5
                                                    << QColor(100, 50, 25, 0);
}

void TestTheme::crossFadeKeepsTheColourOfTheVisibleEnd()
{
    QFETCH(QColor, a);
    QFETCH(QColor, b);
    QFETCH(double, t);
    QFETCH(QColor, expected);
    QCOMPARE(crossFadeColor(a, b, t).rgba(), expected.rgba());
}

// The first block fixes the values for the default accent, the second proves that they are
// computed from the current one. The tonal fill mixes the accent into a theme surface, 0.22 of it
// in the dark theme and 0.14 in the light one.
void TestTheme::tonalColoursFollowTheAccent()
{
    QCOMPARE(accent().name(), QStringLiteral("#167cd6"));
    QCOMPARE(tonalFill().name(), QString(themeDark ? "#193551" : "#deedf9"));
    QCOMPARE(tonalFillStrong().name(), QString(themeDark ? "#193c5f" : "#d0e5f7"));
    QCOMPARE(tonalText().name(), themeDark ? QStringLiteral("#96c4ed") : QColor("#167cd6").darker(165).name());
    QCOMPARE(mutedTextColor().name(), QString(themeDark ? "#8c99af" : "#77849b"));

    const QColor saved = accentRef();
    accentRef() = QColor("#8A4FD8");
    QCOMPARE(tonalFill().name(),
             (themeDark ? mixColor(QColor("#1A212C"), QColor("#8A4FD8"), 0.22)
                        : mixColor(QColor("#FFFFFF"), QColor("#8A4FD8"), 0.14))
                 .name());
    // The sheet has to be built anew on each call; one cached under the old accent would fail
    // here. QColor::name() writes lower case, hence the spelling.
    QVERIFY(globalStyleSheet().contains(QStringLiteral("#8a4fd8")));
    // The other cases compare with the default accent's hex values, so it must be back before they
    // run.
    accentRef() = saved;
}

// A lookup by exact text that applies in the light theme too: white becomes the dark text colour
// there. Listed colours fall into three levels, text, dim and muted, and other strings come back
// as they are.
void TestTheme::themedTextColorMapping_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("light");
    QTest::addColumn<QString>("dark");
    QTest::newRow("white is text") << "#FFFFFF" << "#16202e" << "#e7edf7";
    QTest::newRow("last text entry") << "#D8DCDD" << "#16202e" << "#e7edf7";
    QTest::newRow("dim entry") << "#7FB84C" << "#47546b" << "#b7c2d5";
    QTest::newRow("muted entry") << "#8D9294" << "#77849b" << "#8c99af";
    // The lookup is case-sensitive, so a caller has to pass the upper-case spelling to get a
    // mapped colour.
    QTest::newRow("lower-case spelling stays") << "#ffffff" << "#ffffff" << "#ffffff";
    QTest::newRow("unlisted colour stays") << "#123456" << "#123456" << "#123456";
    QTest::newRow("not a colour stays") << "red" << "red" << "red";
}

void TestTheme::themedTextColorMapping()
{
    QFETCH(QString, input);
    QFETCH(QString, light);
    QFETCH(QString, dark);
    QCOMPARE(themedTextColor(input), themeDark ? dark : light);
}

// The conversion goes by property and brightness: light backgrounds and borders turn dark, dark
// text turns light, and colours already on the right side stay. Only the hex value is replaced;
// the text around it has to come out the same.
void TestTheme::darkTransformRules_data()
{
    QTest::addColumn<QString>("css");
    QTest::addColumn<QString>("dark"); // the light theme returns css unchanged
    QTest::newRow("white background") << "background: #FFFFFF;" << "background: #14181e;";
    QTest::newRow("input background") << "background: #EAF0FB;" << "background: #121822;";
    QTest::newRow("text level") << "color: #16202E;" << "color: #d3d9e2;";
    QTest::newRow("dim text") << "color: #47546B;" << "color: #c2c7d0;";
    QTest::newRow("card border") << "border: 1px solid #E4EBF8;" << "border: 1px solid #242d40;";
    QTest::newRow("button border") << "border: 1px solid #D7E1F1;" << "border: 1px solid #242f40;";
    // The luminance matches (0.299 * 119 + 0.587 * 132 + 0.114 * 155) / 255 = 0.513, bright enough
    // to be left alone as text.
    QTest::newRow("muted text stays (luminance 0.513)") << "color: #77849B;" << "color: #77849B;";
    QTest::newRow("light text stays") << "color: #FFFFFF;" << "color: #FFFFFF;";
    QTest::newRow("red background stays") << "background: #C5372C;" << "background: #C5372C;";
    // These names end in background-color or color, so a search that did not check where the
    // property name starts would change them by mistake.
    QTest::newRow("compound properties untouched")
        << "selection-background-color: #FFFFFF; selection-color: #16202E; gridline-color: #E9EFFA;"
        << "selection-background-color: #FFFFFF; selection-color: #16202E; gridline-color: #E9EFFA;";
    QTest::newRow("rgba and keywords untouched")
        << "border-bottom: 1px solid rgba(128,140,160,55); background: transparent;"
        << "border-bottom: 1px solid rgba(128,140,160,55); background: transparent;";
    QTest::newRow("accent background stays") << "background: #167cd6;" << "background: #167cd6;";
    // With the same weights the accent comes to about 0.407, below the muted grey that stays, so
    // it is lightened as text. As a background, in the row above, it is kept.
    QTest::newRow("accent text lightens") << "color: #167cd6;" << "color: #b2c1ce;";
    // The last declaration ends at the brace without a semicolon, and border-left has to count as
    // a border.
    QTest::newRow("three passes in one rule")
        << "QFrame { background-color: #FFFFFF; color: #16202E; border-left: 2px solid #D7E1F1 }"
        << "QFrame { background-color: #14181e; color: #d3d9e2; border-left: 2px solid #242f40 }";
    // Colours within one value are judged one by one: the white stop is replaced, the stop that is
    // already dark stays.
    QTest::newRow("several colours in one value")
        << "background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #FFFFFF, stop:1 #0E1319);"
        << "background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #14181e, stop:1 #0E1319);";
    QTest::newRow("empty") << "" << "";
}

void TestTheme::darkTransformRules()
{
    QFETCH(QString, css);
    QFETCH(QString, dark);
    QCOMPARE(themedStyleSheet(css), themeDark ? dark : css);
}

// Runs the conversion on the real sheet, where rules the small samples do not contain could trip
// it up.
void TestTheme::transformOfTheApplicationStyleSheet()
{
    // Even in a dark run this is the sheet before conversion, so whoever applies it has to pass it
    // through themedStyleSheet().
    const QString light = globalStyleSheet();
    const QString themed = themedStyleSheet(light);
    if (!themeDark) {
        QCOMPARE(themed, light);
        return;
    }
    QVERIFY(themed != light);
    QCOMPARE(themed.size(), light.size()); // hex colours keep their length
    QVERIFY(themed.contains(QStringLiteral("QFrame#card { background: #14181e; border: 1px solid #242d40;")));
    QVERIFY(themed.contains(QStringLiteral("selection-background-color: #167cd6")));
    QVERIFY(themed.contains(QStringLiteral("background: #C5372C")));
}

void TestTheme::globalStyleSheetFillsEveryPlaceholder()
{
    const QString css = globalStyleSheet();
    QVERIFY(css.startsWith(QLatin1Char('\n')));
    // QString::arg() leaves a marker without a matching value in the text, so any that remains
    // means the arguments and the template have drifted apart.
    QVERIFY(!css.contains(QRegularExpression(QStringLiteral("%[0-9]"))));
    QVERIFY(css.contains(QStringLiteral("font-family: \"%1\"").arg(uiFontFamily())));
    QVERIFY(css.contains(QStringLiteral("QPushButton[kind=\"primary\"] { background: #167cd6; border: 1px solid #167cd6;")));
    QVERIFY(css.contains(QStringLiteral("color: %1").arg(QColor("#167cd6").darker(150).name())));
    QVERIFY(css.contains(QStringLiteral("QWidget { color: %1;").arg(textLevelColor().name())));
    // One arg() call replaces both %1 markers, so background and border are required to have the
    // same colour.
    QVERIFY(css.contains(QStringLiteral("background: %1; border: 1px solid %1;").arg(tonalFill().name())));
    // No state colours: the overlays and filters animate those.
    QVERIFY(!css.contains(QStringLiteral(":hover")));
    QVERIFY(!css.contains(QStringLiteral("QPushButton:disabled")));
}

// The weights are on Qt 5's scale from 0 to 99, where 50 is normal and 75 is bold.
void TestTheme::uiFontWeights_data()
{
    QTest::addColumn<int>("pointSize");
    QTest::addColumn<int>("weight");
    QTest::newRow("normal") << 13 << 50;
    QTest::newRow("demi-bold") << 12 << 63;
    QTest::newRow("bold") << 21 << 75;
}

void TestTheme::uiFontWeights()
{
    QFETCH(int, pointSize);
    QFETCH(int, weight);
    const QFont f = uiFont(pointSize, weight);
    QCOMPARE(f.family(), uiFontFamily());
    QCOMPARE(f.pointSize(), pointSize);
    QCOMPARE(f.weight(), weight);
    QCOMPARE(f.hintingPreference(), QFont::PreferVerticalHinting);
    QVERIFY(!f.italic());
}

// The chosen family must be installed, or else be the generic name, which the database need not
// list. Asking twice has to give the same answer.
void TestTheme::fontFamiliesComeFromTheDatabase()
{
    const QStringList families = QFontDatabase().families();
    const QString ui = uiFontFamily();
    QCOMPARE(uiFontFamily(), ui);
    QVERIFY2(ui == QLatin1String("sans-serif") || families.contains(ui), qPrintable(ui));
    const QString mono = monoFontFamily();
    QVERIFY2(mono == QLatin1String("monospace") || families.contains(mono), qPrintable(mono));
}

void TestTheme::elideLinesCases_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("maxLines");
    QTest::addColumn<int>("lines"); // -1: the text comes back unchanged
    QTest::addColumn<bool>("elided");
    const QString longText = QStringLiteral("alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu "
                                            "xi omicron pi rho sigma tau upsilon phi chi psi omega");
    QTest::newRow("two of many lines") << longText << 2 << 2 << true;
    // The limit has two special values: 0 gives an empty string, and a negative one returns the
    // text untouched, without even trimming it.
    QTest::newRow("no lines allowed") << longText << 0 << 0 << false;
    QTest::newRow("negative keeps text") << longText << -1 << -1 << false;
    QTest::newRow("fits in one line, trimmed") << QStringLiteral("  short  ") << 3 << 1 << false;
}

void TestTheme::elideLinesCases()
{
    QFETCH(QString, text);
    QFETCH(int, maxLines);
    QFETCH(int, lines);
    QFETCH(bool, elided);
    const QFont font = uiFont(11, 50);
    const double width = 120;
    const QString out = elideLines(text, font, width, maxLines);
    if (lines < 0) {
        QCOMPARE(out, text);
        return;
    }
    // Needs its own exit, because splitting an empty string yields one empty part and not zero
    // parts.
    if (lines == 0) {
        QCOMPARE(out, QString());
        return;
    }
    const QStringList parts = out.split(QLatin1Char('\n'));
    QCOMPARE(parts.size(), lines);
    for (const QString& part : parts) {
        QCOMPARE(part, part.trimmed());
        // Measured with the same font that elideLines() was given. The extra pixel allows for
        // small differences between the width of a whole line and what was added up while breaking
        // it.
        QVERIFY(QFontMetricsF(font).horizontalAdvance(part) <= width + 1);
    }
    // The ellipsis belongs on the last line and just when text was dropped; a text that fits must
    // not end with one.
    QCOMPARE(parts.last().endsWith(QChar(0x2026)), elided);
    if (lines == 1 && !elided)
        QCOMPARE(out, text.trimmed());
}

VR_UI_TEST_MAIN(TestTheme)
#include "tst_theme.moc"
