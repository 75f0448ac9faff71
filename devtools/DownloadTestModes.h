#pragma once

#include "devtools/SwitchArgs.h"

#include <QElapsedTimer>
#include <QString>

// The download, repair and integrity test modes that run without a window,
// with the printers their callbacks use. Each run* returns the mode's exit code.
namespace devmode {

int runDownloadSpeed(const SwitchArgs& args);    // --dlspeed URL [--bytes N] [--no-mirror]
int runDownloadBatch(const SwitchArgs& args);    // --dlbatch base-url count size
int runRepairTest(const SwitchArgs& args);       // --repairtest version-id
int runIntegrityTest(const SwitchArgs& args);    // --integritytest game-dir version-id

// --dlspeed progress: one line per new whole MiB (may run on a worker thread).
void printDownloadSpeed(qint64 done, qint64 total);
// --dlbatch: the 500 ms status line from the download centre's counters.
void batchStatusTick(const QElapsedTimer& elapsed);
// --repairtest callbacks.
void printRepairStage(const QString& text);
void onRepairFinished(bool ok, int fixed, const QString& error);
void startRepairTest(const QString& versionId);
void repairTimeout();

} // namespace devmode
