// The rules behind the item tools, without widgets: chest loot expectations.
#include "tests/support/TestMain.h"
#include "tools/LootTable.h"

#include <QtTest>

// Checks the built-in loot table and the functions that pick a structure, sort its rows and turn
// them into display text. findLootStructure() takes a structure's name and returns an entry of the
// shared table or null; sortedLootRows() and lootCells() then work on that entry. The table is
// shared, so sorting must leave it untouched.
class TestItemToolRules : public QObject {
    Q_OBJECT

    static QStringList items(const QVector<LootRow>& rows)
    {
        QStringList out;
        for (const LootRow& row : rows)
            out << row.item;
        return out;
    }

private slots:
    void lootTableShape()
    {
        const QVector<LootStructure>& table = lootStructures();
        QCOMPARE(table.size(), 18);
        // Equal addresses show that each call returns the same object, not a new copy.
        QCOMPARE(&table, &lootStructures()); // one shared table
        for (const LootStructure& s : table) {
            QVERIFY(s.chests >= 1);
            QVERIFY(!s.rows.isEmpty());
            // A row describes a stack that can really appear: the chance is above 0 and at most 1,
            // and the range starts at 1 or more. The message joins key and item to name the bad
            // row.
            for (const LootRow& r : s.rows)
                QVERIFY2(r.chance > 0 && r.chance <= 1 && r.min >= 1 && r.min <= r.max, qPrintable(s.key + r.item));
        }
        QCOMPARE(table.first().key, QStringLiteral("村庄"));
        QCOMPARE(table.last().key, QStringLiteral("沼泽小屋"));
    }

    void lootChoice_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("key"); // empty: no entry
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("chests");
        QTest::newRow("village") << QStringLiteral("村庄") << QStringLiteral("村庄") << 13 << 3;
        // Both keys occur in this text. The longer one has to win, or the structure would get the
        // stronghold's 14 rows instead of its own 12.
        QTest::newRow("longer key over 要塞") << QStringLiteral("下界要塞") << QStringLiteral("下界要塞") << 12 << 4;
        QTest::newRow("stronghold") << QStringLiteral("要塞") << QStringLiteral("要塞") << 14 << 6;
        QTest::newRow("inside a longer name") << QStringLiteral("掠夺者前哨站") << QStringLiteral("前哨站") << 9 << 3;
        // Two keys of two characters each are in the text, so length cannot decide. The next row
        // swaps them and expects the same entry, which shows that the place in the table counts
        // and not the place in the text.
        QTest::newRow("equal length: earlier entry") << QStringLiteral("沉船雪屋") << QStringLiteral("沉船") << 11 << 3;
        QTest::newRow("equal length, other order") << QStringLiteral("雪屋沉船") << QStringLiteral("沉船") << 11 << 3;
        QTest::newRow("no key") << QStringLiteral("海底废墟") << QString() << 0 << 0;
        QTest::newRow("end island") << QStringLiteral("末地岛屿") << QString() << 0 << 0;
        // An empty text must find nothing instead of falling back to the first entry.
        QTest::newRow("empty") << QString() << QString() << 0 << 0;
    }

    void lootChoice()
    {
        QFETCH(QString, text);
        QFETCH(QString, key);
        QFETCH(int, rows);
        QFETCH(int, chests);
        const LootStructure* entry = findLootStructure(text);
        if (key.isEmpty()) {
            // The slot stops here for rows without a key, because the checks below read through
            // the pointer.
            QVERIFY(!entry);
            return;
        }
        QVERIFY(entry);
        QCOMPARE(entry->key, key);
        QCOMPARE(entry->rows.size(), rows);
        QCOMPARE(entry->chests, chests);
    }

    void lootSortIsStable()
    {
        const LootStructure* village = findLootStructure(QStringLiteral("村庄"));
        QVERIFY(village);
        const QVector<LootRow> rows = sortedLootRows(*village);
        QCOMPARE(items(rows),
                 (QStringList{"面包", "小麦", "苹果", "橡木原木", "铁锭", "马铃薯", "胡萝卜", "煤炭", "金锭",
                              "绿宝石", "铁镐", "铁剑", "铁头盔"}));
        // The shared table keeps its own order.
        QCOMPARE(village->rows.first().item, QStringLiteral("面包"));
        // Apple is second in the table but third after sorting, so the sort worked on a copy.
        QCOMPARE(village->rows.at(1).item, QStringLiteral("苹果"));
        // Bread averages 2 per stack: 0.66 × 2 = 1.32 for one chest, and × 3 chests = 3.96.
        QCOMPARE(lootCells(rows.first(), village->chests),
                 (QStringList{"面包", "66.0%", "1 – 3", "1.32", "3.96"}));
        const int pickaxe = items(rows).indexOf(QStringLiteral("铁镐"));
        // Equal min and max are shown as one number instead of a range, and 0.05 × 1 × 3 chests
        // gives 0.15.
        QCOMPARE(lootCells(rows.at(pickaxe), village->chests), (QStringList{"铁镐", "5.0%", "1", "0.05", "0.15"}));
    }

    void lootOneChestColumnsAgree()
    {
        for (const LootStructure& s : lootStructures()) {
            if (s.chests != 1)
                continue;
            for (const LootRow& r : s.rows) {
                const QStringList cells = lootCells(r, s.chests);
                // The last cell is the one before it times the number of chests, so with one chest
                // both texts must be the same.
                QCOMPARE(cells.at(3), cells.at(4));
            }
        }
    }
};

VR_TEST_MAIN(TestItemToolRules)
#include "tst_itemtoolrules.moc"
