// Structure attempts, rule changes, viability and strongholds of the
// world-generation layer.
#include "tests/support/TestMain.h"
#include "tests/tools/worldgen/WorldgenTesting.h"

#include <QSet>
#include <QtTest>

#include <cmath>

using namespace worldgen;

class TestWorldgenStructures : public QObject {
    Q_OBJECT

private slots:
    void attemptsStayInTheirBand_data();
    void attemptsStayInTheirBand();
    void ruleChanges_data();
    void ruleChanges();
    void strongholdRings();
    void fortressAndBastionNeverShareARegion_data();
    void fortressAndBastionNeverShareARegion();
    void viabilityReadsTheBiome_data();
    void viabilityReadsTheBiome();
    void outpostKeepsAwayFromVillages();
    void endCitiesOnlyInTheOuterEnd();
    void perChunkDecorations_data();
    void perChunkDecorations();
};

// Offsets inside a region run from 0 to spacing - separation - 1, so the pyramid row allows 0 to
// 23 of its 32 chunks. The triangular flag marks types whose offset is the mean of two draws and
// so gathers near the middle.
void TestWorldgenStructures::attemptsStayInTheirBand_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("mc");
    QTest::addColumn<int>("spacing");
    QTest::addColumn<int>("separation");
    QTest::addColumn<bool>("triangular");
    QTest::newRow("pyramid") << 1 << 28 << 32 << 8 << false;
    QTest::newRow("village 1.18") << 5 << 22 << 34 << 8 << false;
    QTest::newRow("ocean ruin 1.13") << 6 << 16 << 16 << 8 << false;
    QTest::newRow("shipwreck 1.16") << 7 << 20 << 24 << 4 << false;
    QTest::newRow("monument") << 8 << 28 << 32 << 5 << true;
    QTest::newRow("mansion") << 9 << 28 << 80 << 20 << true;
    QTest::newRow("nether portal 1.16") << 12 << 20 << 25 << 10 << false;
    QTest::newRow("nether complex") << 18 << 22 << 27 << 4 << false;
    QTest::newRow("end city") << 20 << 28 << 20 << 11 << true;
    QTest::newRow("trial chambers") << 24 << 26 << 34 << 12 << false;
}

// Checks the configuration first, then the attempts of 24 x 24 regions around the origin: every
// offset must lie in the band, and the spread of all offsets must fit the kind of draw.
void TestWorldgenStructures::attemptsStayInTheirBand()
{
    QFETCH(int, type);
    QFETCH(int, mc);
    QFETCH(int, spacing);
    QFETCH(int, separation);
    QFETCH(bool, triangular);
    StructureConfig config;
    QVERIFY(structureConfig(type, mc, &config));
    QCOMPARE(config.regionSize, spacing);
    QCOMPARE(config.chunkRange, spacing - separation);
    const int range = spacing - separation;
    double spread = 0;
    int n = 0;
    for (int rz = -12; rz < 12; ++rz) {
        for (int rx = -12; rx < 12; ++rx) {
            Pos p;
            QVERIFY(getStructurePos(type, mc, 1234567, rx, rz, &p));
            QCOMPARE(p.x % 16, 0);
            // The offset counts from the region's first chunk, also for negative regions. With
            // spacing 32, region -1 starts at chunk -32; an attempt at x = -320 is in chunk -20
            // and has offset 12.
            const int offX = floorDivInt(p.x, 16) - rx * spacing;
            const int offZ = floorDivInt(p.z, 16) - rz * spacing;
            QVERIFY2(offX >= 0 && offX <= range - 1, qPrintable(QString::number(offX)));
            QVERIFY2(offZ >= 0 && offZ <= range - 1, qPrintable(QString::number(offZ)));
            // The spread is taken around the theoretical middle, 11.5 for 24 values, not around
            // the sample mean, so attempts shifted to one side raise it too.
            const double centre = (range - 1) / 2.0;
            spread += (offX - centre) * (offX - centre) + (offZ - centre) * (offZ - centre);
            n += 2;
        }
    }
    // A uniform offset over range values has variance (range² − 1) / 12; the
    // mean of two draws has about half of it.
    const double uniform = (double(range) * range - 1) / 12.0;
    // For range 24 the uniform variance is 575 / 12, about 47.9. A triangular type must stay below
    // 33.5 and a uniform one between 35.9 and 59.9; the limits do not overlap, so no type can pass
    // as both.
    const double variance = spread / n;
    if (triangular)
        QVERIFY2(variance < 0.7 * uniform, qPrintable(QString::number(variance / uniform)));
    else
        QVERIFY2(variance > 0.75 * uniform && variance < 1.25 * uniform, qPrintable(QString::number(variance / uniform)));
}

// Each row names a version on either side of a change and the region size expected there. The two
// need not be neighbours: some rows go from 18 to 20.
void TestWorldgenStructures::ruleChanges_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("after");
    QTest::addColumn<int>("spacingBefore");   // 0: the type does not exist before
    QTest::addColumn<int>("spacingAfter");
    QTest::newRow("trial chambers") << 24 << 25 << 26 << 0 << 34;
    QTest::newRow("trail ruins") << 23 << 24 << 25 << 0 << 34;
    QTest::newRow("ancient city") << 13 << 22 << 24 << 0 << 24;
    QTest::newRow("ruined portal") << 11 << 18 << 20 << 0 << 40;
    QTest::newRow("nether portal") << 12 << 18 << 20 << 0 << 25;
    QTest::newRow("bastion") << 19 << 18 << 20 << 0 << 27;
    QTest::newRow("ocean ruin spacing") << 6 << 18 << 20 << 16 << 20;
    QTest::newRow("shipwreck spacing") << 7 << 18 << 20 << 16 << 24;
    QTest::newRow("fortress old rule") << 18 << 18 << 20 << 16 << 27;
    QTest::newRow("outpost") << 10 << 16 << 17 << 0 << 32;
    QTest::newRow("ocean ruin") << 6 << 15 << 16 << 0 << 16;
    QTest::newRow("shipwreck") << 7 << 15 << 16 << 0 << 16;
    QTest::newRow("buried treasure") << 14 << 15 << 16 << 0 << 1;
    QTest::newRow("geode") << 17 << 20 << 21 << 0 << 1;
    QTest::newRow("nether portal spacing") << 12 << 21 << 22 << 25 << 40;
    QTest::newRow("village spacing") << 5 << 21 << 22 << 32 << 34;
}

void TestWorldgenStructures::ruleChanges()
{
    QFETCH(int, type);
    QFETCH(int, before);
    QFETCH(int, after);
    QFETCH(int, spacingBefore);
    QFETCH(int, spacingAfter);
    StructureConfig config;
    // A spacing of 0 means the call has to return false; the configuration is then not read.
    QCOMPARE(structureConfig(type, before, &config), spacingBefore != 0);
    if (spacingBefore != 0)
        QCOMPARE(config.regionSize, spacingBefore);
    Pos p;
    // A type that does not exist yet must refuse the attempt itself, not only its configuration.
    if (spacingBefore == 0)
        QVERIFY(!getStructurePos(type, before, 1, 0, 0, &p));
    QVERIFY(structureConfig(type, after, &config));
    QCOMPARE(config.regionSize, spacingAfter);
}

void TestWorldgenStructures::strongholdRings()
{
    // Strongholds per ring, 128 in all. The last ring holds only the 9 that are left after the
    // first seven rings take 119.
    static const int rings[] = {3, 6, 10, 15, 21, 28, 36, 9};
    // No bit set, an ordinary value and every bit set, so the extremes of the seed are covered.
    for (uint64_t seed : {uint64_t(0), uint64_t(114514), ~uint64_t(0)}) {
        const Generator g = makeGenerator(28, 0, seed);
        StrongholdIter it;
        // This only prepares the iterator; the first position comes from the first nextStronghold
        // call.
        firstStronghold(&it, 28, seed);
        QSet<QPair<int, int>> seen;
        int ring = 0;
        int inRing = 0;
        for (int i = 0; i < 128; ++i) {
            QCOMPARE(nextStronghold(&it, g), 1);
            seen.insert({it.pos.x, it.pos.z});
            const double chunks = std::hypot(it.pos.x / 16.0, it.pos.z / 16.0);
            // Ring centres lie 192 chunks apart, from 128 for ring 0 to 1472 for ring 7. The 41
            // chunks allowed on both sides give 87 to 169 for ring 0, so neighbouring rings cannot
            // be confused.
            const double centre = 128 + 192 * ring;
            QVERIFY2(chunks >= centre - 41 && chunks <= centre + 41,
                     qPrintable(QStringLiteral("#%1 ring %2 at %3 chunks").arg(i).arg(ring).arg(chunks)));
            if (++inRing == rings[ring]) {
                inRing = 0;
                ++ring;
            }
        }
        // The set drops duplicates, so a repeated position would make it smaller than 128.
        QCOMPARE(seen.size(), 128);
        const Pos last = it.pos;
        // Once all are delivered, a call returns 0 and leaves the last position alone; the second
        // call shows that the iterator stays finished.
        QCOMPARE(nextStronghold(&it, g), 0);
        QCOMPARE(it.pos.x, last.x);
        QCOMPARE(nextStronghold(&it, g), 0);
    }
}

void TestWorldgenStructures::fortressAndBastionNeverShareARegion_data()
{
    QTest::addColumn<int>("mc");
    QTest::newRow("1.16") << 20;
    QTest::newRow("1.17") << 21;
    QTest::newRow("1.18") << 22;
    QTest::newRow("newest") << 28;
}

// Walks 40 x 40 regions and asks for both types in each. They share one attempt per region, so
// viability decides which of them, if either, stands there.
void TestWorldgenStructures::fortressAndBastionNeverShareARegion()
{
    QFETCH(int, mc);
    const Generator g = makeGenerator(mc, -1, 777);
    int fortresses = 0;
    int bastions = 0;
    for (int rz = -20; rz < 20; ++rz) {
        for (int rx = -20; rx < 20; ++rx) {
            Pos f, b;
            QVERIFY(getStructurePos(kFortress, mc, 777, rx, rz, &f));
            QVERIFY(getStructurePos(kBastion, mc, 777, rx, rz, &b));
            QCOMPARE(f.x, b.x);   // one attempt for both
            const bool fortress = isViableStructurePos(kFortress, g, f.x, f.z);
            const bool bastion = isViableStructurePos(kBastion, g, b.x, b.z);
            // Both may be false: a region drawn for a bastion stays empty when its biome does not
            // allow one.
            QVERIFY(!(fortress && bastion));
            // For fortresses the draw alone decides, so viability must equal it in both
            // directions. There is no such check for bastions, which depend on the biome as well.
            QCOMPARE(fortress, netherComplexAt(mc, 777, rx, rz) == kFortress);
            fortresses += fortress;
            bastions += bastion;
        }
    }
    // About 2 : 3 (bastions lose the basalt deltas).
    QVERIFY2(fortresses > 400 && fortresses < 880, qPrintable(QString::number(fortresses)));
    // There is only a lower limit here. Of 1600 regions about 960 are drawn for bastions and the
    // biome takes some away, whereas the roughly 640 fortresses have a limit on either side.
    QVERIFY2(bastions > 500, qPrintable(QString::number(bastions)));
    // Before 1.16: no bastions at all, fortresses by the old rule.
    const Generator old = makeGenerator(18, -1, 777);
    // These coordinates were not taken from getStructurePos: in version 18 the bastion must be
    // refused and the fortress accepted even so.
    QVERIFY(!isViableStructurePos(kBastion, old, 100, 100));
    QVERIFY(isViableStructurePos(kFortress, old, 100, 100));
}

// The lists must be complete, because the test compares in both directions: a biome missing from a
// row fails as soon as it turns up in the sampled area.
void TestWorldgenStructures::viabilityReadsTheBiome_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("mc");
    QTest::addColumn<QList<int>>("biomes");
    QTest::newRow("desert pyramid") << 1 << 28 << QList<int>{kDesert};
    QTest::newRow("jungle temple") << 2 << 28 << QList<int>{kJungle, kBambooJungle};
    QTest::newRow("swamp hut") << 3 << 22 << QList<int>{kSwamp};
    QTest::newRow("igloo") << 4 << 28 << QList<int>{kSnowyTundra, kSnowyTaiga, kSnowySlopes};
    QTest::newRow("monument") << 8 << 28 << QList<int>{kDeepOcean, kDeepLukewarmOcean, kDeepColdOcean, kDeepFrozenOcean};
    QTest::newRow("mansion") << 9 << 28 << QList<int>{kDarkForest, kPaleGarden};
    QTest::newRow("ocean ruin") << 6 << 20 << QList<int>{0, 10, 24, 44, 45, 46, 48, 49, 50};
    QTest::newRow("buried treasure") << 14 << 20 << QList<int>{kBeach, kSnowyBeach};
}

// Samples a 65 x 65 grid for three seeds. The points are plain grid positions, not attempts, so
// the result has to follow from the biome alone.
void TestWorldgenStructures::viabilityReadsTheBiome()
{
    QFETCH(int, type);
    QFETCH(int, mc);
    QFETCH(QList<int>, biomes);
    int viable = 0;
    for (uint64_t seed = 1; seed <= 3; ++seed) {
        const Generator g = makeGenerator(mc, 0, seed);
        const Generator nether = makeGenerator(mc, -1, seed);
        for (int z = -16000; z <= 16000; z += 500) {
            for (int x = -16000; x <= 16000; x += 500) {
                const bool ok = isViableStructurePos(type, g, x, z);
                QCOMPARE(ok, biomes.contains(biomeAt(g, 1, x, 0, z)));
                // The same point is refused with a generator of the other dimension, whatever
                // biome lies there.
                QVERIFY(!isViableStructurePos(type, nether, x, z));
                viable += ok;
            }
        }
    }
    // If none of the listed biomes occurred in the area, the comparisons above would pass on
    // refusals alone.
    QVERIFY(viable > 0);
}

// Collects the viable outposts of 60 x 60 regions and checks two conditions each of them must
// meet: the draw for its chunk and the distance to village attempts. The biome is not looked at
// here.
void TestWorldgenStructures::outpostKeepsAwayFromVillages()
{
    const uint64_t seed = 4242;
    const Generator g = makeGenerator(28, 0, seed);
    int viable = 0;
    for (int rz = -30; rz < 30; ++rz) {
        for (int rx = -30; rx < 30; ++rx) {
            Pos p;
            QVERIFY(getStructurePos(kOutpost, 28, seed, rx, rz, &p));
            if (!isViableStructurePos(kOutpost, g, p.x, p.z))
                continue;
            ++viable;
            const int cx = floorDivInt(p.x, 16);
            const int cz = floorDivInt(p.z, 16);
            QVERIFY(outpostDrawPasses(seed, cx, cz));
            // No village attempt (viable or not) within 10 chunks.
            for (int vz = floorDivInt(cz - 10, 34); vz <= floorDivInt(cz + 10, 34); ++vz) {
                // The 21 chunks from cx - 10 to cx + 10 touch one or two village regions of 34
                // chunks per axis. For cx = 30 they are 20 to 40, regions 0 and 1; for cx = 15
                // only region 0.
                for (int vx = floorDivInt(cx - 10, 34); vx <= floorDivInt(cx + 10, 34); ++vx) {
                    Pos v;
                    QVERIFY(getStructurePos(kVillage, 28, seed, vx, vz, &v));
                    // More than 10 chunks on one axis is enough, since the kept-clear area is a
                    // square and not a circle: a village 11 chunks away in x passes at any z.
                    QVERIFY(std::abs(floorDivInt(v.x, 16) - cx) > 10 || std::abs(floorDivInt(v.z, 16) - cz) > 10);
                }
            }
        }
    }
    QVERIFY(viable > 0);
}

// The regions around the origin are part of the walk on purpose. Region (1, 1) reaches chunk 28 at
// most, block 448, well inside the radius of 1024, so its attempt exists but must not be viable.
void TestWorldgenStructures::endCitiesOnlyInTheOuterEnd()
{
    const Generator g = makeGenerator(28, 1, 55);
    int viable = 0;
    for (int rz = -40; rz < 40; ++rz) {
        for (int rx = -40; rx < 40; ++rx) {
            Pos p;
            QVERIFY(getStructurePos(kEndCity, 28, 55, rx, rz, &p));
            if (!isViableStructurePos(kEndCity, g, p.x, p.z))
                continue;
            ++viable;
            QVERIFY(double(p.x) * p.x + double(p.z) * p.z > 1024.0 * 1024.0);
            const int biome = biomeAt(g, 1, p.x, 64, p.z);
            QVERIFY(biome == kEndMidlands || biome == kEndHighlands);
        }
    }
    QVERIFY(viable > 100);
    QVERIFY(!isViableStructurePos(kEndCity, g, 0, 0));
    // A generator of another dimension refuses the type even far from the origin.
    QVERIFY(!isViableStructurePos(kEndCity, makeGenerator(28, 0, 55), 5000, 5000));
}

// The chance is per chunk. The decimal point in the divisors matters: 1 / 1000 in integers would
// be 0, and so would the expected count.
void TestWorldgenStructures::perChunkDecorations_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("mc");
    QTest::addColumn<double>("chance");
    QTest::newRow("buried treasure") << 14 << 28 << 0.01;
    QTest::newRow("desert well") << 16 << 28 << 1 / 1000.0;
    QTest::newRow("geode") << 17 << 28 << 1 / 24.0;
    QTest::newRow("end gateway") << 21 << 28 << 1 / 700.0;
    QTest::newRow("end island") << 22 << 28 << 1 / 14.0;
    QTest::newRow("mineshaft") << 15 << 28 << 0.004;
}

// These types have one attempt per chunk, so the region arguments are chunk coordinates and a hit
// must lie in the very chunk that was asked for.
void TestWorldgenStructures::perChunkDecorations()
{
    QFETCH(int, type);
    QFETCH(int, mc);
    QFETCH(double, chance);
    int hits = 0;
    const int side = 300;
    for (int cz = 100; cz < 100 + side; ++cz) {
        for (int cx = 100; cx < 100 + side; ++cx) {
            Pos p;
            if (!getStructurePos(type, mc, 99, cx, cz, &p))
                continue;
            ++hits;
            QCOMPARE(floorDivInt(p.x, 16), cx);
            QCOMPARE(floorDivInt(p.z, 16), cz);
        }
    }
    // Over 90000 chunks the rarest row expects 90 hits and accepts more than 63 and fewer than
    // 117. Such small counts scatter widely, hence the 30 percent on both sides; the fixed seed
    // keeps the result the same in every run.
    const double expected = chance * side * side;
    QVERIFY2(hits > 0.7 * expected && hits < 1.3 * expected,
             qPrintable(QStringLiteral("%1 hits, %2 expected").arg(hits).arg(expected)));
}

VR_TEST_MAIN(TestWorldgenStructures)
#include "tst_worldgenstructures.moc"
