// The seed map page end to end: time to the first and to the last tile of a
// 1600 × 1200 render at scale 4 through the page (fresh and from its tile
// cache), the canvas's frame time while panning over 600 and over 6,000
// structures with every label asked for, and the finder's all-type search at
// radius 6000. Aims: scale 4 within 2 s fresh and 150 ms cached, a frame
// within 16 ms with 6,000 structures.
#include "tests/support/TestEnv.h"
#include "tools/seedmap/MapCanvas.h"
#include "tools/seedmap/StructureSearch.h"
#include "tools/seedmap/ToolsPage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <cmath>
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

    // Panning over 600 and over 6,000 structures spread over the same view.
    MapCanvas* canvas = page.canvas;
    const QList<int> types = {5, 6, 7, 8, 9, 10};
    struct Frames {
        double mean = 0, worst = 0;
        int labels = 0;
    };
    const auto panOver = [&](int count) {
        canvas->result.structures.clear();
        const int across = int(std::lround(30 * std::sqrt(count / 600.0)));
        const int down = (count + across - 1) / across;
        for (int i = 0; i < count; ++i)
            canvas->result.structures.append({types.at(i % types.size()),
                                              canvas->result.originX + (i % across) * 1080 / across - 540,
                                              canvas->result.originZ + (i / across) * 800 / down - 400});
        canvas->showAllLabels = true;
        const int frames = 200;
        Frames f;
        QElapsedTimer total;
        total.start();
        for (int n = 0; n < frames; ++n) {
            canvas->panOffset = QPoint((n % 80) - 40, (n % 50) - 25);
            QElapsedTimer one;
            one.start();
            canvas->repaint();
            f.worst = std::max(f.worst, one.nsecsElapsed() / 1e6);
        }
        f.mean = total.nsecsElapsed() / 1e6 / frames;
        f.labels = canvas->drawnLabels.size();
        std::printf("paint while panning, %d structures with all labels: %.2f ms a frame (worst %.2f ms), %d labels fit\n",
                    count, f.mean, f.worst, f.labels);
        return f;
    };
    const Frames few = panOver(600);
    const Frames many = panOver(6000);
    const double frame = few.mean;

    QElapsedTimer search;
    search.start();
    const int hits = SeedMap::findStructures(page.seed, page.mc, 0, -1, 0, 0, 6000, 120).size();
    const double searchMs = search.nsecsElapsed() / 1e6;
    std::printf("finder search, every type, radius 6000: %.1f ms (%d hits)\n", searchMs, hits);

    QThreadPool::globalInstance()->waitForDone();
    std::printf("summary: fresh last tile %.0f ms (aim 2000), cached last tile %.0f ms (aim 150), panning frame with "
                "6000 structures %.1f ms, worst %.1f ms (goal 16), with 600 %.1f ms, worst %.1f ms; search %.0f ms\n",
                bestFresh.lastTile, bestCached.lastTile, many.mean, many.worst, frame, few.worst, searchMs);
    return 0;
}
