#pragma once

#include "formats/GameAssets.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

// The entries of the command generator's item picker: every concrete item
// the game data's recipes name (results and grid cells, "#" tags left out),
// each once, ordered by display name.

struct ItemPickerEntry {
    QString text;  // "钻石剑 · minecraft:diamond_sword", or the id alone without a name
    QString id;
};

// One recipe as the picker reads it: the result id (may be empty) and the
// crafting-grid cells (an empty cell holds nothing, "#…" names a tag).
struct PickerRecipe {
    QString result;
    QStringList grid;
};

using DisplayName = std::function<QString(const QString& id)>;

// The distinct ids of any recipe list whose records have `result` and
// `grid` members (PickerRecipe, or the game data's own recipe records).
template <typename RecipeList>
QStringList pickerItemIds(const RecipeList& recipes)
{
    QSet<QString> seen;
    QStringList ids;
    const auto add = [&](const QString& id) {
        if (id.isEmpty() || id.startsWith(QLatin1Char('#')) || seen.contains(id))
            return;
        seen.insert(id);
        ids << id;
    };
    for (const auto& recipe : recipes) {
        add(recipe.result);
        for (const QString& cell : recipe.grid)
            add(cell);
    }
    return ids;
}

// The ids as entries, sorted by display name (the id when the name is
// empty), compared case-insensitively by code point.
QVector<ItemPickerEntry> pickerEntries(const QStringList& ids, const DisplayName& displayName);

template <typename RecipeList>
QVector<ItemPickerEntry> itemPickerEntries(const RecipeList& recipes, const DisplayName& displayName)
{
    return pickerEntries(pickerItemIds(recipes), displayName);
}

// The entries of a game-data store, loading it first. GUI thread, like the
// store.
QVector<ItemPickerEntry> itemPickerEntries(GameAssets& assets);
