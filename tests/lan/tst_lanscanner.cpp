/*
 * Runs LanScanner against real UDP traffic: an Announcer writes datagrams to the scanner's port,
 * the Qt waits turn the event loop so the scanner can read them, and the tests then look at its
 * world list, listening flag, error text and changed signal. initTestCase has to come first,
 * because the tests that use sockets skip themselves when the private network could not be set up.
 * The parser table and the opening part of the stop test need no network and run regardless.
 * Timing matters throughout, since sender and scanner share one thread and nothing arrives until
 * that thread waits.
 */
#include "lan/LanScanner.h"
#include "tests/support/PrivateNetwork.h"
#include "tests/support/TestMain.h"

#include <QDateTime>
#include <QNetworkInterface>
#include <QSignalSpy>
#include <QUdpSocket>
#include <QtTest>

// The LAN world scanner fed real announcements, unicast and multicast, on
// the fixed port 4445 inside a network namespace of the test's own (so no
// other program on the machine shares the port and nothing leaves it).
class LanScannerTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void parsesAnnouncements_data();
    void parsesAnnouncements();
    void listsAndUpdatesWorlds();
    void multicastAnnouncementArrives();
    void oneChangePerRead();
    void secondStartOpensNothing();
    void prunesStaleWorlds();
    void floodIsCapped();
    void stopEmptiesAndSignals();
    void busyPortIsReported();

private:
    // Written once by initTestCase and read through NEED_PRIVATE_NETWORK; while false, the network
    // tests skip and show m_why as the reason.
    bool m_private = false;
    QString m_why;
};

namespace {

// The port is passed as text and not checked, so rows can build bad announcements: ("W", "abc")
// gives "[MOTD]W[/MOTD][AD]abc[/AD]".
QByteArray announcement(const QByteArray& motd, const QByteArray& port)
{
    return "[MOTD]" + motd + "[/MOTD][AD]" + port + "[/AD]";
}

// A sender on one of the namespace's addresses.
struct Announcer {
    QUdpSocket socket;
    explicit Announcer(const QString& from = QStringLiteral("127.0.0.1"))
    {
        // The bound address becomes the datagram's source, which the scanner reports as the
        // world's host. Port 0 lets the system pick a free sending port.
        socket.bind(QHostAddress(from), 0);
        // Group datagrams must leave through loopback, where the scanner of this namespace can
        // hear them.
        socket.setMulticastInterface(QNetworkInterface::interfaceFromName(QStringLiteral("lo")));
    }
    void send(const QByteArray& bytes, const QHostAddress& to = QHostAddress(QHostAddress::LocalHost))
    {
        socket.writeDatagram(bytes, to, LanScanner::kPort);
    }
};

// Polls f while running the event loop, which the scanner needs to receive anything; a plain sleep
// would block it. Returns false if f is still false after ms milliseconds.
bool waitUntil(const std::function<bool()>& f, int ms = 10000)
{
    return QTest::qWaitFor(f, ms);
}

} // namespace

// Has to be a macro: QSKIP returns from the function it is expanded in, so inside a helper it
// would leave the helper and let the test go on.
#define NEED_PRIVATE_NETWORK()                                                                         \
    do {                                                                                               \
        if (!m_private)                                                                                \
            QSKIP(qPrintable(m_why));                                                                  \
    } while (false)

void LanScannerTest::initTestCase()
{
    // The chain stops at the first step that fails, so later steps cannot replace its reason in
    // m_why. The two extra addresses let one machine play two different hosts.
    m_private = enterPrivateNetwork(&m_why)
        && runIp({"addr", "add", "192.168.1.20/32", "dev", "lo"}, &m_why)
        && runIp({"addr", "add", "192.168.1.21/32", "dev", "lo"}, &m_why);
}

void LanScannerTest::parsesAnnouncements_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("motd");
    QTest::addColumn<int>("port");

    QTest::newRow("plain") << announcement("A World", "25565") << true << "A World" << 25565;
    QTest::newRow("motd kept untrimmed") << announcement("  两个 空格 ", "1") << true << "  两个 空格 " << 1;
    QTest::newRow("empty motd") << announcement("", "25565") << true << "" << 25565;
    QTest::newRow("highest port") << announcement("W", "65535") << true << "W" << 65535;
    // Together with the row before, this fixes the upper limit: 65535 is accepted and 65536 is
    // not.
    QTest::newRow("one above the highest port") << announcement("W", "65536") << false << "" << 0;
    QTest::newRow("impossible port") << announcement("w", "70000") << false << "" << 0;
    // 4294967297 is 2^32 + 1, which would wrap to the valid-looking port 1 if the number were cut
    // to 32 bits.
    QTest::newRow("past int range") << announcement("W", "4294967297") << false << "" << 0;
    QTest::newRow("AD order first") << QByteArray("[AD]4000[/AD][MOTD]W[/MOTD]") << true << "W" << 4000;
    // The closing marker stands before the opening one, so the text runs from [MOTD] to the end of
    // the payload. The port is still found, although its markers lie inside that text.
    QTest::newRow("closing MOTD first")
        << QByteArray("[/MOTD][MOTD]W[AD]25565[/AD]") << true << "W[AD]25565[/AD]" << 25565;
    QTest::newRow("not a number") << announcement("W", "abc") << false << "" << 0;
    QTest::newRow("zero") << announcement("W", "0") << false << "" << 0;
    QTest::newRow("negative") << announcement("W", "-5") << false << "" << 0;
    // Unlike the motd, which keeps its spaces, the port text may have blanks around it.
    QTest::newRow("spaces around port") << announcement("W", " 25565 ") << true << "W" << 25565;
    QTest::newRow("no AD") << QByteArray("[MOTD]W[/MOTD]") << false << "" << 0;
    QTest::newRow("no closing AD") << QByteArray("[MOTD]W[/MOTD][AD]25565") << false << "" << 0;
    QTest::newRow("no MOTD") << QByteArray("[AD]25565[/AD]") << false << "" << 0;
    QTest::newRow("lower-case markers") << QByteArray("[motd]W[/motd][ad]25565[/ad]") << false << "" << 0;
    // The explicit length keeps the NUL in the array. Text counts only up to the first NUL, so
    // here the markers go unseen, while in the next row they come before it and are read.
    QTest::newRow("NUL before markers") << QByteArray("x\0", 2) + announcement("W", "25565") << false << "" << 0;
    QTest::newRow("NUL after markers") << announcement("W", "25565") + QByteArray("\0junk", 5) << true << "W"
                                        << 25565;
    QTest::newRow("empty") << QByteArray() << false << "" << 0;
    // A closing marker ahead of the opening one lets the port text run to the end of the payload.
    // With no closing marker at all, as in "no closing AD", the announcement is refused.
    QTest::newRow("closing AD first")
        << QByteArray("[MOTD]W[/MOTD][/AD][AD]25565") << true << "W" << 25565;
}

void LanScannerTest::parsesAnnouncements()
{
    QFETCH(QByteArray, payload);
    QFETCH(bool, valid);
    QFETCH(QString, motd);
    QFETCH(int, port);
    QString gotMotd;
    // Starts outside the valid range, so a port the parser failed to write cannot pass for a
    // result. For invalid rows just the return value is compared.
    int gotPort = -1;
    QCOMPARE(LanScanner::parseAnnouncement(payload, &gotMotd, &gotPort), valid);
    if (valid) {
        QCOMPARE(gotMotd, motd);
        QCOMPARE(gotPort, port);
    }
}

void LanScannerTest::listsAndUpdatesWorlds()
{
    NEED_PRIVATE_NETWORK();
    LanScanner scanner;
    scanner.start();
    QVERIFY2(scanner.listening, qPrintable(scanner.lastError));
    Announcer a(QStringLiteral("192.168.1.20"));
    Announcer b(QStringLiteral("192.168.1.21"));
    a.send(announcement("A World", "25565"));
    QVERIFY(waitUntil([&] { return scanner.worlds.size() == 1; }));
    QCOMPARE(scanner.worlds.at(0).motd, QStringLiteral("A World"));
    QCOMPARE(scanner.worlds.at(0).host, QStringLiteral("192.168.1.20"));
    QCOMPARE(scanner.worlds.at(0).port, 25565);
    const qint64 firstSeen = scanner.worlds.at(0).lastSeen;
    QVERIFY(qAbs(QDateTime::currentMSecsSinceEpoch() - firstSeen) < 5000);

    // A world is identified by host and port together: a new port on the same host and the same
    // port on another host each add an entry, giving three.
    a.send(announcement("Second", "25566"));
    b.send(announcement("Other host", "25565"));
    QVERIFY(waitUntil([&] { return scanner.worlds.size() == 3; }));
    // lastSeen counts milliseconds, so without a pause the renewed stamp could equal firstSeen and
    // fail the strict comparison below.
    QTest::qWait(20);
    a.send(announcement("Renamed", "25565"));
    // A repeat of host .20 with port 25565 changes the motd in place; the entry keeps index 0 and
    // the others keep their order.
    QVERIFY(waitUntil([&] { return scanner.worlds.at(0).motd == QLatin1String("Renamed"); }));
    QCOMPARE(scanner.worlds.size(), 3);
    QCOMPARE(scanner.worlds.at(0).port, 25565);
    QVERIFY(scanner.worlds.at(0).lastSeen > firstSeen);
    QCOMPARE(scanner.worlds.at(1).motd, QStringLiteral("Second"));
    QCOMPARE(scanner.worlds.at(2).host, QStringLiteral("192.168.1.21"));
}

void LanScannerTest::multicastAnnouncementArrives()
{
    NEED_PRIVATE_NETWORK();
    LanScanner scanner;
    scanner.start();
    QVERIFY(scanner.listening);
    Announcer a(QStringLiteral("192.168.1.20"));
    a.send(announcement("Group", "25570"), LanScanner::group());
    QVERIFY(waitUntil([&] { return scanner.worlds.size() == 1; }));
    // The host is the sender's own address, not the group address the datagram was sent to.
    QCOMPARE(scanner.worlds.at(0).host, QStringLiteral("192.168.1.20"));
    QCOMPARE(scanner.worlds.at(0).port, 25570);
}

void LanScannerTest::oneChangePerRead()
{
    NEED_PRIVATE_NETWORK();
    LanScanner scanner;
    scanner.start();
    QSignalSpy changed(&scanner, &LanScanner::changed);
    Announcer a;
    // Written without returning to the event loop: one readyRead finds all.
    a.send(announcement("W", "0"));
    a.send("[MOTD]no AD[/MOTD]");
    a.send(QByteArray("\0", 1) + announcement("W", "1"));
    QVERIFY(changed.wait(5000));
    // Gives a surplus signal time to show up before the count. A read signals once even if it
    // yields no world: three rejected datagrams here, one signal.
    QTest::qWait(200);
    QCOMPARE(changed.size(), 1);
    QVERIFY(scanner.worlds.isEmpty());

    changed.clear();
    for (int port = 1; port <= 5; ++port)
        a.send(announcement("W", QByteArray::number(port)));
    QVERIFY(changed.wait(5000));
    QTest::qWait(200);
    // Five new worlds found in one read make one signal, not five.
    QCOMPARE(changed.size(), 1);
    QCOMPARE(scanner.worlds.size(), 5);
}

void LanScannerTest::secondStartOpensNothing()
{
    NEED_PRIVATE_NETWORK();
    LanScanner& scanner = LanScanner::instance();
    QCOMPARE(&scanner, &LanScanner::instance());
    scanner.start();
    QVERIFY(scanner.listening);
    QSignalSpy changed(&scanner, &LanScanner::changed);
    scanner.start();
    QCOMPARE(scanner.findChildren<QUdpSocket*>().size(), 1);
    QVERIFY(changed.isEmpty());
    // The shared instance outlives this test; left listening, it would still hold the port when
    // later tests bind it.
    scanner.stop();
}

void LanScannerTest::prunesStaleWorlds()
{
    NEED_PRIVATE_NETWORK();
    LanScanner scanner;
    scanner.start();
    Announcer a;
    a.send(announcement("Once", "25565"));
    QVERIFY(waitUntil([&] { return scanner.worlds.size() == 1; }));
    const qint64 seen = scanner.worlds.at(0).lastSeen;
    // Created after the world is listed, so the count covers its removal and not its arrival.
    QSignalSpy changed(&scanner, &LanScanner::changed);
    QVERIFY(waitUntil([&] { return scanner.worlds.isEmpty(); }, 20000));
    const qint64 gone = QDateTime::currentMSecsSinceEpoch() - seen;
    QVERIFY2(gone > LanScanner::kMaxAgeMs, qPrintable(QString::number(gone)));
    // Removal happens on a timer tick, not at the moment of expiry, so the age may pass the limit
    // by some time; 12000 ms is the most accepted here.
    QVERIFY2(gone < 9000 + 3000, qPrintable(QString::number(gone)));   // load may delay a tick
    QCOMPARE(changed.size(), 1);
    // Ticks that remove nothing stay quiet.
    QTest::qWait(3500);
    QCOMPARE(changed.size(), 1);
}

void LanScannerTest::floodIsCapped()
{
    NEED_PRIVATE_NETWORK();
    LanScanner scanner;
    scanner.start();
    Announcer a;
    for (int port = 1; port <= 10000; ++port) {
        a.send(announcement("Flood", QByteArray::number(port)));
        if (port % 50 == 0)
            QCoreApplication::processEvents();   // keep within the socket's buffer
    }
    QTest::qWait(500);
    // Once full, the list refuses new worlds instead of pushing out old ones. Ports were sent in
    // rising order, so the kept ones run from 1 to kMaxWorlds.
    QCOMPARE(scanner.worlds.size(), LanScanner::kMaxWorlds);
    QCOMPARE(scanner.worlds.first().port, 1);
    QCOMPARE(scanner.worlds.last().port, LanScanner::kMaxWorlds);
    // Kept worlds still update; newcomers wait until the others age out.
    a.send(announcement("Updated", "1"));
    QVERIFY(waitUntil([&] { return scanner.worlds.first().motd == QLatin1String("Updated"); }));
    // One entry may remain: the world on port 1 was refreshed after the rest and expires later.
    // For the same reason the newcomer is searched for by port, not by index.
    QVERIFY(waitUntil([&] { return scanner.worlds.size() <= 1; }, 20000));
    a.send(announcement("Newcomer", "20000"));
    QVERIFY(waitUntil([&] {
        for (const LanWorld& w : scanner.worlds) {
            if (w.port == 20000)
                return true;
        }
        return false;
    }));
}

void LanScannerTest::stopEmptiesAndSignals()
{
    // Placed before the skip because it opens no socket. stop() signals even on a scanner that was
    // never started.
    LanScanner idle;
    QSignalSpy idleChanged(&idle, &LanScanner::changed);
    idle.stop();
    QCOMPARE(idleChanged.size(), 1);
    QVERIFY(!idle.listening);

    NEED_PRIVATE_NETWORK();
    LanScanner scanner;
    scanner.start();
    Announcer a;
    a.send(announcement("W", "25565"));
    QVERIFY(waitUntil([&] { return scanner.worlds.size() == 1; }));
    QSignalSpy changed(&scanner, &LanScanner::changed);
    scanner.stop();
    QCOMPARE(changed.size(), 1);
    QVERIFY(!scanner.listening);
    QVERIFY(scanner.worlds.isEmpty());
    // Announcements after stop reach nobody.
    a.send(announcement("W", "25566"));
    // An absence cannot be waited for, so the loop runs for a fixed time before the list is
    // checked.
    QTest::qWait(300);
    QVERIFY(scanner.worlds.isEmpty());
    // And a later start listens again.
    scanner.start();
    QVERIFY(scanner.listening);
}

void LanScannerTest::busyPortIsReported()
{
    NEED_PRIVATE_NETWORK();
    QUdpSocket holder;
    // DontShareAddress makes the port exclusive, which forces the scanner's own bind to fail.
    QVERIFY(holder.bind(QHostAddress::AnyIPv4, LanScanner::kPort, QAbstractSocket::DontShareAddress));
    LanScanner scanner;
    // Must exist before start(), which reports the failure before it returns.
    QSignalSpy changed(&scanner, &LanScanner::changed);
    scanner.start();
    QCOMPARE(changed.size(), 1);
    QVERIFY(!scanner.listening);
    QCOMPARE(scanner.lastError, QStringLiteral("无法监听局域网发现端口 4445"));
    holder.close();
    QTest::qWait(50);   // the failed socket goes with deleteLater
    QCOMPARE(scanner.findChildren<QUdpSocket*>().size(), 0);
    scanner.start();
    QVERIFY(scanner.listening);
    // A successful start clears the error left by the failed one.
    QVERIFY(scanner.lastError.isEmpty());
}

VR_TEST_MAIN(LanScannerTest)
#include "tst_lanscanner.moc"
