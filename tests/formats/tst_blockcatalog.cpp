/*
 * Literal expected values pin down a fixed table of blocks, the colour and name lookups by block
 * id, and the names of structure types by number. The table test walks the rows by index, while
 * the lookup tests pass ids that either match a row exactly or fall through to keyword rules and
 * finally to a grey derived from a hash. Nothing is loaded or shared, so the tests can run in any
 * order.
 */
#include "formats/BlockCatalog.h"
#include "formats/StructureTexts.h"
#include "tests/support/TestMain.h"

#include <QSet>

// The block catalog's table and its two lookups, and the structure names.
class TestBlockCatalog : public QObject {
    Q_OBJECT

private slots:
    // Row numbers are part of what is tested: inserting, removing or moving a row shifts the
    // ranges and spot rows below and fails here.
    void table()
    {
        const BlockInfo* rows = blocks::catalog();
        // Checked first, since the fixed indexes below go up to 185, the last of 186 rows.
        QCOMPARE(blocks::kRowCount, 186);
        QSet<QString> ids;
        for (int row = 0; row < blocks::kRowCount; ++row) {
            const QString id = QString::fromLatin1(rows[row].id);
            QVERIFY2(id.startsWith(QLatin1String("minecraft:")), qPrintable(id));
            QVERIFY2(!ids.contains(id), qPrintable(id));
            // Added only after the check above, so a second row with the same id fails and is
            // named in the message.
            ids.insert(id);
            QVERIFY(!QString::fromUtf8(rows[row].name).isEmpty());
            // Colours are stored as text; a malformed one gives an invalid QColor.
            const QColor colour(QString::fromLatin1(rows[row].color));
            QVERIFY2(colour.isValid(), rows[row].color);
            QCOMPARE(colour.alpha(), row == 0 ? 0 : 255);
            // Comparing the two conditions works both ways: row 0 must be Air, and no other row
            // may be.
            QCOMPARE(rows[row].category == BlockCategory::Air, row == 0);
        }
        // The rows the categories are known by.
        for (int row = 1; row <= 22; ++row)
            QCOMPARE(rows[row].category, BlockCategory::Terrain);
        for (int row : {120, 138, 144})
            QCOMPARE(rows[row].category, BlockCategory::Terrain);
        for (int row = 23; row <= 48; ++row)
            QCOMPARE(rows[row].category, BlockCategory::Mineral);
        // Rows 23 to 48 are 48 - 23 + 1 = 26 rows, so a total of 26 proves that no Mineral row
        // lies outside that range.
        int minerals = 0;
        for (int row = 0; row < blocks::kRowCount; ++row)
            minerals += rows[row].category == BlockCategory::Mineral ? 1 : 0;
        QCOMPARE(minerals, 26);
        // Spot rows the structure models draw with.
        QCOMPARE(QString::fromLatin1(rows[64].id), QStringLiteral("minecraft:cobblestone"));
        QCOMPARE(QString::fromLatin1(rows[145].id), QStringLiteral("minecraft:chest"));
        QCOMPARE(QString::fromLatin1(rows[185].id), QStringLiteral("minecraft:observer"));
        QCOMPARE(QString::fromUtf8(rows[173].name), QStringLiteral("运输矿车（箱子）"));
    }

    // Expected results for ids that hit a row, ids that only match a keyword, and ids that match
    // nothing.
    void lookups_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QColor>("colour"); // invalid: the hash grey
        QTest::addColumn<QString>("name");
        // Row 0 of the table is transparent, yet this lookup gives an opaque hash grey and a name
        // made from the id.
        QTest::newRow("air is not looked up") << "minecraft:air" << QColor() << "Air";
        // The id misses the stone row but its keyword still matches in lower case. The last colour
        // byte tells the two apart: 7C for the row, 80 for the rock keyword. The prefix is not
        // stripped either, so it stays in the name.
        QTest::newRow("case-sensitive") << "Minecraft:Stone" << QColor(0x7C7C80) << "Minecraft:Stone";
        QTest::newRow("stone row") << "minecraft:stone" << QColor(0x7C7C7C) << QStringLiteral("石头");
        QTest::newRow("sand row") << "minecraft:sand" << QColor(0xDBD3A0) << QStringLiteral("沙子");
        QTest::newRow("red sand") << "minecraft:red_sand" << QColor(0xBC6040) << "Red Sand";
        // The id contains red_sand too, but must not take that colour.
        QTest::newRow("red sandstone is rock") << "minecraft:red_sandstone" << QColor(0x7C7C80) << "Red Sandstone";
        QTest::newRow("brick before rock") << "minecraft:stone_brick_wall" << QColor(0x964838) << "Stone Brick Wall";
        QTest::newRow("nether before metal") << "minecraft:netherite_block" << QColor(0x281E26) << "Netherite";
        // light_gray contains gray, so the longer dye name has to win; the next row shows the
        // plain gray result.
        QTest::newRow("light gray wool") << "minecraft:light_gray_wool" << QColor(0xAFAFAF) << "Light Gray Wool";
        QTest::newRow("gray concrete") << "minecraft:gray_concrete" << QColor(0x828282) << "Gray Concrete";
        QTest::newRow("light blue carpet") << "minecraft:light_blue_carpet" << QColor(0x6EA0E6) << "Light Blue Carpet";
        QTest::newRow("dyed without a dye") << "minecraft:terracotta_wall" << QColor(0xBEBEBE) << "Terracotta Wall";
        QTest::newRow("properties dropped") << "minecraft:stripped_oak_log[axis=y]" << QColor(0x745634)
                                            << "Stripped Oak Log";
        // Only the minecraft: prefix is removed. The _block ending goes in any case, and the first
        // letter of what is left is raised.
        QTest::newRow("other namespace kept") << "mymod:copper_block" << QColor(0xDCC878) << "Mymod:copper";
        // Dropping prefix and ending would leave an empty name, so the whole id is returned
        // unchanged.
        QTest::newRow("nothing readable left") << "minecraft:block" << QColor() << "minecraft:block";
        QTest::newRow("empty id") << "" << QColor() << "";
    }

    void lookups()
    {
        QFETCH(QString, id);
        QFETCH(QColor, colour);
        QFETCH(QString, name);
        QCOMPARE(blocks::displayName(id), name);
        const QColor got = blocks::blockColor(id);
        // Lookups give opaque colours, unlike the table's row for air.
        QCOMPARE(got.alpha(), 255);
        if (colour.isValid()) {
            QCOMPARE(got, colour);
        } else {
            // The mask keeps the value non-negative in an int, and seed 0 makes it the same in
            // every run. Low bits of 256 give 256 % 70 = 46, so the grey is (136, 136, 142).
            const int v = int((qHash(id, 0) & 0xFFFF) % 70);
            QCOMPARE(got, QColor(90 + v, 90 + v, 96 + v));
        }
    }

    void hashGrey()
    {
        // Ids no keyword group takes: stable, within the bluish-grey range,
        // and taken before lower-casing.
        const QStringList ids{"minecraft:xyzzy", "mymod:thing_42", "q", "Q", "minecraft:bell_x"};
        QSet<QRgb> seen;
        for (const QString& id : ids) {
            const QColor c = blocks::blockColor(id);
            QCOMPARE(c, blocks::blockColor(id));
            // The remainder runs from 0 to 69, hence 90 to 159 for red and green, and blue 6
            // higher.
            QVERIFY(c.red() >= 90 && c.red() <= 159);
            QCOMPARE(c.green(), c.red());
            QCOMPARE(c.blue(), c.red() + 6);
            seen.insert(c.rgb());
        }
        // Different ids may share one of the 70 shades, so the test asks only for more than one
        // shade among the five.
        QVERIFY(seen.size() > 1);
    }

    void structureNames_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("name");
        const char* names[] = {"沙漠神殿", "丛林神庙", "沼泽小屋", "雪屋", "村庄", "海底废墟", "沉船", "海底神殿",
                               "林地府邸", "掠夺者前哨站", "废弃传送门", "下界传送门遗迹", "远古城市", "埋藏的宝藏",
                               "废弃矿井", "沙漠水井", "紫晶洞", "下界要塞", "堡垒遗迹", "末地城", "末地折跃门",
                               "末地岛屿", "古迹废墟", "试炼密室"};
        // Types start at 1 and the array at 0, hence type - 1. The type number also names the row.
        for (int type = 1; type <= 24; ++type)
            QTest::addRow("%d", type) << type << QString::fromUtf8(names[type - 1]);
        // 1000 has a name of its own outside the 1 to 24 run. Other numbers, negative ones
        // included, are shown as they are after the # sign.
        QTest::newRow("1000") << 1000 << QStringLiteral("要塞");
        QTest::newRow("0") << 0 << QStringLiteral("结构 #0");
        QTest::newRow("25") << 25 << QStringLiteral("结构 #25");
        QTest::newRow("-1") << -1 << QStringLiteral("结构 #-1");
    }

    void structureNames()
    {
        QFETCH(int, type);
        QFETCH(QString, name);
        QCOMPARE(structures::typeName(type), name);
    }
};

VR_TEST_MAIN(TestBlockCatalog)
#include "tst_blockcatalog.moc"
