/*
 * Supplies the display texts for a structure type: its Chinese name, a title, the address of its
 * wiki page and a list of finds. Each function is a plain lookup on the type number with a
 * fallback for numbers it does not know, so callers need no check of their own. The same numbers
 * are repeated in three separate switches here and in templateFile, and a new type has to be added
 * to each one that should know it. The texts are fixed and are not derived from the blocks of a
 * model.
 */
#include "formats/StructureTexts.h"

#include "foundation/OutsideServices.h"

namespace structures {

// Types 1 to 24 run without a gap and 1000 stands apart, so the numbers cannot serve as an index
// into a plain array of 25 names.
QString typeName(int type)
{
    switch (type) {
    case 1: return QStringLiteral("沙漠神殿");
    case 2: return QStringLiteral("丛林神庙");
    case 3: return QStringLiteral("沼泽小屋");
    case 4: return QStringLiteral("雪屋");
    case 5: return QStringLiteral("村庄");
    case 6: return QStringLiteral("海底废墟");
    case 7: return QStringLiteral("沉船");
    case 8: return QStringLiteral("海底神殿");
    case 9: return QStringLiteral("林地府邸");
    case 10: return QStringLiteral("掠夺者前哨站");
    case 11: return QStringLiteral("废弃传送门");
    // Type 12 has a name of its own but shares its wiki page and its finds with type 11.
    case 12: return QStringLiteral("下界传送门遗迹");
    case 13: return QStringLiteral("远古城市");
    case 14: return QStringLiteral("埋藏的宝藏");
    case 15: return QStringLiteral("废弃矿井");
    case 16: return QStringLiteral("沙漠水井");
    case 17: return QStringLiteral("紫晶洞");
    case 18: return QStringLiteral("下界要塞");
    case 19: return QStringLiteral("堡垒遗迹");
    case 20: return QStringLiteral("末地城");
    case 21: return QStringLiteral("末地折跃门");
    case 22: return QStringLiteral("末地岛屿");
    case 23: return QStringLiteral("古迹废墟");
    case 24: return QStringLiteral("试炼密室");
    case 1000: return QStringLiteral("要塞");
    // An unknown type still gets a readable name that shows its number: 25 becomes "结构 #25".
    default: return QStringLiteral("结构 #%1").arg(type);
    }
}

QString title(int type, bool underground)
{
    // Both parts go into one call of arg, which replaces the markers in a single pass, so a
    // percent sign in a name would not be taken for a marker. Type 1 above ground gives "沙漠神殿 ·
    // 地表结构".
    return QStringLiteral("%1 · %2").arg(typeName(type), underground ? QStringLiteral("地下剖面") : QStringLiteral("地表结构"));
}

namespace {

// Gives the last part of the wiki address, an English page title with underscores for spaces.
// wikiUrl appends it as it stands, so an entry must already be fit for use in a path.
QString wikiPage(int type)
{
    switch (type) {
    case 1:
        return QStringLiteral("Desert_Pyramid");
    case 2:
        return QStringLiteral("Jungle_Temple");
    case 3:
        return QStringLiteral("Swamp_Hut");
    case 4:
        return QStringLiteral("Igloo");
    case 5:
        return QStringLiteral("Village");
    case 6:
        return QStringLiteral("Ocean_Ruin");
    case 7:
        return QStringLiteral("Shipwreck");
    case 8:
        return QStringLiteral("Ocean_Monument");
    case 9:
        return QStringLiteral("Woodland_Mansion");
    case 10:
        return QStringLiteral("Pillager_Outpost");
    case 11: case 12:
        return QStringLiteral("Ruined_Portal");
    case 13:
        return QStringLiteral("Ancient_City");
    case 14:
        return QStringLiteral("Buried_Treasure");
    case 15:
        return QStringLiteral("Mineshaft");
    case 16:
        return QStringLiteral("Desert_Well");
    case 17:
        return QStringLiteral("Amethyst_Geode");
    case 18:
        return QStringLiteral("Nether_Fortress");
    case 19:
        return QStringLiteral("Bastion_Remnant");
    case 20:
        return QStringLiteral("End_City");
    case 21:
        return QStringLiteral("End_Gateway");
    case 22:
        return QStringLiteral("End_Island");
    case 23:
        return QStringLiteral("Trail_Ruins");
    case 24:
        return QStringLiteral("Trial_Chambers");
    case 1000:
        return QStringLiteral("Stronghold");
    // A general page about chest contents, so that even an unknown type leads to a page name and
    // not to a bare "/w/".
    default:
        return QStringLiteral("Chest_loot");
    }
}

} // namespace

// Only the path is built here, for example "/w/Igloo" for type 4; the service table supplies the
// rest of the address.
QString wikiUrl(int type)
{
    return services::url(services::Service::GameWiki, QStringLiteral("/w/") + wikiPage(type));
}

// Each inner pair is (what is found, where or how). Both halves are strings, so swapping them
// would still compile and only show up on screen. The list has one to five pairs and is never
// empty, because unknown types get a general entry.
QVector<QPair<QString, QString>> notes(int type)
{
    switch (type) {
    // The four chests named here match the four that drawDesertPyramid puts in the corners of its
    // chamber, so text and drawing should change together.
    case 1:
        return {{QStringLiteral("钻石、绿宝石、铁锭、金锭"), QStringLiteral("4 个宝箱，每箱 2–4 组")},
                {QStringLiteral("腐肉、骨头、蛛眼、火药"), QStringLiteral("常见杂物")},
                {QStringLiteral("附魔书、马铠、命名牌"), QStringLiteral("稀有")},
                {QStringLiteral("附魔金苹果"), QStringLiteral("极稀有")},
                {QStringLiteral("9 × TNT"), QStringLiteral("密室压力板陷阱")}};
    case 2:
        return {{QStringLiteral("钻石、绿宝石、铁锭、金锭"), QStringLiteral("2 个宝箱")},
                {QStringLiteral("竹子、可可豆、骨头、腐肉"), QStringLiteral("常见")},
                {QStringLiteral("附魔书、马铠、附魔金苹果"), QStringLiteral("稀有")},
                {QStringLiteral("箭（发射器陷阱）"), QStringLiteral("绊线触发")}};
    case 3:
        return {{QStringLiteral("玻璃瓶、蜘蛛眼、糖、萤石粉"), QStringLiteral("女巫掉落")},
                {QStringLiteral("酿造台、炼药锅、花盆"), QStringLiteral("屋内可直接取用")},
                {QStringLiteral("红石粉、火药、荧石粉"), QStringLiteral("稀有")}};
    // The chest, brewing stand and cauldron mentioned for the basement are the ones drawIgloo sets
    // at row 2.
    case 4:
        return {{QStringLiteral("金苹果"), QStringLiteral("地下室箱子必有")},
                {QStringLiteral("附魔金苹果、绿宝石"), QStringLiteral("极稀有")},
                {QStringLiteral("酿造台、炼药锅、红石"), QStringLiteral("地下室陈设")},
                {QStringLiteral("虚弱喷溅药水、村民僵尸"), QStringLiteral("可治愈成村民")}};
    case 5:
        return {{QStringLiteral("绿宝石 / 小麦 / 胡萝卜 / 马铃薯"), QStringLiteral("村民交易与农田")},
                {QStringLiteral("铁锭、铁盔甲、面包、煤炭"), QStringLiteral("铁匠铺箱子常见")},
                {QStringLiteral("钻石、绿宝石、附魔书、金锭"), QStringLiteral("较稀有")},
                {QStringLiteral("附魔的钻石装备、绿宝石块"), QStringLiteral("极稀有")},
                {QStringLiteral("钟、工作台、高炉、堆肥桶"), QStringLiteral("可直接取用的功能方块")}};
    case 6:
        return {{QStringLiteral("金锭、铁锭、绿宝石"), QStringLiteral("宝箱")},
                {QStringLiteral("小麦、木板、煤炭、皮革"), QStringLiteral("常见")},
                {QStringLiteral("附魔书、附魔钓鱼竿"), QStringLiteral("稀有")},
                {QStringLiteral("陶片"), QStringLiteral("可疑的沙子")}};
    // The three kinds of chest listed, for maps, treasure and supplies, have their counterpart in
    // the three chests in the hold of drawShipwreck.
    case 7:
        return {{QStringLiteral("藏宝图"), QStringLiteral("地图箱必有（指向埋藏的宝藏）")},
                {QStringLiteral("钻石、绿宝石、铁锭、金锭"), QStringLiteral("宝物箱稀有")},
                {QStringLiteral("小麦、胡萝卜、木板、煤炭"), QStringLiteral("补给箱")},
                {QStringLiteral("附魔书、皮革盔甲、火药"), QStringLiteral("常见")}};
    case 8:
        return {{QStringLiteral("海绵 / 湿海绵"), QStringLiteral("湿海绵房独有（8–30 块）")},
                {QStringLiteral("金块 × 8"), QStringLiteral("被暗海晶石包在核心")},
                {QStringLiteral("海晶碎片、海晶砂粒、鱼"), QStringLiteral("守卫者掉落")},
                {QStringLiteral("钻石、绿宝石、铁锭"), QStringLiteral("宝箱（较稀有）")}};
    // The last pair names furnishings that drawMansion shows as well: bookshelves, enchanting
    // table, bed and carpet.
    case 9:
        return {{QStringLiteral("钻石、绿宝石、金锭、铁锭"), QStringLiteral("各房间箱子")},
                {QStringLiteral("附魔书、附魔金苹果、音乐唱片"), QStringLiteral("稀有")},
                {QStringLiteral("黑曜石、钻石块、钻石盔甲"), QStringLiteral("隐藏房间")},
                {QStringLiteral("书架、附魔台、床、地毯"), QStringLiteral("可拆走")}};
    case 10:
        return {{QStringLiteral("小麦、胡萝卜、马铃薯、干草捆"), QStringLiteral("周边帐篷/农场")},
                {QStringLiteral("弩、箭、火药、绿宝石"), QStringLiteral("塔顶箱子")},
                {QStringLiteral("附魔的弩、铁盔甲"), QStringLiteral("稀有")},
                {QStringLiteral("不祥之瓶（袭击队长）"), QStringLiteral("击杀前哨站队长")}};
    // One list serves both portal types, so its wording has to hold in either dimension.
    case 11: case 12:
        return {{QStringLiteral("金锭、金块、金苹果"), QStringLiteral("箱子常见")},
                {QStringLiteral("黑曜石、哭泣黑曜石"), QStringLiteral("框架可拆")},
                {QStringLiteral("打火石、燧石、铁锭"), QStringLiteral("常见")},
                {QStringLiteral("附魔金苹果、金锭块"), QStringLiteral("稀有")},
                {QStringLiteral("熔岩 / 岩浆块"), QStringLiteral("周边陷阱")}};
    // Sensor, shrieker and catalyst share one pair; drawAncientCity places all three.
    case 13:
        return {{QStringLiteral("迅捷潜行附魔书"), QStringLiteral("独有，可重复获得")},
                {QStringLiteral("附魔金苹果、钻石、绿宝石"), QStringLiteral("宝箱稀有")},
                {QStringLiteral("幽匿感测体 / 尖啸体 / 催发体"), QStringLiteral("结构方块（精准采集）")},
                {QStringLiteral("回响碎片、唱片《5》碎片"), QStringLiteral("独有")},
                {QStringLiteral("强化深板岩"), QStringLiteral("传送门框架（生存不可采）")}};
    case 14:
        return {{QStringLiteral("藏宝图 → 埋藏的宝藏地图"), QStringLiteral("宝箱固定 1 张")},
                {QStringLiteral("钻石、绿宝石、铁锭、金锭"), QStringLiteral("常见")},
                {QStringLiteral("TNT、皮革、小麦、煤炭"), QStringLiteral("常见")},
                {QStringLiteral("附魔金苹果"), QStringLiteral("稀有")},
                {QStringLiteral("心之容器（水下）"), QStringLiteral("极稀有")}};
    // The chests meant here are those in minecarts, which drawMineshaft puts on its rails in place
    // of plain chests.
    case 15:
        return {{QStringLiteral("铁路、铁轨、橡木木板"), QStringLiteral("矿井结构")},
                {QStringLiteral("钻石、铁锭、金锭、煤炭"), QStringLiteral("运输矿车箱子")},
                {QStringLiteral("附魔书、马铠、命名牌"), QStringLiteral("稀有")},
                {QStringLiteral("蜘蛛眼、线、腐肉"), QStringLiteral("洞穴蜘蛛刷怪笼")}};
    // The 3 × 3 water is the size that drawDesertWell fills.
    case 16:
        return {{QStringLiteral("水"), QStringLiteral("井内 3×3 水源")},
                {QStringLiteral("砂岩、砂岩台阶、平滑砂岩"), QStringLiteral("结构方块")},
                {QStringLiteral("可疑的沙子"), QStringLiteral("1.20 后可刷出陶片")}};
    // Inner, middle and outer layer follow the order of the shells in drawGeode: amethyst, then
    // calcite, then tuff.
    case 17:
        return {{QStringLiteral("紫水晶碎片"), QStringLiteral("紫水晶簇（精准采集得簇）")},
                {QStringLiteral("紫水晶母岩、紫水晶块"), QStringLiteral("内层")},
                {QStringLiteral("方解石、凝灰岩"), QStringLiteral("中层 / 外层")},
                {QStringLiteral("紫水晶簇 × 簇"), QStringLiteral("可再生（母岩长晶）")}};
    case 18:
        return {{QStringLiteral("烈焰棒"), QStringLiteral("烈焰人掉落（刷怪笼）")},
                {QStringLiteral("地狱疣"), QStringLiteral("灵魂沙农场")},
                {QStringLiteral("钻石、铁锭、金锭、马铠"), QStringLiteral("箱子")},
                {QStringLiteral("凋灵骷髅头颅"), QStringLiteral("稀有掉落")},
                {QStringLiteral("下界砖、下界砖栅栏"), QStringLiteral("可拆走")}};
    // The lava pool in the middle corresponds to the 5 × 5 lava floor in drawBastion.
    case 19:
        return {{QStringLiteral("金块、镶金黑石"), QStringLiteral("结构内嵌")},
                {QStringLiteral("钻石、下界合金锭、下界合金碎片"), QStringLiteral("宝箱稀有")},
                {QStringLiteral("附魔金苹果、猪灵喜爱的金锭"), QStringLiteral("可与猪灵交易")},
                {QStringLiteral("黑石、磨制黑石、锁链"), QStringLiteral("建材")},
                {QStringLiteral("岩浆块、熔岩"), QStringLiteral("中央熔岩池")}};
    // The elytra is said to hang in an item frame; drawEndCity shows that frame above the chest in
    // its side box.
    case 20:
        return {{QStringLiteral("鞘翅"), QStringLiteral("末地船物品展示框（每个末地城唯一）")},
                {QStringLiteral("钻石、绿宝石、铁锭、金锭"), QStringLiteral("宝箱")},
                {QStringLiteral("附魔钻石装备、附魔书"), QStringLiteral("稀有")},
                {QStringLiteral("紫珀块、末地石砖、末地烛"), QStringLiteral("建材")},
                {QStringLiteral("潜影壳 / 潜影盒"), QStringLiteral("潜影贝掉落")}};
    // The shortest list for a known type: there is no chest here, only the gateway and the blocks
    // around it.
    case 21:
        return {{QStringLiteral("末地折跃门"), QStringLiteral("直接可用的传送门")},
                {QStringLiteral("紫珀块、黑曜石"), QStringLiteral("框架建材")}};
    case 22:
        return {{QStringLiteral("紫颂果、紫颂花"), QStringLiteral("紫颂植物")},
                {QStringLiteral("末地石"), QStringLiteral("岛屿本体")},
                {QStringLiteral("紫颂植物、末地烛"), QStringLiteral("可收集")}};
    case 23:
        return {{QStringLiteral("陶片（20 种）"), QStringLiteral("可疑的砂砾刷出")},
                {QStringLiteral("绿宝石、钻石、金锭、铁锭"), QStringLiteral("稀有")},
                {QStringLiteral("附魔书、避雷针、烟火之星"), QStringLiteral("稀有")},
                {QStringLiteral("泥砖、陶瓦、釉陶瓦"), QStringLiteral("结构方块")}};
    // Separates ordinary vaults from ominous ones, since the last two finds before the building
    // blocks differ by the kind of vault.
    case 24:
        return {{QStringLiteral("试炼钥匙"), QStringLiteral("试炼刷怪笼掉落，开宝库")},
                {QStringLiteral("钻石、绿宝石、金锭、铁锭"), QStringLiteral("宝库常见")},
                {QStringLiteral("附魔钻石装备、附魔书"), QStringLiteral("宝库稀有")},
                {QStringLiteral("不祥之瓶、重锤"), QStringLiteral("不祥宝库独有")},
                {QStringLiteral("铜块、切制铜块、凝灰岩砖"), QStringLiteral("可拆走")}};
    case 1000:
        return {{QStringLiteral("末地之眼"), QStringLiteral("传送门框架需 12 颗")},
                {QStringLiteral("钻石、铁锭、金锭、绿宝石"), QStringLiteral("走廊箱子")},
                {QStringLiteral("附魔书、附魔铁/钻石装备"), QStringLiteral("图书馆箱子")},
                {QStringLiteral("书架、附魔台、末地传送门框架"), QStringLiteral("可拆走 / 激活")}};
    // Reached by any number without its own case; it says that there is no fixed loot table for
    // the structure.
    default:
        return {{QStringLiteral("箱子 / 结构方块"), QStringLiteral("该结构暂无固定战利品表")}};
    }
}

} // namespace structures
