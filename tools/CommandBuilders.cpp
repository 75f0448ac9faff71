/*
 * Turns lists of form values into Minecraft command text. Commands of fixed shape hand a format
 * and fallbacks to pattern, which reads the values through fieldOr and lets substitute fill the
 * placeholders. Commands with an optional last argument, preset data or an action-dependent shape
 * gather their pieces first and call substitute themselves. A value's meaning is its position in
 * the list, so a builder's indexes and the form's field order must change together.
 */
#include "tools/CommandBuilders.h"

#include <initializer_list>

namespace commandbuilders {

namespace {

// The values through fieldOr, one fallback per placeholder, filled into the format.
QString pattern(const QString& format, const QStringList& v, std::initializer_list<const char*> fallbacks)
{
    // The fallbacks decide how many values are read: extra entries in v are ignored, and an empty
    // v still fills every placeholder that has a fallback, as in "kill @e[type=zombie,limit=1]".
    QStringList filled;
    int index = 0;
    for (const char* fallback : fallbacks) {
        filled << fieldOr(v, index, QString::fromUtf8(fallback));
        ++index;
    }
    return substitute(format, filled);
}

// A space and the value when it is given, nothing otherwise.
QString optionalSuffix(const QStringList& v, int index)
{
    // The null fallback treats missing and blank alike, so no dangling space is left: "rain" gives
    // "weather rain", while "rain" and "600" give "weather rain 600".
    const QString value = fieldOr(v, index, QString());
    return value.isEmpty() ? QString() : QLatin1Char(' ') + value;
}

// Finds a preset by exact, case-sensitive key. A key outside the table gives a null string, which
// callers insert as nothing, so an unknown preset is dropped instead of reaching the command.
QString keyedText(const QString& key, std::initializer_list<std::pair<const char*, const char*>> table)
{
    for (const auto& [name, text] : table) {
        if (key == QLatin1String(name))
            return QString::fromUtf8(text);
    }
    return QString();
}

} // namespace

QString fieldOr(const QStringList& values, int index, const QString& fallback)
{
    if (index < 0 || index >= values.size())
        return fallback;
    // Only the ends are trimmed: " ~ ~1 ~ " becomes "~ ~1 ~", so one value can carry a whole
    // position. The fallback is returned as given.
    const QString trimmed = values.at(index).trimmed();
    return trimmed.isEmpty() ? fallback : trimmed;
}

// Scans by hand because chained QString::arg calls would also replace markers inside values
// already inserted. A placeholder without a value, such as "%0", or "%3" with two values, stays in
// the output as written.
QString substitute(const QString& format, const QStringList& values)
{
    QString out;
    out.reserve(format.size() + 16 * values.size());
    for (int i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c == QLatin1Char('%') && i + 1 < format.size() && format.at(i + 1).isDigit()) {
            int end = i + 1;
            int number = 0;
            // Reads all digits of "%12" as one number. Stopping at 100 or more keeps a long run
            // from overflowing: "%1234" is read as 123.
            while (end < format.size() && format.at(end).isDigit() && number < 100)
                number = number * 10 + format.at(end++).digitValue();
            if (number >= 1 && number <= values.size()) {
                out += values.at(number - 1);
                // Rests on the last digit, because the loop's ++i then steps past it.
                i = end - 1;
                continue;
            }
        }
        // An unmatched '%' arrives here with i unmoved, so its digits are copied by the next
        // rounds.
        out += c;
    }
    return out;
}

// The data must touch the item id, hence "%2%4" ahead of the count in %3. "@a", "minecraft:stone"
// and "2" without a preset give "give @a minecraft:stone 2". The preset key alone picks the
// syntax: comp_ keys yield brackets, the others braces.
QString give(const QStringList& v)
{
    // Item data belongs to the item argument: "minecraft:diamond_sword{…}"
    // up to 1.20.4, "minecraft:diamond_sword[…]" from 1.20.5.
    const QString data = keyedText(
        fieldOr(v, 3, QString()),
        {{"ench", "{Enchantments:[{id:\"minecraft:sharpness\",lvl:5s},{id:\"minecraft:unbreaking\",lvl:3s}]}"},
         {"named", "{display:{Name:'{\"text\":\"神剑\",\"color\":\"gold\"}'},Unbreakable:1b}"},
         {"comp_ench", "[enchantments={levels:{\"minecraft:sharpness\":5,\"minecraft:unbreaking\":3}}]"},
         {"comp_named", "[custom_name='{\"text\":\"神剑\",\"color\":\"gold\"}',unbreakable={}]"}});
    return substitute(QStringLiteral("give %1 %2%4 %3"),
                      {fieldOr(v, 0, QStringLiteral("@s")), fieldOr(v, 1, QStringLiteral("minecraft:diamond_sword")),
                       fieldOr(v, 2, QStringLiteral("1")), data});
}

QString clear(const QStringList& v)
{
    return substitute(QStringLiteral("clear %1%2"), {fieldOr(v, 0, QStringLiteral("@s")), optionalSuffix(v, 1)});
}

QString itemReplace(const QStringList& v)
{
    return pattern(QStringLiteral("item replace entity %1 %2 with %3 %4"), v,
                   {"@s", "weapon.mainhand", "minecraft:diamond_sword", "1"});
}

QString loot(const QStringList& v)
{
    return pattern(QStringLiteral("loot give %1 loot %2"), v, {"@s", "minecraft:chests/simple_dungeon"});
}

QString enchant(const QStringList& v)
{
    return pattern(QStringLiteral("enchant %1 %2 %3"), v, {"@s", "sharpness", "5"});
}

QString xp(const QStringList& v)
{
    QString command = pattern(QStringLiteral("xp %1 %2 %3"), v, {"add", "@s", "100"});
    // Only the exact word levels adds a unit; otherwise it is left out and the game counts points.
    if (fieldOr(v, 3, QString()) == QLatin1String("levels"))
        command += QStringLiteral(" levels");
    return command;
}

// The game accepts entity data only after a position, so a blank position is still written, as "~
// ~ ~". Unlike in give, the data is an argument of its own and needs a space before it.
QString summon(const QStringList& v)
{
    const QString data = keyedText(
        fieldOr(v, 2, QString()),
        {{"quiet", "{NoAI:1b,Invulnerable:1b,Silent:1b}"},
         {"named", "{CustomName:'{\"text\":\"训练假人\"}',CustomNameVisible:1b,NoAI:1b,Invulnerable:1b}"},
         {"armor", "{ArmorItems:[{},{},{},{id:\"minecraft:netherite_helmet\",Count:1b}]}"}});
    return substitute(QStringLiteral("summon %1 %2%3"),
                      {fieldOr(v, 0, QStringLiteral("zombie")), fieldOr(v, 1, QStringLiteral("~ ~ ~")),
                       data.isEmpty() ? QString() : QLatin1Char(' ') + data});
}

QString kill(const QStringList& v)
{
    return pattern(QStringLiteral("kill %1"), v, {"@e[type=zombie,limit=1]"});
}

QString effectGive(const QStringList& v)
{
    return pattern(QStringLiteral("effect give %1 %2 %3 %4 %5"), v, {"@s", "speed", "30", "0", "false"});
}

QString effectClear(const QStringList& v)
{
    return substitute(QStringLiteral("effect clear %1%2"), {fieldOr(v, 0, QStringLiteral("@s")), optionalSuffix(v, 1)});
}

QString attribute(const QStringList& v)
{
    return pattern(QStringLiteral("attribute %1 %2 %3"), v, {"@s", "minecraft:max_health", "get"});
}

// Actions other than mount pass through as typed, so dismount gives "ride @s dismount". The lower
// distance bound in the mount selector leaves out an entity at the exact position the command runs
// from, which keeps a non-player runner from picking itself.
QString ride(const QStringList& v)
{
    const QString target = fieldOr(v, 0, QStringLiteral("@s"));
    const QString action = fieldOr(v, 1, QStringLiteral("mount"));
    // mount needs a vehicle: the nearest other entity.
    if (action == QLatin1String("mount"))
        return substitute(QStringLiteral("ride %1 mount @e[type=!player,sort=nearest,limit=1,distance=0.01..]"), {target});
    return substitute(QStringLiteral("ride %1 %2"), {target, action});
}

QString gamemode(const QStringList& v)
{
    return pattern(QStringLiteral("gamemode %1 %2"), v, {"creative", "@s"});
}

QString tpToPosition(const QStringList& v)
{
    return pattern(QStringLiteral("tp %1 %2"), v, {"@s", "100 64 -200"});
}

QString tpToEntity(const QStringList& v)
{
    return pattern(QStringLiteral("tp %1 %2"), v, {"@s", "@p"});
}

QString title(const QStringList& v)
{
    return pattern(QStringLiteral("title %1 %2 %3"), v, {"@a", "title", "{\"text\":\"欢迎\",\"color\":\"gold\"}"});
}

QString tellraw(const QStringList& v)
{
    return pattern(QStringLiteral("tellraw %1 %2"), v, {"@a", "{\"text\":\"你好\",\"color\":\"aqua\"}"});
}

QString setblock(const QStringList& v)
{
    return pattern(QStringLiteral("setblock %1 %2 %3"), v, {"~ ~ -1", "minecraft:stone", "replace"});
}

QString fill(const QStringList& v)
{
    return pattern(QStringLiteral("fill %1 %2 %3 %4"), v, {"~ ~ ~", "~5 ~2 ~5", "minecraft:stone", "hollow"});
}

QString clone(const QStringList& v)
{
    return pattern(QStringLiteral("clone %1 %2 %3 %4"), v, {"~ ~ ~", "~5 ~3 ~5", "~10 ~ ~", "masked"});
}

QString time(const QStringList& v)
{
    return pattern(QStringLiteral("time set %1"), v, {"day"});
}

QString weather(const QStringList& v)
{
    return substitute(QStringLiteral("weather %1%2"), {fieldOr(v, 0, QStringLiteral("clear")), optionalSuffix(v, 1)});
}

QString gamerule(const QStringList& v)
{
    return pattern(QStringLiteral("gamerule %1 %2"), v, {"keepInventory", "true"});
}

QString difficulty(const QStringList& v)
{
    return pattern(QStringLiteral("difficulty %1"), v, {"normal"});
}

// "500" and "60" give "worldborder set 500 60"; without the second value the border changes at
// once.
QString worldborder(const QStringList& v)
{
    return substitute(QStringLiteral("worldborder set %1%2"),
                      {fieldOr(v, 0, QStringLiteral("1000")), optionalSuffix(v, 1)});
}

// The fixed "at @s" moves execution to each selected entity, so relative coordinates in the second
// value are resolved there.
QString execute(const QStringList& v)
{
    return pattern(QStringLiteral("execute as %1 at @s run %2"), v, {"@a", "say 你好"});
}

QString particle(const QStringList& v)
{
    return pattern(QStringLiteral("particle %1 %2 %3 %4 %5 %6 %7"), v,
                   {"minecraft:heart", "~ ~ ~", "0", "1", "0", "0.05", "20"});
}

QString playsound(const QStringList& v)
{
    return pattern(QStringLiteral("playsound %1 %2 %3 %4 %5"), v,
                   {"minecraft:entity.experience_orb.pickup", "master", "@a", "~ ~ ~", "1"});
}

QString spawnpoint(const QStringList& v)
{
    return pattern(QStringLiteral("spawnpoint %1 %2"), v, {"@s", "~ ~ ~"});
}

QString setworldspawn(const QStringList& v)
{
    return pattern(QStringLiteral("setworldspawn %1"), v, {"~ ~ ~"});
}

QString locate(const QStringList& v)
{
    return pattern(QStringLiteral("locate %1"), v, {"minecraft:village"});
}

QString locatebiome(const QStringList& v)
{
    return pattern(QStringLiteral("locatebiome %1"), v, {"minecraft:forest"});
}

QString dataGet(const QStringList& v)
{
    return pattern(QStringLiteral("data get %1 %2 %3"), v, {"entity", "@s", ""});
}

// Every action but list gets a tag name, so remove with a blank name becomes "tag @s remove
// mytag".
QString tag(const QStringList& v)
{
    const QString target = fieldOr(v, 0, QStringLiteral("@s"));
    const QString action = fieldOr(v, 1, QStringLiteral("add"));
    // list names no tag.
    if (action == QLatin1String("list"))
        return substitute(QStringLiteral("tag %1 list"), {target});
    return substitute(QStringLiteral("tag %1 %2 %3"), {target, action, fieldOr(v, 2, QStringLiteral("mytag"))});
}

QString advancement(const QStringList& v)
{
    // Read first because it decides the command's shape: with everything, the fourth value is
    // ignored even when filled in, while other scopes pass through as typed.
    const QString scope = fieldOr(v, 2, QStringLiteral("only"));
    // everything takes no advancement.
    if (scope == QLatin1String("everything"))
        return pattern(QStringLiteral("advancement %1 %2 everything"), v, {"grant", "@s"});
    return substitute(QStringLiteral("advancement %1 %2 %3 %4"),
                      {fieldOr(v, 0, QStringLiteral("grant")), fieldOr(v, 1, QStringLiteral("@s")), scope,
                       fieldOr(v, 3, QStringLiteral("minecraft:story/mine_stone"))});
}

QString recipe(const QStringList& v)
{
    return pattern(QStringLiteral("recipe %1 %2 %3"), v, {"give", "@s", "*"});
}

QString function(const QStringList& v)
{
    return pattern(QStringLiteral("function %1"), v, {"namespace:func"});
}

QString say(const QStringList& v)
{
    return pattern(QStringLiteral("say %1"), v, {"你好"});
}

// The first value may hold two words and goes into the command as it stands. Criterion and display
// name are read only for objectives add; "objectives remove" with a blank name gives "scoreboard
// objectives remove score".
QString scoreboard(const QStringList& v)
{
    const QString operation = fieldOr(v, 0, QStringLiteral("objectives add"));
    if (operation == QLatin1String("objectives add")) {
        return substitute(QStringLiteral("scoreboard objectives add %1 %2 %3"),
                          {fieldOr(v, 1, QStringLiteral("score")), fieldOr(v, 2, QStringLiteral("dummy")),
                           fieldOr(v, 3, QStringLiteral("计分板"))});
    }
    // list names no objective.
    if (operation == QLatin1String("objectives list"))
        return QStringLiteral("scoreboard objectives list");
    return substitute(QStringLiteral("scoreboard %1 %2"), {operation, fieldOr(v, 1, QStringLiteral("score"))});
}

} // namespace commandbuilders
