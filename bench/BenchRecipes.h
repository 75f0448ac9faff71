#pragma once

#include "formats/GameDataPath.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// A game's worth of items for the tool benchmarks: `items` shaped recipes
// with Chinese names, written as the user data folder's "recipes.json".
inline bool writeBenchRecipes(int items)
{
    QJsonArray recipes;
    QJsonObject names;
    for (int i = 0; i < items; ++i) {
        const QString id = QStringLiteral("minecraft:item_%1").arg(i, 4, 10, QLatin1Char('0'));
        names.insert(id, QStringLiteral("物品%1号").arg(i));
        recipes.append(QJsonObject{{"t", "shaped"}, {"r", id}, {"g", QJsonArray{id, "", "#minecraft:logs"}}});
    }
    const QJsonObject root{{"version", "1.21.4"}, {"names", names}, {"recipes", recipes}};
    QDir().mkpath(gamedata::userDataFolder());
    QFile file(gamedata::userDataFolder() + QStringLiteral("recipes.json"));
    return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(root).toJson()) > 0;
}
