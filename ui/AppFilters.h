#pragma once

// Installs the application-wide behaviour start-up gives every widget: state
// fades (which also give widgets' own style sheets their dark colours), the
// push buttons' state layer, tool tips, focus rings, row and scroll fades,
// smooth scrolling, combo pop-ups of whole rows inside the window and the
// launcher's size text in Qt's file dialog. Each part installs once; calling
// again does nothing.
void installAppFilters();
