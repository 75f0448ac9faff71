// The mineral-vein cross-section: the lattice hash, the slice's size and
// trimming, vein starts, and what a vein may cover.
#include "tests/support/TestMain.h"
#include "tools/seedmap/SeedMapQueries.h"
#include "tools/seedmap/VeinSection.h"
#include "tools/worldgen/WorldGen.h"

#include <QSet>
#include <QtTest>

#include <climits>
#include <cstdlib>
#include <cmath>

namespace {

// Carries alpha 0xFF because QImage::pixel returns opaque values for an RGB32 image.
constexpr QRgb kBackground = 0xFF0E1116;

// The colours get full alpha so that they can be looked up directly with what QImage::pixel
// returns.
QSet<QRgb> veinColours(int dim)
{
    QSet<QRgb> colours;
    for (const SeedMap::VeinRule& rule : SeedMap::veinRules(dim))
        colours.insert(0xFF000000u | rule.colour);
    return colours;
}

double caveValue(quint64 seed, int bx, int by, int bz)
{
    // The cast truncates towards zero, so the cell around the origin is about twice as wide as the
    // others: at 0.06, blocks -16 to 16 all give 0, and 17 gives 1.
    const auto t = [](int v, double f) { return int(v * f); };
    const double p = SeedMap::latticeNoise(t(bx, 0.06), t(by, 0.06), t(bz, 0.06), seed ^ 0xC0FFEE);
    const double q = SeedMap::latticeNoise(t(bx, 0.16), t(by, 0.16), t(bz, 0.16), seed ^ 0x1E3BA89);
    const double w = SeedMap::latticeNoise(t(bx, 0.08), t(by, 0.025), t(bz, 0.08), seed ^ 0x6B3201);
    return (0.7 * p + 0.3 * q - 0.5) * 0.85 + (w - 0.5) * 0.5;
}

// The surface heights the slice stands on, cell by cell.
std::vector<float> surface(quint64 seed, int x, int z, int width)
{
    const worldgen::Generator g = SeedMap::seededGenerator(seed, 28, 0);
    worldgen::SurfaceNoise noise;
    worldgen::initSurfaceNoise(&noise, 0, seed);
    // One height covers four blocks, rounded up so that a partial cell still gets one: 640 gives
    // 160 and 641 would give 161.
    const int cells = (width + 3) / 4;
    std::vector<float> heights(static_cast<size_t>(cells));
    // Floor keeps negative coordinates in the right cell: -1 / 4.0 goes to cell -1, where integer
    // division would give 0.
    worldgen::approxHeights(heights.data(), nullptr, heights.size(), g, noise, int(std::floor(x / 4.0)),
                            int(std::floor(z / 4.0)), cells, 1);
    return heights;
}

} // namespace

// Tests SeedMap::section from two sides: its size, range and refusals through single requests, and
// its pixels against surface heights, cave values and vein walks recomputed here. The pixel checks
// ask for both scales at 1, so that a row shows block y = yHigh - row and a column shows block x +
// c. They recognise veins by colour alone, so a rule's colour must not be used for anything else
// in the slice.
class TestVeinSection : public QObject {
    Q_OBJECT

private slots:
    void latticeNoise_data();
    void latticeNoise();
    void refusedRequests_data();
    void refusedRequests();
    void netherDialogRequest();
    void overworldTrimsAboveTheTerrain_data();
    void overworldTrimsAboveTheTerrain();
    void coarseRowsAreNotTrimmed();
    void endHasNoVeins();
    void startsInsideTheRange();
    void veinsOnlyInSolidRock_data();
    void veinsOnlyInSolidRock();
    void laterRuleWins();
};

void TestVeinSection::latticeNoise_data()
{
    QTest::addColumn<int>("ix");
    QTest::addColumn<int>("iy");
    QTest::addColumn<int>("iz");
    QTest::addColumn<quint64>("key");
    QTest::addColumn<double>("value");
    // Values from an independent implementation in Python.
    QTest::newRow("zero") << 0 << 0 << 0 << quint64(0) << 0.0;
    QTest::newRow("small") << 1 << 2 << 3 << quint64(4) << 0.15536106587387621;
    QTest::newRow("minus ones") << -1 << -1 << -1 << quint64(0) << 0.8795470539480448;
    QTest::newRow("mixed signs") << -7 << 19 << -300 << quint64(114514) << 0.2341581468936056;
    QTest::newRow("int limits") << INT_MAX << INT_MIN << 5 << quint64(0xC0FFEE) << 0.6933199991472065;
    QTest::newRow("all-ones key") << 12 << -3 << 45 << quint64(0xFFFFFFFFFFFFFFFFULL) << 0.07778611429966986;
    QTest::newRow("top-bit key") << -100000 << 64 << 100000 << quint64(0x8000000000000000ULL) << 0.6540347184054554;
    // This is the key caveValue builds for its second field with seed 114514.
    QTest::newRow("seeded key") << 3 << 4 << 5 << quint64(114514 ^ 0x1E3BA89) << 0.9654173857998103;
}

void TestVeinSection::latticeNoise()
{
    QFETCH(int, ix);
    QFETCH(int, iy);
    QFETCH(int, iz);
    QFETCH(quint64, key);
    QFETCH(double, value);
    // QCOMPARE allows doubles a tiny relative error, but an expected 0.0 leaves no tolerance, so
    // the zero row must match exactly.
    QCOMPARE(SeedMap::latticeNoise(ix, iy, iz, key), value);
}

void TestVeinSection::refusedRequests_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("yHigh");
    QTest::addColumn<int>("yLow");
    QTest::addColumn<int>("h");
    QTest::addColumn<int>("v");
    QTest::newRow("width 0") << 0 << 319 << -64 << 1 << 1;
    QTest::newRow("width negative") << -10 << 319 << -64 << 1 << 1;
    QTest::newRow("horizontal scale 0") << 640 << 319 << -64 << 0 << 1;
    QTest::newRow("vertical scale 0") << 640 << 319 << -64 << 1 << 0;
    QTest::newRow("yHigh equals yLow") << 640 << 10 << 10 << 1 << 1;
    QTest::newRow("yHigh below yLow") << 640 << -10 << 10 << 1 << 1;
    QTest::newRow("width 100,000") << 100000 << 319 << -64 << 1 << 1;
    // Dividing this width by its scale would leave a single column, yet the request must still be
    // refused.
    QTest::newRow("width int max") << INT_MAX << 319 << -64 << INT_MAX << 1;
    // The y range spans 2^32 - 1 blocks, more than an int holds, and even at two blocks per row it
    // makes 2^31 rows.
    QTest::newRow("rows beyond any screen") << 640 << INT_MAX << INT_MIN << 1 << 2;
}

void TestVeinSection::refusedRequests()
{
    QFETCH(int, width);
    QFETCH(int, yHigh);
    QFETCH(int, yLow);
    QFETCH(int, h);
    QFETCH(int, v);
    // A refused request gives a null image and no starts but returns its arguments unchanged, so
    // yHigh is not trimmed here.
    const SeedMap::SectionResult r = SeedMap::section(7, 28, 0, -320, 11, width, yHigh, yLow, h, v);
    QVERIFY(r.image.isNull());
    QVERIFY(r.veinStarts.isEmpty());
    QCOMPARE(r.x, -320);
    QCOMPARE(r.z, 11);
    QCOMPARE(r.yHigh, yHigh);
    QCOMPARE(r.yLow, yLow);
    QCOMPARE(r.blocksPerPixelH, h);
    QCOMPARE(r.blocksPerPixelV, v);
}

void TestVeinSection::netherDialogRequest()
{
    const SeedMap::SectionResult r = SeedMap::section(114514, 28, -1, -320, 0, 640, 319, -64, 1, 1);
    // The requested top of 319 is lowered to 52. With one row per block and both ends included, 52
    // down to -64 makes 117 rows.
    QCOMPARE(r.yHigh, 52);
    QCOMPARE(r.image.size(), QSize(640, 117));
    QVERIFY(!r.veinStarts.isEmpty());
    // Nothing above y 32: the top 21 rows are background.
    for (int row = 0; row < 20; ++row) {
        for (int c = 0; c < 640; c += 7)
            QCOMPARE(r.image.pixel(c, row), kBackground);
    }
}

void TestVeinSection::overworldTrimsAboveTheTerrain_data()
{
    QTest::addColumn<quint64>("seed");
    QTest::addColumn<int>("x");
    QTest::newRow("origin") << quint64(114514) << -320;
    QTest::newRow("far") << quint64(42) << 250000;
}

void TestVeinSection::overworldTrimsAboveTheTerrain()
{
    QFETCH(quint64, seed);
    QFETCH(int, x);
    const SeedMap::SectionResult r = SeedMap::section(seed, 28, 0, x, 5, 640, 319, -64, 1, 1);
    // Starting from 0 means that terrain entirely below y 0 would count as 0.
    int highest = 0;
    for (float h : surface(seed, x, 5, 640))
        highest = std::max(highest, int(h));
    QCOMPARE(r.yHigh, highest + 12);  // 70 gives 82 and 147 rows
    QCOMPARE(r.image.size(), QSize(640, r.yHigh + 64 + 1));
    QCOMPARE(r.image.format(), QImage::Format_RGB32);
}

void TestVeinSection::coarseRowsAreNotTrimmed()
{
    // With two blocks per row the top stays at 319. The 383 blocks down to -64 give 383 / 2 + 1 =
    // 192 rows, the last one at y -63.
    const SeedMap::SectionResult r = SeedMap::section(1, 28, 0, 0, 0, 640, 319, -64, 1, 2);
    QCOMPARE(r.yHigh, 319);
    QCOMPARE(r.image.size(), QSize(640, 383 / 2 + 1));
    const SeedMap::SectionResult wide = SeedMap::section(1, 28, 0, 0, 0, 640, 319, -64, 3, 1);
    // The width rounds up: 640 / 3 is 213.3, which needs 214 columns.
    QCOMPARE(wide.image.width(), 214);
}

void TestVeinSection::endHasNoVeins()
{
    QVERIFY(SeedMap::veinRules(1).isEmpty());
    const SeedMap::SectionResult r = SeedMap::section(5, 28, 1, 2000, 2000, 640, 319, -64, 1, 1);
    QVERIFY(!r.image.isNull());
    QVERIFY(r.veinStarts.isEmpty());
    // The end has no vein colours of its own, so the slice is checked against those of the other
    // two dimensions.
    const QSet<QRgb> colours = veinColours(0) + veinColours(-1);
    for (int y = 0; y < r.image.height(); ++y) {
        for (int c = 0; c < r.image.width(); ++c)
            QVERIFY(!colours.contains(r.image.pixel(c, y)));
    }
}

void TestVeinSection::startsInsideTheRange()
{
    const quint64 seed = 2718;
    const int z = 40;
    // This slice only serves to find a real vein start, which the narrower slices below then place
    // exactly on their edges.
    const SeedMap::SectionResult probe = SeedMap::section(seed, 28, 0, -320, z, 640, 319, -64, 1, 1);
    QVERIFY(!probe.veinStarts.isEmpty());
    for (const QPoint& p : probe.veinStarts)
        QVERIFY(p.x() >= -320 && p.x() < 320);
    const QPoint start = probe.veinStarts.first();
    const int width = 100;
    // Starting exactly at x: listed; exactly at x + width: not.
    const SeedMap::SectionResult at = SeedMap::section(seed, 28, 0, start.x(), z, width, 319, -64, 1, 1);
    QVERIFY(at.veinStarts.contains(start));
    // The listed range includes its left edge and excludes its right one. For a start at 50, a
    // slice from 50 to 150 lists it and one from -50 to 50 does not. Seed and z stay the same, so
    // only the edges differ.
    const SeedMap::SectionResult before = SeedMap::section(seed, 28, 0, start.x() - width, z, width, 319, -64, 1, 1);
    QVERIFY(!before.veinStarts.contains(start));
    for (const QPoint& p : before.veinStarts)
        QVERIFY(p.x() >= start.x() - width && p.x() < start.x());
}

void TestVeinSection::veinsOnlyInSolidRock_data()
{
    QTest::addColumn<quint64>("seed");
    QTest::addColumn<int>("dim");
    QTest::newRow("overworld") << quint64(99) << 0;
    QTest::newRow("overworld, another seed") << quint64(0xFEEDULL) << 0;
    QTest::newRow("nether") << quint64(99) << -1;
}

void TestVeinSection::veinsOnlyInSolidRock()
{
    QFETCH(quint64, seed);
    QFETCH(int, dim);
    const int x = -320;
    const int z = 17;
    const SeedMap::SectionResult r = SeedMap::section(seed, 28, dim, x, z, 640, 319, -64, 1, 1);
    const std::vector<float> heights = surface(seed, x, z, 640);
    const QSet<QRgb> colours = veinColours(dim);
    int veinPixels = 0;
    for (int row = 0; row < r.image.height(); ++row) {
        const int by = r.yHigh - row;
        for (int c = 0; c < r.image.width(); ++c) {
            if (!colours.contains(r.image.pixel(c, row)))
                continue;
            ++veinPixels;
            // In the nether the limit is fixed at y 32. Elsewhere column c uses height cell c / 4,
            // so column 639 reads cell 159, the last of 160; the clamp keeps the index inside the
            // list.
            const int surfaceY = dim == -1 ? 32 : int(heights[size_t(std::min(c / 4, int(heights.size()) - 1))]);
            QVERIFY2(by < surfaceY, qPrintable(QStringLiteral("vein above the surface at %1,%2").arg(c).arg(by)));
            QVERIFY2(caveValue(seed, x + c, by, z) >= -0.18,
                     qPrintable(QStringLiteral("vein in a cave at %1,%2").arg(c).arg(by)));
        }
    }
    // A slice without vein pixels would pass the loop without testing anything.
    QVERIFY(veinPixels > 0);
}

// The vein model written out once more from its rules: every walk of every
// rule, the last one to reach a block giving its colour.
static QHash<QPair<qint64, qint64>, QRgb> modelVeins(quint64 seed, int dim, qint64 x, qint64 z, qint64 width)
{
    // Inserting an existing key replaces its value. With the rules as the outer loop, a later rule
    // therefore overwrites an earlier one, and swapping the loops would change the colours.
    QHash<QPair<qint64, qint64>, QRgb> veins;
    const QList<SeedMap::VeinRule> rules = SeedMap::veinRules(dim);
    const quint64 dimKey = dim == -1 ? 0x5A7F3C9BULL : 0x1B2C3D4EULL;
    const auto f = [](quint64 v) { return v * (v * 6364136223846793005ULL + 1442695040888963407ULL); };
    // Rounds down for negative values too: -1 over 16 gives -1, where integer division would give
    // 0.
    const auto fl = [](qint64 a, qint64 b) { return qint64(std::floor(double(a) / double(b))); };
    for (int n = 0; n < rules.size(); ++n) {
        const quint64 s = seed ^ dimKey ^ (0x27D4EB2FULL + quint64(n) * 0x9E3779B9ULL);
        // One extra chunk on either side catches walks that start outside the slice and wander in.
        // For x -320 and width 640 this runs from chunk -21 to 21; for z 3 the loop below runs
        // from -2 to 1.
        for (qint64 cx = fl(x, 16) - 1; cx <= fl(x + width, 16) + 1; ++cx) {
            for (qint64 cz = fl(z - 24, 16); cz <= fl(z + 24, 16); ++cz) {
                // The state depends on the seed, dimension, rule and chunk, not on the slice's x,
                // so a chunk gives the same walks whichever slice asks for it. The unsigned
                // arithmetic wraps at 2^64 by design of the type.
                quint64 state = f(f(f(s + quint64(cx)) + quint64(cz)) + quint64(cx)) + quint64(cz);
                // A 48-bit linear congruential step, the one java.util.Random uses. Wrapping at 64
                // bits does no harm, because 2^48 divides 2^64.
                const auto next = [&state] { state = (state * 0x5DEECE66DULL + 11) % (quint64(1) << 48); };
                // Draws a number from 0 to bound - 1 out of the top 31 bits of the state. The
                // walks of a chunk share one state, so the number and order of draws must not
                // change: even a bound of 1 uses up a step.
                const auto below = [&](int bound) -> int {
                    if (bound <= 1) {
                        next();
                        return 0;
                    }
                    if ((bound & -bound) == bound) {
                        next();
                        return int((qint64(bound) * qint64(state >> 17)) >> 31);
                    }
                    while (true) {
                        next();
                        const qint64 bits = qint64(state >> 17);
                        const qint64 v = bits % bound;
                        // Rejects the last, incomplete group of values so that each result is
                        // equally likely. For bound 3, the draws 2147483646 and 2147483647 are
                        // thrown away and drawn again.
                        if (bits - v + (bound - 1) < (qint64(1) << 31))
                            return int(v);
                    }
                };
                const SeedMap::VeinRule& rule = rules[n];
                for (int k = 0; k < rule.perChunk; ++k) {
                    next();
                    // Shifting a 48-bit state by 44 leaves its top four bits, 0 to 15, which is a
                    // block offset inside the chunk.
                    qint64 vx = cx * 16 + qint64(state >> 44);
                    qint64 vy = rule.minY + below(rule.maxY - rule.minY + 1);
                    next();
                    qint64 vz = cz * 16 + qint64(state >> 44);
                    for (int step = 0; step < rule.steps; ++step) {
                        // The block is marked before the walk moves, so the start counts as well.
                        // Blocks up to two away from the slice show on it: for z 3, those at z 1
                        // to 5.
                        if (std::abs(vz - z) <= 2)
                            veins.insert({vx, vy}, 0xFF000000u | rule.colour);
                        vx += below(3) - 1;
                        vy += below(3) - 1;
                        vz += below(3) - 1;
                        // Leaving the height range ends this walk early, and the chunk's next walk
                        // goes on from the state reached here, so moving this check would shift
                        // the walks after it.
                        if (vy < -64 || vy > 319)
                            break;
                    }
                }
            }
        }
    }
    return veins;
}

void TestVeinSection::laterRuleWins()
{
    for (int dim : {0, -1}) {
        const quint64 seed = 4242;
        const int x = -320;
        const int z = 3;
        const SeedMap::SectionResult r = SeedMap::section(seed, 28, dim, x, z, 640, 319, -64, 1, 1);
        const QHash<QPair<qint64, qint64>, QRgb> veins = modelVeins(seed, dim, x, z, 640);
        const QSet<QRgb> colours = veinColours(dim);
        int overwritten = 0;
        for (int row = 0; row < r.image.height(); ++row) {
            const int by = r.yHigh - row;
            for (int c = 0; c < r.image.width(); ++c) {
                const QRgb got = r.image.pixel(c, row);
                const auto vein = veins.constFind({x + c, by});
                // The check runs one way only: a vein pixel must be in the model, but a model
                // block may lack its colour, since veins are not drawn in caves or above the
                // surface.
                if (colours.contains(got)) {
                    // Every vein pixel shows the colour of the last vein there.
                    QVERIFY(vein != veins.constEnd());
                    QCOMPARE(got, vein.value());
                    overwritten += got != 0xFF000000u + SeedMap::veinRules(dim).first().colour ? 1 : 0;
                }
            }
        }
        QVERIFY(overwritten > 0);  // later rules do show over the first
    }
}

VR_TEST_MAIN(TestVeinSection)
#include "tst_veinsection.moc"
