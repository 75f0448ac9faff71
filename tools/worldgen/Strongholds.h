#pragma once

#include "tools/worldgen/Generator.h"
#include "tools/worldgen/JavaRandom.h"
#include "tools/worldgen/Structures.h"

#include <cstdint>

namespace worldgen {

// The 128 strongholds of a world in rings of 3, 6, 10, 15, 21, 28, 36 and 9,
// ring k at 128 + 192·k chunks (± 40) from the centre, evenly spaced from a
// random start per ring, all drawn from Random(seed). The game then moves
// each one to a nearby suitable biome; this layer does not.
struct StrongholdIter {
    Pos pos;            // block position of the last step (chunk origin)
    int index = 0;      // strongholds taken so far
    int ring = 0;
    int inRing = 0;
    double angle = 0;
    JavaRandom random;
};

constexpr int kStrongholdCount = 128;

void firstStronghold(StrongholdIter* it, int mc, uint64_t seed);

// Moves to the next stronghold: 1 with it->pos set for each of the 128,
// then 0 (it->pos unchanged).
int nextStronghold(StrongholdIter* it, const Generator& g);

} // namespace worldgen
