/*
 * Matches loader names against one fixed table, to pick loaders out of a hit's categories, to show
 * them and to judge whether a mod fits the game's loader.
 */
#include "mods/ModLoaders.h"

namespace modloaders {
namespace {

struct Loader {
    const char* key;
    const char* name;
};

const Loader kModLoaders[] = {{"fabric", "Fabric"},         {"forge", "Forge"}, {"neoforge", "NeoForge"},
                              {"quilt", "Quilt"},           {"liteloader", "LiteLoader"},
                              {"rift", "Rift"},             {"modloader", "ModLoader"}};

} // namespace

QStringList loadersOf(const QStringList& categories)
{
    QStringList out;
    for (const QString& category : categories) {
        // Comparing and storing in lower case removes duplicates: "Fabric", "fabric", "storage"
        // gives just "fabric".
        const QString key = category.toLower();
        for (const Loader& loader : kModLoaders)
            if (key == QLatin1String(loader.key) && !out.contains(key))
                out.append(key);
    }
    return out;
}

QString displayName(const QString& key)
{
    for (const Loader& loader : kModLoaders)
        if (key.compare(QLatin1String(loader.key), Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(loader.name);
    return key;
}

bool runsOn(const QStringList& modLoaders, const QString& gameLoader)
{
    // Only the game's loader is lowered here; modLoaders must already be in lower case, as
    // loadersOf returns them.
    const QString game = gameLoader.toLower();
    if (modLoaders.isEmpty() || game.isEmpty() || modLoaders.contains(game))
        return true;
    // The rule runs one way: a Fabric mod passes on Quilt, but a Quilt mod does not pass on
    // Fabric.
    return game == QLatin1String("quilt") && modLoaders.contains(QStringLiteral("fabric"));
}

} // namespace modloaders
