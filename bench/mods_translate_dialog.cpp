// The mod translation dialog over 300 jars: construction with its folder
// scan on the GUI thread, and one summary after "全选 / 全不选".
// Aim: construction under 500 ms.

#include "bench/BestTime.h"
#include "bench/LangJarsGenerator.h"
#include "foundation/RiviviziConfig.h"
#include "mods/ModTranslateDialog.h"
#include "tests/support/TestEnv.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>

#include <cstdio>

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TestEnv env;
    QApplication app(argc, argv);
    RiviviziConfig::instance().gameDir = env.gameDir();
    const QString modsDir = env.gameDir() + QStringLiteral("/mods");
    QDir().mkpath(modsDir);
    if (!langjars::makeJars(modsDir, 300, 250)) {
        std::fprintf(stderr, "could not write the jars\n");
        return 1;
    }

    int rows = 0;
    const double construct = bestSeconds([&] {
        ModTranslateDialog dialog(modsDir);
        rows = dialog.entries().size();
    });
    ModTranslateDialog dialog(modsDir);
    // Each press of the button unticks or ticks every row and recounts once.
    const double toggle = bestSeconds([&] { dialog.toggleButton()->click(); }, 10);
    std::printf("%d rows; summary now: %s\n", rows, qPrintable(dialog.summaryLabel()->text()));
    std::printf("summary: construction with scan %.1f ms for 300 jars (aim < 500), select all and recount %.2f ms\n",
                construct * 1e3, toggle * 1e3);
    return 0;
}
