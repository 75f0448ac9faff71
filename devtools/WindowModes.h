#pragma once

#include "app/Startup.h"

#include <QStringList>

class MainWindow;

namespace devmode {

// The test modes that drive the built and shown main window, tried in their
// fixed order; the first that applies decides. It either arms its steps for
// the event loop or has already ended with an exit code. Nothing applied
// when none of their switches or variables is present.
WindowModeOutcome runWindowModes(MainWindow& window, const QStringList& arguments);

} // namespace devmode
