#pragma once

#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

// Chest loot of 21 structure types, worked out from the chest loot tables of
// the installed game (GameAssets::chestLoot): per item the chance to occur
// at least once in one chest, its stack-size range and the count expected
// in one chest.
struct LootRow {
    QString item;      // its name, or until named the item id
    QString potion;    // see chestloot::ItemOdds
    QString nameKey;
    double chance = 0; // 0..1
    int min = 1;
    int max = 1;
    double mean = 0;   // expected count in one chest
    QString refused;   // not empty: why the figures could not be worked out (they are 0)
};

struct LootStructure {
    QString key;        // the Chinese structure name matched against callers' texts
    int chests = 1;     // roughly how many chests one structure holds (not in the game's data); 0: it varies, or none
    QStringList tables; // its chest tables under "chests/": a name, a prefix ending in "/" or "_", or "!" and a prefix left out
    QString noChests;   // for a structure without loot chests: why there is nothing to show
};

// The table in its fixed order; built on first use, read-only afterwards.
const QVector<LootStructure>& lootStructures();

// The entry whose key occurs in `text` (case-sensitive); the longest key
// wins, the earlier of equally long ones. Null when none occurs.
const LootStructure* findLootStructure(const QString& text);

// The names among `available` that are the structure's chest tables, sorted.
QStringList lootTablesOf(const LootStructure& structure, const QStringList& available);

// The rows of one chest table, the items named through lootItemName, ordered
// by the expected count per chest, largest first; equal ones keep the
// table's order, and refused rows come last. Without `itemName` the rows
// carry the item ids. Reads only its arguments, so it may run on a worker.
QVector<LootRow> chestLootRows(const QString& table, const QHash<QString, QJsonObject>& tables,
                               const std::function<QString(const QString&)>& itemName);

// The name the game gives an item a chest holds: the name a translation key
// of set_name stands for (explorer maps), a potion's own name
// ("治疗药水", "喷溅型治疗药水", "治疗之箭"), "探险家地图" for another
// explorer map, else `itemName` of the id.
QString lootItemName(const QString& id, const QString& potion, const QString& nameKey,
                     const std::function<QString(const QString&)>& itemName);

// The five shown cells of a row: item, chance, stack range, expectation per
// chest and per structure of `chests` chests ("—" when `chests` is 0). A
// refused row has two: the item and the reason.
QStringList lootCells(const LootRow& row, int chests);
