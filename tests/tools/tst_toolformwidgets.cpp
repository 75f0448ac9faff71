// The shared form widgets of the tool dialogs: swatch text colours, table
// combos, labelled rows and line edit looks.
#include "tests/support/TestMain.h"
#include "tools/ToolFormWidgets.h"
#include "tools/commands/CommandCatalogue.h"
#include "ui/Theme.h"
#include "ui/ThemeStyleSheet.h"

#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScopedPointer>
#include <QtTest>

// Builds the tool dialogs' form widgets one by one and checks what a dialog relies on: text, item
// data, sizes, parentage and style sheet fragments. The swatch test is driven by a table of
// lightness values, the others stand alone. Widgets returned without a parent are held in scoped
// pointers, and two tests show a real window because layout and painting are settled only then.
class TestToolFormWidgets : public QObject {
    Q_OBJECT

private slots:
    void swatchTextFollowsLightness_data();
    void swatchTextFollowsLightness();
    void tableComboShowsNameAndId();
    void labelledRowKeepsCaptionWidth();
    void lineEditAndComboLooks();
};

void TestToolFormWidgets::swatchTextFollowsLightness_data()
{
    QTest::addColumn<int>("lightness");
    QTest::addColumn<QString>("text");
    QTest::newRow("dark blue") << 60 << "#FFFFFF";
    // The boundary belongs to the white side: 140 still gets white text and 141 is the first to
    // get the dark one.
    QTest::newRow("exactly 140") << 140 << "#FFFFFF";
    QTest::newRow("just above") << 141 << "#1B2635";
    QTest::newRow("white") << 255 << "#1B2635";
}

void TestToolFormWidgets::swatchTextFollowsLightness()
{
    QFETCH(int, lightness);
    QFETCH(QString, text);
    const QColor colour = QColor::fromHsl(210, 180, lightness);
    // Makes sure the colour kept the lightness it was built from, since the rows on either side of
    // the boundary differ by a single step.
    QCOMPARE(colour.lightness(), lightness);
    QPushButton button;
    styleSwatchButton(&button, colour);
    QCOMPARE(button.text(), colour.name().toUpper());
    // Colours as rgb(), which the dark theme's transform leaves alone.
    QVERIFY2(button.styleSheet().contains(QStringLiteral("color:%1;").arg(fixedCssColour(QColor(text)))), qPrintable(button.styleSheet()));
    QVERIFY(button.styleSheet().contains(QStringLiteral("background:%1;").arg(fixedCssColour(colour))));
    QVERIFY(button.styleSheet().contains(QStringLiteral("border:1px solid %1;").arg(fixedCssColour(colour.darker(140)))));
    // The themed sheet must equal the plain one, so a swatch keeps showing its real colour
    // whatever the theme.
    QCOMPARE(themedStyleSheet(button.styleSheet()), button.styleSheet());
}

void TestToolFormWidgets::tableComboShowsNameAndId()
{
    static const ChoicePair table[] = {{"保留物品栏", "keepInventory"}, {"昼夜循环", "doDaylightCycle"}};
    // The combo comes back without a parent, so the scoped pointer is its owner here.
    QScopedPointer<QComboBox> combo(tableCombo(table, 2));
    QVERIFY(!combo->parent());
    QCOMPARE(combo->count(), 2);
    QCOMPARE(combo->currentIndex(), 0);
    QCOMPARE(combo->currentText(), QStringLiteral("保留物品栏 · keepInventory"));
    QCOMPARE(combo->currentData().toString(), QStringLiteral("keepInventory"));
    QCOMPARE(combo->itemText(1), QStringLiteral("昼夜循环 · doDaylightCycle"));
    QVERIFY(combo->itemIcon(1).isNull());
    QCOMPARE(combo->minimumHeight(), 32);

    // The catalogue's own tables work the same way.
    QScopedPointer<QComboBox> rules(tableCombo(gameRuleChoices, gameRuleChoiceCount));
    QCOMPARE(rules->count(), gameRuleChoiceCount);
}

void TestToolFormWidgets::labelledRowKeepsCaptionWidth()
{
    auto* field = new QLineEdit;
    // The row takes the field as its child, so deleting the row deletes the field too; field must
    // not be freed separately.
    QScopedPointer<QWidget> row(labelledRow(QStringLiteral("一个很长很长很长很长很长很长的标签文字"), field));
    QVERIFY(!row->parent());
    QCOMPARE(field->parentWidget(), row.data());
    row->resize(500, 40);
    row->show();
    QVERIFY(QTest::qWaitForWindowExposed(row.data()));
    auto* caption = row->findChild<QLabel*>();
    QVERIFY(caption);
    // The caption is far longer than 72 pixels can show, yet the width stays fixed, which keeps
    // the fields of stacked rows aligned.
    QCOMPARE(caption->width(), 72);
    QCOMPARE(caption->alignment(), Qt::AlignRight | Qt::AlignVCenter);
    // Margins 0 and spacing 10: the field takes everything else.
    QCOMPARE(field->width(), 500 - 72 - 10);
    // Caption 72 plus spacing 10 puts the field at x = 82.
    QCOMPARE(field->x(), 82);
    QCOMPARE(row->layout()->contentsMargins(), QMargins(0, 0, 0, 0));
}

void TestToolFormWidgets::lineEditAndComboLooks()
{
    // The literal colours below belong to the light theme, so the test stops here if another one
    // is active.
    QVERIFY(!themeDark);
    QWidget parent;
    QLineEdit* edit = styledLineEdit(QStringLiteral("输入点什么"), &parent);
    QCOMPARE(edit->parentWidget(), &parent);
    QCOMPARE(edit->placeholderText(), QStringLiteral("输入点什么"));
    QCOMPARE(edit->minimumHeight(), 32);
    QVERIFY2(edit->styleSheet().startsWith(QStringLiteral("QLineEdit{background:#FFFFFF;color:#16202e;border:1px solid #dce5f4;")),
             qPrintable(edit->styleSheet()));
    QVERIFY(edit->styleSheet().contains(QStringLiteral("QLineEdit:focus{border-color:%1;}").arg(accent().name())));
    QVERIFY(edit->styleSheet().contains(QStringLiteral("selection-background-color:%1;").arg(tonalFill().name())));
    // The field really paints white in the light theme.
    parent.resize(200, 40);
    edit->resize(200, 32);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    const QImage shot = edit->grab().toImage();
    // The middle is taken from the image's own size, not from 200 by 32, so it holds on a display
    // with a scale factor.
    QCOMPARE(shot.pixelColor(shot.width() / 2, shot.height() / 2).name(), QStringLiteral("#ffffff"));

    QLabel* label = sectionLabel(QStringLiteral("参数"));
    // sectionLabel is given no parent, so the label needs an owner that also frees it when a
    // comparison fails.
    QScopedPointer<QLabel> owned(label);
    QCOMPARE(label->styleSheet(), QStringLiteral("color:#77849b;font-size:12px;"));

    QComboBox combo;
    // An item is added before styling, so the count below shows that styleFormCombo keeps what the
    // combo already holds.
    combo.addItem(QStringLiteral("a"));
    styleFormCombo(&combo);
    QCOMPARE(combo.count(), 1);
    QCOMPARE(combo.minimumHeight(), 32);
    QVERIFY(combo.styleSheet().contains(QStringLiteral("selection-color:%1;").arg(tonalText().name())));
}

VR_TEST_MAIN(TestToolFormWidgets)
#include "tst_toolformwidgets.moc"
