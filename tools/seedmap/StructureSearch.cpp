/*
 * Gathers structure positions around a point as candidates, then ranks them. findStructures()
 * fills one Search with the seed, version, dimension, circle and generator, and passes it to a
 * different walk for strongholds, mineshafts, per-chunk types and region-based types. The walks
 * may visit positions outside the circle, so each hands its finds to Search::consider(), which
 * does the exact distance test. Sorting waits until the requested types are done, because
 * nearest-first holds across types; duplicates and the result limit come last.
 */
#include "tools/seedmap/StructureSearch.h"

#include "tools/seedmap/SeedMapNames.h"
#include "tools/seedmap/SeedMapQueries.h"
#include "tools/worldgen/Arithmetic.h"
#include "tools/worldgen/Strongholds.h"
#include "tools/worldgen/Structures.h"
#include "tools/worldgen/Versions.h"

#include <QSet>

#include <algorithm>
#include <cmath>
#include <vector>

namespace SeedMap {

namespace {

using worldgen::floorDiv;

constexpr int kMaxMineshaftHits = 8192;

struct Candidate {
    StructureHit hit;
    double distance2;
};

struct Search {
    quint64 seed;
    int mc;
    int dim;
    double centerX;
    double centerZ;
    double limit2;
    worldgen::Generator generator;
    std::vector<Candidate> candidates;

    // Compares squared distances, so no root is needed, and a position exactly on the circle
    // counts: with radius 100, an offset of (60, 80) gives 10000 and is kept.
    void consider(int type, qint64 x, qint64 z)
    {
        const double dx = double(x) - centerX;
        const double dz = double(z) - centerZ;
        const double d2 = dx * dx + dz * dz;
        if (d2 <= limit2)
            candidates.push_back({{type, int(x), int(z)}, d2});
    }
};

// Chunk rectangle of a search: the chunks holding the square around the centre.
struct ChunkRect {
    qint64 x0;
    qint64 z0;
    qint64 x1;
    qint64 z1;
};

// Rounds down rather than towards zero, which matters at negative coordinates: centre 0 with r 100
// gives chunks -7 to 6, where plain division would start at -6 and miss a strip.
ChunkRect chunkRect(qint64 centerX, qint64 centerZ, int r)
{
    return {floorDiv(centerX - r, 16), floorDiv(centerZ - r, 16), floorDiv(centerX + r, 16),
            floorDiv(centerZ + r, 16)};
}

void searchStrongholds(Search* s)
{
    worldgen::StrongholdIter it;
    worldgen::firstStronghold(&it, s->mc, s->seed);
    for (int step = 0; step < worldgen::kStrongholdCount; ++step) {
        if (worldgen::nextStronghold(&it, s->generator) < 1)
            break;
        s->consider(1000, it.pos.x, it.pos.z);
    }
}

void searchMineshafts(Search* s, const ChunkRect& c)
{
    // Both edges are inclusive, hence the + 1. Radius 6000 around 0 spans chunks -375 to 375, 751
    // per side or 564001 in all, so the buffer is capped at kMaxMineshaftHits.
    const qint64 chunks = (c.x1 - c.x0 + 1) * (c.z1 - c.z0 + 1);
    const int capacity = int(std::min<qint64>(chunks, kMaxMineshaftHits));
    std::vector<worldgen::Pos> found(static_cast<size_t>(capacity));
    const int count = worldgen::mineshafts(s->mc, s->seed, int(c.x0), int(c.z0), int(c.x1), int(c.z1), found.data(),
                                           capacity);
    // Reading stops at the buffer's end even when the returned count is larger.
    for (int k = 0; k < std::min(count, capacity); ++k)
        s->consider(15, qint64(found[size_t(k)].x) + 8, qint64(found[size_t(k)].z) + 8);
}

void searchPerChunk(Search* s, int type, const ChunkRect& c)
{
    // The longer side sets one step for both axes, so a wide search samples a coarser grid
    // starting at the rectangle's corner.
    const int step = chunkStep(int(std::max(c.x1 - c.x0, c.z1 - c.z0)));
    const bool checkViability = type != worldgen::kEndGateway && type != worldgen::kEndIsland;
    for (qint64 z = c.z0; z <= c.z1; z += step) {
        for (qint64 x = c.x0; x <= c.x1; x += step) {
            worldgen::Pos p;
            if (!worldgen::getStructurePos(type, s->mc, s->seed, int(x), int(z), &p))
                continue;
            if (checkViability && !worldgen::isViableStructurePos(type, s->generator, p.x, p.z, 0))
                continue;
            s->consider(type, p.x, p.z);
        }
    }
}

void searchRegions(Search* s, int type, int regionSize, qint64 centerX, qint64 centerZ, int r)
{
    // Region side in blocks. The floor of 16 keeps a zero region size from becoming a division by
    // zero below.
    const qint64 R = std::max<qint64>(qint64(regionSize) * 16, 16);
    // The extra 16 blocks and one region on each side only widen the walk; consider() drops what
    // lies too far. With R = 512, centre 0 and r 64, regions -2 to 1 are tried on each axis.
    for (qint64 rz = floorDiv(centerZ - r - 16, R) - 1; rz <= floorDiv(centerZ + r + 16, R) + 1; ++rz) {
        for (qint64 rx = floorDiv(centerX - r - 16, R) - 1; rx <= floorDiv(centerX + r + 16, R) + 1; ++rx) {
            worldgen::Pos p;
            if (worldgen::getStructurePos(type, s->mc, s->seed, int(rx), int(rz), &p) &&
                worldgen::isViableStructurePos(type, s->generator, p.x, p.z, 0))
                s->consider(type, p.x, p.z);
        }
    }
}

bool isPerChunk(int type)
{
    return type == worldgen::kBuriedTreasure || type == worldgen::kDesertWell || type == worldgen::kGeode ||
           type == worldgen::kEndGateway || type == worldgen::kEndIsland;
}

} // namespace

int chunkStep(int span)
{
    // Rounds up, so a span of 261 already gives step 2, and 750 gives (750 + 259) / 260 = 3.
    return span <= kMaxChunkSpan ? 1 : (span + kMaxChunkSpan - 1) / kMaxChunkSpan;
}

QList<StructureHit> findStructures(quint64 seed, int mc, int dim, int type, int centerX, int centerZ, int radius,
                                   int maxResults)
{
    if (maxResults <= 0)
        return {};
    const int r = std::clamp(radius, kMinSearchRadius, kMaxSearchRadius);
    // The values follow the member order of Search; reordering its fields means reordering these.
    Search s{seed, mc, dim, double(centerX), double(centerZ), double(r) * double(r), seededGenerator(seed, mc, dim),
             {}};

    QList<int> types;
    if (type >= 0) {
        types << type;
    } else {
        for (const StructType& t : structureTypes(dim))
            types << t.type;
    }

    const ChunkRect chunks = chunkRect(centerX, centerZ, r);
    for (int t : types) {
        // Strongholds and mineshafts have their own walks and are settled before the config
        // lookup. Outside dimension 0 they add nothing.
        if (t == 1000) {
            if (dim == 0)
                searchStrongholds(&s);
            continue;
        }
        if (t == worldgen::kMineshaft) {
            if (dim == 0)
                searchMineshafts(&s, chunks);
            continue;
        }
        worldgen::StructureConfig config;
        // Per-chunk end decorations skip the viability test, which would
        // otherwise keep them out of the other dimensions.
        if (!worldgen::structureConfig(t, mc, &config) || config.dim != worldgen::normalDimension(dim))
            continue;
        if (isPerChunk(t))
            searchPerChunk(&s, t, chunks);
        else
            searchRegions(&s, t, config.regionSize, centerX, centerZ, r);
    }

    std::sort(s.candidates.begin(), s.candidates.end(),
              [](const Candidate& a, const Candidate& b) { return a.distance2 < b.distance2; });
    QList<StructureHit> hits;
    QSet<StructureHit> taken;
    for (const Candidate& c : s.candidates) {
        if (hits.size() >= maxResults)
            break;
        // Equal hits have equal distances, but the sort may leave another hit at that distance
        // between them, so a set is used rather than a comparison with the previous one.
        if (taken.contains(c.hit))
            continue;
        taken.insert(c.hit);
        hits.append(c.hit);
    }
    return hits;
}

} // namespace SeedMap
