#pragma once

#include <QColor>
#include <QString>

// What a catalog row holds: the kind of block.
enum class BlockCategory : qint32 {
    Air = 0,
    Terrain = 1,
    Mineral = 2,
    Building = 3,
    Functional = 4,
    Fluid = 5,
    Decoration = 6,
};

// One row of the block catalog.
struct BlockInfo {
    const char* id;    // namespaced, "minecraft:..."
    const char* name;  // Chinese display name, UTF-8
    const char* color; // "#RRGGBB"; row 0 alone "#00000000"
    BlockCategory category;
};

// The fixed table of 186 blocks that names and colours block ids and is the
// palette of the procedural structure models: their cells hold row numbers,
// 0 being air, so the row order never changes.
namespace blocks {

inline constexpr int kRowCount = 186;

// Row 0 of the table; rows 0..kRowCount - 1 follow it.
const BlockInfo* catalog();

// The row's colour for an id in the table (rows 1 on, exact match), else the
// colour of the first keyword group the lower-cased id matches, else a
// bluish grey taken from the id's hash, the same for the same id.
QColor blockColor(const QString& id);

// The row's Chinese name for an id in the table, else a readable English
// name made from the id ("minecraft:stripped_oak_log[axis=y]" -> "Stripped
// Oak Log"), else the id itself.
QString displayName(const QString& id);

} // namespace blocks
