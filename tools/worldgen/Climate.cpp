/*
 * Turns a 1:4 cell into a biome id. cellBiome branches on the dimension: the Nether and the End
 * read two noise fields or fewer directly, while the overworld first gathers five fields into a
 * CellClimate and lets overworldBiome choose from it. Each noise value comes from fieldNoise,
 * which sums octaves of valueNoise, which blends hashed lattice corners. The generator's keys must
 * be filled before a query. The one state kept between calls is a per-thread cache of corners; it
 * changes the cost of a query, not its result.
 */
#include "tools/worldgen/Climate.h"

#include "tools/worldgen/BiomeIds.h"
#include "tools/worldgen/JavaRandom.h"
#include "tools/worldgen/Versions.h"

#include <cmath>

namespace worldgen {

namespace {

// Field numbers into Generator::keys.
enum Field { kContinental, kTemperature, kHumidity, kWeirdness, kErosion, kNetherHeat, kNetherDamp, kEndLand };

// Wavelengths in 1:4 cells. Temperature changes slowly enough that a hot
// cell never lies beside a frozen one, not even 128 blocks apart.
constexpr double kContinentalWave = 512;
constexpr double kTemperatureWave = 640;
constexpr double kHumidityWave = 512;
constexpr double kWeirdnessWave = 192;
constexpr double kErosionWave = 256;
constexpr double kNetherWave = 96;
constexpr double kEndWave = 64;

double lattice(uint64_t key, int64_t ix, int64_t iz)
{
    // The coordinates are multiplied as unsigned numbers, so negative ones wrap instead of
    // overflowing. Two different multipliers keep (1, 0) and (0, 1) from hashing alike.
    const uint64_t h = splitMix64(key ^ (uint64_t(ix) * 0x9E3779B97F4A7C15ULL) ^ (uint64_t(iz) * 0xC2B2AE3D27D4EB4FULL));
    // The top 53 bits of the hash fit a double exactly; scaling by 2 / 2^53 and subtracting 1
    // gives a value from -1 up to, but not including, 1.
    return double(h >> 11) * (2.0 / 9007199254740992.0) - 1.0;
}

double smooth(double t)
{
    // The slope is 0 at t = 0 and t = 1, so adjoining lattice squares meet without a crease. For
    // example, t = 0.25 becomes 0.0625 * 2.5 = 0.15625.
    return t * t * (3.0 - 2.0 * t);
}

// The four corners of the last lattice square each key was asked for: a
// map walks cell by cell, and neighbouring cells mostly share the square of
// every octave, so the corners are hashed once per square, not per cell.
struct LatticeSquare {
    uint64_t key = 0;
    int64_t ix = 0;
    int64_t iz = 0;
    // Tells an unused slot from a real entry for key 0 at square (0, 0), which would otherwise
    // match the defaults above.
    bool filled = false;
    double a = 0, b = 0, c = 0, d = 0;
};

double valueNoise(uint64_t key, double x, double z)
{
    // floor, not a plain cast: x = -0.25 belongs to square -1 with fraction 0.75, whereas a cast
    // would give square 0 and a negative fraction.
    const double fx = std::floor(x);
    const double fz = std::floor(z);
    const int64_t ix = int64_t(fx);
    const int64_t iz = int64_t(fz);
    const double tx = smooth(x - fx);
    const double tz = smooth(z - fz);
    // One slot per key for the keys of one generator (their low bits differ
    // in practice); a clash only costs the hashes again. Per thread, since
    // map tiles render on several.
    thread_local LatticeSquare squares[64];
    // The mask must stay one less than the size of squares, which must be a power of two.
    LatticeSquare& square = squares[(key ^ (key >> 29)) & 63];
    if (!square.filled || square.key != key || square.ix != ix || square.iz != iz) {
        square.key = key;
        square.ix = ix;
        square.iz = iz;
        square.filled = true;
        square.a = lattice(key, ix, iz);
        square.b = lattice(key, ix + 1, iz);
        square.c = lattice(key, ix, iz + 1);
        square.d = lattice(key, ix + 1, iz + 1);
    }
    const double a = square.a;
    const double b = square.b;
    const double c = square.c;
    const double d = square.d;
    // Blends along x on both z edges, then along z between them, so the result stays within the
    // range of the four corners.
    const double top = a + (b - a) * tx;
    const double bottom = c + (d - c) * tx;
    return top + (bottom - top) * tz;
}

int temperatureBand(double t)
{
    // Bands run from 0 (coldest) to 4, and a value on an edge joins the warmer band: exactly -0.30
    // gives 1. oceanBiome indexes five-entry tables with the band, so it must stay in 0..4.
    return t < -0.30 ? 0 : t < -0.10 ? 1 : t < 0.12 ? 2 : t < 0.30 ? 3 : 4;
}

int humidityBand(double h)
{
    return h < -0.30 ? 0 : h < -0.10 ? 1 : h < 0.10 ? 2 : h < 0.30 ? 3 : 4;
}

int oceanBiome(int mc, const CellClimate& c, int band)
{
    const bool deep = c.continental < kDeepOceanEdge;
    // These older rules have a single deep id, so depth is tested before temperature and frozen
    // deep water is kDeepOcean too.
    if (mc < kRules1_13) {
        if (deep)
            return kDeepOcean;
        return band == 0 ? kFrozenOcean : kOcean;
    }
    static constexpr int shallow[5] = {kFrozenOcean, kColdOcean, kOcean, kLukewarmOcean, kWarmOcean};
    // The game never places deep warm ocean; the warmest deep ocean is lukewarm.
    static constexpr int deepIds[5] = {kDeepFrozenOcean, kDeepColdOcean, kDeepOcean, kDeepLukewarmOcean,
                                       kDeepLukewarmOcean};
    return deep ? deepIds[band] : shallow[band];
}

int mountainBiome(int mc, const CellClimate& c, int band, int damp)
{
    // Called for a rise above 0 only. With continental 0.30 and erosion 0.45 the rise is 0.15,
    // which passes 0.12 and gives a peak under the 1.18 rules.
    const double rise = mountainRise(c);
    if (mc >= kRules1_18) {
        if (rise > 0.12)
            return band <= 1 ? (c.weirdness > 0 ? kJaggedPeaks : kFrozenPeaks) : kStonyPeaks;
        if (rise > 0.05)
            return band == 0 ? kSnowySlopes : band == 1 ? kGrove : (mc >= kRules1_20 && band == 2 && damp >= 3) ? kCherryGrove : kMeadow;
        return band <= 1 ? kGrove : kMeadow;
    }
    if (band == 0)
        return kSnowyMountains;
    if (rise < 0.04)
        return kMountainEdge;
    return damp >= 3 ? kWoodedMountains : kMountains;
}

int landBiome(int mc, const CellClimate& c, int band, int damp)
{
    // Weirdness between -0.40 and 0.40 sets neither flag and gives the ordinary biome of the band;
    // both flags can't be set at once.
    const bool odd = c.weirdness > 0.40;
    const bool other = c.weirdness < -0.40;
    switch (band) {
    case 0:
        if (damp <= 1)
            return odd ? kIceSpikes : kSnowyTundra;
        return kSnowyTaiga;
    case 1:
        if (damp == 0)
            return kPlains;
        if (damp <= 2)
            return kTaiga;
        return kGiantTreeTaiga;
    case 2:
        switch (damp) {
        case 0: return odd ? kSunflowerPlains : kPlains;
        case 1: return odd ? kFlowerForest : kForest;
        case 2: return odd ? kTallBirchForest : kBirchForest;
        case 3: return (odd && mc >= kRules1_21_4) ? kPaleGarden : kDarkForest;
        default: return kSwamp;
        }
    case 3:
        switch (damp) {
        case 0: return kSavanna;
        case 1: return kPlains;
        case 2: return kForest;
        case 3:
            if (odd && mc >= kRules1_14)
                return kBambooJungle;
            return other ? kJungleEdge : kJungle;
        default: return mc >= kRules1_19 ? kMangroveSwamp : kJungle;
        }
    default:
        switch (damp) {
        case 0:
        case 1: return kDesert;
        case 2: return odd ? kSavannaPlateau : kSavanna;
        case 3: return odd ? kErodedBadlands : other ? kBadlandsPlateau : kBadlands;
        default: return kWoodedBadlands;
        }
    }
}

int netherBiome(const Generator& g, int64_t cellX, int64_t cellZ)
{
    if (g.mc < kRules1_16)
        return kNetherWastes;
    // Heat is tested before damp, so damp decides only where heat lies within -0.22..0.22. Where
    // both are that mild, the cell is nether wastes.
    const double heat = fieldNoise(g.keys[kNetherHeat], 2, kNetherWave, double(cellX), double(cellZ));
    const double damp = fieldNoise(g.keys[kNetherDamp], 2, kNetherWave, double(cellX), double(cellZ));
    if (heat > 0.22)
        return kCrimsonForest;
    if (heat < -0.22)
        return kWarpedForest;
    if (damp > 0.22)
        return kSoulSandValley;
    if (damp < -0.22)
        return kBasaltDeltas;
    return kNetherWastes;
}

int endBiome(const Generator& g, int64_t cellX, int64_t cellZ)
{
    // Block coordinates of the cell's centre: cell 0 gives 2. Along the x axis cell 255 (1022) is
    // still inside the 1024-block circle and cell 256 (1026) is outside. Doubles keep the squares
    // from overflowing for far cells.
    const double bx = double(cellX) * 4 + 2;
    const double bz = double(cellZ) * 4 + 2;
    if (bx * bx + bz * bz <= 1024.0 * 1024.0)
        return kTheEnd;
    const double land = fieldNoise(g.keys[kEndLand], 2, kEndWave, double(cellX), double(cellZ));
    return land > 0.20 ? kEndHighlands : land > 0.0 ? kEndMidlands : land > -0.20 ? kEndBarrens : kSmallEndIslands;
}

} // namespace

bool isOceanBiome(int id)
{
    // The range test needs the ids from kWarmOcean to kDeepFrozenOcean to hold oceans only.
    // cellHeight uses this answer to choose between sea floor and land.
    return id == kOcean || id == kFrozenOcean || id == kDeepOcean || (id >= kWarmOcean && id <= kDeepFrozenOcean);
}

uint64_t noiseKey(uint64_t seed, int field, int octave)
{
    // Numbers each pair of field and octave: field 1, octave 0 gives 5. Octave must stay in 0..3,
    // or it would share a key with the next field.
    return splitMix64(seed + uint64_t(field * 4 + octave + 1) * 0x9E3779B97F4A7C15ULL);
}

double fieldNoise(const uint64_t* keys, int octaves, double wavelength, double x, double z)
{
    // Each octave has half the amplitude and half the wavelength of the one before. Dividing by
    // the total weight, 1.75 for three octaves, keeps the result in -1..1. octaves must be at
    // least 1, since 0 would divide by zero, and no more than the keys behind the pointer.
    double sum = 0;
    double weight = 0;
    double amplitude = 1;
    for (int o = 0; o < octaves; ++o) {
        sum += amplitude * valueNoise(keys[o], x / wavelength, z / wavelength);
        weight += amplitude;
        amplitude *= 0.5;
        wavelength *= 0.5;
    }
    return sum / weight;
}

CellClimate overworldClimate(const Generator& g, int64_t cellX, int64_t cellZ)
{
    const double x = double(cellX);
    const double z = double(cellZ);
    CellClimate c;
    c.continental = fieldNoise(g.keys[kContinental], 4, kContinentalWave, x, z);
    c.temperature = fieldNoise(g.keys[kTemperature], 3, kTemperatureWave, x, z);
    c.humidity = fieldNoise(g.keys[kHumidity], 3, kHumidityWave, x, z);
    c.weirdness = fieldNoise(g.keys[kWeirdness], 2, kWeirdnessWave, x, z);
    c.erosion = fieldNoise(g.keys[kErosion], 2, kErosionWave, x, z);
    return c;
}

double mountainRise(const CellClimate& c)
{
    if (c.continental < 0.05 || c.erosion < 0.30)
        return 0;
    // The second factor grows from 0 to 1 as continental goes from 0.05 to 0.175, so mountains
    // start gently near the coast. With continental 0.10 and erosion 0.50 the rise is 0.20 * 0.4 =
    // 0.08.
    return (c.erosion - 0.30) * std::min(1.0, (c.continental - 0.05) * 8.0);
}

int overworldBiome(int mc, const CellClimate& c)
{
    const int band = temperatureBand(c.temperature);
    const int damp = humidityBand(c.humidity);
    // The tests run from sea to inland, and the first match wins. Mushroom fields are the one
    // non-ocean biome given below kOceanEdge.
    if (c.continental < kOceanEdge) {
        if (c.continental < -0.45 && c.weirdness > 0.45)
            return kMushroomFields;
        return oceanBiome(mc, c, band);
    }
    if (c.continental < kBeachEdge) {
        if (c.erosion > 0.35)
            return kStoneShore;
        return band == 0 ? kSnowyBeach : kBeach;
    }
    // Mountains come before rivers, so a river stops at a mountain instead of cutting through it.
    if (mountainRise(c) > 0)
        return mountainBiome(mc, c, band, damp);
    // Weirdness changes smoothly, so the cells where it is close to 0 form narrow winding bands,
    // which become the rivers.
    if (std::fabs(c.weirdness) < 0.02 && c.continental < 0.45)
        return band == 0 ? kFrozenRiver : kRiver;
    return landBiome(mc, c, band, damp);
}

int cellBiome(const Generator& g, int64_t cellX, int64_t cellZ)
{
    if (g.dim == kNether)
        return netherBiome(g, cellX, cellZ);
    if (g.dim == kEnd)
        return endBiome(g, cellX, cellZ);
    return overworldBiome(g.mc, overworldClimate(g, cellX, cellZ));
}

} // namespace worldgen
