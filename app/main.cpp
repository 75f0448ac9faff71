#include "app/Startup.h"
#include "devtools/CommandLine.h"

int main(int argc, char** argv)
{
    LauncherHooks hooks;
    hooks.commandLine = devmode::runCommandLine;
    return runLauncher(argc, argv, hooks);
}
