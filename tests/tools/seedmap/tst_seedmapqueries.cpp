// Point queries of the seed map: one biome, the reusable sampler, the small
// height grid.
#include "tests/support/TestMain.h"
#include "tools/seedmap/SeedMapQueries.h"
#include "tools/worldgen/WorldGen.h"

#include <QRandomGenerator>
#include <QtTest>

#include <cmath>

// Checks the queries against each other and against the world generator called directly. A slot
// ending in _data fills a table, and Qt Test runs the slot of the same base name once per row. The
// slots share no state: samplers, vectors and generators are locals built from fixed seeds, so the
// order of the slots does not matter and a failure repeats.
class TestSeedMapQueries : public QObject {
    Q_OBJECT

private slots:
    void samplerEqualsBiomeAt_data();
    void samplerEqualsBiomeAt();
    void samplerBeforeInitAnswersZero();
    void samplerRebinds();
    void badRequestsTouchNothing_data();
    void badRequestsTouchNothing();
    void singleSampleIsItsCell_data();
    void singleSampleIsItsCell();
    void gridSpreadsCells();
    void netherIsFlat();
    void endFallsBackToFixedHeights();
};

void TestSeedMapQueries::samplerEqualsBiomeAt_data()
{
    // Column names and types must match the QFETCH lines of the test slot, which look the values
    // up by name at run time.
    QTest::addColumn<int>("mc");
    QTest::addColumn<int>("dim");
    QTest::newRow("overworld 28") << 28 << 0;
    QTest::newRow("overworld 15") << 15 << 0;
    QTest::newRow("nether 20") << 20 << -1;
    QTest::newRow("end 22") << 22 << 1;
}

void TestSeedMapQueries::samplerEqualsBiomeAt()
{
    QFETCH(int, mc);
    QFETCH(int, dim);
    const quint64 seed = 0x1234567890ABCDEFULL;
    SeedMap::Sampler sampler;
    sampler.init(seed, mc, dim);
    QVERIFY(sampler.isReady());
    // The fixed seed 7 yields the same 1000 blocks on each run. One init serves the whole loop,
    // while biomeAt is given seed, version and dimension again for every block.
    QRandomGenerator random(7);
    for (int i = 0; i < 1000; ++i) {
        const int x = random.bounded(-3000000, 3000000);
        const int z = random.bounded(-3000000, 3000000);
        QCOMPARE(sampler.sample(x, z), SeedMap::biomeAt(seed, mc, dim, x, z));
    }
}

void TestSeedMapQueries::samplerBeforeInitAnswersZero()
{
    SeedMap::Sampler sampler;
    QVERIFY(!sampler.isReady());
    // Block (0, 0) of the nether is never ocean, so 0 here is the unready answer.
    for (int x : {-1000, 0, 12345})
        QCOMPARE(sampler.sample(x, x / 2), 0);
}

void TestSeedMapQueries::samplerRebinds()
{
    SeedMap::Sampler sampler;
    sampler.init(1, 28, 0);
    // A second init on the same object has to replace version and dimension together. The third
    // one below changes the seed as well.
    sampler.init(1, 15, -1);
    for (int x : {-500, 0, 800})
        QCOMPARE(sampler.sample(x, x), 8);  // the whole nether is 8 before 1.16
    sampler.init(99, 28, 1);
    QCOMPARE(sampler.sample(0, 0), worldgen::kTheEnd);
    QCOMPARE(sampler.sample(5000, 0), SeedMap::biomeAt(99, 28, 1, 5000, 0));
}

void TestSeedMapQueries::badRequestsTouchNothing_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<bool>("nullHeights");
    QTest::addColumn<bool>("nullBiomes");
    QTest::newRow("n 0") << 0 << false << false;
    QTest::newRow("n -3") << -3 << false << false;
    QTest::newRow("null heights") << 2 << true << false;
    QTest::newRow("null biomes") << 2 << false << true;
    // 100000 × 100000 is 10,000,000,000 samples, more than a 32-bit int can count, so the request
    // must be refused before anything is resized.
    QTest::newRow("n too large to hold") << 100000 << false << false;
}

void TestSeedMapQueries::badRequestsTouchNothing()
{
    QFETCH(int, n);
    QFETCH(bool, nullHeights);
    QFETCH(bool, nullBiomes);
    // Marker contents of different lengths: clearing, resizing or overwriting either vector would
    // show in the comparisons below. In the rows that pass one null pointer, the other vector is
    // the one at risk.
    QVector<float> heights{1.5f, 2.5f};
    QVector<int> biomes{7};
    QVERIFY(!SeedMap::sampleHeights(5, 28, 0, 0, 0, n, nullHeights ? nullptr : &heights,
                                    nullBiomes ? nullptr : &biomes));
    QCOMPARE(heights, QVector<float>({1.5f, 2.5f}));
    QCOMPARE(biomes, QVector<int>({7}));
}

void TestSeedMapQueries::singleSampleIsItsCell_data()
{
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("z");
    QTest::newRow("origin") << 0 << 0;
    QTest::newRow("negative, inside a cell") << -1 << -7;
    QTest::newRow("positive, cell edge") << 403 << 1200;
    // 2999999 / 4.0 floors to cell 749999, but -2999999 / 4.0 floors to -750000, so the two signs
    // do not mirror each other.
    QTest::newRow("far") << 2999999 << -2999999;
}

void TestSeedMapQueries::singleSampleIsItsCell()
{
    QFETCH(int, x);
    QFETCH(int, z);
    const quint64 seed = 114514;
    QVector<float> heights;
    QVector<int> biomes;
    QVERIFY(SeedMap::sampleHeights(seed, 28, 0, x, z, 1, &heights, &biomes));
    QCOMPARE(heights.size(), 1);
    QCOMPARE(biomes.size(), 1);

    worldgen::Generator g = SeedMap::seededGenerator(seed, 28, 0);
    worldgen::SurfaceNoise noise;
    worldgen::initSurfaceNoise(&noise, 0, seed);
    float cell = 0;
    // Heights come in cells of 4 × 4 blocks, and the division has to round down. Block -1 gives
    // floor(-0.25) = -1 and block -7 gives floor(-1.75) = -2; plain int division would give 0 and
    // -1, the wrong cells.
    const int cellX = int(std::floor(x / 4.0));
    const int cellZ = int(std::floor(z / 4.0));
    QCOMPARE(worldgen::approxHeights(&cell, nullptr, 1, g, noise, cellX, cellZ, 1, 1), 0);
    QCOMPARE(heights[0], cell);
    QCOMPARE(biomes[0], SeedMap::biomeAt(seed, 28, 0, x, z));
}

void TestSeedMapQueries::gridSpreadsCells()
{
    // Nine samples: rows and columns 0..3 share the first cell, 4..8 the next.
    const quint64 seed = 42;
    QVector<float> heights;
    QVector<int> biomes;
    QVERIFY(SeedMap::sampleHeights(seed, 28, 0, -8, 16, 9, &heights, &biomes));
    QCOMPARE(heights.size(), 81);
    worldgen::Generator g = SeedMap::seededGenerator(seed, 28, 0);
    worldgen::SurfaceNoise noise;
    worldgen::initSurfaceNoise(&noise, 0, seed);
    // Nine blocks from a multiple of 4 touch three cells per axis. The corner block (-8, 16) is
    // cell (-2, 4), hence the 3 × 3 request.
    float grid[9];
    QCOMPARE(worldgen::approxHeights(grid, nullptr, 9, g, noise, -2, 4, 3, 3), 0);
    for (int r = 0; r < 9; ++r) {
        for (int c = 0; c < 9; ++c) {
            // Row 8, column 5 reads grid[2 * 3 + 1], which is grid[7]. Heights repeat within a
            // cell, while the biomes are compared block by block: columns run along x and rows
            // along z.
            QCOMPARE(heights[r * 9 + c], grid[(r / 4) * 3 + c / 4]);
            QCOMPARE(biomes[r * 9 + c], SeedMap::biomeAt(seed, 28, 0, -8 + c, 16 + r));
        }
    }
}

void TestSeedMapQueries::netherIsFlat()
{
    for (quint64 seed : {quint64(0), quint64(1), quint64(0xFFFFFFFFFFFFFFFFULL), quint64(114514)}) {
        QVector<float> heights;
        QVector<int> biomes;
        QVERIFY(SeedMap::sampleHeights(seed, 28, -1, 100, -100, 6, &heights, &biomes));
        QCOMPARE(heights, QVector<float>(36, 32.0f));
        QCOMPARE(biomes, QVector<int>(36, 8));
    }
}

void TestSeedMapQueries::endFallsBackToFixedHeights()
{
    // The end has no generator heights: every end biome lies at 68.
    const quint64 seed = 777;
    // The origin, a distant diagonal and a negative one, so the fixed height is checked on
    // different parts of the end.
    for (int x : {0, 5000, -20000}) {
        QVector<float> heights;
        QVector<int> biomes;
        QVERIFY(SeedMap::sampleHeights(seed, 28, 1, x, x, 5, &heights, &biomes));
        QCOMPARE(heights, QVector<float>(25, 68.0f));
        for (int r = 0; r < 5; ++r) {
            for (int c = 0; c < 5; ++c)
                QCOMPARE(biomes[r * 5 + c], SeedMap::biomeAt(seed, 28, 1, x + c, x + r));
        }
    }
}

// The class is declared in a .cpp file, so its moc output has to be included here, after the
// declaration.
VR_TEST_MAIN(TestSeedMapQueries)
#include "tst_seedmapqueries.moc"
