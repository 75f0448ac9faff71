#pragma once

#include <QStringList>
#include <functional>
#include <optional>

// What the program hands the start-up from the libraries above the app:
// today the command line's window-less modes.
struct LauncherHooks {
    // Runs once the configuration is loaded and the game folder exists,
    // before any window; returns the exit code when the process ends there.
    std::function<std::optional<int>(const QStringList& arguments)> commandLine;
};

// Runs the launcher: builds the application object, loads the configuration,
// gives the command line its chance and then shows the main window; returns
// the process's exit code.
int runLauncher(int argc, char** argv, const LauncherHooks& hooks = LauncherHooks());
