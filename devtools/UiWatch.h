#pragma once

class QElapsedTimer;

namespace devmode {

// MARROW_UIWATCH: called every 50 ms on the GUI thread; a gap of more than
// 299 ms since the last tick means the main thread was blocked, and is
// reported with the active window's title.
void uiWatchTick(QElapsedTimer& sinceLastTick);

} // namespace devmode
