// The loot dialog as the structure finder opens it: the chosen table, its
// cells and colours, the note, and the fallback for structures without loot.
#include "tests/tools/ItemToolShots.h"
#include "tests/ui/UiEvents.h"
#include "tests/ui/UiTestMain.h"
#include "tools/LootDialog.h"
#include "ui/Motion.h"

#include <QLabel>
#include <QTableWidget>

// Builds a LootDialog for a structure name and reads the title, the table cells and the note back
// from its child widgets. The small static helpers find those widgets, so the tests depend on the
// dialog's widget tree and not on its members. The contents are read right after construction,
// before a window is shown, so the constructor has to fill them in. Expected rows and numbers
// match those of the loot table rules.
class TestLootDialog : public QObject {
    Q_OBJECT

    static QTableWidget* table(LootDialog& d) { return d.findChild<QTableWidget*>(); }
    // The note is recognised by its word wrap, as the first such label inside content(). Another
    // wrapping label placed before it would be taken for the note.
    static QLabel* note(LootDialog& d)
    {
        for (QLabel* l : d.content()->findChildren<QLabel*>())
            if (l->wordWrap())
                return l;
        return nullptr;
    }
    // The title is found by object name and used without a null check, so the label must keep the
    // name "toolTitle".
    static QString title(LootDialog& d) { return d.findChild<QLabel*>(QStringLiteral("toolTitle"))->text(); }
    static QStringList column(QTableWidget* t, int c)
    {
        QStringList out;
        // QTableWidget returns null for a cell that was never set, so each cell of the column
        // needs an item, even one without text.
        for (int r = 0; r < t->rowCount(); ++r)
            out << t->item(r, c)->text();
        return out;
    }

private slots:
    // Runs once before the other slots, so the call is in effect before the first dialog is built.
    void initTestCase() { Motion::installStateFades(); }

    void village()
    {
        LootDialog dialog(QStringLiteral("村庄"));
        QCOMPARE(title(dialog), QStringLiteral("村庄 · 宝箱战利品期望"));
        QTableWidget* t = table(dialog);
        QVERIFY(t);
        QCOMPARE(t->columnCount(), 5);
        QCOMPARE(t->rowCount(), 13);
        QStringList first;
        for (int c = 0; c < 5; ++c)
            first << t->item(0, c)->text();
        QCOMPARE(first, (QStringList{"面包", "66.0%", "1 – 3", "1.32", "3.96"}));
        const QStringList names = column(t, 0);
        // Potatoes have to come directly before carrots, as in the sorted rows.
        QVERIFY(names.indexOf(QStringLiteral("马铃薯")) + 1 == names.indexOf(QStringLiteral("胡萝卜")));
        QCOMPARE(t->item(names.indexOf(QStringLiteral("铁镐")), 2)->text(), QStringLiteral("1"));
        // Expected colours are asked for at run time, so the test holds no fixed colour values.
        QCOMPARE(t->item(0, 0)->foreground().color(), accent());
        QCOMPARE(t->item(0, 3)->foreground().color(), textLevelColor());
        QCOMPARE(t->rowHeight(0), 28);
        // This check comes first because the next line reads the note's text through the pointer.
        QVERIFY(note(dialog));
        QVERIFY2(note(dialog)->text().contains(QStringLiteral("平均 3 个箱子折算")), qPrintable(note(dialog)->text()));
        QVERIFY(t->editTriggers() == QAbstractItemView::NoEditTriggers);

        // Only the picture needs a visible window, so it is shown after the contents have been
        // checked.
        QVERIFY(uitest::showWindow(&dialog, QSize(900, 620)));
        itemshots::save(&dialog, QStringLiteral("loot-tool-village"));
    }

    void titleKeepsTheCallersText()
    {
        // The entry found has the shorter key 前哨站, but the title must show the name that was
        // passed in.
        LootDialog dialog(QStringLiteral("掠夺者前哨站"));
        QCOMPARE(title(dialog), QStringLiteral("掠夺者前哨站 · 宝箱战利品期望"));
        QCOMPARE(table(dialog)->rowCount(), 9);
        QVERIFY(note(dialog)->text().contains(QStringLiteral("平均 3 个箱子")));
    }

    void netherFortressNotStronghold()
    {
        LootDialog dialog(QStringLiteral("下界要塞"));
        QCOMPARE(table(dialog)->rowCount(), 12);
        QVERIFY(note(dialog)->text().contains(QStringLiteral("平均 4 个箱子")));
        // Nether wart must be listed and ender pearls must not, which tells this table from the
        // one whose key is contained in the same name.
        QVERIFY(column(table(dialog), 0).contains(QStringLiteral("下界疣")));
        QVERIFY(!column(table(dialog), 0).contains(QStringLiteral("末影珍珠")));
    }

    void noLootTable()
    {
        // Without an entry the dialog still opens with its usual title. The table is there but has
        // no rows, and the note explains why.
        LootDialog dialog(QStringLiteral("海底废墟"));
        QCOMPARE(title(dialog), QStringLiteral("海底废墟 · 宝箱战利品期望"));
        QCOMPARE(table(dialog)->rowCount(), 0);
        QCOMPARE(note(dialog)->text(),
                 QStringLiteral("这个结构没有公开的箱子战利品表（或主要是刷怪 / 装饰结构），可以看地图坐标和生物群系信息。"));
    }

    void oneChest()
    {
        LootDialog dialog(QStringLiteral("埋藏的宝藏"));
        QTableWidget* t = table(dialog);
        QCOMPARE(t->rowCount(), 9);
        // With one chest the two expectation columns must agree in all nine rows.
        QCOMPARE(column(t, 3), column(t, 4));
    }
};

VR_UI_TEST_MAIN(TestLootDialog)
#include "tst_lootdialog.moc"
