#pragma once

#include "devtools/SwitchArgs.h"

#include <QStringList>
#include <optional>

namespace devmode {

// The 23 test switches that need the debugMode setting or the
// DIRURORODEDOVO_REZUV variable, in their fixed order.
const QStringList& gatedSwitches();

// The debug gate: refuses the run (message on standard error, exit code 2)
// when a gated switch appears anywhere and debugging is not allowed. With
// debugMode off and DIRURORODEDOVO_REZUV set it also turns the download
// diagnostics log on. Returns the exit code when the run must end here.
std::optional<int> runGate(const SwitchArgs& args);

// "download-diag.log" in the configuration folder.
QString diagLogPath();

} // namespace devmode
