#pragma once

#include "app/WindowHarness.h"

#include <memory>

class MainWindow;

namespace devmode {

class FeatureTour;
class RealTour;
class WindowRecording;
class WindowShots;

// The developer harness the program hands the main window: the feature
// tour, the demo, the real tour, the pictures, the screen recording and the
// environment test hooks, each working on the window through its public
// entries. A child of the window once handed in; GUI thread only.
class DeveloperHarness : public WindowHarness {
    Q_OBJECT
public:
    explicit DeveloperHarness(MainWindow& window);
    ~DeveloperHarness() override;

    // The harness a window was handed, when it is this kind; else null.
    static DeveloperHarness* of(MainWindow& window);
    // Makes one for the window and hands it in.
    static DeveloperHarness* install(MainWindow& window);

    void windowFirstShown() override;
    void stopRecordingWhole() override;
    void showTourCaption(const QString& text) override;
    void startFeatureTour(bool quick) override;
    void runTourStep(const TourStep& step) override;
    void runDemo() override;
    void runRealTour(bool launchOnly) override;
    void takeScreenshot() override;
    void exportAllPageShots() override;
    int savePageShots(const QString& dir) override;
    int saveHomeTypeShots(const QString& dir) override;
    int saveSchematicShot(const QString& dir, const QString& file) override;
    void startScreenRecording(int seconds) override;

    RealTour& realTour() const { return *m_realTour; }
    WindowRecording& recording() const { return *m_recording; }

private:
    MainWindow& m_window;
    std::unique_ptr<FeatureTour> m_featureTour;
    std::unique_ptr<WindowShots> m_shots;
    RealTour* m_realTour;
    WindowRecording* m_recording;
};

} // namespace devmode
