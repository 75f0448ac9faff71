/*
 * Gives a block identifier an opaque colour without needing a list of blocks. blockColor drops the
 * default namespace, walks kKeywords for the first keyword contained in the rest, and falls back
 * to a muted colour cut from the hash of the name. No state changes between calls, so the same
 * text gives the same colour each time.
 */
#include "formats/BlockColor.h"

#include <QHash>

namespace litematic {

namespace {

struct KeywordColor {
    const char* keyword;
    int r, g, b;
};

// Searched in order; the first keyword found anywhere in the identifier wins.
// Keywords that contain an earlier, broader one ("redstone" holds "stone")
// come first so that their own colours are reachable.
const KeywordColor kKeywords[] = {
    {"blackstone", 46, 38, 44},    {"end_stone", 219, 223, 160}, {"redstone", 192, 48, 48},
    {"glowstone", 232, 196, 106},  {"sea_lantern", 207, 232, 224}, {"wool_white", 233, 236, 236},
    {"water", 59, 111, 212},       {"lava", 224, 102, 31},       {"glass", 191, 227, 242},
    {"ice", 159, 211, 240},        {"snow", 242, 247, 251},      {"sand", 228, 214, 166},
    {"gravel", 168, 156, 147},     {"cobble", 138, 138, 138},    {"stone", 150, 150, 150},
    {"deepslate", 85, 87, 92},     {"granite", 154, 107, 91},    {"diorite", 207, 207, 201},
    {"andesite", 142, 145, 149},   {"obsidian", 29, 22, 41},     {"netherrack", 113, 59, 59},
    {"basalt", 78, 78, 85},        {"purpur", 169, 124, 169},    {"prismarine", 98, 169, 162},
    {"quartz", 236, 230, 222},     {"terracotta", 154, 91, 62},  {"concrete", 207, 207, 207},
    {"wool", 217, 217, 217},       {"leaves", 78, 124, 52},      {"grass", 111, 168, 74},
    {"dirt", 139, 107, 74},        {"podzol", 110, 78, 42},      {"log", 107, 78, 49},
    {"wood", 156, 122, 78},        {"planks", 176, 138, 85},     {"bamboo", 199, 180, 90},
    {"copper", 192, 106, 69},      {"iron", 216, 216, 216},      {"gold", 240, 201, 60},
    {"diamond", 95, 224, 214},     {"emerald", 55, 212, 92},     {"lapis", 44, 79, 181},
    {"amethyst", 164, 123, 212},   {"brick", 154, 86, 70},       {"netherite", 74, 64, 70},
    {"torch", 242, 193, 78},       {"lantern", 232, 179, 74},    {"shulker", 154, 111, 168},
    {"sculk", 18, 48, 58},         {"moss", 92, 122, 56},        {"vine", 63, 107, 42},
    {"flower", 212, 106, 138},     {"coral", 224, 112, 90},      {"chest", 154, 116, 64},
    {"barrel", 138, 101, 53},      {"slime", 127, 196, 106},     {"honey", 232, 169, 60},
    {"bone", 224, 220, 192},
};

} // namespace

// The match is a case-sensitive substring search, so table order decides: "cobbled_deepslate"
// takes the "cobble" colour because that row stands before "deepslate".
QRgb blockColor(const QString& id)
{
    // Without this step "minecraft:x" and "x" would hash to different fallback colours.
    static const QString prefix = QStringLiteral("minecraft:");
    const QString bare = id.startsWith(prefix) ? id.mid(prefix.size()) : id;
    for (const KeywordColor& k : kKeywords) {
        if (bare.contains(QLatin1String(k.keyword)))
            return qRgb(k.r, k.g, k.b);
    }
    // The explicit seed 0 keeps the colour independent of Qt's per-process hash seed. Three
    // separate six-bit fields put each channel in 120 to 183: a hash of 65 has 1 in the two lowest
    // fields and gives (121, 121, 120).
    const uint h = qHash(bare, 0);
    return qRgb(120 + int(h & 63), 120 + int((h >> 6) & 63), 120 + int((h >> 12) & 63));
}

} // namespace litematic
