#include "app/Startup.h"
#include "devtools/CommandLine.h"
#include "devtools/UiWatch.h"

int main(int argc, char** argv)
{
    LauncherHooks hooks;
    hooks.commandLine = devmode::runCommandLine;
    hooks.uiWatchTick = devmode::uiWatchTick;
    return runLauncher(argc, argv, hooks);
}
