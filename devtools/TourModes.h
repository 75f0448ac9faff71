#pragma once

#include <QStringList>

class MainWindow;

namespace devmode {

// --record [seconds] and the tours and the demo, in this order: arms the
// first that applies and returns true; false when none applies.
bool armTourModes(MainWindow& window, const QStringList& arguments);

// The length of a "--record" run: its value when it is 1 to 600, else 30.
int recordSeconds(const QStringList& arguments);

// "--shot <folder>" of an ordinary start: after MARROW_SHOT_DELAY ms (2600
// when that is below 1) the page pictures, or the home layouts
// (MARROW_HOME_TYPES) or the schematic editor (MARROW_SHOT_SCHEMATIC), then
// the application quits: 0 when every picture was saved, else 1. Returns
// whether it armed (a "--shot" without a folder does not).
bool armPageShots(MainWindow& window, const QStringList& arguments);
// The delay of those pictures.
int pageShotDelayMs();

// How long the "--record" quit waits for a recording still running to end
// on its own before it ends it whole.
constexpr int kRecordOverrunMs = 10000;

// The steps the switches arm, by name.
void wireRecordStart(MainWindow& window, int seconds);
void wireRecordQuit(MainWindow& window);
void takePageShots(MainWindow& window, const QString& folder);
void startQuickTour(MainWindow& window, bool quick);
void startRealTour(MainWindow& window);
void startLaunchTour(MainWindow& window);
void startDemo(MainWindow& window);

} // namespace devmode
