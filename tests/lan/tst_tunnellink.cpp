/*
 * Exercises Tunnel over local UDP, from opening and the token handshake to ordered delivery,
 * resending, statistics and closing. A RawPeer plays the other end when a test needs exact control
 * of datagrams, a UdpMiddlebox sits between two real tunnels when traffic must be counted, delayed
 * or lost, and a TcpEchoServer stands in for the game. Most tests open a tunnel, bring it to
 * Connected, inject traffic and then watch state, signals and replies. Results arrive through the
 * event loop, so expected events are polled for, while the absence of an event is checked after a
 * fixed wait.
 */
#include "TunnelTestKit.h"
#include "tests/support/TcpEchoServer.h"
#include "tests/support/TestMain.h"
#include "tests/support/UdpMiddlebox.h"

#include <QRandomGenerator>
#include <QtTest>

using T = TunnelPacketType;

// Tunnels, peers and servers are locals of each test, so no link state carries over from one to
// the next. The one member lives as long as the test object and covers them all.
class TunnelLinkTest : public QObject {
    Q_OBJECT
private slots:
    void opensOnAnyPort();
    void bindFailureIsReported();
    void helloNeedsTheExactToken_data();
    void helloNeedsTheExactToken();
    void helloFollowsThePeer();
    void corruptedHellosChangeNothing();
    void onlyThePeerIsHeard();
    void deliversInOrderWithCumulativeAcks();
    void reorderBufferIsCapped();
    void pingIsAnsweredAndSent();
    void unknownTypesAreSignsOfLife();
    void roomClosedFromPeer();
    void closeSendsOneRoomClosed();
    void junkChangesNothing();
    void dataForUnknownStreamsWithoutSocket_data();
    void dataForUnknownStreamsWithoutSocket();
    void lateDataAfterCloseDialsNothing();
    void punchingHellosAndTimeout();
    void resendsGiveUpAtThe41st();
    void statsWithRoundTrip();
    void lossSimulationDropsFirstSends();

private:
    StunStaysHome m_stun;   // no STUN request leaves the machine
};

void TunnelLinkTest::opensOnAnyPort()
{
    Tunnel t;
    QSignalSpy states(&t, &Tunnel::stateChanged);
    QSignalSpy nat(&t, &Tunnel::natReady);
    QCOMPARE(t.peerText(), QStringLiteral("-"));
    QVERIFY(t.open(0, 0));
    QVERIFY(t.localPort() != 0);
    QCOMPARE(t.state(), int(Tunnel::Ready));
    QCOMPARE(t.stateText(), QStringLiteral("UDP 端口 %1 已就绪").arg(t.localPort()));
    QCOMPARE(states.size(), 1);
    QCOMPARE(t.publicAddress(), loopback());
    QCOMPARE(t.publicPort(), t.localPort());
    // The local port serves as public port right after open(), but natReady is awaited because it
    // may come later through the event loop. Its second argument is the port.
    QVERIFY(waitUntil([&] { return nat.size() == 1; }));
    QCOMPARE(nat.first().at(1).value<ushort>(), t.localPort());
    // A UPnP mapping moves the public endpoint; port 0 is ignored.
    t.setPublicEndpoint(QHostAddress("203.0.113.7"), 40001);
    t.setPublicEndpoint(QHostAddress("198.51.100.1"), 0);
    QCOMPARE(t.publicAddress(), QHostAddress("203.0.113.7"));
    QCOMPARE(t.publicPort(), quint16(40001));
    // A null address with a real port is a partial update: the address stays and the port moves to
    // 40002.
    t.setPublicEndpoint(QHostAddress(), 40002);
    QCOMPARE(t.publicAddress(), QHostAddress("203.0.113.7"));
    QCOMPARE(t.publicPort(), quint16(40002));
    // Closing a Ready tunnel changes nothing visible.
    t.close();
    QCOMPARE(t.state(), int(Tunnel::Ready));
    QCOMPARE(states.size(), 1);
    QCOMPARE(t.localPort(), quint16(0));
}

void TunnelLinkTest::bindFailureIsReported()
{
    QUdpSocket taken;
    // This socket holds the port until the test returns, which makes open() on the same port fail.
    // The failure must leave local port 0 and emit no state change.
    QVERIFY(taken.bind(QHostAddress(QHostAddress::AnyIPv4), 0));
    Tunnel t;
    QSignalSpy states(&t, &Tunnel::stateChanged);
    QString error;
    QVERIFY(!t.open(1, taken.localPort(), &error));
    QVERIFY2(error.startsWith(QStringLiteral("无法绑定 UDP 端口：")), qPrintable(error));
    QCOMPARE(t.localPort(), quint16(0));
    QCOMPARE(states.size(), 0);
}

// The rows vary content and length separately. The longer token has the right one as its prefix
// and the shorter one is its beginning, so a comparison that stops at the shorter length would let
// them through.
void TunnelLinkTest::helloNeedsTheExactToken_data()
{
    QTest::addColumn<QByteArray>("token");
    QTest::newRow("other bytes") << QByteArray("\x11\x22\x33\x44\x55\x66\x77\x89", 8);
    QTest::newRow("one byte more") << testToken() + "x";
    QTest::newRow("one byte less") << testToken().left(7);
    QTest::newRow("empty") << QByteArray();
}

void TunnelLinkTest::helloNeedsTheExactToken()
{
    QFETCH(QByteArray, token);
    Tunnel t;
    RawPeer raw;
    QVERIFY(t.open(0, 0));
    raw.setTarget(t.localPort());
    // No token yet: even the right hello is dropped.
    raw.hello();
    // Silence cannot be awaited, so the test gives a reply time to arrive before counting none.
    QTest::qWait(150);
    QCOMPARE(raw.received().size(), 0);
    // The tunnel's own punching hellos go to this second socket. Aimed at raw, they would land in
    // the inbox that must stay empty.
    RawPeer target;
    t.connectPeer(loopback(), target.port(), testToken());
    raw.hello(token);
    QTest::qWait(300);
    QCOMPARE(raw.received().size(), 0);
    QCOMPARE(t.state(), int(Tunnel::Punching));
    QCOMPARE(t.peerPort(), target.port());
}

// The address given to connectPeer is a first guess. A hello with the right token makes its sender
// the peer, so peerPort() moves from published to actual, and the state text follows.
void TunnelLinkTest::helloFollowsThePeer()
{
    Tunnel t;
    RawPeer published, actual;
    QVERIFY(t.open(0, 0));
    QSignalSpy states(&t, &Tunnel::stateChanged);
    t.connectPeer(loopback(), published.port(), testToken());
    QCOMPARE(t.state(), int(Tunnel::Punching));
    QCOMPARE(t.stateText(), QStringLiteral("正在穿透 NAT（目标 127.0.0.1:%1）").arg(published.port()));
    QVERIFY(published.waitFor(T::Hello));
    QCOMPARE(published.ofType(T::Hello).first().payload, testToken());
    // The peer's datagrams come from another port than the one it published.
    actual.setTarget(t.localPort());
    actual.hello();
    QVERIFY(actual.waitFor(T::HelloAck));
    QCOMPARE(actual.ofType(T::HelloAck).first().payload, testToken());
    QCOMPARE(t.state(), int(Tunnel::Connected));
    QCOMPARE(t.peerPort(), actual.port());
    QCOMPARE(t.stateText(), QStringLiteral("已通过 UDP 打洞直连（127.0.0.1:%1）").arg(actual.port()));
    // A hello of the peer while connected is answered without a state change.
    const int before = states.size();
    actual.hello();
    QVERIFY(actual.waitFor(T::HelloAck, 2));
    QCOMPARE(states.size(), before);
}

// An 8-byte token makes a 28-byte hello, so this sends 224 single-bit flips, the 28 truncations
// from 0 to 27 bytes, and one copy that is a byte too long.
void TunnelLinkTest::corruptedHellosChangeNothing()
{
    Tunnel t;
    RawPeer raw, target;
    QVERIFY(t.open(0, 0));
    raw.setTarget(t.localPort());
    t.connectPeer(loopback(), target.port(), testToken());
    TunnelDatagram d;
    d.type = quint8(T::Hello);
    d.payload = testToken();
    const QByteArray hello = d.build();
    for (int bit = 0; bit < hello.size() * 8; ++bit) {
        QByteArray flipped = hello;
        flipped[bit / 8] = char(flipped.at(bit / 8) ^ (1 << (bit % 8)));
        raw.sendRaw(flipped);
    }
    for (int size = 0; size < hello.size(); ++size)
        raw.sendRaw(hello.left(size));
    raw.sendRaw(hello + QByteArray(1, '\0'));
    QTest::qWait(400);
    QCOMPARE(raw.received().size(), 0);
    QCOMPARE(t.state(), int(Tunnel::Punching));
    // The same socket now sends the intact hello. Its success shows that the silence before came
    // from rejection and not from a broken path.
    raw.sendRaw(hello);
    QVERIFY(raw.waitFor(T::HelloAck));
    QCOMPARE(t.state(), int(Tunnel::Connected));
}

// The stranger sends types that would each have a visible effect if accepted: a game connection, a
// Pong, a closed room or a moved peer.
void TunnelLinkTest::onlyThePeerIsHeard()
{
    TcpEchoServer game;
    Tunnel t;
    t.setGamePort(game.port());
    RawPeer peer, stranger;
    QVERIFY(connectToRaw(t, peer, 0));
    stranger.setTarget(t.localPort());
    stranger.send(T::Data, 2, 0, "stranger");
    stranger.send(T::Ping, 0, 0, "abcd");
    stranger.send(T::RoomClosed);
    // A wrong token from another endpoint moves nothing either.
    stranger.hello(QByteArray(8, 'z'));
    QTest::qWait(300);
    QCOMPARE(stranger.received().size(), 0);
    QCOMPARE(game.accepted(), 0);
    QCOMPARE(t.state(), int(Tunnel::Connected));
    QCOMPARE(t.peerPort(), peer.port());
    // The stranger has already used sequence 0. Had its datagram been taken, this one would count
    // as a duplicate and never reach the game.
    peer.send(T::Data, 2, 0, "peer");
    QVERIFY(peer.waitFor(T::Ack));
    QVERIFY(waitUntil([&] { return game.received().value(0) == "peer"; }));
}

void TunnelLinkTest::deliversInOrderWithCumulativeAcks()
{
    TcpEchoServer game;
    // With echo off the game sends nothing back, so the tunnel has no Data of its own that this
    // peer would leave unacknowledged.
    game.setEcho(false);
    Tunnel t;
    t.setGamePort(game.port());
    RawPeer raw;
    QVERIFY(connectToRaw(t, raw, 0));
    raw.send(T::Data, 2, 0, "a");
    QVERIFY(raw.waitFor(T::Ack, 1));
    raw.send(T::Data, 2, 2, "c");
    QVERIFY(raw.waitFor(T::Ack, 2));
    raw.send(T::Data, 2, 1, "b");
    QVERIFY(raw.waitFor(T::Ack, 3));
    QList<quint32> acks;
    for (const TunnelDatagram& a : raw.ofType(T::Ack))
        acks.append(a.ack);
    // An ack names the next sequence expected. Sequence 0 gives 1; 2 is ahead and is held, so the
    // ack stays 1 and the window falls from 512 to 511; 1 fills the gap and releases both, giving
    // 3 and a full window.
    QCOMPARE(acks, (QList<quint32>{1, 1, 3}));
    QCOMPARE(raw.ofType(T::Ack).at(1).window, quint16(511));
    QCOMPARE(raw.ofType(T::Ack).at(2).window, quint16(512));
    QVERIFY(waitUntil([&] { return game.received().value(0) == "abc"; }));
    // A duplicate is acknowledged again and not delivered twice.
    raw.send(T::Data, 2, 1, "b");
    raw.send(T::Data, 2, 0, "a");
    QVERIFY(raw.waitFor(T::Ack, 5));
    QCOMPARE(raw.ofType(T::Ack).at(4).ack, 3u);
    // Fresh data after the two duplicates shows that they neither advanced nor blocked the stream:
    // "abcd" leaves no room for a repeated letter.
    raw.send(T::Data, 2, 3, "d");
    QVERIFY(waitUntil([&] { return game.received().value(0) == "abcd"; }));
}

// Sequences 1 to 512 arrive while 0 is missing, so all of them must be held and the window shrinks
// to 0. Each datagram is answered by one Ack, which is why the Ack count can be compared with the
// sequence number.
void TunnelLinkTest::reorderBufferIsCapped()
{
    TcpEchoServer game;
    game.setEcho(false);
    Tunnel t;
    t.setGamePort(game.port());
    RawPeer raw;
    QVERIFY(connectToRaw(t, raw, 0));
    for (quint32 seq = 1; seq <= 512; ++seq) {
        raw.send(T::Data, 2, seq, QByteArray::number(seq % 10));
        // Waits for the acknowledgements after every 64 datagrams so that the burst does not
        // overrun a socket's receive buffer and lose one.
        if (seq % 64 == 0)
            QVERIFY(raw.waitFor(T::Ack, int(seq)));
    }
    QVERIFY(raw.waitFor(T::Ack, 512));
    QCOMPARE(raw.ofType(T::Ack).last().window, quint16(0));
    QCOMPARE(raw.ofType(T::Ack).last().ack, 0u);
    // One more ahead of receive next does not fit and is dropped.
    raw.send(T::Data, 2, 513, "X");
    QVERIFY(raw.waitFor(T::Ack, 513));
    QCOMPARE(raw.ofType(T::Ack).last().window, quint16(0));
    raw.send(T::Data, 2, 0, "0");
    QVERIFY(raw.waitFor(T::Ack, 514));
    // Sequence 0 releases everything held up to 512. The ack is 513 and not 514, which proves that
    // 513 was discarded when the buffer was full.
    QCOMPARE(raw.ofType(T::Ack).last().ack, 513u);
    QCOMPARE(raw.ofType(T::Ack).last().window, quint16(512));
    QByteArray expected;
    for (quint32 seq = 0; seq <= 512; ++seq)
        expected += QByteArray::number(seq % 10);
    QVERIFY(waitUntil([&] { return game.received().value(0).size() >= expected.size(); }));
    // The wait above ends once enough bytes are there; this one gives a surplus "X" time to show
    // up before the exact comparison.
    QTest::qWait(100);
    QCOMPARE(game.received().value(0), expected);
}

void TunnelLinkTest::pingIsAnsweredAndSent()
{
    Tunnel t;
    RawPeer raw;
    QVERIFY(connectToRaw(t, raw, 0));
    // The first tick after connecting sends a ping with the clock's low 32 bits.
    QVERIFY(raw.waitFor(T::Ping));
    const TunnelDatagram ping = raw.ofType(T::Ping).first();
    QCOMPARE(ping.payload.size(), 4);
    const quint32 clock = qFromLittleEndian<quint32>(ping.payload.constData());
    const quint32 now = quint32(QDateTime::currentMSecsSinceEpoch() & 0xFFFFFFFF);
    // Unsigned subtraction stays right when the low 32 bits roll over between the two readings:
    // 0x10 - 0xFFFFFFF0 is 0x20, or 32 ms.
    QVERIFY(now - clock < 60000);
    raw.send(T::Ping, 0, 0, "wxyz");
    QVERIFY(raw.waitFor(T::Pong));
    QCOMPARE(raw.ofType(T::Pong).first().payload, QByteArray("wxyz"));
}

void TunnelLinkTest::unknownTypesAreSignsOfLife()
{
    Tunnel t;
    RawPeer raw;
    QVERIFY(connectToRaw(t, raw, 0));
    for (int type : {0, 10, 200, 255}) {
        // Lets the silence grow past 250 ms first. The later fall below 200 ms can then come only
        // from an arriving datagram, and this peer answers no pings.
        QTest::qWait(300);
        QVERIFY(t.silentMs() >= 250);
        raw.send(TunnelPacketType(type), 0, 0, "?");
        QVERIFY(waitUntil([&] { return t.silentMs() < 200; }));
    }
    QCOMPARE(t.state(), int(Tunnel::Connected));
}

// A room closed by the other side is a normal end: the state becomes Closed and failed is not
// emitted. A later close() still releases the socket and replaces the text.
void TunnelLinkTest::roomClosedFromPeer()
{
    Tunnel t;
    RawPeer raw;
    QVERIFY(connectToRaw(t, raw, 0));
    QSignalSpy failed(&t, &Tunnel::failed);
    raw.send(T::RoomClosed);
    QVERIFY(waitUntil([&] { return t.state() == Tunnel::Closed; }));
    QCOMPARE(t.stateText(), QStringLiteral("对方已关闭房间"));
    QCOMPARE(failed.size(), 0);
    QVERIFY(t.localPort() != 0);   // the socket stays until close
    t.close();
    QCOMPARE(t.stateText(), QStringLiteral("已断开"));
}

void TunnelLinkTest::closeSendsOneRoomClosed()
{
    Tunnel a, b;
    QVERIFY(a.open(0, 0));
    QVERIFY(b.open(1, 0));
    a.connectPeer(loopback(), b.localPort(), testToken());
    b.connectPeer(loopback(), a.localPort(), testToken());
    QVERIFY(waitUntil([&] { return a.state() == Tunnel::Connected && b.state() == Tunnel::Connected; }));
    QSignalSpy failed(&b, &Tunnel::failed);
    // The closing side is Closed as soon as close() returns, while the other side learns of it
    // from a datagram and has to be awaited.
    a.close();
    QCOMPARE(a.state(), int(Tunnel::Closed));
    QCOMPARE(a.stateText(), QStringLiteral("已断开"));
    QVERIFY(waitUntil([&] { return b.state() == Tunnel::Closed; }));
    QCOMPARE(b.stateText(), QStringLiteral("对方已关闭房间"));
    QCOMPARE(failed.size(), 0);

    // Exactly one RoomClosed goes out, counted on the way.
    UdpMiddlebox box;
    Tunnel c, d;
    QVERIFY(joinThrough(box, c, 0, d, 1));
    {
        Tunnel* gone = new Tunnel;
        delete gone;   // a never-opened tunnel sends nothing
    }
    c.close();
    QVERIFY(waitUntil([&] { return d.state() == Tunnel::Closed; }));
    // Leaves time for a second RoomClosed to pass the box, so that the count of 1 means no repeat.
    // The closing tunnel c is side A here.
    QTest::qWait(200);
    QCOMPARE(box.counters(UdpMiddlebox::FromA).byType[int(T::RoomClosed)], 1);
}

void TunnelLinkTest::junkChangesNothing()
{
    TcpEchoServer game;
    Tunnel t;
    t.setGamePort(game.port());
    RawPeer peer, stranger;
    QVERIFY(connectToRaw(t, peer, 0));
    stranger.setTarget(t.localPort());
    QSignalSpy states(&t, &Tunnel::stateChanged);
    QSignalSpy stats(&t, &Tunnel::stats);
    // A first report is needed as the baseline for the received counter, which is the second
    // argument of stats.
    QVERIFY(waitUntil([&] { return stats.size() > 0; }));
    const qulonglong downBefore = stats.last().at(1).toULongLong();
    // Discards the replies of the handshake, so the zero counts at the end refer to the junk
    // alone. Pings are not counted there because the tunnel sends them unprompted.
    peer.clear();
    auto* rng = QRandomGenerator::global();
    for (int i = 0; i < 10000; ++i) {
        QByteArray junk(int(rng->bounded(0, 1300)), Qt::Uninitialized);
        for (char& c : junk)
            c = char(rng->bounded(256));
        // Even rounds are sent by the connected peer, so junk with the right magic comes from the
        // endpoint the tunnel listens to, not from the stranger.
        if (i % 2 == 0 && junk.size() >= 2) {
            junk[0] = 'K';
            junk[1] = 'X';
        }
        // Every fourth datagram of at least 20 bytes also gets a matching length, which leaves the
        // checksum as the check that must reject it. A size of 1299 gives 1279, written as FF 04.
        if (i % 4 == 0 && junk.size() >= 20) {
            const int length = junk.size() - 20;
            junk[14] = char(length & 0xFF);
            junk[15] = char(length >> 8);
        }
        (i % 2 ? stranger : peer).sendRaw(junk);
        if (i % 500 == 0)
            QTest::qWait(5);
    }
    stats.clear();
    // Asks for two reports after the clear, so the last one closes an interval that began after
    // the junk was sent.
    QVERIFY(waitUntil([&] { return stats.size() > 1; }));
    QCOMPARE(states.size(), 0);
    QCOMPARE(t.state(), int(Tunnel::Connected));
    QCOMPARE(stats.last().at(1).toULongLong(), downBefore);
    QCOMPARE(stranger.received().size(), 0);
    QCOMPARE(peer.count(T::Ack), 0);
    QCOMPARE(peer.count(T::HelloAck), 0);
    QCOMPARE(peer.count(T::Pong), 0);
    QCOMPARE(game.accepted(), 0);
    QCOMPARE(t.streamCount(), 0);
}

void TunnelLinkTest::dataForUnknownStreamsWithoutSocket_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("gamePortZero");
    // Mode 1 is the guest, which does not dial a game for incoming streams even when a port is
    // set. Mode 0 is the host, which cannot dial with port 0.
    QTest::newRow("guest") << 1 << false;
    QTest::newRow("host without game port") << 0 << true;
}

void TunnelLinkTest::dataForUnknownStreamsWithoutSocket()
{
    QFETCH(int, mode);
    QFETCH(bool, gamePortZero);
    TcpEchoServer game;
    Tunnel t;
    t.setGamePort(gamePortZero ? 0 : game.port());
    RawPeer raw;
    QVERIFY(connectToRaw(t, raw, mode));
    raw.send(T::Data, 9, 0, "nobody listens");
    // Sequence numbers run across streams: stream 9 used 0, so stream 0 continues with 1 and the
    // final ack is 2. Data without a consumer is still acknowledged, otherwise the sender would
    // keep resending it.
    raw.send(T::Data, 0, 1, "stream zero");
    QVERIFY(raw.waitFor(T::Ack, 2));
    QCOMPARE(raw.ofType(T::Ack).last().ack, 2u);
    QTest::qWait(200);
    QCOMPARE(t.streamCount(), 0);
    QCOMPARE(game.accepted(), 0);
    QCOMPARE(raw.count(T::Close), 0);
}

void TunnelLinkTest::lateDataAfterCloseDialsNothing()
{
    TcpEchoServer game;
    game.setEcho(false);
    Tunnel t;
    t.setGamePort(game.port());
    QSignalSpy log(&t, &Tunnel::logLine);
    RawPeer raw;
    QVERIFY(connectToRaw(t, raw, 0));
    raw.send(T::Data, 2, 0, "first");
    QVERIFY(waitUntil([&] { return game.received().value(0) == "first"; }));
    QVERIFY(waitUntil([&] { return log.size() > 0; }));
    QCOMPARE(log.first().first().toString(), QStringLiteral("已连入游戏端口 %1").arg(game.port()));
    raw.send(T::Close, 2);
    QVERIFY(waitUntil([&] { return game.openConnections() == 0; }));
    QCOMPARE(raw.count(T::Close), 0);   // the peer's Close is not answered
    // Sequence 1 directly follows the first Data, so the Close in between used up no number.
    raw.send(T::Data, 2, 1, "late");
    // One late Data for a closed stream is answered with three Close datagrams and no new
    // connection to the game. The count is checked again after a pause to rule out a fourth.
    QVERIFY(raw.waitFor(T::Close, 3));
    QTest::qWait(300);
    QCOMPARE(raw.count(T::Close), 3);
    for (const TunnelDatagram& c : raw.ofType(T::Close))
        QCOMPARE(int(c.stream), 2);
    QCOMPARE(game.accepted(), 1);
    QCOMPARE(t.streamCount(), 0);
    // Another id still dials.
    raw.send(T::Data, 4, 2, "other");
    QVERIFY(waitUntil([&] { return game.received().value(1) == "other"; }));
}

void TunnelLinkTest::punchingHellosAndTimeout()
{
    Tunnel t;
    // Shrinks the tunnel's timers to a tenth, which turns the 250 ms hello interval into 25 ms and
    // keeps the timeout to a few seconds.
    t.setTimeScale(0.1);
    RawPeer silent;
    QVERIFY(t.open(1, 0));
    QSignalSpy failed(&t, &Tunnel::failed);
    t.connectPeer(loopback(), silent.port(), testToken());
    QElapsedTimer clock;
    clock.start();
    QVERIFY(waitUntil([&] { return failed.size() > 0; }, 20000));
    const qint64 took = clock.elapsed();
    QVERIFY2(took >= 2150, qPrintable(QString::number(took)));
    QCOMPARE(t.state(), int(Tunnel::Failed));
    QCOMPARE(failed.first().first().toString(),
             QStringLiteral("打洞超时：双方网络均为对称 NAT，建议开启 UPnP 或改用中继"));
    QCOMPARE(t.stateText(), failed.first().first().toString());
    // Hellos at 0, 25, 50, ... ms of this time scale (250 ms at real time).
    const int hellos = silent.count(T::Hello);
    // One hello at 0 and 88 intervals of 25 ms make 89 by 2200 ms. The lower limit of 40 tolerates
    // a loaded machine whose timers fire late.
    QVERIFY2(hellos >= 40 && hellos <= 89, qPrintable(QString::number(hellos)));
    // 500 ms would hold 20 more hello intervals, so a timer still running after the failure would
    // change the count.
    QTest::qWait(500);
    QCOMPARE(failed.size(), 1);
    QCOMPARE(silent.count(T::Hello), hellos);
}

// The guest is side A and the host side B, each aimed at the box instead of at the other. The
// handshake and pings pass, so the link stays up and the guest can fail only through its
// unacknowledged Data.
void TunnelLinkTest::resendsGiveUpAtThe41st()
{
    TcpEchoServer game;
    Tunnel host, guest;
    host.setTimeScale(0.1);
    guest.setTimeScale(0.1);
    host.setGamePort(game.port());
    QVERIFY(host.open(0, 0));
    QVERIFY(guest.open(1, 0));
    UdpMiddlebox box;
    box.setEndpointA(loopback(), guest.localPort());
    box.setEndpointB(loopback(), host.localPort());
    int copiesOfFirst = 0;
    // Counts copies of Data sequence 0 as they reach the box. It must also see those the filter
    // discards, because none of them gets through.
    box.setObserver([&](UdpMiddlebox::Side side, const QByteArray& bytes) {
        TunnelDatagram d;
        if (side == UdpMiddlebox::FromA && TunnelDatagram::parse(bytes, &d) == TunnelDatagram::Check::Valid
            && d.type == quint8(T::Data) && d.sequence == 0)
            ++copiesOfFirst;
    });
    // Every Data datagram from the guest is lost; pings and pongs pass.
    box.setFilter([](UdpMiddlebox::Side side, const QByteArray& bytes) {
        // Byte 2 holds the type; the size check keeps the lookup within the datagram.
        return !(side == UdpMiddlebox::FromA && bytes.size() > 2 && bytes.at(2) == char(T::Data));
    });
    guest.connectPeer(box.address(), box.portForA(), testToken());
    host.connectPeer(box.address(), box.portForB(), testToken());
    QVERIFY(waitUntil([&] { return guest.state() == Tunnel::Connected && host.state() == Tunnel::Connected; }));
    QSignalSpy failed(&guest, &Tunnel::failed);
    int copiesAtFailure = -1;   // the box may not have seen the last copy yet
    // Records the count at the moment of the signal. The last copy may still be on its way to the
    // box, so 41 is accepted there and the full 42 is required later.
    connect(&guest, &Tunnel::failed, this, [&] { copiesAtFailure = copiesOfFirst; });
    QTcpSocket local;
    local.connectToHost(loopback(), guest.forwardPort());
    QVERIFY(local.waitForConnected(5000));
    local.write("hello through a lossy link");
    QVERIFY(waitUntil([&] { return failed.size() > 0; }, 60000));
    QCOMPARE(failed.first().first().toString(), QStringLiteral("链路质量过差，已停止重传"));
    // The first send and 41 resends, and nothing after the failure.
    QVERIFY2(copiesAtFailure >= 41, qPrintable(QString::number(copiesAtFailure)));
    QTest::qWait(500);
    QCOMPARE(copiesOfFirst, 42);
    QCOMPARE(failed.size(), 1);
    // Giving up is local to the guest: half a second later the host has not left Connected.
    QCOMPARE(host.state(), int(Tunnel::Connected));
}

void TunnelLinkTest::statsWithRoundTrip()
{
    Tunnel a, b;
    UdpMiddlebox box;
    // Delays one direction by 15 ms so that the measured round trip, the third argument of stats,
    // cannot round down to 0.
    box.from(UdpMiddlebox::FromA).minDelayMs = 15;
    box.from(UdpMiddlebox::FromA).maxDelayMs = 15;
    QSignalSpy stats(&a, &Tunnel::stats);
    QVERIFY(joinThrough(box, a, 0, b, 1));
    QVERIFY(waitUntil([&] { return stats.size() >= 4; }));
    QElapsedTimer clock;
    clock.start();
    const int start = stats.size();
    QVERIFY(waitUntil([&] { return stats.size() >= start + 4; }));
    const qint64 took = clock.elapsed();
    // The first of the four reports may come almost at once, so three full intervals, 1500 ms, are
    // certain. The limit leaves 100 ms for timer jitter.
    QVERIFY2(took >= 1400, qPrintable(QString::number(took)));   // every 500 ms, not faster
    QVERIFY(stats.last().at(2).toInt() > 0);
    QVERIFY(stats.last().at(0).toULongLong() > 0);
    // The counters only grow.
    QVERIFY(stats.last().at(0).toULongLong() >= stats.first().at(0).toULongLong());

    // The next room counts afresh: a peer that never answers a ping leaves
    // the delay unmeasured.
    a.close();
    RawPeer raw;
    QVERIFY(connectToRaw(a, raw, 0));
    stats.clear();
    QVERIFY(stats.wait(5000));
    QCOMPARE(stats.first().at(2).toInt(), 0);
    QVERIFY(stats.first().at(0).toULongLong() < 1000);   // a hello answer and a ping or two
    // A handshake had to come in before the tunnel was connected, yet the received counter shows
    // nothing of it.
    QCOMPARE(stats.first().at(1).toULongLong(), 0ULL);
}

// Pings are sent while punching and again once connected. The first batch must bring no answer;
// the second shows how much of the traffic the simulated loss takes.
void TunnelLinkTest::lossSimulationDropsFirstSends()
{
    Tunnel t;
    t.setLossPercent(50);
    RawPeer raw, target;
    QVERIFY(t.open(1, 0));
    raw.setTarget(t.localPort());
    t.connectPeer(loopback(), target.port(), testToken());
    for (int i = 0; i < 400; ++i) {
        raw.send(T::Ping, 0, 0, "abcd");
        if (i % 50 == 0)
            QTest::qWait(5);
    }
    // Punching: pings are not from the peer. Make raw the peer first.
    QCOMPARE(raw.received().size(), 0);
    // Repeats the hello up to 20 times, 50 ms apart, so that a single one that brings no
    // connection does not end the test.
    for (int i = 0; i < 20 && t.state() != Tunnel::Connected; ++i) {
        raw.hello();
        QTest::qWait(50);
    }
    QCOMPARE(t.state(), int(Tunnel::Connected));
    raw.clear();
    for (int i = 0; i < 400; ++i) {
        raw.send(T::Ping, 0, 0, "abcd");
        if (i % 50 == 0)
            QTest::qWait(5);
    }
    QTest::qWait(500);
    const int pongs = raw.count(T::Pong);
    // With 400 pings and 50 percent loss about 200 pongs are expected, with a standard deviation
    // of 10, so the limits are eight deviations away. Loss on both the ping and the pong would
    // leave about 100 and fail.
    QVERIFY2(pongs > 120 && pongs < 280, qPrintable(QString::number(pongs)));
}

VR_TEST_MAIN(TunnelLinkTest)
#include "tst_tunnellink.moc"
