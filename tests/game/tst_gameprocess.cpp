#include "foundation/RiviviziConfig.h"
#include "game/GameRivivizi.h"
#include "game/TokenMask.h"
#include "tests/support/GameStandIn.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

// Runs the game stand-in through the launcher's process handling: the
// command line is ready made, everything after the start is the real thing.
class GameProcessTest : public QObject {
    Q_OBJECT

private:
    // One instance serves the whole class, so secrets, recent lines and connections outlive a
    // single test unless they are cleared.
    GameRivivizi* game = GameRivivizi::instance();
    int m_controlCount = 0;

    // A control file for the stand-in: one "key=value" per line.
    QString control(const QStringList& lines)
    {
        // The counter gives each run its own file, so a second start within one test does not
        // overwrite the settings of the first. The file is closed when the function returns, which
        // puts the text on disk before the process starts.
        const QString path = QDir::tempPath() + QStringLiteral("/control-%1.properties").arg(++m_controlCount);
        QFile f(path);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(lines.join(QLatin1Char('\n')).toUtf8());
        return path;
    }

    bool start(const QStringList& controlLines, QString* error = nullptr)
    {
        // Clears the state of the previous run, so it has to come before startProcess().
        game->resetRun(QStringLiteral("stub-1.0"), QStringLiteral("stub-1.0"));
        game->javaPath = gamestub::javaExecutable();
        // The -D property must stand before the main class, since Java passes what follows the
        // class name to the program as plain arguments.
        const QStringList args{QStringLiteral("-Dgamestub.control=") + control(controlLines),
                               QStringLiteral("-cp"), gamestub::jarPath(), gamestub::mainClass()};
        return game->startProcess(gamestub::javaExecutable(), args, error);
    }

    static QStringList texts(const QSignalSpy& spy)
    {
        QStringList out;
        for (const QList<QVariant>& args : spy)
            out << args.at(0).toString();
        return out;
    }

    // Signal names in the order they arrived.
    struct Order : QObject {
        // The lambdas use this object as their context, so the connections end with it when the
        // test returns, although the game object lives on.
        QStringList names;
        explicit Order(GameRivivizi* g)
        {
            connect(g, &GameRivivizi::started, this, [this] { names << QStringLiteral("started"); });
            connect(g, &GameRivivizi::windowReady, this, [this] { names << QStringLiteral("windowReady"); });
            connect(g, &GameRivivizi::crashed, this, [this] { names << QStringLiteral("crashed"); });
            connect(g, &GameRivivizi::exited, this, [this](int code) { names << QStringLiteral("exited %1").arg(code); });
        }
    };

private slots:
    // Qt Test calls this before each test function and each data row. Old crash reports are
    // removed because a report alone is enough for a run to count as crashed, as
    // crashReportWithCleanExit() shows.
    void init()
    {
        RiviviziConfig& c = RiviviziConfig::instance();
        c.gameDir = QDir::homePath() + QStringLiteral("/.minecraft");
        c.playSeconds = 0;
        c.lastPlayAt = 0;
        c.launchCount = 0;
        game->m_secrets.clear();
        QDir(c.gameDir + QStringLiteral("/crash-reports")).removeRecursively();
    }

    void playTimeCountsFromTheWindow()
    {
        Order order(game);
        QElapsedTimer clock;
        qint64 windowAt = -1;
        connect(game, &GameRivivizi::windowReady, this, [&] { windowAt = clock.elapsed(); });
        QSignalSpy exited(game, &GameRivivizi::exited);
        clock.start();
        QString error;
        QVERIFY2(start({"print=booting", "lineDelayMs=1200", "print.1=[Render thread/INFO]: Setting user: Steve",
                        "print.2=[Render thread/INFO]: Backend library: LWJGL version 3.3.1"},
                       &error),
                 qPrintable(error));
        // Checked before the wait: the launch is counted by the time the start returns, not when
        // the game ends.
        QCOMPARE(RiviviziConfig::instance().launchCount, qint64(1));
        QVERIFY(exited.wait(20000));
        // playSeconds holds whole seconds while the clock gives milliseconds, so up to 1000 ms of
        // difference is allowed: 1 s counted against 1250 ms seen differs by 250 and passes.
        const qint64 afterWindow = clock.elapsed() - windowAt;

        QCOMPARE(order.names, (QStringList{"started", "windowReady", "exited 0"}));
        const RiviviziConfig& c = RiviviziConfig::instance();
        // Counted from the marker, not from the start (which came 1.2 s earlier).
        QVERIFY2(qAbs(c.playSeconds * 1000 - afterWindow) <= 1000,
                 qPrintable(QStringLiteral("%1 s counted, %2 ms seen").arg(c.playSeconds).arg(afterWindow)));
        QVERIFY(qAbs(c.lastPlayAt - QDateTime::currentSecsSinceEpoch()) <= 5);
    }

    void runWithoutWindowCrashes()
    {
        // Two ways of masking are covered. This token is known to the launcher beforehand, while
        // the value after --accessToken below is not in the list and has to be recognised by the
        // option in front of it.
        game->m_secrets = QStringList{QStringLiteral("eyJhbGciOiJIUzI1NiJ9.secretpart")};
        QStringList lines{"exit=3", "print=(Session ID is token:eyJhbGciOiJIUzI1NiJ9.secretpart:0f1e2d)",
                          "print.1=--username Alex --accessToken anotherSecretValue --version 1.8.9"};
        for (int i = 2; i <= 402; ++i)
            lines << QStringLiteral("print.%1=line %1").arg(i);
        Order order(game);
        QSignalSpy log(game, &GameRivivizi::logLine);
        QSignalSpy crashed(game, &GameRivivizi::crashed);
        QSignalSpy exited(game, &GameRivivizi::exited);
        QVERIFY(start(lines));
        QVERIFY(exited.wait(20000));

        // crashed comes before exited, so waiting for exited is enough to have the analysis at
        // hand.
        QCOMPARE(order.names, (QStringList{"started", "crashed", "exited 3"}));
        // Without a window there is no play time and no last play date, but the launch itself
        // still counts.
        QCOMPARE(RiviviziConfig::instance().playSeconds, qint64(0));
        QCOMPARE(RiviviziConfig::instance().lastPlayAt, qint64(0));
        QCOMPARE(RiviviziConfig::instance().launchCount, qint64(1));
        const CrashAnalysis a = crashed.first().at(0).value<CrashAnalysis>();
        QCOMPARE(a.title, QStringLiteral("游戏进程异常退出（代码 3）"));
        // 403 lines printed, the last 400 kept.
        QCOMPARE(game->recentLines.size(), 400);
        QCOMPARE(game->recentLines.first(), QStringLiteral("line 3"));
        QCOMPARE(game->recentLines.last(), QStringLiteral("line 402"));

        const QString all = texts(log).join(QLatin1Char('\n'));
        // Only the token is replaced; the text on both sides of it stays readable.
        QVERIFY(all.contains(QLatin1String("token:********:0f1e2d")));
        QVERIFY(!all.contains(QLatin1String("secretpart")));
        QVERIFY(!all.contains(QLatin1String("anotherSecretValue")));
        QVERIFY(all.contains(QStringLiteral("[启动器] 检测到异常退出：游戏进程异常退出（代码 3）")));
    }

    void crlfAndLongLines()
    {
        const QString longFile = QDir::tempPath() + QStringLiteral("/long.txt");
        const QByteArray longLine(70 * 1024, 'x');
        {
            QFile f(longFile);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(longLine + "\nafter long\n");
        }
        QSignalSpy log(game, &GameRivivizi::logLine);
        QSignalSpy exited(game, &GameRivivizi::exited);
        // The doubled backslash puts the two characters "\r" into the control file, which the Java
        // properties format reads as a carriage return. The empty print.1 asks for an empty line,
        // which must survive between the other two.
        QVERIFY(start({"print=alpha\\r", "print.1=", "print.2=beta\\r", "printFile=" + longFile}));
        QVERIFY(exited.wait(20000));

        QStringList lines = texts(log);
        // Positions are looked up and not assumed, as the log can hold other lines too. The long
        // line then has to fill the space between "beta" and "after long"; joining its pieces
        // shows that no byte was lost or doubled at a cut.
        const int alpha = lines.indexOf(QStringLiteral("alpha"));
        QVERIFY(alpha >= 0);
        QCOMPARE(lines.mid(alpha, 3), (QStringList{"alpha", "", "beta"}));
        const int after = lines.indexOf(QStringLiteral("after long"));
        QVERIFY(after > alpha + 3);
        // The long line arrives whole or in pieces, never beyond the buffer limit plus one read.
        QCOMPARE(lines.mid(alpha + 3, after - alpha - 3).join(QString()), QString::fromLatin1(longLine));
        for (const QString& line : lines)
            QVERIFY(!line.contains(QLatin1Char('\r')));
        QVERIFY(game->recentLines.contains(QStringLiteral("")));
    }

    // A line far longer than the cut, made of tokens with one separator
    // between them, so wherever the pieces are cut one would split a token
    // unless the cut avoids it: no piece shown may hold a token's start or
    // end, nor half a character.
    void tokenAcrossTheCutIsNeverShown_data()
    {
        QTest::addColumn<QByteArray>("separator");
        QTest::newRow("ascii between tokens") << QByteArray("x");
        QTest::newRow("multi-byte character between tokens") << QByteArray("\xe4\xb8\xad");
    }

    void tokenAcrossTheCutIsNeverShown()
    {
        // The token has 39 bytes and the separator one or three, so 39 of every 40 or 42 bytes lie
        // inside a token. A cut made at a fixed size would almost surely split one.
        QFETCH(QByteArray, separator);
        const QString token = QStringLiteral("eyJhbGciOiJIUzI1NiJ9.secret-token-value");
        game->m_secrets = QStringList{token};
        QByteArray line;
        while (line.size() < 300 * 1024)
            line += token.toUtf8() + separator;
        const QString longFile = QDir::tempPath() + QStringLiteral("/token-line.txt");
        {
            QFile f(longFile);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(line + "\nafter\n");
        }
        QSignalSpy log(game, &GameRivivizi::logLine);
        QSignalSpy exited(game, &GameRivivizi::exited);
        QVERIFY(start({"printFile=" + longFile}));
        QVERIFY(exited.wait(20000));
        const QStringList lines = texts(log);
        int pieces = 0;
        for (const QString& shown : lines) {
            // The first and last four characters are searched for because half a token would no
            // longer match the whole secret and would slip past the masking.
            QVERIFY2(!shown.contains(token.left(4)) && !shown.contains(token.right(4)), qPrintable(shown.left(80)));
            // U+FFFD is what decoding puts in place of a broken UTF-8 sequence, so it would reveal
            // a cut inside the three-byte separator.
            QVERIFY(!shown.contains(QChar(0xFFFD)));
            pieces += shown.startsWith(tokenmask::placeholder()) ? 1 : 0;
        }
        // Shown whole, the line would begin with the placeholder just once. Four or more such
        // beginnings prove that it was cut several times and that the checks above had real cuts
        // to look at.
        QVERIFY(pieces >= 4);
        QVERIFY(lines.contains(QStringLiteral("after")));
        game->m_secrets.clear();
    }

    void cleanExitWithMarkerIsNoCrash()
    {
        Order order(game);
        QSignalSpy exited(game, &GameRivivizi::exited);
        // Exception text in the output is not enough for a crash when the exit code is 0.
        QVERIFY(start({"print=Exception in thread \"main\" java.lang.IllegalStateException: fine"}));
        QVERIFY(exited.wait(20000));
        QCOMPARE(order.names, (QStringList{"started", "exited 0"}));
    }

    void crashReportWithCleanExit()
    {
        const QString report = RiviviziConfig::instance().gameDir + QStringLiteral("/crash-reports/crash-stub.txt");
        QSignalSpy crashed(game, &GameRivivizi::crashed);
        QSignalSpy exited(game, &GameRivivizi::exited);
        QVERIFY(start({"crashReport=" + report}));
        QVERIFY(exited.wait(20000));
        QCOMPARE(crashed.size(), 1);
        const CrashAnalysis a = crashed.first().at(0).value<CrashAnalysis>();
        QCOMPARE(a.reportPath, report);
        QCOMPARE(a.title, QStringLiteral("IllegalStateException: stand-in failure"));
    }

    void stopKillsAGameThatIgnoresTerminate()
    {
        Order order(game);
        QSignalSpy exited(game, &GameRivivizi::exited);
        QSignalSpy log(game, &GameRivivizi::logLine);
        QVERIFY(start({"hangOnTerm=true", "print=ready", "sleepMs=60000"}));
        QTRY_VERIFY_WITH_TIMEOUT(texts(log).contains(QStringLiteral("ready")), 20000);
        QElapsedTimer clock;
        clock.start();
        game->stop();
        // The wait is far shorter than the 60 s sleep, so an exit within it can only come from
        // stop().
        QVERIFY(exited.wait(10000));
        // The 3 s grace before the kill; coarse timers may fire up to 5 % early.
        QVERIFY2(clock.elapsed() >= 2700, qPrintable(QString::number(clock.elapsed())));
        // An end the user asked for is not reported as a crash, even though the process was
        // killed.
        QVERIFY(!order.names.contains(QStringLiteral("crashed")));
        QVERIFY(!game->isRunning());
    }

    void stopTimerSparesTheNextRun()
    {
        QSignalSpy exited(game, &GameRivivizi::exited);
        QSignalSpy crashed(game, &GameRivivizi::crashed);
        QSignalSpy log(game, &GameRivivizi::logLine);
        QVERIFY(start({"print=first", "sleepMs=60000"}));
        QTRY_VERIFY_WITH_TIMEOUT(texts(log).contains(QStringLiteral("first")), 20000);
        game->stop();
        QVERIFY(exited.wait(10000)); // ends on terminate, well inside 3 s
        QCOMPARE(crashed.size(), 0);

        // If the kill timer of the first run were still active, it would fire about 3 s after
        // stop() and hit this process. At 3.5 s that moment has passed, while the 4.5 s sleep
        // keeps the game alive for the check.
        QVERIFY(start({"print=second", "sleepMs=4500"}));
        QTest::qWait(3500); // past the first run's kill timer
        QVERIFY(game->isRunning());
        // The spy already holds the first run's exit, but wait() needs a new signal. The last
        // entry therefore belongs to the second run, and its code 0 shows that it ended by itself.
        QVERIFY(exited.wait(20000));
        QCOMPARE(exited.last().at(0).toInt(), 0);
    }

    void startThatFails()
    {
        Order order(game);
        QSignalSpy exited(game, &GameRivivizi::exited);
        // startProcess() is called directly because start() always uses the real Java path, so the
        // reset has to be done here as well.
        game->resetRun(QStringLiteral("x"), QStringLiteral("x"));
        QString error;
        QVERIFY(!game->startProcess(QDir::tempPath() + QStringLiteral("/no-such-java"), {}, &error));
        // The prefix is 12 characters long, so a greater size means that a reason follows it.
        QVERIFY2(error.startsWith(QStringLiteral("Java 进程启动失败：")) && error.size() > 12, qPrintable(error));
        // A failed start still reports exited, with -1, but neither started nor crashed. The
        // comparison is retried because the signal may arrive only once the event loop runs.
        QTRY_COMPARE(order.names, (QStringList{"exited -1"}));
        QCOMPARE(RiviviziConfig::instance().launchCount, qint64(0));
    }
};

VR_TEST_MAIN(GameProcessTest)
#include "tst_gameprocess.moc"
