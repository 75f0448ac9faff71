/*
 * Turns start switches into timers that later run a recording, a tour, the demo or a set of
 * pictures. The two arming functions only read the arguments and schedule; the work begins once
 * the event loop runs. Recordings and pictures report success through the exit code, while tours
 * and the demo are handed to the window after a hidden pause. A recording has two separate timers,
 * one to start it and one to judge it, which meet in the harness's recorder.
 */
#include "devtools/TourModes.h"

#include "app/MainWindow.h"
#include "devtools/DeveloperHarness.h"
#include "devtools/ScreenRecorder.h"
#include "devtools/SwitchArgs.h"
#include "devtools/WindowRecording.h"
#include "foundation/EnvSwitches.h"
#include "foundation/RiviviziConfig.h"
#include "foundation/Trace.h"

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QTimer>
#include <memory>

namespace devmode {

namespace {

// W14: the window hides, and shows again 3 s later with its first-show work
// repeated, when the mode starts.
void armHiddenStart(MainWindow& window, void (*start)(MainWindow&))
{
    window.hide();
    // Must come before the later show(), which otherwise would not repeat the first-show work.
    window.clearFirstShown();
    MainWindow* w = &window;
    // The window is the timer's context, so the raw pointer is not used after the window is
    // destroyed. `start` runs directly after show(), in the same callback.
    QTimer::singleShot(3000, Qt::CoarseTimer, w, [w, start] {
        w->show();
        start(*w);
    });
}

} // namespace

int recordSeconds(const QStringList& arguments)
{
    const SwitchArgs args(arguments);
    const qint64 seconds = args.number(QStringLiteral("--record"), 1, 0);
    // The range is tested on the 64-bit value before it is narrowed, so a huge number cannot wrap
    // into 1 to 600. 600 stays 600 and 601 gives 30.
    return seconds >= 1 && seconds <= 600 ? int(seconds) : 30;
}

void wireRecordStart(MainWindow& window, int seconds)
{
    window.startScreenRecording(seconds);
}

void wireRecordQuit(MainWindow& window)
{
    // ffmpeg counts the length from its first frame, and under load it can
    // start seconds after the switch's clock did; a recording still running
    // is given kRecordOverrunMs to end on its own before it is ended whole.
    // The run fails when it left no video.
    DeveloperHarness* harness = DeveloperHarness::of(window);
    // Becomes null if the recorder is deleted, and starts null without a harness. Both count as a
    // failed recording.
    QPointer<ScreenRecorder> recorder = harness ? harness->recording().recorder() : nullptr;
    // The lambda is copied into the signal connection and into the timer. The shared flag makes
    // both copies one: whichever comes first decides the exit code, and the other returns.
    auto quit = [recorder, done = std::make_shared<bool>(false)] {
        if (*done)
            return;
        *done = true;
        if (recorder)
            recorder->stopWhole();
        // Read only after the stop, so a recording that had to be cut off is judged by its final
        // state.
        const bool ok = recorder && recorder->hasEnded() && recorder->succeeded();
        if (!ok)
            util::trace("[record] 录制没有留下视频文件\n");
        QApplication::exit(ok ? 0 : 1);
    };
    // With no recorder or one that has already ended, no finished signal is to be waited for, so
    // the verdict is given now.
    if (!recorder || !recorder->isRunning()) {
        quit();
        return;
    }
    QObject::connect(recorder, &ScreenRecorder::finished, recorder, quit);
    // Timed on the window, so the quit still comes should the recorder go.
    QTimer::singleShot(kRecordOverrunMs, Qt::CoarseTimer, &window, quit);
}

void startQuickTour(MainWindow& window, bool quick)
{
    window.startFeatureTour(quick);
}

void startRealTour(MainWindow& window)
{
    window.runRealTour(false);
}

void startLaunchTour(MainWindow& window)
{
    window.runRealTour(true);
}

void startDemo(MainWindow& window)
{
    window.runDemo();
}

bool armTourModes(MainWindow& window, const QStringList& arguments)
{
    const SwitchArgs args(arguments);
    MainWindow* w = &window;
    if (args.has(QStringLiteral("--record"))) {
        const int seconds = recordSeconds(arguments);
        QTimer::singleShot(1500, Qt::PreciseTimer, w, [w, seconds] { wireRecordStart(*w, seconds); });
        // For 30 seconds the start comes at 1.5 s and this at 34 s, 2.5 s after the nominal end at
        // 31.5 s. The largest length, 600, gives 604000 ms, well within an int.
        QTimer::singleShot((seconds + 4) * 1000, Qt::CoarseTimer, w, [w] { wireRecordQuit(*w); });
        return true;
    }
    if (args.has(QStringLiteral("--tour=launch"))) {
        armHiddenStart(window, startLaunchTour);
        return true;
    }
    if (args.has(QStringLiteral("--tour=real"))) {
        RiviviziConfig::instance().threads = 8;   // the tour's own save writes it
        armHiddenStart(window, startRealTour);
        return true;
    }
    if (args.has(QStringLiteral("--tour")) || args.has(QStringLiteral("--tour=quick"))) {
        // armHiddenStart takes a plain function pointer, and only a lambda without captures
        // converts to one. The choice therefore needs two lambdas instead of one that captures a
        // bool.
        if (args.has(QStringLiteral("--tour=quick")))
            armHiddenStart(window, [](MainWindow& m) { startQuickTour(m, true); });
        else
            armHiddenStart(window, [](MainWindow& m) { startQuickTour(m, false); });
        return true;
    }
    if (args.has(QStringLiteral("--demo"))) {
        armHiddenStart(window, startDemo);
        return true;
    }
    return false;
}

void takePageShots(MainWindow& window, const QString& folder)
{
    int expected = 0;
    int saved = 0;
    // The home layouts win when both variables are set.
    if (qEnvironmentVariableIsSet(envswitch::kHomeTypes)) {
        expected = 4;
        saved = window.saveHomeTypeShots(folder);
    } else if (qEnvironmentVariableIsSet(envswitch::kShotSchematic)) {
        expected = 1;
        saved = window.saveSchematicShot(folder, qEnvironmentVariable(envswitch::kSchematicFile));
    } else {
        expected = -1;   // 12 or 13, by the settings page's scroll area
        saved = window.savePageShots(folder);
    }
    // A negative `expected` means at least 12 pictures; the other kinds need the exact number. 11
    // page pictures, or 3 of the 4 home layouts, end with 1.
    const bool ok = expected < 0 ? saved >= 12 : saved == expected;
    if (!ok)
        util::trace("[shot] 只保存了 %d 张截图：%s\n", saved, QDir::toNativeSeparators(folder).toLocal8Bit().constData());
    QApplication::exit(ok ? 0 : 1);
}

int pageShotDelayMs()
{
    // An unset variable or one that is no number reads as 0 and so falls to the default.
    const int delay = qEnvironmentVariableIntValue(envswitch::kShotDelay);
    return delay < 1 ? 2600 : delay;
}

bool armPageShots(MainWindow& window, const QStringList& arguments)
{
    const SwitchArgs args(arguments);
    const QString folder = args.value(QStringLiteral("--shot"));
    if (folder.isEmpty())
        return false;
    // mkpath() also succeeds when the folder already exists.
    if (!QDir().mkpath(folder)) {
        util::trace("[shot] 无法创建截图文件夹：%s\n", QDir::toNativeSeparators(folder).toLocal8Bit().constData());
        // exit() has no effect before the event loop runs, so it is queued as the loop's work. The
        // result is still true: the switch was taken, and the application will end.
        QTimer::singleShot(0, qApp, [] { QApplication::exit(1); });
        return true;
    }
    const int ms = pageShotDelayMs();
    MainWindow* w = &window;
    QTimer::singleShot(ms, ms > 1999 ? Qt::CoarseTimer : Qt::PreciseTimer, qApp, [w, folder] {
        takePageShots(*w, folder);
    });
    return true;
}

} // namespace devmode
