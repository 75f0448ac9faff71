#include "tests/support/GameStandIn.h"
#include "tests/support/TestMain.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTextStream>

class GameStandInTest : public QObject {
    Q_OBJECT

    QJsonObject readRecord(const QString& path)
    {
        QFile f(path);
        // A missing or unparsable record gives an empty object. The case then fails at its
        // comparisons, where the argument list comes out empty.
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(f.readAll()).object();
    }

    QString writeControl(const QString& name, const QString& body)
    {
        const QString path = QDir::temp().filePath(name);
        QFile f(path);
        // Opening for writing truncates the file, so nothing from an earlier data row remains. The
        // file is closed when this function returns, before a child can be started to read it.
        if (f.open(QIODevice::WriteOnly))
            f.write(body.toUtf8());
        return path;
    }

    QProcess* start(const QStringList& jvmArgs, const QStringList& gameArgs, const QString& control = QString())
    {
        auto* p = new QProcess(this);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Java takes the encoding of its command line from the locale on Unix. With a plain C
        // locale the Chinese and accented arguments could be damaged before the program sees them.
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        if (!control.isEmpty())
            env.insert(QStringLiteral("GAMESTUB_CONTROL"), control);
        p->setProcessEnvironment(env);
        // The order matters: java treats everything after the main class as program arguments, so
        // the JVM options have to stand before it.
        p->start(gamestub::javaExecutable(),
                 jvmArgs + QStringList{QStringLiteral("-cp"), gamestub::jarPath(), gamestub::mainClass()} + gameArgs);
        return p;
    }

private slots:
    void recordsArgvExactly()
    {
        const QString record = QDir::temp().filePath(QStringLiteral("record.json"));
        // The values are the ones that careless quoting breaks: non-ASCII text, a space in a path,
        // an empty string, and a quote next to a backslash.
        const QStringList gameArgs{QStringLiteral("--username"), QStringLiteral("玩家 Ünïcødé"),
                                   QStringLiteral("--gameDir"), QStringLiteral("/tmp/带 空格/.minecraft"),
                                   QString(), QStringLiteral("quote\"back\\slash"),
                                   QStringLiteral("--stub-record=") + record};
        QProcess* p = start({QStringLiteral("-Xmx64m"), QStringLiteral("-Dlauncher.name=维尔玛 启动器")}, gameArgs);
        QVERIFY(p->waitForFinished(30000));
        QCOMPARE(p->exitCode(), 0);

        const QJsonObject rec = readRecord(record);
        QStringList args;
        for (const QJsonValue& v : rec.value(QStringLiteral("args")).toArray())
            args << v.toString();
        QCOMPARE(args, gameArgs);

        QStringList cmdline;
        for (const QJsonValue& v : rec.value(QStringLiteral("cmdline")).toArray())
            cmdline << v.toString();
        QVERIFY(cmdline.size() > gameArgs.size());
        // The full command line also holds java, its options and the main class, so just the tail
        // is compared. With seven game arguments that is the last seven entries, the empty one
        // included.
        QCOMPARE(cmdline.mid(cmdline.size() - gameArgs.size()), gameArgs);

        QStringList jvmArgs;
        for (const QJsonValue& v : rec.value(QStringLiteral("jvmArgs")).toArray())
            jvmArgs << v.toString();
        QVERIFY(jvmArgs.contains(QStringLiteral("-Dlauncher.name=维尔玛 启动器")));
        QCOMPARE(rec.value(QStringLiteral("classPath")).toString(), gamestub::jarPath());
    }

    void printsLinesWritesCrashReportAndExitsWithCode()
    {
        const QString crash = QDir::temp().filePath(QStringLiteral("crash-reports/crash-1.txt"));
        const QString control = writeControl(QStringLiteral("control.properties"),
                                             QStringLiteral("print=Setting user: 玩家\n"
                                                            "print.1=LWJL window ready\n"
                                                            "printErr=boom on stderr\n"
                                                            "crashReport=%1\n"
                                                            "exit=-1\n")
                                                 .arg(crash));
        QProcess* p = start({}, {}, control);
        QVERIFY(p->waitForFinished(30000));
        QCOMPARE(p->exitStatus(), QProcess::NormalExit);
        // Unix keeps the low eight bits of an exit code, so exit=-1 arrives as 255. It is still a
        // normal exit, not a crash.
        QCOMPARE(p->exitCode(), 255);
        const QStringList out = QString::fromUtf8(p->readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(out, (QStringList{QStringLiteral("Setting user: 玩家"), QStringLiteral("LWJL window ready")}));
        QCOMPARE(QString::fromUtf8(p->readAllStandardError()).trimmed(), QStringLiteral("boom on stderr"));
        QFile report(crash);
        QVERIFY(report.open(QIODevice::ReadOnly));
        QVERIFY(report.readAll().startsWith("---- Minecraft Crash Report ----"));
    }

    // Given a logging configuration, the stand-in prints as the game's logger
    // does: each log line one XML event, its message in CDATA.
    void printsXmlEventsWithALoggingConfiguration_data()
    {
        QTest::addColumn<QStringList>("jvmArgs");
        QTest::addColumn<QString>("format");   // the control's logFormat, empty for none
        QTest::addColumn<bool>("xml");
        const QStringList config{QStringLiteral("-Dlog4j.configurationFile=/nowhere/client.xml")};
        QTest::newRow("configuration given") << config << QString() << true;
        QTest::newRow("none") << QStringList() << QString() << false;
        QTest::newRow("asked for") << QStringList() << QStringLiteral("xml") << true;
        QTest::newRow("turned off") << config << QStringLiteral("plain") << false;
    }

    void printsXmlEventsWithALoggingConfiguration()
    {
        QFETCH(QStringList, jvmArgs);
        QFETCH(QString, format);
        QFETCH(bool, xml);
        // The doubled backslash leaves a literal \n in the properties file, which decodes to a
        // line break inside the value. The single \n ends the entry.
        QString body = QStringLiteral("print=[01:02:03] [Render thread/WARN]: a ]]> b\\nsome.Error: x\n"
                                      "print.1=outside\n");
        if (!format.isEmpty())
            body += QStringLiteral("logFormat=") + format + QLatin1Char('\n');
        QProcess* p = start(jvmArgs, {}, writeControl(QStringLiteral("xml.properties"), body));
        QVERIFY(p->waitForFinished(30000));
        QCOMPARE(p->exitCode(), 0);
        const QString out = QString::fromUtf8(p->readAllStandardOutput());
        if (!xml) {
            QCOMPARE(out, QStringLiteral("[01:02:03] [Render thread/WARN]: a ]]> b\nsome.Error: x\noutside\n"));
            return;
        }
        QVERIFY2(out.startsWith(QStringLiteral("<log4j:Event logger=\"GameStub\" timestamp=\"")), qPrintable(out));
        // The text ]]> would close a CDATA section early, so it is split over two sections. The
        // second line of the message moves to the Throwable element, and the line without a log
        // prefix follows unwrapped.
        QVERIFY2(out.contains(QStringLiteral("\" level=\"WARN\" thread=\"Render thread\">\r\n"
                                             "  <log4j:Message><![CDATA[a ]]]]><![CDATA[> b]]></log4j:Message>\r\n"
                                             "  <log4j:Throwable><![CDATA[some.Error: x\n]]></log4j:Throwable>\r\n"
                                             "</log4j:Event>\r\noutside\n")),
                 qPrintable(out));
    }

    void sleepsUntilKilled()
    {
        QProcess* p = start({}, {QStringLiteral("--stub-sleepMs=60000"), QStringLiteral("--stub-hangOnTerm=true")});
        QVERIFY(p->waitForStarted(10000));
        QVERIFY(!p->waitForFinished(500));
        p->terminate();
        // The child has to outlive the terminate request. The waits before the kill total 1.5
        // seconds, far below the 60 second sleep, so running out of sleep cannot explain the end.
        QVERIFY(!p->waitForFinished(1000));
        p->kill();
        QVERIFY(p->waitForFinished(10000));
        // Qt reports a process ended by a signal as CrashExit, which tells the kill apart from an
        // exit of its own.
        QCOMPARE(p->exitStatus(), QProcess::CrashExit);
    }
};

VR_TEST_MAIN(GameStandInTest)
#include "tst_gamestandin.moc"
