/*
 * Runs one command-line job per call and reports it on the console. Unzipping is synchronous; the
 * launch, Java and install jobs connect printers to a manager's signals, start the work and then
 * sit in the event loop until a result printer, a game exit or a timer ends it. The value given to
 * quit or exit in those callbacks is what exec, and so the run function, returns. Connections are
 * made before the work starts, so that early signals are not missed.
 */
#include "devtools/HeadlessJobs.h"

#include "foundation/RiviviziConfig.h"
#include "foundation/Trace.h"
#include "foundation/Util.h"
#include "foundation/Zip.h"
#include "game/GameRivivizi.h"
#include "game/JavaManager.h"
#include "game/VersionManager.h"
#include "mods/ModInstallCommand.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

namespace devmode {

namespace {

// The throttles of the progress printers are process-wide.
qint64 g_lastInstallBytes = -1;
// Starts at 0 where the install mark starts at -1, which moves the first line by one byte: exactly
// 16 MiB of install data prints, while exactly 4 MiB of Java data does not. Neither mark is reset.
qint64 g_lastJavaDone = 0;

QByteArray local(const QString& text)
{
    return text.toLocal8Bit();
}

void printOut(const QByteArray& line)
{
    std::fputs(line.constData(), stdout);
    std::fflush(stdout);
}

const char* verdict(bool ok)
{
    return ok ? "成功" : "失败";
}

} // namespace

int runUnzip(const SwitchArgs& args)
{
    const QString sw = QStringLiteral("--unzip");
    QString error;
    const bool ok = util::extractZip(args.value(sw, 1), args.value(sw, 2), false, &error);
    std::fprintf(stdout, "[unzip] %s %s\n", ok ? "ok" : "fail", local(error).constData());
    std::fflush(stdout);
    return ok ? 0 : 1;
}

void printLaunchLog(const QString& line)
{
    printOut(local(line) + '\n');
}

// The game's code is only printed; quit() makes the job return 0 whatever the code was. The 200 ms
// keep the event loop alive for log lines that still arrive.
void onLaunchTestExit(int code)
{
    std::fprintf(stdout, "[exit] %d\n", code);
    std::fflush(stdout);
    QTimer::singleShot(200, QCoreApplication::instance(), [] { QCoreApplication::quit(); });
}

// The time limit ends the game itself, unlike quitAfterLaunch, which lets it go on. The job
// returns 0 here too.
void stopLaunchTest()
{
    GameRivivizi::instance()->stop();
    QCoreApplication::quit();
}

int runLaunchTest(const SwitchArgs& args)
{
    const qint64 seconds = args.number(QStringLiteral("--launchtest"), 1, 25);
    GameRivivizi* game = GameRivivizi::instance();
    QObject::connect(game, &GameRivivizi::logLine, game, printLaunchLog);
    QObject::connect(game, &GameRivivizi::exited, game, onLaunchTestExit);
    const QString version = RiviviziConfig::instance().lastVersion;
    printOut("[launch] " + local(version) + '\n');
    QString error;
    if (!game->launch(version, &error)) {
        printOut("[失败] " + local(error) + '\n');
        return 1;
    }
    // The limit is applied before the value is narrowed to int: a day is 86,400,000 ms and fits,
    // while an unbounded 3,000,000 seconds would not. The default of 25 gives 25,000 ms.
    QTimer::singleShot(static_cast<int>(qBound<qint64>(0, seconds, 24 * 3600) * 1000), game, stopLaunchTest);
    return QCoreApplication::exec();
}

void printJavaStage(const QString& msg)
{
    printOut("[Java] " + local(msg) + '\n');
}

void printJavaCliProgress(qint64 done, qint64 total)
{
    // Prints once more than 4 MiB have come since the last printed line. After a line at 5 MiB, 9
    // MiB stays silent and the next report above it prints. The final report, done equal to total,
    // gets through regardless.
    if (done - g_lastJavaDone <= 4194304 && done != total)
        return;
    g_lastJavaDone = done;
    printOut("  " + local(util::formatBytes(done)) + " / " + local(util::formatBytes(total)) + '\n');
}

void printJavaResult(bool ok, const QString& javaPath, const QString& msg)
{
    std::fprintf(stdout, "[Java 结果] %s %s %s\n", verdict(ok), local(msg).constData(), local(javaPath).constData());
    std::fflush(stdout);
    // A failed download is never reported as success.
    QCoreApplication::exit(ok ? 0 : 1);
}

int runJava(const SwitchArgs& args)
{
    const QString sw = QStringLiteral("--java");
    const int major = static_cast<int>(args.number(sw, 1, 0));
    // Only the exact text "jdk" selects a JDK; other values fall back to the JRE.
    const QString type = args.value(sw, 2) == QLatin1String("jdk") ? QStringLiteral("jdk") : QStringLiteral("jre");
    JavaManager* java = JavaManager::instance();
    QObject::connect(java, &JavaManager::stageChanged, java, printJavaStage);
    QObject::connect(java, &JavaManager::progress, java, printJavaCliProgress);
    QObject::connect(java, &JavaManager::finished, java, printJavaResult);
    java->download(major, type, QStringLiteral("auto"));
    return QCoreApplication::exec();
}

void printInstallStage(const QString& text)
{
    printOut("[阶段] " + local(text) + '\n');
}

void printInstallProgress(int finished, int total, qint64 bytes, qint64 totalBytes)
{
    // Bytes drive the 16 MiB throttle, but the file counts decide the end, so the line for the
    // last file appears even when little data came with it.
    if (bytes - g_lastInstallBytes <= 16777216 && finished != total)
        return;
    g_lastInstallBytes = bytes;
    std::fprintf(stdout, "  %d/%d  %s/%s\n", finished, total, local(util::formatBytes(bytes)).constData(),
                 local(util::formatBytes(totalBytes)).constData());
    std::fflush(stdout);
}

void printInstallResult(bool ok, const QString& versionId, const QString& message)
{
    std::fprintf(stdout, "\n[安装结果] %s %s: %s\n", verdict(ok), local(versionId).constData(),
                 local(message).constData());
    std::fflush(stdout);
    // A failed install is never reported as success.
    QCoreApplication::exit(ok ? 0 : 1);
}

void printGameLog(const QString& line)
{
    printOut(local(line) + '\n');
}

void onGameExited(int code)
{
    std::fprintf(stdout, "[游戏退出] code=%d\n", code);
    std::fflush(stdout);
    QCoreApplication::quit();
}

// release() has to come before quit(), while the launcher still runs, so that the game is let go
// first.
void quitAfterLaunch()
{
    GameRivivizi::instance()->release();
    QCoreApplication::quit();
}

// Looks for the switch alone, not its values, so an incomplete command still reaches
// runInstallFamily and gets the usage text.
bool installFamilyRequested(const SwitchArgs& args)
{
    return args.has(QStringLiteral("--launch")) || args.has(QStringLiteral("--install-mod")) ||
           args.has(QStringLiteral("--install-fabric")) || args.has(QStringLiteral("--install"));
}

// The first switch with enough values wins, in the order launch, mod, Fabric, vanilla. With
// "--install-fabric 1.20.1" alone the loader version is missing, so the Fabric branch is passed
// over and the call ends with the usage line and 1.
int runInstallFamily(const SwitchArgs& args)
{
    VersionManager* versions = VersionManager::instance();
    QObject::connect(versions, &VersionManager::stageChanged, versions,
                     [](const QString& text, int) { printInstallStage(text); });
    QObject::connect(versions, &VersionManager::installProgress, versions,
                     [](const TransferFigures& figures, int) {
                         printInstallProgress(figures.ended(), figures.files, figures.bytesDone, figures.bytesNeeded);
                     });
    QObject::connect(versions, &VersionManager::installFinished, versions,
                     [](bool ok, const QString& id, const QString& message, int) {
                         printInstallResult(ok, id, message);
                     });

    const QString launch = QStringLiteral("--launch");
    const QString fabric = QStringLiteral("--install-fabric");
    const QString install = QStringLiteral("--install");
    if (args.hasValues(launch, 1)) {
        GameRivivizi* game = GameRivivizi::instance();
        QObject::connect(game, &GameRivivizi::logLine, game, printGameLog);
        QObject::connect(game, &GameRivivizi::exited, game, onGameExited);
        QString error;
        if (!game->launch(args.value(launch), &error)) {
            util::trace("[启动失败] %s\n", local(error).constData());
            return 1;
        }
        // Follows the game's log for 30 seconds, then leaves it running. If the game ends sooner,
        // onGameExited quits first; both ways return 0.
        QTimer::singleShot(30000, quitAfterLaunch);
        return QCoreApplication::exec();
    }
    // installMod hands back the exit code itself, so no event loop is started here.
    if (args.hasValues(QStringLiteral("--install-mod"), 1))
        return modcli::installMod(args.value(QStringLiteral("--install-mod")), stdout);
    if (args.hasValues(fabric, 2)) {
        versions->installFabric(args.value(fabric, 1), args.value(fabric, 2));
        return QCoreApplication::exec();
    }
    if (args.hasValues(install, 1)) {
        versions->installVanilla(args.value(install));
        return QCoreApplication::exec();
    }
    std::fputs("用法: --install <版本ID> 或 --install-fabric <版本ID> <加载器版本>\n", stderr);
    return 1;
}

} // namespace devmode
