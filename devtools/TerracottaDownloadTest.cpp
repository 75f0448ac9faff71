/*
 * Runs one download of the outside tool from the event loop and turns its result into the exit
 * code. Signals are connected first and the download is started by a timer, so the setup function
 * returns before anything happens. Log, progress and result then arrive in the printing functions,
 * the last of which arms the exit.
 */
#include "devtools/TerracottaDownloadTest.h"

#include "devtools/ModeOutcome.h"
#include "devtools/TenthsPrinter.h"
#include "foundation/EnvSwitches.h"
#include "foundation/Trace.h"
#include "lan/Terracotta.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

namespace devmode {

namespace {

// Shared by all progress calls, since the printer must remember the last tenth it wrote.
TenthsPrinter& progressTenths()
{
    static TenthsPrinter printer("[tc]");
    return printer;
}

} // namespace

void printTerracottaLog(const QString& line)
{
    util::trace("[tc] %s\n", line.toUtf8().constData());
    std::fflush(stderr);
}

void printTerracottaProgress(qint64 got, qint64 total)
{
    progressTenths().print(got, total);
}

void onTerracottaDownloaded(bool ok, const QString& message)
{
    util::trace("[tc] DONE ok=%d %s\n", ok ? 1 : 0, message.toUtf8().constData());
    std::fflush(stderr);
    const int code = ok ? 0 : 1;   // a failed install is never reported as success
    QTimer::singleShot(300, QCoreApplication::instance(), [code] { QCoreApplication::exit(code); });
}

void startTerracottaDownload()
{
    Terracotta::instance().downloadBinary();
}

WindowModeOutcome runTerracottaDownloadTest()
{
    Terracotta& tool = Terracotta::instance();
    const QString digest = qEnvironmentVariable(envswitch::kTcSha256);
    // The variable only fills a gap, so this has to run before the download starts.
    if (tool.expectedSha256().isEmpty() && !digest.isEmpty())
        tool.setExpectedSha256(digest);
    QCoreApplication* app = QCoreApplication::instance();
    QObject::connect(&tool, &Terracotta::logLine, app, printTerracottaLog);
    QObject::connect(&tool, &Terracotta::progress, app, printTerracottaProgress);
    QObject::connect(&tool, &Terracotta::downloadDone, app, onTerracottaDownloaded);
    QTimer::singleShot(500, app, startTerracottaDownload);
    return modeRuns();
}

} // namespace devmode
