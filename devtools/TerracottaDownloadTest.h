#pragma once

#include "app/Startup.h"

#include <QString>

// MARROW_TC_DL: downloads and installs the outside LAN tool with the window
// shown, printing its log, its progress by tenths and the result ("[tc]",
// standard error, UTF-8). Quits 300 ms after the result: 0 when it was
// installed, 1 otherwise.
//
// A build that carries no digest of the tool's release cannot install it;
// for such builds MARROW_TC_SHA256 gives the digest the download is checked
// against. A digest the build carries is never replaced.
namespace devmode {

WindowModeOutcome runTerracottaDownloadTest();

void printTerracottaLog(const QString& line);
void printTerracottaProgress(qint64 got, qint64 total);
void onTerracottaDownloaded(bool ok, const QString& message);
void startTerracottaDownload();

} // namespace devmode
