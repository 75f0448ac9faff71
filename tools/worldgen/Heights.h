#pragma once

#include "tools/worldgen/Generator.h"

#include <cstddef>
#include <cstdint>

namespace worldgen {

// Seeds of the small relief noise that roughens approximate heights.
struct SurfaceNoise {
    int dim = 0;
    uint64_t seed = 0;
    uint64_t keys[3] = {};
};

void initSurfaceNoise(SurfaceNoise* noise, int dim, uint64_t seed);

// Approximate surface heights of w × h 1:4 cells, row by row (z outer),
// cell (x + c·stride, z + r·stride) at index r·w + c; stride 1 asks for
// neighbouring cells, a larger stride for a coarse relief over a wider area.
// Overworld only: an ocean cell lies below 63 (the sea surface at 62), every
// other cell at 63 or above. ids, when not null, receives each cell's biome.
// Both buffers must hold capacity values.
//
// Returns 0 on success. Any other value means no heights (nothing written):
// another dimension, a size below 1, a stride below 1, more than
// kMaxRangeCells cells or a buffer smaller than w · h.
int approxHeights(float* heights, int* ids, size_t capacity, const Generator& g, const SurfaceNoise& noise,
                  int x, int z, int w, int h, int stride = 1);

} // namespace worldgen
