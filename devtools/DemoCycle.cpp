/*
 * Turns a fixed timetable into single-shot timers that all count from the moment of the call, with
 * the window as their context, so they lapse if it is destroyed.
 */
#include "devtools/DemoCycle.h"

#include "app/MainWindow.h"
#include "devtools/TourActions.h"

#include <QList>
#include <QTimer>

namespace devmode {

void runDemoCycle(MainWindow& window)
{
    struct DemoStep {
        int durationMs;
        int page;
        bool flag;
    };
    const QList<DemoStep> steps = {{3200, 1, false}, {3200, 2, false}, {3800, 2, true}, {3000, 3, false},
                                   {4600, 4, false}, {3000, 5, false}, {2800, 0, false}};
    MainWindow* w = &window;
    int t = 2200;
    for (const DemoStep& step : steps) {
        QTimer::singleShot(tourScaledMs(t), Qt::PreciseTimer, w, [w, step] { w->onPageRequest(step.page, step.flag); });
        // Before scaling, the pages change at 2200, 5400, 8600, 12400, 15400, 20000 and 23000 ms,
        // and t ends at 25800.
        t += step.durationMs;
    }
    // This falls 2200 ms into the page 4 step, so it must move along when earlier durations
    // change.
    QTimer::singleShot(tourScaledMs(17600), Qt::PreciseTimer, w, &MainWindow::demoOpenRoom);
    QTimer::singleShot(tourScaledMs(t + 400), Qt::PreciseTimer, w, &MainWindow::leaveRoomAndClose);
}

} // namespace devmode
