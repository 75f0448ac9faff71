#pragma once

#include "app/Startup.h"

#include <QString>

// MARROW_JAVA_DL: downloads a Java runtime with the window shown. The major
// version is the variable's integer value (17 when it is not above 0), the
// source choice MARROW_JAVA_DL_MODE ("auto" when unset). Prints the stages,
// the progress by tenths and the result ("[java]", standard error, UTF-8) and
// quits 300 ms after the result: 0 when a runtime is ready, 1 otherwise.
namespace devmode {

WindowModeOutcome runJavaDownloadTest();

void printJavaLog(const QString& msg);
void printJavaProgress(qint64 done, qint64 total);
void onJavaDownloaded(bool ok, const QString& javaPath, const QString& msg);
void startJavaDownload(int major, const QString& vendorMode);

} // namespace devmode
