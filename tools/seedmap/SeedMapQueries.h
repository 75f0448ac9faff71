#pragma once

#include "tools/worldgen/Generator.h"

#include <QVector>

// Point queries of the seed map: the biome at a block, a reusable sampler for
// the hover readout, and a small grid of approximate surface heights.
namespace SeedMap {

// The vertical position every biome query asks at: 319 in the overworld, 80
// in the nether, 64 in the end (any other number).
int samplingHeight(int dim);

// A generator for a rule set, seeded for a world and dimension.
worldgen::Generator seededGenerator(quint64 seed, int mc, int dim);

// The biome of block (x, z), asked the way every seed-map query asks.
int biomeOfBlock(const worldgen::Generator& g, int dim, int x, int z);

// The biome at one block. Builds a generator per call; repeated lookups
// belong in a Sampler.
int biomeAt(quint64 seed, int mc, int dim, int x, int z);

// A generator kept for one seed, version and dimension. Not shared between
// threads.
class Sampler {
public:
    // Binds the sampler (again) to a world; ready once it returns.
    void init(quint64 seed, int mc, int dim);

    // The biome at block (x, z); 0 until init has finished.
    int sample(int x, int z) const;

    bool isReady() const { return m_ready; }

private:
    worldgen::Generator m_generator;
    int m_dim = 0;
    int m_y = 319;
    bool m_ready = false;
};

// n × n samples from block (x, z), index r·n + c being block (x + c, z + r):
// the approximate surface height and the biome of each. False (and nothing
// touched) when an output is null or n ≤ 0. The nether is 32.0 and biome 8
// throughout; without generator heights a sample lies at 58.0 over ocean and
// deep ocean, else at 68.0.
bool sampleHeights(quint64 seed, int mc, int dim, int x, int z, int n, QVector<float>* heights,
                   QVector<int>* biomes);

} // namespace SeedMap
