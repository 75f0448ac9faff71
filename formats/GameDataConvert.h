#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QString>

// The conversions of the game's own data files into the compact forms of
// "recipes.json". They accept every form the 1.20 and 1.21 releases use.
namespace gamedata {

// One recipe file as the store reads it ("t", "w", "h", "g", "r", "c",
// "time", "xp"), its grid row by row with 3 cells a row. Empty for special
// recipes, unknown types and recipes without a result or that do not fit.
QJsonObject compactRecipe(const QJsonObject& recipe);

// Tag id ("minecraft:planks") -> the tag file's "values". Returns tag id ->
// its item ids, nested tags expanded in place, repeats and cycles cut.
QJsonObject expandTags(const QHash<QString, QJsonArray>& tags);

// A language file's "item.<ns>.<name>" and "block.<ns>.<name>" texts keyed
// "<ns>:<name>"; an item text wins over a block text.
QJsonObject langNames(const QJsonObject& lang);

// Model path ("item/oak_boat", "block/stone") -> model file. Returns item
// name -> the pack path of the texture its item model shows, for textures
// the pack holds. Parents are followed at most 16 steps.
QJsonObject itemIcons(const QHash<QString, QJsonObject>& models, const QSet<QString>& packPaths);

} // namespace gamedata
