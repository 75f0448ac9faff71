// The tool hub: building it with its three embedded pages, and opening each
// of the nine small tools from its launcher (the first opening of a tool also
// loads the game data it reads, so both the first and a second opening are
// shown), with a game's worth of items (1,500 recipes).

#include "bench/BenchRecipes.h"
#include "foundation/RiviviziConfig.h"
#include "tests/support/TestEnv.h"
#include "tools/ToolHubPage.h"
#include "ui/ToolDialog.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThreadPool>

#include <cstdio>
#include <memory>

namespace {

double ms(const QElapsedTimer& t) { return t.nsecsElapsed() / 1e6; }

// Opens one dialog the way a launcher click does and closes it again.
double openOnce(const ToolFactory& factory)
{
    QElapsedTimer clock;
    clock.start();
    std::unique_ptr<ToolDialog> dialog(factory());
    dialog->show();
    QApplication::processEvents();
    const double took = ms(clock);
    dialog->hide();
    return took;
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    auto env = std::make_unique<TestEnv>();
    QApplication app(argc, argv);
    RiviviziConfig::instance().gameDir.clear();
    RiviviziConfig::instance().animations = false;
    if (!writeBenchRecipes(1500)) {
        std::fprintf(stderr, "cannot write the recipes\n");
        return 1;
    }

    QElapsedTimer clock;
    clock.start();
    auto hub = std::make_unique<ToolHubPage>();
    const double hubMs = ms(clock);
    hub->resize(1180, 760);
    hub->show();
    QApplication::processEvents();
    std::printf("hub (three embedded pages)   %7.1f ms   (aim < 300)\n", hubMs);

    double worst = 0;
    for (const auto& launcher : ToolHubPage::launchers()) {
        const double first = openOnce(launcher.second);
        const double again = openOnce(launcher.second);
        worst = std::max(worst, again);
        std::printf("%-12s first %7.1f ms   again %7.1f ms   (aim < 150)\n", qPrintable(launcher.first), first, again);
    }
    hub.reset();
    QThreadPool::globalInstance()->waitForDone();
    std::printf("hub=%.1fms worst-dialog=%.1fms\n", hubMs, worst);
    return 0;
}
