#pragma once

#include "formats/GameDataPath.h"
#include "foundation/RiviviziConfig.h"
#include "tests/formats/PythonFixture.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

// Game data for the command generator tests, placed in the test's own
// per-user data folder: an asset pack written by the pack fixture script and
// a small "recipes.json" with Chinese names. No game folder is configured,
// so nothing is built from a game.
namespace commandfixtures {

inline QString dataFile(const QString& name) { return gamedata::userDataFolder() + name; }

inline bool writeData(const QString& name, const QByteArray& bytes)
{
    QDir().mkpath(gamedata::userDataFolder());
    QFile file(dataFile(name));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The pack reader's slot-0 case as "mcassets.pak".
inline QString writePack()
{
    RiviviziConfig::instance().gameDir.clear();
    QTemporaryDir packs;
    const pythonfixture::Run made = pythonfixture::run(QStringLiteral("make_packs.py"), {packs.path()});
    if (made.exitCode != 0)
        return made.output;
    QDir().mkpath(gamedata::userDataFolder());
    QFile::remove(dataFile(QStringLiteral("mcassets.pak")));
    if (!QFile::copy(packs.filePath(QStringLiteral("slot0.pak")), dataFile(QStringLiteral("mcassets.pak"))))
        return QStringLiteral("cannot copy the pack");
    return QString();
}

inline QJsonObject recipe(const char* result, std::initializer_list<const char*> cells)
{
    QJsonArray grid;
    for (const char* c : cells)
        grid.append(QString::fromUtf8(c));
    return QJsonObject{{"t", "shaped"}, {"r", QString::fromUtf8(result)}, {"g", grid}};
}

// Six concrete items (one only an ingredient, one unnamed) and a tag.
inline bool writeSmallRecipes()
{
    const QJsonObject root{
        {"version", "1.21.4"},
        {"names", QJsonObject{{"minecraft:diamond_sword", "钻石剑"}, {"minecraft:diamond", "钻石"},
                              {"minecraft:stick", "木棍"}, {"minecraft:diamond_pickaxe", "钻石镐"},
                              {"minecraft:oak_planks", "橡木木板"}}},
        {"recipes", QJsonArray{recipe("minecraft:diamond_sword", {"", "minecraft:diamond", "", "", "minecraft:diamond", "", "", "minecraft:stick"}),
                               recipe("minecraft:diamond_pickaxe", {"minecraft:diamond", "minecraft:diamond", "minecraft:diamond", "", "minecraft:stick"}),
                               recipe("minecraft:stick", {"minecraft:oak_planks", "", "", "minecraft:oak_planks"}),
                               recipe("minecraft:oak_planks", {"#minecraft:oak_logs"}),
                               recipe("minecraft:torch", {"minecraft:coal", "", "", "minecraft:stick"})}}};
    return writeData(QStringLiteral("recipes.json"), QJsonDocument(root).toJson());
}

} // namespace commandfixtures
