#pragma once

#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QVector>

// Exact odds of one chest filled from a loot table in the game's own JSON
// form (the files under "loot_table/chests/" of the game jar, or
// "loot_tables/" before 1.21): every pool rolls its number of times, each
// roll picks one candidate by weight (empty entries take their share), and
// the item's count comes from its count functions. The luck of the player
// opening the chest is taken as 0, as without the Luck effect.
namespace chestloot {

struct ItemOdds {
    // The item the chest holds after the entry's functions: a book an
    // enchant function ran on is "minecraft:enchanted_book", a map that
    // exploration_map ran on "minecraft:filled_map".
    QString id;
    QString potion;      // the potion set_potion gives it ("minecraft:healing"), else empty
    QString nameKey;     // the translation key set_name gives it ("filled_map.buried_treasure"), else empty
    double chance = 0;   // that the item occurs at least once in one chest
    double mean = 0;     // items expected in one chest
    int min = 0;         // the smallest and largest count of one appearance
    int max = 0;
    // Not empty when the odds were not worked out: the Chinese reason (a
    // count or roll range a chest cannot hold). The figures are 0 then.
    QString refused;
};

// The most of one item a chest can hold: 27 slots of a full stack. The data
// does not say which items stack to fewer than 64, so 64 holds for all. A
// count or roll number that can go past it is refused, never cut down:
// clamping it would give odds the game does not have.
constexpr int kMostInChest = 27 * 64;

// The odds of every item the table can give, in the order the table first
// names them; entries that leave the same item, potion and name count as
// one item. `tables` holds the other chest tables by their name under
// "chests/" (as "village/village_armorer"), for entries that run another
// table. A pool's "random_chance" condition is counted; other conditions
// are taken to hold; tag entries take their weight and give nothing
// counted; an unknown table, one more than eight references deep, or one
// already being run further up the chain of references (the game stops such
// a loop too) gives nothing. Each named table is worked out once per depth,
// so a table that names others many times costs no more than one that names
// them once. Items whose count, or whose pool's roll number, can go past
// kMostInChest come back refused, with the reason.
// `name` is the table's own name among `tables`, when it is one of them: the
// game counts the chest's table as being run too, so a reference back to it
// gives nothing.
QVector<ItemOdds> odds(const QJsonObject& table, const QHash<QString, QJsonObject>& tables,
                       const QString& name = QString());

} // namespace chestloot
