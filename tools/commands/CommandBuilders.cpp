/*
 * Turns the values of a form into one command line of text, picking the spelling that the chosen
 * game version understands. Simple commands go through pattern, which pairs each placeholder with
 * a fallback; commands with optional tails, keyed presets or renamed ids gather their values by
 * hand and call substitute themselves. Either way a value passes through fieldOr first, so the
 * builders see trimmed text or a fallback. Version differences are settled before the final
 * substitution, by choosing another format or rewriting an id. Nothing here keeps state between
 * calls apart from constant lookup tables.
 */
#include "tools/commands/CommandBuilders.h"

#include <QRegularExpression>

#include <initializer_list>
#include <utility>

namespace commandbuilders {

namespace {

// The values through fieldOr, one fallback per placeholder, filled into the format.
QString pattern(const QString& format, const QStringList& v, std::initializer_list<const char*> fallbacks)
{
    // The length of the fallback list, not of v, decides how many values are read. Extra entries
    // in v are ignored and missing ones are filled, so the format may use placeholders up to the
    // number of fallbacks and no further.
    QStringList filled;
    int index = 0;
    for (const char* fallback : fallbacks) {
        // Fallbacks are decoded as UTF-8 because some of them hold Chinese text, such as the one
        // of say.
        filled << fieldOr(v, index, QString::fromUtf8(fallback));
        ++index;
    }
    // Positions match one to one: v[0] fills %1, v[1] fills %2. A command whose form rows stand in
    // another order than its arguments needs its format numbered accordingly.
    return substitute(format, filled);
}

// A space and the value when it is given, nothing otherwise.
QString optionalSuffix(const QStringList& v, int index)
{
    // An empty fallback makes "missing" and "blank" look the same here. The space belongs to the
    // suffix, so formats write "%1%2" with no space between: "weather rain" without a duration,
    // "weather rain 600" with one.
    const QString value = fieldOr(v, index, QString());
    return value.isEmpty() ? QString() : QLatin1Char(' ') + value;
}

// Looks a preset key up in a small table of literals. The match is exact and case-sensitive, and
// an unknown key gives an empty string, which callers treat as "add no data". A preset's display
// label can therefore arrive here harmlessly when its value is empty.
QString keyedText(const QString& key, std::initializer_list<std::pair<const char*, const char*>> table)
{
    for (const auto& [name, text] : table) {
        if (key == QLatin1String(name))
            return QString::fromUtf8(text);
    }
    // The same result serves an absent key and a label such as "无".
    return QString();
}

} // namespace

// Single reading point for form values. The result is trimmed at both ends only; spaces inside, as
// in "100 64 -200", stay, which lets one row carry several arguments.
QString fieldOr(const QStringList& values, int index, const QString& fallback)
{
    // Forms may pass fewer values than a builder reads, so an index past the end is normal and not
    // an error.
    if (index < 0 || index >= values.size())
        return fallback;
    // Whitespace alone counts as blank. The fallback itself is returned untrimmed.
    const QString trimmed = values.at(index).trimmed();
    return trimmed.isEmpty() ? fallback : trimmed;
}

// Walks the format once and appends to a separate buffer, so inserted text is never scanned again.
// Chained QString::arg calls would treat a "%2" typed by the user as the next placeholder.
QString substitute(const QString& format, const QStringList& values)
{
    QString out;
    // A rough guess of 16 characters per value that only saves reallocations; longer values still
    // fit because the string grows.
    out.reserve(format.size() + 16 * values.size());
    for (int i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c == QLatin1Char('%') && i + 1 < format.size() && format.at(i + 1).isDigit()) {
            // Reads the digits after the percent sign as one number, so "%12" means value 12 and
            // not value 1 followed by "2". A format must not put a literal digit straight after a
            // placeholder.
            int end = i + 1;
            int number = 0;
            // Stopping once the number reaches 100 keeps it from overflowing on a long run of
            // digits: "%1234" is read as 123 and the 4 is left over.
            while (end < format.size() && format.at(end).isDigit() && number < 100)
                number = number * 10 + format.at(end++).digitValue();
            // Numbers count from 1. "%0" or a number beyond the list is no placeholder: the
            // percent sign is copied below and its digits follow as ordinary characters, so "%9"
            // with two values stays "%9".
            if (number >= 1 && number <= values.size()) {
                out += values.at(number - 1);
                // The loop's own increment moves on to the first character after the digits.
                i = end - 1;
                continue;
            }
        }
        out += c;
    }
    return out;
}

bool isGameId(const QString& id)
{
    // Compiled once and shared by later calls. The path class has no colon, so "a:b:c" does not
    // match, and both parts need at least one character, so neither an empty id nor ":stone" does.
    // Upper case fails too: "minecraft:Stone" is refused.
    static const QRegularExpression shape(QStringLiteral("^(?:[a-z0-9_.-]+:)?[a-z0-9_./-]+$"));
    return shape.match(id).hasMatch();
}

int enchantmentMaxLevel(const QString& id)
{
    // The enchantments' highest levels in the game's enchantment table.
    static const std::pair<const char*, int> levels[] = {
        {"protection", 4}, {"fire_protection", 4}, {"feather_falling", 4}, {"blast_protection", 4},
        {"projectile_protection", 4}, {"respiration", 3}, {"aqua_affinity", 1}, {"thorns", 3},
        {"depth_strider", 3}, {"frost_walker", 2}, {"soul_speed", 3}, {"swift_sneak", 3},
        {"sharpness", 5}, {"smite", 5}, {"bane_of_arthropods", 5}, {"knockback", 2},
        {"fire_aspect", 2}, {"looting", 3}, {"sweeping", 3}, {"sweeping_edge", 3},
        {"efficiency", 5}, {"silk_touch", 1}, {"unbreaking", 3}, {"fortune", 3},
        {"power", 5}, {"punch", 2}, {"flame", 1}, {"infinity", 1},
        {"luck_of_the_sea", 3}, {"lure", 3}, {"loyalty", 3}, {"impaling", 5},
        {"riptide", 3}, {"channeling", 1}, {"multishot", 1}, {"quick_charge", 3},
        {"piercing", 4}, {"density", 5}, {"breach", 4}, {"wind_burst", 3},
        {"mending", 1}, {"binding_curse", 1}, {"vanishing_curse", 1},
    };
    // Only the game's own namespace is cut, 10 characters for "minecraft:". An id such as
    // "mod:sharpness" keeps its prefix, finds no row and yields 0.
    const QString bare = id.startsWith(QLatin1String("minecraft:")) ? id.mid(10) : id;
    // Both spellings of the sweeping enchantment have a row, so the answer does not depend on the
    // version that enchant later writes for.
    for (const auto& [name, level] : levels) {
        if (bare == QLatin1String(name))
            return level;
    }
    return 0;
}

QString give(const QStringList& v, const GameVersion& version)
{
    // Item data belongs to the item argument: "minecraft:diamond_sword{…}"
    // (NBT) up to 1.20.4, "minecraft:diamond_sword[…]" (components) from
    // 1.20.5. 1.21.5 dropped the "levels" wrapper of enchantments and reads
    // text components in commands as SNBT instead of JSON strings.
    QString key = fieldOr(v, 3, QString());
    // Two more keys are folded into the plain ones, since the version and not the key now decides
    // between NBT and components.
    if (key == QLatin1String("comp_ench"))
        key = QStringLiteral("ench");
    else if (key == QLatin1String("comp_named"))
        key = QStringLiteral("named");
    // Stays empty for any other key, which leaves the bare item in the command.
    QString data;
    if (version < gameVersion(1, 20, 5)) {
        data = keyedText(key, {{"ench", "{Enchantments:[{id:\"minecraft:sharpness\",lvl:5s},{id:\"minecraft:unbreaking\",lvl:3s}]}"},
                               {"named", "{display:{Name:'{\"text\":\"神剑\",\"color\":\"gold\"}'},Unbreakable:1b}"}});
    } else if (version < gameVersion(1, 21, 5)) {
        data = keyedText(key, {{"ench", "[enchantments={levels:{\"minecraft:sharpness\":5,\"minecraft:unbreaking\":3}}]"},
                               {"named", "[custom_name='{\"text\":\"神剑\",\"color\":\"gold\"}',unbreakable={}]"}});
    } else {
        data = keyedText(key, {{"ench", "[enchantments={\"minecraft:sharpness\":5,\"minecraft:unbreaking\":3}]"},
                               {"named", "[custom_name={text:\"神剑\",color:\"gold\"},unbreakable={}]"}});
    }
    // The data is glued to the item without a space because it is part of the same argument, hence
    // "%2%4" ahead of the count. With "@p", a blank item, "3" and "named" on 1.20.4 the result
    // starts "give @p minecraft:diamond_sword{display:" and ends with "} 3".
    return substitute(QStringLiteral("give %1 %2%4 %3"),
                      {fieldOr(v, 0, QStringLiteral("@s")), fieldOr(v, 1, QStringLiteral("minecraft:diamond_sword")),
                       fieldOr(v, 2, QStringLiteral("1")), data});
}

QString clear(const QStringList& v, const GameVersion&)
{
    // A blank item drops the argument together with its space: "clear @s", against "clear @s
    // minecraft:dirt".
    return substitute(QStringLiteral("clear %1%2"), {fieldOr(v, 0, QStringLiteral("@s")), optionalSuffix(v, 1)});
}

QString itemReplace(const QStringList& v, const GameVersion& version)
{
    // /item came in 1.17 and took the place of /replaceitem.
    const QString format = version < gameVersion(1, 17) ? QStringLiteral("replaceitem entity %1 %2 %3 %4")
                                                        : QStringLiteral("item replace entity %1 %2 with %3 %4");
    // Both formats take target, slot, item and count in the same order, so one fallback list
    // serves them. For 1.16.5 an empty form gives "replaceitem entity @s weapon.mainhand
    // minecraft:diamond_sword 1".
    return pattern(format, v, {"@s", "weapon.mainhand", "minecraft:diamond_sword", "1"});
}

QString loot(const QStringList& v, const GameVersion&)
{
    return pattern(QStringLiteral("loot give %1 loot %2"), v, {"@s", "minecraft:chests/simple_dungeon"});
}

QString enchant(const QStringList& v, const GameVersion& version)
{
    // Either spelling is accepted and rewritten for the version. The newer-version test compares
    // the whole id so that "sweeping_edge" is not extended twice; the older-version branch chops
    // the 5 characters of "_edge", which keeps a typed namespace.
    QString id = fieldOr(v, 1, QStringLiteral("sharpness"));
    // Sweeping was renamed Sweeping Edge in 1.20.5.
    if (version >= gameVersion(1, 20, 5) && (id == QLatin1String("sweeping") || id == QLatin1String("minecraft:sweeping")))
        id.replace(QStringLiteral("sweeping"), QStringLiteral("sweeping_edge"));
    else if (version < gameVersion(1, 20, 5) && id.endsWith(QLatin1String("sweeping_edge")))
        id.chop(5);
    return substitute(QStringLiteral("enchant %1 %2 %3"),
                      {fieldOr(v, 0, QStringLiteral("@s")), id, fieldOr(v, 2, QStringLiteral("5"))});
}

QString xp(const QStringList& v, const GameVersion&)
{
    QString command = pattern(QStringLiteral("xp %1 %2 %3"), v, {"add", "@s", "100"});
    // Only the exact word levels adds the unit. Anything else, including the label of the points
    // preset, leaves the command without it, and the game then counts points.
    if (fieldOr(v, 3, QString()) == QLatin1String("levels"))
        command += QStringLiteral(" levels");
    return command;
}

QString summon(const QStringList& v, const GameVersion& version)
{
    // Two separate switches, because the lower-case item count without a type suffix came with
    // 1.20.5 while text as SNBT and the equipment tag came with 1.21.5. Versions between them mix
    // both styles.
    const bool components = version >= gameVersion(1, 20, 5);
    const bool snbtText = version >= gameVersion(1, 21, 5);
    // Netherite came in 1.16.
    const char* helmet = version < gameVersion(1, 16) ? "minecraft:diamond_helmet" : "minecraft:netherite_helmet";
    // ArmorItems lists feet, legs, chest and head in that order, so three empty compounds must
    // precede the helmet. The equipment form names the slot and needs no padding.
    QString armor;
    if (!components)
        armor = QStringLiteral("{ArmorItems:[{},{},{},{id:\"%1\",Count:1b}]}").arg(QLatin1String(helmet));
    else if (!snbtText)
        armor = QStringLiteral("{ArmorItems:[{},{},{},{id:\"%1\",count:1}]}").arg(QLatin1String(helmet));
    else
        armor = QStringLiteral("{equipment:{head:{id:\"%1\",count:1}}}").arg(QLatin1String(helmet));
    // An unknown or blank key selects no data, and then the command ends after the position.
    const QString key = fieldOr(v, 2, QString());
    QString data;
    if (key == QLatin1String("quiet"))
        data = QStringLiteral("{NoAI:1b,Invulnerable:1b,Silent:1b}");
    else if (key == QLatin1String("named"))
        data = snbtText ? QStringLiteral("{CustomName:{text:\"训练假人\"},CustomNameVisible:1b,NoAI:1b,Invulnerable:1b}")
                        : QStringLiteral("{CustomName:'{\"text\":\"训练假人\"}',CustomNameVisible:1b,NoAI:1b,Invulnerable:1b}");
    else if (key == QLatin1String("armor"))
        data = armor;
    // The form offers current ids; the lines below turn them back for older versions. A boat of
    // 1.21.1 thus becomes "summon boat ~ ~ ~".
    QString entity = fieldOr(v, 0, QStringLiteral("zombie"));
    // Boats became one entity type per wood in 1.21.2.
    if (version < gameVersion(1, 21, 2) && (entity == QLatin1String("oak_boat") || entity == QLatin1String("minecraft:oak_boat")))
        entity = QStringLiteral("boat");
    // Zombie pigmen became zombified piglins in 1.16.
    if (version < gameVersion(1, 16) && entity == QLatin1String("zombified_piglin"))
        entity = QStringLiteral("zombie_pigman");
    // The leading space travels with the data, so a summon without data has no trailing blank.
    return substitute(QStringLiteral("summon %1 %2%3"),
                      {entity, fieldOr(v, 1, QStringLiteral("~ ~ ~")), data.isEmpty() ? QString() : QLatin1Char(' ') + data});
}

QString kill(const QStringList& v, const GameVersion&)
{
    // The fallback is limited to one zombie, so a blank target cannot turn into a kill of
    // everything.
    return pattern(QStringLiteral("kill %1"), v, {"@e[type=zombie,limit=1]"});
}

QString effectGive(const QStringList& v, const GameVersion&)
{
    return pattern(QStringLiteral("effect give %1 %2 %3 %4 %5"), v, {"@s", "speed", "30", "0", "false"});
}

QString effectClear(const QStringList& v, const GameVersion&)
{
    // Without an effect the argument disappears, and the game then clears all effects of the
    // target.
    return substitute(QStringLiteral("effect clear %1%2"), {fieldOr(v, 0, QStringLiteral("@s")), optionalSuffix(v, 1)});
}

QString attribute(const QStringList& v, const GameVersion& version)
{
    // Up to 1.21.1 the attributes of every living entity carry the
    // "generic." prefix (minecraft:generic.max_health); 1.21.2 dropped it.
    QString id = fieldOr(v, 1, QStringLiteral("minecraft:max_health"));
    // A missing namespace means minecraft, as it does in the game. An attribute of another
    // namespace is left exactly as typed, without any prefix handling.
    const int colon = id.indexOf(QLatin1Char(':'));
    const QString space = colon < 0 ? QStringLiteral("minecraft") : id.left(colon);
    QString path = colon < 0 ? id : id.mid(colon + 1);
    // These four names get the prefix for older versions. A name already typed with it does not
    // match the list, so the prefix is never doubled.
    static const QStringList generic{QStringLiteral("max_health"), QStringLiteral("attack_damage"),
                                     QStringLiteral("movement_speed"), QStringLiteral("knockback_resistance")};
    if (space == QLatin1String("minecraft")) {
        // On 1.20.4 "max_health" becomes "minecraft:generic.max_health"; on 1.21.2
        // "generic.max_health" loses 8 characters and becomes "minecraft:max_health". Either
        // direction works, so a value saved for one version fits the other.
        if (version < gameVersion(1, 21, 2) && generic.contains(path))
            path.prepend(QStringLiteral("generic."));
        else if (version >= gameVersion(1, 21, 2) && path.startsWith(QLatin1String("generic.")))
            path.remove(0, 8);
        id = space + QLatin1Char(':') + path;
    }
    // The action may be several words. It is completed here, value included, so that the final
    // format needs just three placeholders.
    QString action = fieldOr(v, 2, QStringLiteral("get"));
    // The base value is read with "base get"; "base" alone is no command.
    if (action == QLatin1String("base"))
        action = QStringLiteral("base get");
    // Only "base set" takes the value; the reads ignore the value row.
    if (action == QLatin1String("base set"))
        action += QLatin1Char(' ') + fieldOr(v, 3, QStringLiteral("20"));
    return substitute(QStringLiteral("attribute %1 %2 %3"), {fieldOr(v, 0, QStringLiteral("@s")), id, action});
}

QString ride(const QStringList& v, const GameVersion&)
{
    const QString target = fieldOr(v, 0, QStringLiteral("@s"));
    // The distance in the mount selector starts at 0.01 to leave out the executing entity itself,
    // which would otherwise be its own nearest match. Distance is measured from the executor, not
    // from the target row.
    const QString action = fieldOr(v, 1, QStringLiteral("mount"));
    // mount needs a vehicle: the nearest other entity.
    if (action == QLatin1String("mount"))
        return substitute(QStringLiteral("ride %1 mount @e[type=!player,sort=nearest,limit=1,distance=0.01..]"), {target});
    return substitute(QStringLiteral("ride %1 %2"), {target, action});
}

QString gamemode(const QStringList& v, const GameVersion&)
{
    return pattern(QStringLiteral("gamemode %1 %2"), v, {"creative", "@s"});
}

QString tpToPosition(const QStringList& v, const GameVersion&)
{
    // The position is one value holding all its numbers, so a rotation can be typed behind it:
    // "100 64 -200 90 0".
    return pattern(QStringLiteral("tp %1 %2"), v, {"@s", "100 64 -200"});
}

QString tpToEntity(const QStringList& v, const GameVersion&)
{
    return pattern(QStringLiteral("tp %1 %2"), v, {"@s", "@p"});
}

QString title(const QStringList& v, const GameVersion&)
{
    // The text component is passed on as typed for every version; unlike the presets of give and
    // summon it is not converted.
    return pattern(QStringLiteral("title %1 %2 %3"), v, {"@a", "title", "{\"text\":\"欢迎\",\"color\":\"gold\"}"});
}

QString tellraw(const QStringList& v, const GameVersion&)
{
    return pattern(QStringLiteral("tellraw %1 %2"), v, {"@a", "{\"text\":\"你好\",\"color\":\"aqua\"}"});
}

QString setblock(const QStringList& v, const GameVersion&)
{
    return pattern(QStringLiteral("setblock %1 %2 %3"), v, {"~ ~ -1", "minecraft:stone", "replace"});
}

QString fill(const QStringList& v, const GameVersion&)
{
    return pattern(QStringLiteral("fill %1 %2 %3 %4"), v, {"~ ~ ~", "~5 ~2 ~5", "minecraft:stone", "hollow"});
}

QString clone(const QStringList& v, const GameVersion&)
{
    return pattern(QStringLiteral("clone %1 %2 %3 %4"), v, {"~ ~ ~", "~5 ~3 ~5", "~10 ~ ~", "masked"});
}

QString time(const QStringList& v, const GameVersion&)
{
    return pattern(QStringLiteral("time set %1"), v, {"day"});
}

QString weather(const QStringList& v, const GameVersion&)
{
    // A blank duration is left out rather than replaced, so the game picks one itself.
    return substitute(QStringLiteral("weather %1%2"), {fieldOr(v, 0, QStringLiteral("clear")), optionalSuffix(v, 1)});
}

QString gamerule(const QStringList& v, const GameVersion&)
{
    return pattern(QStringLiteral("gamerule %1 %2"), v, {"keepInventory", "true"});
}

QString difficulty(const QStringList& v, const GameVersion&)
{
    return pattern(QStringLiteral("difficulty %1"), v, {"normal"});
}

QString worldborder(const QStringList& v, const GameVersion&)
{
    return substitute(QStringLiteral("worldborder set %1%2"),
                      {fieldOr(v, 0, QStringLiteral("1000")), optionalSuffix(v, 1)});
}

QString execute(const QStringList& v, const GameVersion&)
{
    // The inner command follows run and therefore takes no leading slash. It is inserted whole,
    // spaces and percent signs included.
    return pattern(QStringLiteral("execute as %1 at @s run %2"), v, {"@a", "say 你好"});
}

QString particle(const QStringList& v, const GameVersion&)
{
    // Position counts as one value although it holds three coordinates, which is why seven
    // placeholders cover the command.
    return pattern(QStringLiteral("particle %1 %2 %3 %4 %5 %6 %7"), v,
                   {"minecraft:heart", "~ ~ ~", "0", "1", "0", "0.05", "20"});
}

QString playsound(const QStringList& v, const GameVersion&)
{
    return pattern(QStringLiteral("playsound %1 %2 %3 %4 %5"), v,
                   {"minecraft:entity.experience_orb.pickup", "master", "@a", "~ ~ ~", "1"});
}

QString spawnpoint(const QStringList& v, const GameVersion&)
{
    return pattern(QStringLiteral("spawnpoint %1 %2"), v, {"@s", "~ ~ ~"});
}

QString setworldspawn(const QStringList& v, const GameVersion&)
{
    return pattern(QStringLiteral("setworldspawn %1"), v, {"~ ~ ~"});
}

QString locate(const QStringList& v, const GameVersion& version)
{
    // The game's structure names changed three times: capitalised literals
    // up to 1.15.2 ("Village", "EndCity"), lower-case literals without a
    // namespace from 1.16 ("village", "endcity"), and from 1.18.2 the ids of
    // the configured structures or a tag of them ("minecraft:end_city",
    // "#minecraft:village"); 1.19 moved it all under "locate structure".
    // Structures that come in several kinds (village_plains, village_desert,
    // ...) are one name before 1.18.2 and a tag from then on.
    static const QStringList grouped{QStringLiteral("village"), QStringLiteral("mineshaft"), QStringLiteral("ocean_ruin"),
                                     QStringLiteral("ruined_portal"), QStringLiteral("shipwreck")};
    // Keys are the current names with underscores, values the literals of 1.13 to 1.15.2. A name
    // missing here, such as ruined_portal, falls through to the last return.
    static const std::pair<const char*, const char*> capitalised[] = {
        {"village", "Village"}, {"mineshaft", "Mineshaft"}, {"stronghold", "Stronghold"}, {"mansion", "Mansion"},
        {"monument", "Monument"}, {"fortress", "Fortress"}, {"end_city", "EndCity"}, {"igloo", "Igloo"},
        {"desert_pyramid", "Desert_Pyramid"}, {"jungle_pyramid", "Jungle_Pyramid"}, {"swamp_hut", "Swamp_Hut"},
        {"ocean_ruin", "Ocean_Ruin"}, {"shipwreck", "Shipwreck"}, {"buried_treasure", "Buried_Treasure"},
        {"pillager_outpost", "Pillager_Outpost"},
    };
    // The typed form is kept next to the normalised one, because names that cannot be translated
    // are written back unchanged, "#" included.
    const QString typed = fieldOr(v, 0, QStringLiteral("minecraft:village"));
    const bool tagged = typed.startsWith(QLatin1Char('#'));
    QString full = tagged ? typed.mid(1) : typed;
    if (!full.contains(QLatin1Char(':')))
        full.prepend(QStringLiteral("minecraft:"));
    const QString command = version < gameVersion(1, 19) ? QStringLiteral("locate %1") : QStringLiteral("locate structure %1");
    // Another namespace's structures (a mod's) are written as typed.
    if (!full.startsWith(QLatin1String("minecraft:")))
        return substitute(command, {typed});
    // Lower-casing lets the old capitalised names in as well. "EndCity" turns into "endcity" and
    // then "end_city", the one spelling used for all comparisons below.
    QString name = full.mid(10).toLower();
    if (name == QLatin1String("endcity"))
        name = QStringLiteral("end_city");
    QString group;
    // The underscore in the prefix test keeps "village_plains" in the group village but not a
    // longer word that merely starts alike. No group name is a prefix of another in this sense, so
    // the order of the list does not matter.
    for (const QString& g : grouped) {
        if (name == g || name.startsWith(g + QLatin1Char('_')))
            group = g;
    }
    if (version >= gameVersion(1, 18, 2)) {
        // A bare group name has to become a tag, since no single structure has that id any more; a
        // kind such as "village_plains" stays an id. A "#" the user typed is kept in either case.
        const bool asTag = tagged || name == group;
        return substitute(command, {(asTag ? QStringLiteral("#minecraft:") : QStringLiteral("minecraft:")) + name});
    }
    // Older versions know only the group, so "village_desert" is widened to "village".
    if (!group.isEmpty())
        name = group;
    // End city is the one name here whose lower-case literal differs from its later id, so it is
    // turned back.
    if (version >= gameVersion(1, 16))
        return substitute(command, {name == QLatin1String("end_city") ? QStringLiteral("endcity") : name});
    for (const auto& [modern, old] : capitalised) {
        if (name == QLatin1String(modern))
            return substitute(command, {QString::fromLatin1(old)});
    }
    // A structure these versions do not have: the game will say so.
    return substitute(command, {typed});
}

QString locatebiome(const QStringList& v, const GameVersion& version)
{
    // /locatebiome became "locate biome" in 1.19.
    const QString format = version < gameVersion(1, 19) ? QStringLiteral("locatebiome %1") : QStringLiteral("locate biome %1");
    // Only the command word changes with the version; the biome id is written the same way.
    return pattern(format, v, {"minecraft:forest"});
}

QString dataGet(const QStringList& v, const GameVersion&)
{
    // The first value chooses entity or block, and the second must suit it: a selector for one,
    // coordinates for the other.
    return pattern(QStringLiteral("data get %1 %2 %3"), v, {"entity", "@s", ""});
}

QString tag(const QStringList& v, const GameVersion&)
{
    // The action decides how many arguments follow, so it is read before a format is chosen. For
    // list a filled tag row is ignored.
    const QString target = fieldOr(v, 0, QStringLiteral("@s"));
    const QString action = fieldOr(v, 1, QStringLiteral("add"));
    // list names no tag.
    if (action == QLatin1String("list"))
        return substitute(QStringLiteral("tag %1 list"), {target});
    return substitute(QStringLiteral("tag %1 %2 %3"), {target, action, fieldOr(v, 2, QStringLiteral("mytag"))});
}

QString advancement(const QStringList& v, const GameVersion&)
{
    // With everything the fourth value is not read at all, so a leftover advancement id in the
    // form does no harm.
    const QString scope = fieldOr(v, 2, QStringLiteral("only"));
    // everything takes no advancement.
    if (scope == QLatin1String("everything"))
        return pattern(QStringLiteral("advancement %1 %2 everything"), v, {"grant", "@s"});
    return substitute(QStringLiteral("advancement %1 %2 %3 %4"),
                      {fieldOr(v, 0, QStringLiteral("grant")), fieldOr(v, 1, QStringLiteral("@s")), scope,
                       fieldOr(v, 3, QStringLiteral("minecraft:story/mine_stone"))});
}

QString recipe(const QStringList& v, const GameVersion&)
{
    return pattern(QStringLiteral("recipe %1 %2 %3"), v, {"give", "@s", "*"});
}

QString function(const QStringList& v, const GameVersion&)
{
    return pattern(QStringLiteral("function %1"), v, {"namespace:func"});
}

QString say(const QStringList& v, const GameVersion&)
{
    return pattern(QStringLiteral("say %1"), v, {"你好"});
}

QString scoreboard(const QStringList& v, const GameVersion&)
{
    // The operation is two words treated as one value. Operations other than the two named here
    // get just the objective: "objectives remove" with "score" gives "scoreboard objectives remove
    // score".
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
