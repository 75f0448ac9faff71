#pragma once

#include <QString>
#include <QStringList>

#include "tools/GameVersion.h"

// The builders of the command catalogue: pure functions from the form's
// values (one per parameter, possibly fewer) to the command text without a
// leading slash, in the syntax of the given game version (the template's
// range says which versions have the command at all). They never validate,
// quote or escape; every value is read through fieldOr, so a missing or
// blank value takes the builder's fallback.
namespace commandbuilders {

// values[index] trimmed, or fallback when it is missing or blank.
QString fieldOr(const QStringList& values, int index, const QString& fallback);

// Fills %1, %2, ... in one pass: a value holding "%1" is copied unchanged.
QString substitute(const QString& format, const QStringList& values);

// A game id as commands take it: an optional namespace of lowercase
// letters, digits and "_-." and a path that may also hold "/"
// ("minecraft:diamond_sword", "diamond_sword").
bool isGameId(const QString& id);

// The highest level /enchant accepts for an enchantment id (with or without
// namespace); 0 for an id the table does not hold.
int enchantmentMaxLevel(const QString& id);

QString give(const QStringList& v, const GameVersion& version = newestTargetVersion());
QString clear(const QStringList& v, const GameVersion& version = newestTargetVersion());
QString itemReplace(const QStringList& v, const GameVersion& version = newestTargetVersion());
QString loot(const QStringList& v, const GameVersion& version = newestTargetVersion());
QString enchant(const QStringList& v, const GameVersion& version = newestTargetVersion());
QString xp(const QStringList& v, const GameVersion& version = newestTargetVersion());
QString summon(const QStringList& v, const GameVersion& version = newestTargetVersion());
QString kill(const QStringList& v, const GameVersion& version = newestTargetVersion());
QString effectGive(const QStringList& v, const GameVersion& version = newestTargetVersion());
QString effectClear(const QStringList& v, const GameVersion& version = newestTargetVersion());
QString attribute(const QStringList& v, const GameVersion& version = newestTargetVersion());
QString ride(const QStringList& v, const GameVersion& version = newestTargetVersion());
QString gamemode(const QStringList& v, const GameVersion& version = newestTargetVersion());
QString tpToPosition(const QStringList& v, const GameVersion& version = newestTargetVersion());
QString tpToEntity(const QStringList& v, const GameVersion& version = newestTargetVersion());
QString title(const QStringList& v, const GameVersion& version = newestTargetVersion());
QString tellraw(const QStringList& v, const GameVersion& version = newestTargetVersion());
QString setblock(const QStringList& v, const GameVersion& version = newestTargetVersion());
QString fill(const QStringList& v, const GameVersion& version = newestTargetVersion());
QString clone(const QStringList& v, const GameVersion& version = newestTargetVersion());
QString time(const QStringList& v, const GameVersion& version = newestTargetVersion());
QString weather(const QStringList& v, const GameVersion& version = newestTargetVersion());
QString gamerule(const QStringList& v, const GameVersion& version = newestTargetVersion());
QString difficulty(const QStringList& v, const GameVersion& version = newestTargetVersion());
QString worldborder(const QStringList& v, const GameVersion& version = newestTargetVersion());
QString execute(const QStringList& v, const GameVersion& version = newestTargetVersion());
QString particle(const QStringList& v, const GameVersion& version = newestTargetVersion());
QString playsound(const QStringList& v, const GameVersion& version = newestTargetVersion());
QString spawnpoint(const QStringList& v, const GameVersion& version = newestTargetVersion());
QString setworldspawn(const QStringList& v, const GameVersion& version = newestTargetVersion());
QString locate(const QStringList& v, const GameVersion& version = newestTargetVersion());
QString locatebiome(const QStringList& v, const GameVersion& version = newestTargetVersion());
QString dataGet(const QStringList& v, const GameVersion& version = newestTargetVersion());
QString tag(const QStringList& v, const GameVersion& version = newestTargetVersion());
QString advancement(const QStringList& v, const GameVersion& version = newestTargetVersion());
QString recipe(const QStringList& v, const GameVersion& version = newestTargetVersion());
QString function(const QStringList& v, const GameVersion& version = newestTargetVersion());
QString say(const QStringList& v, const GameVersion& version = newestTargetVersion());
QString scoreboard(const QStringList& v, const GameVersion& version = newestTargetVersion());

} // namespace commandbuilders
