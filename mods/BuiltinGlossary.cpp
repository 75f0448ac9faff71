#include "mods/BuiltinGlossary.h"

namespace modlang {
namespace {

struct Pair {
    const char* english;
    const char* chinese;  // UTF-8
};

// In insertion order; "item" comes twice with the same term.
const Pair kPairs[] = {
    {"block", "方块"}, {"blocks", "方块"}, {"item", "物品"}, {"items", "物品"},
    {"sword", "剑"}, {"pickaxe", "镐"}, {"axe", "斧"}, {"shovel", "锹"},
    {"hoe", "锄"}, {"helmet", "头盔"}, {"chestplate", "胸甲"}, {"leggings", "护腿"},
    {"boots", "靴子"}, {"armor", "盔甲"}, {"ore", "矿石"}, {"ingot", "锭"},
    {"nugget", "粒"}, {"dust", "粉"}, {"gem", "宝石"}, {"crystal", "水晶"},
    {"shard", "碎片"}, {"rod", "棒"}, {"stick", "木棍"}, {"string", "线"},
    {"leather", "皮革"}, {"wool", "羊毛"}, {"planks", "木板"}, {"log", "原木"},
    {"sapling", "树苗"}, {"leaves", "树叶"}, {"flower", "花"}, {"grass", "草"},
    {"dirt", "泥土"}, {"stone", "石头"}, {"sand", "沙子"}, {"gravel", "沙砾"},
    {"glass", "玻璃"}, {"brick", "砖"}, {"stairs", "楼梯"}, {"slab", "台阶"},
    {"fence", "栅栏"}, {"gate", "门"}, {"door", "门"}, {"trapdoor", "活板门"},
    {"button", "按钮"}, {"pressure", "压力"}, {"plate", "板"}, {"torch", "火把"},
    {"lantern", "灯笼"}, {"candle", "蜡烛"}, {"chest", "箱子"}, {"barrel", "木桶"},
    {"furnace", "熔炉"}, {"smoker", "烟熏炉"}, {"blast", "高炉"}, {"crafting", "合成"},
    {"table", "台"}, {"anvil", "铁砧"}, {"enchanting", "附魔"}, {"potion", "药水"},
    {"brewing", "酿造"}, {"stand", "架"}, {"cauldron", "炼药锅"}, {"hopper", "漏斗"},
    {"dropper", "投掷器"}, {"dispenser", "发射器"}, {"piston", "活塞"}, {"observer", "侦测器"},
    {"repeater", "中继器"}, {"comparator", "比较器"}, {"redstone", "红石"}, {"rail", "铁轨"},
    {"minecart", "矿车"}, {"boat", "船"}, {"bucket", "桶"}, {"water", "水"},
    {"lava", "熔岩"}, {"milk", "牛奶"}, {"apple", "苹果"}, {"bread", "面包"},
    {"cake", "蛋糕"}, {"cookie", "曲奇"}, {"carrot", "胡萝卜"}, {"potato", "马铃薯"},
    {"beetroot", "甜菜根"}, {"wheat", "小麦"}, {"seeds", "种子"}, {"sugar", "糖"},
    {"egg", "鸡蛋"}, {"honey", "蜂蜜"}, {"slime", "黏液"}, {"magma", "岩浆"},
    {"nether", "下界"}, {"end", "末地"}, {"overworld", "主世界"}, {"portal", "传送门"},
    {"dragon", "龙"}, {"wither", "凋灵"}, {"zombie", "僵尸"}, {"skeleton", "骷髅"},
    {"creeper", "苦力怕"}, {"spider", "蜘蛛"}, {"enderman", "末影人"}, {"villager", "村民"},
    {"iron", "铁"}, {"gold", "金"}, {"diamond", "钻石"}, {"emerald", "绿宝石"},
    {"copper", "铜"}, {"netherite", "下界合金"}, {"quartz", "石英"}, {"amethyst", "紫水晶"},
    {"speed", "速度"}, {"strength", "力量"}, {"health", "生命"}, {"damage", "伤害"},
    {"attack", "攻击"}, {"defense", "防御"}, {"durability", "耐久"}, {"efficiency", "效率"},
    {"fortune", "时运"}, {"silk", "精准"}, {"touch", "采集"}, {"mending", "经验修补"},
    {"unbreaking", "耐久"}, {"protection", "保护"}, {"sharpness", "锋利"}, {"smite", "亡灵杀手"},
    {"config", "配置"}, {"settings", "设置"}, {"enabled", "启用"}, {"disabled", "禁用"},
    {"on", "开"}, {"off", "关"}, {"yes", "是"}, {"no", "否"},
    {"true", "真"}, {"false", "假"}, {"add", "添加"}, {"remove", "移除"},
    {"edit", "编辑"}, {"delete", "删除"}, {"save", "保存"}, {"cancel", "取消"},
    {"apply", "应用"}, {"reset", "重置"}, {"default", "默认"}, {"search", "搜索"},
    {"filter", "筛选"}, {"sort", "排序"}, {"category", "分类"}, {"all", "全部"},
    {"none", "无"}, {"chance", "概率"}, {"amount", "数量"}, {"max", "最大"},
    {"min", "最小"}, {"level", "等级"}, {"range", "范围"}, {"radius", "半径"},
    {"distance", "距离"}, {"time", "时间"}, {"day", "白天"}, {"night", "夜晚"},
    {"world", "世界"}, {"biome", "群系"}, {"structure", "结构"}, {"loot", "战利品"},
    {"recipe", "配方"}, {"tool", "工具"}, {"weapon", "武器"}, {"bow", "弓"},
    {"arrow", "箭"}, {"shield", "盾牌"}, {"trident", "三叉戟"}, {"crossbow", "弩"},
    {"fishing", "钓鱼"}, {"food", "食物"}, {"hunger", "饥饿"}, {"saturation", "饱和度"},
    {"effect", "效果"}, {"buff", "增益"}, {"debuff", "减益"}, {"cooldown", "冷却"},
    {"mana", "魔力"}, {"energy", "能量"}, {"power", "功率"}, {"machine", "机器"},
    {"cable", "线缆"}, {"pipe", "管道"}, {"tank", "储罐"}, {"generator", "发电机"},
    {"reactor", "反应堆"}, {"solar", "太阳能"}, {"wind", "风"}, {"nuclear", "核"},
    {"item", "物品"}, {"gui", "界面"}, {"screen", "界面"}, {"menu", "菜单"},
    {"tab", "页签"}, {"slider", "滑块"}, {"checkbox", "复选框"}, {"tooltip", "提示"},
    {"hint", "提示"}, {"error", "错误"}, {"warning", "警告"}, {"info", "信息"},
    {"debug", "调试"}, {"loading", "加载中"}, {"ready", "就绪"}, {"done", "完成"},
    {"failed", "失败"}, {"success", "成功"}, {"player", "玩家"}, {"entity", "实体"},
    {"mob", "生物"}, {"spawn", "生成"}, {"despawn", "消失"}, {"tame", "驯服"},
    {"breed", "繁殖"}, {"village", "村庄"}, {"trade", "交易"}, {"quest", "任务"},
    {"reward", "奖励"}, {"skill", "技能"}, {"spell", "法术"}, {"magic", "魔法"},
    {"ritual", "仪式"}, {"altar", "祭坛"}, {"rune", "符文"}, {"scroll", "卷轴"},
    {"wand", "法杖"},
};

bool isAsciiLetter(QChar c)
{
    const ushort u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

bool isWordChar(QChar c)
{
    return isAsciiLetter(c) || c == QLatin1Char('\'') || c == QLatin1Char('-');
}

} // namespace

const QHash<QString, QString>& builtinGlossary()
{
    // A function-local static: built once under the compiler's thread-safe
    // initialisation, read-only afterwards.
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> out;
        out.reserve(int(sizeof(kPairs) / sizeof(kPairs[0])));
        for (const Pair& p : kPairs)
            out.insert(QString::fromLatin1(p.english), QString::fromUtf8(p.chinese));
        return out;
    }();
    return table;
}

QString applyGlossary(const QString& text)
{
    const QHash<QString, QString>& table = builtinGlossary();
    const auto whole = table.constFind(text.toLower());
    if (whole != table.constEnd())
        return whole.value();

    // Words as the pattern ([A-Za-z][A-Za-z'-]*) finds them, left to right.
    QString out;
    out.reserve(text.size());
    const int n = text.size();
    int i = 0;
    while (i < n) {
        if (!isAsciiLetter(text.at(i))) {
            out.append(text.at(i));
            ++i;
            continue;
        }
        int end = i + 1;
        while (end < n && isWordChar(text.at(end)))
            ++end;
        const QStringRef word = text.midRef(i, end - i);
        const auto found = table.constFind(word.toString().toLower());
        if (found != table.constEnd() && !found.value().isEmpty())
            out.append(found.value());
        else
            out.append(word);
        i = end;
    }
    return out;
}

} // namespace modlang
