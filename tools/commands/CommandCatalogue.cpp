/*
 * Holds the catalogue of command templates and the choice tables, and assembles them into one list
 * on first use. Small helpers make form parameters, and entry joins them with texts, a starting
 * version and a function from commandbuilders. The order of a template's parameters is a contract:
 * the value of row n reaches the builder as v[n]. After all entries are appended, corrections
 * found by title add older syntaxes and an end version, and only then are the version texts
 * written. The preset functions read the "label|value" strings used by the choice rows.
 */
#include "tools/commands/CommandCatalogue.h"

#include "tools/commands/CommandBuilders.h"

// Each pair is a Chinese label and an id without namespace. The ids are those of recent versions;
// the summon builder turns oak_boat and zombified_piglin back into their older names, so a version
// variant needs no row of its own.
const ChoicePair entityChoices[] = {
    {"僵尸", "zombie"}, {"骷髅", "skeleton"}, {"苦力怕", "creeper"}, {"蜘蛛", "spider"},
    {"末影人", "enderman"}, {"女巫", "witch"}, {"村民", "villager"}, {"流浪商人", "wandering_trader"},
    {"铁傀儡", "iron_golem"}, {"雪傀儡", "snow_golem"}, {"猪", "pig"}, {"牛", "cow"},
    {"羊", "sheep"}, {"鸡", "chicken"}, {"马", "horse"}, {"狼", "wolf"},
    {"猫", "cat"}, {"狐狸", "fox"}, {"熊猫", "panda"}, {"北极熊", "polar_bear"},
    {"蜜蜂", "bee"}, {"羊驼", "llama"}, {"凋灵", "wither"}, {"末影龙", "ender_dragon"},
    {"潜影贝", "shulker"}, {"史莱姆", "slime"}, {"岩浆怪", "magma_cube"}, {"恶魂", "ghast"},
    {"烈焰人", "blaze"}, {"猪灵", "piglin"}, {"猪灵蛮兵", "piglin_brute"}, {"疣猪兽", "hoglin"},
    {"僵尸猪灵", "zombified_piglin"}, {"溺尸", "drowned"}, {"幻翼", "phantom"}, {"掠夺者", "pillager"},
    {"卫道士", "vindicator"}, {"唤魔者", "evoker"}, {"深海守卫", "guardian"}, {"远古守卫", "elder_guardian"},
    {"盔甲架", "armor_stand"}, {"掉落物", "item"}, {"经验球", "experience_orb"}, {"矿车", "minecart"},
    {"橡木船", "oak_boat"},
};
// Computed from the array's own size, so a new row is counted by itself. This must stay beside the
// definition, where the array's length is known.
const int entityChoiceCount = int(sizeof entityChoices / sizeof entityChoices[0]);

// The ids are written into the effect commands as they stand, with no translation by version. The
// label 水下呼吸 also appears among the enchantments, so a label is unique only within its own table.
const ChoicePair effectChoices[] = {
    {"迅捷", "speed"}, {"缓慢", "slowness"}, {"急迫", "haste"}, {"挖掘疲劳", "mining_fatigue"},
    {"力量", "strength"}, {"瞬间治疗", "instant_health"}, {"瞬间伤害", "instant_damage"}, {"跳跃提升", "jump_boost"},
    {"反胃", "nausea"}, {"生命恢复", "regeneration"}, {"抗性提升", "resistance"}, {"抗火", "fire_resistance"},
    {"水下呼吸", "water_breathing"}, {"隐身", "invisibility"}, {"失明", "blindness"}, {"夜视", "night_vision"},
    {"饥饿", "hunger"}, {"虚弱", "weakness"}, {"中毒", "poison"}, {"凋零", "wither"},
    {"生命提升", "health_boost"}, {"伤害吸收", "absorption"}, {"饱和", "saturation"}, {"发光", "glowing"},
    {"飘浮", "levitation"}, {"幸运", "luck"}, {"霉运", "unluck"}, {"缓降", "slow_falling"},
    {"潮涌能量", "conduit_power"}, {"海豚的恩惠", "dolphins_grace"}, {"不祥之兆", "bad_omen"},
    {"村庄英雄", "hero_of_the_village"}, {"黑暗", "darkness"},
};
const int effectChoiceCount = int(sizeof effectChoices / sizeof effectChoices[0]);

// Sweeping stands under its older name; the enchant builder writes sweeping_edge from 1.20.5 on.
// The level table in enchantmentMaxLevel holds further ids, such as loyalty and density, so an id
// can be known there without being offered here.
const ChoicePair enchantmentChoices[] = {
    {"保护", "protection"}, {"火焰保护", "fire_protection"}, {"摔落保护", "feather_falling"},
    {"爆炸保护", "blast_protection"}, {"弹射物保护", "projectile_protection"}, {"水下呼吸", "respiration"},
    {"水下速掘", "aqua_affinity"}, {"荆棘", "thorns"}, {"深海探索者", "depth_strider"},
    {"冰霜行者", "frost_walker"}, {"灵魂疾行", "soul_speed"}, {"锋利", "sharpness"},
    {"亡灵杀手", "smite"}, {"节肢杀手", "bane_of_arthropods"}, {"击退", "knockback"},
    {"火焰附加", "fire_aspect"}, {"抢夺", "looting"}, {"横扫之刃", "sweeping"},
    {"效率", "efficiency"}, {"精准采集", "silk_touch"}, {"耐久", "unbreaking"},
    {"时运", "fortune"}, {"力量", "power"}, {"冲击", "punch"},
    {"火矢", "flame"}, {"无限", "infinity"}, {"海之眷顾", "luck_of_the_sea"},
    {"饵钓", "lure"}, {"经验修补", "mending"}, {"绑定诅咒", "binding_curse"},
    {"消失诅咒", "vanishing_curse"},
};
const int enchantmentChoiceCount = int(sizeof enchantmentChoices / sizeof enchantmentChoices[0]);

// Java Edition rules, by their names up to 1.21.10 (keepInventory also
// keeps the experience, so there is no separate rule for it).
const ChoicePair gameRuleChoices[] = {
    {"保留物品栏", "keepInventory"}, {"昼夜循环", "doDaylightCycle"}, {"生物生成", "doMobSpawning"},
    {"生物破坏方块", "mobGriefing"}, {"自然回血", "naturalRegeneration"}, {"火焰蔓延", "doFireTick"},
    {"随机刻速度", "randomTickSpeed"}, {"命令反馈", "sendCommandFeedback"},
    {"立即重生", "doImmediateRespawn"}, {"天气变化", "doWeatherCycle"},
};
const int gameRuleChoiceCount = int(sizeof gameRuleChoices / sizeof gameRuleChoices[0]);

// A preset is "label|value". The label ends at the first bar, so a label cannot contain one while
// a value can. Without a bar the whole text serves as both: "day" would be shown and used alike.
QString presetLabel(const QString& preset)
{
    const int bar = preset.indexOf(QLatin1Char('|'));
    return bar < 0 ? preset : preset.left(bar);
}

// "附魔|ench" gives "ench", while "无|" gives an empty string. The second case is meaningful and
// differs from a preset without a bar, whose value is its label.
QString presetValue(const QString& preset)
{
    const int bar = preset.indexOf(QLatin1Char('|'));
    return bar < 0 ? preset : preset.mid(bar + 1);
}

// Falls back to the label so that a chosen row never looks blank. "无|" results in "无", which no
// builder knows as a key, so give and summon add no data for it; a blank would have been replaced
// by a builder's fallback instead.
QString presetResult(const QString& preset)
{
    const QString value = presetValue(preset);
    return value.isEmpty() ? presetLabel(preset) : value;
}

// Finds the row to select at the start by comparing the parameter's value with the preset values,
// not the labels. The first match wins.
int presetIndex(const CommandParam& param)
{
    for (int i = 0; i < param.presets.size(); ++i) {
        if (presetValue(param.presets.at(i)) == param.value)
            return i;
    }
    // Zero means the first preset as well as "nothing matched", and it also comes back for an
    // empty list, so a caller must check that presets exist before using it. Several entries below
    // start with a label or a caption like "操作" and count on this to land on their first preset.
    return 0;
}

namespace {

// A free text row. Its value is the starting content, empty when not given, and the same text then
// reaches the builder unless the user edits it.
CommandParam text(const QString& label, const QString& value = QString())
{
    return {label, value, QString(), KindText, {}};
}

// Same shape as text but marked KindBlock. The starting value is required here, since each block
// row below begins with a usable block.
CommandParam block(const QString& label, const QString& value)
{
    return {label, value, QString(), KindBlock, {}};
}

// Marked KindInteger. Leaving the value out makes an optional number, which starts empty and is
// dropped by builders that use optionalSuffix. Amounts that may have decimals use text instead.
CommandParam integer(const QString& label, const QString& value = QString())
{
    return {label, value, QString(), KindInteger, {}};
}

// Has no label of its own: the first member stays empty. The value should equal the value part of
// a preset; otherwise presetIndex selects the first one.
CommandParam choice(const QString& value, const QStringList& presets)
{
    return {QString(), value, QString(), KindChoice, presets};
}

// Starts empty on purpose, with the kind telling what sort of id is wanted. Left empty it takes
// the builder's fallback, for instance a diamond sword in give, or vanishes where the argument is
// optional, as in clear.
CommandParam picker(const QString& label, int kind)
{
    return {label, QString(), QString(), kind, {}};
}

// Category names shared by the entries, so that entries of one group carry identical text. They
// are objects at namespace scope, so the catalogue should not be built from another source file's
// static initialiser, which might run before them.
const QString kItems = QStringLiteral("物品与容器");
const QString kEntities = QStringLiteral("实体与状态");
const QString kPlayers = QStringLiteral("玩家与界面");
const QString kWorld = QStringLiteral("世界与规则");
const QString kAdvanced = QStringLiteral("高级");
const QString kJava113 = QStringLiteral("Java 1.13+");

// A template whose range starts at the version its text names ("Java 1.16+").
CommandTemplate entry(const QString& title, const QString& category, const QString& syntax, const QString& note,
                      const QString& version, const QVector<CommandParam>& params, const CommandBuilder& build)
{
    // Only the start of the range is set here. The end and the older syntaxes keep their defaults
    // until rangeEnd and earlierForms fill them in.
    CommandTemplate t;
    t.title = title;
    t.category = category;
    t.syntax = syntax;
    t.note = note;
    t.version = version;
    t.params = params;
    // A builder's default version argument does not survive being stored as a function object, so
    // whoever calls build has to pass a version.
    t.build = build;
    // Skips the 5 characters of "Java ", so "Java 1.16+" is parsed from "1.16+". The text must
    // keep exactly that prefix, or the range would start at a wrong version.
    t.range.first = GameVersion::parse(version.mid(5));
    return t;
}

// Attaches older syntaxes to the template with exactly this title. A title that matches nothing is
// passed over in silence, so renaming an entry means changing the call as well. The forms must be
// sorted from oldest to newest, since syntaxFor takes the first that fits.
void earlierForms(QVector<CommandTemplate>& c, const QString& title, const QVector<SyntaxForm>& forms)
{
    for (CommandTemplate& t : c) {
        if (t.title == title)
            t.earlierSyntax = forms;
    }
}

// Closes a range with its last valid version, included. It has to run before the version texts are
// made, and like earlierForms it does nothing when the title is not found.
void rangeEnd(QVector<CommandTemplate>& c, const QString& title, const GameVersion& last)
{
    for (CommandTemplate& t : c) {
        if (t.title == title)
            t.range.last = last;
    }
}

} // namespace

QVector<CommandTemplate> buildCommandCatalogue()
{
    namespace b = commandbuilders;
    // Filled by appending, then corrected in place. The order of the calls below is the order of
    // the finished list.
    QVector<CommandTemplate> c;
    // One place for each of the 39 entries; the number affects only allocation, not correctness.
    c.reserve(39);

    // The last row passes a key, not command text: "附魔|ench" hands over ench and the builder
    // writes it as NBT or components. Its starting value "无" is a label and matches no preset
    // value, yet presetIndex returns 0, which is that very row.
    c.append(entry(QStringLiteral("give — 给予物品"), kItems, QStringLiteral("give <目标> <物品>[组件] [数量]"),
              QStringLiteral("1.20.5 起 NBT 被物品组件取代，1.21.5 起组件里的文字改用 SNBT。预设按上方所选的游戏版本写出对应语法。"), kJava113,
              {text(QStringLiteral("目标"), QStringLiteral("@s")), picker(QStringLiteral("物品"), KindItem),
               integer(QStringLiteral("数量"), QStringLiteral("1")),
               choice(QStringLiteral("无"), {QStringLiteral("无|"), QStringLiteral("附魔|ench"),
                                            QStringLiteral("命名+不毁|named")})},
              b::give));
    // With the item left empty the command is "clear @a" and empties whole inventories. An emptied
    // target row is narrower than the starting one, because the builder then falls back to "@s".
    c.append(entry(QStringLiteral("clear — 清空物品"), kItems, QStringLiteral("clear <目标> [物品]"),
              QStringLiteral("不写物品参数会清空目标背包里的全部物品；物品栏里没找到时不报错。"), kJava113,
              {text(QStringLiteral("目标"), QStringLiteral("@a")), picker(QStringLiteral("物品(可选)"), KindItem)},
              b::clear));
    // The rows fit both the old and the new command, which take target, slot, item and count in
    // the same order. The syntax line shows the current form and the note describes the older one.
    c.append(entry(QStringLiteral("item — 替换槽位"), kItems,
              QStringLiteral("item replace entity <目标> <槽位> with <物品> [数量]"),
              QStringLiteral("槽位可以是 weapon.mainhand / weapon.offhand / armor.head / armor.chest / armor.legs / "
                             "armor.feet，也可以写 container.0 指定容器第 0 格。1.17 之前这条命令是 replaceitem entity <目标> <槽位> <物品> [数量]。"),
              kJava113,
              {text(QStringLiteral("目标"), QStringLiteral("@s")),
               choice(QStringLiteral("weapon.mainhand"),
                      {QStringLiteral("主手|weapon.mainhand"), QStringLiteral("副手|weapon.offhand"),
                       QStringLiteral("头|armor.head"), QStringLiteral("胸|armor.chest"), QStringLiteral("腿|armor.legs"),
                       QStringLiteral("脚|armor.feet"), QStringLiteral("容器第1格|container.0")}),
               picker(QStringLiteral("物品"), KindItem), integer(QStringLiteral("数量"), QStringLiteral("1"))},
              b::itemReplace));
    // Starts later than most entries, at 1.14. The builder writes only the give form; the variants
    // in the note have to be typed by hand.
    c.append(entry(QStringLiteral("loot — 发放战利品"), kItems, QStringLiteral("loot give <目标> loot <战利品表>"),
              QStringLiteral("战利品表用命名空间 ID。也可以把 give 换成 spawn / insert，分别表示掉在地上 / 塞进容器。"),
              QStringLiteral("Java 1.14+"),
              {text(QStringLiteral("目标"), QStringLiteral("@s")),
               text(QStringLiteral("战利品表"), QStringLiteral("minecraft:chests/simple_dungeon"))},
              b::loot));
    // The level starts at 1, which every enchantment accepts. An emptied row takes the builder's
    // own fallback of 5 instead, which is above the limit of many enchantments.
    c.append(entry(QStringLiteral("enchant — 附魔手持物"), kItems, QStringLiteral("enchant <目标> <附魔> [等级]"),
              QStringLiteral("附魔的是目标当前主手物品。等级不能超过该附魔的最高等级，物品也要能附上这个附魔且不与已有附魔冲突，否则命令失败。"), kJava113,
              {text(QStringLiteral("目标"), QStringLiteral("@s")), picker(QStringLiteral("附魔"), KindEnchantment),
               integer(QStringLiteral("等级"), QStringLiteral("1"))},
              b::enchant));
    // The unit row is last although it reads like part of the amount, because the game expects
    // levels after the number. Choosing "经验点" passes the label, which the builder does not
    // recognise, so nothing is appended.
    c.append(entry(QStringLiteral("xp — 经验"), kItems, QStringLiteral("xp <add|set> <目标> <数量> [levels]"),
              QStringLiteral("默认给「经验点」；第四参数写 levels 则按等级算。数量可以是负数。"), kJava113,
              {choice(QStringLiteral("add"), {QStringLiteral("增加|add"), QStringLiteral("设为|set")}),
               text(QStringLiteral("目标"), QStringLiteral("@s")), integer(QStringLiteral("数量"), QStringLiteral("100")),
               choice(QStringLiteral("经验点"), {QStringLiteral("经验点|"), QStringLiteral("等级|levels")})},
              b::xp));
    // Here too the preset values quiet, named and armor are keys. The NBT behind them lives in the
    // summon builder, since the same preset is spelled differently across versions.
    c.append(entry(QStringLiteral("summon — 生成实体"), kEntities, QStringLiteral("summon <实体> <坐标> [NBT]"),
              QStringLiteral("NBT 预设给了最常用的三种：训练假人（静止+命名）、无敌静音、戴装备。"), kJava113,
              {picker(QStringLiteral("实体"), KindEntity), text(QStringLiteral("坐标"), QStringLiteral("~ ~ ~")),
               choice(QStringLiteral("无"), {QStringLiteral("无|"), QStringLiteral("无敌静音|quiet"),
                                            QStringLiteral("训练假人|named"), QStringLiteral("戴头盔|armor")})},
              b::summon));
    // Starts with the same single-zombie selector that the builder uses as its fallback, so
    // neither an untouched nor an emptied row removes more than one entity.
    c.append(entry(QStringLiteral("kill — 移除实体"), kEntities, QStringLiteral("kill <目标>"),
              QStringLiteral("目标选择器支持 @e[type=zombie,distance=..10,limit=1] 这样的复合条件。"), kJava113,
              {text(QStringLiteral("目标"), QStringLiteral("@e[type=zombie,limit=1]"))}, b::kill));
    // The last row is the game's flag for hiding particles, so the labels run opposite to the
    // words true and false: 显示 is false and 隐藏 is true. All five values are positional and none
    // can be skipped.
    c.append(entry(QStringLiteral("effect give — 给予状态"), kEntities,
              QStringLiteral("effect give <目标> <效果> [秒] [等级] [隐藏粒子]"),
              QStringLiteral("等级 0 = I；秒数留空则采用该效果的默认时长。隐藏粒子写 true 后别人看不到光环。"), kJava113,
              {text(QStringLiteral("目标"), QStringLiteral("@s")), picker(QStringLiteral("效果"), KindEffect),
               integer(QStringLiteral("秒数"), QStringLiteral("30")), integer(QStringLiteral("等级"), QStringLiteral("0")),
               choice(QStringLiteral("false"), {QStringLiteral("显示|false"), QStringLiteral("隐藏|true")})},
              b::effectGive));
    // An empty effect removes the argument, giving "effect clear @s".
    c.append(entry(QStringLiteral("effect clear — 清除状态"), kEntities, QStringLiteral("effect clear <目标> [效果]"),
              QStringLiteral("不写效果就清掉目标身上所有状态效果。"), kJava113,
              {text(QStringLiteral("目标"), QStringLiteral("@s")), picker(QStringLiteral("效果(可选)"), KindEffect)},
              b::effectClear));
    // The action values contain spaces and go into the command as phrases. The fourth row counts
    // only for base set; for the two reads the builder ignores it, so its starting 20 can stay. It
    // is a text row because a base value such as 0.1 has decimals.
    c.append(entry(QStringLiteral("attribute — 属性"), kEntities,
              QStringLiteral("attribute <目标> <属性> get|base get|base set <值>|modifier"),
              QStringLiteral("get 读最终值（含装备与药水），base get 读基础值，base set 把基础值改成所填数值（可带小数）。"
                             "1.21.2 前属性 ID 带 generic. 前缀（minecraft:generic.max_health），之后去掉了。"),
              QStringLiteral("Java 1.16+"),
              {text(QStringLiteral("目标"), QStringLiteral("@s")),
               choice(QStringLiteral("最大生命"),
                      {QStringLiteral("最大生命|minecraft:max_health"), QStringLiteral("攻击伤害|minecraft:attack_damage"),
                       QStringLiteral("移动速度|minecraft:movement_speed"),
                       QStringLiteral("击退抗性|minecraft:knockback_resistance")}),
               choice(QStringLiteral("get"), {QStringLiteral("最终值|get"), QStringLiteral("基础值|base get"),
                                              QStringLiteral("设定基础值|base set")}),
               text(QStringLiteral("基础值(设定时用)"), QStringLiteral("20"))},
              b::attribute));
    // There is no row for the vehicle. For mount the builder adds a selector for the nearest
    // entity that is not a player.
    c.append(entry(QStringLiteral("ride — 骑乘"), kEntities, QStringLiteral("ride <目标> mount|dismount"),
              QStringLiteral("mount 让目标骑上离执行者最近的其他实体；dismount 让它下来。"), QStringLiteral("Java 1.19.4+"),
              {text(QStringLiteral("目标"), QStringLiteral("@s")),
               choice(QStringLiteral("mount"), {QStringLiteral("骑乘|mount"), QStringLiteral("下来|dismount")})},
              b::ride));
    // The mode comes before the target here, unlike most player commands, and the rows follow the
    // command's order.
    c.append(entry(QStringLiteral("gamemode — 游戏模式"), kPlayers, QStringLiteral("gamemode <模式> [目标]"),
              QStringLiteral("1.13 起模式只能写英文名称，不再接受数字 0/1/2/3。旁观模式不能与实体交互。"), kJava113,
              {choice(QStringLiteral("creative"), {QStringLiteral("生存|survival"), QStringLiteral("创造|creative"),
                                                  QStringLiteral("冒险|adventure"), QStringLiteral("旁观|spectator")}),
               text(QStringLiteral("目标"), QStringLiteral("@s"))},
              b::gamemode));
    // Shares the command word with the next entry but has its own title, so lookups by title can
    // tell them apart. Coordinates and rotation are one row, which allows three or five numbers.
    c.append(entry(QStringLiteral("tp — 传送到坐标"), kPlayers, QStringLiteral("tp <目标> <x> <y> <z> [yaw pitch]"),
              QStringLiteral("坐标前缀 ~ 表示相对当前位置，^ 表示相对朝向。"), kJava113,
              {text(QStringLiteral("目标"), QStringLiteral("@s")), text(QStringLiteral("坐标/朝向"), QStringLiteral("100 64 -200"))},
              b::tpToPosition));
    // Needs a selector that finds a single destination; "@p" does so by its nature.
    c.append(entry(QStringLiteral("tp — 传送到实体"), kPlayers, QStringLiteral("tp <目标> <目标实体>"),
              QStringLiteral("把第一个选择器指定的实体传送到第二个所在位置。"), kJava113,
              {text(QStringLiteral("目标"), QStringLiteral("@s")), text(QStringLiteral("目的地"), QStringLiteral("@p"))},
              b::tpToEntity));
    // The text row is sent unchanged whatever version is chosen. It starts as a JSON object, which
    // according to the note newer versions still read.
    c.append(entry(QStringLiteral("title — 标题文字"), kPlayers, QStringLiteral("title <目标> title|subtitle|actionbar <JSON文本>"),
              QStringLiteral("文本是文本组件：1.21.5 前写 JSON，1.21.5 起写 SNBT（JSON 形式的对象仍能读）。持续/淡出时间用 title times <淡入> <停留> <淡出>（单位 tick）。"), kJava113,
              {text(QStringLiteral("目标"), QStringLiteral("@a")),
               choice(QStringLiteral("title"), {QStringLiteral("主标题|title"), QStringLiteral("副标题|subtitle"),
                                               QStringLiteral("快捷栏上方|actionbar")}),
               text(QStringLiteral("JSON 文本"), QStringLiteral("{\"text\":\"欢迎\",\"color\":\"gold\"}"))},
              b::title));
    // As in title, the component is written as typed, so click and hover events must already be in
    // the style of the chosen version.
    c.append(entry(QStringLiteral("tellraw — 聊天消息"), kPlayers, QStringLiteral("tellraw <目标> <JSON文本>"),
              QStringLiteral("文本组件里可以加点击和悬停事件做可点击链接：1.21.5 前为 JSON 的 clickEvent / hoverEvent，1.21.5 起为 SNBT 的 click_event / hover_event。"), kJava113,
              {text(QStringLiteral("目标"), QStringLiteral("@a")),
               text(QStringLiteral("JSON 文本"), QStringLiteral("{\"text\":\"你好\",\"color\":\"aqua\"}"))},
              b::tellraw));
    // The position starts one block to the north of the executor rather than at its feet, so the
    // untouched command does not put stone where the player stands.
    c.append(entry(QStringLiteral("setblock — 放置方块"), kWorld, QStringLiteral("setblock <坐标> <方块> [模式]"),
              QStringLiteral("模式 replace 直接覆盖，destroy 会掉落原方块，keep 只在目标为空气时放置。"), kJava113,
              {text(QStringLiteral("坐标"), QStringLiteral("~ ~ -1")), block(QStringLiteral("方块"), QStringLiteral("minecraft:stone")),
               choice(QStringLiteral("replace"), {QStringLiteral("覆盖|replace"), QStringLiteral("破坏|destroy"),
                                                 QStringLiteral("仅空气|keep")})},
              b::setblock));
    // Two corners given relative to the executor span 6 by 3 by 6 blocks, 108 in all, far below
    // the limit in the note. The presets list hollow first because it is also the starting value.
    c.append(entry(QStringLiteral("fill — 填充区域"), kWorld, QStringLiteral("fill <起点> <终点> <方块> [模式]"),
              QStringLiteral("hollow 只留外壳，outline 只画边框，keep 保留已有方块。最多填充 32768 个方块。"), kJava113,
              {text(QStringLiteral("起点"), QStringLiteral("~ ~ ~")), text(QStringLiteral("终点"), QStringLiteral("~5 ~2 ~5")),
               block(QStringLiteral("方块"), QStringLiteral("minecraft:stone")),
               choice(QStringLiteral("hollow"), {QStringLiteral("空心|hollow"), QStringLiteral("覆盖|replace"),
                                                QStringLiteral("边框|outline"), QStringLiteral("仅空气|keep"),
                                                QStringLiteral("破坏|destroy")})},
              b::fill));
    // The mode filtered is mentioned but not offered, since it takes a further block argument that
    // has no row here.
    c.append(entry(QStringLiteral("clone — 复制区域"), kWorld, QStringLiteral("clone <起点> <终点> <目标位置> [模式]"),
              QStringLiteral("masked 只复制非空气方块；filtered <方块> 只复制指定种类的方块。"), kJava113,
              {text(QStringLiteral("起点"), QStringLiteral("~ ~ ~")), text(QStringLiteral("终点"), QStringLiteral("~5 ~3 ~5")),
               text(QStringLiteral("目标位置"), QStringLiteral("~10 ~ ~")),
               choice(QStringLiteral("masked"), {QStringLiteral("跳过空气|masked"), QStringLiteral("全部覆盖|replace"),
                                                QStringLiteral("仅空气|keep")})},
              b::clone));
    // Words and tick counts share one list. For the numeric presets the label carries the unit and
    // the value is the bare number: "1000 tick|1000" yields "time set 1000".
    c.append(entry(QStringLiteral("time — 设置时间"), kWorld, QStringLiteral("time set <day|noon|night|midnight|tick>"),
              QStringLiteral("也可以写 time add <tick> 在当前时间上叠加。1 天 = 24000 tick。"), kJava113,
              {choice(QStringLiteral("day"), {QStringLiteral("白天|day"), QStringLiteral("正午|noon"), QStringLiteral("夜晚|night"),
                                             QStringLiteral("午夜|midnight"), QStringLiteral("1000 tick|1000"),
                                             QStringLiteral("12000 tick|12000")})},
              b::time));
    // The duration has no starting value, so the untouched form gives "weather clear" and leaves
    // the length to the game.
    c.append(entry(QStringLiteral("weather — 天气"), kWorld, QStringLiteral("weather <clear|rain|thunder> [秒]"),
              QStringLiteral("秒数省略时由游戏随机决定持续时间。"), kJava113,
              {choice(QStringLiteral("clear"), {QStringLiteral("晴|clear"), QStringLiteral("雨|rain"), QStringLiteral("雷雨|thunder")}),
               integer(QStringLiteral("秒数(可选)"))},
              b::weather));
    // The value is a text row because rules take either true and false or a number. This title is
    // used again by rangeEnd below and must be changed in both places.
    c.append(entry(QStringLiteral("gamerule — 游戏规则"), kWorld, QStringLiteral("gamerule <规则> [值]"),
              QStringLiteral("布尔规则写 true/false；随机刻速度、最大实体数这类是整数。留空值会显示当前值。"), kJava113,
              {picker(QStringLiteral("规则"), KindGameRule), text(QStringLiteral("值"), QStringLiteral("true"))},
              b::gamerule));
    // The starting value is the third preset, so presetIndex finds 2 here through a real match.
    c.append(entry(QStringLiteral("difficulty — 难度"), kWorld, QStringLiteral("difficulty <peaceful|easy|normal|hard>"),
              QStringLiteral("难度会影响饥饿、怪物生成和伤害。切换难度不会重置已有怪物。"), kJava113,
              {choice(QStringLiteral("normal"), {QStringLiteral("和平|peaceful"), QStringLiteral("简单|easy"),
                                                QStringLiteral("普通|normal"), QStringLiteral("困难|hard")})},
              b::difficulty));
    // The time row is optional: "worldborder set 1000" changes the border at once, and a number
    // behind it stretches the change over that many seconds.
    c.append(entry(QStringLiteral("worldborder — 世界边界"), kWorld, QStringLiteral("worldborder set <直径> [秒]"),
              QStringLiteral("秒数表示缩小/扩张所需时间。边界外的玩家会被推回来并受到伤害。"), kJava113,
              {integer(QStringLiteral("直径"), QStringLiteral("1000")), integer(QStringLiteral("秒数(可选)"))},
              b::worldborder));
    // The inner command is one row and may be any length. It can be the output of another builder
    // as it is, since those carry no leading slash.
    c.append(entry(QStringLiteral("execute — 以他人身份执行"), kAdvanced, QStringLiteral("execute as <目标> at @s run <命令>"),
              QStringLiteral("as 改变 @s 指向谁，at 改变命令执行的位置和维度。还可以串 positioned / if / unless。"), kJava113,
              {text(QStringLiteral("目标"), QStringLiteral("@a")), text(QStringLiteral("要执行的命令"), QStringLiteral("say 你好"))},
              b::execute));
    // Spread and speed are text rows and not integers, because values such as 0.05 must be
    // possible; only the count is whole. Seven rows match the builder's seven placeholders one by
    // one.
    c.append(entry(QStringLiteral("particle — 粒子"), kAdvanced,
              QStringLiteral("particle <名称> <坐标> <dx> <dy> <dz> <速度> <数量>"),
              QStringLiteral("dx/dy/dz 是扩散范围。速度 0 表示粒子原地散开，force 参数可强制远处玩家也能看到。"), kJava113,
              {text(QStringLiteral("粒子"), QStringLiteral("minecraft:heart")), text(QStringLiteral("坐标"), QStringLiteral("~ ~ ~")),
               text(QStringLiteral("dx"), QStringLiteral("0")), text(QStringLiteral("dy"), QStringLiteral("1")),
               text(QStringLiteral("dz"), QStringLiteral("0")), text(QStringLiteral("速度"), QStringLiteral("0.05")),
               integer(QStringLiteral("数量"), QStringLiteral("20"))},
              b::particle));
    // The category starts with its caption "分类", which is no preset value, so presetIndex picks
    // the first one, master. The pitch from the syntax line has no row and keeps the game's
    // default.
    c.append(entry(QStringLiteral("playsound — 播放声音"), kAdvanced,
              QStringLiteral("playsound <声音> <分类> <目标> [坐标] [音量] [音调]"),
              QStringLiteral("分类一般是 master / music / record / weather / block / hostile / neutral / player / ambient。"), kJava113,
              {text(QStringLiteral("声音"), QStringLiteral("minecraft:entity.experience_orb.pickup")),
               choice(QStringLiteral("分类"), {QStringLiteral("master|master"), QStringLiteral("music|music"),
                                              QStringLiteral("block|block"), QStringLiteral("player|player"),
                                              QStringLiteral("hostile|hostile"), QStringLiteral("neutral|neutral")}),
               text(QStringLiteral("目标"), QStringLiteral("@a")), text(QStringLiteral("坐标"), QStringLiteral("~ ~ ~")),
               text(QStringLiteral("音量"), QStringLiteral("1"))},
              b::playsound));
    // Target and position are separate rows, and the position again holds three coordinates in one
    // value.
    c.append(entry(QStringLiteral("spawnpoint — 设置出生点"), kPlayers, QStringLiteral("spawnpoint <目标> [x y z]"),
              QStringLiteral("给玩家设重生点；不写坐标就用玩家当前位置。"), kJava113,
              {text(QStringLiteral("目标"), QStringLiteral("@s")), text(QStringLiteral("坐标(可空)"), QStringLiteral("~ ~ ~"))},
              b::spawnpoint));
    // The same relative position as in the entry above, but without a target, because the world
    // spawn belongs to no player.
    c.append(entry(QStringLiteral("setworldspawn — 设置世界出生点"), kWorld, QStringLiteral("setworldspawn [x y z]"),
              QStringLiteral("设置世界默认出生点；不写坐标用执行者位置。"), kJava113,
              {text(QStringLiteral("坐标(可空)"), QStringLiteral("~ ~ ~"))}, b::setworldspawn));
    // One row accepts a plain name, an id, a tag or an old capitalised name; the builder
    // translates it. "minecraft:village" comes out as "locate Village" for 1.15.2 and as "locate
    // structure #minecraft:village" for 1.19.
    c.append(entry(QStringLiteral("locate — 定位结构"), kWorld, QStringLiteral("locate structure <结构|#标签>"),
              QStringLiteral("结构按所选版本写出：1.13–1.15.2 用首字母大写的名称（Village、EndCity），1.16–1.18.1 用小写名称、"
                             "不带命名空间（village、endcity），1.18.2 起用带命名空间的 ID 或标签（minecraft:stronghold、"
                             "#minecraft:village），1.19 起命令是 locate structure。村庄等多种样式的结构 1.18.2 起写标签。"),
              kJava113, {text(QStringLiteral("结构"), QStringLiteral("minecraft:village"))}, b::locate));
    // Both forms stand in the one syntax text, so this entry has no earlierForms call and
    // syntaxFor returns the same line for every version.
    c.append(entry(QStringLiteral("locatebiome — 定位群系"), kWorld, QStringLiteral("locate biome <群系>（1.19 起）；locatebiome <群系>（1.16–1.18.2）"),
              QStringLiteral("返回最近的该群系坐标，如 minecraft:forest / minecraft:desert。1.19 起 locatebiome 并入 locate biome。"), QStringLiteral("Java 1.16+"),
              {text(QStringLiteral("群系"), QStringLiteral("minecraft:forest"))}, b::locatebiome));
    // The source row starts with a caption and so selects entity, which suits the starting "@s".
    // After switching to block the second row must be changed to coordinates.
    c.append(entry(QStringLiteral("data get — 读取 NBT"), kAdvanced, QStringLiteral("data get <entity|block> <目标/坐标> [路径]"),
              QStringLiteral("读取实体或方块的 NBT 数据；路径用点号分隔，如 Health / Inventory[0].id。"),
              QStringLiteral("Java 1.15+"),
              {choice(QStringLiteral("来源"), {QStringLiteral("实体|entity"), QStringLiteral("方块|block")}),
               text(QStringLiteral("目标/坐标"), QStringLiteral("@s")), text(QStringLiteral("路径(可空)"), QStringLiteral("Health"))},
              b::dataGet));
    // The list action needs no tag, and the builder drops the last row for it.
    c.append(entry(QStringLiteral("tag — 标签"), kEntities, QStringLiteral("tag <目标> <add|remove|list> [标签]"),
              QStringLiteral("给实体打分标签，配合选择器 @e[tag=xxx] 使用。"), kJava113,
              {text(QStringLiteral("目标"), QStringLiteral("@s")),
               choice(QStringLiteral("操作"), {QStringLiteral("添加|add"), QStringLiteral("移除|remove"), QStringLiteral("列出|list")}),
               text(QStringLiteral("标签"), QStringLiteral("mytag"))},
              b::tag));
    // Action and scope both start with captions and land on grant and only. Choosing everything
    // makes the builder skip the advancement row, whose content may stay.
    c.append(entry(QStringLiteral("advancement — 进度"), kPlayers,
              QStringLiteral("advancement <grant|revoke> <目标> <only|from|until> <进度> 或 everything"),
              QStringLiteral("授予或撤销玩家的进度。only 只操作指定这一条。"), kJava113,
              {choice(QStringLiteral("操作"), {QStringLiteral("授予|grant"), QStringLiteral("撤销|revoke")}),
               text(QStringLiteral("目标"), QStringLiteral("@s")),
               choice(QStringLiteral("范围"), {QStringLiteral("仅此|only"), QStringLiteral("起|from"), QStringLiteral("止|until"),
                                              QStringLiteral("全部|everything")}),
               text(QStringLiteral("进度"), QStringLiteral("minecraft:story/mine_stone"))},
              b::advancement));
    // The star is an ordinary value that the game reads as "all recipes", and it is also the
    // builder's fallback.
    c.append(entry(QStringLiteral("recipe — 配方"), kItems, QStringLiteral("recipe <give|take> <目标> <配方>"),
              QStringLiteral("管理玩家的配方书；配方写 * 表示全部。"), kJava113,
              {choice(QStringLiteral("操作"), {QStringLiteral("给予|give"), QStringLiteral("移除|take")}),
               text(QStringLiteral("目标"), QStringLiteral("@s")), text(QStringLiteral("配方"), QStringLiteral("*"))},
              b::recipe));
    // The one entry whose range begins before 1.13, hence its own version text in place of
    // kJava113.
    c.append(entry(QStringLiteral("function — 执行命令函数"), kAdvanced, QStringLiteral("function <命名空间:路径>"),
              QStringLiteral("执行数据包里的 .mcfunction 函数。"), QStringLiteral("Java 1.12+"),
              {text(QStringLiteral("函数"), QStringLiteral("namespace:func"))}, b::function));
    // The message is a single row and may contain spaces, since the command takes everything
    // behind say.
    c.append(entry(QStringLiteral("say — 发送聊天消息"), kPlayers, QStringLiteral("say <消息>"),
              QStringLiteral("向所有玩家发送一条聊天消息。"), kJava113, {text(QStringLiteral("消息"), QStringLiteral("你好"))},
              b::say));
    // For the list operation the other three rows are ignored. They stay filled, so switching back
    // to adding an objective keeps what was typed.
    c.append(entry(QStringLiteral("scoreboard — 计分板"), kAdvanced,
              QStringLiteral("scoreboard objectives add <名称> <准则> [显示名]"),
              QStringLiteral("创建计分项目；准则常用 dummy（只由命令改）。"), kJava113,
              {choice(QStringLiteral("操作"), {QStringLiteral("新建项目|objectives add"), QStringLiteral("列出项目|objectives list")}),
               text(QStringLiteral("名称"), QStringLiteral("score")), text(QStringLiteral("准则"), QStringLiteral("dummy")),
               text(QStringLiteral("显示名"), QStringLiteral("计分板"))},
              b::scoreboard));
    // Item data in NBT before the 1.20.5 components.
    earlierForms(c, QStringLiteral("give — 给予物品"),
                 {{gameVersion(1, 20, 4), QStringLiteral("give <目标> <物品>{NBT} [数量]")}});
    // Ascending by last version, as syntaxFor requires: 1.16 is past 1.15.2 and gets the
    // lower-case form, 1.18.2 gets the tag form, and 1.19 passes all three and gets the entry's
    // main syntax.
    earlierForms(c, QStringLiteral("locate — 定位结构"),
                 {{gameVersion(1, 15, 2), QStringLiteral("locate <结构>（首字母大写，如 Village）")},
                  {gameVersion(1, 18, 1), QStringLiteral("locate <结构>（小写，不带命名空间，如 village）")},
                  {gameVersion(1, 18, 2), QStringLiteral("locate <结构|#标签>")}});
    // 1.21.11 renamed the game rules; the names below are those before it.
    rangeEnd(c, QStringLiteral("gamerule — 游戏规则"), gameVersion(1, 21, 10));
    // Replaces the hand-written version texts with ones made from the final ranges, so the text
    // shown and the range tested cannot disagree. It has to follow rangeEnd, or the closing
    // version of gamerule would be missing from its text.
    for (CommandTemplate& t : c)
        t.version = t.range.text();
    return c;
}

// Gives the syntax line to show for a version. Each older form is valid up to and including its
// last version, so the first one not yet passed is the right one. For give, 1.20.4 returns the NBT
// line while 1.20.5 returns the main syntax.
QString CommandTemplate::syntaxFor(const GameVersion& version) const
{
    for (const SyntaxForm& form : earlierSyntax) {
        if (version <= form.last)
            return form.syntax;
    }
    // Reached by newer versions and by templates without older forms. The template's range is not
    // checked here, so a version outside it also gets a line.
    return syntax;
}

// Returns the shared list by reference. It is never changed after it is built, so references to
// its templates stay valid while the program runs.
const QVector<CommandTemplate>& commandCatalogue()
{
    // A static local is built on the first call, and the language guarantees that simultaneous
    // first calls build it once. The delay also puts the work after the category strings above
    // exist, provided the first call comes from normal code.
    static const QVector<CommandTemplate> catalogue = buildCommandCatalogue();
    return catalogue;
}
