#include "foundation/RiviviziConfig.h"
#include "lan/RoomCode.h"
#include "lan/RoomManager.h"
#include "lan/Signal.h"
#include "lan/Tunnel.h"
#include "lan/UpnpMapper.h"
#include "tests/lan/TunnelTestKit.h"
#include "tests/support/FakeGateway.h"
#include "tests/support/NtfyRelay.h"
#include "tests/support/StunResponder.h"
#include "tests/support/TcpEchoServer.h"
#include "tests/support/TestMain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

// The room manager as a host or a guest against loopback stand-ins of the
// relay, STUN and the home router, with a plain signalling client and tunnel
// as the other side of the room. No packet leaves 127.0.0.1: the other side
// only ever punches the endpoints the stand-ins report for loopback sockets.
class RoomManagerTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void hostOpensRoomWithDisplayCode();
    void joinKeepsCanonicalCode();
    void invalidCodeLeavesHostedRoomRunning_data();
    void invalidCodeLeavesHostedRoomRunning();
    void natPublishBeatsFallback();
    void fallbackPublishesLocalEndpoint();
    void upnpAndNatRepublish_data();
    void upnpAndNatRepublish();
    void guestLinksAndLeaveClosesRoom();
    void joinWhileHostingRemovesMapping();
    void secondGuestWaitsForTheFirst();

private:
    // One decoded endpoint message; atMs is the relay's stamp for the request, on the same scale
    // as the wall clock.
    struct Published {
        QString ip;
        int port = 0;
        qint64 atMs = 0;
    };
    // The endpoints published in the room, in order, from the relay's PUTs.
    QList<Published> published(const QString& code) const;
    QStringList logOf(const QSignalSpy& spy) const;
    void pointAt(const QJsonArray& stunServers);

    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<NtfyRelay> m_relay;
    std::unique_ptr<StunResponder> m_stun;
    std::unique_ptr<FakeGateway> m_gateway;
};

namespace {

// The other side of a room: a plain signalling client and a tunnel that
// punch the public endpoint the relay reports.
struct PlainPeer {
    Signal signal;
    Tunnel tunnel;
    QString code;

    // Mode 0 is the host and the other modes are guests, as the role text shows. The tunnel is
    // opened first because its local port is what gets published, and peerFound is connected
    // before join() so that no report is missed. False means that the tunnel did not open, and
    // then nothing has been joined.
    bool enter(const QString& roomCode, int mode)
    {
        code = roomCode;
        if (!tunnel.open(mode, 0))
            return false;
        // With the tunnel as context, the connection ends when the tunnel is destroyed, which
        // happens before the signal goes. The lambda takes only the first two arguments, so a LAN
        // endpoint in the report is ignored.
        QObject::connect(&signal, &Signal::peerFound, &tunnel,
                         [this](const QHostAddress& address, ushort port) {
                             tunnel.connectPeer(address, port, roomcode::punchToken(code));
                         });
        signal.join(code, mode == 0 ? QStringLiteral("host") : QStringLiteral("guest"), QStringLiteral("Alex"));
        // A null LAN address with port 0 offers no LAN endpoint, which leaves the manager just the
        // public one to punch.
        signal.setEndpoints(loopback(), tunnel.localPort(), QHostAddress(), 0);
        return true;
    }
};

// Salt 1 gives the bytes 1, 32, 63 and so on. Payloads with salts 1, 2 and 3 differ at each
// position, so bytes left over from an earlier echo can't pass for the new ones.
QByteArray pattern(int size, int salt)
{
    QByteArray b(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 31 + salt) & 0xff);
    return b;
}

} // namespace

void RoomManagerTest::init()
{
    // Torn down in reverse order before anything new is made. A plain assignment would build the
    // new TestEnv while the old one still existed.
    m_gateway.reset();
    m_stun.reset();
    m_relay.reset();
    m_env.reset();
    m_env = std::make_unique<TestEnv>();
    m_relay = std::make_unique<NtfyRelay>();
    m_stun = std::make_unique<StunResponder>();
    m_gateway = std::make_unique<FakeGateway>();
    // Peers punch what the gateway names as the outside address.
    m_gateway->setExternalAddress("127.0.0.1");
    // Comes last because it reads the addresses of the relay and the gateway made above.
    pointAt(QJsonArray{m_stun->hostPort()});
}

void RoomManagerTest::initTestCase()
{
    // Before the manager exists, so it never sees the real relay.
    m_env = std::make_unique<TestEnv>();
    m_relay = std::make_unique<NtfyRelay>();
    RiviviziConfig::instance().signalServer = m_relay->origin();
    m_env->pointServices({{"signalRelay", m_relay->origin()}, {"stunServers", QJsonArray{QStringLiteral("127.0.0.1:9")}},
                          {"upnpDiscovery", QStringLiteral("127.0.0.1:9")}});
    // The room log goes with the test's output, for a failure's story.
    connect(&RoomManager::instance(), &RoomManager::logLine, this,
            [](const QString& line) { qInfo("[room] %s", qPrintable(line)); });
}

void RoomManagerTest::cleanup()
{
    // Runs after a failed test too, where a failed check has returned early. Without it the next
    // init() would replace the relay and the gateway under an open room.
    RoomManager::instance().leave();
}

void RoomManagerTest::pointAt(const QJsonArray& stunServers)
{
    // Tests that need other STUN servers call this again before host(), so that the room opens
    // with the new list.
    m_env->pointServices({{"signalRelay", m_relay->origin()},
                          {"stunServers", stunServers},
                          {"upnpDiscovery", m_gateway->ssdpHostPort()}});
    // Host and join read the relay from the settings.
    RiviviziConfig::instance().signalServer = m_relay->origin();
    RoomManager::instance().setSignalServer(m_relay->origin());
    // The gateway maps to loopback, whatever addresses this machine has.
    RoomManager::instance().mapper()->setInternalClient(loopback());
}

// Decodes the relay's whole record again on each call, so it can be polled and its result only
// grows during a test.
QList<RoomManagerTest::Published> RoomManagerTest::published(const QString& code) const
{
    QList<Published> out;
    for (const NtfyRelay::Request& r : m_relay->requestsOf("PUT")) {
        // The three characters of the prefix mark a room message and are cut off before decoding;
        // other bodies are passed over.
        if (!r.body.startsWith("o1:"))
            continue;
        const QByteArray raw = QByteArray::fromBase64(r.body.mid(3), QByteArray::Base64UrlEncoding);
        // Scrambling twice with the same key gives the input back, so the same function decodes. A
        // body that doesn't parse is still added, as an empty address with port 0, and so counts
        // in the size.
        const QJsonObject m = QJsonDocument::fromJson(Signal::scramble(raw, roomcode::roomKey(code))).object();
        out.append({m.value("ip").toString(), m.value("p").toInt(), r.atMs});
    }
    return out;
}

QStringList RoomManagerTest::logOf(const QSignalSpy& spy) const
{
    QStringList lines;
    for (const QList<QVariant>& args : spy)
        lines << args.at(0).toString();
    return lines;
}

void RoomManagerTest::hostOpensRoomWithDisplayCode()
{
    RoomManager& rm = RoomManager::instance();
    QSignalSpy log(&rm, &RoomManager::logLine);
    QSignalSpy changed(&rm, &RoomManager::changed);
    QString error;
    QVERIFY2(rm.host(QString(), 25565, &error), qPrintable(error));
    QCOMPARE(rm.role(), int(RoomManager::Host));
    // The pattern checks only the display form, four characters, a hyphen and four more.
    // normalize() has to accept the code as well, since a guest will type it in.
    QVERIFY(QRegularExpression("^[0-9A-Z]{4}-[0-9A-Z]{4}$").match(rm.roomCode()).hasMatch());
    QVERIFY(roomcode::normalize(rm.roomCode()));
    // An empty room name is replaced by this default.
    QCOMPARE(rm.roomName(), QStringLiteral("联机房间"));
    QCOMPARE(rm.gamePort(), quint16(25565));
    // The game port has to reach the tunnel too, which is what forwards to the game.
    QCOMPARE(rm.tunnel()->gamePort(), quint16(25565));
    QVERIFY(rm.tunnel()->localPort() != 0);
    QVERIFY(logOf(log).contains(QStringLiteral("房间已创建：%1（游戏端口 25565）").arg(rm.roomCode())));
    QVERIFY(!changed.isEmpty());

    // Copied before leave(), so that the last check compares with the code of the open room.
    const QString code = rm.roomCode();
    rm.leave();
    QCOMPARE(rm.role(), int(RoomManager::None));
    QCOMPARE(rm.roomCode(), code);   // stays for the page to show
}

void RoomManagerTest::joinKeepsCanonicalCode()
{
    RoomManager& rm = RoomManager::instance();
    QSignalSpy log(&rm, &RoomManager::logLine);
    const QString display = roomcode::generate();
    // A code such as ABCD-EFGH is typed as "abcd efgh" here, so both the case and the separator
    // have to be forgiven.
    const QString typed = display.toLower().replace(QLatin1Char('-'), QLatin1Char(' '));
    QString error;
    QVERIFY2(rm.join(typed, QString(), &error), qPrintable(error));
    QCOMPARE(rm.role(), int(RoomManager::Guest));
    // A guest's roomCode() is the bare eight characters, while a host's keeps the hyphen. The log
    // line below shows the hyphen in both roles.
    QCOMPARE(rm.roomCode(), QString(display).remove(QLatin1Char('-')));
    // The empty player name passed to join() becomes this default.
    QCOMPARE(rm.playerName(), QStringLiteral("Steve"));
    QVERIFY(logOf(log).contains(QStringLiteral("正在加入房间 %1…").arg(display)));
}

void RoomManagerTest::invalidCodeLeavesHostedRoomRunning_data()
{
    QTest::addColumn<QString>("typed");
    const QString good = roomcode::generate().remove(QLatin1Char('-'));
    // The same code with its last character changed fails the check byte.
    QString wrongCheck = good;
    // A last character of 0 becomes 1 and any other becomes 0, so the result differs from the good
    // code whatever was generated.
    wrongCheck[7] = good.at(7) == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
    QTest::newRow("empty") << QString();
    QTest::newRow("too short") << good.left(6);
    QTest::newRow("check byte") << wrongCheck;
    // The length and the hyphen are right, so the refusal can't come from the shape.
    QTest::newRow("not base32") << QStringLiteral("UUUU-UUUU");
}

// A bad code has to be turned down before join() touches the running room. Otherwise a mistyped
// code would close the host's room for the guests already in it.
void RoomManagerTest::invalidCodeLeavesHostedRoomRunning()
{
    QFETCH(QString, typed);
    RoomManager& rm = RoomManager::instance();
    QVERIFY(rm.host(QStringLiteral("房间"), 25565));
    const QString code = rm.roomCode();
    // Role and code alone would look the same if the room had been closed and opened again, so the
    // generation and the tunnel's port are noted as well.
    const int generation = rm.generation();
    const quint16 port = rm.tunnel()->localPort();
    QString error;
    QVERIFY(!rm.join(typed, QStringLiteral("Tester"), &error));
    QCOMPARE(error, QStringLiteral("房间码无效，请检查后重试"));
    QCOMPARE(rm.role(), int(RoomManager::Host));
    QCOMPARE(rm.roomCode(), code);
    QCOMPARE(rm.generation(), generation);
    QCOMPARE(rm.tunnel()->localPort(), port);
    QCOMPARE(rm.tunnel()->state(), int(Tunnel::Ready));
    QVERIFY(rm.signalClient()->isActive());
}

void RoomManagerTest::natPublishBeatsFallback()
{
    // With the router silent no UPnP mapping can add a publish of its own, which would upset the
    // timing below.
    m_gateway->setSsdpSilent(true);
    RoomManager& rm = RoomManager::instance();
    QSignalSpy log(&rm, &RoomManager::logLine);
    QVERIFY(rm.host(QString(), 25565));
    const QString code = rm.roomCode();
    // The first publish comes from discovery; the next one only from the
    // relay client's own 5 s repeat, none from the 4 s fallback.
    QVERIFY(waitUntil([&] { return published(code).size() >= 2; }, 20000));
    const QList<Published> p = published(code);
    QCOMPARE(p.at(0).ip, QStringLiteral("127.0.0.1"));
    QCOMPARE(p.at(0).port, int(rm.tunnel()->localPort()));
    // Discovery publishes soon after the start, so a fallback at 4 s would follow it by about 4000
    // ms or less. The limit of 4700 rules that out and still leaves the 5 s repeat 300 ms of
    // slack.
    QVERIFY2(p.at(1).atMs - p.at(0).atMs >= 4700, qPrintable(QString::number(p.at(1).atMs - p.at(0).atMs)));
    QCOMPARE(logOf(log).filter(QStringLiteral("NAT 映射：")).size(), 1);
    QVERIFY(logOf(log).contains(QStringLiteral("NAT 映射：127.0.0.1:%1").arg(rm.tunnel()->localPort())));
}

void RoomManagerTest::fallbackPublishesLocalEndpoint()
{
    // Seven silent servers: discovery ends only after 4.9 s.
    StunResponder silent;
    silent.setFault(StunResponder::Fault::Silent);
    QJsonArray servers;
    // Seven servers in 4.9 s is 700 ms each. Five would end at 3.5 s, before the 4 s fallback, and
    // the case under test would not arise.
    for (int i = 0; i < 7; ++i)
        servers.append(silent.hostPort());
    pointAt(servers);
    m_gateway->setSsdpSilent(true);

    RoomManager& rm = RoomManager::instance();
    QSignalSpy log(&rm, &RoomManager::logLine);
    // This clock only times the wait further down; startMs uses the wall clock because it is
    // compared with the relay's stamps.
    QElapsedTimer clock;
    clock.start();
    const qint64 startMs = QDateTime::currentMSecsSinceEpoch();
    QVERIFY(rm.host(QString(), 25565));
    const QString code = rm.roomCode();
    QVERIFY(waitUntil([&] { return !published(code).isEmpty(); }, 15000));
    const Published first = published(code).first();
    // The fallback is due at 4 s, and 200 ms are allowed for timer slack.
    QVERIFY2(first.atMs - startMs >= 3800, qPrintable(QString::number(first.atMs - startMs)));
    QCOMPARE(first.ip, QStringLiteral("127.0.0.1"));
    QCOMPARE(first.port, int(rm.tunnel()->localPort()));
    // The fallback sets this flag too, although no NAT result was found.
    QVERIFY(rm.natPublished());
    // Discovery's end after the fallback publishes nothing more.
    QTest::qWait(int(qMax<qint64>(0, 7000 - clock.elapsed())));
    // Seven seconds lie past the end of discovery at 4.9 s but before the relay client's 5 s
    // repeat of the fallback, due at about 9 s. Exactly one PUT can be expected only inside that
    // window.
    QCOMPARE(published(code).size(), 1);
    QVERIFY(logOf(log).filter(QStringLiteral("NAT 映射：")).isEmpty());
}

void RoomManagerTest::upnpAndNatRepublish_data()
{
    QTest::addColumn<bool>("natFirst");
    QTest::newRow("mapping after the NAT publish") << true;
    QTest::newRow("NAT result after the mapping") << false;
}

// Whichever endpoint is learned last has to be published again and become the tunnel's public
// endpoint. Each row fixes the order by slowing down one of the two sources.
void RoomManagerTest::upnpAndNatRepublish()
{
    QFETCH(bool, natFirst);
    // Endpoints that only travel as text to the relay: no tunnel of this
    // test ever sends to them.
    m_gateway->setExternalAddress("203.0.113.9");
    m_stun->setMapped(QHostAddress(QStringLiteral("198.51.100.20")), 40001);
    StunResponder silent;
    silent.setFault(StunResponder::Fault::Silent);
    // In the first row STUN answers at once and the router only after 1.5 s. In the second, three
    // silent servers at about 700 ms each hold the NAT result back for some 2.1 s, while the
    // router answers without delay.
    if (natFirst)
        m_gateway->setSsdpDelayMs(1500);
    else
        pointAt(QJsonArray{silent.hostPort(), silent.hostPort(), silent.hostPort(), m_stun->hostPort()});

    RoomManager& rm = RoomManager::instance();
    QSignalSpy log(&rm, &RoomManager::logLine);
    QVERIFY(rm.host(QString(), 25565));
    const QString code = rm.roomCode();
    const QString port = QString::number(rm.tunnel()->localPort());
    const QString nat = QStringLiteral("198.51.100.20:40001");
    // The mapping uses the tunnel's local port as the outside port, so only the address differs
    // from the local endpoint.
    const QString upnp = QStringLiteral("203.0.113.9:") + port;
    const QStringList expected = natFirst ? QStringList{nat, upnp} : QStringList{upnp, nat};
    QStringList seen;
    QVERIFY(waitUntil([&] {
        // Each poll decodes the full history, so the list is built anew instead of being added to.
        seen.clear();
        for (const Published& p : published(code)) {
            const QString e = QStringLiteral("%1:%2").arg(p.ip).arg(p.port);
            // The relay client repeats its endpoint, so runs are folded: nat, nat, upnp becomes
            // nat, upnp.
            if (seen.isEmpty() || seen.last() != e)
                seen << e;
        }
        return seen.size() >= 2;
    }, 20000));
    QCOMPARE(seen, expected);
    const QStringList lines = logOf(log);
    QVERIFY(lines.contains(QStringLiteral("NAT 映射：") + nat));
    QVERIFY(lines.contains(QStringLiteral("UPnP 已映射端口 %1（203.0.113.9），公网可直接接入").arg(port)));
    QCOMPARE(rm.tunnel()->publicAddress().toString() + QLatin1Char(':') + QString::number(rm.tunnel()->publicPort()),
             expected.last());
}

void RoomManagerTest::guestLinksAndLeaveClosesRoom()
{
    RoomManager& rm = RoomManager::instance();
    QSignalSpy log(&rm, &RoomManager::logLine);
    QVERIFY(rm.host(QString(), 25565));
    // The guest enters only once the mapping exists, so that leave() has one to remove.
    QVERIFY(waitUntil([&] { return !logOf(log).filter(QStringLiteral("UPnP 已映射端口")).isEmpty(); }, 15000));
    PlainPeer guest;
    QVERIFY(guest.enter(rm.roomCode(), 1));
    // The two ends can reach Connected at different moments, so both are polled.
    QVERIFY(waitUntil([&] {
        return rm.tunnel()->state() == Tunnel::Connected && guest.tunnel.state() == Tunnel::Connected;
    }, 30000));
    const QStringList lines = logOf(log);
    QVERIFY(lines.contains(QStringLiteral("房间成员「Alex」已就位")));
    QVERIFY(lines.contains(QStringLiteral("尝试公网打洞 127.0.0.1:%1").arg(guest.tunnel.localPort())));
    QVERIFY(lines.filter(QStringLiteral("检测到同网段")).isEmpty());

    rm.leave();
    QCOMPARE(rm.role(), int(RoomManager::None));
    // The test does nothing to the guest's tunnel here; the news of the closed room has to reach
    // it from the host.
    QVERIFY(waitUntil([&] { return guest.tunnel.state() == Tunnel::Closed; }));
    QCOMPARE(guest.tunnel.stateText(), QStringLiteral("对方已关闭房间"));
    // Removing the mapping is a request to the router that may still be under way when leave()
    // returns, so it is waited for.
    QVERIFY(waitUntil([&] { return !m_gateway->soap("DeletePortMapping").isEmpty(); }));

    // A report that arrives after the room ended changes nothing.
    log.clear();
    // Emitted by hand with the guest's real port, so a manager that still reacted would have
    // something to punch.
    emit rm.signalClient()->peerFound(loopback(), guest.tunnel.localPort(), QHostAddress(), 0,
                                      QStringLiteral("guest"), QStringLiteral("Late"));
    QTest::qWait(300);
    QVERIFY(logOf(log).filter(QStringLiteral("尝试公网打洞")).isEmpty());
    QCOMPARE(rm.tunnel()->state(), int(Tunnel::Closed));
}

void RoomManagerTest::joinWhileHostingRemovesMapping()
{
    RoomManager& rm = RoomManager::instance();
    QSignalSpy log(&rm, &RoomManager::logLine);
    QVERIFY(rm.host(QString(), 25565));
    QVERIFY(waitUntil([&] { return !logOf(log).filter(QStringLiteral("UPnP 已映射端口")).isEmpty(); }, 15000));
    // No removal has been asked for yet, so the one found below has to come from join().
    QVERIFY(m_gateway->soap("DeletePortMapping").isEmpty());
    // Read before join(), because afterwards the tunnel belongs to the new room and may have
    // another port.
    const QString port = QString::number(rm.tunnel()->localPort());
    QVERIFY(rm.join(roomcode::generate(), QStringLiteral("Tester")));
    QCOMPARE(rm.role(), int(RoomManager::Guest));
    QVERIFY(waitUntil([&] { return !m_gateway->soap("DeletePortMapping").isEmpty(); }));
    // Checks that the hosted room's own port is the one being removed, not just that some removal
    // was sent.
    QVERIFY(m_gateway->soap("DeletePortMapping").first().body.contains(
        QByteArray("<NewExternalPort>") + port.toLatin1() + "</NewExternalPort>"));
}

// A host serves one guest at a time. The first guest's game traffic has to go on undisturbed while
// a second one reports in, and the second gets the room only after the first has gone.
void RoomManagerTest::secondGuestWaitsForTheFirst()
{
    TcpEchoServer game;
    QVERIFY(game.isListening());
    RoomManager& rm = RoomManager::instance();
    QSignalSpy log(&rm, &RoomManager::logLine);
    // The echo server stands in for the game, so whatever a guest sends through the tunnel should
    // come back unchanged.
    QVERIFY(rm.host(QString(), game.port()));
    PlainPeer first;
    QVERIFY(first.enter(rm.roomCode(), 1));
    // Connected alone isn't enough: the guest's forward port, which the game client connects to,
    // must be set too before localTo() can use it.
    QVERIFY(waitUntil([&] {
        return rm.tunnel()->state() == Tunnel::Connected && first.tunnel.state() == Tunnel::Connected
            && first.tunnel.forwardPort() != 0;
    }, 30000));
    auto playing = localTo(first.tunnel);
    QVERIFY(playing);
    // Shows that the path works before the second guest appears, so a later failure can be laid to
    // that arrival.
    QVERIFY(echoes(*playing, pattern(64 * 1024, 1)));

    // A second guest's report while the first one plays is held back.
    PlainPeer second;
    QVERIFY(second.enter(rm.roomCode(), 1));
    const QString held = QStringLiteral("已连接，忽略新的房间成员 127.0.0.1:%1").arg(second.tunnel.localPort());
    QVERIFY(waitUntil([&] { return logOf(log).contains(held); }, 20000));
    // Sent only after the second report has been logged as held back, on the same connection, so a
    // switch of peer would break it.
    QVERIFY(echoes(*playing, pattern(256 * 1024, 2)));
    QCOMPARE(rm.tunnel()->peerPort(), first.tunnel.localPort());
    QVERIFY(second.tunnel.state() != Tunnel::Connected);

    // Once the first guest leaves, the held report gets the room.
    first.tunnel.close();
    // The test prompts the second guest no further, so the link has to come from what the host and
    // that guest do by themselves once the room is free.
    QVERIFY(waitUntil([&] {
        return rm.tunnel()->state() == Tunnel::Connected && second.tunnel.state() == Tunnel::Connected
            && second.tunnel.forwardPort() != 0;
    }, 30000));
    QCOMPARE(rm.tunnel()->peerPort(), second.tunnel.localPort());
    auto next = localTo(second.tunnel);
    QVERIFY(next);
    // A new connection with its own pattern proves that traffic now runs through the second
    // guest's tunnel.
    QVERIFY(echoes(*next, pattern(32 * 1024, 3)));
}

VR_TEST_MAIN(RoomManagerTest)
#include "tst_roommanager.moc"
