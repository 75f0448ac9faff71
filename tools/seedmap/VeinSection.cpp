/*
 * Draws a vertical slice of a world as an image with one pixel per sampled block. section checks
 * the request, samples the terrain heights, settles the top row and lets generateVeins collect
 * vein blocks in a hash; then it colours each pixel from the terrain, the cave or lava noise and
 * that hash. Veins and noise depend only on the seed, the dimension and block coordinates, so
 * neighbouring slices agree. The vein stream is sequential: adding, removing or reordering a draw
 * changes every vein after it in that chunk.
 */
#include "tools/seedmap/VeinSection.h"

#include "tools/seedmap/SeedMapQueries.h"
#include "tools/worldgen/Arithmetic.h"
#include "tools/worldgen/Heights.h"

#include <QHash>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace SeedMap {

namespace {

using worldgen::floorDiv;

constexpr quint64 kOverworldVeinKey = 0x1B2C3D4E;
constexpr quint64 kNetherVeinKey = 0x5A7F3C9B;

// All colours are opaque and thus not 0, which lets section use 0 for a pixel that has no base
// material.
constexpr QRgb kBackground = 0xFF0E1116;
constexpr QRgb kWater = 0xFF2A4FA0;
constexpr QRgb kBedrock = 0xFF1A1A1A;
constexpr QRgb kStone = 0xFF7C7C7C;
constexpr QRgb kDeepslate = 0xFF3A3A45;
constexpr QRgb kNetherrack = 0xFF6B3B33;
constexpr QRgb kLava = 0xFFE0531F;
constexpr QRgb kEndStone = 0xFFE8E3C8;
constexpr QRgb kGrass = 0xFF5BA83A;
constexpr QRgb kSand = 0xFFD9CB8E;
constexpr QRgb kDirt = 0xFF7A5A3A;

constexpr int kWorldBottom = -64;
constexpr int kWorldTop = 319;

// The small linear-congruential stream the vein model draws from.
class VeinRandom {
public:
    explicit VeinRandom(quint64 seed) : m_state(seed) {}

    // The product may wrap at 64 bits without harm, since only the low 48 are kept.
    void step() { m_state = (m_state * 0x5DEECE66DULL + 11) & ((quint64(1) << 48) - 1); }
    // The top 4 of the 48 bits, 0 to 15, serve as a block offset within a chunk. The range holds
    // only after a step, because the constructor stores all 64 bits of the seed.
    int top4() const { return int(m_state >> 44); }
    // The top 31 bits, so the int is never negative.
    int bits() const { return int(m_state >> 17); }

    // A number from 0 to n - 1. Even n of 1 or less uses up one step, so the stream moves on
    // whatever the range.
    int below(int n)
    {
        if (n <= 1) {
            step();
            return 0;
        }
        if ((n & (n - 1)) == 0) {
            step();
            // For a power of two the high bits are scaled: n = 4 with bits 2^30 gives 2^32 >> 31 =
            // 2.
            return int((qint64(n) * bits()) >> 31);
        }
        for (;;) {
            step();
            const int b = bits();
            const int v = b % n;
            // Draws again when b falls in the incomplete last group of n values, which would
            // favour small results. For n = 3 the two highest values, 2147483646 and 2147483647,
            // are rejected. The sum is 64-bit because it can pass INT32_MAX.
            if (qint64(b) - v + (n - 1) <= INT32_MAX)
                return v;
        }
    }

private:
    quint64 m_state;
};

quint64 mix(quint64 v)
{
    return v * (v * 6364136223846793005ULL + 1442695040888963407ULL);
}

// The coordinates enter at different stages, so swapping them does not simply give the same seed.
// Negative ones wrap to unsigned values, which is well defined.
quint64 chunkSeed(quint64 s, qint64 cx, qint64 cz)
{
    const quint64 a = mix(s + quint64(cx));
    const quint64 b = mix(a + quint64(cz)) + quint64(cx);
    return mix(b) + quint64(cz);
}

// Packs x into the high half and y into the low half. The step through quint32 keeps a negative y
// from filling the high half with ones: (-1, -64) becomes 0xFFFFFFFFFFFFFFC0.
quint64 blockKey(qint64 x, qint64 y)
{
    return (quint64(quint32(qint32(x))) << 32) | quint64(quint32(qint32(y)));
}

int truncated(qint64 coordinate, double factor)
{
    return int(double(coordinate) * factor);
}

// The cave and lava fields: two octaves of lattice noise and a stretched one.
double fieldValue(quint64 seed, qint64 bx, qint64 by, qint64 bz, quint64 k1, quint64 k2, quint64 k3)
{
    // Nothing is interpolated: each term is constant over a box, here about 17 blocks a side and
    // about 6 for the next.
    const double p = latticeNoise(truncated(bx, 0.06), truncated(by, 0.06), truncated(bz, 0.06), seed ^ k1);
    const double q = latticeNoise(truncated(bx, 0.16), truncated(by, 0.16), truncated(bz, 0.16), seed ^ k2);
    // The small y factor makes these boxes about 40 blocks tall but only 12 or 13 wide, which
    // stretches the shapes upwards.
    const double w = latticeNoise(truncated(bx, 0.08), truncated(by, 0.025), truncated(bz, 0.08), seed ^ k3);
    // Centred on 0 and within -0.675 to 0.675: the octaves add at most 0.425 either way and the
    // stretched term 0.25. The thresholds in section are set against this range.
    return (0.7 * p + 0.3 * q - 0.5) * 0.85 + (w - 0.5) * 0.5;
}

double caveValue(quint64 seed, qint64 bx, qint64 by, qint64 bz)
{
    return fieldValue(seed, bx, by, bz, 0xC0FFEE, 0x1E3BA89, 0x6B3201);
}

// Keys of its own keep the lava from following the caves. section takes high values as lava and
// low ones of caveValue as caves.
double lavaValue(quint64 seed, qint64 bx, qint64 by, qint64 bz)
{
    return fieldValue(seed, bx, by, bz, 0xC0FFBB, 0x1E3BADC, 0x6B3254);
}

// Walks every vein that can reach the slice; keeps the blocks within 2 of z.
void generateVeins(quint64 seed, int dim, qint64 x, qint64 z, qint64 width, QHash<quint64, QRgb>* veinMap,
                   QList<QPoint>* starts)
{
    const QList<VeinRule> rules = veinRules(dim);
    const quint64 dimensionKey = dim == -1 ? kNetherVeinKey : kOverworldVeinKey;
    for (int n = 0; n < rules.size(); ++n) {
        const VeinRule& rule = rules[n];
        // The rule's position is part of the seed, so inserting or moving a rule changes the veins
        // of those whose position shifts.
        const quint64 s = seed ^ dimensionKey ^ (0x27D4EB2FULL + quint64(n) * 0x9E3779B9ULL);
        const QRgb colour = 0xFF000000u | rule.colour;
        // A vein moves at most one block per axis and step, so the longest rule, 17 steps, ends at
        // most 16 blocks from its start. One extra chunk in x and 24 blocks in z cover that,
        // including the 2 blocks of depth; longer rules would need wider ranges.
        for (qint64 cx = floorDiv(x, 16) - 1; cx <= floorDiv(x + width, 16) + 1; ++cx) {
            for (qint64 cz = floorDiv(z - 24, 16); cz <= floorDiv(z + 24, 16); ++cz) {
                VeinRandom random(chunkSeed(s, cx, cz));
                for (int v = 0; v < rule.perChunk; ++v) {
                    random.step();
                    qint64 vx = cx * 16 + random.top4();
                    // Both ends are possible, hence the + 1: from -64 to 256 there are 321
                    // heights.
                    qint64 vy = rule.minY + random.below(rule.maxY - rule.minY + 1);
                    random.step();
                    qint64 vz = cz * 16 + random.top4();
                    const qint64 startX = vx;
                    const qint64 startY = vy;
                    const qint64 startZ = vz;
                    for (int k = 0; k < rule.steps; ++k) {
                        // Each block visited is written, replacing any already there, so where
                        // veins cross the later rule shows.
                        if (std::llabs(vz - z) <= 2)
                            veinMap->insert(blockKey(vx, vy), colour);
                        vx += random.below(3) - 1;
                        vy += random.below(3) - 1;
                        vz += random.below(3) - 1;
                        // Leaving the world ends this vein early; the next one goes on from
                        // wherever the stream then is.
                        if (vy < kWorldBottom || vy > kWorldTop)
                            break;
                    }
                    // Judged by the start alone. A vein that starts 4 blocks off may never come
                    // within 2 of the slice, so a listed start need not have a coloured pixel.
                    if (startX >= x && startX < x + width && std::llabs(startZ - z) <= 4)
                        starts->append(QPoint(int(startX), int(startY)));
                }
            }
        }
    }
}

bool sandyBiome(int biome)
{
    return biome == 2 || biome == 16 || biome == 25 || biome == 26;
}

} // namespace

// The order matters twice: it feeds each rule's seed, and later rules paint over earlier ones.
QList<VeinRule> veinRules(int dim)
{
    if (dim == 0) {
        return {
            {QStringLiteral("煤炭"), 0x2B2B2B, 17, 20, -64, 256},
            {QStringLiteral("铁"), 0xE8C9A0, 9, 12, -64, 72},
            {QStringLiteral("铜"), 0xC87F4A, 10, 10, -16, 112},
            {QStringLiteral("金"), 0xFCE05A, 9, 4, -64, 32},
            {QStringLiteral("红石"), 0xE0322B, 8, 8, -64, -32},
            {QStringLiteral("青金石"), 0x2E5BD7, 7, 3, -64, 32},
            {QStringLiteral("钻石"), 0x5FE0E6, 4, 4, -64, 16},
            {QStringLiteral("绿宝石"), 0x36D96B, 5, 3, 64, 320},
        };
    }
    if (dim == -1) {
        return {
            {QStringLiteral("远古残骸"), 0x6E5B4F, 4, 2, 8, 119},
            {QStringLiteral("下界金矿"), 0xE6B84B, 10, 12, 10, 117},
            {QStringLiteral("石英矿"), 0xE8E2D6, 14, 26, 10, 117},
        };
    }
    return {};
}

// Multiplies and adds the inputs into 64 bits, then alternates shifts and multiplications so that
// a change of one coordinate reaches all the bits.
double latticeNoise(int ix, int iy, int iz, quint64 key)
{
    quint64 v = quint64(qint64(ix)) * 0x165667B1ULL + quint64(qint64(iy)) * 0x27D4EB2FULL +
                quint64(qint64(iz)) * 0x7FFFFFFFULL + key * 0x9E3779B97F4A7C15ULL;
    v ^= v >> 33;
    v *= 0xFF51AFD7ED558CCDULL;
    v ^= v >> 33;
    v *= 0xC4CEB9FE1A85EC53ULL;
    v ^= v >> 33;
    // The low 32 bits are at most 2^32 - 1, so the quotient stays below 1.
    return double(v & 0xFFFFFFFFULL) / 4294967296.0;
}

// A refused request returns early with the geometry filled in, a null image and no vein starts.
SectionResult section(quint64 seed, int mc, int dim, int x, int z, int width, int yHigh, int yLow,
                      int blocksPerPixelH, int blocksPerPixelV)
{
    SectionResult result;
    result.x = x;
    result.z = z;
    result.yLow = yLow;
    result.yHigh = yHigh;
    result.blocksPerPixelH = blocksPerPixelH;
    result.blocksPerPixelV = blocksPerPixelV;
    if (width <= 0 || blocksPerPixelH <= 0 || blocksPerPixelV <= 0 || yHigh <= yLow || width > kMaxSectionWidth)
        return result;
    // Rounds up so that a partial last pixel gets a column: 10 blocks at 4 per pixel give 3. In 64
    // bits the sum cannot overflow.
    const qint64 columns = (qint64(width) + blocksPerPixelH - 1) / blocksPerPixelH;
    if (columns > kMaxSectionPixels)
        return result;

    const worldgen::Generator g = seededGenerator(seed, mc, dim);
    worldgen::SurfaceNoise noise;
    worldgen::initSurfaceNoise(&noise, dim, seed);
    const int cells = (width + 3) / 4;
    // One height per 4 blocks. The flat 64 remains if the height calculation fails, because its
    // separate buffer is swapped in only on success.
    std::vector<float> heights(size_t(cells), 64.0f);
    {
        std::vector<float> computed(heights.size());
        if (worldgen::approxHeights(computed.data(), nullptr, computed.size(), g, noise, int(floorDiv(x, 4)),
                                    int(floorDiv(z, 4)), cells, 1) == 0)
            heights.swap(computed);
    }

    qint64 top = yHigh;
    // At one block per row, a tall range is cut to just above the terrain, so the image is not
    // mostly sky: a highest surface of 80 gives a top of 92. The limits keep the top no higher
    // than asked and at least 20 above yLow.
    if (blocksPerPixelV == 1 && qint64(yLow) + 24 < yHigh) {
        if (dim == -1) {
            top = 52;
        } else {
            int highest = 0;
            for (float h : heights)
                highest = std::max(highest, int(h));
            top = 12 + qint64(highest);
        }
        top = std::max(std::min(top, qint64(yHigh)), qint64(yLow) + 20);
        result.yHigh = int(top);
    }
    // Both ends are drawn, hence the + 1: from 92 down to -64 there are 157 rows.
    const qint64 rows = (top - yLow) / blocksPerPixelV + 1;
    if (rows > kMaxSectionPixels)
        return result;
    QImage image(int(columns), int(rows), QImage::Format_RGB32);
    if (image.isNull())
        return result;

    QHash<quint64, QRgb> veinMap;
    generateVeins(seed, dim, x, z, width, &veinMap, &result.veinStarts);

    image.fill(kBackground);
    const bool overworld = dim == 0;
    const bool nether = dim == -1;
    for (int c = 0; c < int(columns); ++c) {
        const qint64 bx = qint64(x) + qint64(c) * blocksPerPixelH;
        const int cell = int(std::min<qint64>((qint64(c) * blocksPerPixelH) / 4, cells - 1));
        const int surface = nether ? 32 : int(heights[size_t(cell)]);
        const int biome = biomeOfBlock(g, dim, int(bx), z);
        const bool ocean = overworld && biome == 0;
        for (int r = 0; r < int(rows); ++r) {
            const qint64 by = top - qint64(r) * blocksPerPixelV;
            const bool bedrockLayer = by >= -64 && by <= -62;
            // Stays 0 for air, water, bedrock and lava, which are final; only solid base material
            // goes on to the cave, vein and surface tests.
            QRgb base = 0;
            QRgb colour = kBackground;
            if (overworld) {
                if (by >= surface)
                    colour = ocean && by <= 62 ? kWater : kBackground;
                else
                    base = bedrockLayer ? kBedrock : by < 0 ? kDeepslate : kStone;
            } else if (nether) {
                if (by >= 32)
                    colour = kBackground;
                else if (bedrockLayer)
                    colour = kBedrock;
                else if (by <= 30 && lavaValue(seed, bx, by, z) > 0.62)
                    colour = kLava;
                else
                    base = kNetherrack;
            } else {
                if (by >= surface)
                    colour = kBackground;
                else if (bedrockLayer)
                    colour = kBedrock;
                else
                    base = kEndStone;
            }
            if (base) {
                // Caves come before veins, so they cut through them, and veins before the surface
                // layers. In the overworld with a surface of 64, solid ground is grass or sand at
                // 63, dirt from 60 to 62 and stone below.
                if (caveValue(seed, bx, by, z) < -0.18) {
                    colour = kBackground;
                } else {
                    const auto vein = veinMap.constFind(blockKey(bx, by));
                    if (vein != veinMap.constEnd())
                        colour = vein.value();
                    else if (by == surface - 1)
                        colour = sandyBiome(biome) ? kSand : kGrass;
                    else if (overworld && by >= surface - 4 && by < surface - 1)
                        colour = kDirt;
                    else
                        colour = base;
                }
            }
            // RGB32 stores one 32-bit value per pixel, so the row can be indexed as QRgb directly.
            reinterpret_cast<QRgb*>(image.scanLine(r))[c] = colour;
        }
    }
    result.image = image;
    return result;
}

} // namespace SeedMap
