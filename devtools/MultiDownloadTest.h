#pragma once

#include "app/Startup.h"

#include <QString>
#include <memory>

class MainWindow;

// --multidl: three downloads at once, watched on the download page: the mod
// "sodium" by its slug, a Java 25 runtime and the game version "26.3". Their
// stages go to standard output as "[mod]", "[jre]" and "[game]" lines, each
// result as one "[multi]" line with the number still running. 2600 ms after
// the third result the application quits: 0 when all three succeeded, else
// 1; after 420 s it gives up with 1.
namespace devmode {

WindowModeOutcome runMultiDownloadTest(MainWindow& window);

// What the result printers share: the downloads still running and whether
// one of them failed.
struct MultiDownloadState {
    int remaining = 3;
    bool anyFailed = false;
};

void wireMultiJreLog();
void wireMultiGameLog();
void wireMultiModLog();
void wireMultiFinishedA(std::shared_ptr<MultiDownloadState> state);
void wireMultiFinishedB(std::shared_ptr<MultiDownloadState> state);
void wireMultiFinishedC(std::shared_ptr<MultiDownloadState> state);
void wireMultiSwitchPage(MainWindow& window);
void wireMultiStart(MainWindow& window);
void wireMultiTimeout();

} // namespace devmode
