/*
 * Asks the version manager for one loader's list, prints its size and its first entries, and
 * schedules the end of the application.
 */
#include "devtools/LoaderListProbe.h"

#include "foundation/EnvSwitches.h"
#include "foundation/Trace.h"
#include "game/VersionManager.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

namespace devmode {

void runLoaderListProbe()
{
    const QString loader = qEnvironmentVariable(envswitch::kLoaderTest);
    QString game = qEnvironmentVariable(envswitch::kLoaderMc);
    if (!qEnvironmentVariableIsSet(envswitch::kLoaderMc))
        game = QStringLiteral("1.20.1");
    const QList<QPair<QString, QString>> entries = VersionManager::loaderVersions(game, loader);
    util::trace("[loadertest] %s / %s => %d 个\n", loader.toLocal8Bit().constData(),
                 game.toLocal8Bit().constData(), static_cast<int>(entries.size()));
    for (int i = 0; i < entries.size() && i < 5; ++i)
        util::trace("[loadertest]   %s\n", entries.at(i).first.toLocal8Bit().constData());
    std::fflush(stderr);
    // Posted through a timer because exit() has no effect before the event loop runs; called
    // directly here, it would be lost.
    QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::exit(0); });
}

} // namespace devmode
