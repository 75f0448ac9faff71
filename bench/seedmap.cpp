// One-core figures of the seed map's functions: 1600 × 1200 maps at scales
// 1, 4 and 32, fresh and from the tile cache, an all-type structure search at
// radius 6000 and the vein section's 640-wide slice. Aims: scale 4 within 2 s
// fresh and 150 ms cached, the search within 1.5 s, the section within 300 ms.
#include "bench/BestTime.h"
#include "tools/seedmap/SeedMapRender.h"
#include "tools/seedmap/StructureSearch.h"
#include "tools/seedmap/VeinSection.h"

#include <cstdio>

// Times SeedMap::render for six pairs of scale and relief, then one structure search and one vein
// section, each through bestSeconds, and prints every figure in milliseconds. Within a pair the
// fresh measurement has to come first, because the cached one is handed the tiles it produced. The
// lambdas write their results or counts to variables outside them, so the printing can use them
// after the timing. The aims are only printed beside the figures and do not affect the exit
// status.
int main()
{
    const quint64 seed = 114514;
    // Volatile, so the additions in the timed lambdas must really be carried out and the rendered
    // results count as used.
    volatile long sink = 0;
    double scale4Fresh = 0;
    double scale4Cached = 0;
    for (int scale : {1, 4, 32}) {
        for (bool relief : {false, true}) {
            SeedMap::MapResult fresh;
            const double freshTime = bestSeconds([&] {
                // The null last argument hands over no tiles, so every repetition renders without
                // help from the one before it.
                fresh = SeedMap::render(seed, 28, 0, 0, 0, 1600, 1200, scale, 533, 400, relief, 320, 300,
                                        SeedMap::TileCallback(), nullptr);
                sink += fresh.structures.size();
            });
            const double cachedTime = bestSeconds([&] {
                const SeedMap::MapResult cached = SeedMap::render(seed, 28, 0, 0, 0, 1600, 1200, scale, 533, 400,
                                                                  relief, 320, 300, SeedMap::TileCallback(),
                                                                  &fresh.tiles);
                sink += cached.structures.size();
            });
            std::printf("render 1600x1200 scale %2d relief %d: fresh %7.1f ms, cached %6.1f ms (%d tiles, %d hits)\n",
                        scale, relief ? 1 : 0, freshTime * 1e3, cachedTime * 1e3, int(fresh.tiles.size()),
                        int(fresh.structures.size()));
            // True for exactly one of the six passes, so the summary's scale 4 figures are those
            // without relief.
            if (scale == 4 && !relief) {
                scale4Fresh = freshTime;
                scale4Cached = cachedTime;
            }
        }
    }

    int found = 0;
    const double searchTime = bestSeconds([&] {
        found = SeedMap::findStructures(seed, 28, 0, -1, 0, 0, 6000, 120).size();
    });
    std::printf("search every overworld type, radius 6000: %.1f ms (%d hits)\n", searchTime * 1e3, found);

    int starts = 0;
    const double sectionTime = bestSeconds([&] {
        const SeedMap::SectionResult r = SeedMap::section(seed, 28, 0, -320, 0, 640, 319, -64, 1, 1);
        starts = r.veinStarts.size();
    });
    std::printf("section 640 wide: %.1f ms (%d vein starts)\n", sectionTime * 1e3, starts);

    std::printf("summary: scale 4 fresh %.0f ms (aim 2000), cached %.0f ms (aim 150), search %.0f ms (aim 1500), "
                "section %.0f ms (aim 300)\n",
                scale4Fresh * 1e3, scale4Cached * 1e3, searchTime * 1e3, sectionTime * 1e3);
    // A sum of container sizes does not reach -1, so this yields 0; the comparison is there to
    // read the sink.
    return sink == -1 ? 1 : 0;
}
