#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>

class MainWindow;
class QTimer;

namespace devmode {

// The real end-to-end tour of the main window: installs a mod, downloads two
// Java runtimes and a game version for real and launches it, each step
// waiting for its manager's result or its time-out, on a 300 ms tick. Its
// step is -1 before any tour, 0 to 11 while it runs and 12 once it ended.
// GUI thread only.
class RealTour : public QObject {
    Q_OBJECT
public:
    RealTour(MainWindow& window, QObject* parent);

    // Starts the tour; with launchOnly only the launch steps (9 to 11) run.
    void start(bool launchOnly);
    int step() const { return m_step; }

private:
    void tick();
    bool downloadWait(int pageDelayMs, int timeoutMs, const QString& showing, const QString& ok, const QString& failed,
                      const QString& timedOut);
    void javaStep(const QString& type, const QString& major, const QString& caption, int majorNumber);
    void leaveStep(int next);

    MainWindow& m_window;
    int m_step = -1;
    bool m_done = false;
    bool m_ok = false;
    bool m_pageShown = false;
    bool m_downloadOnly = false;
    QElapsedTimer m_clock;
    QTimer* m_timer = nullptr;
};

} // namespace devmode
