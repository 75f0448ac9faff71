/*
 * Draws a biome map tile by tile and lists the structures in its visible part. render snaps the
 * centre to whole pixels, walks the tiles that touch the map, takes each from the cache or from
 * computeTile, and copies it into the picture with drawTile. One World, with a single seeded
 * generator, serves the tiles and the structure search alike. The collectors then append to one
 * shared list through addHit, which keeps it free of duplicates and within its limit, so the order
 * they run in decides who gets the room.
 */
#include "tools/seedmap/SeedMapRender.h"

#include "tools/seedmap/SeedMapNames.h"
#include "tools/seedmap/SeedMapQueries.h"
#include "tools/worldgen/Arithmetic.h"
#include "tools/worldgen/Heights.h"
#include "tools/worldgen/Strongholds.h"
#include "tools/worldgen/Structures.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace SeedMap {

namespace {

using worldgen::floorDiv;

// Centres are held inside the world border, so that every block coordinate
// of a map fits an int (the border plus kMaxMapSide × kMaxMapScale).
constexpr int kWorldBorder = 30000000;
constexpr int kMaxStrongholdSteps = 128;
// Compared with the length of the whole list, region structures included, not with the number of
// strongholds.
constexpr int kStrongholdStopHits = 400;
constexpr int kMaxMapMineshafts = 120;
// In biome cells per tile, counting the two spare cells on each axis.
constexpr double kBiomeCellBudget = 200000.0;

// Map colours of the biome ids the generator gives, looked up per pixel.
const std::array<QRgb, 256>& biomeColours()
{
    // Filled on the first call and kept, so drawing a pixel costs an array read instead of a
    // biomeColor call.
    static const std::array<QRgb, 256> colours = [] {
        std::array<QRgb, 256> table{};
        for (int id = 0; id < 256; ++id)
            table[size_t(id)] = biomeColor(id).rgb();
        return table;
    }();
    return colours;
}

QRgb colourOf(int biome)
{
    // The table covers 0 to 255 only; the range check keeps a negative or larger id from indexing
    // outside it.
    return biome >= 0 && biome < 256 ? biomeColours()[size_t(biome)] : biomeColor(biome).rgb();
}

int clampChannel(int v)
{
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

// Adds the same amount to each channel and clamps, so a channel of 10 shaded by -18 stops at 0
// instead of wrapping. The result is opaque.
QRgb shaded(QRgb colour, int shade)
{
    return qRgb(clampChannel(qRed(colour) + shade), clampChannel(qGreen(colour) + shade),
                clampChannel(qBlue(colour) + shade));
}

// What stays fixed during one render. The generator must have been seeded with the same seed, mc
// and dim, and render fills the members by position, so their order matters.
struct World {
    quint64 seed;
    int mc;
    int dim;
    bool relief;
    worldgen::Generator generator;
};

// Tile size in pixels and, as spanX and spanZ, in blocks (pixels times scale). Tile (tx, tz)
// begins at block (tx × spanX, tz × spanZ).
struct TileGrid {
    int scale;
    int tileW;
    int tileH;
    qint64 spanX;
    qint64 spanZ;
};

// The biome step of a tile: the finest of 1:4, 1:16 and 1:64 whose range stays
// within the cell budget, else 1:256.
int biomeStep(const TileGrid& grid)
{
    for (int s : {4, 16, 64}) {
        // The +2 matches the spare cells computeTile asks for. A span of 1024 × 1024 blocks gives
        // 258 × 258 = 66564 cells at step 4 and fits; 4096 × 4096 gives 1026 × 1026 there, over
        // the budget, and falls to step 16.
        if ((double(grid.spanX) / s + 2) * (double(grid.spanZ) / s + 2) <= kBiomeCellBudget)
            return s;
    }
    return 256;
}

// The relief grid of a tile, one cell per 4 × 4 pixels; 64.0 throughout when
// the generator has no heights there.
std::vector<float> reliefGrid(const World& world, const TileGrid& grid, qint64 tileLeft, qint64 tileTop, int hw,
                              int hh)
{
    std::vector<float> heights(size_t(hw) * size_t(hh), 64.0f);
    worldgen::SurfaceNoise noise;
    worldgen::initSurfaceNoise(&noise, world.dim, world.seed);
    // At one block per pixel a cell is the terrain under its 4 × 4 pixels;
    // at larger scales each cell is the height under the centre of its group.
    qint64 cellX = floorDiv(tileLeft, 4);
    qint64 cellZ = floorDiv(tileTop, 4);
    int stride = 1;
    if (grid.scale > 1) {
        // Cells are 4 blocks wide, and 4 pixels cover 4 × scale blocks, so neighbouring groups lie
        // scale cells apart. The added 2 × scale blocks move from the group's corner to its
        // centre.
        cellX = floorDiv(tileLeft + 2 * grid.scale, 4);
        cellZ = floorDiv(tileTop + 2 * grid.scale, 4);
        stride = grid.scale;
    }
    // Computed into a second buffer and swapped in only on success, so a failed call leaves the
    // flat 64.0 grid, which shades nothing.
    std::vector<float> computed(heights.size());
    if (worldgen::approxHeights(computed.data(), nullptr, computed.size(), world.generator, noise, int(cellX),
                                int(cellZ), hw, hh, stride) == 0)
        heights.swap(computed);
    return heights;
}

// Computes one tile from its grid position alone, with no regard to the map's edges, which is what
// lets another map reuse it. Biomes come from one horizontal layer of cells, relief from a coarser
// height grid, and both are looked up per pixel. The image is null if it can't be allocated.
QImage computeTile(const World& world, const TileGrid& grid, qint64 tx, qint64 tz)
{
    const qint64 tileLeft = tx * grid.spanX;
    const qint64 tileTop = tz * grid.spanZ;
    const int s = biomeStep(grid);

    worldgen::Range range;
    range.scale = s;
    range.x = int(floorDiv(tileLeft, s));
    range.z = int(floorDiv(tileTop, s));
    // One cell for the far edge and one for the neighbour lookup. For blocks 100 to 199 at step 4,
    // range.x is 25 and sx is 50 - 25 + 2 = 27, while the last pixel needs cell 24 and its
    // neighbour 25.
    range.sx = std::max<int>(1, int(floorDiv(tileLeft + grid.spanX, s) - range.x + 2));
    range.sz = std::max<int>(1, int(floorDiv(tileTop + grid.spanZ, s) - range.z + 2));
    range.y = samplingHeight(world.dim);
    range.sy = 1;
    std::vector<int> ids = worldgen::cacheForRange(world.generator, range);
    // An empty ids stands for failure from here on: the pixels then take biome 0 and get no edges.
    if (!ids.empty() && worldgen::generateBiomes(world.generator, ids.data(), ids.size(), range) != 0)
        ids.clear();

    // Rounded up, so a partial group at the right or bottom still has a cell: 18 pixels need 5.
    const int hw = (grid.tileW + 3) / 4;
    const int hh = (grid.tileH + 3) / 4;
    std::vector<float> heights;
    if (world.relief)
        heights = reliefGrid(world, grid, tileLeft, tileTop, hw, hh);

    // Biome cell of each pixel column and row.
    std::vector<int> cellOfColumn(size_t(grid.tileW));
    std::vector<int> cellOfRow(size_t(grid.tileH));
    for (int c = 0; c < grid.tileW; ++c) {
        // Samples the block at the middle of the pixel. The division must round down, since tiles
        // west or north of the origin have negative coordinates. The lookup is done once per
        // column and row rather than per pixel.
        const qint64 wx = tileLeft + qint64(c) * grid.scale + grid.scale / 2;
        cellOfColumn[size_t(c)] = int(std::clamp<qint64>(floorDiv(wx, s) - range.x, 0, range.sx - 1));
    }
    for (int r = 0; r < grid.tileH; ++r) {
        const qint64 wz = tileTop + qint64(r) * grid.scale + grid.scale / 2;
        cellOfRow[size_t(r)] = int(std::clamp<qint64>(floorDiv(wz, s) - range.z, 0, range.sz - 1));
    }

    QImage tile(grid.tileW, grid.tileH, QImage::Format_RGB32);
    if (tile.isNull())
        return tile;
    for (int r = 0; r < grid.tileH; ++r) {
        QRgb* line = reinterpret_cast<QRgb*>(tile.scanLine(r));
        const int j = cellOfRow[size_t(r)];
        const int below = std::min(j + 1, range.sz - 1);
        for (int c = 0; c < grid.tileW; ++c) {
            int biome = 0;
            int edge = 0;
            if (!ids.empty()) {
                const int i = cellOfColumn[size_t(c)];
                biome = ids[size_t(j) * size_t(range.sx) + size_t(i)];
                const int right = std::min(i + 1, range.sx - 1);
                // Darkens a pixel when the next biome cell to the right or below differs. The
                // comparison is between cells, not pixels, so at step 4 and scale 1 the dark band
                // is up to 4 pixels wide. The tile's last column and row skip their outward
                // comparison.
                if ((c != grid.tileW - 1 && ids[size_t(j) * size_t(range.sx) + size_t(right)] != biome) ||
                    (r != grid.tileH - 1 && ids[size_t(below) * size_t(range.sx) + size_t(i)] != biome))
                    edge = -18;
            }
            int relief = 0;
            if (world.relief) {
                const int hc = std::min(c / 4, hw - 1);
                const int hr = std::min(r / 4, hh - 1);
                const float h = heights[size_t(hr) * size_t(hw) + size_t(hc)];
                const float hx = heights[size_t(hr) * size_t(hw) + size_t(std::min(hc + 1, hw - 1))];
                const float hz = heights[size_t(std::min(hr + 1, hh - 1)) * size_t(hw) + size_t(hc)];
                // Ground that falls towards the right or the bottom is lit, ground that rises is
                // darkened. With h = 70, hx = 68 and hz = 67 the shade is 4 + 6 = 10. On the last
                // column or row the neighbour is the cell itself, so that slope counts as 0.
                relief = std::clamp(int(2.0f * (h - hx) + 2.0f * (h - hz)), -70, 70);
            }
            line[c] = shaded(colourOf(biome), edge + relief);
        }
    }
    return tile;
}

// Copies a tile into the map at (px, py), clipped to the map.
void drawTile(QImage* map, const QImage& tile, int px, int py)
{
    const int x0 = std::max(px, 0);
    const int x1 = std::min(px + tile.width(), map->width());
    const int y0 = std::max(py, 0);
    const int y1 = std::min(py + tile.height(), map->height());
    // Also ends the call for a null tile, whose width and height are 0.
    if (x0 >= x1 || y0 >= y1)
        return;
    const QImage source = tile.format() == QImage::Format_RGB32 ? tile : tile.convertToFormat(QImage::Format_RGB32);
    for (int y = y0; y < y1; ++y) {
        // When the tile begins left of the map, the hidden pixels are skipped in the source: with
        // px = -10, x0 is 0 and copying starts at tile column 10.
        const QRgb* from = reinterpret_cast<const QRgb*>(source.constScanLine(y - py)) + (x0 - px);
        QRgb* to = reinterpret_cast<QRgb*>(map->scanLine(y)) + x0;
        std::memcpy(to, from, size_t(x1 - x0) * sizeof(QRgb));
    }
}

// The visible rectangle in world blocks, both ends included. A margin widens it on all four sides,
// to take in structures placed just outside.
struct Window {
    qint64 xMin;
    qint64 xMax;
    qint64 zMin;
    qint64 zMax;

    bool holds(qint64 x, qint64 z, qint64 margin = 0) const
    {
        return x >= xMin - margin && x <= xMax + margin && z >= zMin - margin && z <= zMax + margin;
    }
};

bool full(const QList<StructureHit>& hits)
{
    return hits.size() >= kMaxMapHits;
}

// Walks the placement regions around the window for each structure type and keeps the positions
// that lie near it and are viable. Types with regions smaller than 2 chunks are passed over here.
void collectRegionTypes(const World& world, const Window& w, QList<StructureHit>* hits)
{
    for (int type : mapStructureTypes(world.dim)) {
        worldgen::StructureConfig config;
        if (!worldgen::structureConfig(type, world.mc, &config) || config.regionSize < 2)
            continue;
        // Region side in blocks, 16 per chunk: a regionSize of 32 gives 512. The loops add a
        // region on each side of the window.
        const qint64 R = qint64(config.regionSize) * 16;
        for (qint64 rz = floorDiv(w.zMin - 16, R) - 1; rz <= floorDiv(w.zMax + 16, R) + 1 && !full(*hits); ++rz) {
            for (qint64 rx = floorDiv(w.xMin - 16, R) - 1; rx <= floorDiv(w.xMax + 16, R) + 1 && !full(*hits);
                 ++rx) {
                worldgen::Pos p;
                if (!worldgen::getStructurePos(type, world.mc, world.seed, int(rx), int(rz), &p))
                    continue;
                // The window test comes first, so the generator is asked only about positions near
                // the window.
                if (w.holds(p.x, p.z, 64) && worldgen::isViableStructurePos(type, world.generator, p.x, p.z, 0))
                    addHit(hits, type, p.x, p.z);
            }
        }
    }
}

void collectStrongholds(const World& world, const Window& w, QList<StructureHit>* hits)
{
    worldgen::StrongholdIter it;
    worldgen::firstStronghold(&it, world.mc, world.seed);
    for (int step = 0; step < kMaxStrongholdSteps; ++step) {
        // The iterator has to be advanced before its position is read. A result below 1 ends the
        // search.
        if (worldgen::nextStronghold(&it, world.generator) < 1)
            break;
        if (!w.holds(it.pos.x, it.pos.z))
            continue;
        addHit(hits, 1000, it.pos.x, it.pos.z);
        if (hits->size() > kStrongholdStopHits)
            break;
    }
}

// Scans the window in blocks of 4 × 4 chunks. Runs after the other overworld collectors and so
// gets only the room they left.
void collectMineshafts(const World& world, const Window& w, QList<StructureHit>* hits)
{
    if (hits->size() > kMaxMapHits - 1)
        return;
    int added = 0;
    worldgen::Pos found[16];
    for (qint64 cz = floorDiv(w.zMin, 16) - 1; cz <= floorDiv(w.zMax, 16) + 1; cz += 4) {
        for (qint64 cx = floorDiv(w.xMin, 16) - 1; cx <= floorDiv(w.xMax, 16) + 1; cx += 4) {
            // Both corners are included, hence cx + 3 with a step of 4. The count is clamped below
            // so that nothing past the 16 entries of found is read.
            const int count = worldgen::mineshafts(world.mc, world.seed, int(cx), int(cz), int(cx + 3), int(cz + 3),
                                                   found, 16);
            for (int k = 0; k < std::min(count, 16); ++k) {
                const qint64 x = qint64(found[k].x) + 8;
                const qint64 z = qint64(found[k].z) + 8;
                if (!w.holds(x, z, 64))
                    continue;
                const int before = hits->size();
                addHit(hits, 15, int(x), int(z));
                // addHit may refuse a duplicate, so only a list that really grew counts towards
                // the mineshaft limit.
                if (hits->size() > before && ++added >= kMaxMapMineshafts)
                    return;
            }
            if (full(*hits))
                return;
        }
    }
}

void collectEndIslands(const World& world, const Window& w, QList<StructureHit>* hits)
{
    worldgen::Pos3 islands[2];
    for (qint64 cz = floorDiv(w.zMin, 16) - 8; cz <= floorDiv(w.zMax, 16) + 8 && !full(*hits); cz += 16) {
        for (qint64 cx = floorDiv(w.xMin, 16) - 8; cx <= floorDiv(w.xMax, 16) + 8 && !full(*hits); cx += 16) {
            const int count = worldgen::endIslands(world.mc, world.seed, int(cx), int(cz), islands, 2);
            for (int k = 0; k < std::min(count, 2); ++k) {
                if (w.holds(islands[k].x, islands[k].z))
                    addHit(hits, 22, islands[k].x, islands[k].z);
            }
        }
    }
}

} // namespace

void addHit(QList<StructureHit>* list, int type, int x, int z)
{
    if (!list || list->size() >= kMaxMapHits)
        return;
    const StructureHit hit{type, x, z};
    // A linear search, bounded by the 600 hits the list may hold.
    if (list->contains(hit))
        return;
    list->append(hit);
}

MapResult render(quint64 seed, int mc, int dim, int centerX, int centerZ, int width, int height, int scale,
                 int viewWidth, int viewHeight, bool relief, int tileW, int tileH, const TileCallback& onTile,
                 const QHash<QString, QImage>* cache)
{
    MapResult result;
    result.seed = seed;
    result.mc = mc;
    result.dim = dim;
    result.scale = scale;
    result.width = width;
    result.height = height;
    // The parameters and key are filled in before the size check, so a refused request still says
    // what it was for, with a null image. Relief is part of the key because shaded and plain tiles
    // differ.
    result.key = QStringLiteral("%1|%2|%3|%4|%5").arg(seed).arg(mc).arg(dim).arg(scale).arg(relief ? 1 : 0);
    if (width <= 0 || height <= 0 || scale <= 0 || width > kMaxMapSide || height > kMaxMapSide ||
        scale > kMaxMapScale)
        return result;

    QImage map(width, height, QImage::Format_RGB32);
    if (map.isNull())
        return result;
    map.fill(Qt::black);

    // Rounded down to a multiple of scale: centre 105 at scale 16 becomes 96, and -5 becomes -16.
    // Every pixel then starts on a multiple of scale and lines up with the tile grid.
    const qint64 originX = floorDiv(std::clamp(centerX, -kWorldBorder, kWorldBorder), scale) * scale;
    const qint64 originZ = floorDiv(std::clamp(centerZ, -kWorldBorder, kWorldBorder), scale) * scale;
    const qint64 left = originX - qint64(width / 2) * scale;
    const qint64 top = originZ - qint64(height / 2) * scale;

    World world{seed, mc, dim, relief, seededGenerator(seed, mc, dim)};
    TileGrid grid;
    grid.scale = scale;
    grid.tileW = std::clamp(tileW, 16, kMaxMapSide);
    grid.tileH = std::clamp(tileH, 16, kMaxMapSide);
    grid.spanX = qint64(grid.tileW) * scale;
    grid.spanZ = qint64(grid.tileH) * scale;

    const qint64 tx0 = floorDiv(left, grid.spanX);
    // The -1 makes this the tile of the last block drawn. With left = -400, 800 pixels at scale 1
    // and tiles of 256, the columns run from -2 to 1; a map ending exactly on a tile border gets
    // no extra column.
    const qint64 tx1 = floorDiv(left + qint64(width) * scale - 1, grid.spanX);
    const qint64 tz0 = floorDiv(top, grid.spanZ);
    const qint64 tz1 = floorDiv(top + qint64(height) * scale - 1, grid.spanZ);
    const int total = std::max<int>(1, int((tx1 - tx0 + 1) * (tz1 - tz0 + 1)));

    int done = 0;
    const QString tilePrefix = result.key + QLatin1Char('|');
    for (qint64 tz = tz0; tz <= tz1; ++tz) {
        for (qint64 tx = tx0; tx <= tx1; ++tx) {
            // The tile size is not in the key, so a cache must come from renders with the same
            // tileW and tileH; tx and tz count tiles of that size.
            const QString tileKey = tilePrefix + QStringLiteral("%1|%2").arg(tx).arg(tz);
            QImage tile;
            bool cached = false;
            if (cache) {
                const auto hit = cache->constFind(tileKey);
                if (hit != cache->constEnd()) {
                    tile = hit.value();
                    cached = true;
                }
            }
            if (!cached) {
                tile = computeTile(world, grid, tx, tz);
                result.tiles.insert(tileKey, tile);
            }
            // Exact even for negative values, because the tile's start and left are both multiples
            // of scale.
            const int px = int((tx * grid.spanX - left) / scale);
            const int py = int((tz * grid.spanZ - top) / scale);
            drawTile(&map, tile, px, py);
            ++done;
            if (onTile)
                onTile(px, py, grid.tileW, grid.tileH, tile, done, total, cached);
        }
    }

    result.image = map;
    result.originX = int(originX);
    result.originZ = int(originZ);

    const int vw = viewWidth > 0 && viewWidth < width ? viewWidth : width;
    const int vh = viewHeight > 0 && viewHeight < height ? viewHeight : height;
    const Window window{originX - qint64(vw / 2) * scale, originX + qint64(vw / 2) * scale,
                        originZ - qint64(vh / 2) * scale, originZ + qint64(vh / 2) * scale};
    // Region structures go first and may fill the list. The nether has no further collector; any
    // dim other than 0 and -1 is treated as the end.
    collectRegionTypes(world, window, &result.structures);
    if (dim == 0) {
        collectStrongholds(world, window, &result.structures);
        collectMineshafts(world, window, &result.structures);
    } else if (dim != -1) {
        collectEndIslands(world, window, &result.structures);
    }
    return result;
}

MapResult render(quint64 seed, int mc, int dim, int centerX, int centerZ, int width, int height, int scale,
                 int viewWidth, int viewHeight)
{
    // Tiles stay anchored at the world origin, so an image-sized tile rarely matches the image:
    // 800 × 800 around (0, 0) touches four of them.
    return render(seed, mc, dim, centerX, centerZ, width, height, scale, viewWidth, viewHeight, false, width,
                  height, TileCallback(), nullptr);
}

} // namespace SeedMap
