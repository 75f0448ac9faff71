#pragma once

class MainWindow;

namespace devmode {

// The silent demo: seven page changes, a room opened on the way and the
// window closed at the end, all on the window's timers (sped up by
// MARROW_TOUR_TIME_SCALE). Returns at once; a second call schedules a second
// full set beside the first.
void runDemoCycle(MainWindow& window);

} // namespace devmode
