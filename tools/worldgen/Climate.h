#pragma once

#include "tools/worldgen/Generator.h"

#include <cstdint>

namespace worldgen {

// The layer's climate at one 1:4 cell: smooth value noises, each roughly in
// -1..1, that decide the biome and the approximate height together, so the
// two always agree (an ocean cell is below sea level, a land cell not).
struct CellClimate {
    double continental = 0;   // below kOceanEdge: ocean
    double temperature = 0;
    double humidity = 0;
    double weirdness = 0;     // near 0: river; far from 0: biome variants
    double erosion = 0;       // high inland: mountains
};

constexpr double kOceanEdge = -0.05;
constexpr double kDeepOceanEdge = -0.25;
constexpr double kBeachEdge = -0.02;
constexpr double kInlandEdge = 0.18;

// Noise keys of one field and octave for a seed (SplitMix64 of the seed).
uint64_t noiseKey(uint64_t seed, int field, int octave);

// Fractal value noise of the given field at a point in 1:4 cells.
double fieldNoise(const uint64_t* keys, int octaves, double wavelength, double x, double z);

CellClimate overworldClimate(const Generator& g, int64_t cellX, int64_t cellZ);

// The overworld biome of a climate under a rule set.
int overworldBiome(int mc, const CellClimate& c);

// How far a mountain rises above its surroundings (0 when it is no mountain).
double mountainRise(const CellClimate& c);

// The biome id of a 1:4 cell in the generator's dimension.
int cellBiome(const Generator& g, int64_t cellX, int64_t cellZ);

} // namespace worldgen
