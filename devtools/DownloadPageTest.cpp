/*
 * Arms one timer that requests the install and then turns to page 3; the window is its context, so
 * nothing is installed if the window is destroyed first.
 */
#include "devtools/DownloadPageTest.h"

#include "app/MainWindow.h"
#include "devtools/ModeOutcome.h"
#include "game/VersionManager.h"

#include <QTimer>

namespace devmode {

void wireDownloadTest(MainWindow& window)
{
    MainWindow* w = &window;
    QTimer::singleShot(1800, w, [w] {
        VersionManager::instance()->installVanilla(QStringLiteral("26.4-snapshot-5"));
        w->switchPage(3);
    });
}

WindowModeOutcome runDownloadPageTest(MainWindow& window)
{
    wireDownloadTest(window);
    return modeRuns();
}

} // namespace devmode
