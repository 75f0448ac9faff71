#pragma once

#include <QString>
#include <QStringList>

#include "tools/commands/GameVersion.h"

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

QString give(const QStringList& v, const GameVersion& version = newestKnownFormsVersion());
QString clear(const QStringList& v, const GameVersion& version = newestKnownFormsVersion());
QString itemReplace(const QStringList& v, const GameVersion& version = newestKnownFormsVersion());
QString loot(const QStringList& v, const GameVersion& version = newestKnownFormsVersion());
QString enchant(const QStringList& v, const GameVersion& version = newestKnownFormsVersion());
QString xp(const QStringList& v, const GameVersion& version = newestKnownFormsVersion());
QString summon(const QStringList& v, const GameVersion& version = newestKnownFormsVersion());
QString kill(const QStringList& v, const GameVersion& version = newestKnownFormsVersion());
QString effectGive(const QStringList& v, const GameVersion& version = newestKnownFormsVersion());
QString effectClear(const QStringList& v, const GameVersion& version = newestKnownFormsVersion());
QString attribute(const QStringList& v, const GameVersion& version = newestKnownFormsVersion());
QString ride(const QStringList& v, const GameVersion& version = newestKnownFormsVersion());
QString gamemode(const QStringList& v, const GameVersion& version = newestKnownFormsVersion());
QString tpToPosition(const QStringList& v, const GameVersion& version = newestKnownFormsVersion());
QString tpToEntity(const QStringList& v, const GameVersion& version = newestKnownFormsVersion());
QString title(const QStringList& v, const GameVersion& version = newestKnownFormsVersion());
QString tellraw(const QStringList& v, const GameVersion& version = newestKnownFormsVersion());
QString setblock(const QStringList& v, const GameVersion& version = newestKnownFormsVersion());
QString fill(const QStringList& v, const GameVersion& version = newestKnownFormsVersion());
QString clone(const QStringList& v, const GameVersion& version = newestKnownFormsVersion());
QString time(const QStringList& v, const GameVersion& version = newestKnownFormsVersion());
QString weather(const QStringList& v, const GameVersion& version = newestKnownFormsVersion());
QString gamerule(const QStringList& v, const GameVersion& version = newestKnownFormsVersion());
QString difficulty(const QStringList& v, const GameVersion& version = newestKnownFormsVersion());
QString worldborder(const QStringList& v, const GameVersion& version = newestKnownFormsVersion());
QString execute(const QStringList& v, const GameVersion& version = newestKnownFormsVersion());
QString particle(const QStringList& v, const GameVersion& version = newestKnownFormsVersion());
QString playsound(const QStringList& v, const GameVersion& version = newestKnownFormsVersion());
QString spawnpoint(const QStringList& v, const GameVersion& version = newestKnownFormsVersion());
QString setworldspawn(const QStringList& v, const GameVersion& version = newestKnownFormsVersion());
QString locate(const QStringList& v, const GameVersion& version = newestKnownFormsVersion());
QString locatebiome(const QStringList& v, const GameVersion& version = newestKnownFormsVersion());
QString dataGet(const QStringList& v, const GameVersion& version = newestKnownFormsVersion());
QString tag(const QStringList& v, const GameVersion& version = newestKnownFormsVersion());
QString advancement(const QStringList& v, const GameVersion& version = newestKnownFormsVersion());
QString recipe(const QStringList& v, const GameVersion& version = newestKnownFormsVersion());
QString function(const QStringList& v, const GameVersion& version = newestKnownFormsVersion());
QString say(const QStringList& v, const GameVersion& version = newestKnownFormsVersion());
QString scoreboard(const QStringList& v, const GameVersion& version = newestKnownFormsVersion());

} // namespace commandbuilders
