/*
 * Fills the hook table with the developer-mode functions and passes it to runLauncher, whose
 * return value becomes the process's exit code; app/Startup.h itself includes no devtools header,
 * so the two sides meet here.
 */
#include "app/Startup.h"
#include "devtools/CommandLine.h"
#include "devtools/DeveloperHarness.h"
#include "devtools/TimedHooks.h"
#include "devtools/UiWatch.h"
#include "devtools/WindowModes.h"

int main(int argc, char** argv)
{
    LauncherHooks hooks;
    hooks.commandLine = devmode::runCommandLine;
    // The composition root: the window gets its developer harness here.
    hooks.windowHarness = [](MainWindow& window) -> WindowHarness* { return new devmode::DeveloperHarness(window); };
    hooks.uiWatchTick = devmode::uiWatchTick;
    hooks.windowMode = devmode::runWindowModes;
    hooks.timedHooks = devmode::armTimedHooks;
    return runLauncher(argc, argv, hooks);
}
