// One-core figures of the world-generation layer: a map tile of biomes at
// scale 4 and at scale 1, a point query, a height grid, structure attempts
// and the strongholds. The aim (a real generator's figures, stated because
// none can run here): one tile in 30 ms (about 3.2 M cells/s at scale 4), a
// point query in 2 µs, 10,000 attempts in 5 ms.
#include "bench/BestTime.h"
#include "tools/worldgen/WorldGen.h"

#include <cstdio>
#include <vector>

using namespace worldgen;

int main()
{
    Generator g;
    setupGenerator(&g, 28);
    applySeed(&g, 0, 114514);
    volatile long sink = 0;

    const auto tile = [&](int scale) {
        Range r;
        r.scale = scale;
        r.x = -161;
        r.z = -151;
        r.sx = 322;
        r.sz = 302;
        std::vector<int> ids = cacheForRange(g, r);
        return bestSeconds([&] {
            generateBiomes(g, ids.data(), ids.size(), r);
            sink += ids[0];
        });
    };
    const double tile4 = tile(4);
    const double tile1 = tile(1);
    const double cells = 322.0 * 302.0;
    std::printf("tile 322 x 302 at scale 4: %.1f ms, %.2f M cells/s (aim 30 ms, 3.2 M cells/s)\n", tile4 * 1e3,
                cells / tile4 / 1e6);
    std::printf("tile 322 x 302 at scale 1: %.1f ms, %.2f M cells/s\n", tile1 * 1e3, cells / tile1 / 1e6);

    const int points = 100000;
    const double point = bestSeconds([&] {
        for (int i = 0; i < points; ++i)
            sink += biomeAt(g, 1, i * 37 - 1000000, 319, i * 53);
    });
    std::printf("point query: %.2f us (aim 2 us)\n", point / points * 1e6);

    SurfaceNoise noise;
    initSurfaceNoise(&noise, 0, 114514);
    std::vector<float> heights(80 * 75);
    const double grid = bestSeconds([&] {
        approxHeights(heights.data(), nullptr, heights.size(), g, noise, -40, -37, 80, 75);
        sink += long(heights[0]);
    });
    std::printf("height grid 80 x 75: %.2f ms\n", grid * 1e3);

    const double attempts = bestSeconds([&] {
        for (int i = 0; i < 10000; ++i) {
            Pos p;
            if (getStructurePos(kVillage, 28, 114514, i % 100 - 50, i / 100 - 50, &p))
                sink += p.x;
        }
    });
    std::printf("10,000 structure attempts: %.2f ms (aim 5 ms)\n", attempts * 1e3);

    const double strongholds = bestSeconds([&] {
        StrongholdIter it;
        firstStronghold(&it, 28, 114514);
        while (nextStronghold(&it, g) > 0)
            sink += it.pos.x;
    });
    std::printf("128 strongholds: %.3f ms\n", strongholds * 1e3);
    std::printf("summary: tile@4 %.1f ms, point %.2f us, attempts %.2f ms\n", tile4 * 1e3, point / points * 1e6,
                attempts * 1e3);
    return 0;
}
