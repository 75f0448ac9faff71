/*
 * Checks how TCP connections are carried as streams over one tunnel link: their numbering and
 * closing, the order and completeness of their bytes, and the limits on what is queued or in
 * flight. Pair joins a guest and a host through a middlebox, so bytes go from a local socket into
 * the guest's forward port, across the box, and out of the host to an echo server. Observers on
 * the box look at the datagrams passing, and filters hold some of them back. Where a test needs
 * exact acknowledgements and windows, a RawPeer plays the host instead and sends them by hand.
 */
#include "TunnelTestKit.h"
#include "tests/support/TcpEchoServer.h"
#include "tests/support/TestMain.h"
#include "tests/support/UdpMiddlebox.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <memory>

using T = TunnelPacketType;

namespace {

// A host and a guest tunnel joined through a middlebox, the host's game
// played by a TCP echo server.
struct Pair {
    TcpEchoServer game;
    UdpMiddlebox box;
    Tunnel host, guest;
    QStringList hostLog, guestLog;

    // The log slots are attached before joinThrough, so lines written while the link comes up are
    // kept as well; idsAndCloses looks for the forward port line among them. The guest is passed
    // first and so is side A of the box: FromA is guest to host, FromB host to guest. A gamePort
    // of 0 selects the echo server's port.
    bool connect(quint16 gamePort = 0)
    {
        host.setGamePort(gamePort ? gamePort : game.port());
        QObject::connect(&host, &Tunnel::logLine, [this](const QString& l) { hostLog << l; });
        QObject::connect(&guest, &Tunnel::logLine, [this](const QString& l) { guestLog << l; });
        return joinThrough(box, guest, 1, host, 0);
    }
    // Each call makes one more connection, owned by the caller, and so one more stream: two calls
    // in idsAndCloses give streams 2 and 4.
    std::unique_ptr<QTcpSocket> local() { return localTo(guest); }
};

// Repeatable bytes from a linear congruential generator, so a lost, repeated or swapped piece
// shows up in a comparison. The top byte is taken because the low bits of such a generator repeat
// in short cycles. Overflow just wraps, being unsigned. Seed 0 starts at x = 1, which steps to
// 1103527590, and its top byte is 65.
QByteArray pattern(int size, int seed)
{
    QByteArray b(size, Qt::Uninitialized);
    quint32 x = quint32(seed) * 2654435761u + 1;
    for (int i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        b[i] = char(x >> 24);
    }
    return b;
}

// Counts datagrams, not closed streams, so a Close sent three times for one stream gives 3. Bytes
// that don't parse as a valid datagram are passed over.
int countCloses(const QList<QByteArray>& seen, int stream)
{
    int n = 0;
    for (const QByteArray& bytes : seen) {
        TunnelDatagram d;
        if (TunnelDatagram::parse(bytes, &d) == TunnelDatagram::Check::Valid && d.type == quint8(T::Close)
            && d.stream == stream)
            ++n;
    }
    return n;
}

} // namespace

class TunnelStreamsTest : public QObject {
    Q_OBJECT
private slots:
    void idsAndCloses();
    void unreachableGamePort();
    void earlyBytesArriveInOrder();
    void burstIsBounded();
    void inFlightIsCapped();
    void peerWindowZeroStopsNewData();
    void duplicateAcksResendAtOnce();
    void closeAbortsLocalConnections();
    void tailOfAClosedConnectionArrives();
    void liveStreamsAreNeverReplaced();

private:
    StunStaysHome m_stun;   // no STUN request leaves the machine
};

void TunnelStreamsTest::idsAndCloses()
{
    Pair p;
    QList<QByteArray> fromGuest;
    p.box.setObserver([&](UdpMiddlebox::Side side, const QByteArray& b) {
        if (side == UdpMiddlebox::FromA)
            fromGuest.append(b);
    });
    QVERIFY(p.connect());
    QVERIFY(p.guest.forwardPort() != 0);
    QVERIFY(p.guestLog.contains(QStringLiteral("本地转发端口 127.0.0.1:%1").arg(p.guest.forwardPort())));
    auto first = p.local();
    auto second = p.local();
    QVERIFY(first && second);
    // The host dials the game on a stream's first bytes, so finishing this echo before writing to
    // the second socket makes the first one connection 0 at the game.
    QVERIFY(echoes(*first, "one"));
    QVERIFY(echoes(*second, "two"));
    QVERIFY(p.guestLog.contains(QStringLiteral("本地连接已接入，隧道流 #2")));
    QVERIFY(p.guestLog.contains(QStringLiteral("本地连接已接入，隧道流 #4")));
    QCOMPARE(p.game.accepted(), 2);
    first->disconnectFromHost();
    QVERIFY(waitUntil([&] { return p.game.openConnections() == 1; }));
    // Leaves time for the repeats of Close to pass, and for a surplus one to show: exactly three
    // are expected for stream 2 and none for stream 4.
    QTest::qWait(300);
    QCOMPARE(countCloses(fromGuest, 2), 3);
    QCOMPARE(countCloses(fromGuest, 4), 0);
    // The game's socket object may already be deleted, which leaves a null pointer, or still exist
    // in a disconnected state. Both count as closed.
    QVERIFY(p.game.connections().at(0).isNull() || p.game.connections().at(0)->state() != QAbstractSocket::ConnectedState);
    QVERIFY(echoes(*second, "still here"));
    QCOMPARE(p.host.streamCount(), 1);
    QCOMPARE(p.guest.streamCount(), 1);
}

void TunnelStreamsTest::unreachableGamePort()
{
    // Listening on port 0 lets the system pick a free port. The probe's scope ends before the
    // tunnels start, so nothing listens there when the host dials it.
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(loopback(), 0));
        closedPort = probe.serverPort();
    }
    Pair p;
    QVERIFY(p.connect(closedPort));
    auto s = p.local();
    QVERIFY(s);
    // Without these bytes the host would not dial, and the refusal under test would not happen.
    s->write("knock knock");
    QVERIFY(waitUntil([&] { return s->state() == QAbstractSocket::UnconnectedState; }));
    QVERIFY(p.hostLog.contains(
        QStringLiteral("连不上本地游戏端口 %1，请确认已在游戏内「对局域网开放」").arg(closedPort)));
    QVERIFY(waitUntil([&] { return p.guest.streamCount() == 0 && p.host.streamCount() == 0; }));
}

void TunnelStreamsTest::earlyBytesArriveInOrder()
{
    Pair p;
    QVERIFY(p.connect());
    auto s = p.local();
    // 300 KiB needs at least 280 datagrams of 1100 bytes, more than the 256 that may be
    // unacknowledged at once, so the echo also depends on acknowledgements making room.
    QVERIFY(s);
    // Many datagrams reach the host before its game connection is made.
    QVERIFY(echoes(*s, pattern(300 * 1024, 1)));
    QVERIFY(p.hostLog.contains(QStringLiteral("已连入游戏端口 %1").arg(p.game.port())));
}

void TunnelStreamsTest::burstIsBounded()
{
    Pair p;
    p.game.setEcho(false);
    // Equal minimum and maximum give a fixed delay of 40 ms towards the host.
    p.box.from(UdpMiddlebox::FromA).minDelayMs = 40;
    p.box.from(UdpMiddlebox::FromA).maxDelayMs = 40;
    QVERIFY(p.connect());
    // Acknowledgements wait until the guest has queued more than one tick
    // tops up to: how far the queue grows then depends on the tunnel's rules,
    // not on how fast a loaded machine hands the burst over.
    bool holdAcks = true;
    // Returning true lets a datagram through. The type is the byte at index 2, hence the size
    // check first. holdAcks is captured by reference, so clearing it below releases later
    // acknowledgements without a new filter.
    p.box.setFilter([&holdAcks](UdpMiddlebox::Side side, const QByteArray& b) {
        return !(holdAcks && side == UdpMiddlebox::FromB && b.size() > 2 && b.at(2) == char(T::Ack));
    });
    auto s = p.local();
    QVERIFY(s);
    const QByteArray burst = pattern(2 * 1024 * 1024, 2);
    s->write(burst);
    QVERIFY2(waitUntil([&] { return p.guest.peakOutbound() > Tunnel::kTickReadBytes; }, 60000),
             qPrintable(QString::number(p.guest.peakOutbound())));
    holdAcks = false;
    // value(0) yields an empty array as long as the game has no first connection, so polling early
    // is harmless.
    QVERIFY(waitUntil([&] { return p.game.received().value(0).size() >= burst.size(); }, 120000));
    QCOMPARE(p.game.received().value(0), burst);
    // The peak is kept over the whole run, so this covers the time after the release too. One
    // socket read may land on top of the pause mark, hence the extra chunk.
    QVERIFY2(p.guest.peakOutbound() <= Tunnel::kReadPauseBytes + Tunnel::kSocketReadChunk,
             qPrintable(QString::number(p.guest.peakOutbound())));
}

void TunnelStreamsTest::inFlightIsCapped()
{
    Pair p;
    // A set, so a resent datagram adds nothing: its size is the number of different sequences
    // sent, however often the unacknowledged ones are repeated.
    QSet<quint32> sequences;
    p.box.setObserver([&](UdpMiddlebox::Side side, const QByteArray& b) {
        TunnelDatagram d;
        if (side == UdpMiddlebox::FromA && TunnelDatagram::parse(b, &d) == TunnelDatagram::Check::Valid
            && d.type == quint8(T::Data))
            sequences.insert(d.sequence);
    });
    QVERIFY(p.connect());
    // No acknowledgement reaches the guest.
    p.box.setFilter([](UdpMiddlebox::Side side, const QByteArray& b) {
        return !(side == UdpMiddlebox::FromB && b.size() > 2 && b.at(2) == char(T::Ack));
    });
    auto s = p.local();
    QVERIFY(s);
    // 1 MiB would take over 950 datagrams of 1100 bytes, so it is the cap that stops the guest at
    // 256, not a lack of data.
    s->write(pattern(1024 * 1024, 3));
    QVERIFY(waitUntil([&] { return sequences.size() >= 256; }));
    QTest::qWait(1500);
    QCOMPARE(sequences.size(), 256);
    QCOMPARE(p.guest.unackedCount(), 256);
}

void TunnelStreamsTest::peerWindowZeroStopsNewData()
{
    Tunnel guest;
    RawPeer host;
    QVERIFY(connectToRaw(guest, host, 1));
    QTcpSocket s;
    s.connectToHost(loopback(), guest.forwardPort());
    QVERIFY(s.waitForConnected(5000));
    s.write(pattern(3 * 1100, 4));
    auto highest = [&] {
        // -1 stands for no Data yet, which keeps it apart from sequence 0. The signed 64-bit type
        // holds both -1 and every 32-bit sequence.
        qint64 h = -1;
        for (const TunnelDatagram& d : host.ofType(T::Data))
            h = qMax<qint64>(h, d.sequence);
        return h;
    };
    QVERIFY(waitUntil([&] { return highest() == 2; }));
    // Sequence 0 acknowledged, window 0: two stay unacknowledged.
    host.send(T::Ack, 0, 0, QByteArray(), 1, 0);
    QTest::qWait(100);
    s.write(pattern(20 * 1100, 5));
    const int resendsBefore = host.ofType(T::Data).size();
    QTest::qWait(1500);
    QCOMPARE(highest(), qint64(2));
    int resentOne = 0;
    for (const TunnelDatagram& d : host.ofType(T::Data).mid(resendsBefore))
        resentOne += d.sequence == 1 ? 1 : 0;
    // A zero window holds back new sequences only. Resends of what is already out must go on, so
    // sequence 1 has to turn up at least twice more.
    QVERIFY2(resentOne >= 2, qPrintable(QString::number(resentOne)));
    QCOMPARE(guest.unackedCount(), 2);
    // The window opens again: new Data flows.
    host.send(T::Ack, 0, 0, QByteArray(), 3, 512);
    QVERIFY(waitUntil([&] { return highest() > 2; }));
}

void TunnelStreamsTest::duplicateAcksResendAtOnce()
{
    Tunnel guest;
    // Stretching the timer lets the test tell the causes apart: a second copy seen within the
    // waits below comes from the duplicates, not from the timer.
    guest.setTimeScale(10);   // the resend timer is 2 s away
    RawPeer host;
    QVERIFY(connectToRaw(guest, host, 1));
    QTcpSocket s;
    s.connectToHost(loopback(), guest.forwardPort());
    QVERIFY(s.waitForConnected(5000));
    s.write(pattern(4 * 1100, 7));
    QVERIFY(host.waitFor(T::Data, 4));
    auto copiesOf = [&](quint32 sequence) {
        int n = 0;
        for (const TunnelDatagram& d : host.ofType(T::Data))
            n += d.sequence == sequence ? 1 : 0;
        return n;
    };
    // Sequence 0 lost, 1 to 3 arrived: the same acknowledgement three times.
    host.send(T::Ack, 0, 0, QByteArray(), 0, 509);
    host.send(T::Ack, 0, 0, QByteArray(), 0, 509);
    QTest::qWait(200);
    QCOMPARE(copiesOf(0), 1);
    host.send(T::Ack, 0, 0, QByteArray(), 0, 509);
    QVERIFY(waitUntil([&] { return copiesOf(0) == 2; }, 1000));
    // Only the missing datagram is repeated, not those after it.
    QCOMPARE(copiesOf(1), 1);
    host.send(T::Ack, 0, 0, QByteArray(), 0, 509);
    QTest::qWait(200);
    QCOMPARE(copiesOf(0), 2);   // once per loss, not per further duplicate
    host.send(T::Ack, 0, 0, QByteArray(), 4, 512);
    QVERIFY(waitUntil([&] { return guest.unackedCount() == 0; }));
}

void TunnelStreamsTest::closeAbortsLocalConnections()
{
    Pair p;
    QVERIFY(p.connect());
    auto s = p.local();
    QVERIFY(s);
    QVERIFY(echoes(*s, "ping"));
    // Clears the counts of the join and the echo, so the checks below see only what close() sends:
    // one RoomClosed for the whole link and no Close per stream.
    p.box.resetCounters();
    p.guest.close();
    QVERIFY(waitUntil([&] { return s->state() == QAbstractSocket::UnconnectedState; }, 3000));
    QVERIFY(waitUntil([&] { return p.host.state() == Tunnel::Closed; }));
    QCOMPARE(p.box.counters(UdpMiddlebox::FromA).byType[int(T::Close)], 0);
    QCOMPARE(p.box.counters(UdpMiddlebox::FromA).byType[int(T::RoomClosed)], 1);
    QCOMPARE(p.guest.forwardPort(), quint16(0));
    QCOMPARE(p.guest.streamCount(), 0);
}

void TunnelStreamsTest::tailOfAClosedConnectionArrives()
{
    Pair p;
    const QByteArray world = pattern(1024 * 1024, 6);
    p.game.setReply(world, true);
    p.game.setEcho(false);
    // Loss is set before connecting, so the join has to get through it as well.
    p.host.setLossPercent(8);
    p.box.from(UdpMiddlebox::FromB).dropPercent = 5;
    p.box.from(UdpMiddlebox::FromA).dropPercent = 5;
    QVERIFY(p.connect());
    auto s = p.local();
    QVERIFY(s);
    s->write("join");   // the host dials the game on the first bytes
    QByteArray got;
    // Reading comes before the state check, so bytes that arrived together with the disconnect are
    // collected before the wait ends.
    QVERIFY(waitUntil([&] {
        got += s->readAll();
        return s->state() == QAbstractSocket::UnconnectedState;
    }, 120000));
    got += s->readAll();
    QCOMPARE(got.size(), world.size());
    QVERIFY(got == world);
    QVERIFY(waitUntil([&] { return p.host.streamCount() == 0 && p.guest.streamCount() == 0; }));
}

void TunnelStreamsTest::liveStreamsAreNeverReplaced()
{
    Pair p;
    QVERIFY(p.connect());
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    // In batches the listener takes in before the next, so they are taken in order.
    for (int i = 0; i < 256; ++i) {
        auto s = std::make_unique<QTcpSocket>();
        s->connectToHost(loopback(), p.guest.forwardPort());
        sockets.push_back(std::move(s));
        // Waits after sockets 16, 32 and so on up to 240, then after the 255th and 256th. The
        // expected count stays at 255 for the last, as that connection is to be refused.
        if (i % 16 == 15 || i >= 254) {
            const int expected = qMin(i + 1, 255);
            QVERIFY(waitUntil([&] { return p.guest.streamCount() == expected; }));
        }
    }
    QVERIFY(waitUntil([&] { return sockets.back()->state() == QAbstractSocket::UnconnectedState; }));
    QVERIFY(p.guestLog.contains(QStringLiteral("本地连接过多（已有 255 条），已拒绝新的连接")));
    QCOMPARE(p.guest.streamCount(), 255);
    // Every socket sends its own number, so bytes delivered to the wrong stream would show: socket
    // 7 must get back "7;" and socket 254 "254;".
    for (int i = 0; i < 255; ++i)
        sockets[size_t(i)]->write(QByteArray::number(i) + ";");
    QVERIFY(waitUntil([&] {
        for (int i = 0; i < 255; ++i) {
            if (sockets[size_t(i)]->bytesAvailable() < QByteArray::number(i).size() + 1)
                return false;
        }
        return true;
    }, 60000));
    for (int i = 0; i < 255; ++i) {
        QCOMPARE(sockets[size_t(i)]->readAll(), QByteArray::number(i) + ";");
        QCOMPARE(sockets[size_t(i)]->state(), QAbstractSocket::ConnectedState);
    }
    // The refused connection must not reach the game either.
    QCOMPARE(p.game.accepted(), 255);
}

VR_TEST_MAIN(TunnelStreamsTest)
#include "tst_tunnelstreams.moc"
