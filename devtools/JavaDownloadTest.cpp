/*
 * Connects the shared Java manager's signals to plain printing functions and starts the download
 * from a timer, so the download begins once the event loop runs. From then on the signals drive
 * everything, and the result handler itself picks the exit code and ends the loop.
 */
#include "devtools/JavaDownloadTest.h"

#include "devtools/ModeOutcome.h"
#include "devtools/TenthsPrinter.h"
#include "foundation/EnvSwitches.h"
#include "foundation/Trace.h"
#include "game/JavaManager.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

namespace devmode {

namespace {

TenthsPrinter& progressTenths()
{
    // A function-local static, so every progress signal reaches the same printer object.
    static TenthsPrinter printer("[java]");
    return printer;
}

} // namespace

void printJavaLog(const QString& msg)
{
    util::trace("[java] %s\n", msg.toUtf8().constData());
    std::fflush(stderr);
}

void printJavaProgress(qint64 done, qint64 total)
{
    progressTenths().print(done, total);
}

void onJavaDownloaded(bool ok, const QString& javaPath, const QString& msg)
{
    util::trace("[java] DONE ok=%d path=%s msg=%s\n", ok ? 1 : 0, javaPath.toUtf8().constData(),
                 msg.toUtf8().constData());
    std::fflush(stderr);
    const int code = ok ? 0 : 1;   // a failed download is never reported as success
    QTimer::singleShot(300, QCoreApplication::instance(), [code] { QCoreApplication::exit(code); });
}

void startJavaDownload(int major, const QString& vendorMode)
{
    JavaManager::instance()->download(major, QStringLiteral("jre"), vendorMode);
}

WindowModeOutcome runJavaDownloadTest()
{
    int major = qEnvironmentVariableIntValue(envswitch::kJavaDl);
    // An unset or non-numeric variable reads as 0 and so falls back to 17, like a negative number.
    if (major <= 0)
        major = 17;
    QString mode = qEnvironmentVariable(envswitch::kJavaDlMode);
    // Tests for unset, not for empty: a variable set to an empty string hands the empty mode on to
    // the manager.
    if (!qEnvironmentVariableIsSet(envswitch::kJavaDlMode))
        mode = QStringLiteral("auto");
    JavaManager* manager = JavaManager::instance();
    QCoreApplication* app = QCoreApplication::instance();
    // The manager reports from its worker; the printers run on this thread.
    QObject::connect(manager, &JavaManager::stageChanged, app, printJavaLog);
    QObject::connect(manager, &JavaManager::progress, app, printJavaProgress);
    QObject::connect(manager, &JavaManager::finished, app, onJavaDownloaded);
    QTimer::singleShot(500, app, [major, mode] { startJavaDownload(major, mode); });
    return modeRuns();
}

} // namespace devmode
