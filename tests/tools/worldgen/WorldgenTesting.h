#pragma once

#include "tools/worldgen/WorldGen.h"

#include <cmath>

// A generator set up and seeded in one step, for the layer's tests.
inline worldgen::Generator makeGenerator(int mc, int dim, uint64_t seed)
{
    worldgen::Generator g;
    worldgen::setupGenerator(&g, mc);
    worldgen::applySeed(&g, dim, seed);
    return g;
}

inline int floorDivInt(int a, int b)
{
    return int(std::floor(double(a) / b));
}
