#pragma once

#include <QStringList>

class MainWindow;

namespace devmode {

// The timed test hooks of an ordinary window start, armed in their fixed
// order when switched on (each by its environment variable; the page
// pictures by "--shot" with a folder). Runs only when no window-bound test
// mode applied, just before the event loop; delays count from here.
void armTimedHooks(MainWindow& window, const QStringList& arguments);

} // namespace devmode
