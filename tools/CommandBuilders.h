#pragma once

#include <QString>
#include <QStringList>

// The builders of the command catalogue: pure functions from the form's
// values (one per parameter, possibly fewer) to the command text without a
// leading slash. They never validate, quote or escape; every value is read
// through fieldOr, so a missing or blank value takes the builder's fallback.
namespace commandbuilders {

// values[index] trimmed, or fallback when it is missing or blank.
QString fieldOr(const QStringList& values, int index, const QString& fallback);

// Fills %1, %2, ... in one pass: a value holding "%1" is copied unchanged.
QString substitute(const QString& format, const QStringList& values);

QString give(const QStringList& v);
QString clear(const QStringList& v);
QString itemReplace(const QStringList& v);
QString loot(const QStringList& v);
QString enchant(const QStringList& v);
QString xp(const QStringList& v);
QString summon(const QStringList& v);
QString kill(const QStringList& v);
QString effectGive(const QStringList& v);
QString effectClear(const QStringList& v);
QString attribute(const QStringList& v);
QString ride(const QStringList& v);
QString gamemode(const QStringList& v);
QString tpToPosition(const QStringList& v);
QString tpToEntity(const QStringList& v);
QString title(const QStringList& v);
QString tellraw(const QStringList& v);
QString setblock(const QStringList& v);
QString fill(const QStringList& v);
QString clone(const QStringList& v);
QString time(const QStringList& v);
QString weather(const QStringList& v);
QString gamerule(const QStringList& v);
QString difficulty(const QStringList& v);
QString worldborder(const QStringList& v);
QString execute(const QStringList& v);
QString particle(const QStringList& v);
QString playsound(const QStringList& v);
QString spawnpoint(const QStringList& v);
QString setworldspawn(const QStringList& v);
QString locate(const QStringList& v);
QString locatebiome(const QStringList& v);
QString dataGet(const QStringList& v);
QString tag(const QStringList& v);
QString advancement(const QStringList& v);
QString recipe(const QStringList& v);
QString function(const QStringList& v);
QString say(const QStringList& v);
QString scoreboard(const QStringList& v);

} // namespace commandbuilders
