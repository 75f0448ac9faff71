// The command catalogue's builders: whole command strings for every entry.
#include "tests/support/TestMain.h"
#include "tools/commands/CommandBuilders.h"
#include "tools/commands/CommandCatalogue.h"

#include <QtTest>

namespace {

// Finds an entry by its whole title. The command word alone would not do, since "tp" has two
// entries that differ in the text after the dash. The result points into the catalogue and is null
// when no title matches, so callers check it before use.
const CommandTemplate* entry(const QString& title)
{
    for (const CommandTemplate& t : commandCatalogue()) {
        if (t.title == title)
            return &t;
    }
    return nullptr;
}

// The version the version-free rows are written for: the one the game data
// fixtures come from.
const GameVersion kRowVersion = gameVersion(1, 21, 4);

QString build(const QString& title, const QStringList& values, const GameVersion& version = kRowVersion)
{
    const CommandTemplate* t = entry(title);
    // An unknown title gives a marker text instead of a null access. The comparison in the calling
    // test then fails and shows which title was not found.
    return t ? t->build(values, version) : QStringLiteral("<no entry %1>").arg(title);
}

// Matches a command against a syntax line of the game: tokens are split at
// single spaces; "<name>" takes any one token, "<a|b>" one of the listed
// words, "[<name>]" at most one token, anything else itself.
bool matchesSyntax(const QString& command, const QString& syntax, QString* why)
{
    // Walks the syntax tokens with w as the index of the next unused word. For "tag @s list"
    // against "tag <targets> list", "tag" matches itself, "<targets>" takes "@s" and "list"
    // matches itself, leaving w at 3, the word count. Splitting keeps empty parts, so a doubled or
    // trailing space shows up as an empty word.
    const QStringList words = command.split(QLatin1Char(' '));
    const QStringList tokens = syntax.split(QLatin1Char(' '));
    int w = 0;
    for (const QString& token : tokens) {
        const bool optional = token.startsWith(QLatin1Char('['));
        // Removes the outer brackets: "[<count>]" has nine characters, and the seven from index 1
        // are "<count>".
        const QString core = optional ? token.mid(1, token.size() - 2) : token;
        if (w >= words.size()) {
            // An optional token may be absent when the words have run out. While words remain it
            // takes the next one like a required token and is not skipped on a mismatch, so
            // optional tokens belong at the end of a syntax line.
            if (optional)
                continue;
            *why = QStringLiteral("missing %1").arg(token);
            return false;
        }
        const QString word = words.at(w);
        if (core.startsWith(QLatin1Char('<'))) {
            const QString inner = core.mid(1, core.size() - 2);
            // A bar marks a closed list of words. "<add|remove>" accepts "add" but rejects "list",
            // and the comparison is case-sensitive.
            if (inner.contains(QLatin1Char('|')) && !inner.split(QLatin1Char('|')).contains(word)) {
                *why = QStringLiteral("%1 is not one of %2").arg(word, core);
                return false;
            }
            // A free placeholder takes whatever word stands there, except an empty one. This
            // catches a builder that left a gap where a value belongs.
            if (word.isEmpty()) {
                *why = QStringLiteral("empty %1").arg(core);
                return false;
            }
        } else if (word != core) {
            *why = QStringLiteral("%1 where %2 belongs").arg(word, core);
            return false;
        }
        // Reached once the word has matched its token. Both absent optional tokens and failures
        // leave the loop body earlier, so w counts matched words.
        ++w;
    }
    // Words beyond the last token are an error too. Without this check a command with an extra
    // argument would pass as soon as its beginning fits. On success why is left untouched.
    if (w != words.size()) {
        *why = QStringLiteral("left over: %1").arg(words.mid(w).join(QLatin1Char(' ')));
        return false;
    }
    return true;
}

} // namespace

// Checks the catalogue from several sides: exact command strings, the shape of the command against
// a syntax line, differences between game versions, and the helpers that the builders rest on. A
// slot ending in _data fills the table for the slot of the same name, which Qt Test runs once per
// row. A row has to supply its values in the order in which the columns were added.
class TestCommandBuilders : public QObject {
    Q_OBJECT

private slots:
    void commands_data();
    void commands();
    void blankValuesTakeTheFallbacks();
    void gameSyntax_data();
    void gameSyntax();
    void fieldOrTrimsAndFallsBack();
    void perVersion_data();
    void perVersion();
    void versionRanges_data();
    void versionRanges();
    void gameIds_data();
    void gameIds();
    void enchantmentLevels();
};

void TestCommandBuilders::commands_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("version");
    // Keeps the rows short and defaults to the version that the version-free rows use. Rows that
    // expect a form limited to other releases pass their own version as the last argument.
    const auto row = [](const char* name, const char* title, const QStringList& values, const QString& command,
                        const char* version = "1.21.4") {
        QTest::newRow(name) << QString::fromUtf8(title) << values << command << QString::fromLatin1(version);
    };
    const QString sword = QStringLiteral("minecraft:diamond_sword");
    // The selector the builder adds itself for the vehicle: the nearest entity that is not a
    // player. The lower distance bound excludes an entity at distance zero, so a rider is not
    // chosen as its own vehicle.
    const QString mount = QStringLiteral("@e[type=!player,sort=nearest,limit=1,distance=0.01..]");

    // Every fallback.
    row("give empty", "give — 给予物品", {}, QStringLiteral("give @s minecraft:diamond_sword 1"));
    // Having no item is a valid choice here: the command ends after the target instead of falling
    // back to some item. Effect clear behaves the same way.
    row("clear empty", "clear — 清空物品", {}, QStringLiteral("clear @s"));
    row("item empty", "item — 替换槽位", {}, QStringLiteral("item replace entity @s weapon.mainhand with minecraft:diamond_sword 1"));
    row("loot empty", "loot — 发放战利品", {}, QStringLiteral("loot give @s loot minecraft:chests/simple_dungeon"));
    row("enchant empty", "enchant — 附魔手持物", {}, QStringLiteral("enchant @s sharpness 5"));
    row("xp empty", "xp — 经验", {}, QStringLiteral("xp add @s 100"));
    row("summon empty", "summon — 生成实体", {}, QStringLiteral("summon zombie ~ ~ ~"));
    row("kill empty", "kill — 移除实体", {}, QStringLiteral("kill @e[type=zombie,limit=1]"));
    row("effect give empty", "effect give — 给予状态", {}, QStringLiteral("effect give @s speed 30 0 false"));
    row("effect clear empty", "effect clear — 清除状态", {}, QStringLiteral("effect clear @s"));
    row("attribute empty", "attribute — 属性", {}, QStringLiteral("attribute @s minecraft:max_health get"));
    row("ride empty", "ride — 骑乘", {}, QStringLiteral("ride @s mount ") + mount);
    row("gamemode empty", "gamemode — 游戏模式", {}, QStringLiteral("gamemode creative @s"));
    row("tp position empty", "tp — 传送到坐标", {}, QStringLiteral("tp @s 100 64 -200"));
    row("tp entity empty", "tp — 传送到实体", {}, QStringLiteral("tp @s @p"));
    // The fallback text is a complete JSON text component, because the game parses this argument
    // as JSON and not as plain words.
    row("title empty", "title — 标题文字", {}, QStringLiteral("title @a title {\"text\":\"欢迎\",\"color\":\"gold\"}"));
    row("tellraw empty", "tellraw — 聊天消息", {}, QStringLiteral("tellraw @a {\"text\":\"你好\",\"color\":\"aqua\"}"));
    row("setblock empty", "setblock — 放置方块", {}, QStringLiteral("setblock ~ ~ -1 minecraft:stone replace"));
    row("fill empty", "fill — 填充区域", {}, QStringLiteral("fill ~ ~ ~ ~5 ~2 ~5 minecraft:stone hollow"));
    row("clone empty", "clone — 复制区域", {}, QStringLiteral("clone ~ ~ ~ ~5 ~3 ~5 ~10 ~ ~ masked"));
    row("time empty", "time — 设置时间", {}, QStringLiteral("time set day"));
    row("weather empty", "weather — 天气", {}, QStringLiteral("weather clear"));
    row("gamerule empty", "gamerule — 游戏规则", {}, QStringLiteral("gamerule keepInventory true"));
    row("difficulty empty", "difficulty — 难度", {}, QStringLiteral("difficulty normal"));
    row("worldborder empty", "worldborder — 世界边界", {}, QStringLiteral("worldborder set 1000"));
    row("execute empty", "execute — 以他人身份执行", {}, QStringLiteral("execute as @a at @s run say 你好"));
    row("particle empty", "particle — 粒子", {}, QStringLiteral("particle minecraft:heart ~ ~ ~ 0 1 0 0.05 20"));
    row("playsound empty", "playsound — 播放声音", {},
        QStringLiteral("playsound minecraft:entity.experience_orb.pickup master @a ~ ~ ~ 1"));
    row("spawnpoint empty", "spawnpoint — 设置出生点", {}, QStringLiteral("spawnpoint @s ~ ~ ~"));
    row("setworldspawn empty", "setworldspawn — 设置世界出生点", {}, QStringLiteral("setworldspawn ~ ~ ~"));
    // Built for 1.18.2 because the form changes with 1.19, where "locate structure" takes over.
    // The biome row below is pinned for the same reason, as its command becomes "locate biome".
    row("locate empty", "locate — 定位结构", {}, QStringLiteral("locate #minecraft:village"), "1.18.2");
    row("locatebiome empty", "locatebiome — 定位群系", {}, QStringLiteral("locatebiome minecraft:forest"), "1.18.2");
    // With no path the command keeps the space after the target. The comparison is exact, so that
    // space is part of the expected text.
    row("data get empty", "data get — 读取 NBT", {}, QStringLiteral("data get entity @s "));
    row("tag empty", "tag — 标签", {}, QStringLiteral("tag @s add mytag"));
    row("advancement empty", "advancement — 进度", {}, QStringLiteral("advancement grant @s only minecraft:story/mine_stone"));
    row("recipe empty", "recipe — 配方", {}, QStringLiteral("recipe give @s *"));
    row("function empty", "function — 执行命令函数", {}, QStringLiteral("function namespace:func"));
    row("say empty", "say — 发送聊天消息", {}, QStringLiteral("say 你好"));
    row("scoreboard empty", "scoreboard — 计分板", {}, QStringLiteral("scoreboard objectives add score dummy 计分板"));

    // Full lists.
    row("give ench", "give — 给予物品", {"@p", "minecraft:stick", "64", "ench"},
        QStringLiteral("give @p minecraft:stick{Enchantments:[{id:\"minecraft:sharpness\",lvl:5s},"
                       "{id:\"minecraft:unbreaking\",lvl:3s}]} 64"),
        "1.20.4");
    // In the NBT form the name is JSON inside a single-quoted string, which lets the JSON keep its
    // double quotes unescaped. The tag follows the item id directly, before the count.
    row("give named", "give — 给予物品", {"@s", sword, "1", "named"},
        QStringLiteral("give @s minecraft:diamond_sword{display:{Name:'{\"text\":\"神剑\",\"color\":\"gold\"}'},Unbreakable:1b} 1"), "1.20.4");
    // The component keys give the bracket form, with enchantment levels as a map under "levels".
    // The count of 2 still comes last, after the closing bracket.
    row("give comp_ench", "give — 给予物品", {"@s", sword, "2", "comp_ench"},
        QStringLiteral("give @s minecraft:diamond_sword[enchantments={levels:{\"minecraft:sharpness\":5,"
                       "\"minecraft:unbreaking\":3}}] 2"));
    row("give comp_named", "give — 给予物品", {"@s", sword, "1", "comp_named"},
        QStringLiteral("give @s minecraft:diamond_sword[custom_name='{\"text\":\"神剑\",\"color\":\"gold\"}',unbreakable={}] 1"));
    // Keys are matched exactly. "COMP_NAMED" is not "comp_named", so the item is given without
    // extras rather than with a guess or an error text.
    row("give key in capitals", "give — 给予物品", {"@s", sword, "1", "COMP_NAMED"}, QStringLiteral("give @s minecraft:diamond_sword 1"));
    // The form's word for "none" also has to vanish from the command and not be copied into it.
    row("give none", "give — 给予物品", {"@s", sword, "1", "无"}, QStringLiteral("give @s minecraft:diamond_sword 1"));
    row("clear item", "clear — 清空物品", {"@a", "minecraft:dirt"}, QStringLiteral("clear @a minecraft:dirt"));
    row("clear no item", "clear — 清空物品", {"@a", ""}, QStringLiteral("clear @a"));
    row("item full", "item — 替换槽位", {"@p", "armor.head", "minecraft:diamond_helmet", "2"},
        QStringLiteral("item replace entity @p armor.head with minecraft:diamond_helmet 2"));
    row("loot full", "loot — 发放战利品", {"@a", "minecraft:chests/end_city_treasure"},
        QStringLiteral("loot give @a loot minecraft:chests/end_city_treasure"));
    row("enchant full", "enchant — 附魔手持物", {"@p", "looting", "3"}, QStringLiteral("enchant @p looting 3"));
    // The unit is written out for levels. The next row shows that the word for points is dropped,
    // as the game counts in points when no unit is given.
    row("xp levels", "xp — 经验", {"set", "@a", "-5", "levels"}, QStringLiteral("xp set @a -5 levels"));
    row("xp points", "xp — 经验", {"add", "@s", "100", "经验点"}, QStringLiteral("xp add @s 100"));
    // ArmorItems lists feet, legs, chest and head in that order, so three empty compounds are
    // needed to bring the helmet to the head slot.
    row("summon armor", "summon — 生成实体", {"creeper", "1 2 3", "armor"},
        QStringLiteral("summon creeper 1 2 3 {ArmorItems:[{},{},{},{id:\"minecraft:netherite_helmet\",Count:1b}]}"), "1.20.4");
    row("summon quiet", "summon — 生成实体", {"pig", "~ ~ ~", "quiet"}, QStringLiteral("summon pig ~ ~ ~ {NoAI:1b,Invulnerable:1b,Silent:1b}"));
    row("summon named", "summon — 生成实体", {"zombie", "~ ~ ~", "named"},
        QStringLiteral("summon zombie ~ ~ ~ {CustomName:'{\"text\":\"训练假人\"}',CustomNameVisible:1b,NoAI:1b,Invulnerable:1b}"));
    row("summon none", "summon — 生成实体", {"zombie", "~ ~ ~", "无"}, QStringLiteral("summon zombie ~ ~ ~"));
    row("kill full", "kill — 移除实体", {"@e[type=cow]"}, QStringLiteral("kill @e[type=cow]"));
    row("effect give full", "effect give — 给予状态", {"@a", "night_vision", "600", "1", "true"},
        QStringLiteral("effect give @a night_vision 600 1 true"));
    row("effect clear one", "effect clear — 清除状态", {"@a", "poison"}, QStringLiteral("effect clear @a poison"));
    row("attribute full", "attribute — 属性", {"@p", "minecraft:movement_speed", "base get"},
        QStringLiteral("attribute @p minecraft:movement_speed base get"));
    // "base" alone is not a complete command in the game, so it is completed to "base get".
    row("attribute bare base", "attribute — 属性", {"@p", "minecraft:movement_speed", "base"},
        QStringLiteral("attribute @p minecraft:movement_speed base get"));
    row("attribute base set", "attribute — 属性", {"@p", "minecraft:movement_speed", "base set", "0.15"},
        QStringLiteral("attribute @p minecraft:movement_speed base set 0.15"));
    // The fourth value belongs to "base set". Left over from an earlier choice in the form, it
    // must not be appended to a "get", which takes no amount.
    row("attribute get ignores the value", "attribute — 属性", {"@p", "minecraft:movement_speed", "get", "0.15"},
        QStringLiteral("attribute @p minecraft:movement_speed get"));
    row("ride mount", "ride — 骑乘", {"@p", "mount"}, QStringLiteral("ride @p mount ") + mount);
    // Dismounting takes no vehicle, so the selector seen in the mount row must be absent.
    row("ride dismount", "ride — 骑乘", {"@p", "dismount"}, QStringLiteral("ride @p dismount"));
    row("gamemode full", "gamemode — 游戏模式", {"spectator", "@a"}, QStringLiteral("gamemode spectator @a"));
    // Position and rotation travel in one value: three coordinates followed by two angles. The
    // builder passes them through without counting them.
    row("tp position full", "tp — 传送到坐标", {"@a", "~ ~10 ~ 90 0"}, QStringLiteral("tp @a ~ ~10 ~ 90 0"));
    row("tp entity full", "tp — 传送到实体", {"@a", "@r"}, QStringLiteral("tp @a @r"));
    row("title full", "title — 标题文字", {"@p", "actionbar", "{\"text\":\"hi\"}"}, QStringLiteral("title @p actionbar {\"text\":\"hi\"}"));
    row("tellraw full", "tellraw — 聊天消息", {"@p", "\"plain\""}, QStringLiteral("tellraw @p \"plain\""));
    row("setblock full", "setblock — 放置方块", {"1 2 3", "minecraft:glass", "keep"}, QStringLiteral("setblock 1 2 3 minecraft:glass keep"));
    row("fill full", "fill — 填充区域", {"0 0 0", "9 9 9", "minecraft:air", "outline"},
        QStringLiteral("fill 0 0 0 9 9 9 minecraft:air outline"));
    row("clone full", "clone — 复制区域", {"0 0 0", "1 1 1", "5 5 5", "replace"}, QStringLiteral("clone 0 0 0 1 1 1 5 5 5 replace"));
    row("time ticks", "time — 设置时间", {"12000"}, QStringLiteral("time set 12000"));
    row("weather seconds", "weather — 天气", {"rain", "600"}, QStringLiteral("weather rain 600"));
    // An empty duration is left out together with its space, so the command does not end in a
    // blank.
    row("weather no seconds", "weather — 天气", {"thunder", ""}, QStringLiteral("weather thunder"));
    row("gamerule full", "gamerule — 游戏规则", {"doFireTick", "false"}, QStringLiteral("gamerule doFireTick false"));
    row("difficulty full", "difficulty — 难度", {"hard"}, QStringLiteral("difficulty hard"));
    row("worldborder seconds", "worldborder — 世界边界", {"500", "60"}, QStringLiteral("worldborder set 500 60"));
    // A value of one space counts as empty, since values are trimmed before the test for
    // emptiness. The result is the same as with no duration at all.
    row("worldborder no seconds", "worldborder — 世界边界", {"500", " "}, QStringLiteral("worldborder set 500"));
    row("execute full", "execute — 以他人身份执行", {"@e[type=pig]", "tp @s ~ ~1 ~"},
        QStringLiteral("execute as @e[type=pig] at @s run tp @s ~ ~1 ~"));
    row("particle full", "particle — 粒子", {"minecraft:flame", "1 2 3", "0.5", "0.5", "0.5", "0", "100"},
        QStringLiteral("particle minecraft:flame 1 2 3 0.5 0.5 0.5 0 100"));
    row("playsound full", "playsound — 播放声音", {"minecraft:block.bell.use", "block", "@p", "1 2 3", "0.5"},
        QStringLiteral("playsound minecraft:block.bell.use block @p 1 2 3 0.5"));
    // Emptying the position does not drop it, unlike an emptied duration. The fallback "~ ~ ~"
    // returns, so the command still names a place.
    row("spawnpoint emptied", "spawnpoint — 设置出生点", {"@p", ""}, QStringLiteral("spawnpoint @p ~ ~ ~"));
    row("setworldspawn emptied", "setworldspawn — 设置世界出生点", {"  "}, QStringLiteral("setworldspawn ~ ~ ~"));
    row("setworldspawn full", "setworldspawn — 设置世界出生点", {"0 64 0"}, QStringLiteral("setworldspawn 0 64 0"));
    row("locate full", "locate — 定位结构", {"minecraft:stronghold"}, QStringLiteral("locate minecraft:stronghold"), "1.18.2");
    row("locatebiome full", "locatebiome — 定位群系", {"minecraft:desert"}, QStringLiteral("locatebiome minecraft:desert"),
        "1.18.2");
    row("data get full", "data get — 读取 NBT", {"block", "1 2 3", "Items"}, QStringLiteral("data get block 1 2 3 Items"));
    row("data get no path", "data get — 读取 NBT", {"entity", "@p", ""}, QStringLiteral("data get entity @p "));
    row("tag remove", "tag — 标签", {"@a", "remove", "t"}, QStringLiteral("tag @a remove t"));
    // Listing takes no tag name. The form may still hold one, here "t", and it has to be ignored.
    row("tag list", "tag — 标签", {"@a", "list", "t"}, QStringLiteral("tag @a list"));
    row("advancement from", "advancement — 进度", {"revoke", "@a", "from", "minecraft:story/root"},
        QStringLiteral("advancement revoke @a from minecraft:story/root"));
    // "everything" stands without an advancement id, so the fourth value is dropped. The "from"
    // row above uses the same field.
    row("advancement everything", "advancement — 进度", {"grant", "@a", "everything", "minecraft:story/root"},
        QStringLiteral("advancement grant @a everything"));
    row("recipe take", "recipe — 配方", {"take", "@a", "minecraft:cake"}, QStringLiteral("recipe take @a minecraft:cake"));
    row("function full", "function — 执行命令函数", {"my:fn"}, QStringLiteral("function my:fn"));
    row("scoreboard add", "scoreboard — 计分板", {"objectives add", "kills", "playerKillCount", "击杀"},
        QStringLiteral("scoreboard objectives add kills playerKillCount 击杀"));
    // The list form ends after its two words. The name, criteria and display title left in the
    // other fields must not follow it.
    row("scoreboard list", "scoreboard — 计分板", {"objectives list", "kills", "dummy", "x"}, QStringLiteral("scoreboard objectives list"));

    // Short lists: the missing values take their fallbacks.
    row("give short", "give — 给予物品", {"@a"}, QStringLiteral("give @a minecraft:diamond_sword 1"));
    // Two values are given and three are missing. Duration 30, amplifier 0 and "false" come from
    // the fallbacks, just as when the whole list is empty.
    row("effect give short", "effect give — 给予状态", {"@p", "haste"}, QStringLiteral("effect give @p haste 30 0 false"));
    row("particle short", "particle — 粒子", {"minecraft:flame"}, QStringLiteral("particle minecraft:flame ~ ~ ~ 0 1 0 0.05 20"));
    row("scoreboard short", "scoreboard — 计分板", {"objectives add"}, QStringLiteral("scoreboard objectives add score dummy 计分板"));
    row("advancement short", "advancement — 进度", {"revoke"}, QStringLiteral("advancement revoke @s only minecraft:story/mine_stone"));

    // Values are trimmed and otherwise copied as they are.
    row("trimmed", "give — 给予物品", {"  @a  ", " minecraft:stone\t", " 3 "}, QStringLiteral("give @a minecraft:stone 3"));
    // Guards against filling a pattern by chained arg() calls. Starting from "tp %1 %2", inserting
    // "%2" gives "tp %2 %2", and inserting "%1" then replaces both markers and gives "tp %1 %1".
    // The values must be placed in one pass.
    row("placeholders in values", "tp — 传送到实体", {"%2", "%1"}, QStringLiteral("tp %2 %1"));
    row("placeholder in text", "say — 发送聊天消息", {"%1 says %2"}, QStringLiteral("say %1 says %2"));
    // Quotes and a line break inside the text stay as typed; trimming touches just the two ends of
    // a value.
    row("quotes and line breaks", "say — 发送聊天消息", {"a \"b\"\n'c'"}, QStringLiteral("say a \"b\"\n'c'"));
    // Long text must come through whole, without being cut or wrapped.
    const QString huge(10000, QLatin1Char('x'));
    row("ten thousand characters", "say — 发送聊天消息", {huge}, QStringLiteral("say ") + huge);
}

void TestCommandBuilders::commands()
{
    QFETCH(QString, title);
    QFETCH(QStringList, values);
    QFETCH(QString, command);
    QFETCH(QString, version);
    QCOMPARE(build(title, values, GameVersion::parse(version)), command);
}

void TestCommandBuilders::blankValuesTakeTheFallbacks()
{
    for (const CommandTemplate& t : commandCatalogue()) {
        QStringList blanks;
        for (int i = 0; i < t.params.size(); ++i)
            blanks << QStringLiteral(" \t ");
        // Blank values and missing values have to give the same command. Because the loop runs
        // over the whole catalogue, an entry added later is covered without a row of its own.
        QCOMPARE(t.build(blanks, kRowVersion), t.build({}, kRowVersion));
        // Commands are built without the leading slash, so a builder that adds one would differ
        // from the others.
        QVERIFY2(!t.build({}, kRowVersion).startsWith(QLatin1Char('/')), qPrintable(t.title));
    }
}

void TestCommandBuilders::gameSyntax_data()
{
    // The game's own syntax of each command whose form was mended, typed
    // from its command reference.
    QTest::addColumn<QString>("title");
    // Gives the index of the parameter to vary, counted from zero. The value -1 means the choices
    // come from the game rule table instead of from presets.
    QTest::addColumn<int>("choiceParam");   // every preset of this parameter is tried
    QTest::addColumn<QStringList>("syntaxes");   // per preset value "value=syntax"; "*" for all others
    // Index 3 is the extras field, so each preset of item data is tried. The item and its data are
    // one word to the matcher, which works as long as the data holds no space.
    QTest::newRow("give") << QStringLiteral("give — 给予物品") << 3
                          << QStringList{QStringLiteral("*=give <targets> <item> [<count>]")};
    // Index 1 is the slot. The listed words form the closed set of accepted slots, so a preset
    // outside it fails until the syntax line names it too.
    QTest::newRow("item replace") << QStringLiteral("item — 替换槽位") << 1
                                  << QStringList{QStringLiteral(
                                         "*=item replace entity <targets> <weapon.mainhand|weapon.offhand|armor.head|"
                                         "armor.chest|armor.legs|armor.feet|container.0> with <item> [<count>]")};
    // The key is everything before the first equals sign and may contain a space, as "objectives
    // list" does. Other presets fall to the "*" line.
    QTest::newRow("scoreboard") << QStringLiteral("scoreboard — 计分板") << 0
                                << QStringList{QStringLiteral("objectives list=scoreboard objectives list"),
                                               QStringLiteral("*=scoreboard objectives add <objective> <criteria> [<displayName>]")};
    QTest::newRow("tag") << QStringLiteral("tag — 标签") << 1
                         << QStringList{QStringLiteral("list=tag <targets> list"),
                                        QStringLiteral("*=tag <targets> <add|remove> <name>")};
    QTest::newRow("advancement") << QStringLiteral("advancement — 进度") << 2
                                 << QStringList{QStringLiteral("everything=advancement <grant|revoke> <targets> everything"),
                                                QStringLiteral("*=advancement <grant|revoke> <targets> <only|from|until> <advancement>")};
    QTest::newRow("recipe") << QStringLiteral("recipe — 配方") << 0
                            << QStringList{QStringLiteral("*=recipe <give|take> <targets> <recipe>")};
    // There is no "*" line here, so another preset would get an empty syntax and fail at the first
    // word. A new ride action therefore needs a syntax line of its own.
    QTest::newRow("ride") << QStringLiteral("ride — 骑乘") << 1
                          << QStringList{QStringLiteral("mount=ride <target> mount <vehicle>"),
                                         QStringLiteral("dismount=ride <target> dismount")};
    // The rule names are spelled out here instead of being taken from the form's table, so a
    // misspelt name in that table does not confirm itself.
    QTest::newRow("gamerule") << QStringLiteral("gamerule — 游戏规则") << -1
                              << QStringList{QStringLiteral(
                                     "*=gamerule <keepInventory|doDaylightCycle|doMobSpawning|mobGriefing|"
                                     "naturalRegeneration|doFireTick|randomTickSpeed|sendCommandFeedback|"
                                     "doImmediateRespawn|doWeatherCycle> [<value>]")};
}

void TestCommandBuilders::gameSyntax()
{
    QFETCH(QString, title);
    QFETCH(int, choiceParam);
    QFETCH(QStringList, syntaxes);
    const CommandTemplate* t = entry(title);
    QVERIFY(t);
    // Picks the syntax line for a preset value. For the tag entry "list" finds its own line, while
    // "add" matches no key and gets the "*" line. An exact key returns at once, so it wins
    // wherever the "*" line stands.
    const auto syntaxFor = [&](const QString& value) {
        QString fallback;
        for (const QString& s : syntaxes) {
            const QString key = s.section(QLatin1Char('='), 0, 0);
            // Takes all the text after the first equals sign, so a further one inside the syntax
            // would be kept.
            const QString syntax = s.section(QLatin1Char('='), 1);
            if (key == value)
                return syntax;
            if (key == QLatin1String("*"))
                fallback = syntax;
        }
        // Empty when neither the value nor "*" is listed, and an empty syntax matches no built
        // command.
        return fallback;
    };
    QStringList choices;
    if (choiceParam >= 0) {
        // A preset is stored in the form's notation. presetResult gives the value that belongs in
        // the command, and the keys of the syntax lines are compared with that value.
        for (const QString& preset : t->params.at(choiceParam).presets)
            choices << presetResult(preset);
    } else {
        for (int i = 0; i < gameRuleChoiceCount; ++i)
            choices << QString::fromLatin1(gameRuleChoices[i].id);
    }
    for (const QString& choice : choices) {
        QStringList values;
        for (int i = 0; i < t->params.size(); ++i) {
            const CommandParam& p = t->params.at(i);
            // Every other row as the form starts it.
            const QString start = p.kind == KindChoice ? presetResult(p.presets.at(presetIndex(p))) : p.value;
            // Puts the tried choice in its own field. For the game rules qMax(-1, 0) gives 0, so
            // the rule name goes into the first field and the rest keep their start values.
            values << (i == qMax(choiceParam, 0) ? choice : start);
        }
        const QString command = t->build(values, kRowVersion);
        const QString syntax = syntaxFor(choice);
        QString why;
        // A failure prints the command, the syntax line and the mismatch, because one data row
        // tries several presets and the row name does not tell which one failed.
        QVERIFY2(matchesSyntax(command, syntax, &why), qPrintable(QStringLiteral("%1\n  %2\n  %3").arg(command, syntax, why)));
    }
}

void TestCommandBuilders::fieldOrTrimsAndFallsBack()
{
    using commandbuilders::fieldOr;
    // Covers the four kinds of stored value: padded text, a null string, whitespace alone and
    // plain text.
    const QStringList values{QStringLiteral(" a "), QString(), QStringLiteral("\t\n"), QStringLiteral("b")};
    QCOMPARE(fieldOr(values, 0, QStringLiteral("x")), QStringLiteral("a"));
    QCOMPARE(fieldOr(values, 1, QStringLiteral("x")), QStringLiteral("x"));
    QCOMPARE(fieldOr(values, 2, QStringLiteral("x")), QStringLiteral("x"));
    QCOMPARE(fieldOr(values, 3, QStringLiteral("x")), QStringLiteral("b"));
    // Index 4 is one past the last of the four values, and -1 lies before the first. Both give the
    // fallback, which lets builders ask for fields that a short list does not have.
    QCOMPARE(fieldOr(values, 4, QStringLiteral("x")), QStringLiteral("x"));
    QCOMPARE(fieldOr(values, -1, QStringLiteral("x")), QStringLiteral("x"));
}

void TestCommandBuilders::perVersion_data()
{
    // The game's syntax per release: item data (NBT up to 1.20.4,
    // components from 1.20.5, SNBT text and flat enchantment levels from
    // 1.21.5), entity equipment, /item (1.17), attribute ids (1.21.2),
    // /locate and the renamed ids.
    QTest::addColumn<QString>("title");
    // The version comes before the values here, unlike in the table for whole commands, so rows
    // cannot be moved between the two without reordering them.
    QTest::addColumn<QString>("version");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QString>("command");
    const auto row = [](const char* version, const char* title, const QStringList& values, const QString& command) {
        // Builds the row name from the command word, the version and the values, such as "give
        // 1.13 @s,minecraft:diamond_sword,1,ench". The same title recurs in many rows, and this
        // keeps a failing one recognisable.
        QTest::newRow(qPrintable(QStringLiteral("%1 %2 %3").arg(QString::fromUtf8(title).section(QLatin1Char(' '), 0, 0),
                                                             QLatin1String(version), values.join(QLatin1Char(',')))))
            << QString::fromUtf8(title) << QString::fromLatin1(version) << values << command;
    };
    const char* give = "give — 给予物品";
    const QString sword = QStringLiteral("minecraft:diamond_sword");
    // The oldest version that the rows for this command use. The pair 1.20.4 and 1.20.5 and the
    // pair 1.21.4 and 1.21.5 then sit on either side of a format change, so an off-by-one in a
    // version test shows.
    row("1.13", give, {"@s", sword, "1", "ench"},
        QStringLiteral("give @s minecraft:diamond_sword{Enchantments:[{id:\"minecraft:sharpness\",lvl:5s},"
                       "{id:\"minecraft:unbreaking\",lvl:3s}]} 1"));
    row("1.20.4", give, {"@s", sword, "1", "named"},
        QStringLiteral("give @s minecraft:diamond_sword{display:{Name:'{\"text\":\"神剑\",\"color\":\"gold\"}'},Unbreakable:1b} 1"));
    // The key is the same "ench" as for the NBT rows. The version decides the notation, so the
    // form needs no separate choice for newer releases.
    row("1.20.5", give, {"@s", sword, "1", "ench"},
        QStringLiteral("give @s minecraft:diamond_sword[enchantments={levels:{\"minecraft:sharpness\":5,"
                       "\"minecraft:unbreaking\":3}}] 1"));
    row("1.21.4", give, {"@s", sword, "1", "named"},
        QStringLiteral("give @s minecraft:diamond_sword[custom_name='{\"text\":\"神剑\",\"color\":\"gold\"}',unbreakable={}] 1"));
    // The "levels" wrapper is gone and the enchantment ids stand directly in the map.
    row("1.21.5", give, {"@s", sword, "1", "ench"},
        QStringLiteral("give @s minecraft:diamond_sword[enchantments={\"minecraft:sharpness\":5,\"minecraft:unbreaking\":3}] 1"));
    // The name is now a compound with bare keys, no longer JSON inside a quoted string. The
    // unbreakable component is unchanged.
    row("1.21.11", give, {"@s", sword, "1", "named"},
        QStringLiteral("give @s minecraft:diamond_sword[custom_name={text:\"神剑\",color:\"gold\"},unbreakable={}] 1"));
    row("1.21.5", give, {"@s", sword, "1", "无"}, QStringLiteral("give @s minecraft:diamond_sword 1"));

    const char* summon = "summon — 生成实体";
    // Netherite came with 1.16, so an older version gets a diamond helmet. The next row is the
    // first version with the netherite one.
    row("1.15.2", summon, {"zombie", "~ ~ ~", "armor"},
        QStringLiteral("summon zombie ~ ~ ~ {ArmorItems:[{},{},{},{id:\"minecraft:diamond_helmet\",Count:1b}]}"));
    row("1.16", summon, {"zombie", "~ ~ ~", "armor"},
        QStringLiteral("summon zombie ~ ~ ~ {ArmorItems:[{},{},{},{id:\"minecraft:netherite_helmet\",Count:1b}]}"));
    // Two things change within the item: "Count" becomes lower-case "count", and the byte suffix
    // goes. The armour list itself stays until the equipment form.
    row("1.20.5", summon, {"zombie", "~ ~ ~", "armor"},
        QStringLiteral("summon zombie ~ ~ ~ {ArmorItems:[{},{},{},{id:\"minecraft:netherite_helmet\",count:1}]}"));
    // Equipment is addressed by slot name, so the empty placeholders for the other three armour
    // slots are no longer needed.
    row("1.21.5", summon, {"zombie", "~ ~ ~", "armor"},
        QStringLiteral("summon zombie ~ ~ ~ {equipment:{head:{id:\"minecraft:netherite_helmet\",count:1}}}"));
    row("1.21.4", summon, {"husk", "~ ~ ~", "named"},
        QStringLiteral("summon husk ~ ~ ~ {CustomName:'{\"text\":\"训练假人\"}',CustomNameVisible:1b,NoAI:1b,Invulnerable:1b}"));
    // The name changes from quoted JSON to a compound, while the flags after it stay the same.
    // Compare the row for 1.21.4 just above.
    row("1.21.5", summon, {"husk", "~ ~ ~", "named"},
        QStringLiteral("summon husk ~ ~ ~ {CustomName:{text:\"训练假人\"},CustomNameVisible:1b,NoAI:1b,Invulnerable:1b}"));
    // Before 1.21.2 one boat entity served all wood types, so the newer id is mapped back to
    // "boat". The wood type is lost in the older command.
    row("1.21.1", summon, {"oak_boat", "~ ~ ~", ""}, QStringLiteral("summon boat ~ ~ ~"));
    row("1.21.2", summon, {"oak_boat", "~ ~ ~", ""}, QStringLiteral("summon oak_boat ~ ~ ~"));
    // The mob was renamed in 1.16. The form offers the new id and the builder translates it for
    // older versions.
    row("1.15.2", summon, {"zombified_piglin", "~ ~ ~", ""}, QStringLiteral("summon zombie_pigman ~ ~ ~"));
    row("1.16", summon, {"zombified_piglin", "~ ~ ~", ""}, QStringLiteral("summon zombified_piglin ~ ~ ~"));

    const char* item = "item — 替换槽位";
    // The older command has another name and no "with" before the item. The slot, the item and the
    // count keep their order.
    row("1.16.5", item, {"@s", "armor.head", "minecraft:iron_helmet", "1"},
        QStringLiteral("replaceitem entity @s armor.head minecraft:iron_helmet 1"));
    row("1.17", item, {"@s", "armor.head", "minecraft:iron_helmet", "1"},
        QStringLiteral("item replace entity @s armor.head with minecraft:iron_helmet 1"));

    const char* enchant = "enchant — 附魔手持物";
    row("1.20.4", enchant, {"@s", "sweeping", "3"}, QStringLiteral("enchant @s sweeping 3"));
    // The id was renamed in 1.20.5. The form's short "sweeping" is rewritten from that version on,
    // while an id that kept its name passes unchanged, as the protection row shows.
    row("1.20.5", enchant, {"@s", "sweeping", "3"}, QStringLiteral("enchant @s sweeping_edge 3"));
    row("1.21.4", enchant, {"@s", "protection", "4"}, QStringLiteral("enchant @s protection 4"));

    const char* attribute = "attribute — 属性";
    // Before 1.21.2 these ids carried a "generic." prefix. The form holds the newer id and the
    // prefix is added for older versions, whichever action follows.
    row("1.16", attribute, {"@s", "minecraft:max_health", "get"}, QStringLiteral("attribute @s minecraft:generic.max_health get"));
    row("1.21.1", attribute, {"@s", "minecraft:attack_damage", "base get"},
        QStringLiteral("attribute @s minecraft:generic.attack_damage base get"));
    row("1.21.2", attribute, {"@s", "minecraft:max_health", "get"}, QStringLiteral("attribute @s minecraft:max_health get"));
    row("1.16", attribute, {"@s", "minecraft:max_health", "base set", "40"},
        QStringLiteral("attribute @s minecraft:generic.max_health base set 40"));
    row("1.21.2", attribute, {"@s", "minecraft:max_health", "base set", "40"},
        QStringLiteral("attribute @s minecraft:max_health base set 40"));
    // The translation also works in the other direction: an id typed with the old prefix loses it
    // on a version that no longer knows it.
    row("1.21.4", attribute, {"@s", "minecraft:generic.movement_speed", "get"},
        QStringLiteral("attribute @s minecraft:movement_speed get"));

    // /locate: capitalised literals up to 1.15.2, lower-case literals
    // without a namespace from 1.16, configured structures or their tags
    // from 1.18.2, "locate structure" from 1.19.
    const char* locate = "locate — 定位结构";
    row("1.13", locate, {"minecraft:village"}, QStringLiteral("locate Village"));
    row("1.13", locate, {"minecraft:desert_pyramid"}, QStringLiteral("locate Desert_Pyramid"));
    row("1.14", locate, {"pillager_outpost"}, QStringLiteral("locate Pillager_Outpost"));
    // The old literal is not a plain capitalisation of the id: "end_city" becomes "EndCity",
    // without the underscore, but "desert_pyramid" keeps its underscore. A lookup per structure is
    // needed, not a general rule.
    row("1.15.2", locate, {"minecraft:end_city"}, QStringLiteral("locate EndCity"));
    row("1.15.2", locate, {"#minecraft:ocean_ruin"}, QStringLiteral("locate Ocean_Ruin"));
    // Versions before 1.18.2 knew one village structure, so a single variant can just be searched
    // as "Village". The row above shows that a tag is likewise reduced to the old name.
    row("1.15.2", locate, {"minecraft:village_desert"}, QStringLiteral("locate Village"));
    row("1.16", locate, {"minecraft:village"}, QStringLiteral("locate village"));
    row("1.16.5", locate, {"minecraft:end_city"}, QStringLiteral("locate endcity"));
    row("1.17", locate, {"minecraft:bastion_remnant"}, QStringLiteral("locate bastion_remnant"));
    row("1.18.1", locate, {"#minecraft:village"}, QStringLiteral("locate village"));
    // Input in the old capitalised spelling is recognised too and written in the form that the
    // version expects.
    row("1.18.1", locate, {"Stronghold"}, QStringLiteral("locate stronghold"));
    // From 1.18.2 villages are several structures, so the general id turns into the tag that
    // covers them. A stronghold is a single structure and keeps its plain id, as two rows further
    // down.
    row("1.18.2", locate, {"minecraft:village"}, QStringLiteral("locate #minecraft:village"));
    row("1.18.2", locate, {"#minecraft:village"}, QStringLiteral("locate #minecraft:village"));
    row("1.18.2", locate, {"minecraft:stronghold"}, QStringLiteral("locate minecraft:stronghold"));
    // The old literal "endcity" is carried forward to the current id, and the namespace is added.
    row("1.18.2", locate, {"endcity"}, QStringLiteral("locate minecraft:end_city"));
    // A variant named by the user stays as it is. Widening it to the village tag would find the
    // wrong kind of village.
    row("1.18.2", locate, {"minecraft:village_plains"}, QStringLiteral("locate minecraft:village_plains"));
    row("1.19", locate, {"minecraft:village"}, QStringLiteral("locate structure #minecraft:village"));
    row("1.21.4", locate, {"shipwreck"}, QStringLiteral("locate structure #minecraft:shipwreck"));
    row("1.21.4", locate, {"minecraft:stronghold"}, QStringLiteral("locate structure minecraft:stronghold"));
    row("1.21.4", locate, {"minecraft:village_desert"}, QStringLiteral("locate structure minecraft:village_desert"));
    row("1.21.4", locate, {"minecraft:end_city"}, QStringLiteral("locate structure minecraft:end_city"));
    // An id from another namespace is not in the game's own list, so it passes through with its
    // namespace, even on a version whose own names have none.
    row("1.16", locate, {"mymod:tower"}, QStringLiteral("locate mymod:tower"));
    const char* biome = "locatebiome — 定位群系";
    row("1.16", biome, {"minecraft:forest"}, QStringLiteral("locatebiome minecraft:forest"));
    row("1.18.2", biome, {"minecraft:desert"}, QStringLiteral("locatebiome minecraft:desert"));
    // The separate biome command ended with 1.19, yet its entry stays usable because the builder
    // switches to "locate biome".
    row("1.19", biome, {"minecraft:forest"}, QStringLiteral("locate biome minecraft:forest"));
    row("1.21.11", biome, {"minecraft:cherry_grove"}, QStringLiteral("locate biome minecraft:cherry_grove"));
}

void TestCommandBuilders::perVersion()
{
    QFETCH(QString, title);
    QFETCH(QString, version);
    QFETCH(QStringList, values);
    QFETCH(QString, command);
    const GameVersion v = GameVersion::parse(version);
    // A mistyped version in the table fails here, instead of being built as some other version and
    // failing with a confusing text.
    QVERIFY(v.isValid());
    const CommandTemplate* t = entry(title);
    QVERIFY(t);
    // A row must use a version in which its command exists. This also ties the range shown for the
    // entry to the versions whose output is tested.
    QVERIFY2(t->range.contains(v), qPrintable(t->range.text()));
    QCOMPARE(t->build(values, v), command);
}

void TestCommandBuilders::versionRanges_data()
{
    // When each command came (and, for the game rule names, went).
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("exists");
    // The first two rows stand on either side of the release that brought the command, which pins
    // the lower bound and shows that it is inclusive.
    QTest::newRow("ride before") << QStringLiteral("ride — 骑乘") << QStringLiteral("1.19.3") << false;
    QTest::newRow("ride from") << QStringLiteral("ride — 骑乘") << QStringLiteral("1.19.4") << true;
    QTest::newRow("loot before") << QStringLiteral("loot — 发放战利品") << QStringLiteral("1.13.2") << false;
    QTest::newRow("loot from") << QStringLiteral("loot — 发放战利品") << QStringLiteral("1.14") << true;
    QTest::newRow("attribute before") << QStringLiteral("attribute — 属性") << QStringLiteral("1.15.2") << false;
    QTest::newRow("locate 1.13") << QStringLiteral("locate — 定位结构") << QStringLiteral("1.13") << true;
    QTest::newRow("locatebiome later") << QStringLiteral("locatebiome — 定位群系") << QStringLiteral("1.21.11") << true;
    // The entry counts as available well before 1.17, as older versions get the replaceitem form.
    QTest::newRow("item early") << QStringLiteral("item — 替换槽位") << QStringLiteral("1.13") << true;
    QTest::newRow("gamerule last") << QStringLiteral("gamerule — 游戏规则") << QStringLiteral("1.21.10") << true;
    // Rule names changed in 1.21.11, so the range of this entry ends at 1.21.10, the row above.
    QTest::newRow("gamerule renamed") << QStringLiteral("gamerule — 游戏规则") << QStringLiteral("1.21.11") << false;
    // Year-based numbers have to sort after the 1.x releases: 26 is greater than 1, so a range
    // without an upper end includes 26.1.
    QTest::newRow("give year release") << QStringLiteral("give — 给予物品") << QStringLiteral("26.1") << true;
}

void TestCommandBuilders::versionRanges()
{
    QFETCH(QString, title);
    QFETCH(QString, version);
    QFETCH(bool, exists);
    const CommandTemplate* t = entry(title);
    QVERIFY(t);
    QCOMPARE(t->range.contains(GameVersion::parse(version)), exists);
    // The entry also stores its version text for display. It must equal the text made from the
    // range, or the form would state one span and enforce another.
    QCOMPARE(t->version, t->range.text());
}

void TestCommandBuilders::gameIds_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("valid");
    QTest::newRow("namespaced") << QStringLiteral("minecraft:diamond_sword") << true;
    QTest::newRow("bare path") << QStringLiteral("diamond_sword") << true;
    // Hyphen and dot are allowed in the namespace, and the path may also contain a slash.
    QTest::newRow("mod path") << QStringLiteral("my-mod.x:tools/stone_hammer") << true;
    QTest::newRow("chinese name") << QStringLiteral("钻石剑") << false;
    // Text shown by the item picker contains a valid id, but the check covers the whole string and
    // does not search inside it.
    QTest::newRow("picker text") << QStringLiteral("钻石剑 · minecraft:diamond_sword") << false;
    QTest::newRow("capitals") << QStringLiteral("Minecraft:Stone") << false;
    QTest::newRow("space") << QStringLiteral("minecraft:diamond sword") << false;
    QTest::newRow("no path") << QStringLiteral("minecraft:") << false;
    // The slash is accepted in the path alone, so the same character that passes in the mod row
    // fails before the colon.
    QTest::newRow("slash in namespace") << QStringLiteral("a/b:c") << false;
    // A tag names a group of things and not one of them, so the leading # makes the text invalid
    // as an id.
    QTest::newRow("tag") << QStringLiteral("#minecraft:logs") << false;
    QTest::newRow("empty") << QString() << false;
}

void TestCommandBuilders::gameIds()
{
    QFETCH(QString, id);
    QFETCH(bool, valid);
    QCOMPARE(commandbuilders::isGameId(id), valid);
}

void TestCommandBuilders::enchantmentLevels()
{
    // The highest level of every enchantment the form offers is known.
    for (int i = 0; i < enchantmentChoiceCount; ++i)
        QVERIFY2(commandbuilders::enchantmentMaxLevel(QLatin1String(enchantmentChoices[i].id)) > 0, enchantmentChoices[i].id);
    QCOMPARE(commandbuilders::enchantmentMaxLevel(QStringLiteral("protection")), 4);
    // The lookup accepts an id with the game's namespace as well as the short one used in the
    // other lines.
    QCOMPARE(commandbuilders::enchantmentMaxLevel(QStringLiteral("minecraft:sharpness")), 5);
    QCOMPARE(commandbuilders::enchantmentMaxLevel(QStringLiteral("frost_walker")), 2);
    QCOMPARE(commandbuilders::enchantmentMaxLevel(QStringLiteral("mending")), 1);
    // Zero means an unknown enchantment. That is why the loop above requires more than zero: a
    // form entry absent from the level table would otherwise go unnoticed.
    QCOMPARE(commandbuilders::enchantmentMaxLevel(QStringLiteral("no_such")), 0);
}

VR_TEST_MAIN(TestCommandBuilders)
#include "tst_commandbuilders.moc"
