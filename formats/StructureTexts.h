#pragma once

#include <QPair>
#include <QString>
#include <QVector>

// The texts of the structure types of the seed map's numbering (1 to 24,
// and 1000 for the stronghold): names, model titles, wiki pages and notes.
namespace structures {

// "沙漠神殿" ... "要塞"; "结构 #%1" for any other number.
QString typeName(int type);

// "<name> · 地下剖面" or "<name> · 地表结构".
QString title(int type, bool underground);

// The type's article on the public game wiki (the outside-services entry
// "gameWiki"); "Chest_loot" for types without one.
QString wikiUrl(int type);

// What the structure holds and where, as (what, where or how) pairs.
QVector<QPair<QString, QString>> notes(int type);

} // namespace structures
