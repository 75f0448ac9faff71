/*
 * Requests made with libcurl easy handles go to fixture servers, and the answers are compared with
 * what curl reports and with what the server counted or logged. This pins down the server
 * behaviour that download tests can build on, from ranges and kept-alive connections to broken
 * bodies and redirects. Single requests go through curltest::fetch, while curltest::perform takes
 * a handle owned by the test, so that its connection survives from one request to the next.
 * libcurl's global setup and cleanup enclose all the tests.
 */
#include "tests/net/CurlFetch.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/TestMain.h"

// The fixture server as the curl-based download code sees it.
class CurlFixtureTest : public QObject {
    Q_OBJECT

    static QByteArray pattern(int size)
    {
        // The buffer starts uninitialized and the loop fills every byte. The i / 97 term shifts
        // the letters every 97 bytes: the text starts A, N, A, N, but byte 97 is O, so data taken
        // from a wrong offset is likely to show.
        QByteArray out(size, Qt::Uninitialized);
        for (int i = 0; i < size; ++i)
            out[i] = static_cast<char>('A' + (i * 13 + i / 97) % 26);
        return out;
    }

    const QByteArray m_body = pattern(200000);

private slots:
    // Runs before the first test, so the global state exists before any easy handle is made.
    void initTestCase() { QCOMPARE(curl_global_init(CURL_GLOBAL_DEFAULT), CURLE_OK); }
    void cleanupTestCase() { curl_global_cleanup(); }

    void rangesAndHeadOnOneKeptAliveConnection()
    {
        FixtureServer server;
        server.route(QStringLiteral("/f.bin"), FixtureRoute::bytes(m_body));
        // The handle owns the connection cache. One handle for all requests is what makes the
        // single connection at the end possible.
        CURL* easy = curl_easy_init();
        const curltest::Result head =
            curltest::perform(easy, server.url(QStringLiteral("/f.bin")), [](CURL* h) { curl_easy_setopt(h, CURLOPT_NOBODY, 1L); });
        QCOMPARE(head.code, CURLE_OK);
        QCOMPARE(head.header("Content-Length"), QByteArray::number(m_body.size()));
        QCOMPARE(head.header("Accept-Ranges"), QByteArray("bytes"));

        // The three forms of a byte range. Both ends are inclusive, so 0-65535 is 65536 bytes;
        // 65536- runs to the end, 134464 bytes; and -1000 means the last 1000.
        const char* ranges[] = {"0-65535", "65536-", "-1000"};
        const QByteArray expected[] = {m_body.left(65536), m_body.mid(65536), m_body.right(1000)};
        for (int i = 0; i < 3; ++i) {
            const curltest::Result part = curltest::perform(easy, server.url(QStringLiteral("/f.bin")), [&](CURL* h) {
                // Options stay on an easy handle until they are changed, so the HEAD mode is
                // switched off before a body is expected.
                curl_easy_setopt(h, CURLOPT_NOBODY, 0L);
                curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
                curl_easy_setopt(h, CURLOPT_RANGE, ranges[i]);
            });
            QCOMPARE(part.code, CURLE_OK);
            QCOMPARE(part.status, 206L);
            QCOMPARE(part.body, expected[i]);
        }
        // The start lies beyond the 200000 bytes, so no part can be served. The 416 answer still
        // tells the full size after the slash.
        const curltest::Result beyond = curltest::perform(easy, server.url(QStringLiteral("/f.bin")), [](CURL* h) {
            curl_easy_setopt(h, CURLOPT_RANGE, "300000-");
        });
        QCOMPARE(beyond.status, 416L);
        QCOMPARE(beyond.header("Content-Range"), QByteArray("bytes */200000"));
        curl_easy_cleanup(easy);
        QCOMPARE(server.connectionCount(), 1);
        // One HEAD, three ranges and the one out of bounds.
        QCOMPARE(server.requestCount(), 5);
    }

    void shortBodiesAreReportedAsPartial_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("dropped") << QStringLiteral("/drop");
        QTest::newRow("dropped chunked") << QStringLiteral("/drop-chunked");
        QTest::newRow("announced more") << QStringLiteral("/lie");
    }
    void shortBodiesAreReportedAsPartial()
    {
        QFETCH(QString, path);
        FixtureServer server;
        server.route(QStringLiteral("/drop"), FixtureRoute::bytes(m_body).dropAfter(5000));
        server.route(QStringLiteral("/drop-chunked"), FixtureRoute::bytes(m_body).chunked().dropAfter(5000));
        // All 200000 bytes are sent but 200010 are announced, so curl misses the last 10 when the
        // connection ends.
        server.route(QStringLiteral("/lie"), FixtureRoute::bytes(m_body).announceLength(m_body.size() + 10));
        const curltest::Result r = curltest::fetch(server.url(path));
        // Depending on how the closed connection reaches curl, it reports an early end or a
        // receive error. Both tell the caller that the body is incomplete.
        QVERIFY2(r.code == CURLE_PARTIAL_FILE || r.code == CURLE_RECV_ERROR, curl_easy_strerror(r.code));
        QVERIFY(r.body.size() <= m_body.size());
    }

    void chunkedAndIgnoredRangeArriveWhole()
    {
        FixtureServer server;
        server.route(QStringLiteral("/c"), FixtureRoute::bytes(m_body).chunked());
        server.route(QStringLiteral("/i"), FixtureRoute::bytes(m_body).ignoreRange());
        const curltest::Result chunked = curltest::fetch(server.url(QStringLiteral("/c")));
        QCOMPARE(chunked.code, CURLE_OK);
        QCOMPARE(chunked.body, m_body);
        // A server may ignore a range and send everything with status 200. A client that asked for
        // 10 bytes gets 200000 here, so it has to look at the status before it places the data.
        const curltest::Result whole = curltest::fetch(server.url(QStringLiteral("/i")), [](CURL* h) {
            curl_easy_setopt(h, CURLOPT_RANGE, "10-19");
        });
        QCOMPARE(whole.code, CURLE_OK);
        QCOMPARE(whole.status, 200L);
        QCOMPARE(whole.body, m_body);
    }

    void postBodiesAndHeadersAreLogged()
    {
        FixtureServer server;
        server.route(QStringLiteral("/token"), FixtureRoute::json("{\"ok\":true}"));
        const QByteArray form = "grant_type=device_code&code=" + QByteArray(3000, 'x');
        // curl copies neither the header list nor the POST data, so both must live until the
        // transfer is over. The list is freed only after fetch returns.
        curl_slist* headers = curl_slist_append(nullptr, "X-Client: launcher");
        const curltest::Result r = curltest::fetch(server.url(QStringLiteral("/token?tenant=consumers")), [&](CURL* h) {
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, form.constData());
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(form.size()));
            curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
        });
        curl_slist_free_all(headers);
        QCOMPARE(r.code, CURLE_OK);
        QCOMPARE(r.body, QByteArray("{\"ok\":true}"));
        // With an empty log, value(0) gives a default request, so the checks fail cleanly instead
        // of reading out of bounds.
        const FixtureRequest logged = server.requests().value(0);
        QCOMPARE(logged.method, QByteArray("POST"));
        QCOMPARE(logged.query, QStringLiteral("tenant=consumers"));
        QCOMPARE(logged.header("x-client"), QByteArray("launcher"));
        // The test never sets this header; libcurl adds it to a POST by itself.
        QCOMPARE(logged.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
        QCOMPARE(logged.body, form);
    }

    void redirectsAreFollowedToAnotherHost()
    {
        // Two loopback addresses count as two hosts, so following the redirect needs a second
        // connection. curl follows redirects only when asked to.
        FixtureServer first(QStringLiteral("127.0.0.2"));
        FixtureServer second(QStringLiteral("127.0.0.3"));
        first.route(QStringLiteral("/a"), FixtureRoute::redirect(302, second.url(QStringLiteral("/b"))));
        second.route(QStringLiteral("/b"), FixtureRoute::bytes("moved here"));
        const curltest::Result r = curltest::fetch(first.url(QStringLiteral("/a")), [](CURL* h) {
            curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
        });
        QCOMPARE(r.code, CURLE_OK);
        QCOMPARE(r.body, QByteArray("moved here"));
        QCOMPARE(first.requestCount(), 1);
        QCOMPARE(second.requestCount(), 1);
    }

    void cleartextHttp2UpgradeIsDeclined()
    {
        FixtureServer server;
        server.route(QStringLiteral("/u"), FixtureRoute::bytes(m_body));
        // Over plain HTTP, curl asks for HTTP/2 with an upgrade header. The server answers in
        // HTTP/1.1 and curl has to carry on with that.
        const curltest::Result r = curltest::fetch(server.url(QStringLiteral("/u")), [](CURL* h) {
            curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2_0));
        });
        QCOMPARE(r.code, CURLE_OK);
        QCOMPARE(r.httpVersion, static_cast<long>(CURL_HTTP_VERSION_1_1));
        QCOMPARE(r.body, m_body);
    }
};

VR_TEST_MAIN(CurlFixtureTest)
#include "tst_curlfixture.moc"
