#pragma once

// Runs the launcher: builds the application object and the main window and
// returns the event loop's exit code.
int runLauncher(int argc, char** argv);
