/*
 * Computes approximate overworld heights, and on request the biomes, from one climate per cell so
 * that the two match. initSurfaceNoise must first fill the relief keys; approxHeights then
 * combines climate, biome and relief for each cell through cellHeight.
 */
#include "tools/worldgen/Heights.h"

#include "tools/worldgen/BiomeIds.h"
#include "tools/worldgen/Climate.h"
#include "tools/worldgen/Versions.h"

#include <algorithm>

namespace worldgen {

namespace {

constexpr double kReliefWave = 24;   // in 1:4 cells
constexpr int kReliefField = 12;     // apart from the biome fields' keys

float cellHeight(int biome, const CellClimate& c, double relief)
{
    if (isOceanBiome(biome)) {
        // Depth grows away from the coast: continental -0.25 with no relief gives 0.20 * 110 + 2 =
        // 24, a floor at 38.
        const double depth = (kOceanEdge - c.continental) * 110.0 + 2.0 + relief * 1.5;
        return float(std::clamp(62.0 - depth, 24.0, 62.0));
    }
    if (biome == kRiver || biome == kFrozenRiver)
        return 63.0f;
    // Continental 0.20 adds 0.25 * 40 = 10 blocks. Mushroom fields have an ocean's continental
    // value but no ocean id, so max keeps this at 0 and the clamp below holds them at 63 or above.
    const double inland = std::max(0.0, c.continental - kOceanEdge) * 40.0;
    const double height = 63.0 + inland + mountainRise(c) * 700.0 + relief * 4.0;
    return float(std::clamp(height, 63.0, 300.0));
}

} // namespace

void initSurfaceNoise(SurfaceNoise* noise, int dim, uint64_t seed)
{
    if (!noise)
        return;
    noise->dim = normalDimension(dim);
    noise->seed = seed;
    for (int octave = 0; octave < 3; ++octave)
        noise->keys[octave] = noiseKey(seed, kReliefField, octave);
}

int approxHeights(float* heights, int* ids, size_t capacity, const Generator& g, const SurfaceNoise& noise,
                  int x, int z, int w, int h, int stride)
{
    if (!heights || g.dim != kOverworld || noise.dim != kOverworld || w < 1 || h < 1 || stride < 1)
        return 1;
    const int64_t cells = int64_t(w) * int64_t(h);
    if (cells > kMaxRangeCells || capacity < size_t(cells))
        return 1;
    for (int r = 0; r < h; ++r) {
        // Widened before multiplying, so a large stride can't overflow an int.
        const int64_t cz = int64_t(z) + int64_t(r) * stride;
        for (int c = 0; c < w; ++c) {
            const int64_t cx = int64_t(x) + int64_t(c) * stride;
            const CellClimate climate = overworldClimate(g, cx, cz);
            const int biome = overworldBiome(g.mc, climate);
            const double relief = fieldNoise(noise.keys, 3, kReliefWave, double(cx), double(cz));
            const size_t index = size_t(r) * size_t(w) + size_t(c);
            heights[index] = cellHeight(biome, climate, relief);
            if (ids)
                ids[index] = biome;
        }
    }
    return 0;
}

} // namespace worldgen
