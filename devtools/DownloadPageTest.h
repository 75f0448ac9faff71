#pragma once

#include "app/Startup.h"

class MainWindow;

// --dltest: 1800 ms after start a snapshot install ("26.4-snapshot-5")
// begins and the window shows it on the download page. Nothing quits: the
// launcher runs on until the player closes it.
namespace devmode {

WindowModeOutcome runDownloadPageTest(MainWindow& window);

void wireDownloadTest(MainWindow& window);

} // namespace devmode
