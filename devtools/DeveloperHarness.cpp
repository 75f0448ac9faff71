/*
 * Passes the requests made of a window's harness on to helper objects or to free functions of this
 * namespace, and keeps no progress of its own. install creates the harness and hands it to the
 * window, and of finds it there again. The feature tour and the pictures are held by unique_ptr,
 * while the real tour and the recording are passed this object and are not deleted here.
 */
#include "devtools/DeveloperHarness.h"

#include "app/MainWindow.h"
#include "devtools/DemoCycle.h"
#include "devtools/FeatureTour.h"
#include "devtools/MainWindowTestHooks.h"
#include "devtools/RealTour.h"
#include "devtools/TourActions.h"
#include "devtools/WindowRecording.h"
#include "devtools/WindowShots.h"

namespace devmode {

// Only a reference to the window is kept, so the window must outlive the harness. Building the
// helpers calls none of their start methods.
DeveloperHarness::DeveloperHarness(MainWindow& window)
    : m_window(window)
    , m_featureTour(std::make_unique<FeatureTour>(window))
    , m_shots(std::make_unique<WindowShots>(window))
    , m_realTour(new RealTour(window, this))
    , m_recording(new WindowRecording(window, this))
{
}

// Defined here because deleting through unique_ptr needs the complete FeatureTour and WindowShots
// types, which the header only declares.
DeveloperHarness::~DeveloperHarness() = default;

DeveloperHarness* DeveloperHarness::of(MainWindow& window)
{
    // qobject_cast accepts null, so a window without a harness needs no check of its own.
    return qobject_cast<DeveloperHarness*>(window.harness());
}

DeveloperHarness* DeveloperHarness::install(MainWindow& window)
{
    auto* harness = new DeveloperHarness(window);
    window.setHarness(harness);
    // The caller only borrows this pointer, as the window has taken the harness over.
    return harness;
}

void DeveloperHarness::windowFirstShown()
{
    MainWindowTestHooks::armOnFirstShow(m_window);
}

void DeveloperHarness::stopRecordingWhole()
{
    m_recording->stopWhole();
}

void DeveloperHarness::showTourCaption(const QString& text)
{
    // The qualified name is needed: inside the class the plain name finds this one-argument
    // member, which hides the free function.
    devmode::showTourCaption(m_window, text);
}

void DeveloperHarness::startFeatureTour(bool quick)
{
    m_featureTour->start(quick);
}

void DeveloperHarness::runTourStep(const TourStep& step)
{
    m_featureTour->runStep(step);
}

void DeveloperHarness::runDemo()
{
    runDemoCycle(m_window);
}

void DeveloperHarness::runRealTour(bool launchOnly)
{
    m_realTour->start(launchOnly);
}

void DeveloperHarness::takeScreenshot()
{
    m_shots->takeScreenshot();
}

void DeveloperHarness::exportAllPageShots()
{
    m_shots->exportAllPageShots();
}

int DeveloperHarness::savePageShots(const QString& dir)
{
    return m_shots->savePageShots(dir);
}

int DeveloperHarness::saveHomeTypeShots(const QString& dir)
{
    return m_shots->saveHomeTypeShots(dir);
}

int DeveloperHarness::saveSchematicShot(const QString& dir, const QString& file)
{
    return m_shots->saveSchematicShot(dir, file);
}

void DeveloperHarness::startScreenRecording(int seconds)
{
    m_recording->start(seconds);
}

} // namespace devmode
