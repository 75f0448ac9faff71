/*
 * Runs one installation through the shared ModManager and turns its signals into log lines and an
 * exit code. Both handlers are connected before install is called, so a stage or result signalled
 * at once is not lost. The probe itself only starts the work; the process ends in the handler of
 * installFinished.
 */
#include "devtools/CurseForgeProbe.h"

#include "devtools/ModeOutcome.h"
#include "foundation/Trace.h"
#include "mods/ModFilter.h"
#include "mods/ModManager.h"

#include <QCoreApplication>

#include <cstdio>
#include <unistd.h>

namespace devmode {

void wireCurseForgeTestLog()
{
    QObject::connect(ModManager::instance(), &ModManager::installStage, QCoreApplication::instance(),
                     [](const QString& text, int) {
                         util::trace("[cf] %s\n", text.toLocal8Bit().constData());
                         // Flushed per line, so each stage can be read while the installation is
                         // still going on.
                         std::fflush(stderr);
                     });
}

void wireCurseForgeTestResult()
{
    QObject::connect(ModManager::instance(), &ModManager::installFinished, QCoreApplication::instance(),
                     [](int ok, int failed, const QString& title, int) {
                         util::trace("[cf] finished ok=%d failed=%d title=%s\n", ok, failed,
                                      title.toLocal8Bit().constData());
                         // _exit does not flush, so this must come first. A result of ok=0 and
                         // failed=0 also ends with 4, because nothing was installed.
                         std::fflush(stderr);
                         ::_exit(ok >= 1 && failed == 0 ? 0 : 4);
                     });
}

WindowModeOutcome runCurseForgeProbe(const SwitchArgs& args)
{
    const QString sw = QStringLiteral("--cfmodtest");
    // A switch without a value after it falls back to the default project.
    const QString project = args.hasValues(sw, 1) ? args.value(sw) : QStringLiteral("238222");
    ModFilter filter;
    filter.gameVersion = args.value(QStringLiteral("--gamever"));
    filter.loader = args.value(QStringLiteral("--loader"));
    filter.source = QStringLiteral("curseforge");
    util::trace("[cf] project=%s game=%s loader=%s\n", project.toLocal8Bit().constData(),
                 filter.gameVersion.toLocal8Bit().constData(), filter.loader.toLocal8Bit().constData());
    std::fflush(stderr);
    wireCurseForgeTestLog();
    wireCurseForgeTestResult();
    ModManager::instance()->install(QStringList{project}, QStringLiteral("CF 自检"), QStringLiteral("mod"), filter);
    return modeRuns();
}

} // namespace devmode
