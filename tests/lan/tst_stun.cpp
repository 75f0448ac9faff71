/*
 * Checks the STUN encoder and parser on hand-made datagrams, then a Tunnel that learns its outside
 * endpoint from loopback responders. The parser tests work on bytes alone. The discovery tests
 * write a server list into the shared environment, open a Tunnel after that, and read the outcome
 * from natReady, publicAddress, publicPort and the responders' request counts. The server list has
 * to be in place before open(), and the signal spy has to exist before it too, or an early
 * natReady would be missed.
 */
#include "TunnelTestKit.h"
#include "foundation/OutsideServices.h"
#include "lan/Stun.h"
#include "tests/support/StunResponder.h"
#include "tests/support/TestMain.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>
#include <memory>

// STUN messages and the tunnel's endpoint discovery, against loopback
// responders (and Debian's coturn when it is installed).
class StunTest : public QObject {
    Q_OBJECT
private slots:
    void requestLayout();
    void parsesResponses_data();
    void parsesResponses();
    void declaredLengthLimitsParsing();
    void defaultServersInPortOrder();
    void discovery_data();
    void discovery();
    void allSilentFallsBackToLocal();
    void lateAnswerStillMovesTheEndpoint();
    void coturnInterop();

private:
    TestEnv* env() { return m_env.get(); }
    // One environment serves all test functions, since QtTest runs them on a single object. Each
    // discovery test therefore sets its own server list instead of relying on what an earlier one
    // left.
    std::unique_ptr<TestEnv> m_env = std::make_unique<TestEnv>();
};

// Twelve bytes, the length of a STUN transaction id. With the eight fixed bytes before it this
// makes the 20-byte header.
static QByteArray tid()
{
    return QByteArray("0123456789ab");
}

void StunTest::requestLayout()
{
    const QByteArray a = stun::bindingRequest();
    const QByteArray b = stun::bindingRequest();
    QCOMPARE(a.size(), 20);
    // The length 8 is given explicitly because the literal holds zero bytes, at which a plain C
    // string would end. The bytes are type 0x0001, body length 0 and the magic cookie 0x2112A442.
    QCOMPARE(a.left(8), QByteArray("\x00\x01\x00\x00\x21\x12\xA4\x42", 8));
    // From byte 8 on stands the transaction id. It must differ between requests, as it is what
    // ties an answer to its question.
    QVERIFY(a.mid(8) != b.mid(8));
}

void StunTest::parsesResponses_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("port");
    // Success response 0x0101 with body length 12: a 4-byte attribute header and an 8-byte IPv4
    // value.
    const QByteArray head("\x01\x01\x00\x0C\x21\x12\xA4\x42", 8);
    // The value is XORed with the cookie: port 0xA147 ^ 0x2112 = 0x8055 = 32853, and address E1 12
    // A6 43 ^ 21 12 A4 42 = C0 00 02 01, which is 192.0.2.1.
    QTest::newRow("xor-mapped vector")
        << head + tid() + QByteArray("\x00\x20\x00\x08\x00\x01\xA1\x47\xE1\x12\xA6\x43", 12) << true << "192.0.2.1"
        << 32853;
    // The same endpoint in the older attribute 0x0001, where port and address stand unmasked.
    QTest::newRow("mapped vector")
        << head + tid() + QByteArray("\x00\x01\x00\x08\x00\x01\x80\x55\xC0\x00\x02\x01", 12) << true << "192.0.2.1"
        << 32853;
    // Attribute values are padded to a multiple of four. A parser that steps by the bare length 5
    // would look for the next header three bytes early.
    QTest::newRow("other attribute first, 5 bytes padded to 8")
        << StunResponder::response(tid(), QHostAddress("198.51.100.4"), 4000, StunResponder::Fault::OtherAttributeFirst)
        << true << "198.51.100.4" << 4000;
    QTest::newRow("ipv6 only")
        << StunResponder::response(tid(), QHostAddress("198.51.100.4"), 4000, StunResponder::Fault::Ipv6Only) << false
        << "" << 0;
    QTest::newRow("binding request, not a response") << stun::bindingRequest() << false << "" << 0;
    // The known good vector with only the last cookie byte changed from 42 to 43, so the cookie
    // alone causes the refusal.
    QTest::newRow("wrong cookie") << QByteArray("\x01\x01\x00\x0C\x21\x12\xA4\x43", 8) + tid()
                                         + QByteArray("\x00\x20\x00\x08\x00\x01\xA1\x47\xE1\x12\xA6\x43", 12)
                                  << false << "" << 0;
    QTest::newRow("one byte") << QByteArray("\x01", 1) << false << "" << 0;
    QTest::newRow("header only") << head.left(2) + QByteArray("\x00\x00", 2) + head.mid(4) + tid() << false << ""
                                 << 0;
    // The attribute claims 8 value bytes but 6 follow, so the parser has to check against the real
    // size before it reads the address.
    QTest::newRow("attribute value past the end")
        << head + tid() + QByteArray("\x00\x20\x00\x08\x00\x01\xA1\x47\xE1\x12", 10) << false << "" << 0;
    // Here the bytes are all present but the attribute declares 4, too few for the family, port
    // and IPv4 address that need 8.
    QTest::newRow("short value length")
        << QByteArray("\x01\x01\x00\x0C\x21\x12\xA4\x42", 8) + tid()
               + QByteArray("\x00\x20\x00\x04\x00\x01\xA1\x47\xE1\x12\xA6\x43", 12)
        << false << "" << 0;
}

void StunTest::parsesResponses()
{
    QFETCH(QByteArray, datagram);
    QFETCH(bool, ok);
    QFETCH(QString, address);
    QFETCH(int, port);
    QHostAddress a;
    quint16 p = 0;
    QCOMPARE(stun::parseBindingResponse(datagram, &a, &p), ok);
    // The outputs are compared only on success; after a refusal this test expects nothing of them.
    if (ok) {
        QCOMPARE(a, QHostAddress(address));
        QCOMPARE(int(p), port);
    }
}

void StunTest::declaredLengthLimitsParsing()
{
    // Declared length 12 covers a SOFTWARE attribute only; the address that
    // follows it lies past the message and is not read.
    QByteArray d = StunResponder::response(tid(), QHostAddress("198.51.100.4"), 4000,
                                           StunResponder::Fault::OtherAttributeFirst);
    QHostAddress a;
    quint16 p = 0;
    // Parsing the untouched datagram first shows that the later refusals come from the length
    // bytes alone.
    QVERIFY(stun::parseBindingResponse(d, &a, &p));
    // Bytes 2 and 3 hold the body length, high byte first. A length of 8 ends inside the first
    // attribute, which takes 4 header bytes and 8 padded value bytes, so the address behind it is
    // out of bounds.
    d[2] = 0;
    d[3] = 8;
    QVERIFY(!stun::parseBindingResponse(d, &a, &p));
    // Declared length 3 leaves no room for an attribute header.
    d[3] = 3;
    QVERIFY(!stun::parseBindingResponse(d, &a, &p));
}

void StunTest::defaultServersInPortOrder()
{
    // Drops server lists set by other tests, so the built-in list is what gets read.
    services::resetToDefaults();
    const QStringList list = stun::servers();
    QCOMPARE(list.size(), 5);
    QStringList ports;
    for (const QString& s : list)
        ports << s.section(QLatin1Char(':'), -1);
    // Only the count and the sequence of ports are compared, so a changed host name does not touch
    // this test.
    QCOMPARE(ports, (QStringList{"3478", "3478", "3478", "19302", "3478"}));
}

void StunTest::discovery_data()
{
    QTest::addColumn<int>("firstFault");
    QTest::addColumn<int>("minMs");   // the first server's 700 ms when it does not count
    // A minMs of 0 also tells discovery() that the first server's answer counts. The other rows
    // use 650, which leaves 50 ms of timer slack below the 700 ms wait.
    QTest::newRow("xor-mapped") << int(StunResponder::Fault::None) << 0;
    QTest::newRow("mapped-address") << int(StunResponder::Fault::MappedAddress) << 0;
    QTest::newRow("other attribute first") << int(StunResponder::Fault::OtherAttributeFirst) << 0;
    QTest::newRow("silent") << int(StunResponder::Fault::Silent) << 650;
    QTest::newRow("ipv6 only") << int(StunResponder::Fault::Ipv6Only) << 650;
    QTest::newRow("wrong transaction") << int(StunResponder::Fault::WrongTransaction) << 650;
    QTest::newRow("truncated") << int(StunResponder::Fault::Truncated) << 650;
    QTest::newRow("junk") << int(StunResponder::Fault::Junk) << 650;
}

void StunTest::discovery()
{
    QFETCH(int, firstFault);
    QFETCH(int, minMs);
    StunResponder first, second;
    first.setFault(StunResponder::Fault(firstFault));
    // The two responders report different endpoints, so the result shows which of them was
    // believed.
    first.setMapped(QHostAddress("198.51.100.1"), 1111);
    second.setMapped(QHostAddress("198.51.100.2"), 2222);
    env()->pointServices({{"stunServers", QJsonArray{first.hostPort(), second.hostPort()}}});
    Tunnel t;
    QSignalSpy nat(&t, &Tunnel::natReady);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(t.open(0, 0));
    QVERIFY(waitUntil([&] { return nat.size() > 0; }));
    const qint64 took = clock.elapsed();
    const bool firstCounts = minMs == 0;
    QCOMPARE(nat.first().at(0).value<QHostAddress>(), QHostAddress(firstCounts ? "198.51.100.1" : "198.51.100.2"));
    QCOMPARE(int(nat.first().at(1).value<ushort>()), firstCounts ? 1111 : 2222);
    // The clock started before open(), so a usable second answer can arrive no earlier than the
    // end of the first server's wait. A shorter time would mean the servers were asked side by
    // side.
    QVERIFY2(took >= minMs, qPrintable(QString::number(took)));
    QCOMPARE(t.publicPort(), quint16(firstCounts ? 1111 : 2222));
    QCOMPARE(first.requests(), 1);
    // The second server is asked only after the first has failed, hence no request at all when the
    // first one counts.
    QCOMPARE(second.requests(), firstCounts ? 0 : 1);
    // Endpoint answers never reach the tunnel logic: the state stays Ready.
    QCOMPARE(t.state(), int(Tunnel::Ready));
    // Runs the event loop a little longer so that a duplicate natReady would have time to show up.
    QTest::qWait(300);
    QCOMPARE(nat.size(), 1);
}

void StunTest::allSilentFallsBackToLocal()
{
    // Shared pointers, because QList needs elements it can copy and a unique_ptr is not copyable.
    QList<std::shared_ptr<StunResponder>> servers;
    QJsonArray list;
    for (int i = 0; i < 5; ++i) {
        servers << std::make_shared<StunResponder>();
        servers.last()->setFault(StunResponder::Fault::Silent);
        list.append(servers.last()->hostPort());
    }
    env()->pointServices({{"stunServers", list}});
    Tunnel t;
    QSignalSpy nat(&t, &Tunnel::natReady);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(t.open(1, 0));
    QVERIFY(waitUntil([&] { return nat.size() > 0; }, 20000));
    // Five servers at 700 ms each make 3500 ms, less 100 ms of timer slack. The 20 s limit above
    // must stay well over that sum.
    QVERIFY2(clock.elapsed() >= 5 * 700 - 100, qPrintable(QString::number(clock.elapsed())));
    // With no answer the tunnel still reports an endpoint: its own loopback address and local
    // port.
    QCOMPARE(nat.first().at(0).value<QHostAddress>(), loopback());
    QCOMPARE(nat.first().at(1).value<ushort>(), t.localPort());
    for (const auto& s : servers)
        QCOMPARE(s->requests(), 1);
    // Longer than one 700 ms wait, so a second round of questions would have time to end in
    // another natReady.
    QTest::qWait(800);
    QCOMPARE(nat.size(), 1);
}

void StunTest::lateAnswerStillMovesTheEndpoint()
{
    StunResponder late, prompt;
    // 1200 ms lies past the 700 ms wait. The tunnel moves on and reports port 2222 first, and the
    // slow answer arrives about half a second later.
    late.setDelayMs(1200);
    late.setMapped(QHostAddress("198.51.100.1"), 1111);
    prompt.setMapped(QHostAddress("198.51.100.2"), 2222);
    env()->pointServices({{"stunServers", QJsonArray{late.hostPort(), prompt.hostPort()}}});
    Tunnel t;
    QSignalSpy nat(&t, &Tunnel::natReady);
    QVERIFY(t.open(0, 0));
    QVERIFY(waitUntil([&] { return nat.size() > 0; }));
    QCOMPARE(int(nat.first().at(1).value<ushort>()), 2222);
    // The first server's answer, given up on, still moves the endpoint; no second natReady.
    QVERIFY(waitUntil([&] { return t.publicPort() == 1111; }));
    QCOMPARE(t.publicAddress(), QHostAddress("198.51.100.1"));
    QCOMPARE(nat.size(), 1);
    // After close, late answers change nothing.
    t.close();
    QCOMPARE(nat.size(), 1);
}

void StunTest::coturnInterop()
{
    const QString turnserver = QStandardPaths::findExecutable(QStringLiteral("turnserver"));
    if (turnserver.isEmpty())
        QSKIP("turnserver (Debian package coturn) is not installed");
    // coturn is given its port by number, so a socket bound to port 0 finds a free one and is
    // closed again before coturn starts.
    QUdpSocket probe;
    QVERIFY(probe.bind(loopback(), 0));
    const quint16 port = probe.localPort();
    probe.close();
    // Declared before the process, so on an early return the QProcess destructor ends coturn
    // before its working folder is removed.
    QTemporaryDir dir;
    QProcess coturn;
    coturn.setWorkingDirectory(dir.path());
    coturn.setProcessChannelMode(QProcess::MergedChannels);
    coturn.start(turnserver, {"-n", "--stun-only", "--listening-ip=127.0.0.1",
                              QStringLiteral("--listening-port=%1").arg(port), "--no-tls", "--no-dtls", "--no-cli",
                              "--log-file=stdout", QStringLiteral("--pidfile=%1/turn.pid").arg(dir.path())});
    // This proves only that the process exists, not that it listens, which is why the loop below
    // repeats its request.
    QVERIFY(coturn.waitForStarted(5000));
    // Our request and parser against coturn, once it listens.
    QUdpSocket client;
    QVERIFY(client.bind(loopback(), 0));
    QHostAddress seen;
    quint16 seenPort = 0;
    QVERIFY(waitUntil([&] {
        // Sends a new request only when nothing is waiting, then drains what arrived. Datagrams
        // lost before coturn listens are thus simply replaced by the next one.
        if (!client.hasPendingDatagrams()) {
            client.writeDatagram(stun::bindingRequest(), loopback(), port);
            QTest::qWait(100);
        }
        while (client.hasPendingDatagrams()) {
            if (stun::parseBindingResponse(client.receiveDatagram().data(), &seen, &seenPort))
                return true;
        }
        return false;
    }, 60000));   // coturn can take a while to listen on a busy machine
    // No address translation happens on loopback, so the endpoint coturn saw is the client socket
    // itself.
    QCOMPARE(seen, loopback());
    QCOMPARE(seenPort, client.localPort());
    // The tunnel asks coturn first; a decoy second would give another endpoint.
    StunResponder decoy;
    decoy.setMapped(QHostAddress("198.51.100.9"), 9);
    env()->pointServices({{"stunServers", QJsonArray{QStringLiteral("127.0.0.1:%1").arg(port), decoy.hostPort()}}});
    Tunnel t;
    QSignalSpy nat(&t, &Tunnel::natReady);
    QVERIFY(t.open(0, 0));
    QVERIFY(waitUntil([&] { return nat.size() > 0; }));
    QCOMPARE(nat.first().at(0).value<QHostAddress>(), loopback());
    QCOMPARE(nat.first().at(1).value<ushort>(), t.localPort());
    QCOMPARE(decoy.requests(), 0);
    coturn.terminate();
    coturn.waitForFinished(5000);
}

// The moc output is included below because the Q_OBJECT class is defined in this source file.
VR_TEST_MAIN(StunTest)
#include "tst_stun.moc"
