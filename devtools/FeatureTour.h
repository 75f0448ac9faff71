#pragma once

#include <QList>

class MainWindow;
struct TourStep;

namespace devmode {

// The captioned feature tour of the main window, quick or full: a script of
// timed steps that work the pages through their own controls. Every start
// restarts the tour clock and schedules a full set of steps on the window's
// timers; GUI thread only.
class FeatureTour {
public:
    explicit FeatureTour(MainWindow& window);

    // Returns at once; the steps run in timers.
    void start(bool quick);
    // The body of one step's timer: its caption, then its action.
    void runStep(const TourStep& step);

    QList<TourStep> quickSteps();
    QList<TourStep> fullSteps();

private:
    MainWindow& m_window;
};

} // namespace devmode
