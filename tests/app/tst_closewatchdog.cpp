#include "app/MainWindow.h"
#include "foundation/RiviviziConfig.h"
#include "tests/support/LauncherRun.h"
#include "tests/support/SkipReport.h"
#include "tests/support/TestEnv.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QQuickWindow>
#include <QSemaphore>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <memory>

// The close sequence in real processes: the window's animated close quits
// the application, and the close watchdog ends the process 3.5 s later even
// when a worker never finishes.
namespace {

// A child process: one window, a pool worker that never ends, a close
// request after the first show; after the event loop it waits for the
// worker, as a careless shutdown would.
int runStuckChild(int argc, char** argv)
{
    QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software); // as start-up sets it
    QApplication app(argc, argv);
    RiviviziConfig::instance().animations = true;
    QSemaphore never;
    QThreadPool::globalInstance()->start([&never] { never.acquire(); });
    MainWindow window;
    window.show();
    QTimer::singleShot(600, &window, [&window] { window.close(); });
    const int code = app.exec();
    std::printf("quit %d\n", code);
    std::fflush(stdout);
    QThreadPool::globalInstance()->waitForDone(); // never returns
    return 7;
}

} // namespace

class CloseWatchdogTest : public QObject {
    Q_OBJECT

private slots:
    void stuckWorkerCannotKeepTheProcess()
    {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // The stuck worker is left behind on purpose.
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--stuck-child")});
        QVERIFY(child.waitForStarted(20000));
        QElapsedTimer sinceQuit;
        QByteArray out;
        QVERIFY(QTest::qWaitFor(
            [&] {
                out += child.readAllStandardOutput();
                return out.contains("quit ") || child.state() == QProcess::NotRunning;
            },
            60000));
        sinceQuit.start();
        QVERIFY2(out.contains("quit 0"), out.constData());
        QVERIFY(child.waitForFinished(10000));
        // The watchdog started at the quit, so the process ends at most
        // 3.5 s after it (a little slack for a loaded machine).
        QVERIFY2(sinceQuit.elapsed() <= 4500, qPrintable(QString::number(sinceQuit.elapsed())));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
    }

    void launcherQuitsAfterItsAnimatedClose()
    {
        TestEnv env;
        env.fenceServices();   // the launcher's pages may ask any service
        writeLauncherConfig(env, QJsonObject{{QStringLiteral("animations"), true}, {QStringLiteral("splashAnim"), false}});
        QProcessEnvironment extra;
        extra.insert(QStringLiteral("MARROW_QUIT_TEST"), QStringLiteral("1"));
        QElapsedTimer clock;
        clock.start();
        const LauncherRun run = runLauncherProgram({}, 60000, extra);
        QVERIFY2(run.finished, qPrintable(run.err));
        QCOMPARE(run.exitCode, 0);
    }
};

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--stuck-child") == 0)
        return runStuckChild(argc, argv);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    auto env = std::make_unique<TestEnv>();
    if (!env->isValid())
        return 3;
    QApplication app(argc, argv);
    CloseWatchdogTest tc;
    return skipreport::exec(&tc, argc, argv);
}
#include "tst_closewatchdog.moc"
