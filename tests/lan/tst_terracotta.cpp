#include "lan/Terracotta.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>
#include <csignal>
#include <memory>

// The driver of the outside LAN tool against a stand-in program of ours
// (tests/fixtures/terracotta) installed into the tools folder.
class TerracottaTest : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls init and cleanup around each test function and around each data row, so rows do
    // not share a driver or an installed file.
    void init();
    void cleanup();
    void findsTheExecutable_data();
    void findsTheExecutable();
    void notInstalled();
    void portFile_data();
    void portFile();
    void oldPortFilesAreNeverRead();
    void stateDocuments();
    void unusableDocumentsAreIgnored();
    void actionQueries();
    void peacefulStop();
    void stubbornToolIsTerminatedThenKilled_data();
    void stubbornToolIsTerminatedThenKilled();
    void restartWithinTheGraceTime();
    void onePollAtATime();
    void earlyExitAndPortTimeout();
    void outputLines();

private:
    void install(const QString& subfolder = QString());
    void setStates(const QJsonArray& states);
    QStringList requests() const;
    bool waitForLog(const QString& line, int ms = 10000);
    std::unique_ptr<Terracotta> m_tc;
    QStringList m_log;
    QString m_requestLog;
    QStringList m_envSet;
};

namespace {

// Waits by running the event loop, which the driver needs for its timers, process signals and
// replies; a plain sleep would stall it. Returns false when the time is up.
bool waitUntil(const std::function<bool()>& f, int ms = 10000)
{
    return QTest::qWaitFor(f, ms);
}

// Changes this process's own environment, which a child started later inherits. A name recorded
// twice does no harm, as unsetting it again has no effect.
void setEnv(QStringList& set, const char* name, const QByteArray& value)
{
    qputenv(name, value);
    set << QString::fromLatin1(name);
}

} // namespace

void TerracottaTest::init()
{
    m_tc = std::make_unique<Terracotta>();
    m_log.clear();
    // Connected before a test can call start(), so lines logged inside that call are caught as
    // well.
    connect(m_tc.get(), &Terracotta::logLine, this, [this](const QString& l) { m_log << l; });
    m_requestLog = QDir(Terracotta::toolsDir()).filePath("../requests.log");
    // The request log lies beside the tools folder, not in it, so the folder's removal in
    // cleanup() does not take it along. Without this line a test would read the requests of the
    // one before.
    QFile::remove(m_requestLog);
    setEnv(m_envSet, "FAKE_TC_LOG", m_requestLog.toLocal8Bit());
}

void TerracottaTest::cleanup()
{
    if (m_tc && m_tc->isRunning()) {
        m_tc->stop();
        // Stopping is asynchronous and may go through a request, a terminate and a kill, the last
        // after about 2600 ms; 6000 ms leaves room for all three.
        waitUntil([&] { return !m_tc->isRunning(); }, 6000);
    }
    m_tc.reset();
    for (const QString& name : qAsConst(m_envSet))
        qunsetenv(name.toLatin1().constData());
    m_envSet.clear();
    // Comes last, when the process has been stopped and the driver destroyed, so the program's
    // files are no longer needed.
    QDir(Terracotta::toolsDir()).removeRecursively();
}

void TerracottaTest::install(const QString& subfolder)
{
    QDir dir(Terracotta::toolsDir());
    if (!subfolder.isEmpty()) {
        dir.mkpath(subfolder);
        dir.cd(subfolder);
    }
    const QString target = dir.filePath("terracotta");
    // QFile::copy refuses to overwrite an existing file, so an old target has to go first. The
    // copy keeps the source's permissions and with them the execute bit.
    QFile::remove(target);
    QVERIFY(QFile::copy(QStringLiteral(VR_TERRACOTTA_STANDIN), target));
}

void TerracottaTest::setStates(const QJsonArray& states)
{
    const QString path = QDir(Terracotta::toolsDir()).filePath("../states.json");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QJsonDocument(states).toJson());
    // Closing writes out the buffer, so the file is complete before a child process can open it.
    f.close();
    setEnv(m_envSet, "FAKE_TC_STATES", path.toLocal8Bit());
}

QStringList TerracottaTest::requests() const
{
    QFile f(m_requestLog);
    // A log that does not exist yet gives an empty list, which lets callers poll this before the
    // tool has written anything.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

bool TerracottaTest::waitForLog(const QString& line, int ms)
{
    // Matches a whole log line, not a part of one.
    return waitUntil([&] { return m_log.contains(line); }, ms);
}

void TerracottaTest::findsTheExecutable_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("found");
    // The literal is split after \x7f because E and F are hex digits and would otherwise be read
    // as part of the escape. The rows show what makes a candidate: a name that starts with
    // terracotta, a program signature or script line at the front, and a depth of at most one
    // folder.
    QTest::newRow("top, exact name") << "terracotta" << QByteArray("\x7f" "ELF....", 7) << true;
    QTest::newRow("top, longer name") << "terracotta-0.4.2-linux" << QByteArray("\x7f" "ELF....", 7) << true;
    QTest::newRow("script") << "terracotta.sh" << QByteArray("#!/bin/sh\n") << true;
    QTest::newRow("one folder down") << "pkg/terracotta" << QByteArray("\x7f" "ELF....", 7) << true;
    QTest::newRow("two folders down") << "a/b/terracotta" << QByteArray("\x7f" "ELF....", 7) << false;
    QTest::newRow("empty file") << "terracotta" << QByteArray() << false;
    QTest::newRow("not a program") << "terracotta.txt" << QByteArray("hello") << false;
    QTest::newRow("other name") << "easytier" << QByteArray("\x7f" "ELF....", 7) << false;
}

void TerracottaTest::findsTheExecutable()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, content);
    QFETCH(bool, found);
    const QDir tools(Terracotta::toolsDir());
    QVERIFY(tools.mkpath(QFileInfo(tools.filePath(path)).absolutePath()));
    QFile f(tools.filePath(path));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
    f.close();
    // Success gives the absolute path and failure an empty string, not a guess at a likely file.
    QCOMPARE(Terracotta::findExecutable(tools.path()), found ? QFileInfo(f).absoluteFilePath() : QString());
    QCOMPARE(Terracotta::isInstalled(), found);
    // exePath() still names a file when none is found: plain terracotta at the top of the tools
    // folder.
    if (!found)
        QCOMPARE(Terracotta::exePath(), tools.filePath("terracotta"));
}

void TerracottaTest::notInstalled()
{
    QSignalSpy changed(m_tc.get(), &Terracotta::changed);
    // Nothing is waited for below, so the log line and the single changed signal must both come
    // from inside start().
    m_tc->start();
    QCOMPARE(m_log, QStringList{QStringLiteral("未找到陶瓦程序，请先点击「下载陶瓦」")});
    QCOMPARE(changed.size(), 1);
    QVERIFY(!m_tc->isRunning());
}

void TerracottaTest::portFile_data()
{
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("ready");
    QTest::newRow("json 51820") << QByteArray("json") << QByteArray("51820") << true;
    QTest::newRow("bare 51820") << QByteArray("bare") << QByteArray("51820") << true;
    QTest::newRow("json string") << QByteArray("string") << QByteArray("51820") << false;
    QTest::newRow("zero") << QByteArray("bare") << QByteArray("0") << false;
}

void TerracottaTest::portFile()
{
    QFETCH(QByteArray, format);
    QFETCH(QByteArray, value);
    QFETCH(bool, ready);
    install();
    setEnv(m_envSet, "FAKE_TC_PORT_FORMAT", format);
    setEnv(m_envSet, "FAKE_TC_PORT_VALUE", value);
    m_tc->start();
    QVERIFY(m_tc->isRunning());
    QVERIFY(m_log.contains(QStringLiteral("正在启动陶瓦 0.4.2 …")));
    const QString line = QStringLiteral("陶瓦控制端口 %1 已就绪").arg(QString::fromLatin1(value));
    if (ready) {
        QVERIFY(waitForLog(line));
        QCOMPARE(m_tc->controlPort(), value.toInt());
    } else {
        // A refusal gives no signal to wait for, so the test allows a fixed time and then checks
        // that no port was taken.
        QTest::qWait(1500);
        QCOMPARE(m_tc->controlPort(), 0);
        QVERIFY(!m_log.join('\n').contains(QStringLiteral("已就绪")));
    }
    // The tool got the two arguments, in the tools folder, with a private port file.
    const QStringList reqs = requests();
    // value() returns an empty string when the entry is missing, so an absent log fails the
    // comparison and does not stop the program. The canonical path is used for the folder because
    // a process sees its working directory with links resolved.
    QCOMPARE(reqs.value(0), QStringLiteral("ARGS --hmcl|") + m_tc->portFilePath());
    QCOMPARE(reqs.value(1), QStringLiteral("CWD ") + QDir(Terracotta::toolsDir()).canonicalPath());
    QVERIFY(!m_tc->portFilePath().startsWith(QDir::tempPath() + "/vorivizovirevo"));
    // The mask uses Qt's own permission layout, one hex digit per class, so 0x0077 covers group
    // and others. The folder of the port file must grant neither of them anything.
    QCOMPARE(QFileInfo(QFileInfo(m_tc->portFilePath()).absolutePath()).permissions() & 0x0077, QFileDevice::Permissions());
}

void TerracottaTest::oldPortFilesAreNeverRead()
{
    install();
    // Planted where another user could write, before any start.
    QFile planted(QDir::temp().filePath("vorivizovirevo-terracotta-port.json"));
    QVERIFY(planted.open(QIODevice::WriteOnly));
    planted.write("{\"port\":1}");
    planted.close();
    m_tc->start();
    QVERIFY(waitUntil([&] { return m_tc->controlPort() > 0; }));
    // The planted file names port 1, so any other port shows that the driver read the file of this
    // run.
    QVERIFY(m_tc->controlPort() != 1);
    m_tc->stop();
    QVERIFY(waitUntil([&] { return !m_tc->isRunning(); }));
    // The port goes back to 0 after the exit. Only from there can the second run show that it
    // picks up no old number.
    QVERIFY(waitUntil([&] { return m_tc->controlPort() == 0; }));
    // The second run writes nothing: the first run's file is gone.
    setEnv(m_envSet, "FAKE_TC_PORT_FORMAT", "none");
    m_log.clear();
    m_tc->start();
    // With no port file written in this run, a port above 0 could only come from something left
    // behind.
    QTest::qWait(1500);
    QCOMPARE(m_tc->controlPort(), 0);
    planted.remove();
}

void TerracottaTest::stateDocuments()
{
    install();
    // Index 4 after 5 is stale while the state stays host-ok, but the same index is accepted once
    // the state becomes guest-ok. Documents without an index are applied too. Exception type 3 has
    // its own text, while type 9 and a missing type both give the unknown error, and an unknown
    // state is logged under its raw name.
    setStates(QJsonArray{
        QJsonObject{{"state", "host-ok"}, {"index", 5}, {"room", "U/ABCD-EFGH"}},
        QJsonObject{{"state", "host-ok"}, {"index", 4}},
        QJsonObject{{"state", "guest-ok"}, {"index", 4}, {"url", "127.0.0.1:35000"}},
        QJsonObject{{"state", "waiting"}},
        QJsonObject{{"state", "waiting"}},
        QJsonObject{{"state", "exception"}, {"type", 3}},
        QJsonObject{{"state", "waiting"}, {"index", 9}},
        QJsonObject{{"state", "exception"}, {"type", 9}},
        QJsonObject{{"state", "host-starting"}, {"index", 10}},
        QJsonObject{{"state", "exception"}},
        QJsonObject{{"state", "dancing"}, {"index", 11}},
    });
    QSignalSpy changed(m_tc.get(), &Terracotta::changed);
    m_tc->start();
    QVERIFY(waitForLog(QStringLiteral("陶瓦状态：dancing"), 20000));
    QStringList states;
    // m_log also holds start and port messages, so only state and exception lines are picked out.
    // Nine remain from ten applied documents, because the second waiting in a row is applied
    // without a new line.
    for (const QString& l : qAsConst(m_log)) {
        if (l.startsWith(QStringLiteral("陶瓦状态")) || l.startsWith(QStringLiteral("陶瓦异常")))
            states << l;
    }
    QCOMPARE(states, (QStringList{"陶瓦状态：房间已就绪", "陶瓦状态：已加入房间", "陶瓦状态：待机",
                                  "陶瓦异常：房主 EasyTier 崩溃", "陶瓦状态：待机", "陶瓦异常：未知错误",
                                  "陶瓦状态：正在创建房间", "陶瓦异常：未知错误", "陶瓦状态：dancing"}));
    // start + port + 10 applied documents (the stale index 4 is not one).
    QCOMPARE(changed.size(), 12);
    QCOMPARE(m_tc->lastState().value("state").toString(), QStringLiteral("dancing"));
}

void TerracottaTest::unusableDocumentsAreIgnored()
{
    install();
    // The first three replies carry no usable state: broken text, an array and an object without
    // the field. Polling must go on past them to reach the fourth.
    setStates(QJsonArray{"not json", "[1,2]", "{}", QJsonObject{{"state", "host-ok"}, {"index", 1}}});
    QSignalSpy changed(m_tc.get(), &Terracotta::changed);
    m_tc->start();
    QVERIFY(waitForLog(QStringLiteral("陶瓦状态：房间已就绪"), 15000));
    QCOMPARE(changed.size(), 3);   // start, port, the one document
}

void TerracottaTest::actionQueries()
{
    install();
    // This request is dropped, not queued: the name does not appear in a separate entry of the
    // expected list below.
    m_tc->hostRoom("Steve");   // no port yet: only the log line
    QCOMPARE(m_log.last(), QStringLiteral("已请求创建房间，等待游戏局域网端口…"));
    m_tc->start();
    QVERIFY(waitUntil([&] { return m_tc->controlPort() > 0; }));
    // Names and room codes are trimmed. A blank player name leaves the parameter out, while a
    // blank room code is still sent as an empty room. The space in Alex Z becomes %20 and the
    // slash in the room code stays.
    m_tc->hostRoom("   ");
    m_tc->hostRoom(" Steve ");
    m_tc->joinRoom("  ", "");
    m_tc->joinRoom(" U/AB-CD ", "Alex Z");
    QCOMPARE(m_log.last(), QStringLiteral("正在加入房间 U/AB-CD …"));
    m_tc->resetState();
    const QStringList expected{"GET /state/scanning UA=VelmarRivivizi", "GET /state/scanning?player=Steve UA=VelmarRivivizi",
                               "GET /state/guesting?room= UA=VelmarRivivizi",
                               "GET /state/guesting?room=U/AB-CD&player=Alex%20Z UA=VelmarRivivizi",
                               "GET /state/ide UA=VelmarRivivizi"};
    // The requests travel asynchronously, so the list is read again until it matches in content
    // and order. The slash at the end of the prefix keeps the regular polls of /state out.
    QVERIFY(waitUntil([&] {
        QStringList actions;
        for (const QString& r : requests()) {
            if (r.startsWith("GET /state/"))
                actions << r;
        }
        return actions == expected;
    }));
    QVERIFY(requests().contains("GET /state UA=VelmarRivivizi"));
}

void TerracottaTest::peacefulStop()
{
    install();
    m_tc->start();
    QVERIFY(waitUntil([&] { return m_tc->controlPort() > 0; }));
    QSignalSpy changed(m_tc.get(), &Terracotta::changed);
    // stop() only asks the tool to leave. The port and the last state are cleared once the process
    // has gone, which the last check waits for.
    m_tc->stop();
    QCOMPARE(changed.size(), 0);   // nothing at the moment of the request
    QVERIFY(waitUntil([&] { return !m_tc->isRunning(); }, 3000));
    QVERIFY(requests().contains("GET /panic?peaceful=true UA=VelmarRivivizi"));
    // Exit code 0 shows that the tool left on request and was not ended by a signal.
    QVERIFY(waitForLog(QStringLiteral("陶瓦进程已退出（code 0）")));
    QVERIFY(waitUntil([&] { return m_tc->controlPort() == 0 && m_tc->lastState().isEmpty(); }));
}

void TerracottaTest::stubbornToolIsTerminatedThenKilled_data()
{
    QTest::addColumn<bool>("ignoreTerm");
    QTest::addColumn<int>("minMs");
    // A tool that ignores the request is terminated no sooner than 1400 ms after stop(). If it
    // ignores that as well, the kill comes no sooner than 2600 ms.
    QTest::newRow("ignores the request") << false << 1400;
    QTest::newRow("ignores SIGTERM too") << true << 2600;
}

void TerracottaTest::stubbornToolIsTerminatedThenKilled()
{
    QFETCH(bool, ignoreTerm);
    QFETCH(int, minMs);
    install();
    setEnv(m_envSet, "FAKE_TC_IGNORE_PANIC", "1");
    if (ignoreTerm)
        setEnv(m_envSet, "FAKE_TC_IGNORE_TERM", "1");
    m_tc->start();
    QVERIFY(waitUntil([&] { return m_tc->controlPort() > 0; }));
    QFile pidFile;   // the process id, to see that nothing is left
    // Taken before stop(), because QProcess reports a process id of 0 once the process has
    // finished.
    const qint64 pid = m_tc->findChild<QProcess*>()->processId();
    QElapsedTimer clock;
    clock.start();
    m_tc->stop();
    QVERIFY(waitUntil([&] { return !m_tc->isRunning(); }, 8000));
    QVERIFY2(clock.elapsed() >= minMs - 50, qPrintable(QString::number(clock.elapsed())));
    // Signal 0 delivers nothing and only asks whether the process exists. A dead child that was
    // not yet collected would still count as existing, so this also shows that it was reaped.
    QVERIFY(::kill(pid_t(pid), 0) != 0);
}

void TerracottaTest::restartWithinTheGraceTime()
{
    install();
    m_tc->start();
    QVERIFY(waitUntil([&] { return m_tc->controlPort() > 0; }));
    m_tc->stop();
    // The first process is still on its way out, so this start is refused with a log line and no
    // second process appears.
    m_tc->start();
    QCOMPARE(m_log.last(), QStringLiteral("陶瓦已在运行"));
    QVERIFY(waitUntil([&] { return !m_tc->isRunning(); }, 3000));
    // The first stop had a terminate planned for 1400 ms later. It must not strike this new
    // process, which the 2000 ms wait below would reveal.
    m_tc->start();   // within 1400 ms of the stop
    QVERIFY(m_tc->isRunning());
    QVERIFY(waitUntil([&] { return m_tc->controlPort() > 0; }));
    QTest::qWait(2000);   // past the old delayed stop
    QVERIFY(m_tc->isRunning());
    QVERIFY(m_tc->controlPort() > 0);
}

void TerracottaTest::onePollAtATime()
{
    install();
    setEnv(m_envSet, "FAKE_TC_HANG_STATE", "1");
    m_tc->start();
    QVERIFY(waitUntil([&] { return m_tc->controlPort() > 0; }));
    // Four seconds hold one hanging poll, its 3 s limit and the start of the next. If polls did
    // not wait for each other, the count would pass 2.
    QTest::qWait(4000);
    // One poll, given up after 3 s, then the next.
    const int polls = requests().count(QStringLiteral("GET /state UA=VelmarRivivizi"));
    QVERIFY2(polls >= 1 && polls <= 2, qPrintable(QString::number(polls)));
}

void TerracottaTest::earlyExitAndPortTimeout()
{
    install();
    setEnv(m_envSet, "FAKE_TC_PORT_FORMAT", "none");
    setEnv(m_envSet, "FAKE_TC_EXIT_MS", "200");
    QElapsedTimer clock;
    clock.start();
    m_tc->start();
    QVERIFY(waitForLog(QStringLiteral("陶瓦进程已退出（code 3）")));
    // The wait for a port is not cut short by the exit at 200 ms; its own message follows at about
    // 15 s. The check below allows 500 ms of timer slack.
    QVERIFY(waitForLog(QStringLiteral("等待陶瓦控制端口超时，请检查程序是否被杀毒软件拦截"), 30000));
    QVERIFY2(clock.elapsed() >= 14500, qPrintable(QString::number(clock.elapsed())));
}

void TerracottaTest::outputLines()
{
    install();
    // The text covers a CRLF ending, an empty line and a last piece. The carriage return is
    // stripped and the empty line is not reported, which leaves two lines.
    setEnv(m_envSet, "FAKE_TC_PRINT", "a\r\n\nb");
    m_tc->start();
    // b is the last piece, so once it is logged the count below is final.
    QVERIFY2(waitForLog(QStringLiteral("[陶瓦] b")), qPrintable(m_log.join(" / ")));
    QVERIFY(m_log.contains(QStringLiteral("[陶瓦] a")));
    QCOMPARE(m_log.filter(QStringLiteral("[陶瓦]")).size(), 2);
}

VR_TEST_MAIN(TerracottaTest)
#include "tst_terracotta.moc"
