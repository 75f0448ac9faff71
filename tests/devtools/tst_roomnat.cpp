// Two homes behind masquerading routers, both LANs in 192.168.0.0/16, meet
// in a room through the real program's --lanhost and --lanjoin. The test
// process is the "internet" (a network namespace of its own, documentation
// addresses) and runs the relay and STUN stand-ins; each home and router is a
// namespace without a name, held by a process of the test's own, so nothing
// of it outlives the test. Needs root, iproute2, nftables and util-linux.
#include "tests/support/LauncherRun.h"
#include "tests/support/NtfyRelay.h"
#include "tests/support/PrivateNetwork.h"
#include "tests/support/StunResponder.h"
#include "tests/support/TestMain.h"

#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

#include <map>
#include <memory>

namespace {

const QString kServices = QStringLiteral("192.0.2.1");

// A network namespace without a name: a sleeping process that unshare made
// in it holds it, and it goes away with that process, also when the test
// dies (a named one would leave its mount behind).
class HeldNamespace {
public:
    bool start(QString* why)
    {
        m_process.start(QStringLiteral("unshare"), {QStringLiteral("--net"), QStringLiteral("sh"), QStringLiteral("-c"),
                                                    QStringLiteral("echo ready; exec sleep infinity")});
        if (m_process.waitForReadyRead(15000) && m_process.readAllStandardOutput().startsWith("ready"))
            return true;
        *why = QStringLiteral("unshare --net failed: ") + QString::fromLocal8Bit(m_process.readAllStandardError());
        return false;
    }
    ~HeldNamespace()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    // What ip and nsenter take for the namespace.
    QString pid() const { return QString::number(m_process.processId()); }

private:
    QProcess m_process;
};

// The command line that runs a program inside the namespace held by pid.
QStringList insideNamespace(const QString& pid, const QStringList& command)
{
    return QStringList{QStringLiteral("-t"), pid, QStringLiteral("-n"), QStringLiteral("--")} + command;
}

// A program started inside a namespace, its output read as it comes.
class InNamespace {
public:
    InNamespace(const QString& ns, const QString& program, const QStringList& arguments)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_process.setProcessEnvironment(environment);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput,
                         [this] { m_out += QString::fromUtf8(m_process.readAllStandardOutput()); });
        QObject::connect(&m_process, &QProcess::readyReadStandardError,
                         [this] { m_err += QString::fromUtf8(m_process.readAllStandardError()); });
        m_process.start(QStringLiteral("nsenter"), insideNamespace(ns, QStringList{program} + arguments));
    }
    ~InNamespace() { kill(); }
    void kill()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    bool waitFor(const QRegularExpression& pattern, QRegularExpressionMatch* match, int timeoutMs, int from = 0)
    {
        return QTest::qWaitFor([&] {
            const QRegularExpressionMatch m = pattern.match(m_out, from);
            if (m.hasMatch() && match)
                *match = m;
            return m.hasMatch();
        }, timeoutMs);
    }
    bool waitForExit(int timeoutMs)
    {
        return QTest::qWaitFor([&] { return m_process.state() == QProcess::NotRunning; }, timeoutMs);
    }
    QString out() const { return m_out; }
    QString text() const { return QStringLiteral("--- out\n%1\n--- err\n%2").arg(m_out.right(4000), m_err.right(2000)); }

private:
    QProcess m_process;
    QString m_out;
    QString m_err;
};

// The echo "game" and the player, as small scripts inside the homes.
const char* const kEchoScript =
    "import socket,threading\n"
    "s=socket.socket();s.setsockopt(socket.SOL_SOCKET,socket.SO_REUSEADDR,1)\n"
    "s.bind(('127.0.0.1',25565));s.listen(8);print('listening',flush=True)\n"
    "def serve(c):\n"
    "  while True:\n"
    "    b=c.recv(65536)\n"
    "    if not b: break\n"
    "    c.sendall(b)\n"
    "  c.close()\n"
    "while True:\n"
    "  c,_=s.accept();threading.Thread(target=serve,args=(c,),daemon=True).start()\n";

const char* const kPlayerScript =
    "import socket,sys\n"
    "data=bytes(((i*7+(i>>9))&255) for i in range(200*1024))\n"
    "c=socket.create_connection(('127.0.0.1',int(sys.argv[1])),timeout=30)\n"
    "c.sendall(data);got=b''\n"
    "while len(got)<len(data):\n"
    "  b=c.recv(65536)\n"
    "  if not b: break\n"
    "  got+=b\n"
    "print('echo same' if got==data else 'echo differs %d'%len(got),flush=True)\n";

} // namespace

class RoomNatTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void homesBehindNatMeet();

private:
    QString ns(const QString& name) const { return m_namespaces.at(name)->pid(); }
    bool inNs(const QString& name, const QStringList& command);
    bool buildHome(const QString& router, const QString& home, const QString& wanNet, int lan);

    bool m_ready = false;
    QString m_why;
    std::map<QString, std::unique_ptr<HeldNamespace>> m_namespaces;
    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<NtfyRelay> m_relay;
    std::unique_ptr<StunResponder> m_stun;
};

bool RoomNatTest::inNs(const QString& name, const QStringList& command)
{
    QProcess process;
    process.start(QStringLiteral("nsenter"), insideNamespace(ns(name), command));
    const bool ok = process.waitForFinished(15000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
    if (!ok)
        m_why = QStringLiteral("%1 in %2: %3").arg(command.join(QLatin1Char(' ')), name,
                                                   QString::fromLocal8Bit(process.readAllStandardError()).trimmed());
    return ok;
}

// internet <-> router (masquerading) <-> home; the home's LAN is 192.168.<lan>.0/24.
bool RoomNatTest::buildHome(const QString& router, const QString& home, const QString& wanNet, int lan)
{
    for (const QString& n : {router, home}) {
        auto held = std::make_unique<HeldNamespace>();
        if (!held->start(&m_why))
            return false;
        m_namespaces[n] = std::move(held);
    }
    const QString wanOut = router + QStringLiteral("w0");   // the internet's end
    const QString lanOut = router + QStringLiteral("l0");   // the router's LAN end
    const QString lanNet = QStringLiteral("192.168.%1.").arg(lan);
    const QString homeIp = lanNet + (lan == 1 ? QStringLiteral("20") : QStringLiteral("30"));
    return runIp({"link", "add", wanOut, "type", "veth", "peer", "name", "wan"}, &m_why)
        && runIp({"link", "set", "wan", "netns", ns(router)}, &m_why)
        && runIp({"addr", "add", wanNet + "1/24", "dev", wanOut}, &m_why)
        && runIp({"link", "set", wanOut, "up"}, &m_why)
        && inNs(router, {"ip", "addr", "add", wanNet + "2/24", "dev", "wan"})
        && inNs(router, {"ip", "link", "set", "wan", "up"})
        && inNs(router, {"ip", "link", "set", "lo", "up"})
        && inNs(router, {"ip", "route", "add", "default", "via", wanNet + "1"})
        && inNs(router, {"ip", "link", "add", lanOut, "type", "veth", "peer", "name", "eth0"})
        && inNs(router, {"ip", "link", "set", "eth0", "netns", ns(home)})
        && inNs(router, {"ip", "addr", "add", lanNet + "1/24", "dev", lanOut})
        && inNs(router, {"ip", "link", "set", lanOut, "up"})
        && inNs(router, {"sysctl", "-q", "-w", "net.ipv4.ip_forward=1"})
        && inNs(router, {"nft", "add", "table", "ip", "nat"})
        && inNs(router, {"nft", "add", "chain", "ip", "nat", "post",
                         "{ type nat hook postrouting priority 100 ; }"})
        && inNs(router, {"nft", "add", "rule", "ip", "nat", "post", "oifname", "wan", "masquerade"})
        // As home routers do, unsolicited packets from outside are dropped; a
        // tracked one would hold the port and make the masquerade pick another.
        && inNs(router, {"nft", "add", "table", "ip", "fw"})
        && inNs(router, {"nft", "add", "chain", "ip", "fw", "in", "{ type filter hook input priority 0 ; }"})
        && inNs(router, {"nft", "add", "rule", "ip", "fw", "in", "iifname", "wan", "ct", "state", "new", "drop"})
        && inNs(home, {"ip", "link", "set", "lo", "up"})
        && inNs(home, {"ip", "addr", "add", homeIp + "/24", "dev", "eth0"})
        && inNs(home, {"ip", "link", "set", "eth0", "up"})
        && inNs(home, {"ip", "route", "add", "default", "via", lanNet + "1"});
}

void RoomNatTest::initTestCase()
{
    if (!enterPrivateNetwork(&m_why))
        return;
    if (QStandardPaths::findExecutable(QStringLiteral("nft")).isEmpty()) {
        m_why = QStringLiteral("needs nftables (nft) for the routers' masquerading");
        return;
    }
    if (QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("nsenter")).isEmpty()) {
        m_why = QStringLiteral("needs util-linux (unshare, nsenter) for the homes' namespaces");
        return;
    }
    // The internet forwards between the two routers.
    QProcess::execute(QStringLiteral("sysctl"), {QStringLiteral("-q"), QStringLiteral("-w"),
                                                 QStringLiteral("net.ipv4.ip_forward=1")});
    m_ready = runIp({"addr", "add", kServices + "/32", "dev", "lo"}, &m_why)
        && buildHome(QStringLiteral("r1"), QStringLiteral("h1"), QStringLiteral("198.51.100."), 1)
        && buildHome(QStringLiteral("r2"), QStringLiteral("h2"), QStringLiteral("203.0.113."), 2);
    if (!m_ready)
        return;
    m_env = std::make_unique<TestEnv>();
    m_relay = std::make_unique<NtfyRelay>(false, kServices);
    m_stun = std::make_unique<StunResponder>(kServices);
    m_env->pointServices({{"signalRelay", m_relay->origin()},
                          {"stunServers", QJsonArray{m_stun->hostPort()}},
                          {"upnpDiscovery", QStringLiteral("127.0.0.1:9")}});
    writeLauncherConfig(*m_env, QJsonObject{{QStringLiteral("debugMode"), true},
                                            {QStringLiteral("signalServer"), m_relay->origin()}});
}

void RoomNatTest::cleanupTestCase()
{
    // The launchers and scripts inside have ended with their cases; the
    // namespaces go with their holders.
    m_namespaces.clear();
}

void RoomNatTest::homesBehindNatMeet()
{
    if (!m_ready)
        QSKIP(qPrintable(m_why));
    InNamespace game(ns("h1"), QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromLatin1(kEchoScript)});
    QVERIFY2(game.waitFor(QRegularExpression("listening"), nullptr, 15000), qPrintable(game.text()));

    const QString exe = QStringLiteral(VR_LAUNCHER_EXE);
    InNamespace host(ns("h1"), exe, {QStringLiteral("--lanhost")});
    QRegularExpressionMatch code;
    QVERIFY2(host.waitFor(QRegularExpression(QStringLiteral("CODE=([0-9A-Z]{4}-[0-9A-Z]{4})\\n")), &code, 60000),
             qPrintable(host.text()));
    const QRegularExpression linked(QStringLiteral("\\[state\\] 2 "));
    const QRegularExpression forwardLine(QStringLiteral("\\[log\\] 本地转发端口 127\\.0\\.0\\.1:(\\d+)\\n"));

    auto guest = std::make_unique<InNamespace>(ns("h2"), exe, QStringList{QStringLiteral("--lanjoin"), code.captured(1)});
    if (!guest->waitFor(linked, nullptr, 40000))
        qInfo("%s", qPrintable(host.text()));
    QVERIFY2(guest->out().contains(QStringLiteral("[state] 2 ")), qPrintable(guest->text()));
    QVERIFY2(host.waitFor(linked, nullptr, 20000), qPrintable(host.text()));
    // Both LANs share 192.168/16: the LAN endpoint and the public one are both tried.
    QVERIFY2(guest->out().contains(QStringLiteral("[log] 检测到同网段，使用局域网直连 192.168.1.20:")),
             qPrintable(guest->text()));
    QVERIFY(guest->out().contains(QStringLiteral("[log] 尝试公网打洞 198.51.100.2:")));
    QRegularExpressionMatch forward;
    QVERIFY2(guest->waitFor(forwardLine, &forward, 20000), qPrintable(guest->text()));
    {
        InNamespace player(ns("h2"), QStringLiteral("python3"),
                           {QStringLiteral("-c"), QString::fromLatin1(kPlayerScript), forward.captured(1)});
        QVERIFY2(player.waitFor(QRegularExpression("echo \\w+"), nullptr, 40000), qPrintable(player.text()));
        QVERIFY2(player.out().contains(QStringLiteral("echo same")), qPrintable(player.text()));
    }

    // A guest that dies without closing the room and comes back is let in
    // again while the host still runs.
    guest->kill();
    const int hostSoFar = host.out().size();
    guest = std::make_unique<InNamespace>(ns("h2"), exe, QStringList{QStringLiteral("--lanjoin"), code.captured(1)});
    QVERIFY2(guest->waitFor(linked, nullptr, 40000), qPrintable(guest->text() + host.text()));
    QVERIFY2(host.waitFor(linked, nullptr, 20000, hostSoFar), qPrintable(host.text()));
    QVERIFY2(guest->waitFor(forwardLine, &forward, 20000), qPrintable(guest->text()));
    InNamespace again(ns("h2"), QStringLiteral("python3"),
                      {QStringLiteral("-c"), QString::fromLatin1(kPlayerScript), forward.captured(1)});
    QVERIFY2(again.waitFor(QRegularExpression("echo \\w+"), nullptr, 40000), qPrintable(again.text() + host.text()));
    QVERIFY2(again.out().contains(QStringLiteral("echo same")), qPrintable(again.text()));
}

VR_TEST_MAIN(RoomNatTest)
#include "tst_roomnat.moc"
