#pragma once

#include "app/Startup.h"

// --modtest: checks the mods of the configured game folder for updates,
// printing one "[可更新]" line per update found and the "[检查完成]" line
// (standard output), then quits (0).
namespace devmode {

WindowModeOutcome runModUpdateProbe();

void wireModUpdateFound();
void wireModUpdateCheckDone();

} // namespace devmode
