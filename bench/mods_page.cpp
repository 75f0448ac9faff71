// The mods page over a mods folder of 300 jars: opening the installed tab
// (the first time and again) and filtering it per keystroke; and 240 search hits arriving 24 at a time
// from a loopback Modrinth stand-in, each page rebuilding the whole grid.
// Aim: each under 100 ms.

#include "bench/BestTime.h"
#include "foundation/RiviviziConfig.h"
#include "mods/ModManager.h"
#include "mods/ModsPage.h"
#include "tests/mods/ModsPageKit.h"
#include "tests/support/TestEnv.h"
#include "ui/ThemeStyleSheet.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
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
    for (int i = 0; i < 300; ++i) {
        const QString name = QStringLiteral("mod-%1-fabric-1.20.1.jar%2").arg(i, 3, 10, QLatin1Char('0')).arg(i % 7 ? "" : ".disabled");
        if (!modspagekit::writeFile(mods + name, QByteArray(1000 + i, 'j'))) {
            std::fprintf(stderr, "could not write the jars\n");
            return 1;
        }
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

    // The first visit makes the rows; later ones find the folder unchanged.
    QElapsedTimer firstVisit;
    firstVisit.start();
    page->setCategory(5);
    QApplication::processEvents();
    const double firstOpen = firstVisit.nsecsElapsed() / 1e6;
    const double open = bestSeconds([&] {
        page->setCategory(0);
        page->setCategory(5);
        QApplication::processEvents();
    });
    const char* keys = "mod-01";
    double worstKey = 0;
    for (int round = 0; round < 3; ++round) {
        page->localFilter->clear();
        for (const char* k = keys; *k; ++k) {
            QElapsedTimer t;
            t.start();
            page->localFilter->setText(page->localFilter->text() + QLatin1Char(*k));
            QApplication::processEvents();
            worstKey = std::max(worstKey, t.nsecsElapsed() / 1e6);
        }
    }
    std::printf("installed list: %d rows after \"%s\"\n", int(page->localList.size()), keys);
    std::printf("summary: 300 jars: open installed tab first %.1f ms, again %.1f ms, worst keystroke %.1f ms; 240 hits: "
                "worst grid rebuild %.1f ms (aim < 100 each)\n",
                firstOpen, open * 1e3, worstKey, worstRebuild);
    delete page;
    return 0;
}
