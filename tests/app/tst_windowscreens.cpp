/*
 * Puts real windows into fixed states, grabs them and writes one PNG per state and theme, failing
 * a test when a grab holds too few colours. initTestCase must run first, as it sets the output
 * folder, the service addresses and the shared configuration that the later tests read. Each test
 * then builds its own MainWindow, waits until it is exposed, lets it settle and passes the grab to
 * save(). Because the configuration is one object for the process, a test that changes the tab
 * position puts it back afterwards.
 */
#include "app/CrashDialog.h"
#include "app/LaunchOverlay.h"
#include "app/MainWindow.h"
#include "foundation/RiviviziConfig.h"
#include "tests/support/GameStandIn.h"
#include "tests/support/TestEnv.h"
#include "tests/ui/UiTestMain.h"
#include "ui/AppFilters.h"
#include "ui/Motion.h"
#include "ui/PageHost.h"

#include <QDir>
#include <QJsonObject>
#include <QFile>
#include <QSet>
#include <QStackedWidget>

#ifndef VR_BUILD_DIR
#define VR_BUILD_DIR "."
#endif

// Pictures of the main window's states, the launch overlay and the crash
// dialog, one process per theme, written to <build>/screenshots.
class WindowScreensTest : public QObject {
    Q_OBJECT

    QString m_folder;
    // The home page's news panel fetches when the window first shows: its
    // feed host is a closed loopback port here.
    TestEnv m_env;

    // Ends each file name, so the two theme runs write side by side without overwriting each
    // other.
    QString theme() const { return themeDark ? QStringLiteral("dark") : QStringLiteral("light"); }

    // Saves the picture; fails when it is blank (one or two colours only).
    bool save(const QImage& shot, const QString& name)
    {
        QSet<QRgb> colours;
        for (int y = 0; y < shot.height(); y += 3)
            for (int x = 0; x < shot.width(); x += 3) {
                // Every third pixel each way is looked at, and more than 40 different colours are
                // needed to pass. The break leaves only the inner loop; later rows then stop after
                // their first pixel, so a 1200 by 780 grab rarely needs its 104,000 samples.
                colours.insert(shot.pixel(x, y));
                if (colours.size() > 40)
                    break;
            }
        if (colours.size() <= 40) {
            qWarning("%s is blank (%d colours)", qPrintable(name), int(colours.size()));
            return false;
        }
        return shot.save(m_folder + QStringLiteral("/window-%1-%2.png").arg(name, theme()));
    }

    // Keeps the event loop running for the whole time, so pending layout, painting and timers are
    // handled before a grab.
    static void settle(int ms = 700) { QTest::qWait(ms); }

private slots:
    void initTestCase()
    {
        QApplication::setQuitOnLastWindowClosed(false);
        // The window's pages may ask any service.
        m_env.fenceServices();
        m_env.pointServices(QJsonObject{{QStringLiteral("launcherContent"), QStringLiteral("http://127.0.0.1:9")}});
        // The app-wide filters as start-up installs them: they give the
        // widgets' own style sheets their dark colours.
        installAppFilters();
        m_folder = QStringLiteral(VR_BUILD_DIR) + QStringLiteral("/screenshots");
        QVERIFY(QDir().mkpath(m_folder));
        RiviviziConfig::instance().animations = false;
        RiviviziConfig::instance().gameDir = QDir::homePath() + QStringLiteral("/.minecraft");
    }

    void pages()
    {
        MainWindow w;
        // Both callbacks are replaced before the window is shown, so whatever it calls through
        // them has no effect on the test process.
        w.startCloseWatchdog = [] {};
        w.quitApplication = [] {};
        w.resize(1200, 780);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        for (int i = 0; i < 7; ++i) {
            w.switchPage(i);
            settle();
            QVERIFY(save(w.grab().toImage(), QStringLiteral("page%1").arg(i)));
        }
    }

    void railAndTabs()
    {
        // Set before the windows are constructed, so that both widths start with the tabs at the
        // top.
        RiviviziConfig::instance().tabPosition = QStringLiteral("top");
        for (int width : {930, 1200}) {
            MainWindow w;
            w.startCloseWatchdog = [] {};
            w.quitApplication = [] {};
            w.resize(width, 700);
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            settle();
            // 930 falls below the limit of 940 and is saved as narrow-rail; 1200 is saved as
            // wide-tabs.
            QVERIFY(save(w.grab().toImage(), width < 940 ? QStringLiteral("narrow-rail") : QStringLiteral("wide-tabs")));
        }
        RiviviziConfig::instance().tabPosition = QStringLiteral("left");
    }

    void maximized()
    {
        MainWindow w;
        w.startCloseWatchdog = [] {};
        w.quitApplication = [] {};
        w.showMaximized();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The window system may apply the maximized state after the window is exposed, so the test
        // waits for it.
        QTRY_VERIFY(w.isMaximized());
        settle();
        QVERIFY(save(w.grab().toImage(), QStringLiteral("maximized")));
    }

    void launchOverlay()
    {
        MainWindow w;
        w.startCloseWatchdog = [] {};
        w.quitApplication = [] {};
        w.resize(1200, 780);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QWidget* home = w.hosts()[0]->page();
        // The home page is the parent and owns the overlay, so it goes away with the window. No
        // game is started: the calls below feed it fixed values.
        auto* overlay = new LaunchOverlay(home);
        overlay->setGeometry(home->rect());
        overlay->begin(QStringLiteral("1.20.1-fabric-0.15.11"), QStringLiteral("Fabric"), 4096, 8);
        overlay->setJava(QStringLiteral("/opt/java/temurin-21-jre/bin/java"), 21);
        overlay->setFiles(TransferFigures{120, 0, 37, 0, 18 * 1024 * 1024, 58 * 1024 * 1024});
        overlay->setStage(QStringLiteral("补全游戏文件"));
        settle();
        QVERIFY(save(w.grab().toImage(), QStringLiteral("overlay-running")));
        // Failing the same overlay pictures the change from a running launch to a failed one, not
        // a fresh overlay.
        overlay->fail(QStringLiteral("找不到可用的 Java 运行时：请在设置里选择 Java 21，或让启动器自动下载。"));
        settle(300);
        QVERIFY(save(w.grab().toImage(), QStringLiteral("overlay-failed")));
    }

    void crashDialog_data()
    {
        QTest::addColumn<bool>("withReport");
        QTest::newRow("report") << true;
        QTest::newRow("log excerpt") << false;
    }

    void crashDialog()
    {
        QFETCH(bool, withReport);
        RiviviziConfig& config = RiviviziConfig::instance();
        // Built from whole seconds, so the launch time has no millisecond part when it is set
        // against file times.
        const QDateTime launch = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 3600);
        const QString reports = config.gameDir + QStringLiteral("/crash-reports");
        // Clears reports left by an earlier row or run, so the log excerpt row has only its lines
        // to go on.
        QDir(reports).removeRecursively();
        QStringList lines;
        if (withReport) {
            QDir().mkpath(reports);
            QVERIFY(QFile::copy(gamestub::fixturesDir() + QStringLiteral("/crash/mixin-conflict.txt"),
                                reports + QStringLiteral("/crash-2026-12-19_05.00.00-client.txt")));
            QFile f(reports + QStringLiteral("/crash-2026-12-19_05.00.00-client.txt"));
            // Setting a file time needs an open file, and ReadWrite keeps the copied report where
            // WriteOnly would empty it. The time is five seconds after the launch, so the report
            // dates from this run.
            QVERIFY(f.open(QIODevice::ReadWrite));
            f.setFileTime(launch.addSecs(5), QFileDevice::FileModificationTime);
        } else {
            for (int i = 1; i <= 30; ++i)
                lines << QStringLiteral("[12:00:%1] [Render thread/INFO]: line %2").arg(i, 2, 10, QLatin1Char('0')).arg(i);
            lines << QStringLiteral("java.lang.OutOfMemoryError: Java heap space");
        }
        const CrashAnalysis analysis = CrashAnalysis::analyze(config, QStringLiteral("1.20.1"), launch, 1,
                                                              QStringLiteral("/usr/lib/jvm/java-17/bin/java"), lines);
        MainWindow w;
        w.startCloseWatchdog = [] {};
        w.quitApplication = [] {};
        w.resize(1200, 780);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Declared after its parent window, so it is destroyed first; the other way round, the
        // window would delete an object on the stack.
        CrashDialog dialog(analysis, &w);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        settle();
        QVERIFY(save(dialog.grab().toImage(), withReport ? QStringLiteral("crash-report") : QStringLiteral("crash-log")));
        dialog.reject();
    }
};

VR_UI_TEST_MAIN(WindowScreensTest)
#include "tst_windowscreens.moc"
