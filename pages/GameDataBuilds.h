#pragma once

// When the launcher builds the tools' game data from the installed game:
// now, and again after every install that ends well (it may have brought
// the first, or a newer, vanilla client jar), so the tools need no restart.
// A second call adds no second connection. GUI thread only.
void startGameDataBuilds();
