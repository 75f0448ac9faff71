#pragma once

#include "devtools/SwitchArgs.h"

#include <QString>

// The window-less jobs of the command line: unpack a zip, a timed launch, a
// Java download, and the install family (install, install Fabric, launch).
// Each run* returns the exit code; the printers write one flushed line per
// event of the manager they follow.
namespace devmode {

int runUnzip(const SwitchArgs& args);        // --unzip zip dest (only with both values)
int runLaunchTest(const SwitchArgs& args);   // --launchtest [seconds]
int runJava(const SwitchArgs& args);         // --java major [jdk] (only with a value)
int runInstallFamily(const SwitchArgs& args);

// The install family's switches; the family applies when one is present.
bool installFamilyRequested(const SwitchArgs& args);

void printLaunchLog(const QString& line);
void onLaunchTestExit(int code);
void stopLaunchTest();

void printJavaStage(const QString& msg);
void printJavaCliProgress(qint64 done, qint64 total);
void printJavaResult(bool ok, const QString& javaPath, const QString& msg);

void printInstallStage(const QString& text);
void printInstallProgress(int finished, int total, qint64 bytes, qint64 totalBytes);
void printInstallResult(bool ok, const QString& versionId, const QString& message);

void printGameLog(const QString& line);
void onGameExited(int code);
// Lets the running game go on in its own session and ends the launcher.
void quitAfterLaunch();

} // namespace devmode
