/*
 * Runs the launcher from process start to exit code: display check, application object, settings,
 * theme and network set-up, then either a window-less mode or the main window with its optional
 * splash. The order carries meaning, because later steps read what earlier ones have set, such as
 * the application names behind the configuration path. The hooks passed in can end the run early,
 * before the window is made or before the event loop starts. On the ways out after the set-up, a
 * watchdog or bounded shut-down is started first, so a stuck worker can't hold the process.
 */
#include "app/Startup.h"

#include "accounts/AccountDialog.h"
#include "app/ComboWheelGuard.h"
#include "app/CrashLog.h"
#include "app/DisplayCheck.h"
#include "app/ExitWatchdog.h"
#include "app/MainWindow.h"
#include "app/SplashWindow.h"

#include "foundation/EnvSwitches.h"
#include "foundation/MemTrim.h"
#include "foundation/OutsideServices.h"
#include "foundation/RiviviziConfig.h"
#include "foundation/TaskCenter.h"
#include "foundation/Trace.h"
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
#include "tools/skins/SkinLibraryWindow.h"
#include "ui/AppFilters.h"
#include "ui/Motion.h"
#include "ui/Theme.h"
#include "ui/ThemeStyleSheet.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSize>
#include <QThreadPool>
#include <QTimer>
#include <QTranslator>
#include <memory>

// Q_INIT_RESOURCE must not be used inside a namespace, so this function stands outside the unnamed
// ones.
static void registerLauncherImages()
{
    Q_INIT_RESOURCE(app);
}

QString migratedAccent(const QString& stored)
{
    // "#1D5BD6" and "#8A4FD8" were defaults once, but the settings offer
    // them again, so a player's choice of either is kept.
    static const QStringList earlier{QStringLiteral("#4C9A24"), QStringLiteral("#2E7D3B"), QStringLiteral("#167CD6")};
    // The comparison ignores case: "#4c9a24" becomes "#167cd6". Any colour not listed comes back
    // exactly as stored.
    return earlier.contains(stored.toUpper()) ? QStringLiteral("#167cd6") : stored;
}

int splashDurationFromEnv()
{
    // An unset variable or one that is no number reads as 0 and gives 1500, as does a negative
    // one. A value of 100 passes here, but the splash raises it to 400.
    const int ms = qEnvironmentVariableIntValue(envswitch::kSplashMs);
    return ms > 0 ? ms : 1500;
}

std::optional<QSize> windowSizeFromEnv()
{
    if (!qEnvironmentVariableIsSet(envswitch::kWinSize))
        return std::nullopt;
    // "1280x720" gives that size; a capital "X" leaves one part and gives nothing.
    const QStringList parts = qEnvironmentVariable(envswitch::kWinSize).split(QLatin1Char('x'));
    if (parts.size() != 2)
        return std::nullopt;
    const int width = parts.at(0).toInt();
    const int height = parts.at(1).toInt();
    // Parts that are no numbers read as 0 and fail here too. The limits themselves are refused:
    // 400x600 gives nothing, 401x301 is the smallest size taken.
    if (width <= 400 || height <= 300)
        return std::nullopt;
    return QSize(width, height);
}

namespace {

// The application's looks and the application-wide behaviour, in the order
// the filters must be installed.
} // namespace

bool installQtTranslations()
{
    // "qt_zh_CN" gathers the catalogues of every Qt module that has one.
    auto* translator = new QTranslator(qApp);
    // Needs the application object, which also owns the translator: an installed translator must
    // stay alive as long as it's in use.
    if (!translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qt"), QStringLiteral("_"),
                          QLibraryInfo::location(QLibraryInfo::TranslationsPath))) {
        delete translator;
        util::trace("[startup] Qt 的中文翻译未找到，Qt 自带的对话框将显示英文\n");
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

namespace {

void applyTheme(RiviviziConfig& config)
{
    config.accentColor = migratedAccent(config.accentColor);   // in memory only
    // The theme values are set before the style sheet and filters go in, so anything there that
    // reads them finds the configured ones.
    themeDark = config.darkTheme;
    accentRef() = QColor(config.accentColor);
    if (qEnvironmentVariableIsSet(envswitch::kShowDebug))
        util::trace("[theme] accent=%s bg=%s\n", config.accentColor.toUtf8().constData(),
                     themeDark ? "#0e1319" : "#f2f6fd");
    installAppStyleSheet();
    installAppFilters();
}

// Developer hooks for the start-up's own tests: quit the event loop after a
// while with a chosen code, and leave a pool task that never ends.
void armStartupTestHooks()
{
    // The task holds one pool thread for good, so waiting for the pool without a limit would never
    // return.
    if (qEnvironmentVariableIsSet(envswitch::kStuckTask))
        QThreadPool::globalInstance()->start([] {
            for (;;)
                QThread::sleep(1);
        });
    if (qEnvironmentVariableIsSet(envswitch::kQuitAfterMs)) {
        // An unset code reads as 0, a normal exit.
        const int code = qEnvironmentVariableIntValue(envswitch::kQuitCode);
        QTimer::singleShot(qEnvironmentVariableIntValue(envswitch::kQuitAfterMs), qApp, [code] { QApplication::exit(code); });
    }
}

} // namespace

// Returns 1 for a display problem, else the code of the window-less mode, the window mode or the
// event loop, whichever ended the run.
int runLauncher(int argc, char** argv, const LauncherHooks& hooks)
{
    memtrim::limitHeapArenas();
    // Checked before QApplication is made, because Qt ends the process itself when it can't open a
    // display.
    const QString displayProblem = displaycheck::problem(displaycheck::thisProcess(argc, argv));
    if (!displayProblem.isEmpty()) {
        util::trace("%s\n", displayProblem.toUtf8().constData());
        return 1;
    }
    // Qt takes these two attributes into account only if they are set before the application
    // object exists.
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps, true);
    // The scene graph backend has to be chosen before the first Quick window is made; the splash
    // already brings a QML scene.
    if (!qEnvironmentVariableIsSet(envswitch::kQuickGl))
        QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);

    QApplication app(argc, argv);
    registerLauncherImages();
    QApplication::setApplicationName(QStringLiteral("VelmarRivivizi"));
    QApplication::setApplicationDisplayName(QStringLiteral("Velmar Rivivizi"));
    // The configuration folder is derived from both names.
    QApplication::setOrganizationName(QStringLiteral("VelmarRivivizi"));
    QGuiApplication::setDesktopFileName(QStringLiteral("VelmarRivivizi"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/app.png")));
    installQtTranslations();
    QFont font(uiFontFamily(), 13, 50, false);
    font.setHintingPreference(QFont::PreferVerticalHinting);
    QApplication::setFont(font);
    // Registered by name so that signals can carry these lists through queued connections between
    // threads.
    qRegisterMetaType<QList<VersionInfo>>("QList<VersionInfo>");
    qRegisterMetaType<QList<ModHit>>("QList<ModHit>");

    // The table sets Qt's default trust, so it comes before any request.
    QString error;
    // A failure is only traced, and the start-up goes on.
    if (!services::initialize(&error))
        util::trace("[services] %s\n", qPrintable(error));

    // Loaded after the names above are set, since the path depends on them, and before the logs,
    // theme and download settings that read it.
    RiviviziConfig& config = RiviviziConfig::instance();
    config.load();
    openCrashLog();
    const QString diagPath = QFileInfo(RiviviziConfig::configPath()).path() + QStringLiteral("/download-diag.log");
    net::setDiagLog(config.debugMode, diagPath);
    if (config.debugMode)
        util::trace("[diag] 下载诊断日志已启用: %s\n", diagPath.toLocal8Bit().constData());

    // The first calls are made here on the main thread, so whatever they create on first use
    // belongs to it.
    DownloadCenter::instance();
    TaskCenter::instance();
    ModManager::instance();
    if (qEnvironmentVariableIsSet(envswitch::kShowDebug))
        util::trace("[cfg] animations=%d path=%s\n", config.animations ? 1 : 0,
                     RiviviziConfig::configPath().toLocal8Bit().constData());

    applyTheme(config);
    AccountDialog::setSkinLibraryOpener([](QWidget* parent, std::function<void(const QString&)> applied) {
        openSkinLibraryWindow(parent, std::move(applied));
    });

    QElapsedTimer watchClock;
    if (qEnvironmentVariableIsSet(envswitch::kUiwatch) && hooks.uiWatchTick) {
        auto* watch = new QTimer(&app);
        watchClock.start();
        // The clock is captured by reference; it lives in this function, which outlasts the event
        // loop that fires the timer.
        QObject::connect(watch, &QTimer::timeout, watch, [&watchClock, tick = hooks.uiWatchTick] { tick(watchClock); });
        watch->start(50);
    }
    // Qt runs the filter installed last first, so this one comes ahead of application filters
    // installed earlier.
    app.installEventFilter(new ComboWheelGuard(&app));

    // The window-less modes download and translate, so these come first.
    net::publishDownloadSettings(config);
    modlang::publishTranslateSettings(config);
    net::installTranslationTransport();
    xlate::installIdentifier();

    util::ensureDir(config.gameDir);

    if (hooks.commandLine) {
        // Any returned value ends the run, even code 0; only an empty optional goes on to the
        // window.
        if (const std::optional<int> code = hooks.commandLine(QCoreApplication::arguments())) {
            // A mode's managers may still have stuck workers (a stalled
            // download); the process still ends within a bounded time.
            startBoundedShutdown(*code);
            return *code;
        }
    }

    SplashWindow* splash = nullptr;
    if (config.splashAnim) {
        splash = new SplashWindow();
        splash->show();
        splash->raise();
        // Gets the splash drawn before the main window's constructor blocks the thread. User input
        // is held back, as there is nothing yet to receive it.
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    auto window = std::make_unique<MainWindow>();
    if (hooks.windowHarness)
        window->setHarness(hooks.windowHarness(*window));
    window->move(0, 0);
    if (const std::optional<QSize> size = windowSizeFromEnv())
        window->resize(*size);
    if (splash) {
        // The window must stay hidden until the splash is done, whatever its constructor or the
        // harness did.
        if (window->isVisible())
            window->hide();
        // Slots run in the order of connection, so the window is shown first. deleteLater leaves
        // the splash alive for the close() that follows its signal.
        QObject::connect(splash, &SplashWindow::finished, window.get(), &QWidget::show);
        QObject::connect(splash, &SplashWindow::finished, splash, &QObject::deleteLater);
        // Only starts the animation and returns; it plays during the event loop below.
        splash->run(splashDurationFromEnv());
        if (qEnvironmentVariableIsSet(envswitch::kShowDebug))
            util::trace("[splash] w.visible=%d splash.visible=%d\n", window->isVisible() ? 1 : 0,
                         splash->isVisible() ? 1 : 0);
    } else {
        window->show();
    }
    const WindowModeOutcome mode = hooks.windowMode ? hooks.windowMode(*window, QCoreApplication::arguments())
                                                    : WindowModeOutcome();
    // A code of 0 counts as set here too, and the run ends without entering the event loop.
    if (mode.exitCode) {
        startExitWatchdog(*mode.exitCode);
        window.reset();
        return *mode.exitCode;
    }
    // The timed hooks and test hooks belong to a normal run; a window mode that took effect goes
    // without them.
    if (!mode.applied) {
        if (hooks.timedHooks)
            hooks.timedHooks(*window, QCoreApplication::arguments());
        armStartupTestHooks();
    }

    const int code = app.exec();
    // A test mode's result need not wait for the pool; a hanging worker
    // still cannot keep the process alive past the watchdog.
    if (mode.applied)
        startExitWatchdog(code);
    else
        startBoundedShutdown(code);
    // Destroyed while the application object still exists, as widgets need it, and after the
    // shut-down guard has started.
    window.reset();
    return code;
}
