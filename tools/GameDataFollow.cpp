/*
 * Maps the shared game asset store to the state a notice shows and passes its change signal on to
 * a callback, loading the store before its state is read.
 */
#include "tools/GameDataFollow.h"

#include "formats/GameAssets.h"

#include <QObject>

GameDataNotice::DataState gameDataState(bool usable)
{
    GameAssets* assets = GameAssets::instance();
    assets->ensureLoaded();
    // A usable tool stays Ready even while a build runs.
    if (usable)
        return GameDataNotice::DataState::Ready;
    return assets->building() ? GameDataNotice::DataState::Building : GameDataNotice::DataState::Missing;
}

GameDataNotice::DataState gameDataState()
{
    GameAssets* assets = GameAssets::instance();
    assets->ensureLoaded();
    return gameDataState(assets->ready);
}

void followGameData(QObject* context, std::function<void()> changed)
{
    QObject::connect(GameAssets::instance(), &GameAssets::stateChanged, context, std::move(changed));
}
