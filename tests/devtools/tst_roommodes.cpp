// The launcher's multiplayer modes run for real: the loopback self-test and
// a room hosted and joined by two copies of the program. The test process
// moves into a network namespace of its own first (root), so the programs it
// starts see only loopback; the relay and STUN stand-ins answer there.
#include "tests/support/LauncherRun.h"
#include "tests/support/NtfyRelay.h"
#include "tests/support/PrivateNetwork.h"
#include "tests/support/StunResponder.h"
#include "tests/support/TcpEchoServer.h"
#include "tests/support/TestMain.h"

#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QtTest>

#include <memory>

namespace {

// A copy of the program that keeps running while the test's own loopback
// servers answer it: its output is read as it comes.
class RunningLauncher {
public:
    // Returns without waiting for the program to start; a failed start shows up later as a timeout
    // in waitForLine. The offscreen platform lets it run without a display.
    explicit RunningLauncher(const QStringList& arguments)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_process.setProcessEnvironment(environment);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput,
                         [this] { m_out += QString::fromUtf8(m_process.readAllStandardOutput()); });
        QObject::connect(&m_process, &QProcess::readyReadStandardError,
                         [this] { m_err += QString::fromUtf8(m_process.readAllStandardError()); });
        m_process.start(QStringLiteral(VR_LAUNCHER_EXE), arguments);
    }
    // The output handlers write to m_out and m_err, which are destroyed before m_process, so the
    // program has to be down before the members go.
    ~RunningLauncher() { kill(); }

    bool waitForLine(const QRegularExpression& pattern, QRegularExpressionMatch* match, int timeoutMs)
    {
        return QTest::qWaitFor([&] {
            const QRegularExpressionMatch m = pattern.match(m_out);
            if (m.hasMatch() && match)
                *match = m;
            return m.hasMatch();
        }, timeoutMs);
    }
    bool waitForExit(int timeoutMs)
    {
        return QTest::qWaitFor([&] { return m_process.state() == QProcess::NotRunning; }, timeoutMs);
    }
    void kill()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    int exitCode() const { return m_process.exitCode(); }
    QString out() const { return m_out; }
    QString text() const { return QStringLiteral("--- out\n%1\n--- err\n%2").arg(m_out.right(4000), m_err.right(2000)); }

private:
    QProcess m_process;
    QString m_out;
    QString m_err;
};

// The line end belongs to the pattern, so a line that has only partly arrived does not match. From
// CODE=7K2M-Q9XD the capture is 7K2M-Q9XD.
const QRegularExpression kCodeLine(QStringLiteral("CODE=([0-9A-Z]{4}-[0-9A-Z]{4})\\n"));

} // namespace

class RoomModesTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void selfTestPasses();
    void lanHostPort_data();
    void lanHostPort();
    void lanJoinRefuses_data();
    void lanJoinRefuses();
    void hostAndGuestProgramsLink();
    void selfTestFailsWhenUdpIsDropped();

private:
    // Stays false when the namespace could not be entered, and m_why then holds the reason. Only
    // the cases that need the isolation skip on it; the others run anyway.
    bool m_private = false;
    QString m_why;
    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<NtfyRelay> m_relay;
    std::unique_ptr<StunResponder> m_stun;
};

void RoomModesTest::initTestCase()
{
    m_private = enterPrivateNetwork(&m_why);
}

void RoomModesTest::init()
{
    // The old objects are taken down first, servers before environment. Assigning new ones
    // directly would build each while its predecessor is still alive.
    m_stun.reset();
    m_relay.reset();
    m_env.reset();
    m_env = std::make_unique<TestEnv>();
    m_relay = std::make_unique<NtfyRelay>();
    m_stun = std::make_unique<StunResponder>();
    // Every service a room uses answers on loopback; the router search goes
    // to a loopback port where nothing listens.
    m_env->pointServices({{"signalRelay", m_relay->origin()},
                          {"stunServers", QJsonArray{m_stun->hostPort()}},
                          {"upnpDiscovery", QStringLiteral("127.0.0.1:9")}});
    writeLauncherConfig(*m_env, QJsonObject{{QStringLiteral("debugMode"), true},
                                            {QStringLiteral("signalServer"), m_relay->origin()}});
}

void RoomModesTest::selfTestPasses()
{
    m_stun->setFault(StunResponder::Fault::Silent);   // no answer, as without a network
    const LauncherRun run = runLauncherProgram({QStringLiteral("--p2ptest")}, 240000);
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(describe(run)));
    QVERIFY2(QRegularExpression(QStringLiteral("\\[p2p\\] 房间码 [0-9A-Z]{4}-[0-9A-Z]{4}  往返校验 通过\\n"))
                 .match(run.out).hasMatch(), qPrintable(describe(run)));
    QVERIFY(QRegularExpression(QStringLiteral("\\[p2p\\] 模拟游戏端口 127\\.0\\.0\\.1:\\d+\\n")).match(run.out).hasMatch());
    QVERIFY(run.out.contains(QStringLiteral("[p2p] 隧道已建立\n")));
    // The two numbers are received and expected bytes: 512 KiB on the clean link and 256 KiB with
    // 8% loss. Both must be complete, so lost packets have to be made up for.
    QVERIFY(run.out.contains(QStringLiteral("[p2p] 干净链路（丢包 0%）：一致 524288/524288 字节，")));
    QVERIFY(run.out.contains(QStringLiteral("[p2p] 模拟公网（丢包 8%）：一致 262144/262144 字节，")));
    QVERIFY(run.out.contains(QStringLiteral("[host ] 状态：")));
    QVERIFY(run.out.contains(QStringLiteral("[guest] 状态：")));
    QVERIFY(run.out.contains(QStringLiteral("[p2p] 结果：全部通过\n")));
}

void RoomModesTest::lanHostPort_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("port");
    // Without a port the room takes 25565, and text that is no number becomes 0 but still opens a
    // room. In the last row --lanhost wins although --lanjoin comes first.
    QTest::newRow("no port") << QStringList{"--lanhost"} << 25565;
    QTest::newRow("port") << QStringList{"--lanhost", "25570"} << 25570;
    QTest::newRow("not a number") << QStringList{"--lanhost", "abc"} << 0;
    QTest::newRow("host wins over join") << QStringList{"--lanjoin", "0000-0000", "--lanhost"} << 25565;
}

void RoomModesTest::lanHostPort()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, port);
    RunningLauncher host(arguments);
    QRegularExpressionMatch code;
    QVERIFY2(host.waitForLine(kCodeLine, &code, 60000), qPrintable(host.text()));
    // Not waited for: this line has to be in the output by the time the CODE line is.
    const QString created = QStringLiteral("[log] 房间已创建：%1（游戏端口 %2）\n").arg(code.captured(1)).arg(port);
    QVERIFY2(host.out().contains(created), qPrintable(host.text()));
    QVERIFY(!host.out().contains(QStringLiteral("正在加入房间")));
    // It stays in the room: the relay sees its subscription.
    QVERIFY(QTest::qWaitFor([&] { return m_relay->openStreams() > 0; }, 30000));
}

void RoomModesTest::lanJoinRefuses_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("line");
    QTest::newRow("no code") << QStringList{"--lanjoin"}
                             << QStringLiteral("[lanjoin] 缺少房间码参数，用法: --lanjoin <房间码>\n");
    QTest::newRow("bad code") << QStringList{"--lanjoin", "abcd efgh"}
                              << QStringLiteral("[lanjoin] 失败：房间码无效，请检查后重试\n");
}

// The program must end by itself with exit code 1 and give its reason on stderr, not stdout.
void RoomModesTest::lanJoinRefuses()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, line);
    const LauncherRun run = runLauncherProgram(arguments, 60000);
    QVERIFY2(run.finished && run.exitCode == 1, qPrintable(describe(run)));
    QVERIFY2(run.err.contains(line), qPrintable(describe(run)));
}

void RoomModesTest::hostAndGuestProgramsLink()
{
    if (!m_private)
        QSKIP(qPrintable(m_why));   // without it both copies would punch the machine's LAN address
    // The echo server stands in for the game, and its port is what the host is told to share.
    TcpEchoServer game;
    QVERIFY(game.isListening());
    RunningLauncher host({QStringLiteral("--lanhost"), QString::number(game.port())});
    QRegularExpressionMatch code;
    QVERIFY2(host.waitForLine(kCodeLine, &code, 60000), qPrintable(host.text()));
    // The code goes in as lower case, while the guest's log is later expected to show it in the
    // captured upper-case form.
    RunningLauncher guest({QStringLiteral("--lanjoin"), code.captured(1).toLower()});
    const QRegularExpression linked(QStringLiteral("\\[state\\] 2 "));
    QVERIFY2(guest.waitForLine(linked, nullptr, 40000), qPrintable(guest.text()));
    QVERIFY2(host.waitForLine(linked, nullptr, 20000), qPrintable(host.text()));
    QRegularExpressionMatch forward;
    QVERIFY2(guest.waitForLine(QRegularExpression(QStringLiteral("\\[log\\] 本地转发端口 127\\.0\\.0\\.1:(\\d+)\\n")),
                               &forward, 20000),
             qPrintable(guest.text()));
    QVERIFY(guest.out().contains(QStringLiteral("[log] 正在加入房间 %1…\n").arg(code.captured(1))));

    // The data goes from the player to the guest's forwarding port, through the room to the host,
    // on to the echo server and back the same way.
    QTcpSocket player;
    player.connectToHost(QHostAddress(QHostAddress::LocalHost), forward.captured(1).toUShort());
    QVERIFY(player.waitForConnected(5000));
    QByteArray sent(200 * 1024, Qt::Uninitialized);
    // i * 7 alone would repeat every 256 bytes; i >> 9 shifts the pattern by one every 512. Byte 0
    // is 0 and byte 512 is 3585 & 255 = 1, so a missing or swapped block shows in the comparison.
    for (int i = 0; i < sent.size(); ++i)
        sent[i] = char((i * 7 + (i >> 9)) & 0xff);
    player.write(sent);
    QByteArray got;
    // The echo server runs in this process, so it can answer only while the event loop turns; a
    // blocking read would starve it. Surplus bytes also end the wait and then fail the comparison.
    QVERIFY2(QTest::qWaitFor([&] {
        got += player.readAll();
        return got.size() >= sent.size();
    }, 30000), qPrintable(QString::number(got.size())));
    QCOMPARE(got, sent);
}

void RoomModesTest::selfTestFailsWhenUdpIsDropped()
{
    // The rule below drops all incoming UDP, so it may only be loaded inside the test's own
    // namespace, not on the machine itself.
    if (!m_private)
        QSKIP(qPrintable(m_why));
    QProcess nft;
    nft.start(QStringLiteral("nft"), {QStringLiteral("-f"), QStringLiteral("-")});
    nft.write("table inet roomtest {\n"
              "  chain in { type filter hook input priority 0; policy accept; udp dport 1-65535 drop; }\n"
              "}\n");
    // nft reads its rules from stdin up to the end of input, so the channel has to be closed
    // before waiting for it to finish.
    nft.closeWriteChannel();
    if (!nft.waitForFinished(15000) || nft.exitCode() != 0)
        QSKIP("nftables cannot filter in this namespace");
    m_stun->setFault(StunResponder::Fault::Silent);
    const LauncherRun run = runLauncherProgram({QStringLiteral("--p2ptest")}, 120000);
    // The table is removed before the checks, because a failing QVERIFY2 returns at once and would
    // leave UDP blocked in the namespace.
    QProcess::execute(QStringLiteral("nft"), {QStringLiteral("delete"), QStringLiteral("table"),
                                              QStringLiteral("inet"), QStringLiteral("roomtest")});
    QVERIFY2(run.finished && run.exitCode == 1, qPrintable(describe(run)));
    QVERIFY2(QRegularExpression(QStringLiteral("\\[p2p\\] 打洞失败 host=.+ guest=.+\\n")).match(run.err).hasMatch(),
             qPrintable(describe(run)));
    // A result line would mean the self-test went on to its verdict although no tunnel came up.
    QVERIFY(!run.out.contains(QStringLiteral("[p2p] 结果：")));
}

VR_TEST_MAIN(RoomModesTest)
#include "tst_roommodes.moc"
