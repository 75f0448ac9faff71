#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

// The built-in chest loot of 18 structure types: per item the chance to occur
// at least once in one chest and its stack-size range.
struct LootRow {
    QString item;
    double chance = 0; // 0..1
    int min = 1;
    int max = 1;
};

struct LootStructure {
    QString key; // the Chinese structure name matched against callers' texts
    int chests = 1;
    QVector<LootRow> rows;
};

// The table in its fixed order; built on first use, read-only afterwards.
const QVector<LootStructure>& lootStructures();

// The entry whose key occurs in `text` (case-sensitive); the longest key
// wins, the earlier of equally long ones. Null when none occurs.
const LootStructure* findLootStructure(const QString& text);

// The rows ordered by (min + max) × chance, largest first; equal ones keep
// their table order.
QVector<LootRow> sortedLootRows(const LootStructure& structure);

// The five shown cells of a row: item, chance, stack range, expectation per
// chest and per structure of `chests` chests.
QStringList lootCells(const LootRow& row, int chests);
