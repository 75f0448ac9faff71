#pragma once

#include <QObject>
#include <QString>

struct TourStep;

// The developer harness of the main window: its tours, pictures, screen
// recording and environment test hooks. The window only forwards its
// entries to it; the program's composition root (app/main.cpp) makes the
// harness, a child of the window, and the start-up hands it in with
// MainWindow::setHarness. A window without one does nothing on these entries.
class WindowHarness : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The window showed for the first time: the hooks the environment asks
    // for are armed, before the show animation moves the window.
    virtual void windowFirstShown() = 0;
    // The window is closing: a running recording ends playable.
    virtual void stopRecordingWhole() = 0;

    virtual void showTourCaption(const QString& text) = 0;
    virtual void startFeatureTour(bool quick) = 0;
    virtual void runTourStep(const TourStep& step) = 0;
    virtual void runDemo() = 0;
    virtual void runRealTour(bool launchOnly) = 0;

    virtual void takeScreenshot() = 0;
    virtual void exportAllPageShots() = 0;
    virtual int savePageShots(const QString& dir) = 0;
    virtual int saveHomeTypeShots(const QString& dir) = 0;
    virtual int saveSchematicShot(const QString& dir, const QString& file) = 0;
    virtual void startScreenRecording(int seconds) = 0;
};
