#pragma once

#include "tools/worldgen/Generator.h"

#include <cstdint>

namespace worldgen {

// Structure type numbers.
enum StructureType : int {
    kDesertPyramid = 1,
    kJungleTemple = 2,
    kSwampHut = 3,
    kIgloo = 4,
    kVillage = 5,
    kOceanRuin = 6,
    kShipwreck = 7,
    kMonument = 8,
    kMansion = 9,
    kOutpost = 10,
    kRuinedPortal = 11,
    kRuinedPortalNether = 12,
    kAncientCity = 13,
    kBuriedTreasure = 14,
    kMineshaft = 15,
    kDesertWell = 16,
    kGeode = 17,
    kFortress = 18,
    kBastion = 19,
    kEndCity = 20,
    kEndGateway = 21,
    kEndIsland = 22,
    kTrailRuins = 23,
    kTrialChambers = 24,
};

enum class Placement {
    Region,            // one attempt per region, uniform offset
    RegionTriangular,  // one attempt per region, offset the mean of two draws
    OldFortress,       // 16-chunk regions, a one-in-three draw
    BuriedTreasure,    // per chunk, region seed of the chunk
    Mineshaft,         // per chunk, the carver seed
    Decoration,        // per chunk, a chance from a seed hash (approximated)
};

struct StructureConfig {
    int type = 0;
    int regionSize = 0;  // spacing in chunks (1 for per-chunk types)
    int chunkRange = 0;  // spacing minus separation: offsets 0 .. chunkRange - 1
    int64_t salt = 0;
    int dim = 0;
    Placement placement = Placement::Region;
};

struct Pos {
    int x = 0;
    int z = 0;
};

struct Pos3 {
    int x = 0;
    int y = 0;
    int z = 0;
};

// False when the type does not exist under the rule set (clamped to 15..28).
bool structureConfig(int type, int mc, StructureConfig* config);

// The block position of the type's attempt in region (regionX, regionZ)
// (for per-chunk types the region is the chunk). False when the type does not
// exist, the region makes no attempt (old fortress draw, buried treasure and
// decoration chances, a mineshaft-free chunk) or the position lies outside
// the int range.
bool getStructurePos(int type, int mc, uint64_t seed, int regionX, int regionZ, Pos* pos);

// Whether the structure can generate at the block position in the
// generator's world: the type exists under its rules, belongs to its
// dimension, and the biome there suits it (see docs/worldgen.md for every
// type's test). Flags change nothing.
bool isViableStructurePos(int type, const Generator& g, int blockX, int blockZ, unsigned flags = 0);

// Mineshafts in chunks x0..x1 by z0..z1 (inclusive), z outer. Returns how
// many there are; the first capacity of them are written to out as chunk
// origins in blocks. Nothing is written past capacity (out may be null when
// capacity is 0).
int mineshafts(int mc, uint64_t seed, int chunkX0, int chunkZ0, int chunkX1, int chunkZ1, Pos* out, int capacity);

// Small end islands of one chunk: 0 to 2 (a one-in-fourteen chance, then a
// one-in-four chance of a second), y 55..70, only more than 1,024 blocks
// from the world centre. Returns how many the chunk has; at most capacity
// of them are written (out may be null when capacity is 0).
int endIslands(int mc, uint64_t seed, int chunkX, int chunkZ, Pos3* out, int capacity);

// The pillager outpost's old one-in-five draw for the chunk.
bool outpostDrawPasses(uint64_t seed, int chunkX, int chunkZ);

// Which of fortress (18) and bastion (19) the nether complex region holds:
// before 1.16 always the fortress; under 1.16 and 1.17 the attempt's own
// Random decides (2 in 5 fortress); from 1.18 a seed hash in the same 2 : 3.
int netherComplexAt(int mc, uint64_t seed, int regionX, int regionZ);

} // namespace worldgen
