/*
 * Draws into a dense block grid and fills it with ores by deterministic noise. Each decision
 * depends only on the seed, the coordinates and a mixing constant, so no generator state is
 * carried from cell to cell. undergroundProfile takes a row for each cell from netherCell or
 * overworldCell and blanks whatever is not a mineral; toBlocks then lists the cells that remain.
 * Both walk the cells with a running counter, so their y, z, x loop order must match the layout in
 * index().
 */
#include "formats/VoxelGrid.h"

#include "formats/BlockCatalog.h"

#include <algorithm>

// The sizes are declared before cells, so the cell count is computed from the clamped values.
VoxelGrid::VoxelGrid(int x, int y, int z)
    : sizeX(qMax(0, x))
    , sizeY(qMax(0, y))
    , sizeZ(qMax(0, z))
    , cells(sizeX * sizeY * sizeZ, 0)
{
}

void VoxelGrid::set(int x, int y, int z, int row)
{
    if (!contains(x, y, z)) {
        ++skipped;
        return;
    }
    cells[index(x, y, z)] = row;
}

void VoxelGrid::fill(int x0, int y0, int z0, int dx, int dy, int dz, int row)
{
    // Returning here keeps negative extents out of the skipped count below.
    if (dx <= 0 || dy <= 0 || dz <= 0)
        return;
    // In 64 bits: a box may reach past the int range.
    const auto clampRange = [](qint64 from, qint64 extent, qint64 size, qint64* lo, qint64* hi) {
        *lo = qBound<qint64>(0, from, size);
        *hi = qBound<qint64>(0, from + extent, size);
    };
    qint64 xl, xh, yl, yh, zl, zh;
    // With x0 = -2, dx = 5 and sizeX = 10 this gives 0 to 3: three cells per line are written and
    // two counted as skipped. A box wholly outside gets equal bounds, so nothing is written.
    clampRange(x0, dx, sizeX, &xl, &xh);
    clampRange(y0, dy, sizeY, &yl, &yh);
    clampRange(z0, dz, sizeZ, &zl, &zh);
    const qint64 inside = (xh - xl) * (yh - yl) * (zh - zl);
    skipped += qint64(dx) * dy * dz - inside;
    for (qint64 y = yl; y < yh; ++y) {
        for (qint64 z = zl; z < zh; ++z) {
            // Cells along x are contiguous, so each line is one run.
            int* line = cells.data() + index(0, int(y), int(z));
            std::fill(line + xl, line + xh, row);
        }
    }
}

namespace structures {

namespace {

constexpr quint64 kSeedOffset = 0x9E3779B97F4A7C15ULL;
constexpr quint64 kPrimeX = 0xC2B2AE3D27D4EB4FULL;
constexpr quint64 kPrimeY = 0x165667B19E3779F9ULL;
constexpr quint64 kPrimeZ = 0x85EBCA77C2B2AE63ULL;
constexpr quint64 kStreamPrime = 0x27D4EB2F165667C5ULL;

// Coordinates are offset so that those used here are non-negative; the
// arithmetic is modulo 2^64 either way.
quint64 term(int v, quint64 prime)
{
    // Widened first, so the addition cannot overflow an int.
    return quint64(qint64(v) + 4096) * prime;
}

double finish(quint64 v)
{
    v ^= v >> 30;
    v *= 0xBF58476D1CE4E5B9ULL;
    v ^= v >> 27;
    v *= 0x94D049BB133111EBULL;
    v ^= v >> 31;
    // Keeps the low 20 bits, so the result is a multiple of 1/1048576 and stays below 1.
    return double(v & 0xFFFFF) / 1048576.0;
}

// Rows of the profile's provisional content.
constexpr int kRock = 1;

// The first matching test wins, so reordering them changes the world a seed gives.
int overworldCell(quint64 seed, int x, int y, int z)
{
    // Cells 3 to 5 all give 1, so draws on these values agree across a 3×3×3 cube and form clumps.
    const int vx = x / 3, vy = y / 3, vz = z / 3;
    if (y <= 1 && hash01(seed, x, y, z, 31) > 0.18)
        return kRock;
    if (y <= 4 && hash01(seed, x, y, z, 32) > 0.55)
        return kRock;
    // Drawn per cell, so it knocks single cells out of the clumps chosen below.
    if (hashMixed(seed, x, y, z, 0x88EE95B9AA2D0652ULL) < 0.22)
        return kRock;
    if (y <= 19 && hashMixed(seed, vx, vy, vz, 0xA5FE4CAE561D5F57ULL) < 0.0007)
        return 39;
    if (y >= 48 && hashMixed(seed, vx, vy, vz, 0xCDD337DD6C73C71CULL) < 0.0004)
        return y < 64 ? 38 : 29;
    // Decided per cell, not per clump: a clump covering y 63 to 65 is split between the two
    // variants.
    const bool deep = y < 64;
    if (hashMixed(seed, vx, vy, vz, 0x4551F96AAF76FE6BULL) < 0.0002)
        return 46;
    if (hashMixed(seed, vx, vy, vz, 0xF5A8230C82CA2EE1ULL) < 0.0002)
        return 44;
    if (hashMixed(seed, vx, vy, vz, 0x1D7D0E3B992096A6ULL) < 0.0002)
        return 45;
    if (chance(seed, vx, vy, vz, 106, 0.0013))
        return deep ? 37 : 28;
    if (y <= 56) {
        if (chance(seed, vx, vy, vz, 105, 0.0037))
            return 36;
        if (chance(seed, vx, vy, vz, 104, 0.0017))
            return 35;
        if (y >= 40 && chance(seed, vx, vy, vz, 103, 0.0096))
            return 33;
        if (y >= 48 && chance(seed, vx, vy, vz, 102, 0.0037))
            return 34;
        return kRock;
    }
    if (chance(seed, vx, vy, vz, 104, 0.0017))
        return deep ? 35 : 26;
    if (chance(seed, vx, vy, vz, 103, 0.0096))
        return deep ? 33 : 24;
    if (chance(seed, vx, vy, vz, 102, 0.0037))
        return deep ? 34 : 25;
    if (y >= 64 && chance(seed, vx, vy, vz, 101, 0.0115))
        return 23;
    return kRock;
}

int netherCell(quint64 seed, int x, int y, int z)
{
    const int vx = x / 3, vy = y / 3, vz = z / 3;
    if (y <= 13)
        return kRock;
    if (y >= 50 && y <= 70 && hashMixed(seed, vx, vy, vz, 0x8EBE871DCC904B53ULL) < 0.022)
        return 48;
    if (hashMixed(seed, vx, vy, vz, 0x66E99BEEB639E38EULL) < 0.05)
        return 47;
    if (hashMixed(seed, vx, vy, vz, 0xEF6ADA617336AC3FULL) < 0.08)
        return hashMixed(seed, x, y, z, 0x173FC590898D1404ULL) > 0.35 ? 31 : kRock;
    return kRock;
}

} // namespace

QVector<StructureBlock> toBlocks(const VoxelGrid& grid)
{
    QVector<StructureBlock> blocks;
    blocks.reserve(grid.cells.size() / 3);
    int i = 0;
    for (int y = 0; y < grid.sizeY; ++y) {
        for (int z = 0; z < grid.sizeZ; ++z) {
            for (int x = 0; x < grid.sizeX; ++x, ++i) {
                // i also advances over air, which keeps it in step with x, y, z.
                const int row = grid.cells.at(i);
                if (row != 0)
                    blocks.append(StructureBlock{x, y, z, row, QString()});
            }
        }
    }
    return blocks;
}

double hashMixed(quint64 seed, int x, int y, int z, quint64 mix)
{
    return finish((seed + kSeedOffset) ^ term(x, kPrimeX) ^ term(y, kPrimeY) ^ term(z, kPrimeZ) ^ mix);
}

double hashColumn(quint64 seed, int x, int z, quint64 mix)
{
    // Not the same as hashMixed at y = 0, whose y term is not zero there.
    return finish((seed + kSeedOffset) ^ term(x, kPrimeX) ^ term(z, kPrimeZ) ^ mix);
}

double hash01(quint64 seed, int x, int y, int z, int stream)
{
    return hashMixed(seed, x, y, z, quint64(qint64(stream)) * kStreamPrime);
}

bool chance(quint64 seed, int x, int y, int z, int stream, double p)
{
    return hash01(seed, x, y, z, stream) < p;
}

void undergroundProfile(VoxelGrid& grid, quint64 seed, int dimension)
{
    const BlockInfo* rows = blocks::catalog();
    int i = 0;
    for (int y = 0; y < grid.sizeY; ++y) {
        for (int z = 0; z < grid.sizeZ; ++z) {
            for (int x = 0; x < grid.sizeX; ++x, ++i) {
                int cell = dimension == 1 ? netherCell(seed, x, y, z)
                    : dimension == 2      ? kRock
                                          : overworldCell(seed, x, y, z);
                // Caves are 4×4×4 cubes, and the three lowest and three highest layers are spared.
                const bool cave = y >= 3 && y <= grid.sizeY - 4
                    && hashMixed(seed, x / 4, y / 4, z / 4, 0x7DBC0A385296B9F1ULL) > 0.93;
                // Rock is only a placeholder and is cleared here, so dimension 2 ends up empty.
                // The bound keeps the lookup inside the catalog.
                if (cave || cell == kRock || rows[qBound(0, cell, blocks::kRowCount - 1)].category != BlockCategory::Mineral)
                    cell = 0;
                grid.cells[i] = cell;
            }
        }
    }
}

} // namespace structures
