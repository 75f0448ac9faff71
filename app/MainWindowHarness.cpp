// The developer harness's entries of the window: forwards to the harness the
// composition root handed in, and the window actions the demo's steps take.
#include "app/MainWindow.h"

#include "lan/RoomManager.h"
#include "mods/ModsPage.h"
#include "ui/TesselSlider.h"

#include <QStackedWidget>

// Passes the developer harness's actions from the window to the object set here, and adds a few
// window actions of its own. While m_harness is null the forwards do nothing, and those with an
// int result return 0, so callers need no check. A harness that is set becomes a child of the
// window and is deleted with it; null just clears the pointer.
void MainWindow::setHarness(WindowHarness* harness)
{
    if (harness)
        harness->setParent(this);
    m_harness = harness;
}

void MainWindow::takeScreenshot()
{
    if (m_harness)
        m_harness->takeScreenshot();
}

void MainWindow::showTourCaption(const QString& text)
{
    if (m_harness)
        m_harness->showTourCaption(text);
}

void MainWindow::exportAllPageShots()
{
    if (m_harness)
        m_harness->exportAllPageShots();
}

int MainWindow::savePageShots(const QString& dir)
{
    return m_harness ? m_harness->savePageShots(dir) : 0;
}

int MainWindow::saveHomeTypeShots(const QString& dir)
{
    return m_harness ? m_harness->saveHomeTypeShots(dir) : 0;
}

int MainWindow::saveSchematicShot(const QString& dir, const QString& file)
{
    return m_harness ? m_harness->saveSchematicShot(dir, file) : 0;
}

void MainWindow::startScreenRecording(int seconds)
{
    if (m_harness)
        m_harness->startScreenRecording(seconds);
}

void MainWindow::onDebugRecord()
{
    startScreenRecording(30);
}

void MainWindow::startFeatureTour(bool quick)
{
    if (m_harness)
        m_harness->startFeatureTour(quick);
}

void MainWindow::onDebugTour()
{
    startFeatureTour(true);
}

void MainWindow::runTourStep(const TourStep& step)
{
    if (m_harness)
        m_harness->runTourStep(step);
}

// Step 24 is the end of the way: 0 to 100 at step 6 gives 100 * 6 / 24 = 25. The product is formed
// before the division, as step / 24 alone would be 0 for steps below 24.
void MainWindow::tourSliderStep(TesselSlider* slider, int from, int to, int step)
{
    slider->setValue(from + (to - from) * step / 24);
}

void MainWindow::runDemo()
{
    if (m_harness)
        m_harness->runDemo();
}

void MainWindow::demoOpenRoom()
{
    RoomManager::instance().host(QStringLiteral("房间"), 25599);   // a failure shows on the page
}

// flag matters only when page 2 is already in front: then category 5 is selected there. Otherwise
// the window just switches to page.
void MainWindow::onPageRequest(int page, bool flag)
{
    if (page == 2 && flag && m_pageStack->currentIndex() == 2)
        m_modsPage->setCategory(5);
    else
        switchPage(page);
}

void MainWindow::leaveRoomAndClose()
{
    RoomManager::instance().leave();
    close();
}

void MainWindow::runRealTour(bool launchOnly)
{
    if (m_harness)
        m_harness->runRealTour(launchOnly);
}
