/*
 * Exercises Signal against a relay that records each request and lets a test write to the event
 * stream piece by piece. Some tests put two clients in one room and check what each reports about
 * the other. Others use a single client and send it messages by hand, to check filtering, repeats,
 * line splitting and reconnects. Relays and clients are locals of each test and init() renews the
 * environment, so no room state passes from one test to the next. The last test runs the relay as
 * a separate process.
 */
#include "lan/RoomCode.h"
#include "lan/Signal.h"
#include "tests/support/NtfyRelay.h"
#include "tests/support/TestCa.h"
#include "tests/support/TestMain.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>
#include <memory>

// The signalling client against a loopback ntfy-compatible relay.
class SignalTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void scrambleVector();
    void bodyDecodedByAnIndependentScript();
    void hostAndGuestFindEachOther_data();
    void hostAndGuestFindEachOther();
    void newPortIsReportedAgain();
    void exactRequests();
    void setServerTrims_data();
    void setServerTrims();
    void splitLines();
    void badLinesAreSkipped_data();
    void badLinesAreSkipped();
    void reconnectBackoff();
    void relayAsAProgram();

private:
    std::unique_ptr<TestEnv> m_env;
};

namespace {

// Read as Crockford base32, the eight characters give 40 bits: hex 12345678 and then the byte 7c.
// The first four bytes appear as text in the topic below and in the key of the Python script, so
// code, topic and script must change together.
const QString kCode = QStringLiteral("28T5-CY3W");
const QByteArray kTopic = "vorivizovirevo-p2p-12345678";

// Runs the event loop while waiting, so sockets and timers in this thread keep working; true as
// soon as the condition holds, false when the time is up.
bool waitUntil(const std::function<bool()>& f, int ms = 10000)
{
    return QTest::qWaitFor(f, ms);
}

// Another code gives a body that is well formed but scrambled with a key the room of kCode doesn't
// use.
QByteArray message(const QJsonObject& m, const QString& code = kCode)
{
    return Signal::encodeMessage(QJsonDocument(m).toJson(QJsonDocument::Compact), roomcode::roomKey(code));
}

// A complete message with a public and a LAN endpoint. Tests change or replace single fields, so
// that a rejection can be put down to that field.
QJsonObject endpoint(const QString& role, int port)
{
    return QJsonObject{{"r", role}, {"ip", "198.51.100.7"}, {"p", port}, {"lip", "192.168.1.9"}, {"lp", 5000},
                       {"n", "Alex"}, {"t", 1700000000}};
}

} // namespace

void SignalTest::init()
{
    // The old environment has to be gone before the new one is made; a plain assignment would have
    // both alive for a moment.
    m_env.reset();
    m_env = std::make_unique<TestEnv>();
}

void SignalTest::scrambleVector()
{
    const QByteArray json = "{\"ip\":\"198.51.100.7\",\"p\":40001,\"r\":\"host\"}";
    // The fixed text catches a change to the key or the mask that encodes and decodes alike, which
    // the round trip below can't see.
    QCOMPARE(Signal::encodeMessage(json, roomcode::roomKey(kCode)),
             QByteArray("o1:m0CFSzNMxUvepNclMHzauUA8a4mtxGfoTTh5UIHzVxvyoPZ5Wfn0LiXB"));
    QCOMPARE(Signal::scramble(Signal::scramble(json, roomcode::roomKey(kCode)), roomcode::roomKey(kCode)), json);
}

void SignalTest::bodyDecodedByAnIndependentScript()
{
    // Looked up at run time, so a machine without Python skips this test instead of failing it.
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        QSKIP("python3 is not installed");
    NtfyRelay relay;
    Signal host;
    host.setServer(relay.origin());
    host.join(kCode, "host", QStringLiteral("Steve"));
    host.setEndpoints(QHostAddress("127.0.0.1"), 40001, QHostAddress("192.168.1.20"), 40001);
    QVERIFY(waitUntil([&] { return !relay.requestsOf("PUT").isEmpty(); }));
    const QByteArray body = relay.requestsOf("PUT").first().body;
    // Decodes the body without any of the program's own code. Base64 padding is put back first: 54
    // characters need two "=", since -54 % 4 is 2 in Python. The key is the first 16 of SHA-1's 20
    // bytes, and byte i is also masked with (i * 167 + 91) & 0xFF, which gives 91, then 2. The
    // type of t is printed to show that the time is a whole number in the JSON.
    const char* script =
        "import base64, hashlib, json, sys\n"
        "body = sys.argv[1]\n"
        "assert body.startswith('o1:')\n"
        "raw = base64.urlsafe_b64decode(body[3:] + '=' * (-len(body[3:]) % 4))\n"
        "key = hashlib.sha1(b'vorivizi-room-key-v1:' + b'12345678').digest()[:16]\n"
        "plain = bytes(b ^ ((i * 167 + 91) & 0xFF) ^ key[i % 16] for i, b in enumerate(raw))\n"
        "m = json.loads(plain)\n"
        "print(m['r'], m['ip'], m['p'], m['lip'], m['lp'], m['n'], type(m['t']).__name__)\n";
    QProcess p;
    // With -c, the argument after the script arrives as sys.argv[1].
    p.start(python, {"-c", QString::fromLatin1(script), QString::fromLatin1(body)});
    QVERIFY(p.waitForFinished(20000));
    QCOMPARE(p.exitCode(), 0);
    QCOMPARE(p.readAllStandardOutput().trimmed(), QByteArray("host 127.0.0.1 40001 192.168.1.20 40001 Steve int"));
}

void SignalTest::hostAndGuestFindEachOther_data()
{
    QTest::addColumn<bool>("tls");
    QTest::newRow("http") << false;
    QTest::newRow("https") << true;
}

void SignalTest::hostAndGuestFindEachOther()
{
    QFETCH(bool, tls);
    // Hands over the test authority's certificate before a client connects, so that the relay's
    // TLS certificate can be verified.
    if (tls)
        m_env->pointServices({}, TestCa::caFile());
    NtfyRelay relay(tls);
    Signal host, guest;
    host.setServer(relay.origin());
    guest.setServer(relay.origin());
    QSignalSpy hostFound(&host, &Signal::peerFound);
    QSignalSpy guestFound(&guest, &Signal::peerFound);
    QSignalSpy hostStatus(&host, &Signal::status);
    host.join(kCode, "host", "Steve");
    // Read without waiting, so the status has to be emitted inside join() itself.
    QCOMPARE(hostStatus.first().first().toString(), QStringLiteral("已接入房间 28T5-CY3W 的信令，等待对方"));
    host.setEndpoints(QHostAddress("127.0.0.1"), 40001, QHostAddress("192.168.1.20"), 40001);
    // The host's own message comes back and is skipped.
    QVERIFY(waitUntil([&] { return relay.requestsOf("PUT").size() >= 1 && relay.openStreams() >= 1; }));
    QTest::qWait(500);
    QCOMPARE(hostFound.size(), 0);
    // The guest uses the lower-case form without a hyphen; both spellings have to lead to the same
    // topic and key, or the two never meet.
    guest.join(roomcode::compact(kCode).toLower(), "guest", "Alex");
    // A LAN port without a LAN address, which has to reach the host as port 0.
    guest.setEndpoints(QHostAddress("127.0.0.1"), 40002, QHostAddress(), 40002);
    QVERIFY(waitUntil([&] { return hostFound.size() >= 1 && guestFound.size() >= 1; }));
    // Gives repeats of the same endpoints time to arrive; one report on each side shows that they
    // were dropped.
    QTest::qWait(1500);
    QCOMPARE(hostFound.size(), 1);
    QCOMPARE(guestFound.size(), 1);
    // The arguments of peerFound by index are public address, public port, LAN address, LAN port,
    // role and name.
    QCOMPARE(hostFound.first().at(1).value<ushort>(), ushort(40002));
    QCOMPARE(hostFound.first().at(3).value<ushort>(), ushort(0));   // the guest has no LAN address
    QCOMPARE(hostFound.first().at(4).toString(), QStringLiteral("guest"));
    QCOMPARE(hostFound.first().at(5).toString(), QStringLiteral("Alex"));
    QCOMPARE(guestFound.first().at(1).value<ushort>(), ushort(40001));
    QCOMPARE(guestFound.first().at(2).value<QHostAddress>(), QHostAddress("192.168.1.20"));
    QCOMPARE(guestFound.first().at(3).value<ushort>(), ushort(40001));
    QVERIFY(host.peerSeen() && guest.peerSeen());
    QCOMPARE(host.lastPeerKey(), QStringLiteral("127.0.0.1:40002"));
    QVERIFY(hostStatus.contains(QVariantList{QStringLiteral("发现房间成员 Alex（127.0.0.1:40002）")}));
}

void SignalTest::newPortIsReportedAgain()
{
    NtfyRelay relay;
    Signal host;
    host.setServer(relay.origin());
    QSignalSpy found(&host, &Signal::peerFound);
    host.join(kCode, "host", "Steve");
    // The subscription must be open before the relay sends, so that the messages have a stream to
    // travel on.
    QVERIFY(waitUntil([&] { return relay.openStreams() == 1; }));
    relay.sendMessage(kTopic, message(endpoint("guest", 40002)));
    // The same endpoint again must not be reported. If it were, the later wait for two reports
    // could end with 40002 as the last port, or the count could pass two, and the test would fail.
    relay.sendMessage(kTopic, message(endpoint("guest", 40002)));
    QVERIFY(waitUntil([&] { return found.size() == 1; }));
    relay.sendMessage(kTopic, message(endpoint("guest", 40003)));
    QVERIFY(waitUntil([&] { return found.size() == 2; }));
    QCOMPARE(found.last().at(1).value<ushort>(), ushort(40003));
    // Port 0: nothing is published, not even as an answer.
    QCOMPARE(relay.requestsOf("PUT").size(), 0);
}

void SignalTest::exactRequests()
{
    NtfyRelay relay;
    Signal host;
    host.setServer(relay.origin());
    // Taken just before join(), since the first subscribe counts back from that moment.
    const qint64 joinedAt = QDateTime::currentSecsSinceEpoch();
    host.join(kCode, "host", "Steve");
    // Port 0 means that the endpoint isn't known yet, so the client subscribes but publishes
    // nothing.
    host.setEndpoints(QHostAddress("127.0.0.1"), 0, QHostAddress(), 0);
    QVERIFY(waitUntil([&] { return relay.openStreams() == 1; }));
    QTest::qWait(300);
    QCOMPARE(relay.requestsOf("PUT").size(), 0);
    const NtfyRelay::Request get = relay.requestsOf("GET").first();
    const qint64 since = QUrlQuery(QUrl(QString::fromLatin1(get.target)).query()).queryItemValue("since").toLongLong();
    // The first subscribe reaches back 120 s, so joining at second 1000 asks for since=880. The 2
    // s of slack cover a second that ticks over in between.
    QVERIFY(qAbs(since - (joinedAt - 120)) <= 2);
    // Building the target again from the parsed number shows that the query holds nothing else.
    QCOMPARE(get.target, "/" + kTopic + "/sse?since=" + QByteArray::number(since));
    QCOMPARE(get.header("User-Agent"), QByteArray("VelmarRivivizi/1.0"));
    QCOMPARE(get.header("Accept"), QByteArray("text/event-stream"));
    host.setEndpoints(QHostAddress("127.0.0.1"), 40001, QHostAddress(), 40001);
    QVERIFY(waitUntil([&] { return relay.requestsOf("PUT").size() == 1; }));
    const NtfyRelay::Request put = relay.requestsOf("PUT").first();
    QCOMPARE(put.target, "/" + kTopic);
    QCOMPARE(put.header("Content-Type"), QByteArray("text/plain; charset=utf-8"));
    QCOMPARE(put.header("User-Agent"), QByteArray("VelmarRivivizi/1.0"));
    QCOMPARE(put.header("Cache"), QByteArray("no"));
    QVERIFY(put.body.startsWith("o1:"));
    // The body is base64url without padding, which is why the Python script has to add it back.
    QVERIFY(!put.body.contains('='));
    // After the stream ends, the next subscribe asks for at least now - 60.
    relay.setCloseStreams(true);
    relay.closeAll();
    const qint64 endedAt = QDateTime::currentSecsSinceEpoch();
    QVERIFY(waitUntil([&] { return relay.requestsOf("GET").size() == 2; }));
    const QByteArray again = relay.requestsOf("GET").at(1).target;
    const qint64 since2 = again.mid(again.indexOf("since=") + 6).toLongLong();
    // With the stream ended at second 1000, values from 939 to 1002 pass: 60 s back with 1 s for
    // rounding, and up to 2 s of delay. Reaching back picks up messages sent while no stream was
    // open.
    QVERIFY2(since2 >= endedAt - 61 && since2 <= endedAt + 2, again.constData());
}

void SignalTest::setServerTrims_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("server");
    QTest::newRow("slashes") << "  https://relay.example///  " << "https://relay.example";
    QTest::newRow("plain") << "http://127.0.0.1:8080" << "http://127.0.0.1:8080";
    // In this row and the two after it nothing is left once blanks and slashes are trimmed, and
    // the earlier server must stay rather than be cleared.
    QTest::newRow("empty keeps") << "" << "http://previous.example";
    QTest::newRow("blank keeps") << "   " << "http://previous.example";
    QTest::newRow("only slashes keep") << " /// " << "http://previous.example";
}

void SignalTest::setServerTrims()
{
    QFETCH(QString, text);
    QFETCH(QString, server);
    Signal s;
    QVERIFY(!s.server().isEmpty());   // the table's relay by default
    // Ends in a slash as well, so the rows that keep it also show that it was trimmed when it was
    // set.
    s.setServer("http://previous.example/");
    s.setServer(text);
    QCOMPARE(s.server(), server);
}

void SignalTest::splitLines()
{
    NtfyRelay relay;
    Signal host;
    host.setServer(relay.origin());
    QSignalSpy found(&host, &Signal::peerFound);
    host.join(kCode, "host", "Steve");
    QVERIFY(waitUntil([&] { return relay.openStreams() == 1; }));
    const QByteArray line = "data: {\"event\":\"message\",\"time\":1,\"message\":\"" + message(endpoint("guest", 40002))
                            + "\"}\n";
    // The first 30 characters end inside the JSON, right after "time, so the client holds half a
    // line that it must neither parse nor throw away.
    relay.sendRaw(kTopic, "event: message\n" + line.left(30));
    QTest::qWait(300);
    QCOMPARE(found.size(), 0);
    // The rest brings the newline that ends the data line, and one more that ends the event.
    relay.sendRaw(kTopic, line.mid(30) + "\n");
    QVERIFY(waitUntil([&] { return found.size() == 1; }));
    // A keepalive changes nothing.
    relay.sendKeepalive(kTopic);
    QTest::qWait(200);
    QCOMPARE(found.size(), 1);
}

void SignalTest::badLinesAreSkipped_data()
{
    QTest::addColumn<QByteArray>("bad");
    // Wraps a body in the relay's event format, so that the rows using it fail because of the body
    // and not because of the line around it.
    auto data = [](const QByteArray& msg) {
        return "data: {\"event\":\"message\",\"time\":1,\"message\":\"" + msg + "\"}\n";
    };
    // 65536 is one past the highest port and would turn into 0 if cut to 16 bits.
    QJsonObject p0 = endpoint("guest", 0), p65536 = endpoint("guest", 65536), pText = endpoint("guest", 1);
    // The digits make a good port, but as a JSON string instead of a number.
    pText.insert("p", "40002");
    QTest::newRow("not JSON") << QByteArray("data: {not json\n");
    QTest::newRow("a JSON array") << QByteArray("data: [1,2]\n");
    QTest::newRow("event line") << QByteArray("event: message\n");
    // Only the prefix is wrong; the rest is a message that this room could read.
    QTest::newRow("no o1 prefix") << data("o2:" + message(endpoint("guest", 40009)).mid(3));
    QTest::newRow("another room's key") << data(message(endpoint("guest", 40009), "0000-000A"));
    QTest::newRow("bad base64url") << data("o1:***not base64***");
    QTest::newRow("port 0") << data(message(p0));
    QTest::newRow("port 65536") << data(message(p65536));
    QTest::newRow("port as text") << data(message(pText));
    // The client under test joins as host, so this looks like its own message coming back from the
    // relay.
    QTest::newRow("own role") << data(message(endpoint("host", 40009)));
    QTest::newRow("other role") << data(message(endpoint("spectator", 40009)));
    QTest::newRow("role missing") << data(message(QJsonObject{{"ip", "198.51.100.7"}, {"p", 40009}}));
    QTest::newRow("bad address") << data(message(QJsonObject{{"r", "guest"}, {"ip", "not-an-ip"}, {"p", 40009}}));
    QTest::newRow("1 MiB line") << "data: " + QByteArray(1024 * 1024, 'x') + "\n";
    // Starts like a real message, so nothing but its length and its far end gives it away.
    QTest::newRow("1 MiB valid-looking line")
        << data(message(endpoint("guest", 40009)) + QByteArray(1024 * 1024, 'A'));
}

void SignalTest::badLinesAreSkipped()
{
    QFETCH(QByteArray, bad);
    NtfyRelay relay;
    Signal host;
    host.setServer(relay.origin());
    QSignalSpy found(&host, &Signal::peerFound);
    host.join(kCode, "host", "Steve");
    QVERIFY(waitUntil([&] { return relay.openStreams() == 1; }));
    // Written in pieces; the line buffer never holds more than one message's worth.
    for (int at = 0; at < bad.size(); at += 200 * 1024) {
        // A 1 MiB row goes out in six pieces of at most 200 KiB. The pause after each lets the
        // client read, so the limit is checked while the line is still incomplete.
        relay.sendRaw(kTopic, bad.mid(at, 200 * 1024));
        QTest::qWait(50);
        QVERIFY2(host.bufferedBytes() <= Signal::kMaxLineBytes, qPrintable(QString::number(host.bufferedBytes())));
    }
    QJsonObject good = endpoint("guest", 40002);
    // Cut to 16 bits, 70000 would become 4464. The LAN address in this message is fine, yet it is
    // dropped together with the port.
    good.insert("lp", 70000);   // no LAN endpoint, not a 16-bit cut
    relay.sendMessage(kTopic, message(good));
    // The good message follows the bad line on the same stream, so its arrival shows that the bad
    // line has been dealt with and the client is reading in step again. Exactly one report then
    // means that the bad line produced none.
    QVERIFY(waitUntil([&] { return found.size() >= 1; }));
    QTest::qWait(200);
    QCOMPARE(found.size(), 1);
    QCOMPARE(found.first().at(1).value<ushort>(), ushort(40002));
    QVERIFY(found.first().at(2).value<QHostAddress>().isNull());
    QCOMPARE(found.first().at(3).value<ushort>(), ushort(0));
}

void SignalTest::reconnectBackoff()
{
    NtfyRelay relay;
    // The relay now ends each stream at once, so each attempt counts as a failure and lengthens
    // the next delay.
    relay.setCloseStreams(true);
    Signal host;
    host.setServer(relay.origin());
    host.join(kCode, "host", "Steve");
    // Four requests give three gaps, which add up to about 10.5 s, well inside the limit.
    QVERIFY(waitUntil([&] { return relay.requestsOf("GET").size() >= 4; }, 30000));
    const QList<NtfyRelay::Request> gets = relay.requestsOf("GET");
    const qint64 d1 = gets.at(1).atMs - gets.at(0).atMs;
    const qint64 d2 = gets.at(2).atMs - gets.at(1).atMs;
    const qint64 d3 = gets.at(3).atMs - gets.at(2).atMs;
    // 1.5 s, 3 s, 6 s (measured between arrivals, so a little jitter either way).
    QVERIFY2(d1 >= 1300 && d1 < 3000, qPrintable(QString::number(d1)));
    QVERIFY2(d2 >= 2700 && d2 < 4500, qPrintable(QString::number(d2)));
    QVERIFY2(d3 >= 5700 && d3 < 7500, qPrintable(QString::number(d3)));
    // Checks the growth apart from the fixed ranges: each gap must be more than one and a half
    // times the one before.
    QVERIFY(d2 > d1 * 3 / 2 && d3 > d2 * 3 / 2);
    // A stream that delivers data resets the next delay to 1.5 s.
    relay.setCloseStreams(false);
    // One more doubling would make the next delay 12 s, so the usual 10 s of waitUntil() would be
    // too short.
    QVERIFY(waitUntil([&] { return relay.openStreams() == 1; }, 20000));
    QVERIFY(waitUntil([&] { return host.backoffMs() == 1500; }));
    // Counted before the streams are closed, so that any further request is a reconnect.
    const int before = relay.requestsOf("GET").size();
    relay.closeAll();
    QElapsedTimer clock;
    clock.start();
    QVERIFY(waitUntil([&] { return relay.requestsOf("GET").size() > before; }));
    QVERIFY2(clock.elapsed() >= 1300 && clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
    host.stop();
    const int stopped = relay.requestsOf("GET").size();
    // Longer than the 1.5 s delay, so a reconnect still pending after stop() would show up in the
    // count.
    QTest::qWait(2000);
    QCOMPARE(relay.requestsOf("GET").size(), stopped);
}

void SignalTest::relayAsAProgram()
{
    QProcess relay;
    relay.start(QStringLiteral(VR_NTFYRELAY), {QStringLiteral("127.0.0.3")});
    QVERIFY(relay.waitForStarted(5000));
    // The program prints its origin as its first line. Waiting for the whole line keeps readLine()
    // from returning part of it, and the port is known only from there.
    QVERIFY(waitUntil([&] { return relay.canReadLine(); }));
    const QString origin = QString::fromLatin1(relay.readLine()).trimmed();
    QVERIFY2(origin.startsWith(QStringLiteral("http://127.0.0.3:")), qPrintable(origin));
    Signal host, guest;
    host.setServer(origin);
    guest.setServer(origin);
    QSignalSpy hostFound(&host, &Signal::peerFound);
    QSignalSpy guestFound(&guest, &Signal::peerFound);
    host.join(kCode, "host", "Steve");
    guest.join(kCode, "guest", "Alex");
    // Both clients have joined by now without an endpoint; each becomes visible to the other only
    // through what is published here.
    host.setEndpoints(QHostAddress("127.0.0.1"), 40001, QHostAddress(), 40001);
    guest.setEndpoints(QHostAddress("127.0.0.1"), 40002, QHostAddress(), 40002);
    QVERIFY(waitUntil([&] { return hostFound.size() == 1 && guestFound.size() == 1; }, 20000));
    host.stop();
    guest.stop();
    // The program is ended by force and then waited for, so that the QProcess isn't destroyed
    // while it still runs.
    relay.kill();
    relay.waitForFinished(5000);
}

VR_TEST_MAIN(SignalTest)
#include "tst_signal.moc"
