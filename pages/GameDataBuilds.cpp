/*
 * Asks GameAssets for a build at each call and after each successful install.
 */
#include "pages/GameDataBuilds.h"

#include "formats/GameAssets.h"
#include "game/VersionManager.h"

void startGameDataBuilds()
{
    static bool connected = false;
    GameAssets* assets = GameAssets::instance();
    if (!connected) {
        connected = true;
        // With assets as the context object, the connection ends when that object is destroyed.
        QObject::connect(VersionManager::instance(), &VersionManager::installFinished, assets,
                         [assets](bool ok) {
                             if (ok)
                                 assets->buildFromGame();
                         });
    }
    assets->buildFromGame();
}
