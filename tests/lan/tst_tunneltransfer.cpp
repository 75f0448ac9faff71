/*
 * Sends 20 MiB into the guest's forward port and reads the echo back from the same socket, once
 * for each row of link conditions. All rows go through the middlebox; the rows differ in the loss
 * simulated by the tunnels and in the faults switched on in the box. The bytes are made up front,
 * then writing and reading alternate in one polling loop until everything is back, and size and
 * hash are compared at the end.
 */
#include "TunnelTestKit.h"
#include "tests/support/TcpEchoServer.h"
#include "tests/support/TestMain.h"

#include <QCryptographicHash>
#include <QTcpSocket>
#include <QtTest>

// 20 MB each way through the guest's forward port, the host and a TCP echo
// "game", byte-exact, on a clean link, with simulated loss, and through a
// middlebox that loses, reorders, duplicates, delays and injects junk.
class TunnelTransferTest : public QObject {
    Q_OBJECT
private slots:
    void twentyMegabytesEachWay_data();
    void twentyMegabytesEachWay();

private:
    StunStaysHome m_stun;   // no STUN request leaves the machine
};

// Qt Test pairs this with the test by its _data suffix and runs the test once per row. The column
// names must match those in QFETCH.
void TunnelTransferTest::twentyMegabytesEachWay_data()
{
    QTest::addColumn<int>("lossPercent");
    QTest::addColumn<bool>("chaos");
    QTest::newRow("clean") << 0 << false;
    QTest::newRow("simulated loss 8") << 8 << false;
    QTest::newRow("lossy middlebox with junk") << 0 << true;
}

void TunnelTransferTest::twentyMegabytesEachWay()
{
    QFETCH(int, lossPercent);
    QFETCH(bool, chaos);
    TcpEchoServer game;
    Tunnel host, guest;
    host.setGamePort(game.port());
    // Both ends get the loss, so data and acknowledgements are affected in either direction.
    host.setLossPercent(lossPercent);
    guest.setLossPercent(lossPercent);
    UdpMiddlebox box;
    if (chaos) {
        for (auto side : {UdpMiddlebox::FromA, UdpMiddlebox::FromB}) {
            UdpMiddlebox::Switches& s = box.from(side);
            s.dropPercent = 10;
            s.duplicatePercent = 5;
            s.reorderPercent = 5;
            s.minDelayMs = 0;
            s.maxDelayMs = 30;
        }
        box.setJunkEvery(20);
    }
    QVERIFY(joinThrough(box, guest, 1, host, 0));

    const int total = 20 * 1024 * 1024;
    QByteArray data(total, Qt::Uninitialized);
    // The fixed start value gives every row the same bytes, so a failure can be repeated with the
    // same data.
    quint32 x = 12345;
    for (int i = 0; i < total; ++i) {
        x = x * 1103515245u + 12345u;
        data[i] = char(x >> 24);
    }
    QTcpSocket local;
    local.connectToHost(loopback(), guest.forwardPort());
    QVERIFY(local.waitForConnected(5000));
    // Written in pieces, as a game would, while the echo comes back.
    int written = 0;
    QByteArray got;
    got.reserve(total);
    QElapsedTimer clock;
    clock.start();
    const bool done = waitUntil([&] {
        // Tops up only while less than 1 MiB waits in the socket, which keeps its buffer below
        // 1.25 MiB. The 20 MiB go out as 80 pieces of 256 KiB.
        if (written < total && local.bytesToWrite() < 1024 * 1024) {
            const int n = qMin(256 * 1024, total - written);
            local.write(data.constData() + written, n);
            written += n;
        }
        got += local.readAll();
        return got.size() >= total;
    }, 400000);
    QVERIFY2(done, qPrintable(QStringLiteral("%1 of %2 bytes back after %3 ms").arg(got.size()).arg(total).arg(clock.elapsed())));
    QCOMPARE(got.size(), total);
    // Comparing digests keeps a failure message short. The size check before it tells missing or
    // surplus bytes from altered ones.
    QCOMPARE(QCryptographicHash::hash(got, QCryptographicHash::Sha1), QCryptographicHash::hash(data, QCryptographicHash::Sha1));
    // Checks the way to the game on its own: its first connection got exactly the total, with
    // nothing delivered twice.
    QCOMPARE(game.received().value(0).size(), total);
    QCOMPARE(guest.state(), int(Tunnel::Connected));
    QCOMPARE(host.state(), int(Tunnel::Connected));
    qInfo("20 MB each way in %lld ms", clock.elapsed());
}

VR_TEST_MAIN(TunnelTransferTest)
#include "tst_tunneltransfer.moc"
