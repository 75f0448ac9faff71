#pragma once

// Whether frameless windows draw their translucent shadow margin and rounded
// card. Without a compositing manager (plain X11, Xvfb, offscreen) the
// margin would render black, so the windows take their maximised layout
// instead (no margin, square corners). Decided once per process from the
// platform; MARROW_WINDOW_MARGINS ("1" or "0") forces either layout.
bool windowMarginsEnabled();
