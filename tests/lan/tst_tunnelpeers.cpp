#include "TunnelTestKit.h"
#include "tests/support/TcpEchoServer.h"
#include "tests/support/TestMain.h"
#include "tests/support/UdpMiddlebox.h"

#include <QTcpSocket>
#include <QtTest>
#include <memory>

// Who the peer is: punching towards several endpoints, taking over a link,
// rejoining a room.
class TunnelPeersTest : public QObject {
    Q_OBJECT
private slots:
    void deadAndLiveTargetsConnectOnTheLiveOne();
    void crossedAnswersSettleOnTheFirstTarget();
    void liveLinkIsNotTakenOver();
    void freshGuestRejoinsAfterRoomClosed();

private:
    StunStaysHome m_stun;   // no STUN request leaves the machine
};

void TunnelPeersTest::deadAndLiveTargetsConnectOnTheLiveOne()
{
    TcpEchoServer game;
    Tunnel host, guest;
    host.setGamePort(game.port());
    QVERIFY(host.open(0, 0));
    QVERIFY(guest.open(1, 0));
    RawPeer dead;
    guest.connectPeer(loopback(), dead.port(), testToken());
    guest.addPunchTarget(loopback(), host.localPort());
    host.connectPeer(loopback(), guest.localPort(), testToken());
    QVERIFY(waitUntil([&] { return guest.state() == Tunnel::Connected && host.state() == Tunnel::Connected; }));
    QCOMPARE(guest.peerPort(), host.localPort());
    QVERIFY(dead.count(TunnelPacketType::Hello) >= 1);
    auto s = localTo(guest);
    QVERIFY(s);
    QVERIFY(echoes(*s, "over the live path"));
}

void TunnelPeersTest::crossedAnswersSettleOnTheFirstTarget()
{
    // Two live paths between the tunnels: direct, and through a middlebox.
    // The middlebox path answers first; both sides still end on the direct
    // path, their connectPeer target.
    TcpEchoServer game;
    Tunnel host, guest;
    host.setGamePort(game.port());
    QVERIFY(host.open(0, 0));
    QVERIFY(guest.open(1, 0));
    UdpMiddlebox box;
    box.setEndpointA(loopback(), guest.localPort());
    box.setEndpointB(loopback(), host.localPort());
    // The direct path is slower: a middlebox with delay stands in for it.
    UdpMiddlebox slow;
    slow.setEndpointA(loopback(), guest.localPort());
    slow.setEndpointB(loopback(), host.localPort());
    slow.from(UdpMiddlebox::FromA).minDelayMs = slow.from(UdpMiddlebox::FromA).maxDelayMs = 60;
    slow.from(UdpMiddlebox::FromB).minDelayMs = slow.from(UdpMiddlebox::FromB).maxDelayMs = 60;
    guest.connectPeer(slow.address(), slow.portForA(), testToken());
    guest.addPunchTarget(box.address(), box.portForA());
    host.connectPeer(slow.address(), slow.portForB(), testToken());
    host.addPunchTarget(box.address(), box.portForB());
    QVERIFY(waitUntil([&] { return guest.state() == Tunnel::Connected && host.state() == Tunnel::Connected; }));
    QVERIFY(waitUntil([&] { return guest.peerPort() == slow.portForA() && host.peerPort() == slow.portForB(); }));
    QTest::qWait(500);
    QCOMPARE(guest.peerPort(), slow.portForA());
    QCOMPARE(host.peerPort(), slow.portForB());
    auto s = localTo(guest);
    QVERIFY(s);
    QVERIFY(echoes(*s, "one path"));
    QCOMPARE(guest.state(), int(Tunnel::Connected));
}

void TunnelPeersTest::liveLinkIsNotTakenOver()
{
    TcpEchoServer game;
    Tunnel host, first, third;
    for (Tunnel* t : {&host, &first, &third})
        t->setTimeScale(0.1);
    host.setGamePort(game.port());
    UdpMiddlebox box;
    QVERIFY(joinThrough(box, first, 1, host, 0));
    QVERIFY(third.open(1, 0));
    auto s = localTo(first);
    QVERIFY(s);
    QVERIFY(echoes(*s, "first guest"));

    // A third tunnel with the token punches at the live host: ignored.
    third.connectPeer(loopback(), host.localPort(), testToken());
    QTest::qWait(1000);
    QCOMPARE(third.state(), int(Tunnel::Punching));
    QCOMPARE(host.peerPort(), box.portForB());
    QVERIFY(echoes(*s, "still the first"));
    third.close();

    // The first guest falls silent; after 15 s (1.5 s here) the third may take over.
    box.from(UdpMiddlebox::FromA).blocked = true;
    box.from(UdpMiddlebox::FromB).blocked = true;
    QVERIFY(waitUntil([&] { return host.silentMs() > 1650; }));
    QVERIFY(host.state() == Tunnel::Connected);
    QVERIFY(third.open(1, 0));
    third.connectPeer(loopback(), host.localPort(), testToken());
    QVERIFY(waitUntil([&] { return third.state() == Tunnel::Connected; }));
    QCOMPARE(host.state(), int(Tunnel::Connected));
    QCOMPARE(host.peerPort(), third.localPort());
    // The old guest's game connection is gone with its link.
    QVERIFY(waitUntil([&] { return game.openConnections() == 0; }));
    auto s3 = localTo(third);
    QVERIFY(s3);
    QVERIFY(echoes(*s3, "third guest"));
}

void TunnelPeersTest::freshGuestRejoinsAfterRoomClosed()
{
    TcpEchoServer game;
    Tunnel host;
    host.setGamePort(game.port());
    QVERIFY(host.open(0, 0));
    QStringList guestLog;
    {
        Tunnel guest;
        QVERIFY(guest.open(1, 0));
        guest.connectPeer(loopback(), host.localPort(), testToken());
        host.connectPeer(loopback(), guest.localPort(), testToken());
        QVERIFY(waitUntil([&] { return guest.state() == Tunnel::Connected && host.state() == Tunnel::Connected; }));
        auto s = localTo(guest);
        QVERIFY(s);
        QVERIFY(echoes(*s, "before"));
    }   // the guest leaves: RoomClosed
    QVERIFY(waitUntil([&] { return host.state() == Tunnel::Closed; }));
    QCOMPARE(host.stateText(), QStringLiteral("对方已关闭房间"));

    Tunnel guest;
    connect(&guest, &Tunnel::logLine, this, [&](const QString& l) { guestLog << l; });
    QVERIFY(guest.open(1, 0));
    guest.connectPeer(loopback(), host.localPort(), testToken());
    QVERIFY(waitUntil([&] { return guest.state() == Tunnel::Connected && host.state() == Tunnel::Connected; }));
    QCOMPARE(host.peerPort(), guest.localPort());
    // Starting over ended the old guest's game connection.
    QVERIFY(waitUntil([&] { return game.openConnections() == 0; }));
    auto s = localTo(guest);
    QVERIFY(s);
    QVERIFY(echoes(*s, "after"));
    QVERIFY(guestLog.contains(QStringLiteral("本地连接已接入，隧道流 #2")));
    QCOMPARE(game.accepted(), 2);
}

VR_TEST_MAIN(TunnelPeersTest)
#include "tst_tunnelpeers.moc"
