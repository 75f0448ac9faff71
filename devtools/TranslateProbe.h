#pragma once

#include "app/Startup.h"

// MARROW_XLATE_TEST: translates two sample sentences into "zh-CN" with every
// free translation engine, one "[xlate] engine=…" line per engine and
// sentence (standard error, UTF-8), before any event loop; ends with 0.
namespace devmode {

WindowModeOutcome runTranslateProbe();

} // namespace devmode
