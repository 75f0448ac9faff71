#include "game/InstallerProcess.h"
#include "tests/game/InstallerStandIn.h"
#include "tests/support/TestMain.h"

#include <QElapsedTimer>
#include <QFile>

class InstallerProcessTest : public QObject {
    Q_OBJECT

    TestEnv m_env;
    QString m_jar;
    QString m_record;

    QStringList recorded() const
    {
        QFile file(m_record);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private slots:
    void initTestCase()
    {
        QString error;
        m_jar = installerstub::build(m_env.tempDir(), &error);
        QVERIFY2(!m_jar.isEmpty(), qPrintable(error));
        m_record = m_env.tempDir() + QStringLiteral("/argv.txt");
    }

    void init()
    {
        installerstub::reset();
        QFile::remove(m_record);
        qputenv("INSTALLERSTUB_RECORD", m_record.toUtf8());
    }

    void cleanupTestCase() { installerstub::reset(); }

    void runsWithTheClientInstallArguments()
    {
        qputenv("INSTALLERSTUB_VERSION_ID", "1.20.1-forge-47.2.0");
        qputenv("INSTALLERSTUB_PRINT_CHARS", "12");
        const InstallerProcessResult result = installer::runHeadless(
            gamestub::javaExecutable(), m_jar, m_env.gameDir(), QStringLiteral("Forge"), 20000, 60000);
        QVERIFY2(result.ok, qPrintable(result.message));
        QCOMPARE(result.output, QStringLiteral("012345678901"));
        const QStringList lines = recorded();
        // The jar is on the second line and the arguments start on the third. The lookup by
        // value() yields an empty string on a short record, which fails the comparison instead of
        // crashing.
        QCOMPARE(lines.value(1), QStringLiteral("jar=") + m_jar);
        QCOMPARE(lines.mid(2, 2), QStringList({QStringLiteral("arg=--installClient"), QStringLiteral("arg=") + m_env.gameDir()}));
        QVERIFY(QFile::exists(m_env.gameDir() + QStringLiteral("/versions/1.20.1-forge-47.2.0/1.20.1-forge-47.2.0.json")));
    }

    void failureShowsExitCodeAndTheFirst200Characters_data()
    {
        QTest::addColumn<int>("chars");
        QTest::addColumn<QString>("message");
        QString first200;
        for (int i = 0; i < 200; ++i)
            first200.append(QChar('0' + i % 10));
        QTest::newRow("long output") << 500 << QStringLiteral("NeoForge 安装器退出码 3：") + first200;
        // With nothing printed the message also loses its colon.
        QTest::newRow("no output") << 0 << QStringLiteral("NeoForge 安装器退出码 3");
    }
    void failureShowsExitCodeAndTheFirst200Characters()
    {
        QFETCH(int, chars);
        QFETCH(QString, message);
        qputenv("INSTALLERSTUB_EXIT", "3");
        qputenv("INSTALLERSTUB_PRINT_CHARS", QByteArray::number(chars));
        const InstallerProcessResult result = installer::runHeadless(
            gamestub::javaExecutable(), m_jar, m_env.gameDir(), QStringLiteral("NeoForge"), 20000, 60000);
        QVERIFY(!result.ok);
        QCOMPARE(result.message, message);
        // Only the message is cut at 200 characters; the output field keeps all 500.
        QCOMPARE(result.output.size(), chars);
    }

    void killedWhenItRunsTooLong()
    {
        // The sleep is 60 s and the run limit 1.5 s. Finishing within 30 s shows the process was
        // killed and not waited for.
        qputenv("INSTALLERSTUB_SLEEP_MS", "60000");
        qputenv("INSTALLERSTUB_VERSION_ID", "never-written");
        QElapsedTimer clock;
        clock.start();
        const InstallerProcessResult result = installer::runHeadless(
            gamestub::javaExecutable(), m_jar, m_env.gameDir(), QStringLiteral("Forge"), 20000, 1500);
        QVERIFY(!result.ok);
        QCOMPARE(result.message, QStringLiteral("Forge 安装器运行超时"));
        QVERIFY(clock.elapsed() < 30000);
        QVERIFY(!QFile::exists(m_env.gameDir() + QStringLiteral("/versions/never-written")));
    }

    void missingJavaDoesNotStart()
    {
        const InstallerProcessResult result =
            installer::runHeadless(m_env.tempDir() + QStringLiteral("/no-such-java"), m_jar, m_env.gameDir(),
                                   QStringLiteral("Forge"), 20000, 60000);
        QVERIFY(!result.ok);
        QCOMPARE(result.message, QStringLiteral("无法启动 Java 运行安装器"));
    }

    void crashIsNoSuccess()
    {
        // A program that ends by a signal: no exit code, no success.
        const QString script = m_env.tempDir() + QStringLiteral("/crash.sh");
        QFile file(script);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The shell prints first and then kills itself with a signal it cannot catch, so there is
        // output but no exit code.
        file.write("#!/bin/sh\necho boom\nkill -9 $$\n");
        // Closing flushes the script, and Linux refuses to execute a file that is still open for
        // writing.
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const InstallerProcessResult result =
            installer::runHeadless(script, m_jar, m_env.gameDir(), QStringLiteral("Forge"), 20000, 60000);
        QVERIFY(!result.ok);
        // The output is put into the message as it is, with its line break.
        QCOMPARE(result.message, QStringLiteral("Forge 安装器异常终止：boom\n"));
    }
};

VR_TEST_MAIN(InstallerProcessTest)
#include "tst_installerprocess.moc"
