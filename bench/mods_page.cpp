// The mods page over a mods folder of 300 and of 3,000 jars: opening the
// installed tab (the first time and again) and filtering it per keystroke;
// and 240 search hits arriving 24 at a time from a loopback Modrinth
// stand-in, each page rebuilding the whole grid.
// Aims: at 3,000 jars the tab opens in 150 ms and a keystroke and a scroll
// step each take 16 ms;
// at 300 jars and for the grid each under 100 ms.

#include "bench/BestTime.h"
#include "foundation/RiviviziConfig.h"
#include "foundation/SafeRemove.h"
#include "mods/ModManager.h"
#include "mods/ModsPage.h"
#include "tests/mods/ModsPageKit.h"
#include "tests/support/TestEnv.h"
#include "ui/AppFilters.h"
#include "ui/ThemeStyleSheet.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TestEnv env;
    QApplication app(argc, argv);
    installAppStyleSheet();
    // As start-up does: every widget shown passes the app-wide filters.
    installAppFilters();
    ModPlatformStandIn platforms;
    modspagekit::SearchScript script;
    env.fenceServices();
    env.pointServices(platforms.serviceEntries());
    script.install(platforms);
    script.set([](modspagekit::SearchScript& s) { s.total = 240; });

    RiviviziConfig& config = RiviviziConfig::instance();
    config.gameDir = env.gameDir();
    config.lastVersion = QStringLiteral("1.20.1-fabric-0.15.11");
    const QString mods = env.gameDir() + QStringLiteral("/mods/");
    const auto fillMods = [&mods](int count) {
        util::removeTree(mods);
        for (int i = 0; i < count; ++i) {
            const QString name = QStringLiteral("mod-%1-fabric-1.20.1.jar%2").arg(i, 4, 10, QLatin1Char('0')).arg(i % 7 ? "" : ".disabled");
            if (!modspagekit::writeFile(mods + name, QByteArray(1000 + i % 997, 'j')))
                return false;
        }
        return true;
    };
    if (!fillMods(300)) {
        std::fprintf(stderr, "could not write the jars\n");
        return 1;
    }

    // Timed around the page's own handler: connected before and after it.
    QElapsedTimer rebuild;
    std::vector<double> rebuilds;
    QObject::connect(ModManager::instance(), &ModManager::searchFinishedEx, [&] { rebuild.start(); });
    QWidget window;
    window.resize(1100, 720);
    auto* page = new ModsPage(&window);
    page->setGeometry(0, 0, 1100, 720);
    QObject::connect(ModManager::instance(), &ModManager::searchFinishedEx,
                     [&] { rebuilds.push_back(rebuild.nsecsElapsed() / 1e6); });
    window.show();
    const auto idle = [page] { return QTest::qWaitFor([page] { return !page->loading; }, 60000); };
    if (!idle()) {
        std::fprintf(stderr, "no search answer\n");
        return 1;
    }
    while (page->hasMore) {
        page->loadMore();
        if (!idle())
            return 1;
        QApplication::processEvents();
    }
    const double worstRebuild = rebuilds.empty() ? 0 : *std::max_element(rebuilds.begin(), rebuilds.end());
    std::printf("%d hits in %zu pages; grid rebuild first %.1f ms, last (240 cards) %.1f ms\n", int(page->results.size()),
                rebuilds.size(), rebuilds.empty() ? 0 : rebuilds.front(), rebuilds.empty() ? 0 : rebuilds.back());

    struct Figures {
        double firstOpen = 0, open = 0, worstKey = 0, worstScroll = 0;
        int shown = 0;
    };
    // The first visit reads the folder and makes the rows in view; later
    // ones find the folder unchanged.
    const auto measure = [&](int count) {
        Figures f;
        page->setCategory(0);
        page->localFilter->clear();
        if (!fillMods(count))
            return f;
        QApplication::processEvents();
        QElapsedTimer firstVisit;
        firstVisit.start();
        page->setCategory(5);
        QApplication::processEvents();
        f.firstOpen = firstVisit.nsecsElapsed() / 1e6;
        f.open = bestSeconds([&] {
                     page->setCategory(0);
                     page->setCategory(5);
                     QApplication::processEvents();
                 })
                 * 1e3;
        const char* keys = "mod-01";
        for (int round = 0; round < 3; ++round) {
            page->localFilter->clear();
            QApplication::processEvents();
            for (const char* k = keys; *k; ++k) {
                QElapsedTimer t;
                t.start();
                page->localFilter->setText(page->localFilter->text() + QLatin1Char(*k));
                QApplication::processEvents();
                f.worstKey = std::max(f.worstKey, t.nsecsElapsed() / 1e6);
            }
        }
        f.shown = page->localList.size();
        // A wheel's worth (120 px) at a time down the whole list: rows are
        // made as they come into view, and the rows let go of are deleted
        // within the step, as the launcher's event loop does (processEvents
        // alone outside a running loop leaves them standing); those let go
        // of while opening and filtering go before the first step.
        page->localFilter->clear();
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QScrollBar* bar = page->installedScroll->verticalScrollBar();
        for (int value = 0; value <= bar->maximum(); value += 120) {
            QElapsedTimer t;
            t.start();
            bar->setValue(value);
            QApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            f.worstScroll = std::max(f.worstScroll, t.nsecsElapsed() / 1e6);
        }
        bar->setValue(0);
        std::printf("%d jars: open first %.1f ms, again %.1f ms, worst keystroke %.1f ms (%d rows after \"%s\"), worst "
                    "scroll step %.1f ms\n",
                    count, f.firstOpen, f.open, f.worstKey, f.shown, keys, f.worstScroll);
        return f;
    };
    const Figures small = measure(300);
    const Figures large = measure(3000);
    std::printf("summary: installed tab at 3000 jars: open first %.1f ms, again %.1f ms (goal 150), worst keystroke %.1f ms "
                "(goal 16), worst scroll step %.1f ms (goal 16); at 300 jars: %.1f / %.1f / %.1f / %.1f ms; 240 hits: worst grid "
                "rebuild %.1f ms (aim < 100)\n",
                large.firstOpen, large.open, large.worstKey, large.worstScroll, small.firstOpen, small.open, small.worstKey,
                small.worstScroll, worstRebuild);
    delete page;
    return 0;
}
