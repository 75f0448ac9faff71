#include "devtools/ModUpdateProbe.h"

#include "devtools/ModeOutcome.h"
#include "mods/ModManager.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

namespace devmode {

void wireModUpdateFound()
{
    QObject::connect(ModManager::instance(), &ModManager::updateFound, QCoreApplication::instance(),
                     [](const QString& fileName, const QString& latest) {
                         std::fprintf(stdout, "[可更新] %s -> %s\n", fileName.toLocal8Bit().constData(),
                                      latest.toLocal8Bit().constData());
                         std::fflush(stdout);
                     });
}

void wireModUpdateCheckDone()
{
    QObject::connect(ModManager::instance(), &ModManager::updateCheckFinished, QCoreApplication::instance(),
                     [](int checked, int updatable) {
                         std::fprintf(stdout, "[检查完成] 检查 %d 个，可更新 %d 个\n", checked, updatable);
                         std::fflush(stdout);
                         QCoreApplication::quit();
                     });
}

WindowModeOutcome runModUpdateProbe()
{
    wireModUpdateFound();
    wireModUpdateCheckDone();
    // From the event loop: a check with nothing to do may finish at once, and
    // a quit before the loop runs would be lost.
    QTimer::singleShot(0, QCoreApplication::instance(), [] { ModManager::instance()->checkUpdates(); });
    return modeRuns();
}

} // namespace devmode
