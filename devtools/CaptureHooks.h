#pragma once

class MainWindow;
class QTimer;

namespace devmode {

// MARROW_ANIM_TEST: changes to the versions page and saves 18 frames of the
// window, 18 ms apart, as f00.png … f17.png in the test folder's "anim2";
// then quits.
void captureAnimationFrames(MainWindow& window);

// MARROW_SWAP_BENCH, one 1200 ms tick: changes to page `page` and pictures
// the transition overlay at 40, 90 and 130 ms (while it shows) and the
// window at 150 ms, into the test folder. After page 6 the timer stops and
// the application quits 600 ms later.
void pageSwapBenchmark(MainWindow& window, QTimer* timer, int& page);

// MARROW_HOVER_SHOT: on page `page` (when above 0) samples the screen
// colour at the centre of the first suitable button every 12 ms while the
// cursor enters and leaves it; 41 lines, then quits.
void startHoverShots(MainWindow& window, int page);

// MARROW_SHOT_EXTRA: two documentation pictures in "docs/shots" under the
// current folder: the translated news and the command generator.
void takeExtraShots(MainWindow& window);
// Creates "docs/shots"; done when the hook is armed.
void prepareExtraShots();

} // namespace devmode
