// The seed map's fixed words and lists, and that every biome the generator
// gives has a name of its own.
#include "tests/support/TestMain.h"
#include "tools/seedmap/SeedMapNames.h"
#include "tools/seedmap/SeedMapQueries.h"
#include "tools/worldgen/WorldGen.h"
#include "formats/StructureTexts.h"

#include <QSet>
#include <QtTest>

// QtTest runs each slot once per row of the matching _data slot, or just once where there is none.
class TestSeedMapNames : public QObject {
    Q_OBJECT

private slots:
    void versions();
    void approximationNotice();
    void dimensions_data();
    void dimensions();
    void biomes_data();
    void biomes();
    void everyGeneratedBiomeIsNamed();
    void structures_data();
    void structures();
    void structureTypeLists_data();
    void structureTypeLists();
};

// Each entry pairs a version label with the number of the rule set used for it. Several labels may
// share a number, but a label may appear only once, since it is what tells the entries apart.
void TestSeedMapNames::versions()
{
    const auto list = SeedMap::versionList();
    QCOMPARE(list.size(), 26);
    QCOMPARE(list.first(), qMakePair(QStringLiteral("26.4"), 28));
    QCOMPARE(list.last(), qMakePair(QStringLiteral("1.12.2"), 15));
    QHash<QString, int> byLabel;
    QStringList labels;
    for (const auto& entry : list) {
        byLabel.insert(entry.first, entry.second);
        labels << entry.first;
    }
    // A repeated label would overwrite its entry in the hash and leave fewer than 26 keys.
    QCOMPARE(byLabel.size(), 26);  // no label twice
    // The 2025 releases were 1.21.5 to 1.21.11; there never was a "25.x".
    QCOMPARE(labels.mid(4, 7), QStringList({"1.21.11", "1.21.10", "1.21.9", "1.21.8", "1.21.7", "1.21.6", "1.21.5"}));
    for (const QString& label : labels)
        QVERIFY2(!label.startsWith(QLatin1String("25.")), qPrintable(label));
    // value() gives 0 for a label that is not in the hash, so a missing version fails these
    // comparisons too.
    QCOMPARE(byLabel.value(QStringLiteral("1.21.11")), 28);
    QCOMPARE(byLabel.value(QStringLiteral("1.21.5")), 28);
    QCOMPARE(byLabel.value(QStringLiteral("1.21")), 28);
    QCOMPARE(byLabel.value(QStringLiteral("1.21.1")), 26);
    QCOMPARE(byLabel.value(QStringLiteral("1.21.3")), 27);
    QCOMPARE(byLabel.value(QStringLiteral("1.18.2")), 22);
    QCOMPARE(byLabel.value(QStringLiteral("1.16.5")), 20);
    QCOMPARE(labels.mid(11, 5), QStringList({QStringLiteral("1.21.4"), QStringLiteral("1.21.3"),
                                            QStringLiteral("1.21.1"), QStringLiteral("1.21"),
                                            QStringLiteral("1.20.6")}));
    // Newest first: rule sets never rise along the list except at "1.21".
    for (int i = 1; i < list.size(); ++i) {
        // "1.21" follows "1.21.1" in the list, and there the number goes up from 26 to 28. Every
        // other entry must be no higher than the one before it. The loop starts at 1 because entry
        // 0 has nothing before it.
        if (list[i].first != QLatin1String("1.21"))
            QVERIFY2(list[i].second <= list[i - 1].second, qPrintable(list[i].first));
    }
}

void TestSeedMapNames::approximationNotice()
{
    // The generator is the launcher's own approximation: the notice says so
    // and nothing claims the game's own rules.
    const QString notice = SeedMap::approximationNotice();
    // Only two words are tested, one that must be there and one that must not, so the rest of the
    // notice can be reworded freely.
    QVERIFY(notice.contains(QStringLiteral("近似")));
    QVERIFY(!notice.contains(QStringLiteral("规则")));
}

// 0 and -1 have names of their own. The rows for 1, 2 and -2 all expect the End, so an unusual
// dimension number must not give an empty name.
void TestSeedMapNames::dimensions_data()
{
    QTest::addColumn<int>("dim");
    QTest::addColumn<QString>("name");
    QTest::newRow("overworld") << 0 << QStringLiteral("主世界");
    QTest::newRow("nether") << -1 << QStringLiteral("下界");
    QTest::newRow("end") << 1 << QStringLiteral("末地");
    QTest::newRow("2 is the end") << 2 << QStringLiteral("末地");
    QTest::newRow("-2 is the end") << -2 << QStringLiteral("末地");
}

void TestSeedMapNames::dimensions()
{
    QFETCH(int, dim);
    QFETCH(QString, name);
    QCOMPARE(SeedMap::dimensionName(dim), name);
}

// The variant rows follow a rule: the id minus 128 is the base biome, so 128 is 0, the ocean, with
// the ocean's colour and a suffix on its name. Ids listed on their own, such as 129 and 131, win
// over that rule. The highest variant here is 167, which is 39 + 128; 176 would be 48 + 128 but
// already counts as unknown. Unknown ids, negative ones included, show their number and share one
// colour.
void TestSeedMapNames::biomes_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("colour");
    QTest::newRow("ocean") << 0 << QStringLiteral("海洋") << QStringLiteral("#1A48C4");
    QTest::newRow("stone shore") << 25 << QStringLiteral("石岸 / 多石海岸") << QStringLiteral("#A0A0A0");
    QTest::newRow("last low id") << 53 << QStringLiteral("灌木丛") << QStringLiteral("#A8B85A");
    QTest::newRow("void") << 127 << QStringLiteral("虚空") << QStringLiteral("#202020");
    QTest::newRow("listed 129") << 129 << QStringLiteral("向日葵平原") << QStringLiteral("#9BD34A");
    QTest::newRow("variant 130") << 130 << QStringLiteral("沙漠（变种）") << QStringLiteral("#FBD26A");
    QTest::newRow("variant 134") << 134 << QStringLiteral("沼泽（变种）") << QStringLiteral("#51783F");
    QTest::newRow("variant 157") << 157 << QStringLiteral("黑森林（变种）") << QStringLiteral("#22551E");
    QTest::newRow("variant 128") << 128 << QStringLiteral("海洋（变种）") << QStringLiteral("#1A48C4");
    QTest::newRow("131") << 131 << QStringLiteral("裸岩山峰") << QStringLiteral("#9C9C9C");
    QTest::newRow("182 shares the name") << 182 << QStringLiteral("裸岩山峰") << QStringLiteral("#9C9C84");
    QTest::newRow("168 above the variants") << 168 << QStringLiteral("竹林") << QStringLiteral("#3FA840");
    QTest::newRow("186") << 186 << QStringLiteral("苍白之园") << QStringLiteral("#9C9C8C");
    QTest::newRow("unknown 200") << 200 << QStringLiteral("群系 #200") << QStringLiteral("#9AAF8B");
    QTest::newRow("unknown 176") << 176 << QStringLiteral("群系 #176") << QStringLiteral("#9AAF8B");
    QTest::newRow("beyond the variants") << 309 << QStringLiteral("群系 #309") << QStringLiteral("#9AAF8B");
    QTest::newRow("unknown 188") << 188 << QStringLiteral("群系 #188") << QStringLiteral("#9AAF8B");
    QTest::newRow("variant 150") << 150 << QStringLiteral("丛林丘陵（变种）") << QStringLiteral("#1F9120");
    QTest::newRow("variant 167") << 167 << QStringLiteral("恶地高原（变种）") << QStringLiteral("#C8701F");
    QTest::newRow("negative") << -1 << QStringLiteral("群系 #-1") << QStringLiteral("#9AAF8B");
}

void TestSeedMapNames::biomes()
{
    QFETCH(int, id);
    QFETCH(QString, name);
    QFETCH(QString, colour);
    QCOMPARE(SeedMap::biomeName(id), name);
    // Compared as QColor, so the way the hex text is written, upper or lower case, makes no
    // difference.
    QCOMPARE(SeedMap::biomeColor(id), QColor(colour));
}

// Two passes with the same check: a fixed list of constants, then a sample of what the generator
// really returns. The prefix looked for is the one biomeName puts before the number of an unknown
// id, so changing that fallback text means changing it here as well, or the test would pass for
// unnamed biomes.
void TestSeedMapNames::everyGeneratedBiomeIsNamed()
{
    // Every id the layer names in its table of ids ...
    const QList<int> known = {
        worldgen::kOcean, worldgen::kMushroomFields, worldgen::kDesertVariant, worldgen::kSwampVariant,
        worldgen::kDarkForestVariant, worldgen::kDeepDark, worldgen::kPaleGarden, worldgen::kSmallEndIslands};
    for (int id : known)
        QVERIFY2(!SeedMap::biomeName(id).startsWith(QStringLiteral("群系 #")), qPrintable(QString::number(id)));

    // ... and every id it actually gives, sampled widely in every rule set and
    // dimension.
    QSet<int> seen;
    // 12 rule sets, 3 dimensions and 3 seeds make 108 generators, all feeding one set, so an id
    // needs to turn up only once to be checked.
    for (int mc : {15, 16, 17, 18, 20, 21, 22, 24, 25, 26, 27, 28}) {
        for (int dim : {0, -1, 1}) {
            for (quint64 seed : {quint64(0), quint64(114514), quint64(0xDEADBEEFCAFEULL)}) {
                const worldgen::Generator g = SeedMap::seededGenerator(seed, mc, dim);
                worldgen::Range r;
                r.scale = 256;
                r.x = -60;
                r.z = -60;
                r.sx = 120;
                r.sz = 120;
                // cacheForRange sizes the buffer for a range of 120 by 120 cells. The whole buffer
                // then goes into the set, not just the first 14,400 entries, so anything left in
                // it after the call needs a name as well.
                std::vector<int> ids = worldgen::cacheForRange(g, r);
                QVERIFY(!ids.empty());
                // The call has to return 0 before the ids are used.
                QCOMPARE(worldgen::generateBiomes(g, ids.data(), ids.size(), r), 0);
                for (int id : ids)
                    seen.insert(id);
                // A second sample through the single-block query. The points run along a slanted
                // line, from (-7000, -9000) to (7763, 12147), since 399 * 37 - 7000 = 7763 and 399
                // * 53 - 9000 = 12147.
                for (int i = 0; i < 400; ++i)
                    seen.insert(SeedMap::biomeOfBlock(g, dim, i * 37 - 7000, i * 53 - 9000));
            }
        }
    }
    QVERIFY(seen.size() > 40);  // the sample reaches far enough to be meaningful
    for (int id : seen)
        QVERIFY2(!SeedMap::biomeName(id).startsWith(QStringLiteral("群系 #")), qPrintable(QString::number(id)));
}

// Type 0 and type 25 sit just outside the numbers 1 to 24, and 1000 stands apart from them.
// Unknown types show their number and share one grey, in the same way as unknown biomes.
void TestSeedMapNames::structures_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("colour");
    QTest::newRow("desert pyramid") << 1 << QStringLiteral("沙漠神殿") << QStringLiteral("#FFB74D");
    QTest::newRow("shipwreck") << 7 << QStringLiteral("沉船") << QStringLiteral("#8D6E63");
    QTest::newRow("trial chambers") << 24 << QStringLiteral("试炼密室") << QStringLiteral("#EC407A");
    QTest::newRow("stronghold") << 1000 << QStringLiteral("要塞") << QStringLiteral("#26A69A");
    QTest::newRow("type 0") << 0 << QStringLiteral("结构 #0") << QStringLiteral("#5A677D");
    QTest::newRow("type 25") << 25 << QStringLiteral("结构 #25") << QStringLiteral("#5A677D");
}

void TestSeedMapNames::structures()
{
    QFETCH(int, type);
    QFETCH(QString, name);
    QFETCH(QString, colour);
    QCOMPARE(SeedMap::structureName(type), name);
    // Two functions give out structure names. They have to agree for unknown types too, since
    // those rows pass through here as well.
    QCOMPARE(SeedMap::structureName(type), structures::typeName(type));
    QCOMPARE(SeedMap::structureColor(type), QColor(colour));
}

// The map's own list is the full list without the dense types and without 1000. In the overworld
// 18 types lose 15, 14, 16 and 1000, which leaves 14; the Nether has no dense types, so both lists
// are equal there. QList compares in order, so moving an entry also breaks a row.
void TestSeedMapNames::structureTypeLists_data()
{
    QTest::addColumn<int>("dim");
    QTest::addColumn<QList<int>>("types");
    QTest::addColumn<QList<int>>("dense");
    QTest::addColumn<QList<int>>("mapTypes");
    QTest::newRow("overworld") << 0
                               << QList<int>{5, 1, 2, 3, 4, 8, 9, 10, 13, 23, 24, 7, 6, 11, 1000, 15, 14, 16}
                               << QList<int>{15, 14, 16}
                               << QList<int>{5, 1, 2, 3, 4, 8, 9, 10, 13, 23, 24, 7, 6, 11};
    QTest::newRow("nether") << -1 << QList<int>{18, 19, 12} << QList<int>{} << QList<int>{18, 19, 12};
    QTest::newRow("end") << 1 << QList<int>{20, 21, 22} << QList<int>{21, 22} << QList<int>{20};
    QTest::newRow("2 is the end") << 2 << QList<int>{20, 21, 22} << QList<int>{21, 22} << QList<int>{20};
}

void TestSeedMapNames::structureTypeLists()
{
    QFETCH(int, dim);
    QFETCH(QList<int>, types);
    QFETCH(QList<int>, dense);
    QFETCH(QList<int>, mapTypes);
    QList<int> gotTypes;
    QList<int> gotDense;
    for (const SeedMap::StructType& t : SeedMap::structureTypes(dim)) {
        gotTypes << t.type;
        if (t.dense)
            gotDense << t.type;
        // The list carries a copy of each name, which must stay the same as what structureName
        // gives.
        QCOMPARE(t.name, SeedMap::structureName(t.type));
    }
    QCOMPARE(gotTypes, types);
    QCOMPARE(gotDense, dense);
    QCOMPARE(SeedMap::mapStructureTypes(dim), mapTypes);
}

// The .moc include below is needed because the Q_OBJECT class is defined in this .cpp and not in a
// header.
VR_TEST_MAIN(TestSeedMapNames)
#include "tst_seedmapnames.moc"
