#pragma once

#include "formats/GameAssets.h"

#include <QString>
#include <QStringList>

#include <array>

// How the crafting browser treats a recipe type, where the inputs of a
// recipe sit in its slot grid, and which items a search lists.
namespace craftrules {

enum class Slots { Grid, One, Row, Special };

QString stationText(const QString& type);
// The station filter entry a type belongs to: 1 crafting table, 2 furnaces,
// 3 stonecutter, 4 smithing table; 0 for none.
int stationFilter(const QString& type);
bool isCooking(const QString& type);
Slots slotsOf(const QString& type);

// The nine cells of a 3 × 3 grid in reading order: a shaped recipe's shape
// centred (width and height clamped to 1..3), every other recipe's entries
// as they are.
std::array<QString, 9> gridCells(const GameAssets::Recipe& recipe);

// The name an item tag is shown by after "任意": its Chinese name when the
// data or the store's own table has one; otherwise, since the game names no
// tags, that of its first item ("橡木原木", "橡木原木等" when it holds more).
// The tag's item count goes into `itemCount` when given.
QString tagShownName(const GameAssets& assets, const QString& tag, int* itemCount = nullptr);

// "任意<tag>：<n> 种可选" once per distinct tag, in entry order.
QStringList groupNotes(const GameAssets::Recipe& recipe, const GameAssets& assets);

// Whether the item is listed for the query (trimmed, ignoring case; its name
// or any ingredient's name) and the station filter (0 = all).
bool listed(const GameAssets& assets, const QString& id, const QString& query, int filter);

} // namespace craftrules
