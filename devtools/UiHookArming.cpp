/*
 * Maps a hook number to its environment switch and, when that is set, schedules the hook's work
 * and returns true; otherwise it returns false and nothing is scheduled. Apart from two small
 * preparations the work runs later, from the event loop. Most hooks go through one guarded
 * single-shot helper, while the two repeating ones build their own timer and keep a shared counter
 * for it. Each call looks at one number only, so several hooks can be armed in one run.
 */
#include "devtools/UiHookArming.h"

#include "app/MainWindow.h"
#include "devtools/CaptureHooks.h"
#include "devtools/StyleAudits.h"
#include "devtools/ToolAudits.h"
#include "devtools/UiChecks.h"
#include "foundation/EnvSwitches.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>

namespace devmode {

namespace {

// Fixed delays of 2.5 s and more are coarse, shorter ones precise; the
// shots belong to the application, so a hook outlives nothing it needs.
void after(int ms, MainWindow& window, std::function<void(MainWindow&)> step)
{
    // The timer belongs to the application and can fire after the window is gone. The guard is
    // null then, and the step is skipped instead of getting a dead reference.
    QPointer<MainWindow> guard(&window);
    QTimer::singleShot(ms, ms >= 2500 ? Qt::CoarseTimer : Qt::PreciseTimer, qApp, [guard, step] {
        if (guard)
            step(*guard);
    });
}

int valueOf(const char* name)
{
    // A switch that is set but holds no number gives 0, which the hooks below then use as their
    // page.
    return qEnvironmentVariableIntValue(name);
}

} // namespace

bool armUiHook(int number, MainWindow& window, bool shotFolderGiven)
{
    switch (number) {
    case 1:
        if (!qEnvironmentVariableIsSet(envswitch::kModalTest))
            return false;
        after(2600, window, [](MainWindow& w) { modalVeilSelfCheck(w); });
        return true;
    case 2:
        if (!qEnvironmentVariableIsSet(envswitch::kAnimTest))
            return false;
        after(2600, window, captureAnimationFrames);
        return true;
    case 3:
        if (!qEnvironmentVariableIsSet(envswitch::kToolSweep))
            return false;
        // The page is read now, while arming, and stored in the lambda; a change to the variable
        // during the 3 s wait has no effect.
        after(3000, window, [page = valueOf(envswitch::kToolSweep)](MainWindow& w) { startToolSweep(w, page); });
        return true;
    case 4:
        if (!qEnvironmentVariableIsSet(envswitch::kHoverAudit))
            return false;
        // Hook 12 tests the same switch and has the same delay, so both numbers must be armed for
        // both passes to run.
        after(3200, window, [page = valueOf(envswitch::kHoverAudit)](MainWindow& w) { runHoverAuditPass1(w, page); });
        return true;
    case 5:
        if (!qEnvironmentVariableIsSet(envswitch::kShotExtra))
            return false;
        // Runs at once, 3 s ahead of the pictures themselves.
        prepareExtraShots();
        after(3000, window, takeExtraShots);
        return true;
    case 6:
        if (!qEnvironmentVariableIsSet(envswitch::kCmdTest))
            return false;
        after(3000, window, startCommandDump);
        return true;
    case 8:
        if (!qEnvironmentVariableIsSet(envswitch::kDyeTest))
            return false;
        // A value of 1 gives false, and 2 or more gives true. The step ignores the window, but it
        // is still dropped if the window has gone.
        after(500, window, [pick = valueOf(envswitch::kDyeTest) > 1](MainWindow&) { runDyeTest(pick); });
        return true;
    case 9:
        if (!qEnvironmentVariableIsSet(envswitch::kToolFuzz))
            return false;
        after(3000, window, [page = valueOf(envswitch::kToolFuzz)](MainWindow& w) { startToolFuzz(w, page); });
        return true;
    case 10:
        if (!qEnvironmentVariableIsSet(envswitch::kNewsTrTest))
            return false;
        after(3000, window, newsTranslateTest);
        return true;
    case 11:
        if (!qEnvironmentVariableIsSet(envswitch::kNewsStress))
            return false;
        after(2500, window, newsStressTest);
        return true;
    case 12:
        if (!qEnvironmentVariableIsSet(envswitch::kHoverAudit))
            return false;
        after(3200, window, [](MainWindow&) { runHoverAuditPass2(); });
        return true;
    case 13:
        if (!qEnvironmentVariableIsSet(envswitch::kHoverShot))
            return false;
        after(3200, window, [page = valueOf(envswitch::kHoverShot)](MainWindow& w) { startHoverShots(w, page); });
        return true;
    case 14: {
        if (!qEnvironmentVariableIsSet(envswitch::kWinAnimTest))
            return false;
        // No initial delay here: ticks begin 50 ms after arming, so the trace can catch the
        // window's opening.
        auto* timer = new QTimer(qApp);
        // traceWindowAnimation changes the counter through a reference, so it must outlive this
        // function. The lambda's copy of the pointer keeps it alive.
        auto tick = std::make_shared<int>(0);
        QPointer<MainWindow> guard(&window);
        QObject::connect(timer, &QTimer::timeout, timer, [guard, timer, tick] {
            if (guard)
                traceWindowAnimation(*guard, timer, *tick);
            else
                timer->stop();
        });
        timer->start(50);
        return true;
    }
    case 15:
        if (!qEnvironmentVariableIsSet(envswitch::kComboTest))
            return false;
        // Done at once, so the two later steps start from a reset state. They are independent
        // timers, the second 1200 ms after the first.
        comboTestReset();
        after(8600, window, comboTestOpenSettings);
        after(9800, window, comboTestStep);
        return true;
    case 17: {
        // A given shot folder turns this hook off even when its switch is set.
        if (!qEnvironmentVariableIsSet(envswitch::kSwapBench) || shotFolderGiven)
            return false;
        // The timer is the window's child and the window is also the connection's context. Both
        // end with it, so the captured reference needs no guard.
        auto* timer = new QTimer(&window);
        auto page = std::make_shared<int>(0);
        QObject::connect(timer, &QTimer::timeout, &window,
                         [&window, timer, page] { pageSwapBenchmark(window, timer, *page); });
        timer->start(1200);
        return true;
    }
    // Numbers without a case, such as 7 and 16, count as not armed.
    default:
        return false;
    }
}

} // namespace devmode
