// Start-up and shutdown of the real program (run as a child in the test's
// own folders), and the pieces it installs: the crash log, the wheel guard,
// the splash and the values read from the environment.
#include "app/ComboWheelGuard.h"
#include "app/CrashLog.h"
#include "app/SplashWindow.h"
#include "app/Startup.h"
#include "tests/support/LauncherRun.h"
#include "tests/support/TestMain.h"
#include "ui/QuickLayer.h"

#include <QComboBox>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>
#include <stdexcept>

namespace {

// A file that cannot be opened reads as empty, so a missing log fails the content checks that
// follow and needs no check of its own.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Throws through a noexcept boundary: std::terminate follows.
void throwIt()
{
    throw std::runtime_error("escaped");
}

void throwThroughNoexcept() noexcept
{
    throwIt();
}

// Starts from an empty environment and holds only the given variables, not those of this process.
QProcessEnvironment envWith(std::initializer_list<std::pair<const char*, QString>> values)
{
    QProcessEnvironment env;
    for (const auto& v : values)
        env.insert(QString::fromLatin1(v.first), v.second);
    return env;
}

} // namespace

class StartupTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> m_env;

    // The crash log and the diagnostics log are expected beside the configuration file, so both
    // paths are built from here.
    QString configFolder() const { return QFileInfo(launcherConfigPath(*m_env)).path(); }

    // A configuration that start-up itself never saves.
    QJsonObject quietConfig(const QJsonObject& extra = QJsonObject()) const
    {
        QJsonObject c{{QStringLiteral("splashAnim"), false}};
        // Inserted after the default, so a test that needs the splash can pass splashAnim as true
        // and override it.
        for (auto it = extra.begin(); it != extra.end(); ++it)
            c.insert(it.key(), it.value());
        return c;
    }

private slots:
    void initTestCase()
    {
        m_env = std::make_unique<TestEnv>();
        QVERIFY(m_env->isValid());
    }

    void showDebugLines_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("accent");
        QTest::addColumn<QString>("background");
        // The background follows the dark flag alone; the accent is replaced only where the stored
        // value is an earlier default.
        QTest::newRow("earlier default accent") << "#4C9A24" << false << "#167cd6" << "#f2f6fd";
        QTest::newRow("lower case earlier accent") << "#2e7d3b" << true << "#167cd6" << "#0e1319";
        QTest::newRow("blue preset kept") << "#1D5BD6" << false << "#1D5BD6" << "#f2f6fd";
        QTest::newRow("violet preset kept") << "#8A4FD8" << true << "#8A4FD8" << "#0e1319";
        QTest::newRow("own accent kept") << "#ff8800" << false << "#ff8800" << "#f2f6fd";
    }

    // The three lines come in order with the configuration's values, and the
    // migrated accent is never written back.
    // Qt's own dialogs speak Chinese once its catalogue is loaded.
    void qtDialogsInChinese()
    {
        // Loads the catalogue into this test process, not into a child run.
        QVERIFY(installQtTranslations());
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
        // Checks only that a translation exists, without fixing the catalogue's exact wording.
        QVERIFY(QCoreApplication::translate("QFileDialog", "File &name:") != QStringLiteral("File &name:"));
    }

    void showDebugLines()
    {
        QFETCH(QString, stored);
        QFETCH(bool, dark);
        QFETCH(QString, accent);
        QFETCH(QString, background);
        writeLauncherConfig(*m_env, quietConfig({{QStringLiteral("accentColor"), stored},
                                                 {QStringLiteral("darkTheme"), dark},
                                                 {QStringLiteral("splashAnim"), true},
                                                 {QStringLiteral("animations"), true}}));
        // Taken as raw bytes, so even a rewrite that changed only the formatting would fail the
        // comparison after the run.
        const QByteArray before = readAll(launcherConfigPath(*m_env));
        const LauncherRun run = runLauncherProgram({}, 60000,
                                            envWith({{"MARROW_SHOW_DEBUG", "1"},
                                                     {"MARROW_SPLASH_MS", "400"},
                                                     {"MARROW_QUIT_AFTER_MS", "1500"}}));
        QVERIFY2(run.finished && run.exitCode == 0, qPrintable(describe(run)));
        // The closing newline is part of the search, so a path or colour with something extra
        // behind it does not match.
        const int cfg = run.err.indexOf(QStringLiteral("[cfg] animations=1 path=") + launcherConfigPath(*m_env) + "\n");
        const int theme = run.err.indexOf(QStringLiteral("[theme] accent=%1 bg=%2\n").arg(accent, background));
        const int splash = run.err.indexOf(QStringLiteral("[splash] w.visible=0 splash.visible=1\n"));
        // A missing line has index -1. With cfg at 0 or more and each later index greater than the
        // one before, all three lines are present and in order.
        QVERIFY2(cfg >= 0 && theme > cfg && splash > theme, qPrintable(describe(run)));
        QCOMPARE(readAll(launcherConfigPath(*m_env)), before);
    }

    void diagnosticsLogFollowsDebugMode_data()
    {
        QTest::addColumn<bool>("debugMode");
        QTest::newRow("on") << true;
        QTest::newRow("off") << false;
    }

    void diagnosticsLogFollowsDebugMode()
    {
        QFETCH(bool, debugMode);
        const QString log = configFolder() + QStringLiteral("/download-diag.log");
        // The two rows share this file, and the log left by the "on" row would make the "off" row
        // fail.
        QFile::remove(log);
        writeLauncherConfig(*m_env, quietConfig({{QStringLiteral("debugMode"), debugMode}}));
        const LauncherRun run = runLauncherProgram({}, 60000, envWith({{"MARROW_QUIT_AFTER_MS", "300"}}));
        QVERIFY2(run.finished && run.exitCode == 0, qPrintable(describe(run)));
        // The message and the file must both follow the setting: both present or both absent.
        QCOMPARE(run.err.contains(QStringLiteral("[diag] 下载诊断日志已启用: ") + log), debugMode);
        QCOMPARE(QFileInfo::exists(log), debugMode);
    }

    // Every start appends its line; nothing is ever truncated.
    void crashLogAppendsStartLines()
    {
        const QString log = configFolder() + QStringLiteral("/rivivizi-crash.log");
        QFile::remove(log);
        writeLauncherConfig(*m_env, quietConfig());
        // A bare --install ends with code 1, and even such a short run has to leave its start
        // line. The second run shows whether the first line survives.
        for (int i = 0; i < 2; ++i) {
            const LauncherRun run = runLauncherProgram({"--install"});
            QCOMPARE(run.exitCode, 1);
        }
        const QStringList lines = QString::fromUtf8(readAll(log)).split(QLatin1Char('\n'));
        // Two lines that each end in a newline split into three pieces, the last one empty. A cut
        // or unfinished line would change that.
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.last(), QString());
        const QRegularExpression start(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d 启动器启动$"));
        QVERIFY(start.match(lines.at(0)).hasMatch());
        QVERIFY(start.match(lines.at(1)).hasMatch());
    }

    // This test program plays the process that dies: see main() below.
    void terminateLineIsTheLastLine()
    {
        QProcess child;
        // Copied from this process, so the child works in the same test folders and writes its log
        // where the check below looks.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // main() sees this variable and runs terminateChild() instead of the tests; without it the
        // child would start the whole suite again.
        env.insert(QStringLiteral("VR_STARTUP_TERMINATE_CHILD"), QStringLiteral("1"));
        // In an AddressSanitizer build, handle_abort=0 leaves the abort to the system, so the
        // child dies by signal as in a plain build. Other builds ignore the variable.
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0:handle_abort=0"));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), QStringList());
        // Each crash-log line is synced to the disk, which a busy machine can hold up for long.
        QVERIFY(child.waitForFinished(180000));
        // Shows that the process really died; a handler that wrote the line and then exited
        // normally would fail here.
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        // Below the configuration folder come the organisation name and the application name, as
        // terminateChild() sets them.
        const QByteArray log = readAll(m_env->configHome() + QStringLiteral("/VelmarRivivizi/VelmarRivivizi/rivivizi-crash.log"));
        const QByteArray line = QStringLiteral("std::terminate：未捕获异常，或 noexcept 函数里抛出了异常\n").toUtf8();
        // Counted in UTF-8: 16 characters of three bytes make 48, and the 14 of "std::terminate",
        // the 10 of " noexcept " with its blanks and the newline make 25.
        QCOMPARE(line.size(), 73);
        // The start line must come directly before it and nothing after it, so the log ends with
        // the reason for the crash.
        QVERIFY2(log.endsWith("启动器启动\n" + line), log.constData());
    }

    void exitCodeAndBoundedShutdown_data()
    {
        QTest::addColumn<bool>("stuckTask");
        QTest::newRow("clean") << false;
        QTest::newRow("a pool task that never ends") << true;
    }

    void exitCodeAndBoundedShutdown()
    {
        QFETCH(bool, stuckTask);
        writeLauncherConfig(*m_env, quietConfig());
        // 7 is neither success nor the 1 of a failed --install, so it can only come from the
        // requested quit code.
        QProcessEnvironment extra = envWith({{"MARROW_QUIT_AFTER_MS", "400"}, {"MARROW_QUIT_CODE", "7"}});
        if (stuckTask)
            extra.insert(QStringLiteral("MARROW_STUCK_TASK"), QStringLiteral("1"));
        // Started before the launch, so the measured time includes start-up of the child as well
        // as its shutdown.
        QElapsedTimer clock;
        clock.start();
        const LauncherRun run = runLauncherProgram({}, 30000, extra);
        QVERIFY2(run.finished, qPrintable(describe(run)));
        // Holds for the stuck task too: cutting the shutdown short must not replace the program's
        // exit code.
        QCOMPARE(run.exitCode, 7);
        // Start-up, 0.4 s of loop, at most 1.2 s of pool wait and the 2.5 s watchdog.
        QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
    }

    void splashDuration_data()
    {
        QTest::addColumn<QByteArray>("value");
        // Tells an unset variable from one set to an empty value, which the value column alone
        // cannot express.
        QTest::addColumn<bool>("set");
        QTest::addColumn<int>("duration");
        QTest::newRow("unset") << QByteArray() << false << 1500;
        QTest::newRow("empty") << QByteArray() << true << 1500;
        QTest::newRow("zero") << QByteArray("0") << true << 1500;
        // A negative number counts as no number and gives the default of 1500; it is not raised to
        // 400 as a short positive one is.
        QTest::newRow("negative") << QByteArray("-5") << true << 1500;
        QTest::newRow("word") << QByteArray("abc") << true << 1500;
        QTest::newRow("short raised") << QByteArray("200") << true << 400;
        QTest::newRow("long") << QByteArray("3000") << true << 3000;
    }

    void splashDuration()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, set);
        QFETCH(int, duration);
        if (set)
            qputenv("MARROW_SPLASH_MS", value);
        else
            qunsetenv("MARROW_SPLASH_MS");
        SplashWindow splash;
        // The value passes through splashDurationFromEnv() and then run(), and the test sees only
        // the outcome of both.
        splash.run(splashDurationFromEnv());
        QCOMPARE(splash.duration(), duration);
        // Cleared again so that the value does not carry over to later tests or the programs they
        // start.
        qunsetenv("MARROW_SPLASH_MS");
    }

    // Centred on the screen before its first frame, not moved there later.
    void splashCentredFromTheStart()
    {
        SplashWindow splash;
        const QPoint centre = QGuiApplication::primaryScreen()->availableGeometry().center();
        QRect expected(QPoint(0, 0), splash.size());
        // moveCenter() settles the odd pixel of even sizes the way QRect does; halving by hand
        // could be one pixel off.
        expected.moveCenter(centre);
        // Compared once before show() and once after the window is exposed, so a later jump into
        // place would be noticed.
        QCOMPARE(splash.pos(), expected.topLeft());
        splash.show();
        QVERIFY(QTest::qWaitForWindowExposed(&splash));
        QCOMPARE(splash.pos(), expected.topLeft());
    }

    void windowSize_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QSize>("size");
        QTest::newRow("resizes") << QByteArray("1600x900") << QSize(1600, 900);
        // Width and height each have a lower limit, and falling below one of them rejects the
        // whole value.
        QTest::newRow("too narrow") << QByteArray("400x900") << QSize();
        QTest::newRow("too low") << QByteArray("1600x300") << QSize();
        QTest::newRow("one part") << QByteArray("1600") << QSize();
        QTest::newRow("three parts") << QByteArray("1600x900x2") << QSize();
        QTest::newRow("no width") << QByteArray("x900") << QSize();
    }

    void windowSize()
    {
        QFETCH(QByteArray, value);
        QFETCH(QSize, size);
        qputenv("MARROW_WIN_SIZE", value);
        const std::optional<QSize> got = windowSizeFromEnv();
        // A rejected value arrives as an empty optional and becomes QSize(), which is invalid and
        // so differs from any accepted size.
        QCOMPARE(got.value_or(QSize()), size);
        qunsetenv("MARROW_WIN_SIZE");
    }

    void statusTexts_data()
    {
        QTest::addColumn<double>("progress");
        QTest::addColumn<QString>("status");
        // An empty result means that the text on screen stays as it is. The first change comes
        // only above 0.40.
        QTest::newRow("0.40 keeps the first text") << 0.40 << QString();
        QTest::newRow("0.41") << 0.41 << QStringLiteral("正在准备界面…");
        QTest::newRow("0.86") << 0.86 << QStringLiteral("正在准备界面…");
        QTest::newRow("0.87") << 0.87 << QStringLiteral("马上就好…");
    }

    void statusTexts()
    {
        QFETCH(double, progress);
        QFETCH(QString, status);
        QCOMPARE(SplashWindow::statusAt(progress), status);
    }

    // 400 ms of progress, 150 ms of "准备就绪", a 200 ms fade, one finished.
    void splashRunsToTheEnd()
    {
        SplashWindow splash;
        // Connected before run(), so no signal can be missed and the count covers the splash's
        // whole life.
        QSignalSpy finished(&splash, &SplashWindow::finished);
        splash.show();
        QElapsedTimer clock;
        clock.start();
        // Below the minimum, so run() raises it to 400 ms. With 150 ms of ready text and a 200 ms
        // fade the nominal total is 750 ms.
        splash.run(100);
        QVERIFY(finished.wait(10000));
        // Not cut short. The bound leaves room for Qt's clocks: an animation
        // counts from the animation timer's last frame (up to a frame before
        // start()), and a coarse single-shot timer may fire 5 % early.
        QVERIFY2(clock.elapsed() >= 700, qPrintable(QString::number(clock.elapsed())));
        // The fade must already have reached zero when finished is emitted.
        QCOMPARE(splash.fadeValue(), 0.0);
        // Time for a second signal to turn up, which the count on the next line would show as 2.
        QTest::qWait(300);
        QCOMPARE(finished.size(), 1);
        QVERIFY(!splash.isVisible());
        auto* layer = splash.findChild<QuickLayer*>();
        // The status and progress read below come from the QML root, so the layer must exist and
        // be loaded first.
        QVERIFY(layer && layer->isLoaded());
        QCOMPARE(layer->rootProperty("status").toString(), QStringLiteral("准备就绪"));
        QCOMPARE(layer->rootProperty("progress").toDouble(), 1.0);
    }

    void fadeIsClamped()
    {
        SplashWindow splash;
        splash.setFade(3);
        QCOMPARE(splash.fadeValue(), 1.0);
        splash.setFade(-1);
        QCOMPARE(splash.fadeValue(), 0.0);
        // NaN compares false with both bounds, so clamping by comparisons alone can let it
        // through. Here it has to end as 0.
        splash.setFade(std::nan(""));
        QCOMPARE(splash.fadeValue(), 0.0);
    }

    // The real program's splash pictures, one run per theme.
    void splashPictures_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void splashPictures()
    {
        QFETCH(bool, dark);
        const QString folder = QStringLiteral(VR_BUILD_DIR) + QStringLiteral("/screenshots");
        QDir().mkpath(folder);
        const QString prefix = folder + (dark ? QStringLiteral("/splash-dark") : QStringLiteral("/splash-light"));
        // Pictures of an earlier run would otherwise pass the checks although this run had saved
        // none.
        for (int ms : {120, 420, 800})
            QFile::remove(QStringLiteral("%1-%2.png").arg(prefix).arg(ms));
        writeLauncherConfig(*m_env, quietConfig({{QStringLiteral("splashAnim"), true}, {QStringLiteral("darkTheme"), dark}}));
        // The last picture, at 800 ms, falls well inside the 1500 ms splash, and the program quits
        // only at 2500 ms.
        const LauncherRun run = runLauncherProgram({}, 60000,
                                            envWith({{"MARROW_SPLASH_SHOT", prefix}, {"MARROW_SPLASH_MS", "1500"},
                                                     {"MARROW_QUIT_AFTER_MS", "2500"}}));
        QVERIFY2(run.finished && run.exitCode == 0, qPrintable(describe(run)));
        for (int ms : {120, 420, 800}) {
            const QImage shot(QStringLiteral("%1-%2.png").arg(prefix).arg(ms));
            QVERIFY2(!shot.isNull(), qPrintable(describe(run)));
            // The saved image is in device pixels; dividing by its pixel ratio gives the logical
            // window size.
            QCOMPARE(shot.size() / shot.devicePixelRatio(), QSize(500, 244));
        }
    }

    // The scene-graph choice: software unless MARROW_QUICK_GL is present,
    // whatever its value.
    void quickBackend_data()
    {
        QTest::addColumn<bool>("set");
        QTest::addColumn<bool>("software");
        QTest::newRow("unset") << false << true;
        // The value 0 does not switch it off again: the variable's presence alone counts.
        QTest::newRow("set to 0") << true << false;
    }

    void quickBackend()
    {
        QFETCH(bool, set);
        QFETCH(bool, software);
        const QString log = m_env->cacheHome() + QStringLiteral("/VelmarRivivizi/VelmarRivivizi/diagnostics/tolvinlauncher_qml.log");
        // Both rows read the same log, and a "backend=software" left by the first would make the
        // second fail.
        QFile::remove(log);
        // The splash is turned on so that a QML layer is loaded and reports its backend.
        writeLauncherConfig(*m_env, quietConfig({{QStringLiteral("splashAnim"), true}}));
        QProcessEnvironment extra = envWith({{"MARROW_QUIT_AFTER_MS", "600"}, {"MARROW_SPLASH_MS", "400"}});
        if (set)
            extra.insert(QStringLiteral("MARROW_QUICK_GL"), QStringLiteral("0"));
        const LauncherRun run = runLauncherProgram({}, 60000, extra);
        QVERIFY2(run.finished, qPrintable(describe(run)));
        const QString text = QString::fromUtf8(readAll(log));
        // Proves that the splash was logged in this run. Without it, an empty log would pass the
        // second row, which expects the software entry to be missing.
        QVERIFY2(text.contains(QStringLiteral("qrc:/qml/Splash.qml")), qPrintable(text));
        QCOMPARE(text.contains(QStringLiteral("backend=software")), software);
    }

    // An unfocused combo box lets the page scroll; a focused one takes the wheel.
    void wheelGuard()
    {
        ComboWheelGuard guard;
        // Installed on the application, the guard sees wheel events for every widget before the
        // widget does.
        qApp->installEventFilter(&guard);
        QScrollArea area;
        auto* page = new QWidget;
        auto* layout = new QVBoxLayout(page);
        // Puts the combo box about 200 px down, inside the 300 px view, while the 2000 px below it
        // give the page room to scroll.
        layout->addSpacing(200);
        auto* combo = new QComboBox;
        combo->addItems({"a", "b", "c", "d"});
        layout->addWidget(combo);
        layout->addSpacing(2000);
        area.setWidget(page);
        area.resize(300, 300);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        // Takes the focus away from the combo box, so the first wheel event tests the unfocused
        // case.
        area.setFocus();
        // An entry in the middle, so that a wheel step in either direction would change the index.
        combo->setCurrentIndex(1);

        const QPoint at = combo->rect().center();
        const auto wheel = [&](QWidget* target) {
            // An angle of -120 is one notch towards the user: the page scrolls down, or the combo
            // box goes to its next entry.
            QWheelEvent event(QPointF(at), QPointF(target->mapToGlobal(at)), QPoint(), QPoint(0, -120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(target, &event);
        };
        wheel(combo);
        QCOMPARE(combo->currentIndex(), 1);
        QVERIFY(area.verticalScrollBar()->value() > 0);

        // Remembered because the page has already moved; the second event must leave it exactly
        // there.
        const int scrolled = area.verticalScrollBar()->value();
        combo->setFocus();
        // Focus may arrive only after some events have been handled, so the second wheel event
        // waits for it.
        QTRY_VERIFY(combo->hasFocus());
        wheel(combo);
        // One notch moves from entry 1 to entry 2, and since the combo box took the event the page
        // stays put.
        QCOMPARE(combo->currentIndex(), 2);
        QCOMPARE(area.verticalScrollBar()->value(), scrolled);
        qApp->removeEventFilter(&guard);
    }

    void migratedAccent_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("result");
        // Matching ignores case and the result is always in lower case, so even the current
        // default written as #167CD6 comes back as #167cd6.
        for (const char* earlier : {"#4C9A24", "#2E7D3B", "#167CD6", "#167cd6", "#4c9a24"})
            QTest::newRow(earlier) << earlier << "#167cd6";
        // Presets come back exactly as stored, with their case unchanged.
        for (const char* preset : {"#1D5BD6", "#8A4FD8", "#1d5bd6"})
            QTest::newRow(preset) << preset << preset;
        QTest::newRow("other") << "#ff8800" << "#ff8800";
        // An empty or unreadable colour is passed through and not replaced by the default.
        QTest::newRow("empty") << "" << "";
        QTest::newRow("invalid") << "blue-ish" << "blue-ish";
    }

    void migratedAccent()
    {
        QFETCH(QString, stored);
        QFETCH(QString, result);
        // The leading :: is needed because the test slot has the same name and would hide the free
        // function.
        QCOMPARE(::migratedAccent(stored), result);
    }
};

// The child run of terminateLineIsTheLastLine: opens the crash log in this
// test's folders and dies through std::terminate.
static int terminateChild(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Both names must be set before openCrashLog(), since the log's folder is built from them and
    // the parent looks for it there.
    QCoreApplication::setApplicationName(QStringLiteral("VelmarRivivizi"));
    QCoreApplication::setOrganizationName(QStringLiteral("VelmarRivivizi"));
    // Has to come before the throw: it writes the start line that the parent expects just ahead of
    // the terminate line.
    openCrashLog();
    throwThroughNoexcept();
    // Not reached, as the call above ends the process. A return from it would give a normal exit,
    // which the parent reports as a failure.
    return 0;
}

// Written out instead of using the usual macro because this program has a second role as the child
// that crashes. The order matters: role, platform, folders, scene-graph backend, and only then the
// application.
int main(int argc, char** argv)
{
    // Decided before a TestEnv is made, so the child keeps the folders inherited from its parent.
    if (qEnvironmentVariableIsSet("VR_STARTUP_TERMINATE_CHILD"))
        return terminateChild(argc, argv);
    // A platform chosen by the caller is kept; otherwise the tests run without a display.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Made before the application, and therefore destroyed after it.
    auto env = std::make_unique<TestEnv>();
    // A separate exit code for missing test folders, returned before a single test has run.
    if (!env->isValid())
        return 3;
    // As the program does: no GL context is needed for the QML layers.
    QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    int result = 0;
    {
        // The inner block destroys the test object, and with it its own environment, before the
        // wait for pooled work.
        StartupTest tc;
        QTEST_SET_MAIN_SOURCE_PATH
        result = skipreport::exec(&tc, argc, argv);
    }
    // Runs while the application and the folders still exist, so tasks left in the pool can finish
    // with both in place.
    waitForPooledWork();
    return result;
}
#include "tst_startup.moc"
