// The anvil cost calculator: totals, colours and advice for the inputs a
// player chooses, and cost texts that do not read as a number.
#include "tests/support/TestMain.h"
#include "tools/items/AnvilDialog.h"
#include "ui/Theme.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QtTest>

namespace {

// Moves one row per key press, as a player would, so the combo box sends its usual signals. The
// index must be an existing row: at either end a key press changes nothing and the loop would not
// stop.
void pick(QComboBox* combo, int index)
{
    combo->setFocus();
    while (combo->currentIndex() < index)
        QTest::keyClick(combo, Qt::Key_Down);
    while (combo->currentIndex() > index)
        QTest::keyClick(combo, Qt::Key_Up);
}

// Selects the old text and deletes it before typing. With an empty text nothing is typed and the
// field stays empty, which is what the "empty" row of costTexts needs.
void retype(QLineEdit* edit, const QString& text)
{
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

} // namespace

class TestAnvilDialog : public QObject {
    Q_OBJECT

private slots:
    // Each row gives the inputs, the expected total and colour, and fragments of the explanation.
    // An item used n times adds 2^n - 1 levels, so 3, 4 and 5 uses add 7, 15 and 31. After a merge
    // the new count is the larger of the two plus one.
    void totals_data()
    {
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("right");
        QTest::addColumn<int>("operation");
        QTest::addColumn<QString>("cost");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("colour");   // "accent", "amber" or "red"
        QTest::addColumn<QStringList>("explains");
        const QString overLimit = QStringLiteral("超过 39 级上限");
        QTest::newRow("opening") << 0 << 0 << 0 << "0" << "0 级" << "accent"
                                 << QStringList{QStringLiteral("累积惩罚变为 <b>1 次</b>")};
        // 15 + 7 + 8 = 30, the highest total still shown in the accent colour. The larger count is
        // 4, so it becomes 5.
        QTest::newRow("30") << 4 << 3 << 0 << "8" << "30 级" << "accent" << QStringList{QStringLiteral("<b>5 次</b>")};
        // Five uses alone cost 31, the first amber total.
        QTest::newRow("31") << 5 << 0 << 0 << "0" << "31 级" << "amber" << QStringList{QStringLiteral("<b>6 次</b>")};
        // 31 + 8 = 39, the last total within the limit.
        QTest::newRow("39") << 5 << 0 << 0 << "8" << "39 级" << "amber"
                            << QStringList{QStringLiteral("累积惩罚"), QStringLiteral("惩罚已很高")};
        // 31 + 7 + 2 = 40, the first total over the limit.
        QTest::newRow("40") << 5 << 3 << 0 << "2" << "40 级" << "red" << QStringList{overLimit};
        // A fresh enchanted book starts at 0; one combined on an anvil
        // carries its own prior-work penalty.
        QTest::newRow("70") << 5 << 5 << 0 << "8" << "70 级" << "red"
                            << QStringList{overLimit, QStringLiteral("新得到的附魔书（附魔台附出或战利品里的）惩罚计数从 0 开始"),
                                           QStringLiteral("在铁砧上合并过的书带着它自己的累积惩罚")};
        // Renaming alone: the left item's penalty plus 1; the right slot is
        // empty, so neither its uses nor an enchantment cost count.
        // A rename alone does not raise the item's prior-work count.
        QTest::newRow("rename, left used 3") << 3 << 2 << 1 << "0" << "8 级" << "accent"
                                             << QStringList{QStringLiteral("仍为 <b>3 次</b>"),
                                                            QStringLiteral("重命名只花 1 级")};
        // 31 + 1 = 32: a rename can reach the amber range too, and the count stays at 5.
        QTest::newRow("rename, left used 5") << 5 << 0 << 1 << "0" << "32 级" << "amber"
                                             << QStringList{QStringLiteral("仍为 <b>5 次</b>"), QStringLiteral("惩罚已很高")};
        // Counting the right side would give 31 + 8 + 1 = 40. Only the left item's 0 and the
        // rename's 1 may enter.
        QTest::newRow("rename, right used 5") << 0 << 5 << 1 << "8" << "1 级" << "accent"
                                              << QStringList{QStringLiteral("仍为 <b>0 次</b>")};
        // One earlier use costs 2^1 - 1 = 1, and the merge raises the count from 1 to 2.
        QTest::newRow("same kind") << 1 << 0 << 2 << "0" << "1 级" << "accent"
                                   << QStringList{QStringLiteral("<b>2 次</b>"),
                                                  QStringLiteral("右侧物品上与左侧兼容的附魔会<b>并到左侧物品上</b>"),
                                                  QStringLiteral("同种同级的升一级，最高到该附魔的上限"),
                                                  QStringLiteral("按右侧的剩余耐久（另加耐久上限的 12%）修复")};
    }

    void totals()
    {
        QFETCH(int, left);
        QFETCH(int, right);
        QFETCH(int, operation);
        QFETCH(QString, cost);
        QFETCH(QString, shown);
        QFETCH(QString, colour);
        QFETCH(QStringList, explains);
        AnvilDialog d;
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        // The inputs go in one at a time, so the dialog must end on the right total after several
        // updates and not only after the last input.
        pick(d.leftUses, left);
        pick(d.rightUses, right);
        pick(d.operation, operation);
        retype(d.enchantCost, cost);
        QCOMPARE(d.costLabel->text(), shown);
        // Accent and red depend on the theme in use and are asked for at run time, while amber is
        // fixed. Any word other than the first two counts as red.
        const QColor expected = colour == QLatin1String("accent") ? accent()
                              : colour == QLatin1String("amber") ? QColor(QStringLiteral("#C9822B"))
                                                                 : themePick("#F2685C", "#C5372C");
        // The style sheet is polled, so it may follow the text a little later. The search is case
        // sensitive and name() gives lower-case hex, so the dialog has to write the colour in that
        // form.
        QTRY_VERIFY2(d.costLabel->styleSheet().contains(expected.name()), qPrintable(d.costLabel->styleSheet()));
        const QString explain = d.explainLabel->text();
        for (const QString& part : explains)
            QVERIFY2(explain.contains(part), qPrintable(explain));
        // Over the limit no new count may be announced.
        if (colour == QLatin1String("red"))
            QVERIFY(!explain.contains(QStringLiteral("累积惩罚变为")));
        // The game merges a same-item sacrifice's enchantments, and a book
        // combined before carries a penalty: neither may be denied.
        QVERIFY(!explain.contains(QStringLiteral("不会自动合并")));
        QVERIFY(!explain.contains(QStringLiteral("始终从 0 开始")));
        // The opening state has a single line of explanation, so a break would mean extra advice.
        if (QByteArray(QTest::currentDataTag()) == "opening")
            QVERIFY(!explain.contains(QStringLiteral("<br>")));
        // The high-penalty warning comes before the rename note. Where there is no warning indexOf
        // gives -1, which is below any real position, so the check then only asks that the note
        // exists.
        if (operation == 1)
            QVERIFY(explain.indexOf(QStringLiteral("惩罚已很高")) < explain.indexOf(QStringLiteral("重命名只花")));
    }

    void costTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("counted");
        QTest::newRow("empty") << "" << qint64(0);
        QTest::newRow("letters") << "abc" << qint64(0);
        QTest::newRow("negative") << "-3" << qint64(0);
        // One more than the largest 32-bit int, so it counts as 0 instead of wrapping to a
        // negative cost.
        QTest::newRow("too large") << "2147483648" << qint64(0);
        QTest::newRow("spaces") << " 12 " << qint64(12);
        QTest::newRow("largest") << "2147483647" << qint64(2147483647);
    }

    void costTexts()
    {
        QFETCH(QString, text);
        QFETCH(qint64, counted);
        // The parser is checked alone first, then through the dialog. There both items start with
        // 0 uses and add no penalty, so the label shows just the counted cost.
        QCOMPARE(anvilEnchantCost(text), counted);
        AnvilDialog d;
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        retype(d.enchantCost, text);
        QCOMPARE(d.costLabel->text(), QStringLiteral("%1 级").arg(counted));
    }

    void penaltyRule()
    {
        // Negative counts give 0 and the rule 2^n - 1 holds up to 61. At 62 the result is a flat
        // 2^62, not 2^62 - 1.
        QCOMPARE(anvilPenalty(-1), qint64(0));
        QCOMPARE(anvilPenalty(0), qint64(0));
        QCOMPARE(anvilPenalty(5), qint64(31));
        QCOMPARE(anvilPenalty(61), (qint64(1) << 61) - 1);
        QCOMPARE(anvilPenalty(62), qint64(1) << 62);
        // Huge totals are shown capped rather than wrapped.
        QVERIFY(anvilTotal(61, 61, 0, QStringLiteral("2147483647")) > 0);
        // A rename of an item used 6 times would cost 64: the game asks 39.
        QCOMPARE(anvilTotal(6, 0, 1, QStringLiteral("0")), qint64(39));
        // The cap of 39 holds for a huge count as well, and the right item and the typed cost
        // again play no part.
        QCOMPARE(anvilTotal(61, 61, 1, QStringLiteral("2147483647")), qint64(39));
    }
};

VR_TEST_MAIN(TestAnvilDialog)
#include "tst_anvildialog.moc"
