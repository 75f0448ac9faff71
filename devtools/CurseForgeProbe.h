#pragma once

#include "app/Startup.h"
#include "devtools/SwitchArgs.h"

#include <QString>

// --cfmodtest [project] [--gamever V] [--loader L]: installs one CurseForge
// project (default "238222") as a mod through the mod manager. The project
// is the argument right after the switch. Prints "[cf]" lines on standard
// error and ends the process at once on the result: 0 when at least one
// file was installed and none failed, else 4.
namespace devmode {

WindowModeOutcome runCurseForgeProbe(const SwitchArgs& args);

void wireCurseForgeTestLog();
void wireCurseForgeTestResult();

} // namespace devmode
