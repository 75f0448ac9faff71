#pragma once

#include "app/Startup.h"

// MARROW_DROP_TEST: writes seven sample files into "tolvin_drop_test" of the
// test folder, classifies them as a drop onto the window would, imports them
// into the game folder "tolvin_drop_game" of the test folder and checks that
// the mod, the two packs and the world arrived ("[drop]" lines, standard
// error, UTF-8). Ends the process at once: 0 when all four are there, 1 when
// one is "MISSING" or the folders cannot be had.
namespace devmode {

WindowModeOutcome runDropProbe();

} // namespace devmode
