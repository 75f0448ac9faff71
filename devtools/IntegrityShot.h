#pragma once

#include "app/Startup.h"
#include "devtools/SwitchArgs.h"

#include <QString>

class MainWindow;

// --integrityshot [folder]: a picture of the integrity dialog. The folder is
// the value after the switch as given, else "tessel-integrity" in the test
// folder; missing folders are made. MARROW_INTEGRITY_GAMEDIR, when not
// empty, replaces the game folder in memory only. 600 ms later the dialog
// opens over the window and scans all versions; 2600 ms after that its
// picture is saved as "integrity.png" and the application quits (0). A
// folder that cannot be made ends the mode at once with 1.
namespace devmode {

WindowModeOutcome runIntegrityShot(MainWindow& window, const SwitchArgs& args);

// Arms the dialog and its picture; the folder exists.
void integrityShot(MainWindow& window, const QString& folder);

} // namespace devmode
