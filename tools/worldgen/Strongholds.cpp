/*
 * Walks the stronghold rings one position per call, with all progress held in the iterator that
 * firstStronghold seeds and nextStronghold advances; the order of the random draws decides every
 * later position.
 */
#include "tools/worldgen/Strongholds.h"

#include <cmath>

namespace worldgen {

namespace {

constexpr int kRingSizes[] = {3, 6, 10, 15, 21, 28, 36, 9};
constexpr double kTwoPi = 6.283185307179586;

} // namespace

void firstStronghold(StrongholdIter* it, int /*mc*/, uint64_t seed)
{
    if (!it)
        return;
    *it = StrongholdIter();
    it->random.setSeed(int64_t(seed));
    it->angle = it->random.nextDouble() * kTwoPi;
}

int nextStronghold(StrongholdIter* it, const Generator& /*g*/)
{
    if (!it || it->index >= kStrongholdCount)
        return 0;
    const int ringSize = kRingSizes[it->ring];
    const double distance = 128.0 + 192.0 * it->ring + (it->random.nextDouble() - 0.5) * 80.0;
    const long chunkX = std::lround(std::cos(it->angle) * distance);
    const long chunkZ = std::lround(std::sin(it->angle) * distance);
    it->pos = {int(chunkX * 16), int(chunkZ * 16)};
    ++it->index;
    it->angle += kTwoPi / ringSize;
    if (++it->inRing == ringSize) {
        it->inRing = 0;
        ++it->ring;
        // The last ring draws no new angle. Its ring number is then 8, past the end of kRingSizes,
        // and the index test above keeps it from being used.
        if (it->index < kStrongholdCount)
            it->angle += it->random.nextDouble() * kTwoPi;
    }
    return 1;
}

} // namespace worldgen
