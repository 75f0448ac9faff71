#pragma once

#include "ui/GameDataNotice.h"

#include <functional>

class QObject;

// How the tools follow the process-wide game data: what their notice shows
// and a call each time the data may have changed (a build started or ended),
// so a tool that opened before the data existed fills itself once it does.

// The state to show for a tool that can work when `usable` (the store is
// loaded first): Ready when usable, else Building while a build runs, else
// Missing.
GameDataNotice::DataState gameDataState(bool usable);
// The same for a tool that needs nothing more than loaded data.
GameDataNotice::DataState gameDataState();

// Calls `changed` on every state change of the store while `context` lives.
void followGameData(QObject* context, std::function<void()> changed);
