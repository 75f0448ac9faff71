/*
 * Turns a block id into a colour and a readable name. Both lookups first search a constant table
 * through a shared hash from id to row, which is built on first use. An id that is not found there
 * gets its colour from ordered keyword groups or, when none fits, a grey computed from its hash,
 * and its name from the words of the id. A miss is therefore no error. The order of the keyword
 * groups is part of the result, since an id can fit several of them.
 */
#include "formats/BlockCatalog.h"

#include <QHash>
#include <QStringList>

namespace blocks {

namespace {

// Ids and colours are plain ASCII; names are UTF-8 and are decoded as such in displayName().
// Colours are "#RRGGBB", except that air uses the eight-digit form, which QColor reads as
// "#AARRGGBB", so its leading 00 makes it fully transparent. Row 0 must stay air, because the id
// index leaves that row out. The number of rows has to change together with kRowCount: one row too
// many does not compile, and one too few leaves a zeroed row with null strings at the end.
const BlockInfo kCatalog[kRowCount] = {
    {"minecraft:air", "空气", "#00000000", BlockCategory::Air},
    {"minecraft:stone", "石头", "#7C7C7C", BlockCategory::Terrain},
    {"minecraft:deepslate", "深板岩", "#4A4E55", BlockCategory::Terrain},
    {"minecraft:tuff", "凝灰岩", "#6B7266", BlockCategory::Terrain},
    {"minecraft:andesite", "安山岩", "#8C8C88", BlockCategory::Terrain},
    {"minecraft:diorite", "闪长岩", "#B8B8BC", BlockCategory::Terrain},
    {"minecraft:granite", "花岗岩", "#9E6B58", BlockCategory::Terrain},
    {"minecraft:dirt", "泥土", "#866043", BlockCategory::Terrain},
    {"minecraft:grass_block", "草方块", "#79C05A", BlockCategory::Terrain},
    {"minecraft:sand", "沙子", "#DBD3A0", BlockCategory::Terrain},
    {"minecraft:gravel", "砂砾", "#9A9A96", BlockCategory::Terrain},
    {"minecraft:clay", "黏土", "#A0A6B4", BlockCategory::Terrain},
    {"minecraft:snow_block", "雪块", "#F0FAFF", BlockCategory::Terrain},
    {"minecraft:packed_ice", "浮冰", "#8CB8E8", BlockCategory::Terrain},
    {"minecraft:ice", "冰", "#A8D8F8", BlockCategory::Terrain},
    {"minecraft:bedrock", "基岩", "#2E2E2E", BlockCategory::Terrain},
    {"minecraft:netherrack", "下界岩", "#6E3737", BlockCategory::Terrain},
    {"minecraft:soul_sand", "灵魂沙", "#5A4638", BlockCategory::Terrain},
    {"minecraft:soul_soil", "灵魂土", "#6A4838", BlockCategory::Terrain},
    {"minecraft:basalt", "玄武岩", "#4C4C52", BlockCategory::Terrain},
    {"minecraft:end_stone", "末地石", "#DBDE9E", BlockCategory::Terrain},
    {"minecraft:obsidian", "黑曜石", "#1F1830", BlockCategory::Terrain},
    {"minecraft:mycelium", "菌丝体", "#8C7A7A", BlockCategory::Terrain},
    {"minecraft:coal_ore", "煤矿石", "#4A4A4A", BlockCategory::Mineral},
    {"minecraft:iron_ore", "铁矿石", "#C69C7A", BlockCategory::Mineral},
    {"minecraft:copper_ore", "铜矿石", "#C97A4A", BlockCategory::Mineral},
    {"minecraft:gold_ore", "金矿石", "#E8C24B", BlockCategory::Mineral},
    {"minecraft:redstone_ore", "红石矿石", "#C4362C", BlockCategory::Mineral},
    {"minecraft:lapis_ore", "青金石矿石", "#2F4AC4", BlockCategory::Mineral},
    {"minecraft:emerald_ore", "绿宝石矿石", "#3FCC76", BlockCategory::Mineral},
    {"minecraft:diamond_ore", "钻石矿石", "#4DE8D8", BlockCategory::Mineral},
    {"minecraft:nether_quartz_ore", "下界石英矿石", "#E8E0D0", BlockCategory::Mineral},
    {"minecraft:deepslate_coal_ore", "深层煤矿石", "#404044", BlockCategory::Mineral},
    {"minecraft:deepslate_iron_ore", "深层铁矿石", "#B08A6C", BlockCategory::Mineral},
    {"minecraft:deepslate_copper_ore", "深层铜矿石", "#B06C42", BlockCategory::Mineral},
    {"minecraft:deepslate_gold_ore", "深层金矿石", "#D0AC40", BlockCategory::Mineral},
    {"minecraft:deepslate_redstone_ore", "深层红石矿石", "#A82E28", BlockCategory::Mineral},
    {"minecraft:deepslate_lapis_ore", "深层青金石矿石", "#2840A8", BlockCategory::Mineral},
    {"minecraft:deepslate_emerald_ore", "深层绿宝石矿石", "#36B066", BlockCategory::Mineral},
    {"minecraft:deepslate_diamond_ore", "深层钻石矿石", "#40CFC4", BlockCategory::Mineral},
    {"minecraft:amethyst_cluster", "紫水晶簇", "#B06AD8", BlockCategory::Mineral},
    {"minecraft:budding_amethyst", "紫水晶母岩", "#8A56B0", BlockCategory::Mineral},
    {"minecraft:amethyst_block", "紫水晶块", "#A066C8", BlockCategory::Mineral},
    {"minecraft:calcite", "方解石", "#E8E4DC", BlockCategory::Mineral},
    {"minecraft:raw_iron_block", "粗铁块", "#C69C7A", BlockCategory::Mineral},
    {"minecraft:raw_copper_block", "粗铜块", "#C97A4A", BlockCategory::Mineral},
    {"minecraft:raw_gold_block", "粗金块", "#D8B048", BlockCategory::Mineral},
    {"minecraft:nether_gold_ore", "下界金矿石", "#E8B84B", BlockCategory::Mineral},
    {"minecraft:ancient_debris", "远古残骸", "#6E5B4F", BlockCategory::Mineral},
    {"minecraft:sandstone", "砂岩", "#E4D6A0", BlockCategory::Building},
    {"minecraft:cut_sandstone", "切制砂岩", "#DCCB92", BlockCategory::Building},
    {"minecraft:chiseled_sandstone", "錾制砂岩", "#D2BE7E", BlockCategory::Building},
    {"minecraft:smooth_sandstone", "平滑砂岩", "#E8DBA8", BlockCategory::Building},
    {"minecraft:sandstone_slab", "砂岩台阶", "#DCCB92", BlockCategory::Building},
    {"minecraft:sandstone_stairs", "砂岩楼梯", "#DCCB92", BlockCategory::Building},
    {"minecraft:terracotta", "陶瓦", "#B0765A", BlockCategory::Building},
    {"minecraft:orange_terracotta", "橙色陶瓦", "#C87848", BlockCategory::Building},
    {"minecraft:blue_terracotta", "蓝色陶瓦", "#4A5A8C", BlockCategory::Building},
    {"minecraft:light_blue_terracotta", "淡蓝色陶瓦", "#7A96B8", BlockCategory::Building},
    {"minecraft:yellow_terracotta", "黄色陶瓦", "#D0A840", BlockCategory::Building},
    {"minecraft:brown_terracotta", "棕色陶瓦", "#6E5040", BlockCategory::Building},
    {"minecraft:white_terracotta", "白色陶瓦", "#DCD8CE", BlockCategory::Building},
    {"minecraft:gray_terracotta", "灰色陶瓦", "#5A5A56", BlockCategory::Building},
    {"minecraft:glazed_terracotta", "釉陶瓦", "#4A7AA8", BlockCategory::Building},
    {"minecraft:cobblestone", "圆石", "#8A8A8A", BlockCategory::Building},
    {"minecraft:mossy_cobblestone", "苔石", "#6E7A52", BlockCategory::Building},
    {"minecraft:stone_bricks", "石砖", "#7C7C7C", BlockCategory::Building},
    {"minecraft:mossy_stone_bricks", "苔石砖", "#6E7A52", BlockCategory::Building},
    {"minecraft:cracked_stone_bricks", "裂纹石砖", "#70706E", BlockCategory::Building},
    {"minecraft:chiseled_stone_bricks", "錾制石砖", "#82827E", BlockCategory::Building},
    {"minecraft:stone_pressure_plate", "石质压力板", "#9A9A96", BlockCategory::Building},
    {"minecraft:oak_planks", "橡木木板", "#B8945F", BlockCategory::Building},
    {"minecraft:dark_oak_planks", "深色橡木木板", "#5C3A24", BlockCategory::Building},
    {"minecraft:spruce_planks", "云杉木板", "#8A6A42", BlockCategory::Building},
    {"minecraft:birch_planks", "白桦木板", "#D8C890", BlockCategory::Building},
    {"minecraft:acacia_planks", "金合欢木板", "#C46A3C", BlockCategory::Building},
    {"minecraft:oak_log", "橡木原木", "#A87C48", BlockCategory::Building},
    {"minecraft:dark_oak_log", "深色橡木原木", "#4A3020", BlockCategory::Building},
    {"minecraft:spruce_log", "云杉原木", "#6E5030", BlockCategory::Building},
    {"minecraft:oak_stairs", "橡木楼梯", "#B8945F", BlockCategory::Building},
    {"minecraft:dark_oak_stairs", "深色橡木楼梯", "#5C3A24", BlockCategory::Building},
    {"minecraft:spruce_stairs", "云杉楼梯", "#8A6A42", BlockCategory::Building},
    {"minecraft:oak_slab", "橡木台阶", "#B8945F", BlockCategory::Building},
    {"minecraft:oak_door", "橡木门", "#A87C48", BlockCategory::Building},
    {"minecraft:oak_fence", "橡木栅栏", "#B8945F", BlockCategory::Building},
    {"minecraft:oak_trapdoor", "橡木活板门", "#A87C48", BlockCategory::Building},
    {"minecraft:glass_pane", "玻璃板", "#B8E0E8", BlockCategory::Building},
    {"minecraft:glass", "玻璃", "#C8EAF0", BlockCategory::Building},
    {"minecraft:white_wool", "白色羊毛", "#F0F0F0", BlockCategory::Building},
    {"minecraft:red_wool", "红色羊毛", "#C4483C", BlockCategory::Building},
    {"minecraft:yellow_wool", "黄色羊毛", "#E8C84B", BlockCategory::Building},
    {"minecraft:brown_wool", "棕色羊毛", "#7A5238", BlockCategory::Building},
    {"minecraft:red_carpet", "红色地毯", "#C4483C", BlockCategory::Decoration},
    {"minecraft:white_carpet", "白色地毯", "#F0F0F0", BlockCategory::Decoration},
    {"minecraft:blue_carpet", "蓝色地毯", "#3A5AC0", BlockCategory::Decoration},
    {"minecraft:hay_block", "干草捆", "#C8A83C", BlockCategory::Building},
    {"minecraft:bookshelf", "书架", "#8A6038", BlockCategory::Building},
    {"minecraft:torch", "火把", "#E8C84B", BlockCategory::Decoration},
    {"minecraft:lantern", "灯笼", "#E8B84B", BlockCategory::Decoration},
    {"minecraft:soul_lantern", "灵魂灯笼", "#5AA8C8", BlockCategory::Decoration},
    {"minecraft:campfire", "营火", "#D8842C", BlockCategory::Decoration},
    {"minecraft:prismarine", "海晶石", "#5FA9A0", BlockCategory::Building},
    {"minecraft:prismarine_bricks", "海晶石砖", "#63B0A4", BlockCategory::Building},
    {"minecraft:dark_prismarine", "暗海晶石", "#3B7A72", BlockCategory::Building},
    {"minecraft:sea_lantern", "海晶灯", "#A8E0DA", BlockCategory::Building},
    {"minecraft:gold_block", "金块", "#E8B84B", BlockCategory::Building},
    {"minecraft:iron_block", "铁块", "#DCDCDC", BlockCategory::Building},
    {"minecraft:diamond_block", "钻石块", "#4DE8D8", BlockCategory::Building},
    {"minecraft:emerald_block", "绿宝石块", "#3FCC76", BlockCategory::Building},
    {"minecraft:wet_sponge", "湿海绵", "#C8C84A", BlockCategory::Building},
    {"minecraft:sponge", "海绵", "#DCD84A", BlockCategory::Building},
    {"minecraft:nether_bricks", "下界砖块", "#4A2A2A", BlockCategory::Building},
    {"minecraft:nether_brick_fence", "下界砖栅栏", "#4A2A2A", BlockCategory::Building},
    {"minecraft:nether_brick_stairs", "下界砖楼梯", "#4A2A2A", BlockCategory::Building},
    {"minecraft:nether_wart", "地狱疣", "#8A3040", BlockCategory::Decoration},
    {"minecraft:blackstone", "黑石", "#2E2A2E", BlockCategory::Building},
    {"minecraft:polished_blackstone", "磨制黑石", "#38343A", BlockCategory::Building},
    {"minecraft:gilded_blackstone", "镶金黑石", "#6A5030", BlockCategory::Building},
    {"minecraft:chiseled_polished_blackstone", "錾制磨制黑石", "#4A444C", BlockCategory::Building},
    {"minecraft:crying_obsidian", "哭泣黑曜石", "#3B2C6B", BlockCategory::Building},
    {"minecraft:magma_block", "岩浆块", "#C44A18", BlockCategory::Terrain},
    {"minecraft:shroomlight", "菌光体", "#E8B060", BlockCategory::Decoration},
    {"minecraft:purpur_block", "紫珀块", "#C8A8D8", BlockCategory::Building},
    {"minecraft:purpur_pillar", "紫珀柱", "#B894C8", BlockCategory::Building},
    {"minecraft:purpur_stairs", "紫珀楼梯", "#C8A8D8", BlockCategory::Building},
    {"minecraft:end_stone_bricks", "末地石砖", "#D6D89C", BlockCategory::Building},
    {"minecraft:end_rod", "末地烛", "#F0F0C0", BlockCategory::Decoration},
    {"minecraft:chorus_plant", "紫颂植物", "#A878C0", BlockCategory::Decoration},
    {"minecraft:chorus_flower", "紫颂花", "#D0B0E0", BlockCategory::Decoration},
    {"minecraft:copper_block", "铜块", "#C97A4A", BlockCategory::Building},
    {"minecraft:cut_copper", "切制铜块", "#D08A50", BlockCategory::Building},
    {"minecraft:waxed_cut_copper", "涂蜡切制铜块", "#C07A44", BlockCategory::Building},
    {"minecraft:tuff_bricks", "凝灰岩砖", "#6E7868", BlockCategory::Building},
    {"minecraft:reinforced_deepslate", "强化深板岩", "#3A3E44", BlockCategory::Building},
    {"minecraft:sculk", "幽匿块", "#1A2C3C", BlockCategory::Building},
    {"minecraft:sculk_shrieker", "幽匿尖啸体", "#2A4658", BlockCategory::Building},
    {"minecraft:sculk_sensor", "幽匿感测体", "#24505A", BlockCategory::Building},
    {"minecraft:sculk_catalyst", "幽匿催发体", "#3A5A68", BlockCategory::Building},
    {"minecraft:mud", "泥巴", "#6E6A5E", BlockCategory::Terrain},
    {"minecraft:mud_bricks", "泥砖", "#8A7A62", BlockCategory::Building},
    {"minecraft:suspicious_sand", "可疑的沙子", "#C8B878", BlockCategory::Building},
    {"minecraft:suspicious_gravel", "可疑的砂砾", "#8A8A80", BlockCategory::Building},
    {"minecraft:water", "水", "#2E64C8", BlockCategory::Fluid},
    {"minecraft:lava", "熔岩", "#E8621F", BlockCategory::Fluid},
    {"minecraft:snow", "雪", "#F4FAFF", BlockCategory::Terrain},
    {"minecraft:chest", "箱子", "#A8783C", BlockCategory::Functional},
    {"minecraft:trapped_chest", "陷阱箱", "#B0803C", BlockCategory::Functional},
    {"minecraft:ender_chest", "末影箱", "#2C4A48", BlockCategory::Functional},
    {"minecraft:spawner", "刷怪笼", "#3A4A3A", BlockCategory::Functional},
    {"minecraft:tnt", "TNT", "#D84A38", BlockCategory::Functional},
    {"minecraft:crafting_table", "工作台", "#A8783C", BlockCategory::Functional},
    {"minecraft:furnace", "熔炉", "#8A8A8A", BlockCategory::Functional},
    {"minecraft:brewing_stand", "酿造台", "#C8A84B", BlockCategory::Functional},
    {"minecraft:enchanting_table", "附魔台", "#3A2A4A", BlockCategory::Functional},
    {"minecraft:cauldron", "炼药锅", "#5A5A5C", BlockCategory::Functional},
    {"minecraft:bell", "钟", "#E8C84B", BlockCategory::Functional},
    {"minecraft:lectern", "讲台", "#A87848", BlockCategory::Functional},
    {"minecraft:composter", "堆肥桶", "#7A5A38", BlockCategory::Functional},
    {"minecraft:blast_furnace", "高炉", "#6E6E72", BlockCategory::Functional},
    {"minecraft:smithing_table", "锻造台", "#6A5A48", BlockCategory::Functional},
    {"minecraft:loom", "织布机", "#B8945F", BlockCategory::Functional},
    {"minecraft:cartography_table", "制图台", "#A8845A", BlockCategory::Functional},
    {"minecraft:fletching_table", "制箭台", "#C8B080", BlockCategory::Functional},
    {"minecraft:trial_spawner", "试炼刷怪笼", "#6E7058", BlockCategory::Functional},
    {"minecraft:vault", "宝库", "#C8A050", BlockCategory::Functional},
    {"minecraft:end_portal_frame", "末地传送门框架", "#3A5A48", BlockCategory::Functional},
    {"minecraft:end_portal", "末地传送门", "#1A1830", BlockCategory::Functional},
    {"minecraft:nether_portal", "下界传送门", "#8A4FD8", BlockCategory::Fluid},
    {"minecraft:farmland", "耕地", "#6E4A30", BlockCategory::Decoration},
    {"minecraft:wheat", "小麦", "#C8B44A", BlockCategory::Decoration},
    {"minecraft:carrots", "胡萝卜", "#4A9A38", BlockCategory::Decoration},
    {"minecraft:potatoes", "马铃薯", "#6AA84A", BlockCategory::Decoration},
    {"minecraft:rail", "铁轨", "#9A8A60", BlockCategory::Decoration},
    {"minecraft:chest_minecart", "运输矿车（箱子）", "#A8783C", BlockCategory::Functional},
    {"minecraft:cobweb", "蜘蛛网", "#E0E4E8", BlockCategory::Decoration},
    {"minecraft:flower_pot", "花盆", "#A06040", BlockCategory::Decoration},
    {"minecraft:armor_stand", "盔甲架", "#B8945F", BlockCategory::Decoration},
    {"minecraft:red_bed", "红色床", "#C4483C", BlockCategory::Decoration},
    {"minecraft:brown_bed", "棕色床", "#7A5238", BlockCategory::Decoration},
    {"minecraft:item_frame", "物品展示框", "#A8845A", BlockCategory::Decoration},
    {"minecraft:lever", "拉杆", "#8A8A8A", BlockCategory::Functional},
    {"minecraft:dispenser", "发射器", "#7A7A7A", BlockCategory::Functional},
    {"minecraft:tripwire_hook", "绊线钩", "#8A8A8A", BlockCategory::Functional},
    {"minecraft:redstone_wire", "红石线", "#C4362C", BlockCategory::Decoration},
    {"minecraft:piston", "活塞", "#8A7A5A", BlockCategory::Functional},
    {"minecraft:observer", "侦测器", "#6E6E6E", BlockCategory::Functional},
};

// Id -> row for rows 1 on; row 0 is never looked up by id.
const QHash<QString, int>& rowsById()
{
    // Built by the first call and kept for the rest of the program; C++ runs this initialisation
    // once even when several threads arrive together. Air has no entry, so
    // displayName("minecraft:air") takes the path of unknown ids and gives "Air".
    static const QHash<QString, int> rows = [] {
        QHash<QString, int> out;
        // The walk goes backwards because insert() overwrites: if rows 5 and 9 held the same id, 9
        // would be stored first and then replaced by 5.
        for (int row = kRowCount - 1; row >= 1; --row)
            out.insert(QString::fromLatin1(kCatalog[row].id), row); // the first row of an id wins
        return out;
    }();
    return rows;
}

// A substring search, not a match of whole words: "ore" is found in "iron_ore" and in
// "spore_blossom" alike. Case counts, which is why the text is lower-cased before it gets here. An
// empty word list gives false.
bool containsAny(const QString& text, std::initializer_list<const char*> words)
{
    for (const char* word : words) {
        if (text.contains(QLatin1String(word)))
            return true;
    }
    return false;
}

// Takes the first dye name found anywhere in the id. The numbers carry no alpha, and none is
// needed: QColor makes a colour built from a plain QRgb opaque.
QColor dyedColor(const QString& text)
{
    // A longer name has to stand before a shorter one it contains. "light_blue_wool" also contains
    // "blue" but meets "light_blue" first and becomes 0x6EA0E6; the other way round it would
    // become 0x3C5AB4. The same holds for "light_gray" and "gray".
    static const std::pair<const char*, QRgb> dyes[] = {
        {"white", 0xDCDCDC}, {"orange", 0xC86E28}, {"magenta", 0xB450AA}, {"light_blue", 0x6EA0E6},
        {"yellow", 0xC8BE28}, {"lime", 0x82C83C}, {"pink", 0xD278A0}, {"light_gray", 0xAFAFAF},
        {"gray", 0x828282}, {"cyan", 0x46A0AA}, {"purple", 0x8C46AA}, {"blue", 0x3C5AB4},
        {"brown", 0x785032}, {"green", 0x5A823C}, {"red", 0xAA3232}, {"black", 0x282828},
    };
    for (const auto& dye : dyes) {
        if (text.contains(QLatin1String(dye.first)))
            return QColor(dye.second);
    }
    // No dye name at all, as in a plain "concrete", gives a neutral light grey.
    return QColor(0xBEBEBE);
}

// The keyword groups, in the order they are tried; invalid when none matches.
QColor keywordColor(const QString& text)
{
    // The text is the whole id, so its namespace and a state in brackets are searched too. Wood
    // comes first and claims an id by the tree's name, whatever part of the tree it is:
    // "oak_leaves" gets the same brown as "stripped_oak_log".
    if (containsAny(text, {"oak", "spruce", "birch", "acacia", "jungle", "dark_oak", "crimson", "warped", "wood",
                           "planks", "log", "stem", "hyphae"}))
        return QColor(0x745634);
    // The second test lets sandstone pass on to the stone group: "red_sand" gives 0xBC6040, while
    // "red_sandstone" ends at 0x7C7C80. Without it, sandstone would be coloured as loose sand.
    if (text.contains(QLatin1String("sand")) && !text.contains(QLatin1String("stone")))
        return QColor(text.contains(QLatin1String("red")) ? 0xBC6040 : 0xDBCD98);
    if (containsAny(text, {"dirt", "mud", "mycelium"}))
        return QColor(0x866043);
    if (text.contains(QLatin1String("grass")))
        return QColor(0x6AA840);
    if (containsAny(text, {"ice", "packed_ice", "frosted"}))
        return QColor(0xB4DCEB);
    // Stands before the brick and stone groups, so "red_nether_bricks" and
    // "polished_blackstone_bricks" take this dark tone although both contain "brick".
    if (containsAny(text, {"nether", "blackstone", "basalt", "soul"}))
        return QColor(0x281E26);
    // "end_stone_brick_wall" would also fit the brick and stone groups below; being tried earlier,
    // this one decides.
    if (containsAny(text, {"end", "purpur"}))
        return QColor(0xC4BCD2);
    // Has to come before the brick test, or "prismarine_brick_slab" would get the brick colour.
    if (text.contains(QLatin1String("prismarine")))
        return QColor(0x569C98);
    if (text.contains(QLatin1String("sculk")))
        return QColor(0x121A16);
    if (text.contains(QLatin1String("water")))
        return QColor(0x3660A8);
    if (text.contains(QLatin1String("lava")))
        return QColor(0xD46022);
    // Wins over the stone group, which lists "deepslate" as well: "deepslate_bricks" gets this
    // colour.
    if (text.contains(QLatin1String("brick")))
        return QColor(0x964838);
    // Only these four materials are coloured by their dye, so "lime_concrete" gives 0x82C83C.
    // Stained glass goes on to the glass test and has one colour for all dyes.
    if (containsAny(text, {"wool", "concrete", "terracotta", "carpet"}))
        return dyedColor(text);
    // Tried before the metals, so that an ore looks like rock: "examplemod:gold_ore" gives
    // 0x7C7C80, while "examplemod:gold_lamp" goes on to the metal tone.
    if (containsAny(text, {"stone", "deepslate", "andesite", "diorite", "granite", "tuff", "calcite", "cobblestone",
                           "ore"}))
        return QColor(0x7C7C80);
    if (text.contains(QLatin1String("glass")))
        return QColor(0x9ED2E6);
    // The last group takes what is named after a metal or gem and fitted nothing above, such as
    // "exposed_copper".
    if (containsAny(text, {"gold", "iron", "copper", "diamond", "emerald", "metal", "netherite"}))
        return QColor(0xDCC878);
    // An invalid colour stands for "no group matched"; blockColor() tests for it before it falls
    // back to a grey.
    return QColor();
}

} // namespace

// Hands out the constant table itself, with air at row 0. It has kRowCount rows and no end marker,
// stays valid for the whole program and must not be freed.
const BlockInfo* catalog()
{
    return kCatalog;
}

// Tries the table, then the keywords, then the hash, going from the most exact answer to the
// least, so even an empty id gets a colour.
QColor blockColor(const QString& id)
{
    // Needs the exact id, in the same case and without a state: "minecraft:oak_log" finds its row
    // and gives #A87C48, while "minecraft:oak_log[axis=y]" misses and gets the wood brown 0x745634
    // from the keywords.
    const auto row = rowsById().constFind(id);
    // Comparing iterators from two calls is valid because rowsById() returns a reference to the
    // same hash each time.
    if (row != rowsById().constEnd())
        return QColor(QString::fromLatin1(kCatalog[row.value()].color));
    // Lower-cased for the keywords only; the table lookup above and the hash below use the id as
    // given.
    const QColor keyword = keywordColor(id.toLower());
    if (keyword.isValid())
        return keyword;
    // The fixed seed 0 keeps an id's grey the same from one start to the next, where Qt's default
    // hash seed may vary. The remainder lies in 0 to 69, so red and green stay within 90 to 159
    // and blue is 6 higher: low bits of 1000 leave 20 and give (110, 110, 116).
    const int v = int((qHash(id, 0) & 0xFFFFu) % 70u);
    return QColor(90 + v, 90 + v, 96 + v);
}

// A table row gives its Chinese name; any other id is turned into capitalised words, so
// "minecraft:slime_block" becomes "Slime".
QString displayName(const QString& id)
{
    const auto row = rowsById().constFind(id);
    if (row != rowsById().constEnd())
        return QString::fromUtf8(kCatalog[row.value()].name);
    QString text = id;
    // Only this namespace, 10 characters with its colon, is dropped. Another one stays in the
    // first word: "examplemod:blue_lamp" becomes "Examplemod:blue Lamp".
    if (text.startsWith(QLatin1String("minecraft:")))
        text = text.mid(10);
    // The state is cut off before the split, since property names can contain underscores and
    // would turn into words: "minecraft:oak_log[axis=y]" is reduced to "oak_log".
    const int bracket = text.indexOf(QLatin1Char('['));
    if (bracket >= 0)
        text = text.left(bracket);
    QStringList words;
    // Skipping empty parts is what makes part.at(0) valid below; a doubled or trailing underscore
    // would otherwise give an empty string. `part` is a copy because its first letter is changed.
    for (QString part : text.split(QLatin1Char('_'), Qt::SkipEmptyParts)) {
        // Compares whole parts in their exact case, so "block" is left out while "blocks" stays.
        if (part == QLatin1String("block") || part == QLatin1String("minecraft"))
            continue;
        part[0] = part.at(0).toUpper();
        words.append(part);
    }
    // Nothing is left for an id such as "minecraft:block", whose only word was dropped; the id
    // itself is then returned, so the name is empty only for an empty id.
    const QString readable = words.join(QLatin1Char(' '));
    return readable.isEmpty() ? id : readable;
}

} // namespace blocks
