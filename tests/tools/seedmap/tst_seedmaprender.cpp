// The tiled biome map: placement of the picture and its tiles, the cache,
// the colours and shades, and the structures collected in the view window.
#include "tests/support/TestMain.h"
#include "tools/seedmap/SeedMapNames.h"
#include "tools/seedmap/SeedMapQueries.h"
#include "tools/seedmap/SeedMapRender.h"
#include "tools/worldgen/WorldGen.h"

#include <QtTest>

#include <algorithm>
#include <climits>
#include <cmath>

using SeedMap::MapResult;

namespace {

// Rounds towards negative infinity, where C++ division rounds towards zero: floorDiv(-1, 4) is
// floor(-0.25) = -1, not 0. The detour through double is exact for operands up to 2^53, far above
// the block coordinates used here. b must not be 0.
qint64 floorDiv(qint64 a, qint64 b)
{
    return qint64(std::floor(double(a) / double(b)));
}

// For positive b the result lies in 0 to b - 1, also for negative a: floorMod(-1, 4) = -1 - (-1 *
// 4) = 3, where the % operator would give -1.
qint64 floorMod(qint64 a, qint64 b)
{
    return a - floorDiv(a, b) * b;
}

// One call of the tile callback. The fields are filled by position in renderRecording, so their
// order must stay that of the braces there.
struct TileCall {
    int px, py, w, h, done, total;
    bool cached;
};

// Renders at version 28 with view size 0 and appends one TileCall per callback. The list is not
// cleared, so two renders given the same list add up, which reliefShading counts on.
MapResult renderRecording(quint64 seed, int dim, int cx, int cz, int w, int h, int scale, bool relief, int tileW,
                          int tileH, const QHash<QString, QImage>* cache, QList<TileCall>* calls)
{
    return SeedMap::render(seed, 28, dim, cx, cz, w, h, scale, 0, 0, relief, tileW, tileH,
                           [calls](int px, int py, int tw, int th, const QImage& tile, int done, int total,
                                   bool cached) {
                               // A failed QCOMPARE returns from the lambda, not from the test. The
                               // slot is still marked as failed, but that tile goes missing from
                               // the list.
                               QCOMPARE(tile.size(), QSize(tw, th));
                               calls->append({px, py, tw, th, done, total, cached});
                           },
                           cache);
}

int channel(int v)
{
    return std::clamp(v, 0, 255);
}

// Adds s to the three channels and clamps each on its own: (10, 200, 250) with s = -18 becomes (0,
// 182, 232). A clamped channel has lost part of the shade, so a later opposite shade does not
// bring the colour back.
QRgb shade(QRgb c, int s)
{
    return qRgb(channel(qRed(c) + s), channel(qGreen(c) + s), channel(qBlue(c) + s));
}

// A viable village of the seed near the origin, as the layer places it.
bool knownVillage(quint64 seed, worldgen::Pos* found)
{
    const worldgen::Generator g = SeedMap::seededGenerator(seed, 28, 0);
    // Tries 13 × 13 regions around the origin row by row and stops at the first viable position.
    // Without one the result is false and *found stays unwritten, so callers must check before
    // using it.
    for (int rz = -6; rz <= 6; ++rz) {
        for (int rx = -6; rx <= 6; ++rx) {
            worldgen::Pos p;
            if (worldgen::getStructurePos(5, 28, seed, rx, rz, &p) && worldgen::isViableStructurePos(5, g, p.x, p.z)) {
                *found = p;
                return true;
            }
        }
    }
    return false;
}

} // namespace

// Tests render from the outside: most slots rebuild the expected origin, pixel or tile position
// from the seed and compare it with the result. The helpers above supply floor arithmetic,
// recorded tile callbacks and the shading rule. Each slot builds its own input and keeps nothing
// for the next one.
class TestSeedMapRender : public QObject {
    Q_OBJECT

private slots:
    void originSnapsDown_data();
    void originSnapsDown();
    void tileColumns_data();
    void tileColumns();
    void smallTilesAreRaised();
    void cacheServesTiles();
    void colourAndEdgesWithoutRelief_data();
    void colourAndEdgesWithoutRelief();
    void reliefShading_data();
    void reliefShading();
    void netherHasNoRelief();
    void viewWidthZeroIsWholeImage();
    void windowMargin();
    void typesPerDimension_data();
    void typesPerDimension();
    void addHitLimits();
    void badInput_data();
    void badInput();
    void secondFormUsesWholeImageTiles();
};

void TestSeedMapRender::originSnapsDown_data()
{
    QTest::addColumn<int>("center");
    QTest::addColumn<int>("scale");
    QTest::addColumn<int>("origin");
    // Snapping goes down to a multiple of the scale, not to the nearest one: -1 / 4 floors to -1,
    // giving -4, and -33 / 32 floors to -2, giving -64.
    QTest::newRow("-1 at 4") << -1 << 4 << -4;
    QTest::newRow("5 at 4") << 5 << 4 << 4;
    QTest::newRow("-4 at 4") << -4 << 4 << -4;
    QTest::newRow("-33 at 32") << -33 << 32 << -64;
    QTest::newRow("7 at 1") << 7 << 1 << 7;
}

void TestSeedMapRender::originSnapsDown()
{
    QFETCH(int, center);
    QFETCH(int, scale);
    QFETCH(int, origin);
    const MapResult r = SeedMap::render(3, 28, 0, center, center, 32, 32, scale, 0, 0);
    QCOMPARE(r.originX, origin);
    QCOMPARE(r.originZ, origin);
    QCOMPARE(r.image.size(), QSize(32, 32));
    QCOMPARE(r.image.format(), QImage::Format_RGB32);
    // The key joins seed, version, dimension, scale and relief flag. The centre is left out, so
    // views of different places share a key. The last 0 shows that this short form draws without
    // relief.
    QCOMPARE(r.key, QStringLiteral("3|28|0|%1|0").arg(scale));
}

void TestSeedMapRender::tileColumns_data()
{
    QTest::addColumn<int>("centerX");
    QTest::addColumn<QList<int>>("columns");
    // width 640 at scale 1: left = centre − 320.
    QTest::newRow("left on the grid") << 320 << QList<int>{0, 320};
    // Left is 1, and the 320-pixel tile holding block 1 starts at block 0, one pixel outside the
    // picture. The following tiles start at 319 and 639, the last of them showing a single column.
    QTest::newRow("one block right") << 321 << QList<int>{-1, 319, 639};
    QTest::newRow("negative, on the grid") << -640 << QList<int>{0, 320};
    // Left is -639, and floor(-639 / 320) = -2 puts the first tile at block -640, again pixel -1.
    // Rounding towards zero would start at -320 and leave a gap on the left.
    QTest::newRow("negative, off the grid") << -319 << QList<int>{-1, 319, 639};
}

void TestSeedMapRender::tileColumns()
{
    QFETCH(int, centerX);
    QFETCH(QList<int>, columns);
    QList<TileCall> calls;
    const MapResult r = renderRecording(11, 0, centerX, 0, 640, 20, 1, false, 320, 300, nullptr, &calls);
    QList<int> px;
    for (const TileCall& c : calls) {
        // With centre 0 and height 20 the picture runs from z = -10 to 9 and crosses the tile
        // border at 0. Each column is therefore reported for two tile rows, and this test keeps
        // its first mention.
        if (!px.contains(c.px))
            px << c.px;
        QCOMPARE(c.total, calls.size());
        QVERIFY(!c.cached);
    }
    QCOMPARE(px, columns);
    for (int i = 0; i < calls.size(); ++i)
        QCOMPARE(calls[i].done, i + 1);
    // Without a cache the tiles are all new, so the result must hand back as many as were
    // reported. A shared key would make the hash smaller than the list of calls.
    QCOMPARE(r.tiles.size(), calls.size());
    // A tile key starts with the map key, relief flag included, so tiles of another seed, scale or
    // relief setting cannot be mistaken for these. The prefix holds five bars, and the sixth
    // splits the rest in two.
    const QString prefix = QStringLiteral("11|28|0|1|0|");
    for (const QString& key : r.tiles.keys())
        QVERIFY2(key.startsWith(prefix) && key.count(QLatin1Char('|')) == 6, qPrintable(key));
}

void TestSeedMapRender::smallTilesAreRaised()
{
    QList<TileCall> calls;
    renderRecording(1, 0, 0, 0, 64, 32, 1, false, 10, 10, nullptr, &calls);
    QVERIFY(!calls.isEmpty());
    for (const TileCall& c : calls) {
        QCOMPARE(c.w, 16);
        QCOMPARE(c.h, 16);
        QCOMPARE(floorMod(c.px, 16), qint64(0));  // centre 0, left −32, top −16: on the 16-pixel grid
        QCOMPARE(floorMod(c.py, 16), qint64(0));
    }
    // 64 × 32 pixels in tiles of 16 make 4 columns and 2 rows. Tiles of 10 would have needed more.
    QCOMPARE(calls.size(), 8);
}

void TestSeedMapRender::cacheServesTiles()
{
    const quint64 seed = 0xABCDEF;
    QList<TileCall> fresh;
    const MapResult first = renderRecording(seed, 0, 100, -50, 400, 300, 4, true, 320, 300, nullptr, &fresh);
    QVERIFY(!first.tiles.isEmpty());

    // Everything from the cache: the same picture, no tiles of its own.
    QList<TileCall> again;
    const MapResult second = renderRecording(seed, 0, 100, -50, 400, 300, 4, true, 320, 300, &first.tiles, &again);
    QCOMPARE(second.image, first.image);
    // Tiles taken from the cache are not handed back; the result lists newly drawn ones alone. A
    // caller that keeps a cache has to merge them into it and hold on to what it already has.
    QVERIFY(second.tiles.isEmpty());
    QCOMPARE(again.size(), fresh.size());
    for (const TileCall& c : again)
        QVERIFY(c.cached);

    // Panned by one tile: the overlap comes from the cache, the rest is new,
    // and the picture equals a fresh render of the new place.
    const int pannedX = 100 + 320 * 4;
    QList<TileCall> mixed;
    const MapResult panned = renderRecording(seed, 0, pannedX, -50, 400, 300, 4, true, 320, 300, &first.tiles, &mixed);
    QList<TileCall> direct;
    const MapResult reference = renderRecording(seed, 0, pannedX, -50, 400, 300, 4, true, 320, 300, nullptr, &direct);
    QCOMPARE(panned.image, reference.image);
    int cachedCount = 0;
    for (const TileCall& c : mixed)
        cachedCount += c.cached ? 1 : 0;
    // Both kinds of tile must occur, or the comparison with the reference would not show that
    // cached and new tiles join without a seam.
    QVERIFY(cachedCount > 0 && cachedCount < mixed.size());
    QCOMPARE(panned.tiles.size(), mixed.size() - cachedCount);
    for (const QString& key : panned.tiles.keys())
        QVERIFY(!first.tiles.contains(key));
    // The cache holds images alone, so the structures have to come out equal whether or not tiles
    // were reused.
    QCOMPARE(panned.structures, reference.structures);
}

void TestSeedMapRender::colourAndEdgesWithoutRelief_data()
{
    QTest::addColumn<int>("scale");
    QTest::addColumn<int>("centerX");
    QTest::addColumn<int>("centerZ");
    QTest::addColumn<int>("tileW");
    QTest::addColumn<int>("tileH");
    QTest::addColumn<int>("step");  // the biome step the cell budget allows
    QTest::newRow("scale 1") << 1 << 123 << -77 << 64 << 48 << 4;
    QTest::newRow("scale 4") << 4 << -5000 << 3000 << 64 << 48 << 4;
    QTest::newRow("scale 16") << 16 << 20000 << 20000 << 64 << 48 << 4;
    QTest::newRow("scale 4, page tiles") << 4 << 640 << -600 << 320 << 300 << 4;
    // Here the biome step is larger than the pixel: two neighbouring pixels of 8 blocks fall into
    // one cell of 16. In the scale 16 row it is the other way round, one pixel covering four cells
    // of 4 blocks.
    QTest::newRow("scale 8, page tiles") << 8 << 0 << 0 << 320 << 300 << 16;
    QTest::newRow("scale 32, page tiles") << 32 << -70000 << 9000 << 320 << 300 << 64;
    QTest::newRow("scale 256, page tiles") << 256 << 1000000 << -1000000 << 320 << 300 << 256;
}

void TestSeedMapRender::colourAndEdgesWithoutRelief()
{
    QFETCH(int, scale);
    QFETCH(int, centerX);
    QFETCH(int, centerZ);
    QFETCH(int, tileW);
    QFETCH(int, tileH);
    QFETCH(int, step);
    const quint64 seed = 424242;
    const MapResult r = SeedMap::render(seed, 28, 0, centerX, centerZ, 200, 150, scale, 0, 0, false, tileW, tileH,
                                        SeedMap::TileCallback(), nullptr);
    QVERIFY(!r.image.isNull());
    const int s = step;
    const worldgen::Generator g = SeedMap::seededGenerator(seed, 28, 0);
    // The origin is the block at the picture's centre, so the left edge lies half of 200 pixels
    // before it. The 64-bit factor keeps the product out of int arithmetic.
    const qint64 left = r.originX - qint64(100) * scale;
    const qint64 top = r.originZ - qint64(75) * scale;
    int edges = 0;
    for (int py = 0; py < 150; ++py) {
        for (int px = 0; px < 200; ++px) {
            // A pixel takes the biome under its centre, scale / 2 blocks in. At scale 1 that
            // offset is 0.
            const qint64 wx = left + qint64(px) * scale + scale / 2;
            const qint64 wz = top + qint64(py) * scale + scale / 2;
            const int cx = int(floorDiv(wx, s));
            const int cz = int(floorDiv(wz, s));
            const int biome = worldgen::biomeAt(g, s, cx, 319, cz);
            // Column within the tile. The origin is a multiple of the scale, so left / scale is
            // exact even below zero. For centre -5000 at scale 4, left is -5400, or -1350 pixels;
            // with 64-pixel tiles pixel 0 is column 58 and pixel 5 is column 63, the last.
            const int c = int(floorMod(left / scale + px, tileW));
            const int row = int(floorMod(top / scale + py, tileH));
            // A pixel is an edge if the biome cell to the right or below differs from its own. The
            // last column does not look right and the last row does not look down, so a biome
            // border running along a tile border stays undarkened on that side. The neighbour is
            // one cell away, not one pixel: at scale 1 the four pixels across a cell share the
            // same answer.
            const bool edge = (c != tileW - 1 && worldgen::biomeAt(g, s, cx + 1, 319, cz) != biome) ||
                              (row != tileH - 1 && worldgen::biomeAt(g, s, cx, 319, cz + 1) != biome);
            edges += edge ? 1 : 0;
            const QRgb expected = shade(SeedMap::biomeColor(biome).rgb(), edge ? -18 : 0);
            if (r.image.pixel(px, py) != expected)
                QFAIL(qPrintable(QStringLiteral("pixel %1,%2").arg(px).arg(py)));
        }
    }
    QVERIFY(edges > 0);  // the place has biome borders, so the edge rule was exercised
}

void TestSeedMapRender::reliefShading_data()
{
    QTest::addColumn<int>("scale");
    QTest::newRow("scale 1") << 1;
    QTest::newRow("scale 8") << 8;
}

void TestSeedMapRender::reliefShading()
{
    QFETCH(int, scale);
    const quint64 seed = 99;
    const int tileW = 64;
    const int tileH = 64;
    // One whole tile: tile (2, -3) at the given scale.
    const int width = tileW;
    const int height = tileH;
    const qint64 tileLeft = qint64(2) * tileW * scale;
    const qint64 tileTop = qint64(-3) * tileH * scale;
    // The centre is chosen so that the picture covers exactly one tile, which lets px and py below
    // serve as tile coordinates. At scale 8 tileLeft is 1024 and centerX 1024 + 32 * 8 = 1280,
    // already a multiple of 8, so snapping moves nothing.
    const int centerX = int(tileLeft + qint64(width / 2) * scale);
    const int centerZ = int(tileTop + qint64(height / 2) * scale);
    QList<TileCall> calls;
    const MapResult on = renderRecording(seed, 0, centerX, centerZ, width, height, scale, true, tileW, tileH, nullptr,
                                         &calls);
    const MapResult off = renderRecording(seed, 0, centerX, centerZ, width, height, scale, false, tileW, tileH,
                                          nullptr, &calls);
    // One call per render proves that the picture was not cut into several tiles. The height
    // differences below stop at the tile's rim, so a second tile would break the expectation.
    QCOMPARE(calls.size(), 2);
    QCOMPARE(on.key, QStringLiteral("99|28|0|%1|1").arg(scale));

    // Heights: one cell per 4 × 4 pixels, the cell under the group's centre.
    const worldgen::Generator g = SeedMap::seededGenerator(seed, 28, 0);
    worldgen::SurfaceNoise noise;
    worldgen::initSurfaceNoise(&noise, 0, seed);
    const int hw = tileW / 4;
    const int hh = tileH / 4;
    std::vector<float> cells(size_t(hw * hh));
    for (int r = 0; r < hh; ++r) {
        for (int c = 0; c < hw; ++c) {
            // At scale 8, group 1 has its centre at 1024 + 6 * 8 = 1072, which is height cell 268.
            // At scale 1 a group is exactly one cell, and its first block names the same cell as
            // its centre.
            const qint64 bx = scale == 1 ? tileLeft + 4 * c : tileLeft + (4 * c + 2) * qint64(scale);
            const qint64 bz = scale == 1 ? tileTop + 4 * r : tileTop + (4 * r + 2) * qint64(scale);
            QCOMPARE(worldgen::approxHeights(&cells[size_t(r * hw + c)], nullptr, 1, g, noise, int(floorDiv(bx, 4)),
                                             int(floorDiv(bz, 4)), 1, 1),
                     0);
        }
    }
    int shaded = 0;
    for (int py = 0; py < height; ++py) {
        for (int px = 0; px < width; ++px) {
            const int c = px / 4;
            const int r = py / 4;
            const float h = cells[size_t(r * hw + c)];
            // The last column and row are compared with themselves, so that direction adds nothing
            // to the shade at the tile's right and lower rim.
            const float hx = cells[size_t(r * hw + std::min(c + 1, hw - 1))];
            const float hz = cells[size_t(std::min(r + 1, hh - 1) * hw + c)];
            // Ground that falls away to the right or downwards is lightened, rising ground
            // darkened. With h = 80, hx = 75 and hz = 78 the shade is 10 + 4 = 14. The cast drops
            // the fraction before the clamp to ±70.
            const int d = std::clamp(int(2.0f * (h - hx) + 2.0f * (h - hz)), -70, 70);
            shaded += d != 0 ? 1 : 0;
            // The relief-free picture differs from the shaded one only by d,
            // unless a channel was clamped.
            const QRgb flat = off.image.pixel(px, py);
            const QRgb expected = shade(flat, d);
            const QRgb got = on.image.pixel(px, py);
            // The flat picture may have lost part of the edge shade to clamping. A base channel of
            // 10 with -18 shows 0; adding d = 20 to that gives 20, while clamping once at the end
            // gives 12. Pixels with a channel at 0 or 255, or pushed past them by d, are therefore
            // left out.
            const bool clampedAway = qRed(flat) + d < 0 || qRed(flat) + d > 255 || qGreen(flat) + d < 0 ||
                                     qGreen(flat) + d > 255 || qBlue(flat) + d < 0 || qBlue(flat) + d > 255 ||
                                     qRed(flat) == 0 || qGreen(flat) == 0 || qBlue(flat) == 0 ||
                                     qRed(flat) == 255 || qGreen(flat) == 255 || qBlue(flat) == 255;
            if (!clampedAway && got != expected)
                QFAIL(qPrintable(QStringLiteral("pixel %1,%2 shade %3").arg(px).arg(py).arg(d)));
        }
    }
    // On level ground both pictures would be equal and the loop would prove nothing.
    QVERIFY(shaded > 0);
}

void TestSeedMapRender::netherHasNoRelief()
{
    QList<TileCall> calls;
    const MapResult on = renderRecording(5, -1, 0, 0, 300, 200, 8, true, 320, 300, nullptr, &calls);
    const MapResult off = renderRecording(5, -1, 0, 0, 300, 200, 8, false, 320, 300, nullptr, &calls);
    QCOMPARE(on.image, off.image);
    // The relief flag stays in the key even though the pixels are the same, so the two settings do
    // not share cached tiles.
    QVERIFY(on.key != off.key);
}

void TestSeedMapRender::viewWidthZeroIsWholeImage()
{
    const quint64 seed = 2024;
    const int scale = 8;
    const MapResult whole = SeedMap::render(seed, 28, 0, 0, 0, 400, 200, scale, 0, 0);
    const MapResult full = SeedMap::render(seed, 28, 0, 0, 0, 400, 200, scale, 400, 200);
    const MapResult half = SeedMap::render(seed, 28, 0, 0, 0, 400, 200, scale, 200, 200);
    // A list cut off at the limit could lack hits of the smaller view, and the subset check below
    // would then fail without cause.
    QVERIFY(whole.structures.size() < SeedMap::kMaxMapHits);
    QCOMPARE(whole.structures, full.structures);
    QVERIFY(half.structures.size() < whole.structures.size());
    bool outsideHalf = false;
    for (const StructureHit& h : whole.structures)
        outsideHalf = outsideHalf || std::abs(h.x - whole.originX) > 100 * scale + 64;
    QVERIFY(outsideHalf);
    for (const StructureHit& h : half.structures)
        QVERIFY(whole.structures.contains(h));
}

void TestSeedMapRender::windowMargin()
{
    const quint64 seed = 114514;
    worldgen::Pos village;
    QVERIFY(knownVillage(seed, &village));
    const StructureHit hit{5, village.x, village.z};
    // Scale 1, view 32 pixels wide: the window's right edge is the centre + 16.
    const auto collected = [&](int beyond) {
        // The right edge is (village.x - beyond - 16) + 16, so the village lies exactly beyond
        // blocks outside it. At scale 1 snapping cannot shift the centre. The margin is inclusive:
        // 64 is collected, 65 is not.
        const MapResult r = SeedMap::render(seed, 28, 0, village.x - beyond - 16, village.z, 64, 64, 1, 32, 32);
        return r.structures.contains(hit);
    };
    QVERIFY(collected(0));
    QVERIFY(collected(64));
    QVERIFY(!collected(65));
    // The same along z, above the window.
    const auto collectedZ = [&](int beyond) {
        // Here the upper edge is village.z + beyond, which puts the village the same distance
        // above the window.
        const MapResult r = SeedMap::render(seed, 28, 0, village.x, village.z + beyond + 16, 64, 64, 1, 32, 32);
        return r.structures.contains(hit);
    };
    QVERIFY(collectedZ(64));
    QVERIFY(!collectedZ(65));
}

void TestSeedMapRender::typesPerDimension_data()
{
    QTest::addColumn<int>("dim");
    QTest::addColumn<int>("center");
    QTest::addColumn<int>("size");
    QTest::addColumn<QList<int>>("allowed");
    QTest::newRow("nether") << -1 << 0 << 200 << QList<int>{18, 19, 12};
    // The end is viewed around (6000, 6000), and 200 pixels at scale 16 cover 3200 blocks, from
    // 4400 to 7600 on both axes.
    QTest::newRow("end") << 1 << 6000 << 200 << QList<int>{20, 22};
    QTest::newRow("overworld") << 0 << 0 << 400
                               << QList<int>{5, 1, 2, 3, 4, 8, 9, 10, 13, 23, 24, 7, 6, 11, 1000, 15};
}

void TestSeedMapRender::typesPerDimension()
{
    QFETCH(int, dim);
    QFETCH(int, center);
    QFETCH(int, size);
    QFETCH(QList<int>, allowed);
    const MapResult r = SeedMap::render(8, 28, dim, center, center, size, size, 16, 0, 0);
    QVERIFY(!r.structures.isEmpty());
    QSet<int> seen;
    for (const StructureHit& h : r.structures) {
        QVERIFY2(allowed.contains(h.type), qPrintable(QString::number(h.type)));
        seen.insert(h.type);
    }
    // The end must show both of its types and no others. The overworld has to contain three chosen
    // types, and the nether needs just one hit from its list.
    if (dim == 1)
        QCOMPARE(seen, QSet<int>({20, 22}));
    if (dim == 0)
        QVERIFY(seen.contains(1000) && seen.contains(15) && seen.contains(5));
    QVERIFY(r.structures.size() <= SeedMap::kMaxMapHits);
}

void TestSeedMapRender::addHitLimits()
{
    QList<StructureHit> hits;
    SeedMap::addHit(&hits, 5, 10, 20);
    SeedMap::addHit(&hits, 5, 10, 20);
    SeedMap::addHit(&hits, 6, 10, 20);
    SeedMap::addHit(&hits, 5, 10, 21);
    // A hit counts as a duplicate when type, x and z all agree: changing the type or one
    // coordinate makes a new entry. Order of insertion is kept.
    QCOMPARE(hits, QList<StructureHit>({{5, 10, 20}, {6, 10, 20}, {5, 10, 21}}));
    // Three hits are present, so 597 passes fill the list. The loop ends because each (1, i, 0) is
    // new and accepted; a limit below 600 would keep it running.
    for (int i = 0; hits.size() < 600; ++i)
        SeedMap::addHit(&hits, 1, i, 0);
    SeedMap::addHit(&hits, 2, -1, -1);
    QCOMPARE(hits.size(), 600);
    QVERIFY(!hits.contains(StructureHit{2, -1, -1}));
    SeedMap::addHit(nullptr, 1, 0, 0);  // no list: nothing happens
}

void TestSeedMapRender::badInput_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("scale");
    QTest::addColumn<int>("center");
    QTest::addColumn<bool>("drawn");
    QTest::newRow("width 0") << 0 << 100 << 4 << 0 << false;
    QTest::newRow("height -5") << 100 << -5 << 4 << 0 << false;
    QTest::newRow("scale 0") << 100 << 100 << 0 << 0 << false;
    QTest::newRow("scale -4") << 100 << 100 << -4 << 0 << false;
    QTest::newRow("100,000 wide") << 100000 << 100 << 4 << 0 << false;
    QTest::newRow("100,000 square") << 100000 << 100000 << 4 << 0 << false;
    // Scales that are not powers of two are accepted, up to at least 1,000.
    QTest::newRow("scale 1,000") << 64 << 48 << 1000 << 0 << true;
    QTest::newRow("scale 1,000,000") << 64 << 48 << 1000000 << 0 << false;
    QTest::newRow("centre +30,000,000") << 64 << 64 << 32 << 30000000 << true;
    QTest::newRow("centre -30,000,000") << 64 << 64 << 32 << -30000000 << true;
    QTest::newRow("centre int max at scale 1,000") << 64 << 64 << 1000 << INT_MAX << true;
    QTest::newRow("centre int min") << 64 << 64 << 7 << INT_MIN << true;
}

void TestSeedMapRender::badInput()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, scale);
    QFETCH(int, center);
    QFETCH(bool, drawn);
    const MapResult r = SeedMap::render(1, 28, 0, center, center, width, height, scale, 0, 0, true, 320, 300,
                                        SeedMap::TileCallback(), nullptr);
    // The result repeats the request even when nothing is drawn, so a caller can tell which
    // request failed.
    QCOMPARE(r.width, width);
    QCOMPARE(r.height, height);
    QCOMPARE(r.scale, scale);
    QCOMPARE(r.key, QStringLiteral("1|28|0|%1|1").arg(scale));
    QCOMPARE(!r.image.isNull(), drawn);
    if (!drawn) {
        QVERIFY(r.tiles.isEmpty());
        QVERIFY(r.structures.isEmpty());
        QCOMPARE(r.originX, 0);
        // Leaving here also keeps scale 0 away from the floorMod below, which divides by it.
        return;
    }
    QCOMPARE(r.image.size(), QSize(width, height));
    // The centre is limited to ±30,000,000 before it is snapped down, so it can end slightly past
    // the lower limit. INT_MIN at scale 7 becomes -30,000,000 and then -4285715 * 7 = -30,000,005.
    // The allowance of one scale covers that.
    QVERIFY(std::abs(qint64(r.originX)) <= 30000000 + scale);
    QCOMPARE(floorMod(r.originX, scale), qint64(0));
    QVERIFY(r.structures.size() <= SeedMap::kMaxMapHits);
}

void TestSeedMapRender::secondFormUsesWholeImageTiles()
{
    const MapResult r = SeedMap::render(77, 28, 0, 1234, -987, 200, 120, 4, 0, 0);
    QVERIFY(!r.image.isNull());
    // Tiles as large as the picture still lie on a fixed grid, so the picture can straddle two
    // columns and two rows. Here the left edge is pixel 308 - 100 = 208 of that grid and the right
    // edge 408, which crosses the tile border at 400.
    QVERIFY(r.tiles.size() >= 1 && r.tiles.size() <= 4);
    for (const QImage& tile : r.tiles)
        QCOMPARE(tile.size(), QSize(200, 120));
    QVERIFY(r.key.endsWith(QLatin1String("|0")));
}

VR_TEST_MAIN(TestSeedMapRender)
#include "tst_seedmaprender.moc"
