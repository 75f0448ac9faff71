/*
 * Exercises the HTTP fixture server from the client's side, mostly through QNetworkAccessManager
 * and through a bare TCP socket where the exact bytes on the wire matter. The tests set up routes
 * on a local server, fetch from it, and compare both the reply and the server's own request log.
 * They cover plain answers, ranges, deliberate misbehaviour such as cut, slow or mislabelled
 * bodies, request parsing, shutdown and TLS. Each test makes its own servers, so request and
 * connection counts start from zero and no test depends on another.
 */
#include "foundation/OutsideServices.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/TestCa.h"
#include "tests/support/TestMain.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QTcpSocket>
#include <QTimer>

#include <memory>
#include <vector>

namespace {

// A copy of what the tests need from a QNetworkReply, so the reply itself can be released as soon
// as fetch() returns. The status stays 0 when no HTTP answer arrived, for example after a failed
// TLS handshake.
struct Reply {
    int status = 0;
    QByteArray body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorString;
    QList<QNetworkReply::RawHeaderPair> headers;
    qint64 elapsedMs = 0;

    // Header names are compared without regard to case, and the first match wins. A missing header
    // gives an empty array, just like a header with an empty value, so the tests check absence
    // with isEmpty().
    QByteArray header(const QByteArray& name) const
    {
        for (const auto& h : headers) {
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                return h.second;
        }
        return {};
    }
};

// Makes an asynchronous request look synchronous by running a local event loop until the reply has
// finished. The body is sent only for verbs other than GET and HEAD.
Reply fetch(QNetworkAccessManager& nam, QNetworkRequest request, const QByteArray& verb = "GET",
            const QByteArray& body = QByteArray(), int transferTimeoutMs = 10000)
{
    // Qt aborts a transfer that makes no progress for this long, which also finishes the reply, so
    // the loop below cannot wait forever on a silent server.
    request.setTransferTimeout(transferTimeoutMs);
    QElapsedTimer timer;
    timer.start();
    QNetworkReply* reply = verb == "GET"    ? nam.get(request)
                           : verb == "HEAD" ? nam.head(request)
                                            : nam.sendCustomRequest(request, verb, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // If the reply had already finished, its signal would have been missed and exec() would never
    // return.
    if (!reply->isFinished())
        loop.exec();
    Reply r;
    r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // An aborted reply may already be closed, and reading from a closed device gives only a
    // warning, so its body counts as empty.
    r.body = reply->isOpen() ? reply->readAll() : QByteArray();
    r.error = reply->error();
    r.errorString = reply->errorString();
    r.headers = reply->rawHeaderPairs();
    // The clock was started before the request was issued, so connecting and waiting for headers
    // are included. Tests of slowness therefore check lower bounds.
    r.elapsedMs = timer.elapsed();
    reply->deleteLater();
    return r;
}

Reply fetch(QNetworkAccessManager& nam, const QString& url)
{
    return fetch(nam, QNetworkRequest(QUrl(url)));
}

// Builds bytes that reveal a wrong offset. The step of 7 visits all 26 letters before repeating,
// and i / 251 shifts the sequence now and then so that it does not simply repeat every 26 bytes:
// index 0 gives 'a', index 1 'h', and index 251 gives 'q' where the plain step would give 'p'.
QByteArray pattern(int size)
{
    QByteArray out(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        out[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return out;
}

// Sends raw bytes and reads until the server closes the connection.
QByteArray rawExchange(const FixtureServer& server, const QByteArray& bytes)
{
    // The wait calls block this thread without running its event loop, so the server has to answer
    // from a thread of its own.
    QTcpSocket socket;
    socket.connectToHost(server.address(), server.port());
    if (!socket.waitForConnected(5000))
        return {};
    socket.write(bytes);
    QByteArray out;
    // Ends when the server closes or after five seconds of silence. Requests sent this way
    // therefore ask for "Connection: close" or use a route that closes by itself; otherwise each
    // exchange would cost the full wait.
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(5000))
        out += socket.readAll();
    // Bytes that arrived together with the close are still buffered after the loop and are picked
    // up here.
    return out + socket.readAll();
}

} // namespace

// The shared body is 100 bytes long, which keeps the range tests easy to check by hand: valid
// indexes are 0 to 99, and the last ten bytes are 90 to 99.
class FixtureServerTest : public QObject {
    Q_OBJECT

    const QByteArray m_body = pattern(100);

private slots:
    void getAndHeadAnswerWithLengthAndType()
    {
        FixtureServer server;
        QVERIFY2(server.isListening(), qPrintable(server.errorString()));
        server.route(QStringLiteral("/v.json"), FixtureRoute::json("{\"id\":1}"));
        QNetworkAccessManager nam;
        const Reply get = fetch(nam, server.url(QStringLiteral("/v.json")));
        QCOMPARE(get.status, 200);
        QCOMPARE(get.body, QByteArray("{\"id\":1}"));
        QCOMPARE(get.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(get.header("Content-Length"), QByteArray("8"));
        QCOMPARE(get.header("Accept-Ranges"), QByteArray("bytes"));

        // HEAD has to announce the length that GET would send, here the 8 bytes of {"id":1}, while
        // carrying no body.
        const Reply head = fetch(nam, QNetworkRequest(QUrl(server.url(QStringLiteral("/v.json")))), "HEAD");
        QCOMPARE(head.status, 200);
        QVERIFY(head.body.isEmpty());
        QCOMPARE(head.header("Content-Length"), QByteArray("8"));

        QCOMPARE(fetch(nam, server.url(QStringLiteral("/missing"))).status, 404);
        // The request without a route is logged too, which makes three: GET, HEAD and the 404. The
        // log keeps the order of arrival, so index 1 is the HEAD.
        QCOMPARE(server.requestCount(), 3);
        QCOMPARE(server.requests().at(1).method, QByteArray("HEAD"));
    }

    void originNamesTheChosenLoopbackAddress()
    {
        FixtureServer server(QStringLiteral("127.0.0.3"));
        QVERIFY2(server.isListening(), qPrintable(server.errorString()));
        QVERIFY(server.port() > 0);
        QCOMPARE(server.origin(), QStringLiteral("http://127.0.0.3:%1").arg(server.port()));
        QCOMPARE(server.url(QStringLiteral("/a?b=1")), server.origin() + QStringLiteral("/a?b=1"));
        // A failed bind is reported through isListening() and errorString(), so a test should
        // check them before using the server.
        FixtureServer bad(QStringLiteral("not-an-address"));
        QVERIFY(!bad.isListening());
        QVERIFY(!bad.errorString().isEmpty());
    }

    // Each row gives the Range header, the expected status and Content-Range, and then the slice
    // of the body that must come back as offset and size. An empty contentRange means that the
    // header must be missing; a size of 0 means an empty body.
    void rangesFollowHttp_data()
    {
        QTest::addColumn<QByteArray>("range");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentRange");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("size");
        QTest::newRow("first ten") << QByteArray("bytes=0-9") << 206 << QByteArray("bytes 0-9/100") << 0 << 10;
        QTest::newRow("open end") << QByteArray("bytes=90-") << 206 << QByteArray("bytes 90-99/100") << 90 << 10;
        // A suffix counts from the end: 100 - 5 = 95, so bytes 95 to 99 are sent. The next row
        // asks for more than there is and gets everything, still as a 206.
        QTest::newRow("suffix") << QByteArray("bytes=-5") << 206 << QByteArray("bytes 95-99/100") << 95 << 5;
        QTest::newRow("suffix longer than body") << QByteArray("bytes=-500") << 206 << QByteArray("bytes 0-99/100") << 0 << 100;
        QTest::newRow("end past body") << QByteArray("bytes=95-200") << 206 << QByteArray("bytes 95-99/100") << 95 << 5;
        // An end beyond the body is clipped, but a start beyond it cannot be satisfied. The last
        // index is 99, so 100 is already too far and gives 416 with the total size.
        QTest::newRow("start past body") << QByteArray("bytes=100-") << 416 << QByteArray("bytes */100") << 0 << 0;
        QTest::newRow("empty suffix") << QByteArray("bytes=-0") << 416 << QByteArray("bytes */100") << 0 << 0;
        // Ranges that are malformed, multiple or in another unit are treated as if no Range header
        // had been sent, so the answer is a plain 200 with all 100 bytes.
        QTest::newRow("reversed is ignored") << QByteArray("bytes=5-2") << 200 << QByteArray() << 0 << 100;
        QTest::newRow("several are ignored") << QByteArray("bytes=0-1,5-6") << 200 << QByteArray() << 0 << 100;
        QTest::newRow("other unit is ignored") << QByteArray("items=0-1") << 200 << QByteArray() << 0 << 100;
    }
    void rangesFollowHttp()
    {
        QFETCH(QByteArray, range);
        QFETCH(int, status);
        QFETCH(QByteArray, contentRange);
        QFETCH(int, from);
        QFETCH(int, size);
        FixtureServer server;
        server.route(QStringLiteral("/blob"), FixtureRoute::bytes(m_body));
        QNetworkAccessManager nam;
        QNetworkRequest request(QUrl(server.url(QStringLiteral("/blob"))));
        request.setRawHeader("Range", range);
        const Reply r = fetch(nam, request);
        QCOMPARE(r.status, status);
        QCOMPARE(r.header("Content-Range"), contentRange);
        QCOMPARE(r.body, m_body.mid(from, size));
        QCOMPARE(r.header("Content-Length"), QByteArray::number(size));
    }

    void fileRoutesStreamFromDiskWithRanges()
    {
        const QByteArray big = pattern(300 * 1024);
        // The test process runs with TMPDIR inside its TestEnv, so this file lands there and goes
        // away with that folder.
        const QString path = QDir::temp().filePath(QStringLiteral("big.bin"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(big);
        // Closing flushes the buffered writes; the server reads the file from disk and could
        // otherwise see it short.
        f.close();
        FixtureServer server;
        server.route(QStringLiteral("/big.bin"), FixtureRoute::file(path));
        server.route(QStringLiteral("/gone.bin"), FixtureRoute::file(path + QStringLiteral(".missing")));
        QNetworkAccessManager nam;
        QCOMPARE(fetch(nam, server.url(QStringLiteral("/big.bin"))).body, big);
        QNetworkRequest request(QUrl(server.url(QStringLiteral("/big.bin"))));
        // Both ends of a range are inclusive, so 100000 to 199999 is exactly 100000 bytes out of
        // 307200.
        request.setRawHeader("Range", "bytes=100000-199999");
        const Reply part = fetch(nam, request);
        QCOMPARE(part.status, 206);
        QCOMPARE(part.body, big.mid(100000, 100000));
        QCOMPARE(fetch(nam, server.url(QStringLiteral("/gone.bin"))).status, 404);
    }

    void chunkedResponsesArriveWhole()
    {
        const QByteArray big = pattern(70 * 1024);
        FixtureServer server;
        server.route(QStringLiteral("/c"), FixtureRoute::bytes(big).chunked());
        QNetworkAccessManager nam;
        const Reply r = fetch(nam, server.url(QStringLiteral("/c")));
        QCOMPARE(r.error, QNetworkReply::NoError);
        QCOMPARE(r.header("Transfer-Encoding"), QByteArray("chunked"));
        QVERIFY(r.header("Content-Length").isEmpty());
        QCOMPARE(r.body, big);
        // The network manager strips the chunk framing, so the framing itself is checked on the
        // raw bytes. The size line is hexadecimal: 4000 stands for 16384 bytes, which fits into
        // the 71680 byte body, and the zero chunk marks the end.
        const QByteArray raw = rawExchange(server, "GET /c HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        QVERIFY(raw.contains("\r\n4000\r\n"));
        QVERIFY(raw.endsWith("\r\n0\r\n\r\n"));
    }

    void keepAliveReusesOneConnection()
    {
        FixtureServer server;
        server.route(QStringLiteral("/a"), FixtureRoute::bytes(m_body));
        QNetworkAccessManager nam;
        for (int i = 0; i < 5; ++i)
            QCOMPARE(fetch(nam, server.url(QStringLiteral("/a"))).body, m_body);
        // Checked before the raw request below, because that one opens a second connection.
        QCOMPARE(server.connectionCount(), 1);
        const QList<FixtureRequest> log = server.requests();
        QCOMPARE(log.size(), 5);
        for (const FixtureRequest& r : log)
            QCOMPARE(r.connectionId, log.first().connectionId);

        // The client's "Connection: close" is honoured.
        const QByteArray raw = rawExchange(server, "GET /a HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        QVERIFY(raw.startsWith("HTTP/1.1 200 OK\r\n"));
        QVERIFY(raw.contains("Connection: close\r\n"));
        QVERIFY(raw.endsWith(m_body));
        // Clearing the log resets the connection count as well as the requests.
        server.clearLog();
        QCOMPARE(server.connectionCount(), 0);
        QCOMPARE(server.requestCount(), 0);
    }

    void servesManyConnectionsAtOnce()
    {
        FixtureServer server;
        // Each answer waits, so a server that handled connections one at a
        // time would leave most sockets unanswered within the wait below.
        server.route(QStringLiteral("/slow"), FixtureRoute::bytes(m_body).delayHeaders(300));
        std::vector<std::unique_ptr<QTcpSocket>> sockets;
        for (int i = 0; i < 64; ++i) {
            sockets.push_back(std::make_unique<QTcpSocket>());
            sockets.back()->connectToHost(server.address(), server.port());
        }
        // All 64 connections are open before the first request is written, so the server really
        // holds them at the same time.
        for (auto& s : sockets)
            QVERIFY(s->waitForConnected(5000));
        for (auto& s : sockets)
            s->write("GET /slow HTTP/1.1\r\nHost: x\r\n\r\n");
        // The retry macro runs the event loop, which lets the sockets receive. peek() leaves the
        // data in place, so a partly received answer can be looked at again on the next try; 4096
        // bytes are room enough for the headers and the 100 byte body.
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(sockets.begin(), sockets.end(),
                                             [&](const auto& s) { return s->bytesAvailable() > 0
                                                                         && s->peek(4096).endsWith(m_body); }),
                                 20000);
        QCOMPARE(server.connectionCount(), 64);
        QCOMPARE(server.requestCount(), 64);
    }

    void dropAfterCutsTheBody()
    {
        FixtureServer server;
        server.route(QStringLiteral("/d"), FixtureRoute::bytes(pattern(50000)).dropAfter(1000));
        server.route(QStringLiteral("/dc"), FixtureRoute::bytes(pattern(50000)).dropAfter(1000).chunked());
        QNetworkAccessManager nam;
        for (const char* path : {"/d", "/dc"}) {
            // Qt 5.15 does not always report an error for a body cut short
            // (chunked especially): the short body is what a client can rely on.
            const Reply r = fetch(nam, server.url(QString::fromLatin1(path)));
            QVERIFY2(r.body.size() <= 1000, path);
        }
        // No "Connection: close" is needed here, since the route cuts the connection by itself
        // after 1000 body bytes.
        const QByteArray raw = rawExchange(server, "GET /d HTTP/1.1\r\nHost: x\r\n\r\n");
        QVERIFY(raw.contains("Content-Length: 50000\r\n"));
        // Counts body bytes only: the position of the blank line plus its 4 characters is where
        // the body begins. The header still promises 50000.
        QCOMPARE(raw.size() - (raw.indexOf("\r\n\r\n") + 4), 1000);
    }

    void throttleSlowsTheBody()
    {
        const QByteArray body = pattern(64 * 1024);
        FixtureServer server;
        server.route(QStringLiteral("/t"), FixtureRoute::bytes(body).throttle(256 * 1024));
        QNetworkAccessManager nam;
        const Reply r = fetch(nam, server.url(QStringLiteral("/t")));
        QCOMPARE(r.body, body);
        // 64 KiB at 256 KiB/s is a quarter of a second; only a lower bound is checked.
        QVERIFY2(r.elapsedMs >= 200, qPrintable(QString::number(r.elapsedMs)));
    }

    void stallsPauseOrHoldUntilTheClientGivesUp()
    {
        const QByteArray body = pattern(5000);
        FixtureServer server;
        // The body pauses for 300 ms after its first 1000 bytes; a duration of -1 in the next
        // route holds it there until the client leaves.
        server.route(QStringLiteral("/pause"), FixtureRoute::bytes(body).stall(1000, 300));
        server.route(QStringLiteral("/hold"), FixtureRoute::bytes(body).stall(1000, -1));
        server.route(QStringLiteral("/late"), FixtureRoute::bytes(body).delayHeaders(300));
        QNetworkAccessManager nam;
        const Reply paused = fetch(nam, server.url(QStringLiteral("/pause")));
        QCOMPARE(paused.body, body);
        // The bound lies 50 ms below the configured pause to allow for coarse timers.
        QVERIFY2(paused.elapsedMs >= 250, qPrintable(QString::number(paused.elapsedMs)));
        const Reply late = fetch(nam, server.url(QStringLiteral("/late")));
        QCOMPARE(late.body, body);
        QVERIFY2(late.elapsedMs >= 250, qPrintable(QString::number(late.elapsedMs)));

        // With a timeout of 400 ms the client gives up during the endless stall, and Qt reports
        // its own abort as OperationCanceledError. At most the 1000 bytes before the stall can
        // have arrived.
        const Reply held = fetch(nam, QNetworkRequest(QUrl(server.url(QStringLiteral("/hold")))), "GET", {}, 400);
        QCOMPARE(held.error, QNetworkReply::OperationCanceledError);
        QVERIFY(held.body.size() <= 1000);
    }

    void lyingContentLength_data()
    {
        QTest::addColumn<qint64>("announced");
        QTest::newRow("more than sent") << qint64(2000);
        QTest::newRow("less than sent") << qint64(400);
    }
    // The body is 1000 bytes in both rows. Announcing 2000 makes the client miss bytes when the
    // connection closes, so it reports an error but keeps what came. Announcing 400 makes it stop
    // after 400 bytes.
    void lyingContentLength()
    {
        QFETCH(qint64, announced);
        const QByteArray body = pattern(1000);
        FixtureServer server;
        server.route(QStringLiteral("/lie"), FixtureRoute::bytes(body).announceLength(announced));
        QNetworkAccessManager nam;
        const Reply r = fetch(nam, server.url(QStringLiteral("/lie")));
        QCOMPARE(r.header("Content-Length"), QByteArray::number(announced));
        if (announced > body.size()) {
            QVERIFY(r.error != QNetworkReply::NoError);
            QCOMPARE(r.body, body);
        } else {
            QCOMPARE(r.body, body.left(static_cast<int>(announced)));
        }
        // The connection is not reused after a lie.
        fetch(nam, server.url(QStringLiteral("/lie")));
        QCOMPARE(server.connectionCount(), 2);
    }

    void ignoreRangeAnswersTheWholeBody()
    {
        FixtureServer server;
        // ignoreRange() also leaves out Accept-Ranges. The second route adds that header back by
        // hand, to imitate a server that claims range support and then sends everything.
        server.route(QStringLiteral("/i"), FixtureRoute::bytes(m_body).ignoreRange());
        server.route(QStringLiteral("/claims"),
                     FixtureRoute::bytes(m_body).ignoreRange().header("Accept-Ranges", "bytes"));
        QNetworkAccessManager nam;
        QNetworkRequest request(QUrl(server.url(QStringLiteral("/i"))));
        request.setRawHeader("Range", "bytes=10-19");
        const Reply r = fetch(nam, request);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, m_body);
        QVERIFY(r.header("Accept-Ranges").isEmpty());
        QVERIFY(r.header("Content-Range").isEmpty());
        // The request is reused with a new address, so it still carries the Range header.
        request.setUrl(QUrl(server.url(QStringLiteral("/claims"))));
        const Reply claims = fetch(nam, request);
        QCOMPARE(claims.status, 200);
        QCOMPARE(claims.header("Accept-Ranges"), QByteArray("bytes"));
        QCOMPARE(claims.body, m_body);
    }

    void failFirstThenServe()
    {
        FixtureServer server;
        server.route(QStringLiteral("/f"), FixtureRoute::bytes(m_body).failFirst(2, 503));
        QNetworkAccessManager nam;
        QCOMPARE(fetch(nam, server.url(QStringLiteral("/f"))).status, 503);
        QCOMPARE(fetch(nam, server.url(QStringLiteral("/f"))).status, 503);
        const Reply ok = fetch(nam, server.url(QStringLiteral("/f")));
        QCOMPARE(ok.status, 200);
        QCOMPARE(ok.body, m_body);
        // Failed answers are logged like any others, so two 503 and one 200 make three requests.
        QCOMPARE(server.requestCount(), 3);
        // Replacing the route starts the count again.
        server.route(QStringLiteral("/f"), FixtureRoute::bytes(m_body).failFirst(1, 500));
        QCOMPARE(fetch(nam, server.url(QStringLiteral("/f"))).status, 500);
        QCOMPARE(fetch(nam, server.url(QStringLiteral("/f"))).status, 200);
    }

    void statusRoutesCarryTheirBody()
    {
        FixtureServer server;
        server.route(QStringLiteral("/teapot"), FixtureRoute::status(429, "slow down", "text/plain"));
        QNetworkAccessManager nam;
        const Reply r = fetch(nam, server.url(QStringLiteral("/teapot")));
        QCOMPARE(r.status, 429);
        QCOMPARE(r.body, QByteArray("slow down"));
        QCOMPARE(r.header("Content-Type"), QByteArray("text/plain"));
    }

    void redirectsAcrossTwoHosts_data()
    {
        QTest::addColumn<int>("status");
        for (int s : {301, 302, 307, 308})
            QTest::newRow(QByteArray::number(s).constData()) << s;
    }
    // The chain covers both kinds of target: /start leads to a relative path on the same host, and
    // /hop to an absolute address on a second server. With 307 and 308 as with 301 and 302, the
    // GET must end at the same body.
    void redirectsAcrossTwoHosts()
    {
        QFETCH(int, status);
        FixtureServer first(QStringLiteral("127.0.0.2"));
        FixtureServer second(QStringLiteral("127.0.0.3"));
        QVERIFY(first.isListening() && second.isListening());
        first.route(QStringLiteral("/start"), FixtureRoute::redirect(status, QStringLiteral("/hop")));
        first.route(QStringLiteral("/hop"), FixtureRoute::redirect(status, second.url(QStringLiteral("/end?x=1"))));
        second.route(QStringLiteral("/end"), FixtureRoute::bytes(m_body));
        QNetworkAccessManager nam;
        nam.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
        const Reply r = fetch(nam, first.url(QStringLiteral("/start")));
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, m_body);
        // Qt now and then sends the request that met the cross-host redirect
        // a second time on the same connection; the paths are what count here.
        QStringList paths;
        // Keeps the first appearance of each path, so a repeated request does not change the
        // expected order of /start and then /hop.
        for (const FixtureRequest& q : first.requests()) {
            if (!paths.contains(q.path))
                paths << q.path;
        }
        QCOMPARE(paths, (QStringList{QStringLiteral("/start"), QStringLiteral("/hop")}));
        QCOMPARE(second.requestCount(), 1);
        QCOMPARE(second.requests().first().query, QStringLiteral("x=1"));

        // Under the manual policy the redirect itself is returned instead of being followed, which
        // makes its status and Location header visible.
        nam.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        const Reply manual = fetch(nam, first.url(QStringLiteral("/hop")));
        QCOMPARE(manual.status, status);
        QCOMPARE(manual.header("Location"), second.url(QStringLiteral("/end?x=1")).toUtf8());
    }

    void logRecordsWhatWasSent()
    {
        FixtureServer server;
        // The handler builds its answer from the logged request. It asks for "x-token" although
        // the client sends "X-Token", so the X-Seen header comes back filled only if the lookup
        // ignores case.
        server.routePrefix(QStringLiteral("/api/"), FixtureRoute::handler([](const FixtureRequest& r) {
                               FixtureResponse out = FixtureResponse::json("{\"echo\":\"" + r.path.toUtf8() + "\"}", 201);
                               out.headers.append(qMakePair(QByteArray("X-Seen"), r.header("x-token")));
                               return out;
                           }));
        // The three prefixes overlap, and the longest match has to win. /api/deep/x matches all of
        // them and must give "deep", while /api/items must reach the handler even though "/" was
        // added later.
        server.routePrefix(QStringLiteral("/api/deep/"), FixtureRoute::bytes("deep"));
        server.routePrefix(QStringLiteral("/"), FixtureRoute::bytes("anything"));
        QNetworkAccessManager nam;
        QNetworkRequest request(QUrl(server.url(QStringLiteral("/api/items?q=%E4%B8%AD&page=2"))));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        request.setRawHeader("X-Token", "abc");
        const Reply r = fetch(nam, request, "POST", "{\"a\":1}");
        QCOMPARE(r.status, 201);
        QCOMPARE(r.body, QByteArray("{\"echo\":\"/api/items\"}"));
        QCOMPARE(r.header("X-Seen"), QByteArray("abc"));
        QCOMPARE(fetch(nam, server.url(QStringLiteral("/api/deep/x"))).body, QByteArray("deep"));
        QCOMPARE(fetch(nam, server.url(QStringLiteral("/elsewhere"))).body, QByteArray("anything"));

        // The log is filled by the server, so the test waits for the third entry before reading
        // it.
        QVERIFY(server.waitForRequests(3, 1000));
        const FixtureRequest post = server.requests().first();
        QCOMPARE(post.method, QByteArray("POST"));
        QCOMPARE(post.path, QStringLiteral("/api/items"));
        // The query is kept exactly as sent, percent escapes included and without the question
        // mark, while path stops before it.
        QCOMPARE(post.query, QStringLiteral("q=%E4%B8%AD&page=2"));
        QCOMPARE(post.header("x-token"), QByteArray("abc"));
        QCOMPARE(post.header("CONTENT-TYPE"), QByteArray("application/json"));
        QVERIFY(post.hasHeader("host"));
        QVERIFY(!post.hasHeader("x-absent"));
        QCOMPARE(post.body, QByteArray("{\"a\":1}"));
        QVERIFY(post.connectionId > 0);
        QVERIFY(post.arrivalMs > 0 && post.arrivalMs <= FixtureServer::nowMs());
        // No fourth request is coming, so the wait has to run out and return false; the short
        // limit keeps that cheap.
        QVERIFY(!server.waitForRequests(4, 50));
    }

    void chunkedAndExpectingRequestBodiesAreRead()
    {
        FixtureServer server;
        server.route(QStringLiteral("/up"), FixtureRoute::status(204));
        // The two chunks carry 5 and 7 bytes, "hello" and ", world", which join to 12. The chunk
        // extension after the semicolon and the trailer after the zero chunk must be read past
        // without ending up in the body.
        const QByteArray chunked = rawExchange(server,
                                               "POST /up HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n"
                                               "Connection: close\r\n\r\n5;ext=1\r\nhello\r\n7\r\n, world\r\n0\r\n"
                                               "Trailer: x\r\n\r\n");
        QVERIFY2(chunked.startsWith("HTTP/1.1 204 No Content\r\n"), chunked.constData());
        // The client sends its body at once instead of waiting for permission. The server still
        // has to answer with 100 first and the final 204 after it on the same connection.
        const QByteArray expecting = rawExchange(server,
                                                 "POST /up HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\n"
                                                 "Expect: 100-continue\r\nConnection: close\r\n\r\nbody");
        QVERIFY2(expecting.startsWith("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 204"), expecting.constData());
        QCOMPARE(server.requestCount(), 2);
        QCOMPARE(server.requests().at(0).body, QByteArray("hello, world"));
        QCOMPARE(server.requests().at(1).body, QByteArray("body"));
        // Sent after the log has been checked, so the counts above do not depend on whether a
        // malformed request is logged.
        QVERIFY(rawExchange(server, "NONSENSE\r\n\r\n").startsWith("HTTP/1.1 400"));
    }

    // Covers three kinds of open client when the server goes away: one in the middle of a
    // throttled body, one held before its first body byte, and one that connected but never sent a
    // request.
    void destructionCutsOffConnectedClients()
    {
        auto server = std::make_unique<FixtureServer>();
        // 1 MiB at 10000 bytes per second takes about 105 seconds, so a shutdown that let the
        // transfer finish would clearly miss the five second limit below.
        server->route(QStringLiteral("/slow"), FixtureRoute::bytes(pattern(1 << 20)).throttle(10000));
        server->route(QStringLiteral("/hold"), FixtureRoute::bytes(m_body).stall(0, -1));
        QNetworkAccessManager nam;
        QNetworkReply* slow = nam.get(QNetworkRequest(QUrl(server->url(QStringLiteral("/slow")))));
        QNetworkReply* held = nam.get(QNetworkRequest(QUrl(server->url(QStringLiteral("/hold")))));
        QTcpSocket idle;
        idle.connectToHost(server->address(), server->port());
        QVERIFY(idle.waitForConnected(5000));
        QVERIFY(server->waitForRequests(2));
        // Makes sure that the slow transfer is already inside its body; cutting it off before that
        // would test something else.
        QTRY_VERIFY(slow->bytesAvailable() > 0);
        QElapsedTimer timer;
        timer.start();
        server.reset();
        QTRY_VERIFY(slow->isFinished() && held->isFinished());
        QVERIFY(slow->readAll().size() < (1 << 20));
        QVERIFY(held->readAll().isEmpty());
        // The socket learns of the close through the event loop, which the retry macro keeps
        // running.
        QTRY_COMPARE(idle.state(), QAbstractSocket::UnconnectedState);
        QVERIFY2(timer.elapsed() < 5000, "shutting down should not wait for clients");
        // Replies belong to the caller, and these were requested without fetch(), so they are
        // released here.
        delete slow;
        delete held;
    }

    void tlsIsTrustedOnlyThroughTheTestCa()
    {
        QVERIFY2(TestCa::isValid(), qPrintable(TestCa::errorString()));
        FixtureServer server(QStringLiteral("127.0.0.2"), FixtureServer::Scheme::Https);
        QVERIFY2(server.isListening(), qPrintable(server.errorString()));
        QVERIFY(server.origin().startsWith(QStringLiteral("https://127.0.0.2:")));
        server.route(QStringLiteral("/secure"), FixtureRoute::bytes(m_body));

        TestEnv env;
        // This environment is nested and therefore not fenced by itself, so its override file
        // holds just this one entry and the CA path. When the environment goes, the variables it
        // changed get their previous values back.
        env.pointServices(QJsonObject{{QStringLiteral("versionManifest"), server.origin()}}, TestCa::caFile());
        QCOMPARE(services::extraCaFile(), TestCa::caFile());
        {
            // The manager lives only in this block. The refusal test below uses a new one, so it
            // cannot reuse a TLS connection that was accepted while the CA was in force.
            QNetworkAccessManager nam;
            const Reply r = fetch(nam, services::url(services::Service::VersionManifest, QStringLiteral("/secure")));
            QVERIFY2(r.error == QNetworkReply::NoError, qPrintable(r.errorString));
            QCOMPARE(r.body, m_body);
            QNetworkRequest ranged(QUrl(server.url(QStringLiteral("/secure"))));
            ranged.setRawHeader("Range", "bytes=-10");
            QCOMPARE(fetch(nam, ranged).body, m_body.right(10));
            // Both requests shared one connection. This is checked before the HTTP/2 request,
            // which may open another.
            QCOMPARE(server.connectionCount(), 1);

            // A client that offers HTTP/2 settles on HTTP/1.1.
            QNetworkRequest h2(QUrl(server.url(QStringLiteral("/secure"))));
            h2.setAttribute(QNetworkRequest::Http2AllowedAttribute, true);
            h2.setTransferTimeout(10000);
            QNetworkReply* reply = nam.get(h2);
            // No event loop has run since get(), so the spy is in place before the reply can
            // finish.
            QSignalSpy done(reply, &QNetworkReply::finished);
            QVERIFY(done.wait(10000));
            QCOMPARE(reply->error(), QNetworkReply::NoError);
            QCOMPARE(reply->readAll(), m_body);
            QVERIFY(!reply->attribute(QNetworkRequest::Http2WasUsedAttribute).toBool());
            delete reply;
        }

        // Dropping the overrides also drops the extra CA. The server has not changed, so the
        // failed handshake below shows that trust came from that file alone.
        services::resetToDefaults();
        {
            QNetworkAccessManager nam;
            const Reply r = fetch(nam, server.url(QStringLiteral("/secure")));
            QCOMPARE(r.error, QNetworkReply::SslHandshakeFailedError);
            QVERIFY(r.body.isEmpty());
        }
        // The certificate also covers "localhost" and the other loopback addresses.
        const QSslCertificate leaf = QSslCertificate::fromData(TestCa::serverCertificatePem()).value(0);
        QVERIFY(leaf.subjectAlternativeNames().values(QSsl::DnsEntry).contains(QStringLiteral("localhost")));
        QVERIFY(leaf.subjectAlternativeNames().values(QSsl::IpAddressEntry).contains(QStringLiteral("127.0.0.16")));
    }
};

// The macro makes the outermost TestEnv before the application and the test object. Since the test
// class is declared in a source file, its moc output has to be included after it.
VR_TEST_MAIN(FixtureServerTest)
#include "tst_fixtureserver.moc"
