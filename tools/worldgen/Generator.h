#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The project's own world-generation layer: the seed map's stand-in for a
// real world generator. It is NOT the game's generator.
//
// Follows the game's public rules exactly: java.util.Random, the region
// rule of every region-placed structure (spacing, separation, salt, the
// triangular spread), mineshafts, buried treasure, the old fortress rule and
// the fortress/bastion choice of 1.16 and 1.17, the outpost draw, seed texts.
//
// Approximates: biomes (a climate noise of its own at 1:4 that picks real
// biome ids), surface heights, structure viability (the biome at the
// attempt, see docs/worldgen.md), decorations (desert wells, geodes, end
// gateways, small end islands: documented chances from a seed hash) and
// strongholds (the ring rule without the biome nudge).
//
// Everything is a pure function of rule set, dimension, seed and arguments;
// there is no shared state, so any number of threads may work at once, each
// on generator values of its own (or sharing one read-only).
namespace worldgen {

struct Generator {
    int mc = 28;        // rule set, clamped
    unsigned flags = 0;
    int dim = 0;        // 0, -1 or 1
    uint64_t seed = 0;
    bool seeded = false;
    // Per noise field and octave, seeded by applySeed.
    uint64_t keys[8][4] = {};
};

// Prepares a generator for a rule set (clamped to 15..28). Flags are kept but
// change nothing.
void setupGenerator(Generator* g, int mc, unsigned flags = 0);

// Binds the generator to a world seed and dimension (0, -1, anything else is
// the end). Until then every query answers for seed 0 in the overworld.
void applySeed(Generator* g, int dim, uint64_t seed);

// The biome id at a position. Scale 1: block coordinates, answered with the
// 1:4 cell holding the block. Scale 4: 1:4 cell coordinates. Scale 16, 64 or
// 256: coordinates of that scale, answered with the 1:4 cell at block
// s·x + s/2. y is ignored (biomes are two-dimensional here). Any other scale
// is refused with -1.
int biomeAt(const Generator& g, int scale, int x, int y, int z);

// A rectangle of biome cells: scale (1, 4, 16, 64, 256), first cell x, z,
// size in cells along x and z; y and the vertical size are carried along.
struct Range {
    int scale = 4;
    int x = 0;
    int z = 0;
    int sx = 0;
    int sz = 0;
    int y = 0;
    int sy = 1;
};

// The most cells one range may hold (a 2048 × 2048 square, 16 MiB of ids).
constexpr int64_t kMaxRangeCells = int64_t(1) << 22;

// The number of cells of a usable range (sx · sz, sy ignored), or 0 when the
// range is refused: a bad scale, a size below 1, or more than kMaxRangeCells.
int64_t rangeCells(const Range& r);

// A buffer for the range's ids, or an empty vector when the range is refused.
std::vector<int> cacheForRange(const Generator& g, const Range& r);

// Fills buffer with the range's ids row by row (z outer, x inner). Returns 0,
// or 1 (and writes nothing) when the range is refused or the buffer holds
// fewer than its cells.
int generateBiomes(const Generator& g, int* buffer, size_t capacity, const Range& r);

} // namespace worldgen
