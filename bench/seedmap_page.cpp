// The seed map page end to end: time to the first and to the last tile of a
// 1600 × 1200 render at scale 4 through the page (fresh and from its tile
// cache), the canvas's frame time while panning over 600 structures, and the
// finder's all-type search at radius 6000. Aims: scale 4 within 2 s fresh and
// 150 ms cached, a frame within 16 ms.
#include "tests/support/TestEnv.h"
#include "tools/MapCanvas.h"
#include "tools/StructureSearch.h"
#include "tools/ToolsPage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

struct RenderTimes {
    double firstTile = 0; // ms
    double lastTile = 0;
    double result = 0;
};

// Launches one render on the page and waits for its result.
RenderTimes timeRender(ToolsPage* page)
{
    RenderTimes t;
    QElapsedTimer clock;
    bool first = true;
    const auto progress = QObject::connect(page->canvas, &MapCanvas::tileProgress, [&](int done, int total) {
        if (first) {
            t.firstTile = clock.nsecsElapsed() / 1e6;
            first = false;
        }
        if (done == total)
            t.lastTile = clock.nsecsElapsed() / 1e6;
    });
    const int ready = page->readyCount;
    clock.start();
    QMetaObject::invokeMethod(page, "launchRender", Qt::DirectConnection);
    while (page->readyCount == ready || first || t.lastTile == 0)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    t.result = clock.nsecsElapsed() / 1e6;
    QObject::disconnect(progress);
    return t;
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    auto env = std::make_unique<TestEnv>(); // never the player's own configuration
    QApplication app(argc, argv);

    ToolsPage page;
    page.canvas->setFixedSize(534, 400); // three times that: 1600 × 1200
    page.resize(1300, 820);
    page.show();
    while (page.readyCount == 0 || page.renderTimer->isActive())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);

    RenderTimes bestFresh{1e9, 1e9, 1e9};
    RenderTimes bestCached{1e9, 1e9, 1e9};
    for (int run = 0; run < 3; ++run) {
        page.seed = 1000 + run; // a new key: the cache starts empty
        page.scale = 4;
        const RenderTimes fresh = timeRender(&page);
        const RenderTimes cached = timeRender(&page); // same key and centre: every tile cached
        bestFresh.firstTile = std::min(bestFresh.firstTile, fresh.firstTile);
        bestFresh.lastTile = std::min(bestFresh.lastTile, fresh.lastTile);
        bestFresh.result = std::min(bestFresh.result, fresh.result);
        bestCached.firstTile = std::min(bestCached.firstTile, cached.firstTile);
        bestCached.lastTile = std::min(bestCached.lastTile, cached.lastTile);
        bestCached.result = std::min(bestCached.result, cached.result);
    }
    std::printf("render %dx%d scale 4, fresh: first tile %.1f ms, last tile %.1f ms, result %.1f ms\n",
                page.canvas->view.width(), page.canvas->view.height(), bestFresh.firstTile, bestFresh.lastTile,
                bestFresh.result);
    std::printf("render %dx%d scale 4, cached: first tile %.1f ms, last tile %.1f ms, result %.1f ms\n",
                page.canvas->view.width(), page.canvas->view.height(), bestCached.firstTile, bestCached.lastTile,
                bestCached.result);

    // Panning over 600 structures spread over the view.
    MapCanvas* canvas = page.canvas;
    canvas->result.structures.clear();
    const QList<int> types = {5, 6, 7, 8, 9, 10};
    for (int i = 0; i < 600; ++i)
        canvas->result.structures.append(
            {types.at(i % types.size()), canvas->result.originX + (i % 30) * 36 - 540,
             canvas->result.originZ + (i / 30) * 40 - 400});
    canvas->showAllLabels = true;
    const int frames = 200;
    double worst = 0;
    QElapsedTimer total;
    total.start();
    for (int f = 0; f < frames; ++f) {
        canvas->panOffset = QPoint((f % 80) - 40, (f % 50) - 25);
        QElapsedTimer one;
        one.start();
        canvas->repaint();
        worst = std::max(worst, one.nsecsElapsed() / 1e6);
    }
    const double frame = total.nsecsElapsed() / 1e6 / frames;
    std::printf("paint while panning, 600 structures with labels: %.2f ms a frame (worst %.2f ms)\n", frame, worst);

    QElapsedTimer search;
    search.start();
    const int hits = SeedMap::findStructures(page.seed, page.mc, 0, -1, 0, 0, 6000, 120).size();
    const double searchMs = search.nsecsElapsed() / 1e6;
    std::printf("finder search, every type, radius 6000: %.1f ms (%d hits)\n", searchMs, hits);

    QThreadPool::globalInstance()->waitForDone();
    std::printf("summary: fresh last tile %.0f ms (aim 2000), cached last tile %.0f ms (aim 150), frame %.1f ms "
                "(aim 16), search %.0f ms\n",
                bestFresh.lastTile, bestCached.lastTile, frame, searchMs);
    return 0;
}
