#pragma once

#include "app/Startup.h"

// The two ways a test mode that drives the main window can take the start.
namespace devmode {

// The mode armed its steps; the event loop runs it to its end.
inline WindowModeOutcome modeRuns()
{
    WindowModeOutcome outcome;
    outcome.applied = true;
    return outcome;
}

// The mode already ended, before any event loop, with this exit code.
inline WindowModeOutcome modeEnded(int exitCode)
{
    WindowModeOutcome outcome;
    outcome.applied = true;
    outcome.exitCode = exitCode;
    return outcome;
}

} // namespace devmode
