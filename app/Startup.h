#pragma once

#include <QStringList>
#include <functional>
#include <optional>

class MainWindow;
class QElapsedTimer;
class WindowHarness;
class QSize;

// What a test mode that drives the main window made of the start.
struct WindowModeOutcome {
    bool applied = false;          // a mode took the window over
    std::optional<int> exitCode;   // it already ended: the process ends with this code, no event loop
};

// What the program hands the start-up from the libraries above the app.
struct LauncherHooks {
    // Runs once the configuration is loaded and the game folder exists,
    // before any window; returns the exit code when the process ends there.
    std::function<std::optional<int>(const QStringList& arguments)> commandLine;
    // Makes the developer harness for the main window, before it first
    // shows; the window is handed it and becomes its parent.
    std::function<WindowHarness*(MainWindow& window)> windowHarness;
    // Runs once the main window is built and shown: the test modes that
    // drive the window. When one applied, the event loop runs that mode and
    // its end skips the wait for the pool's workers.
    std::function<WindowModeOutcome(MainWindow& window, const QStringList& arguments)> windowMode;
    // Runs when no window mode applied, just before the event loop: arms the
    // timed test hooks that are switched on.
    std::function<void(MainWindow& window, const QStringList& arguments)> timedHooks;
    // The 50 ms main-thread watch tick of MARROW_UIWATCH.
    std::function<void(QElapsedTimer& sinceLastTick)> uiWatchTick;
};

// Runs the launcher: prepares Qt, loads the configuration, opens the crash
// log, applies the theme and the application-wide behaviour, gives the
// command line its chance, then shows the splash and the main window and
// ends within a bounded time after the event loop; returns the exit code.
int runLauncher(int argc, char** argv, const LauncherHooks& hooks = LauncherHooks());

// Installs Qt's own Chinese texts (file chooser, colour picker, standard
// buttons) from Qt's translations folder; false when they are not there
// (Debian's qttranslations5-l10n brings them).
bool installQtTranslations();

// The accent colour after the start-up migration: the five earlier default
// accents (any letter case) become "#167cd6", anything else stays.
QString migratedAccent(const QString& stored);

// The duration of the splash from MARROW_SPLASH_MS: its value when above 0,
// else 1500 (the splash itself raises it to at least 400).
int splashDurationFromEnv();

// The window size MARROW_WIN_SIZE asks for ("<w>x<h>", w above 400, h above
// 300); nothing otherwise.
std::optional<QSize> windowSizeFromEnv();
