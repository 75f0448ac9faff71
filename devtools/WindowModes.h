#pragma once

#include <QStringList>

class MainWindow;

namespace devmode {

// The test modes that drive the built and shown main window. Arms the first
// that applies and returns true; the ordinary event loop then runs it to its
// end. False when none applies.
bool runWindowModes(MainWindow& window, const QStringList& arguments);

} // namespace devmode
