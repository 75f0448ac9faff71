/*
 * Computes where each structure type is attempted and whether the world at that place suits it. A
 * table of placement rules feeds structureConfig; getStructurePos takes the matching rule and
 * replays the random draws for one region or chunk. isViableStructurePos is a separate second step
 * that tests dimension, biome and a few extra draws, and does not check that an attempt was made
 * at the position. Nothing is kept between calls: each result follows from the arguments, so the
 * order and number of draws within a function must stay as they are.
 */
#include "tools/worldgen/Structures.h"

#include "tools/worldgen/Arithmetic.h"
#include "tools/worldgen/BiomeIds.h"
#include "tools/worldgen/Climate.h"
#include "tools/worldgen/JavaRandom.h"
#include "tools/worldgen/Versions.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <initializer_list>

namespace worldgen {

namespace {

// One row of the table. The rule set ranges of a type do not overlap, so the first row that
// matches is the only one.
struct PlacementRule {
    int type;
    int from;  // first rule set (inclusive)
    int to;    // last rule set (inclusive)
    int spacing;
    int separation;
    int64_t salt;
    Placement placement;
};

// Rows ending here run on to the newest rule set, so they stretch by themselves when kNewestRules
// is raised.
constexpr int kLast = kNewestRules;

// Every structure's placement by rule set. Region types: spacing and
// separation in chunks and the salt added to the region seed.
constexpr PlacementRule kRules[] = {
    {kDesertPyramid, 15, kLast, 32, 8, 14357617, Placement::Region},
    {kJungleTemple, 15, 15, 32, 8, 14357617, Placement::Region},
    {kJungleTemple, 16, kLast, 32, 8, 14357619, Placement::Region},
    {kSwampHut, 15, 15, 32, 8, 14357617, Placement::Region},
    {kSwampHut, 16, kLast, 32, 8, 14357620, Placement::Region},
    {kIgloo, 15, 15, 32, 8, 14357617, Placement::Region},
    {kIgloo, 16, kLast, 32, 8, 14357618, Placement::Region},
    {kVillage, 15, 21, 32, 8, 10387312, Placement::Region},
    {kVillage, 22, kLast, 34, 8, 10387312, Placement::Region},
    {kOceanRuin, 16, 19, 16, 8, 14357621, Placement::Region},
    {kOceanRuin, 20, kLast, 20, 8, 14357621, Placement::Region},
    {kShipwreck, 16, 19, 16, 8, 165745295, Placement::Region},
    {kShipwreck, 20, kLast, 24, 4, 165745295, Placement::Region},
    {kMonument, 15, kLast, 32, 5, 10387313, Placement::RegionTriangular},
    {kMansion, 15, kLast, 80, 20, 10387319, Placement::RegionTriangular},
    {kOutpost, 17, kLast, 32, 8, 165745296, Placement::Region},
    {kRuinedPortal, 20, kLast, 40, 15, 34222645, Placement::Region},
    {kRuinedPortalNether, 20, 21, 25, 10, 34222645, Placement::Region},
    {kRuinedPortalNether, 22, kLast, 40, 15, 34222645, Placement::Region},
    {kAncientCity, 24, kLast, 24, 8, 20083232, Placement::Region},
    {kBuriedTreasure, 16, kLast, 1, 0, 10387320, Placement::BuriedTreasure},
    {kMineshaft, 15, kLast, 1, 0, 0, Placement::Mineshaft},
    {kDesertWell, 15, kLast, 1, 0, 1000, Placement::Decoration},
    {kGeode, 21, kLast, 1, 0, 24, Placement::Decoration},
    {kFortress, 15, 19, 16, 0, 0, Placement::OldFortress},
    {kFortress, 20, kLast, 27, 4, 30084232, Placement::Region},
    {kBastion, 20, kLast, 27, 4, 30084232, Placement::Region},
    {kEndCity, 15, kLast, 20, 11, 10387313, Placement::RegionTriangular},
    {kEndGateway, 15, kLast, 1, 0, 700, Placement::Decoration},
    {kEndIsland, 15, kLast, 1, 0, 14, Placement::Decoration},
    {kTrailRuins, 25, kLast, 34, 8, 83469867, Placement::Region},
    {kTrialChambers, 26, kLast, 34, 12, 94251327, Placement::Region},
};

int structureDimension(int type)
{
    switch (type) {
    case kRuinedPortalNether:
    case kFortress:
    case kBastion:
        return kNether;
    case kEndCity:
    case kEndGateway:
    case kEndIsland:
        return kEnd;
    default:
        return kOverworld;
    }
}

// Random(rx·341873128712 + rz·132897987541 + seed + salt), in Java's long arithmetic.
JavaRandom regionRandom(uint64_t seed, int regionX, int regionZ, int64_t salt)
{
    int64_t s = wrapAdd(wrapMul(regionX, 341873128712LL), wrapMul(regionZ, 132897987541LL));
    s = wrapAdd(wrapAdd(s, int64_t(seed)), salt);
    return JavaRandom(s);
}

// Java's int xor of two chunk-derived ints, widened to long and xor-ed with the seed.
int64_t xorSeed(int32_t a, int32_t b, uint64_t seed)
{
    // The xor is done in 32 bits and widened with its sign afterwards: a = -1 and b = 0 give -1,
    // which flips all 64 bits of the seed. Shifting as unsigned avoids overflowing a signed int.
    const int32_t mixed = int32_t(uint32_t(a) ^ (uint32_t(b) << 4));
    return int64_t(mixed) ^ int64_t(seed);
}

// Works in 64 bits so that the range test sees the true value: chunk 134217727 with offset 15
// gives exactly INT_MAX, and the next chunk is refused.
bool toBlock(int64_t chunk, int offset, int* out)
{
    const int64_t block = chunk * 16 + offset;
    if (block < INT_MIN || block > INT_MAX)
        return false;
    *out = int(block);
    return true;
}

// Fills a local first, so *pos stays untouched when either axis is out of range. A null pos turns
// the call into a plain yes or no.
bool chunkPos(int64_t chunkX, int64_t chunkZ, int offsetX, int offsetZ, Pos* pos)
{
    Pos p;
    if (!toBlock(chunkX, offsetX, &p.x) || !toBlock(chunkZ, offsetZ, &p.z))
        return false;
    if (pos)
        *pos = p;
    return true;
}

// Gives each (seed, type, chunk, draw) its own hash, so callers number their draws instead of
// advancing a generator. Casting chunkZ through uint32_t keeps a negative z from spilling into the
// upper half, which holds x.
uint64_t decorationHash(uint64_t seed, int type, int chunkX, int chunkZ, int draw)
{
    const uint64_t chunk = (uint64_t(uint32_t(chunkX)) << 32) | uint32_t(chunkZ);
    const uint64_t base = splitMix64(seed ^ splitMix64(uint64_t(type) * 0xA24BAED4963EE407ULL));
    return splitMix64(base ^ splitMix64(chunk + uint64_t(draw) * 0x9FB21C651E98DF25ULL));
}

// The comparison is strict: (1024, 0) is not far enough, (1025, 0) is.
bool farFromEndCentre(int64_t blockX, int64_t blockZ)
{
    return blockX * blockX + blockZ * blockZ > int64_t(1024) * 1024;
}

// For these types the salt is not added to a seed; it is the divisor of the chance, so 1000 means
// one chunk in a thousand. A new Decoration row therefore needs a salt above zero. End islands
// take their own path and report the first island of the chunk.
bool decorationPos(const StructureConfig& config, uint64_t seed, int chunkX, int chunkZ, Pos* pos)
{
    if (config.type == kEndIsland) {
        Pos3 island;
        if (endIslands(kNewestRules, seed, chunkX, chunkZ, &island, 1) < 1)
            return false;
        if (pos)
            *pos = {island.x, island.z};
        return true;
    }
    const uint64_t chance = decorationHash(seed, config.type, chunkX, chunkZ, 0);
    if (chance % uint64_t(config.salt) != 0)
        return false;
    const uint64_t offset = decorationHash(seed, config.type, chunkX, chunkZ, 1);
    // The low four bits give x and the next four give z, each 0 to 15 within the chunk.
    return chunkPos(chunkX, chunkZ, int(offset & 15), int((offset >> 4) & 15), pos);
}

// Whether the chunk starts a mineshaft. The factors a and b come from the world seed and are the
// same for every chunk, so the caller draws them once. The generator is copied, which leaves the
// caller's own unchanged.
bool mineshaftInChunk(int mc, const JavaRandom& stream, int64_t a, int64_t b, uint64_t seed, int chunkX, int chunkZ)
{
    JavaRandom random = stream;
    random.setSeed(wrapMul(chunkX, a) ^ wrapMul(chunkZ, b) ^ int64_t(seed));
    if (mc == kRules1_12) {
        // This draw is thrown away on purpose; without it the chance below would read a different
        // number.
        random.nextInt();
        if (random.nextDouble() >= 0.004)
            return false;
        // Thins out mineshafts near the centre. At chunk (0, 0) the reach is 0 and the test can't
        // pass, at reach 40 it passes for 40 of the 80 values, and from 80 on it passes for all of
        // them.
        const int64_t reach = std::max(std::llabs(int64_t(chunkX)), std::llabs(int64_t(chunkZ)));
        return random.nextInt(80) < reach;
    }
    return random.nextDouble() < 0.004;
}

bool inBiomes(int biome, std::initializer_list<int> ids)
{
    for (int id : ids) {
        if (id == biome)
            return true;
    }
    return false;
}

// Looks for a village attempt at most 10 chunks away on both axes. It visits each region the 21 by
// 21 chunk square touches, which is no more than two per axis at spacings of 32 or 34. Only the
// attempt counts; the biome at the village is not tested.
bool villageAttemptNear(const Generator& g, int chunkX, int chunkZ)
{
    StructureConfig village;
    if (!structureConfig(kVillage, g.mc, &village))
        return false;
    const int64_t size = village.regionSize;
    for (int64_t rz = floorDiv(int64_t(chunkZ) - 10, size); rz <= floorDiv(int64_t(chunkZ) + 10, size); ++rz) {
        for (int64_t rx = floorDiv(int64_t(chunkX) - 10, size); rx <= floorDiv(int64_t(chunkX) + 10, size); ++rx) {
            Pos p;
            if (!getStructurePos(kVillage, g.mc, g.seed, int(rx), int(rz), &p))
                continue;
            // A region can touch the square while its attempt lies outside it, so the distance is
            // tested again for the position itself.
            if (std::llabs(floorDiv(p.x, 16) - chunkX) <= 10 && std::llabs(floorDiv(p.z, 16) - chunkZ) <= 10)
                return true;
        }
    }
    return false;
}

bool villageBiome(int mc, int biome)
{
    return inBiomes(biome, {kPlains, kDesert, kSavanna, kTaiga, kMeadow}) || (mc >= kRules1_14 && biome == kSnowyTundra);
}

// The climate is looked up by cells of 4 blocks, hence the division of both coordinates.
bool inland(const Generator& g, int blockX, int blockZ)
{
    const CellClimate c = overworldClimate(g, floorDiv(blockX, 4), floorDiv(blockZ, 4));
    return c.continental >= kInlandEdge;
}

} // namespace

// A null config only asks whether the type exists. On false, config is left as it was.
bool structureConfig(int type, int mc, StructureConfig* config)
{
    mc = clampRules(mc);
    for (const PlacementRule& rule : kRules) {
        if (rule.type != type || mc < rule.from || mc > rule.to)
            continue;
        if (config) {
            config->type = type;
            config->regionSize = rule.spacing;
            config->chunkRange = rule.spacing - rule.separation;
            config->salt = rule.salt;
            config->dim = structureDimension(type);
            config->placement = rule.placement;
        }
        return true;
    }
    return false;
}

// On false, *pos is not written; a null pos only asks whether there is an attempt.
bool getStructurePos(int type, int mc, uint64_t seed, int regionX, int regionZ, Pos* pos)
{
    mc = clampRules(mc);
    StructureConfig config;
    if (!structureConfig(type, mc, &config))
        return false;
    switch (config.placement) {
    case Placement::Region:
    case Placement::RegionTriangular: {
        // Fortress and bastion share spacing, separation and salt from 1.16 on, so both get the
        // same position here; netherComplexAt tells which of them the region holds.
        JavaRandom random = regionRandom(seed, regionX, regionZ, config.salt);
        const int range = config.chunkRange;
        int offsetX = 0;
        int offsetZ = 0;
        if (config.placement == Placement::Region) {
            // X must be drawn before Z, in separate statements. For a village under 1.18 the range
            // is 34 - 8 = 26, so region 1 can use chunks 34 to 59, which are blocks 544 to 944.
            offsetX = random.nextInt(range);
            offsetZ = random.nextInt(range);
        } else {
            // The mean of two draws favours the middle: a monument has range 32 - 5 = 27, so its
            // offsets run from 0 to 26 and gather around 13.
            offsetX = (random.nextInt(range) + random.nextInt(range)) / 2;
            offsetZ = (random.nextInt(range) + random.nextInt(range)) / 2;
        }
        return chunkPos(int64_t(regionX) * config.regionSize + offsetX,
                        int64_t(regionZ) * config.regionSize + offsetZ, 0, 0, pos);
    }
    case Placement::OldFortress: {
        JavaRandom random(xorSeed(regionX, regionZ, seed));
        // The first number is discarded, and the draws after it depend on that.
        random.nextInt();
        if (random.nextInt(3) != 0)
            return false;
        // Offsets run from 4 to 11, which keeps the fortress away from the edges of its 16-chunk
        // region.
        const int offsetX = 4 + random.nextInt(8);
        const int offsetZ = 4 + random.nextInt(8);
        return chunkPos(int64_t(regionX) * 16 + offsetX, int64_t(regionZ) * 16 + offsetZ, 0, 0, pos);
    }
    case Placement::BuriedTreasure: {
        JavaRandom random = regionRandom(seed, regionX, regionZ, config.salt);
        if (random.nextFloat() >= 0.01f)
            return false;
        // The region is the chunk itself and the spot in it is fixed at (9, 9): chunk 2 gives
        // block 41.
        return chunkPos(regionX, regionZ, 9, 9, pos);
    }
    case Placement::Mineshaft: {
        Pos found;
        // Asks for a range of a single chunk, so single lookups and area scans give the same
        // answer.
        if (mineshafts(mc, seed, regionX, regionZ, regionX, regionZ, &found, 1) < 1)
            return false;
        if (pos)
            *pos = found;
        return true;
    }
    case Placement::Decoration:
        return decorationPos(config, seed, regionX, regionZ, pos);
    }
    return false;
}

bool isViableStructurePos(int type, const Generator& g, int blockX, int blockZ, unsigned /*flags*/)
{
    StructureConfig config;
    // The type and dimension are settled before the biome is sampled.
    if (!structureConfig(type, g.mc, &config) || config.dim != g.dim)
        return false;
    const int biome = biomeAt(g, 1, blockX, 0, blockZ);
    const int chunkX = int(floorDiv(blockX, 16));
    const int chunkZ = int(floorDiv(blockZ, 16));
    switch (type) {
    case kDesertPyramid:
        return inBiomes(biome, {kDesert, kDesertHills, kDesertVariant});
    case kJungleTemple:
        return inBiomes(biome, {kJungle, kJungleHills, kBambooJungle, kBambooJungleHills});
    case kSwampHut:
        return inBiomes(biome, {kSwamp, kSwampVariant});
    case kIgloo:
        return inBiomes(biome, {kSnowyTundra, kSnowyTaiga, kSnowyTaigaHills, kSnowySlopes});
    case kVillage:
        return villageBiome(g.mc, biome);
    case kOceanRuin:
        return isOceanBiome(biome);
    case kShipwreck:
        return isOceanBiome(biome) || biome == kBeach || biome == kSnowyBeach;
    case kMonument:
        return inBiomes(biome, {kDeepOcean, kDeepWarmOcean, kDeepLukewarmOcean, kDeepColdOcean, kDeepFrozenOcean});
    case kMansion:
        return inBiomes(biome, {kDarkForest, kDarkForestVariant, kPaleGarden});
    case kOutpost:
        if (!villageBiome(g.mc, biome) &&
            !inBiomes(biome, {kGrove, kSnowySlopes, kJaggedPeaks, kFrozenPeaks, kStonyPeaks, kCherryGrove}))
            return false;
        // The one-in-five draw comes first because it is cheap and spares most candidates the
        // search through the village regions.
        return outpostDrawPasses(g.seed, chunkX, chunkZ) && !villageAttemptNear(g, chunkX, chunkZ);
    case kAncientCity:
        return !isOceanBiome(biome) && biome != kRiver && biome != kFrozenRiver && inland(g, blockX, blockZ);
    case kBuriedTreasure:
        return biome == kBeach || biome == kSnowyBeach;
    case kDesertWell:
        return inBiomes(biome, {kDesert, kDesertHills, kDesertVariant});
    case kTrailRuins:
        return inBiomes(biome, {kTaiga, kSnowyTaiga, kGiantTreeTaiga, kBirchForest, kTallBirchForest, kJungle});
    case kFortress:
    case kBastion: {
        // Only fortresses get here under the older rules, as bastions have no row in the table
        // before 1.16 and were turned away above.
        if (g.mc < kRules1_16)
            return true;
        const int regionX = int(floorDiv(chunkX, config.regionSize));
        const int regionZ = int(floorDiv(chunkZ, config.regionSize));
        // Both types are attempted at the same spot, so this test keeps them from both being
        // viable there. A region that drew a bastion in basalt deltas ends up with neither.
        if (netherComplexAt(g.mc, g.seed, regionX, regionZ) != type)
            return false;
        return type == kFortress || biome != kBasaltDeltas;
    }
    case kEndCity:
        return (biome == kEndMidlands || biome == kEndHighlands) && farFromEndCentre(blockX, blockZ);
    case kEndGateway:
        return biome == kEndHighlands;
    case kEndIsland:
        return farFromEndCentre(blockX, blockZ);
    default:
        // Mineshafts, geodes, ruined portals and trial chambers: anywhere in their dimension.
        return true;
    }
}

// Counts on past capacity, so a caller can ask with capacity 0 first and then size its buffer.
// Chunks whose origin falls outside the int range are not counted. An inverted range gives 0.
int mineshafts(int mc, uint64_t seed, int chunkX0, int chunkZ0, int chunkX1, int chunkZ1, Pos* out, int capacity)
{
    mc = clampRules(mc);
    if (chunkX1 < chunkX0 || chunkZ1 < chunkZ0)
        return 0;
    JavaRandom stream{int64_t(seed)};
    // Two statements fix the order: a, drawn first, belongs to x and b to z.
    const int64_t a = stream.nextLong();
    const int64_t b = stream.nextLong();
    int count = 0;
    // The 64-bit counters let the loops end even when the last chunk is INT_MAX.
    for (int64_t cz = chunkZ0; cz <= chunkZ1; ++cz) {
        for (int64_t cx = chunkX0; cx <= chunkX1; ++cx) {
            if (!mineshaftInChunk(mc, stream, a, b, seed, int(cx), int(cz)))
                continue;
            Pos p;
            if (!chunkPos(cx, cz, 0, 0, &p))
                continue;
            if (out && count < capacity)
                out[count] = p;
            if (count < INT_MAX)
                ++count;
        }
    }
    return count;
}

// Uses draw 0 for the chance, 1 for the second island, and 2 and 3 for the positions, so the first
// island is the same whether or not there is a second.
int endIslands(int /*mc*/, uint64_t seed, int chunkX, int chunkZ, Pos3* out, int capacity)
{
    // Measured from the middle of the chunk: with z chunk 0, chunk 63 (block 1016) is too close
    // and chunk 64 (block 1032) is far enough.
    if (!farFromEndCentre(int64_t(chunkX) * 16 + 8, int64_t(chunkZ) * 16 + 8))
        return 0;
    if (decorationHash(seed, kEndIsland, chunkX, chunkZ, 0) % 14 != 0)
        return 0;
    const bool second = decorationHash(seed, kEndIsland, chunkX, chunkZ, 1) % 4 == 0;
    const int count = second ? 2 : 1;
    int written = 0;
    for (int i = 0; i < count; ++i) {
        const uint64_t h = decorationHash(seed, kEndIsland, chunkX, chunkZ, 2 + i);
        Pos p;
        if (!chunkPos(chunkX, chunkZ, int(h & 15), int((h >> 4) & 15), &p))
            return written;
        if (out && written < capacity)
            out[written] = {p.x, 55 + int((h >> 8) % 16), p.z};
        ++written;
    }
    return written;
}

// The shift by 4 makes the 16 by 16 chunks of a square share one draw: chunks 0 to 15 all get the
// same answer.
bool outpostDrawPasses(uint64_t seed, int chunkX, int chunkZ)
{
    JavaRandom random(xorSeed(chunkX >> 4, chunkZ >> 4, seed));
    random.nextInt();
    return random.nextInt(5) == 0;
}

int netherComplexAt(int mc, uint64_t seed, int regionX, int regionZ)
{
    mc = clampRules(mc);
    if (mc < kRules1_16)
        return kFortress;
    if (mc < kRules1_18) {
        // Replays the attempt made by getStructurePos. The salt and the bound 23 (27 - 4) repeat
        // the table's rows, and the two discarded draws are the x and z offsets; the third draw
        // then decides. A change to those rows must be made here too.
        JavaRandom random = regionRandom(seed, regionX, regionZ, 30084232);
        random.nextInt(23);
        random.nextInt(23);
        return random.nextInt(5) < 2 ? kFortress : kBastion;
    }
    // Hashes with kFortress whichever type is being asked about, so the answer for a region is the
    // same for both.
    return decorationHash(seed, kFortress, regionX, regionZ, 0) % 5 < 2 ? kFortress : kBastion;
}

} // namespace worldgen
