#pragma once

#include <QObject>
#include <QString>

class MainWindow;

namespace devmode {

class ScreenRecorder;

// The screen recording of the main window's frame by ffmpeg into
// "recordings" under the configuration folder; the outcome shows as the tour
// caption. A new recording ends the running one whole first. GUI thread only.
class WindowRecording : public QObject {
    Q_OBJECT
public:
    WindowRecording(MainWindow& window, QObject* parent);

    // Starts a recording of that length and returns at once.
    void start(int seconds);
    // Ends a running recording whole (the video stays playable).
    void stopWhole();
    // The recorder of the latest recording; null before the first.
    ScreenRecorder* recorder() const { return m_recorder; }

signals:
    // A recording ended: with its file, or without one (empty path).
    void recordingEnded(bool ok, const QString& path);

private:
    MainWindow& m_window;
    ScreenRecorder* m_recorder = nullptr;
};

} // namespace devmode
