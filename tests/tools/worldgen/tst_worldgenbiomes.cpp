// Biomes, ranges and heights of the world-generation layer.
#include "tests/support/TestMain.h"
#include "tests/tools/worldgen/WorldgenTesting.h"

#include <QSet>
#include <QtTest>

#include <thread>

using namespace worldgen;

namespace {

// Besides ordinary numbers the list holds edge patterns: no bits set, all 64 bits set, and the top
// bit alone.
constexpr uint64_t kSeeds[] = {0, 1, 114514, 42, 0xFFFFFFFFFFFFFFFFULL, 987654321, 7, 31337, 2026, 0x8000000000000000ULL};

bool isSnowy(int id)
{
    // Built once on the first call, as the climate test asks for the neighbours of each desert
    // cell in a large grid.
    static const QSet<int> snowy = {kFrozenOcean, kFrozenRiver, kSnowyTundra, kSnowyMountains, kSnowyBeach,
                                    kSnowyTaiga, kSnowyTaigaHills, kDeepFrozenOcean, kIceSpikes, kGrove,
                                    kSnowySlopes, kJaggedPeaks, kFrozenPeaks};
    return snowy.contains(id);
}

bool isDesert(int id)
{
    return id == kDesert || id == kDesertHills || id == kDesertVariant;
}

// The ids over one square of side 16,384 blocks around the centre at a scale.
std::vector<int> square(const Generator& g, int scale, int side = 16384)
{
    Range r;
    r.scale = scale;
    // Range positions and sizes count cells of the given scale, not blocks. At scale 64 the
    // default side gives 16384 / 64 = 256 cells, running from -128 to 127.
    r.sx = side / scale;
    r.sz = side / scale;
    r.x = -r.sx / 2;
    r.z = -r.sz / 2;
    std::vector<int> ids = cacheForRange(g, r);
    // An empty vector stands for a refused range. Two refusals would compare equal, so
    // deterministicAndSeedDependent checks for emptiness before it compares.
    if (ids.empty() || generateBiomes(g, ids.data(), ids.size(), r) != 0)
        return {};
    return ids;
}

} // namespace

// Checks the generation layer through its public calls: what is refused, how far buffers are
// written, how scales relate, and whether the same seed gives the same world alone, interleaved or
// on several threads. Expected values mostly come from a second route to the same answer, such as
// biomeAt against generateBiomes, or from properties that must hold for many seeds. Generators are
// built by makeGenerator, and square() supplies the large samples.
class TestWorldgenBiomes : public QObject {
    Q_OBJECT

private slots:
    void refusedRanges_data();
    void refusedRanges();
    void bufferNeverOverrun();
    void rangeScalesPickTheirCells_data();
    void rangeScalesPickTheirCells();
    void pointQueriesAtScaleOne();
    void seedsTakingTurnsAnswerAsAlone();
    void deterministicAndSeedDependent();
    void sameOnEightThreads();
    void versionsAndDimensionsClamped();
    void extremeCoordinatesAndSeeds();
    void biomeGates_data();
    void biomeGates();
    void endCentreAndOuterIslands();
    void overworldClimateOverTenSeeds();
    void heightsAgreeWithOceanAndLand();
    void heightsRefused_data();
    void heightsRefused();
};

void TestWorldgenBiomes::refusedRanges_data()
{
    QTest::addColumn<int>("scale");
    QTest::addColumn<int>("sx");
    QTest::addColumn<int>("sz");
    QTest::newRow("scale 0") << 0 << 10 << 10;
    QTest::newRow("scale 3") << 3 << 10 << 10;
    QTest::newRow("scale 8") << 8 << 10 << 10;
    QTest::newRow("empty x") << 4 << 0 << 10;
    QTest::newRow("empty z") << 4 << 10 << 0;
    QTest::newRow("negative") << 4 << -5 << 10;
    // 4096 * 4096 is 16,777,216 cells; each side is harmless, it is the product that is refused.
    QTest::newRow("16 million cells") << 4 << 4096 << 4096;
    // The product is 2^32 + 65536. Cut to 32 bits it would look like a modest 65536 cells, so the
    // size has to be worked out in 64 bits.
    QTest::newRow("beyond 32 bits") << 1 << 65536 << 65537;
    QTest::newRow("int max square") << 256 << INT_MAX << INT_MAX;
}

void TestWorldgenBiomes::refusedRanges()
{
    QFETCH(int, scale);
    QFETCH(int, sx);
    QFETCH(int, sz);
    const Generator g = makeGenerator(28, 0, 1);
    Range r;
    r.scale = scale;
    r.sx = sx;
    r.sz = sz;
    QCOMPARE(rangeCells(r), int64_t(0));
    QVERIFY(cacheForRange(g, r).empty());
    // -7 is no biome id, so any cell written despite the refusal would show in the comparison
    // below.
    std::vector<int> buffer(64, -7);
    QCOMPARE(generateBiomes(g, buffer.data(), buffer.size(), r), 1);
    QCOMPARE(buffer, std::vector<int>(64, -7));
}

void TestWorldgenBiomes::bufferNeverOverrun()
{
    const Generator g = makeGenerator(28, 0, 5);
    Range r;
    r.scale = 4;
    r.sx = 10;
    r.sz = 10;
    // One cell short: refused, nothing written, the guard stays.
    std::vector<int> buffer(100, -7);
    // The capacity is counted in cells: 10 * 10 needs 100, and 99 is refused as a whole instead of
    // being filled in part.
    QCOMPARE(generateBiomes(g, buffer.data(), 99, r), 1);
    QCOMPARE(buffer, std::vector<int>(100, -7));
    // Exactly enough: written up to the end and not a cell further.
    std::vector<int> guarded(101, -7);
    QCOMPARE(generateBiomes(g, guarded.data(), 100, r), 0);
    QCOMPARE(guarded[100], -7);
    // No cell still holds the negative filler, so the whole range was written.
    QVERIFY(std::none_of(guarded.begin(), guarded.begin() + 100, [](int id) { return id < 0; }));

    // Mineshafts: a wide area has more than capacity; the count is the true one.
    std::vector<Pos> shafts(9, Pos{12345, 12345});
    // The array has nine places but the call is told of eight, which makes shafts[8] the guard.
    // The return value counts what was found, not what was stored.
    const int count = mineshafts(16, 3, -200, -200, 200, 200, shafts.data(), 8);
    QVERIFY2(count > 8, qPrintable(QString::number(count)));
    QCOMPARE(shafts[8].x, 12345);
    // With a null buffer and capacity 0 the call serves as a pure count, useful for sizing a
    // buffer first.
    QCOMPARE(mineshafts(16, 3, -200, -200, 200, 200, nullptr, 0), count);
    // The upper corner lies below the lower one, so the area is empty.
    QCOMPARE(mineshafts(16, 3, 5, 5, 4, 4, shafts.data(), 8), 0);

    // End islands: a chunk with two islands writes only the first into a buffer of one.
    bool sawTwo = false;
    for (int cx = 100; cx < 400 && !sawTwo; ++cx) {
        Pos3 islands[2] = {{-1, -1, -1}, {-1, -1, -1}};
        // Chunks are tried in turn until one reports two islands. The return value is again the
        // true number, even though the capacity of 1 lets just one be stored.
        if (endIslands(28, 9, cx, 3, islands, 1) == 2) {
            sawTwo = true;
            QVERIFY(islands[0].y >= 55 && islands[0].y <= 70);
            // The second place keeps its filler, so nothing was written past the capacity.
            QCOMPARE(islands[1].y, -1);
        }
    }
    QVERIFY(sawTwo);

    // Heights: a buffer one short is refused untouched.
    SurfaceNoise noise;
    initSurfaceNoise(&noise, 0, 5);
    std::vector<float> heights(20, -1.0f);
    std::vector<int> ids(20, -7);
    // 5 by 4 cells need 20 places; the 19 given here are one too few.
    QCOMPARE(approxHeights(heights.data(), ids.data(), 19, g, noise, 0, 0, 5, 4), 1);
    QCOMPARE(heights, std::vector<float>(20, -1.0f));
    QCOMPARE(approxHeights(heights.data(), ids.data(), 20, g, noise, 0, 0, 5, 4), 0);
}

void TestWorldgenBiomes::rangeScalesPickTheirCells_data()
{
    QTest::addColumn<int>("scale");
    for (int scale : {1, 4, 16, 64, 256})
        QTest::newRow(qPrintable(QStringLiteral("scale %1").arg(scale))) << scale;
}

void TestWorldgenBiomes::rangeScalesPickTheirCells()
{
    QFETCH(int, scale);
    const Generator g = makeGenerator(28, 0, 114514);
    Range r;
    r.scale = scale;
    // A negative start shows rounding towards zero where rounding down is needed, and the unequal
    // sides 41 and 29 show swapped axes.
    r.x = -37;
    r.z = 23;
    r.sx = 41;
    r.sz = 29;
    std::vector<int> ids = cacheForRange(g, r);
    QCOMPARE(ids.size(), size_t(41 * 29));
    QCOMPARE(generateBiomes(g, ids.data(), ids.size(), r), 0);
    for (int j = 0; j < r.sz; ++j) {
        for (int i = 0; i < r.sx; ++i) {
            const int x = r.x + i;
            const int z = r.z + j;
            // The 1:4 cell that the position of this scale stands for.
            const auto cell = [scale](int v) {
                // Four blocks make one cell, rounded down: block -37 is -9.25 and lies in cell
                // -10.
                if (scale == 1)
                    return int(std::floor(v / 4.0));
                if (scale == 4)
                    return v;
                // Coarser scales take the middle of their square. At scale 16, position -37 gives
                // 16 * -37 + 8 = -584 blocks, which is cell -146.
                return int(std::floor((double(scale) * v + scale / 2) / 4.0));
            };
            // Cells are stored row by row, x running fastest.
            QCOMPARE(ids[size_t(j * r.sx + i)], biomeAt(g, 4, cell(x), 0, cell(z)));
            QCOMPARE(ids[size_t(j * r.sx + i)], biomeAt(g, scale, x, 319, z));
        }
    }
}

// Noise corners are kept per key between calls: two generators asked in
// turn, cell by cell, answer as each does alone.
void TestWorldgenBiomes::seedsTakingTurnsAnswerAsAlone()
{
    const Generator a = makeGenerator(28, 0, 114514);
    const Generator b = makeGenerator(28, 0, 42);
    QVector<int> aloneA, aloneB;
    // The 400 points spread over x from -7000 to 7763 and z from -3000 to 2700, in cells of four
    // blocks.
    for (int i = 0; i < 400; ++i)
        aloneA.append(biomeAt(a, 4, i * 37 - 7000, 0, (i % 20) * 300 - 3000));
    for (int i = 0; i < 400; ++i)
        aloneB.append(biomeAt(b, 4, i * 37 - 7000, 0, (i % 20) * 300 - 3000));
    QSet<int> seen;
    for (int i = 0; i < 400; ++i) {
        // Both generators are asked for the same cell directly after one another, so a corner kept
        // by position without regard to the seed would give one of them the other's answer.
        QCOMPARE(biomeAt(b, 4, i * 37 - 7000, 0, (i % 20) * 300 - 3000), aloneB.at(i));
        QCOMPARE(biomeAt(a, 4, i * 37 - 7000, 0, (i % 20) * 300 - 3000), aloneA.at(i));
        seen.insert(aloneA.at(i));
    }
    QVERIFY(seen.size() > 3);   // the points cross several biomes
    // If both seeds gave the same list, a mix-up between them could not be noticed.
    QVERIFY(aloneA != aloneB);
}

void TestWorldgenBiomes::pointQueriesAtScaleOne()
{
    const Generator g = makeGenerator(22, 0, 99);
    // The four blocks of one cell answer alike, negative coordinates included.
    for (int x : {-9, -5, -1, 0, 3, 7}) {
        // Rounding down matters below zero: -9 / 4 is cell -3, where integer division would give
        // -2. The fixed z of -3 falls in cell -1 in the same way.
        const int cell = int(std::floor(x / 4.0));
        QCOMPARE(biomeAt(g, 1, x, 64, -3), biomeAt(g, 4, cell, 0, -1));
    }
    // Unsupported scales answer -1 instead of a biome id.
    QCOMPARE(biomeAt(g, 0, 0, 0, 0), -1);
    QCOMPARE(biomeAt(g, 3, 0, 0, 0), -1);
    // y is ignored.
    QCOMPARE(biomeAt(g, 1, 100, -64, 200), biomeAt(g, 1, 100, 319, 200));
}

void TestWorldgenBiomes::deterministicAndSeedDependent()
{
    // The first two come from generators set up separately, so equality shows that the result
    // depends on the inputs and not on one object's state.
    const std::vector<int> a = square(makeGenerator(28, 0, 42), 64);
    const std::vector<int> b = square(makeGenerator(28, 0, 42), 64);
    const std::vector<int> c = square(makeGenerator(28, 0, 43), 64);
    QVERIFY(!a.empty());
    QCOMPARE(a, b);
    QVERIFY(a != c);
    // The same holds for structures and strongholds.
    Pos p1, p2;
    int differ = 0;
    for (int rx = 0; rx < 20; ++rx) {
        QVERIFY(getStructurePos(kVillage, 28, 42, rx, 3, &p1));
        QVERIFY(getStructurePos(kVillage, 28, 42, rx, 3, &p2));
        QCOMPARE(p1.x, p2.x);
        Pos other;
        QVERIFY(getStructurePos(kVillage, 28, 43, rx, 3, &other));
        differ += other.x != p1.x || other.z != p1.z;
    }
    // Two seeds may place a village alike in some region by chance, so more than half of the 20
    // regions must differ, not all of them.
    QVERIFY(differ > 10);
}

void TestWorldgenBiomes::sameOnEightThreads()
{
    // One generator read by eight threads, and eight generators of their own.
    const Generator shared = makeGenerator(24, 0, 31337);
    const std::vector<int> expected = square(shared, 64);
    // All 16 places exist before a thread starts. Thread t writes just places t and t + 8, so the
    // vector never grows or moves and needs no lock.
    std::vector<std::vector<int>> results(16);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // t is captured by value because the loop changes it while threads are already running.
        threads.emplace_back([&, t] {
            results[size_t(t)] = square(shared, 64);
            results[size_t(t + 8)] = square(makeGenerator(24, 0, 31337), 64);
        });
    }
    for (std::thread& t : threads)
        t.join();
    // Compared after the joins, on the test's own thread, when no result is still being written.
    for (const std::vector<int>& r : results)
        QCOMPARE(r, expected);
}

void TestWorldgenBiomes::versionsAndDimensionsClamped()
{
    // Versions run from 15 to 28. Anything below acts as 15 and anything above as 28, and
    // dimension 2 likewise acts as 1.
    QCOMPARE(square(makeGenerator(0, 0, 5), 256), square(makeGenerator(15, 0, 5), 256));
    QCOMPARE(square(makeGenerator(99, 0, 5), 256), square(makeGenerator(28, 0, 5), 256));
    QCOMPARE(square(makeGenerator(28, 2, 5), 256), square(makeGenerator(28, 1, 5), 256));
    Generator g;
    setupGenerator(&g, -4);
    QCOMPARE(g.mc, 15);
    StructureConfig config;
    QCOMPARE(structureConfig(kVillage, 99, &config), true);
    // The two region sizes tell which end a version was clamped to: 99 gives the 34 of the newest
    // rules, and 0 gives the 32 of the oldest.
    QCOMPARE(config.regionSize, 34);
    QCOMPARE(structureConfig(kVillage, 0, &config), true);
    QCOMPARE(config.regionSize, 32);
}

void TestWorldgenBiomes::extremeCoordinatesAndSeeds()
{
    for (uint64_t seed : {uint64_t(0), ~uint64_t(0)}) {
        for (int dim : {0, -1, 1}) {
            const Generator g = makeGenerator(28, dim, seed);
            for (auto [x, z] : {std::pair{-30000000, 30000000}, std::pair{30000000, -30000000},
                                std::pair{INT_MIN, INT_MAX}, std::pair{INT_MAX, INT_MIN}}) {
                // At scale 256 the int limits stand for block positions far outside 32 bits, so
                // the conversion to cells must be done in a wider type.
                for (int scale : {1, 4, 16, 64, 256}) {
                    const int id = biomeAt(g, scale, x, 0, z);
                    QVERIFY2(id >= 0 && id <= 186, qPrintable(QString::number(id)));
                }
            }
            Range r;
            r.scale = 256;
            // Eight cells from INT_MAX - 3 run four past the largest int. The range must still be
            // accepted and filled.
            r.x = INT_MAX - 3;
            r.z = INT_MIN;
            r.sx = 8;
            r.sz = 8;
            std::vector<int> ids = cacheForRange(g, r);
            QCOMPARE(generateBiomes(g, ids.data(), ids.size(), r), 0);
        }
    }
}

void TestWorldgenBiomes::biomeGates_data()
{
    QTest::addColumn<int>("dim");
    QTest::addColumn<QList<int>>("ids");
    // The first version number whose rules allow the ids; the test also samples the number just
    // before it.
    QTest::addColumn<int>("firstRules");
    QTest::newRow("nether biomes") << -1 << QList<int>{170, 171, 172, 173} << 20;
    QTest::newRow("mountains and meadows") << 0 << QList<int>{177, 178, 179, 180, 181, 182} << 22;
    QTest::newRow("mangrove swamp") << 0 << QList<int>{184} << 24;
    QTest::newRow("cherry grove") << 0 << QList<int>{185} << 25;
    QTest::newRow("pale garden") << 0 << QList<int>{186} << 28;
    // The version before this one is 15, the lowest there is, so the comparison is not blurred by
    // clamping.
    QTest::newRow("warm and cold oceans") << 0 << QList<int>{44, 45, 46, 48, 49, 50} << 16;
    QTest::newRow("bamboo jungle") << 0 << QList<int>{168} << 17;
}

void TestWorldgenBiomes::biomeGates()
{
    QFETCH(int, dim);
    QFETCH(QList<int>, ids);
    QFETCH(int, firstRules);
    // Collects the ids found over four seeds, each on a square of 32,768 blocks at scale 64, which
    // is 512 by 512 cells. Several seeds make it likelier that a rare biome turns up.
    const auto seen = [dim](int mc) {
        QSet<int> found;
        for (uint64_t seed : {uint64_t(1), uint64_t(2), uint64_t(3), uint64_t(4)}) {
            for (int id : square(makeGenerator(mc, dim, seed), 64, 32768))
                found.insert(id);
        }
        return found;
    };
    const QSet<int> before = seen(firstRules - 1);
    const QSet<int> from = seen(firstRules);
    bool anyFrom = false;
    for (int id : ids) {
        // The two directions differ in strictness: before the gate none of the ids may appear,
        // while from the gate on a single one is enough, as rare biomes can be absent from the
        // sample.
        QVERIFY2(!before.contains(id), qPrintable(QStringLiteral("%1 before %2").arg(id).arg(firstRules)));
        anyFrom = anyFrom || from.contains(id);
    }
    QVERIFY2(anyFrom, "none of the ids appears once allowed");
}

void TestWorldgenBiomes::endCentreAndOuterIslands()
{
    const Generator g = makeGenerator(28, 1, 2026);
    QCOMPARE(biomeAt(g, 1, 0, 64, 0), int(kTheEnd));
    QCOMPARE(biomeAt(g, 1, 1000, 64, 0), int(kTheEnd));
    QSet<int> outer;
    for (int i = 0; i < 400; ++i) {
        const double angle = i * 0.05;
        // The points follow a spiral of about three turns, from 1100 blocks out to 17,060, so they
        // meet the outer islands in many directions and distances.
        const int x = int(std::cos(angle) * (1100 + i * 40));
        const int z = int(std::sin(angle) * (1100 + i * 40));
        const int id = biomeAt(g, 1, x, 64, z);
        QVERIFY2(id >= 40 && id <= 43, qPrintable(QString::number(id)));
        outer.insert(id);
    }
    // Ids 40 to 43 must each turn up, not merely stay within the range.
    QCOMPARE(outer.size(), 4);
    // Islands only in the outer end.
    for (int cx = -60; cx <= 60; ++cx)
        QCOMPARE(endIslands(28, 2026, cx, 0, nullptr, 0) > 0 && std::abs(cx) * 16 < 1000, false);
}

void TestWorldgenBiomes::overworldClimateOverTenSeeds()
{
    for (uint64_t seed : kSeeds) {
        const Generator g = makeGenerator(28, 0, seed);
        // Must match the grid that square() makes at scale 16: 1024 cells on a side.
        const int side = 16384 / 16;
        const std::vector<int> ids = square(g, 16);
        QCOMPARE(int(ids.size()), side * side);
        int ocean = 0;
        for (int j = 0; j < side; ++j) {
            for (int i = 0; i < side; ++i) {
                const int id = ids[size_t(j * side + i)];
                ocean += isOceanBiome(id);
                if (!isDesert(id))
                    continue;
                // No snowy neighbour, 16 blocks away on any side.
                for (auto [di, dj] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
                    const int ni = i + di;
                    const int nj = j + dj;
                    // Cells on the rim have neighbours outside the sample; those are skipped, not
                    // read.
                    if (ni < 0 || nj < 0 || ni >= side || nj >= side)
                        continue;
                    QVERIFY2(!isSnowy(ids[size_t(nj * side + ni)]), qPrintable(QString::number(seed)));
                }
            }
        }
        const double share = double(ocean) / (side * side);
        // A wide band, because the share of ocean differs from seed to seed.
        QVERIFY2(share >= 0.25 && share <= 0.75, qPrintable(QStringLiteral("seed %1: ocean %2").arg(seed).arg(share)));
    }
}

void TestWorldgenBiomes::heightsAgreeWithOceanAndLand()
{
    for (uint64_t seed : kSeeds) {
        const Generator g = makeGenerator(28, 0, seed);
        SurfaceNoise noise;
        initSurfaceNoise(&noise, 0, seed);
        // 128 × 128 cells, 32 cells apart: the whole 16,384-block square.
        const int n = 128;
        std::vector<float> heights(size_t(n * n));
        std::vector<int> ids(size_t(n * n));
        // The origin and stride are in cells of four blocks: -2048 is block -8192, and 32 cells
        // are 128 blocks, so 128 samples span 16,384 blocks.
        QCOMPARE(approxHeights(heights.data(), ids.data(), heights.size(), g, noise, -2048, -2048, n, n, 32), 0);
        int land = 0;
        for (int r = 0; r < n; ++r) {
            for (int c = 0; c < n; ++c) {
                const size_t i = size_t(r * n + c);
                // The ids returned beside the heights must be those of the sampled cells, so the
                // stride applies to both results.
                QCOMPARE(ids[i], biomeAt(g, 4, -2048 + c * 32, 0, -2048 + r * 32));
                if (isOceanBiome(ids[i])) {
                    // 63 divides the two kinds: oceans stay strictly below it, and other biomes
                    // start at exactly 63.
                    QVERIFY2(heights[i] < 63.0f, qPrintable(QString::number(heights[i])));
                } else {
                    QVERIFY2(heights[i] >= 63.0f, qPrintable(QString::number(heights[i])));
                    // Counts cells clearly above the dividing line, so land that is merely flat at
                    // 63 everywhere would fail the check after the loops.
                    land += heights[i] > 70.0f;
                }
            }
        }
        QVERIFY(land > 0);
    }
    // Neighbouring cells at stride 1 and the same cells asked one by one agree.
    const Generator g = makeGenerator(20, 0, 8);
    SurfaceNoise noise;
    initSurfaceNoise(&noise, 0, 8);
    float grid[6];
    // The ids buffer is optional; null asks for heights alone.
    QCOMPARE(approxHeights(grid, nullptr, 6, g, noise, 10, -4, 3, 2), 0);
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 3; ++c) {
            float one = 0;
            QCOMPARE(approxHeights(&one, nullptr, 1, g, noise, 10 + c, -4 + r, 1, 1), 0);
            // A cell's height may not depend on the size of the grid it was asked in, or
            // neighbouring tiles would not meet at their edges.
            QCOMPARE(one, grid[r * 3 + c]);
        }
    }
}

void TestWorldgenBiomes::heightsRefused_data()
{
    QTest::addColumn<int>("dim");
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::addColumn<int>("stride");
    // Heights exist for dimension 0 alone, so the first three rows are otherwise valid requests.
    QTest::newRow("nether") << -1 << 2 << 2 << 1;
    QTest::newRow("end") << 1 << 2 << 2 << 1;
    QTest::newRow("dimension 2") << 2 << 2 << 2 << 1;
    QTest::newRow("no width") << 0 << 0 << 2 << 1;
    QTest::newRow("no stride") << 0 << 2 << 2 << 0;
    // 65536 * 65536 is 2^32, which becomes 0 when cut to 32 bits.
    QTest::newRow("too many cells") << 0 << 65536 << 65536 << 1;
}

void TestWorldgenBiomes::heightsRefused()
{
    QFETCH(int, dim);
    QFETCH(int, w);
    QFETCH(int, h);
    QFETCH(int, stride);
    const Generator g = makeGenerator(28, dim, 3);
    SurfaceNoise noise;
    initSurfaceNoise(&noise, dim, 3);
    float heights[4] = {-1, -1, -1, -1};
    // Four places suit the 2 by 2 rows exactly, so those are refused for their dimension or stride
    // and not for lack of room.
    QVERIFY(approxHeights(heights, nullptr, 4, g, noise, 0, 0, w, h, stride) != 0);
    QCOMPARE(heights[0], -1.0f);
}

VR_TEST_MAIN(TestWorldgenBiomes)
#include "tst_worldgenbiomes.moc"
