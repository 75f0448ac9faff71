/*
 * Answers biome and height questions for single blocks and square grids. Each query fixes one
 * sampling height per dimension and needs a generator set up for the version first and seeded
 * second. Setting up is repeated by biomeAt on each call, whereas Sampler and sampleHeights do it
 * once for many blocks.
 */
#include "tools/seedmap/SeedMapQueries.h"

#include "tools/worldgen/Arithmetic.h"
#include "tools/worldgen/Heights.h"

#include <vector>

namespace SeedMap {

namespace {

// Larger grids are refused: n × n samples are kept in two vectors.
constexpr int kMaxSampleSide = 2048;

} // namespace

// Overworld columns are read at the top of the world, so cave biomes further down don't replace
// the surface biome.
int samplingHeight(int dim)
{
    if (dim == 0)
        return 319;
    if (dim == -1)
        return 80;
    return 64;
}

worldgen::Generator seededGenerator(quint64 seed, int mc, int dim)
{
    worldgen::Generator g;
    worldgen::setupGenerator(&g, mc, 0);
    worldgen::applySeed(&g, dim, seed);
    return g;
}

int biomeOfBlock(const worldgen::Generator& g, int dim, int x, int z)
{
    return worldgen::biomeAt(g, 1, x, samplingHeight(dim), z);
}

int biomeAt(quint64 seed, int mc, int dim, int x, int z)
{
    return biomeOfBlock(seededGenerator(seed, mc, dim), dim, x, z);
}

void Sampler::init(quint64 seed, int mc, int dim)
{
    m_ready = false;
    m_dim = dim;
    m_y = samplingHeight(dim);
    worldgen::setupGenerator(&m_generator, mc, 0);
    worldgen::applySeed(&m_generator, dim, seed);
    m_ready = true;
}

int Sampler::sample(int x, int z) const
{
    // 0 is also the ocean's id, so callers cannot tell an unprepared sampler from the result.
    if (!m_ready)
        return 0;
    return worldgen::biomeAt(m_generator, 1, x, m_y, z);
}

bool sampleHeights(quint64 seed, int mc, int dim, int x, int z, int n, QVector<float>* heights,
                   QVector<int>* biomes)
{
    // A refusal leaves both vectors untouched.
    if (!heights || !biomes || n <= 0 || n > kMaxSampleSide)
        return false;
    const int count = n * n;
    heights->resize(count);
    biomes->resize(count);
    if (dim == -1) {
        heights->fill(32.0f);
        biomes->fill(8);
        return true;
    }
    const worldgen::Generator g = seededGenerator(seed, mc, dim);
    worldgen::SurfaceNoise noise;
    worldgen::initSurfaceNoise(&noise, dim, seed);
    // Heights come one per 4 × 4 blocks, rounded up: n = 5 needs 2 cells a side.
    const int f = (n + 3) / 4;
    std::vector<float> grid(size_t(f) * size_t(f));
    // floorDiv rounds down, so block -1 falls in cell -1, not 0.
    const bool haveHeights =
        worldgen::approxHeights(grid.data(), nullptr, grid.size(), g, noise, int(worldgen::floorDiv(x, 4)),
                                int(worldgen::floorDiv(z, 4)), f, f) == 0;
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) {
            const int index = r * n + c;
            // Columns run along x and rows along z; the sum is 64-bit to avoid signed overflow.
            const int biome = biomeOfBlock(g, dim, int(qint64(x) + c), int(qint64(z) + r));
            (*biomes)[index] = biome;
            if (haveHeights)
                (*heights)[index] = grid[size_t(r / 4) * size_t(f) + size_t(c / 4)];
            else
                (*heights)[index] = biome == 0 || biome == 24 ? 58.0f : 68.0f;
        }
    }
    return true;
}

} // namespace SeedMap
