#include "app/Startup.h"

#include "app/DisplayCheck.h"
#include "app/ExitWatchdog.h"

#include "foundation/OutsideServices.h"
#include "foundation/RiviviziConfig.h"
#include "foundation/TaskCenter.h"
#include "foundation/TranslateInstallId.h"
#include "foundation/Util.h"
#include "game/VersionInfo.h"
#include "mods/ModHit.h"
#include "mods/ModManager.h"
#include "mods/ModTranslateSettings.h"
#include "net/DiagLog.h"
#include "net/DownloadCenter.h"
#include "net/DownloadSettings.h"
#include "net/TranslationTransport.h"

#include <QApplication>
#include <QFileInfo>
#include <QMainWindow>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <cstdio>

int runLauncher(int argc, char** argv, const LauncherHooks& hooks)
{
    const QString displayProblem = displaycheck::problem(displaycheck::thisProcess(argc, argv));
    if (!displayProblem.isEmpty()) {
        std::fprintf(stderr, "%s\n", displayProblem.toUtf8().constData());
        return 1;
    }
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps, true);
    if (!qEnvironmentVariableIsSet("MARROW_QUICK_GL"))
        QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VelmarRivivizi"));
    QApplication::setApplicationDisplayName(QStringLiteral("Velmar Rivivizi"));
    // The configuration folder is derived from both names.
    QApplication::setOrganizationName(QStringLiteral("VelmarRivivizi"));
    qRegisterMetaType<QList<VersionInfo>>("QList<VersionInfo>");
    qRegisterMetaType<QList<ModHit>>("QList<ModHit>");

    // The table sets Qt's default trust, so it comes before any request.
    QString error;
    if (!services::initialize(&error))
        std::fprintf(stderr, "[services] %s\n", qPrintable(error));

    RiviviziConfig& config = RiviviziConfig::instance();
    config.load();
    const QString diagPath = QFileInfo(RiviviziConfig::configPath()).path() + QStringLiteral("/download-diag.log");
    net::setDiagLog(config.debugMode, diagPath);
    if (config.debugMode)
        std::fprintf(stderr, "[diag] 下载诊断日志已启用: %s\n", diagPath.toLocal8Bit().constData());

    DownloadCenter::instance();
    TaskCenter::instance();
    ModManager::instance();

    // The window-less modes download and translate, so these come first.
    net::publishDownloadSettings(config);
    modlang::publishTranslateSettings(config);
    net::installTranslationTransport();
    xlate::installIdentifier();

    util::ensureDir(config.gameDir);

    if (hooks.commandLine) {
        if (const std::optional<int> code = hooks.commandLine(QCoreApplication::arguments())) {
            // A mode's managers may still have stuck workers (a stalled
            // download); the process still ends within a bounded time.
            startBoundedShutdown(*code);
            return *code;
        }
    }

    QMainWindow window;
    window.resize(1100, 700);
    window.show();
    const int code = app.exec();
    startBoundedShutdown(code);
    return code;
}
