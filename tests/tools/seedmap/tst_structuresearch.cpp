// The structure finder's search: radius bounds, per-chunk steps, nearest
// first over every type, and agreement with the map's own hits.
#include "tests/support/TestMain.h"
#include "tools/seedmap/SeedMapNames.h"
#include "tools/seedmap/SeedMapQueries.h"
#include "tools/seedmap/SeedMapRender.h"
#include "tools/seedmap/StructureSearch.h"
#include "tools/worldgen/WorldGen.h"

#include <QSet>
#include <QtTest>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// The squared distance is enough for ordering and radius checks. Coordinates become doubles before
// the subtraction, so a centre of INT_MAX or INT_MIN cannot overflow.
double distance2(const StructureHit& h, int cx, int cz)
{
    const double dx = double(h.x) - cx;
    const double dz = double(h.z) - cz;
    return dx * dx + dz * dz;
}

// The nearest viable village of the seed to the origin.
StructureHit nearVillage(quint64 seed)
{
    // The cap of one result leaves just the nearest hit. If there is none, value(0) hands back a
    // default-built StructureHit, so a caller has to check the type before using the position.
    const QList<StructureHit> hits = SeedMap::findStructures(seed, 28, 0, 5, 0, 0, 3000, 1);
    return hits.value(0);
}

} // namespace

// Checks the structure search against fixed limits, against a chunk-by-chunk recomputation and
// against the hits a rendered map reports. QtTest runs a slot once per row of the _data slot with
// the same name. The slots share no state, only the helpers above, so their order does not matter.
// Type -1 asks for all types together, and dimensions -1, 0 and 1 are the nether, the overworld
// and the end.
class TestStructureSearch : public QObject {
    Q_OBJECT

private slots:
    void noResultsWanted();
    void radiusBounds_data();
    void radiusBounds();
    void overworldOnlyTypes_data();
    void overworldOnlyTypes();
    void chunkSteps_data();
    void chunkSteps();
    void perChunkSearchFollowsItsStep_data();
    void perChunkSearchFollowsItsStep();
    void allTypesNearestFirst();
    void mapHitsAreFound_data();
    void mapHitsAreFound();
    void extremeCentres();
};

void TestStructureSearch::noResultsWanted()
{
    QVERIFY(SeedMap::findStructures(1, 28, 0, -1, 0, 0, 6000, 0).isEmpty());
    QVERIFY(SeedMap::findStructures(1, 28, 0, 5, 0, 0, 6000, -3).isEmpty());
}

void TestStructureSearch::radiusBounds_data()
{
    QTest::addColumn<int>("radius");
    QTest::addColumn<int>("effective");
    QTest::newRow("10 searches 64") << 10 << 64;
    QTest::newRow("-1 searches 64") << -1 << 64;
    QTest::newRow("1000 exactly") << 1000 << 1000;
    QTest::newRow("100,000 searches 6,000") << 100000 << 6000;
    QTest::newRow("10^9 searches 6,000") << 1000000000 << 6000;
}

// Moves the search centre west of a known village so that the village lies exactly on the rim. For
// radius 10 the reach is 64: at 64 blocks the squared distance 4096 equals 64 · 64 and counts, at
// 65 it is 4225 and does not. The centre keeps the village's z, so the distance runs along x
// alone.
void TestStructureSearch::radiusBounds()
{
    QFETCH(int, radius);
    QFETCH(int, effective);
    const quint64 seed = 114514;
    const StructureHit village = nearVillage(seed);
    // The centres below are built from this position, so the test has to stop here if no village
    // was found.
    QCOMPARE(village.type, 5);
    // A hit exactly `effective` away counts; one block further does not.
    const QList<StructureHit> at = SeedMap::findStructures(seed, 28, 0, 5, village.x - effective, village.z, radius, 1000);
    // The village on the rim is the farthest hit possible and would be the first one lost to a low
    // cap, so the cap must stay above the number of nearer villages.
    QVERIFY(at.contains(village));
    const QList<StructureHit> beyond =
        SeedMap::findStructures(seed, 28, 0, 5, village.x - effective - 1, village.z, radius, 1000);
    QVERIFY(!beyond.contains(village));
    for (const StructureHit& h : at)
        QVERIFY(distance2(h, village.x - effective, village.z) <= double(effective) * effective);
}

void TestStructureSearch::overworldOnlyTypes_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("dim");
    QTest::newRow("strongholds in the nether") << 1000 << -1;
    QTest::newRow("strongholds in the end") << 1000 << 1;
    QTest::newRow("mineshafts in the nether") << 15 << -1;
    QTest::newRow("mineshafts in the end") << 15 << 1;
    QTest::newRow("end gateways in the overworld") << 21 << 0;
    QTest::newRow("end islands in the nether") << 22 << -1;
    QTest::newRow("villages in the end") << 5 << 1;
    QTest::newRow("unknown type") << 77 << 0;
}

void TestStructureSearch::overworldOnlyTypes()
{
    QFETCH(int, type);
    QFETCH(int, dim);
    // The radius is the largest the search honours, so an empty list does not come from looking
    // too close by.
    QVERIFY(SeedMap::findStructures(9, 28, dim, type, 3000, 3000, 6000, 100).isEmpty());
}

void TestStructureSearch::chunkSteps_data()
{
    // The rows fit span / 260 rounded up, with 1 as the least: 260 gives 1, 261 gives 2, and 750 /
    // 260 is about 2.9 and gives 3.
    QTest::addColumn<int>("span");
    QTest::addColumn<int>("step");
    QTest::newRow("0") << 0 << 1;
    QTest::newRow("260") << 260 << 1;
    QTest::newRow("261") << 261 << 2;
    QTest::newRow("520") << 520 << 2;
    QTest::newRow("521") << 521 << 3;
    QTest::newRow("750 (radius 6000)") << 750 << 3;
}

void TestStructureSearch::chunkSteps()
{
    QFETCH(int, span);
    QFETCH(int, step);
    QCOMPARE(SeedMap::chunkStep(span), step);
}

void TestStructureSearch::perChunkSearchFollowsItsStep_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("dim");
    QTest::addColumn<int>("radius");
    QTest::addColumn<int>("step");
    // Centre 0: the chunk span is 2 · ceil-ish(radius / 16).
    QTest::newRow("treasure, span 260") << 14 << 0 << 2080 << 1;
    // 2100 / 16 is 131.25, so the chunks run from -132 to 131, a span of 263 and a step of 2.
    // Radius 2080 divides evenly into -130 to 130, a span of 260, and keeps step 1.
    QTest::newRow("treasure, span 263") << 14 << 0 << 2100 << 2;
    QTest::newRow("islands, span 260") << 22 << 1 << 2080 << 1;
}

void TestStructureSearch::perChunkSearchFollowsItsStep()
{
    QFETCH(int, type);
    QFETCH(int, dim);
    QFETCH(int, radius);
    QFETCH(int, step);
    const quint64 seed = 31337;
    // At step 1 the grid below is 261 by 261, or 68,121 chunks with at most one expected position
    // each, so a cap of 100,000 leaves room for all of them.
    const QList<StructureHit> found = SeedMap::findStructures(seed, 28, dim, type, 0, 0, radius, 100000);
    const worldgen::Generator g = SeedMap::seededGenerator(seed, 28, dim);
    // Floor matters for the negative side: rounding -131.25 towards zero would give -131 and lose
    // the first row and column.
    const int c0 = int(std::floor(-radius / 16.0));
    const int c1 = int(std::floor(radius / 16.0));
    QSet<QPair<int, int>> expected;
    // The walk has to start at c0. With step 2 it visits -132, -130 and so on up to 130; another
    // starting chunk would sample a different set.
    for (int z = c0; z <= c1; z += step) {
        for (int x = c0; x <= c1; x += step) {
            worldgen::Pos p;
            if (!worldgen::getStructurePos(type, 28, seed, x, z, &p))
                continue;
            if (type != 22 && !worldgen::isViableStructurePos(type, g, p.x, p.z))
                continue;
            if (double(p.x) * p.x + double(p.z) * p.z <= double(radius) * radius)
                expected.insert({p.x, p.z});
        }
    }
    // Two empty sets would compare equal and prove nothing.
    QVERIFY(!expected.isEmpty());
    QSet<QPair<int, int>> got;
    for (const StructureHit& h : found) {
        QCOMPARE(h.type, type);
        got.insert({h.x, h.z});
    }
    QCOMPARE(got, expected);
}

void TestStructureSearch::allTypesNearestFirst()
{
    const quint64 seed = 8675309;
    const int cx = -1500;
    const int cz = 2500;
    const int radius = 3000;
    const int maxResults = 60;
    const QList<StructureHit> mixed = SeedMap::findStructures(seed, 28, 0, -1, cx, cz, radius, maxResults);
    // The area must hold at least 60 hits, so that the cap really decides which ones are kept.
    QCOMPARE(mixed.size(), maxResults);
    QSet<StructureHit> unique(mixed.begin(), mixed.end());
    QCOMPARE(unique.size(), mixed.size());
    QSet<int> types;
    for (int i = 0; i < mixed.size(); ++i) {
        types.insert(mixed[i].type);
        if (i > 0)
            QVERIFY(distance2(mixed[i - 1], cx, cz) <= distance2(mixed[i], cx, cz));
    }
    QVERIFY(types.size() >= 3);

    // The distances are the smallest of every type searched on its own.
    QList<double> all;
    // A cap of 60 per type is enough: even a type that filled the whole mixed list could not
    // supply more than 60 of its hits.
    for (const SeedMap::StructType& t : SeedMap::structureTypes(0)) {
        for (const StructureHit& h : SeedMap::findStructures(seed, 28, 0, t.type, cx, cz, radius, maxResults))
            all << distance2(h, cx, cz);
    }
    std::sort(all.begin(), all.end());
    QList<double> got;
    for (const StructureHit& h : mixed)
        got << distance2(h, cx, cz);
    // Distances are compared instead of hits, because hits equally far away may come in either
    // order.
    QCOMPARE(got, all.mid(0, maxResults));
}

void TestStructureSearch::mapHitsAreFound_data()
{
    QTest::addColumn<int>("dim");
    QTest::addColumn<int>("mc");
    QTest::newRow("overworld 28") << 0 << 28;
    QTest::newRow("overworld 15") << 0 << 15;
    QTest::newRow("nether 20") << -1 << 20;
    QTest::newRow("end 28") << 1 << 28;
}

// The search must return the map's hits but may return more, since its circle reaches past the
// square window. At scale 8 the half-width with margin is 800 + 64 = 864 blocks, and a corner lies
// 864 · √2, about 1221.9, away, which rounds up to a radius of 1222.
void TestStructureSearch::mapHitsAreFound()
{
    QFETCH(int, dim);
    QFETCH(int, mc);
    const quint64 seed = 5150;
    const int centre = dim == 1 ? 4000 : 700;
    const int scale = 8;
    const SeedMap::MapResult map = SeedMap::render(seed, mc, dim, centre, centre, 200, 200, scale, 0, 0);
    // The window reaches 100 pixels each way, plus the 64-block margin.
    const int radius = int(std::ceil(std::sqrt(2.0) * (100 * scale + 64)));
    const QList<int> regionTypes = SeedMap::mapStructureTypes(dim);
    int checked = 0;
    for (int type : regionTypes) {
        const QList<StructureHit> found =
            SeedMap::findStructures(seed, mc, dim, type, map.originX, map.originZ, radius, 100000);
        for (const StructureHit& h : map.structures) {
            if (h.type != type)
                continue;
            ++checked;
            QVERIFY2(found.contains(h), qPrintable(QStringLiteral("%1 at %2,%3").arg(h.type).arg(h.x).arg(h.z)));
        }
    }
    // Without this, a map that shows no structures would pass.
    QVERIFY(checked > 0);
}

void TestStructureSearch::extremeCentres()
{
    // An empty list passes too; a hit that is returned must still lie within the radius, even with
    // the centre at the limits of int.
    for (int c : {INT_MAX, INT_MIN, 30000000, -30000000}) {
        const QList<StructureHit> hits = SeedMap::findStructures(3, 28, 0, 5, c, c, 2000, 50);
        for (const StructureHit& h : hits)
            QVERIFY(distance2(h, c, c) <= 2000.0 * 2000.0);
    }
    QVERIFY(SeedMap::findStructures(3, 28, 0, 14, INT_MAX, INT_MIN, 6000, 10).size() <= 10);
}

// The moc output is included below because the Q_OBJECT class is declared in a .cpp file.
VR_TEST_MAIN(TestStructureSearch)
#include "tst_structuresearch.moc"
