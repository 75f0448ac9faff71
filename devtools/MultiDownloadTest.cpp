/*
 * Starts three downloads from one timer callback and follows them through the managers' signals.
 * The wire functions connect the printers first, then arm timers for the page change, the start
 * and the overall limit, so no download begins until the event loop runs. The three result
 * handlers share one MultiDownloadState, which counts down the open downloads and decides the exit
 * code.
 */
#include "devtools/MultiDownloadTest.h"

#include "app/MainWindow.h"
#include "devtools/ModeOutcome.h"
#include "game/JavaManager.h"
#include "game/VersionManager.h"
#include "mods/ModManager.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

namespace devmode {

namespace {

void printLine(const char* tag, const QString& text)
{
    // The flush lets each line show at once when the output goes to a pipe or file.
    std::fprintf(stdout, "%s %s\n", tag, text.toLocal8Bit().constData());
    std::fflush(stdout);
}

void printResult(const std::shared_ptr<MultiDownloadState>& state, const QString& label, bool ok, const QString& text)
{
    // Counted down before the print, so the first result already shows 2 left; anyFailed can only
    // turn true and then stays so.
    --state->remaining;
    state->anyFailed = state->anyFailed || !ok;
    std::fprintf(stdout, "[multi] %s 结束 ok=%d %s（剩 %d）\n", label.toLocal8Bit().constData(), ok ? 1 : 0,
                 text.toLocal8Bit().constData(), state->remaining);
    std::fflush(stdout);
    if (state->remaining <= 0) {
        const int code = state->anyFailed ? 1 : 0;   // a failure is never reported as success
        // The code is copied into the callback, so the exit depends only on results seen up to
        // now.
        QTimer::singleShot(2600, QCoreApplication::instance(), [code] { QCoreApplication::exit(code); });
    }
}

} // namespace

void wireMultiJreLog()
{
    QObject::connect(JavaManager::instance(), &JavaManager::stageChanged, QCoreApplication::instance(),
                     [](const QString& msg) { printLine("[jre]", msg); });
}

void wireMultiGameLog()
{
    QObject::connect(VersionManager::instance(), &VersionManager::stageChanged, QCoreApplication::instance(),
                     [](const QString& text, int) { printLine("[game]", text); });
}

void wireMultiModLog()
{
    QObject::connect(ModManager::instance(), &ModManager::installStage, QCoreApplication::instance(),
                     [](const QString& text, int) { printLine("[mod]", text); });
}

// The connection keeps a copy of the pointer, so the state outlives runMultiDownloadTest, which
// returns before the downloads have started.
void wireMultiFinishedA(std::shared_ptr<MultiDownloadState> state)
{
    QObject::connect(JavaManager::instance(), &JavaManager::finished, QCoreApplication::instance(),
                     [state](bool ok, const QString&, const QString& msg) {
                         printResult(state, QStringLiteral("JRE"), ok, msg);
                     });
}

void wireMultiFinishedB(std::shared_ptr<MultiDownloadState> state)
{
    QObject::connect(VersionManager::instance(), &VersionManager::installFinished, QCoreApplication::instance(),
                     [state](bool ok, const QString&, const QString& message, int) {
                         printResult(state, QStringLiteral("游戏本体"), ok, message);
                     });
}

void wireMultiFinishedC(std::shared_ptr<MultiDownloadState> state)
{
    QObject::connect(ModManager::instance(), &ModManager::installFinished, QCoreApplication::instance(),
                     [state](int ok, int failed, const QString& title, int) {
                         // Reduces the counts to one flag: 3 installed and 1 failed is a failure,
                         // 0 and 0 a success.
                         printResult(state, QStringLiteral("模组 ") + title, failed == 0,
                                     QStringLiteral("成功 %1 失败 %2").arg(ok).arg(failed));
                     });
}

void wireMultiSwitchPage(MainWindow& window)
{
    MainWindow* w = &window;
    // Comes 500 ms before the downloads start at 1200 ms, so the page is open by then; with the
    // window as context, the callback is dropped if the window goes first.
    QTimer::singleShot(700, w, [w] {
        w->switchPage(3);
        std::fputs("[multi] 切到下载管理\n", stdout);
        std::fflush(stdout);
    });
}

void wireMultiStart(MainWindow& window)
{
    QTimer::singleShot(1200, &window, [] {
        std::fputs("[multi] 同时触发三路下载\n", stdout);
        std::fflush(stdout);
        ModManager::instance()->installBySlug(QStringLiteral("sodium"));
        JavaManager::instance()->download(25, QStringLiteral("jre"), QStringLiteral("auto"));
        VersionManager::instance()->installVanilla(QStringLiteral("26.3"));
    });
}

void wireMultiTimeout()
{
    // Not cancelled by the results; whichever exit comes first ends the loop.
    QTimer::singleShot(420000, QCoreApplication::instance(), [] {
        std::fputs("[multi] 超时退出\n", stdout);
        std::fflush(stdout);
        QCoreApplication::exit(1);
    });
}

WindowModeOutcome runMultiDownloadTest(MainWindow& window)
{
    auto state = std::make_shared<MultiDownloadState>();
    wireMultiJreLog();
    wireMultiGameLog();
    wireMultiModLog();
    wireMultiFinishedA(state);
    wireMultiFinishedB(state);
    wireMultiFinishedC(state);
    wireMultiSwitchPage(window);
    wireMultiStart(window);
    wireMultiTimeout();
    return modeRuns();
}

} // namespace devmode
