/*
 * Binds a rule set, dimension and seed to a table of noise keys and answers biome queries from it.
 * setupGenerator comes first, then applySeed for each new seed or dimension; the queries only read
 * the generator. Single positions and whole ranges both go through cellOf and cellBiome, so they
 * agree on the same position.
 */
#include "tools/worldgen/Generator.h"

#include "tools/worldgen/Arithmetic.h"
#include "tools/worldgen/Climate.h"
#include "tools/worldgen/Versions.h"

#include <algorithm>

namespace worldgen {

namespace {

bool validScale(int scale)
{
    return scale == 1 || scale == 4 || scale == 16 || scale == 64 || scale == 256;
}

// The 1:4 cell a coordinate of the given scale is answered with.
int64_t cellOf(int scale, int64_t v)
{
    // Rounds down, so block -1 falls in cell -1 rather than sharing cell 0 with blocks 0..3.
    if (scale == 1)
        return floorDiv(v, 4);
    if (scale == 4)
        return v;
    // Picks the cell at the middle of the square: at scale 16, v = 1 gives 24 / 4 = cell 6.
    return floorDiv(int64_t(scale) * v + scale / 2, 4);
}

} // namespace

void setupGenerator(Generator* g, int mc, unsigned flags)
{
    if (!g)
        return;
    g->mc = clampRules(mc);
    g->flags = flags;
    // Fills the keys so that queries work before a seed is chosen. applySeed sets seeded, so the
    // flag must be cleared after this call.
    applySeed(g, kOverworld, 0);
    g->seeded = false;
}

void applySeed(Generator* g, int dim, uint64_t seed)
{
    if (!g)
        return;
    g->dim = normalDimension(dim);
    g->seed = seed;
    g->seeded = true;
    for (int field = 0; field < 8; ++field) {
        for (int octave = 0; octave < 4; ++octave)
            g->keys[field][octave] = noiseKey(seed, field, octave);
    }
}

int biomeAt(const Generator& g, int scale, int x, int /*y*/, int z)
{
    if (!validScale(scale))
        return -1;
    return cellBiome(g, cellOf(scale, x), cellOf(scale, z));
}

int64_t rangeCells(const Range& r)
{
    if (!validScale(r.scale) || r.sx < 1 || r.sz < 1)
        return 0;
    // Multiplied in 64 bits, since two int sizes can exceed an int before the limit is checked.
    const int64_t cells = int64_t(r.sx) * int64_t(r.sz);
    return cells > kMaxRangeCells ? 0 : cells;
}

std::vector<int> cacheForRange(const Generator& /*g*/, const Range& r)
{
    const int64_t cells = rangeCells(r);
    if (cells == 0)
        return {};
    return std::vector<int>(size_t(cells), 0);
}

int generateBiomes(const Generator& g, int* buffer, size_t capacity, const Range& r)
{
    const int64_t cells = rangeCells(r);
    if (cells == 0 || !buffer || capacity < size_t(cells))
        return 1;
    // At scale 1 four blocks share a cell: a row whose cell row equals the
    // previous one is a copy, and neighbours in one cell are asked once.
    const size_t width = size_t(r.sx);
    int64_t previousRow = 0;
    for (int j = 0; j < r.sz; ++j) {
        int* row = buffer + size_t(j) * width;
        const int64_t cz = cellOf(r.scale, int64_t(r.z) + j);
        // previousRow starts at 0, which is also a real cell row, so j > 0 keeps the first row
        // from copying memory before the buffer. The i == 0 test below does the same for lastCell.
        if (j > 0 && cz == previousRow) {
            std::copy(row - width, row, row);
            continue;
        }
        previousRow = cz;
        int64_t lastCell = 0;
        int lastBiome = 0;
        for (int i = 0; i < r.sx; ++i) {
            const int64_t cx = cellOf(r.scale, int64_t(r.x) + i);
            if (i == 0 || cx != lastCell) {
                lastCell = cx;
                lastBiome = cellBiome(g, cx, cz);
            }
            row[i] = lastBiome;
        }
    }
    return 0;
}

} // namespace worldgen
