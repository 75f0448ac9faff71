/*
 * Answers name, colour and list lookups for the seed map from constant tables, with a fallback for
 * each number that the tables don't list. Biome lookups try the exact id, then the base biome of a
 * variant, then a generic answer. Structure names come from the shared structure table, while
 * their colours are kept here. Nothing is cached or changed between calls, so the order of calls
 * doesn't matter.
 */
#include "tools/seedmap/SeedMapNames.h"

#include "formats/StructureTexts.h"

#include <algorithm>

namespace SeedMap {

namespace {

struct BiomeEntry {
    int id;
    const char* name;
    const char* colour;
};

// Biome ids with their own name and map colour. Ids 128..167 that are not
// listed are variants of id − 128.
const BiomeEntry kBiomes[] = {
    {0, "海洋", "#1A48C4"},
    {1, "平原", "#8BC34A"},
    {2, "沙漠", "#FBD26A"},
    {3, "高山", "#8C8C8C"},
    {4, "森林", "#2E8B2E"},
    {5, "针叶林", "#2B6651"},
    {6, "沼泽", "#51783F"},
    {7, "河流", "#3A64D8"},
    {8, "下界荒地", "#A83030"},
    {9, "末地", "#D8D8B0"},
    {10, "冻洋", "#7CA3E8"},
    {11, "冻河", "#8CB0F0"},
    {12, "雪原", "#F0F8F8"},
    {13, "雪山", "#D8E8E8"},
    {14, "蘑菇岛", "#C8A8E8"},
    {15, "蘑菇岛岸", "#B898D8"},
    {16, "沙滩", "#F0E8A0"},
    {17, "沙漠丘陵", "#EAC260"},
    {18, "森林丘陵", "#2E8B2E"},
    {19, "针叶林丘陵", "#2B6651"},
    {20, "山地边缘", "#8C9C8C"},
    {21, "丛林", "#1F9120"},
    {22, "丛林丘陵", "#1F9120"},
    {23, "丛林边缘", "#4CAF50"},
    {24, "深海", "#14429E"},
    {25, "石岸 / 多石海岸", "#A0A0A0"},
    {26, "积雪沙滩", "#E0E8D8"},
    {27, "白桦森林", "#5FA85F"},
    {28, "白桦森林丘陵", "#5FA85F"},
    {29, "黑森林", "#22551E"},
    {30, "积雪针叶林", "#8CB8B0"},
    {31, "积雪针叶林丘陵", "#8CB8B0"},
    {32, "巨型云杉针叶林", "#4A6B45"},
    {33, "巨型云杉针叶林丘陵", "#4A6B45"},
    {34, "疏林高山", "#6C8C6C"},
    {35, "热带草原", "#BFB755"},
    {36, "热带高原", "#CFC868"},
    {37, "恶地", "#D87A28"},
    {38, "疏林恶地高原", "#B07228"},
    {39, "恶地高原", "#C8701F"},
    {40, "末地小型岛屿", "#C8C8A0"},
    {41, "末地中部", "#DEDEB8"},
    {42, "末地高地", "#E4E4C0"},
    {43, "末地荒地", "#D2D2AC"},
    {44, "暖水海洋", "#2E6FD8"},
    {45, "温水海洋", "#2260CC"},
    {46, "冷水海洋", "#1F3FB0"},
    {47, "深海暖水", "#1E56B4"},
    {48, "深海温水", "#1D52AC"},
    {49, "深海冷水", "#1A38A0"},
    {50, "深海冻洋", "#5E86C8"},
    {51, "季节性森林", "#4A8B3A"},
    {52, "雨林", "#2E8B2E"},
    {53, "灌木丛", "#A8B85A"},
    {127, "虚空", "#202020"},
    {129, "向日葵平原", "#9BD34A"},
    {131, "裸岩山峰", "#9C9C9C"},
    {132, "繁花森林", "#3E9B3E"},
    {140, "冰刺之地", "#D0E8F0"},
    {155, "高大白桦森林", "#6FB86F"},
    {163, "破碎的热带草原", "#A8A03E"},
    {165, "风蚀恶地", "#E88A38"},
    {168, "竹林", "#3FA840"},
    {169, "竹林丘陵", "#3FA840"},
    {170, "灵魂沙峡谷", "#6E4A32"},
    {171, "绯红森林", "#C8303C"},
    {172, "诡异森林", "#2E9686"},
    {173, "玄武岩三角洲", "#4A4A52"},
    {174, "溶洞", "#8C6C50"},
    {175, "繁茂洞穴", "#5E9650"},
    {177, "草甸", "#A8CC6C"},
    {178, "树林", "#7CA0A8"},
    {179, "积雪坡", "#E8F0F0"},
    {180, "尖峭山峰", "#F0F4F8"},
    {181, "冰封山峰", "#D8E8F8"},
    {182, "裸岩山峰", "#9C9C84"},
    {183, "深暗之域", "#1A2C3C"},
    {184, "红树林沼泽", "#4E8A50"},
    {185, "樱花树林", "#F0B8CC"},
    {186, "苍白之园", "#9C9C8C"},
};

// Linear scan in which the first match wins. The result is null for an unlisted id; otherwise it
// points into the static table and stays valid for the whole run.
const BiomeEntry* findBiome(int id)
{
    for (const BiomeEntry& entry : kBiomes) {
        if (entry.id == id)
            return &entry;
    }
    return nullptr;
}

bool isVariant(int id)
{
    // An id with its own entry is never a variant: 129 is listed and keeps its own name, while 130
    // is not and falls back to 2, the desert. The last test guarantees that callers can
    // dereference findBiome(id - 128) without a check of their own.
    return id >= 128 && id <= 167 && !findBiome(id) && findBiome(id - 128);
}

struct StructureEntry {
    int type;
    const char* colour;
};

// Each type that structureTypes offers has a colour here. A type added there without an entry
// would be drawn in the grey fallback of structureColor.
const StructureEntry kStructureColours[] = {
    {1, "#FFB74D"},  {2, "#66BB6A"},  {3, "#8D6E63"},  {4, "#4FC3F7"},  {5, "#FFD54F"},
    {6, "#4DD0E1"},  {7, "#8D6E63"},  {8, "#00ACC1"},  {9, "#A1887F"},  {10, "#E57373"},
    {11, "#7E57C2"}, {12, "#AB47BC"}, {13, "#5C6BC0"}, {14, "#FFA726"}, {15, "#A1887F"},
    {16, "#FFCA28"}, {17, "#BA68C8"}, {18, "#FF7043"}, {19, "#8D6E63"}, {20, "#FFF176"},
    {21, "#B388FF"}, {22, "#DCE775"}, {23, "#BCAAA4"}, {24, "#EC407A"}, {1000, "#26A69A"},
};

// Keeps the order of types, which becomes the order of the returned list. dense only marks
// entries: a number found there but not in types adds nothing.
QList<StructType> typesOf(std::initializer_list<int> types, std::initializer_list<int> dense)
{
    QList<StructType> list;
    for (int type : types)
        list.append({type, structureName(type), std::find(dense.begin(), dense.end(), type) != dense.end()});
    return list;
}

} // namespace

// Labels are unique but rule sets are not: 1.20.6 and 1.20 both carry 25. A choice therefore has
// to be remembered by its label, since the number alone cannot bring it back.
QList<QPair<QString, int>> versionList()
{
    return {
        {QStringLiteral("26.4"), 28},    {QStringLiteral("26.3"), 28},    {QStringLiteral("26.2"), 28},
        {QStringLiteral("26.1"), 28},    {QStringLiteral("1.21.11"), 28}, {QStringLiteral("1.21.10"), 28},
        {QStringLiteral("1.21.9"), 28},  {QStringLiteral("1.21.8"), 28},  {QStringLiteral("1.21.7"), 28},
        {QStringLiteral("1.21.6"), 28},  {QStringLiteral("1.21.5"), 28},  {QStringLiteral("1.21.4"), 28},
        {QStringLiteral("1.21.3"), 27}, {QStringLiteral("1.21.1"), 26}, {QStringLiteral("1.21"), 28},
        {QStringLiteral("1.20.6"), 25}, {QStringLiteral("1.20"), 25},   {QStringLiteral("1.19.4"), 24},
        {QStringLiteral("1.19"), 24},   {QStringLiteral("1.18.2"), 22}, {QStringLiteral("1.17.1"), 21},
        {QStringLiteral("1.16.5"), 20}, {QStringLiteral("1.15.2"), 18}, {QStringLiteral("1.14.4"), 17},
        {QStringLiteral("1.13.2"), 16}, {QStringLiteral("1.12.2"), 15},
    };
}

QString approximationNotice()
{
    return QStringLiteral("群系与结构由启动器近似推算，可能与实际世界不同");
}

QString dimensionName(int dim)
{
    if (dim == 0)
        return QStringLiteral("主世界");
    if (dim == -1)
        return QStringLiteral("下界");
    return QStringLiteral("末地");
}

// The variant suffix is added only to borrowed names: 130 reads as "沙漠（变种）", while an id unknown
// in both ways, such as 200, reads as "群系 #200".
QString biomeName(int biome)
{
    if (const BiomeEntry* entry = findBiome(biome))
        return QString::fromUtf8(entry->name);
    if (isVariant(biome))
        return QString::fromUtf8(findBiome(biome - 128)->name) + QStringLiteral("（变种）");
    return QStringLiteral("群系 #%1").arg(biome);
}

// Follows the same order of tests as biomeName, so a name and its colour come from the same entry.
// A variant has no shade of its own: 130 is painted in the desert's #FBD26A.
QColor biomeColor(int biome)
{
    if (const BiomeEntry* entry = findBiome(biome))
        return QColor(QLatin1String(entry->colour));
    if (isVariant(biome))
        return QColor(QLatin1String(findBiome(biome - 128)->colour));
    return QColor(QStringLiteral("#9AAF8B"));
}

QString structureName(int type)
{
    return structures::typeName(type);
}

QColor structureColor(int type)
{
    for (const StructureEntry& entry : kStructureColours) {
        if (entry.type == type)
            return QColor(QLatin1String(entry.colour));
    }
    return QColor(QStringLiteral("#5A677D"));
}

// The second list of each call names the dense types: 15, 14 and 16 in the overworld, 21 and 22 in
// the end, none in the nether.
QList<StructType> structureTypes(int dim)
{
    if (dim == 0)
        return typesOf({5, 1, 2, 3, 4, 8, 9, 10, 13, 23, 24, 7, 6, 11, 1000, 15, 14, 16}, {15, 14, 16});
    if (dim == -1)
        return typesOf({18, 19, 12}, {});
    return typesOf({20, 21, 22}, {21, 22});
}

// Matches structureTypes without 1000 and without the dense types, in the same order. The two
// lists are written out separately, so a new region-placed type has to be entered in both.
QList<int> mapStructureTypes(int dim)
{
    if (dim == 0)
        return {5, 1, 2, 3, 4, 8, 9, 10, 13, 23, 24, 7, 6, 11};
    if (dim == -1)
        return {18, 19, 12};
    return {20};
}

} // namespace SeedMap
