#include "TunnelTestKit.h"
#include "tests/support/TestMain.h"

#include <QElapsedTimer>
#include <QtTest>

// The link's long time-outs at real time, run side by side: a punch that
// nobody answers (22 s), a peer that falls silent (40 s), and an idle link
// that pings keep alive past 40 s.
class TunnelTimingTest : public QObject {
    Q_OBJECT
private slots:
    void realTimeouts();

private:
    StunStaysHome m_stun;   // no STUN request leaves the machine
};

void TunnelTimingTest::realTimeouts()
{
    // Punching into the void.
    Tunnel puncher;
    RawPeer nobody;
    QVERIFY(puncher.open(1, 0));
    QSignalSpy punchFailed(&puncher, &Tunnel::failed);
    qint64 punchFailedAt = -1;

    // A connected pair whose host then hears nothing from the guest.
    Tunnel deafHost, guest;
    UdpMiddlebox box;
    QVERIFY(joinThrough(box, guest, 1, deafHost, 0));
    QSignalSpy silenceFailed(&deafHost, &Tunnel::failed);
    qint64 silenceFailedAt = -1;

    // An idle pair, counted by a middlebox.
    Tunnel idleA, idleB;
    UdpMiddlebox idleBox;
    QVERIFY(joinThrough(idleBox, idleA, 0, idleB, 1));

    QElapsedTimer clock;
    clock.start();
    puncher.connectPeer(loopback(), nobody.port(), testToken());
    box.from(UdpMiddlebox::FromA).blocked = true;
    connect(&puncher, &Tunnel::failed, this, [&] { punchFailedAt = clock.elapsed(); });
    qint64 silentAtFailure = -1;
    connect(&deafHost, &Tunnel::failed, this, [&] {
        silenceFailedAt = clock.elapsed();
        silentAtFailure = deafHost.silentMs();
    });

    QVERIFY(waitUntil([&] { return silenceFailedAt >= 0; }, 90000));
    QTest::qWait(6000);   // past 46 s for the idle pair

    QCOMPARE(punchFailed.size(), 1);
    QVERIFY2(punchFailedAt >= 22000 && punchFailedAt < 30000, qPrintable(QString::number(punchFailedAt)));
    QCOMPARE(punchFailed.first().first().toString(),
             QStringLiteral("打洞超时：双方网络均为对称 NAT，建议开启 UPnP 或改用中继"));
    const int hellos = nobody.count(TunnelPacketType::Hello);
    QVERIFY2(hellos >= 70 && hellos <= 89, qPrintable(QString::number(hellos)));

    QCOMPARE(silenceFailed.size(), 1);
    // Silence counts from the last datagram heard, a moment before the block.
    QVERIFY2(silentAtFailure > 40000 && silenceFailedAt < 50000,
             qPrintable(QStringLiteral("%1 %2").arg(silentAtFailure).arg(silenceFailedAt)));
    QCOMPARE(silenceFailed.first().first().toString(), QStringLiteral("对端长时间无响应，连接已中断"));

    QCOMPARE(idleA.state(), int(Tunnel::Connected));
    QCOMPARE(idleB.state(), int(Tunnel::Connected));
    const int pings = idleBox.counters(UdpMiddlebox::FromA).byType[int(TunnelPacketType::Ping)];
    QVERIFY2(pings >= 5 && pings <= 7, qPrintable(QString::number(pings)));
}

VR_TEST_MAIN(TunnelTimingTest)
#include "tst_tunneltiming.moc"
