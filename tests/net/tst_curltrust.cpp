/*
 * TLS requests to fixture servers show which authorities are accepted and when the trust store is
 * loaded. The service settings name an extra CA file, pointServices sets it and resetToDefaults
 * drops it, and each new request has to follow the current setting. A result holds two separate
 * facts: whether the trust setup worked, and the code with which curl ended. The parse count
 * belongs to the whole process, so the test that expects it to start at 0 has to run before any
 * other TLS connection.
 */
#include "foundation/OutsideServices.h"
#include "net/CurlTrust.h"
#include "tests/net/CurlFetch.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/TestCa.h"
#include "tests/support/TestMain.h"

#include <QFile>

#include <atomic>
#include <thread>
#include <vector>

class CurlTrustTest : public QObject {
    Q_OBJECT

    const QByteArray m_body = QByteArray("trusted body ").repeated(50);

private slots:
    void initTestCase()
    {
        QCOMPARE(curl_global_init(CURL_GLOBAL_DEFAULT), CURLE_OK);
        QVERIFY2(TestCa::isValid(), qPrintable(TestCa::errorString()));
    }
    void cleanupTestCase() { curl_global_cleanup(); }
    // Runs after every test function, failed ones included, so an extra authority never carries
    // over into the next test.
    void cleanup() { services::resetToDefaults(); }

    // First, while nothing has parsed the bundle yet: plain HTTP never
    // does, the first TLS connection does, and later ones reuse it.
    void bundleIsParsedByTheFirstTlsConnection()
    {
        FixtureServer plain(QStringLiteral("127.0.0.2"));
        plain.route(QStringLiteral("/p"), FixtureRoute::bytes(m_body));
        FixtureServer secure(QStringLiteral("127.0.0.2"), FixtureServer::Scheme::Https);
        secure.route(QStringLiteral("/s"), FixtureRoute::bytes(m_body));
        QCOMPARE(net::trustStoreParses(), 0);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(curltest::fetch(plain.url(QStringLiteral("/p"))).code, CURLE_OK);
        QCOMPARE(net::trustStoreParses(), 0);
        // The test authority is not named here, so the fetches must fail. The store still has to
        // be loaded to reach that verdict, and the three attempts together raise the count only to
        // 1.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(curltest::fetch(secure.url(QStringLiteral("/s"))).code, CURLE_PEER_FAILED_VERIFICATION);
        QCOMPARE(net::trustStoreParses(), 1);
    }

    void trustsTheTestCaOnlyWhenServicesNameIt()
    {
        FixtureServer server(QStringLiteral("127.0.0.2"), FixtureServer::Scheme::Https);
        QVERIFY2(server.isListening(), qPrintable(server.errorString()));
        server.route(QStringLiteral("/s"), FixtureRoute::bytes(m_body));

        const curltest::Result untrusted = curltest::fetch(server.url(QStringLiteral("/s")));
        // This flag is true although the server is rejected: it says that the trust setup
        // succeeded, not that the peer was accepted.
        QVERIFY(untrusted.trusted);
        QCOMPARE(untrusted.code, CURLE_PEER_FAILED_VERIFICATION);

        TestEnv env;
        env.pointServices(QJsonObject{{QStringLiteral("gameAssets"), server.origin()}}, TestCa::caFile());
        // A handle that stays open across the change of services, so that the second request can
        // show whether old trust sticks to it.
        CURL* easy = curl_easy_init();
        const curltest::Result ok =
            curltest::perform(easy, services::url(services::Service::GameAssets, QStringLiteral("/s")));
        QVERIFY2(ok.code == CURLE_OK, curl_easy_strerror(ok.code));
        QVERIFY(ok.trusted);
        QCOMPARE(ok.status, 200L);
        QCOMPARE(ok.body, m_body);

        // The same handle forgets the extra authority once services drop it.
        services::resetToDefaults();
        // Without these options curl could reuse the connection verified under the old setting,
        // and the request would succeed without a new handshake.
        const curltest::Result again = curltest::perform(easy, server.url(QStringLiteral("/s")), [](CURL* h) {
            curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
            curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
        });
        QCOMPARE(again.code, CURLE_PEER_FAILED_VERIFICATION);
        curl_easy_cleanup(easy);
    }

    void hostNameIsStillChecked()
    {
        // The certificate names 127.0.0.1 to 127.0.0.16 only.
        FixtureServer server(QStringLiteral("127.0.0.17"), FixtureServer::Scheme::Https);
        QVERIFY2(server.isListening(), qPrintable(server.errorString()));
        server.route(QStringLiteral("/s"), FixtureRoute::bytes(m_body));
        TestEnv env;
        // The authority is trusted here, so the chain is valid and the host name is the only thing
        // left to reject.
        env.pointServices(QJsonObject(), TestCa::caFile());
        const curltest::Result r = curltest::fetch(server.url(QStringLiteral("/s")));
        QCOMPARE(r.code, CURLE_PEER_FAILED_VERIFICATION);
        // The check fails during the handshake, before any request is sent, so no content may
        // arrive.
        QVERIFY(r.body.isEmpty());
    }

    void http2RequestsFallBackToHttp11()
    {
        FixtureServer server(QStringLiteral("127.0.0.3"), FixtureServer::Scheme::Https);
        server.route(QStringLiteral("/s"), FixtureRoute::bytes(m_body));
        TestEnv env;
        env.pointServices(QJsonObject(), TestCa::caFile());
        // Over TLS, curl offers HTTP/2 during the handshake. The exchange must settle on HTTP/1.1
        // and not fail.
        const curltest::Result r = curltest::fetch(server.url(QStringLiteral("/s")), [](CURL* h) {
            curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
        });
        QVERIFY2(r.code == CURLE_OK, curl_easy_strerror(r.code));
        QCOMPARE(r.httpVersion, static_cast<long>(CURL_HTTP_VERSION_1_1));
        QCOMPARE(r.body, m_body);
    }

    // Each round brings a store no connection has used yet, and sixteen
    // first connections to it at once. libcurl adds the certificate folder
    // it was given to the context's store on every connection; were that
    // store still missing the folder, those additions would race on a store
    // the other connections are reading (a lost update showed up as a leak).
    void firstConnectionsAtOnceShareOneStore()
    {
        FixtureServer server(QStringLiteral("127.0.0.4"), FixtureServer::Scheme::Https);
        QVERIFY2(server.isListening(), qPrintable(server.errorString()));
        server.route(QStringLiteral("/s"), FixtureRoute::bytes(m_body));
        const QString url = server.url(QStringLiteral("/s"));
        TestEnv env;
        constexpr int kConnections = 16;
        for (int round = 0; round < 10; ++round) {
            // The content is the same each time, but the new path makes it a different CA file and
            // so forces a fresh store.
            const QString copy = env.tempDir() + QStringLiteral("/ca-%1.pem").arg(round);
            QVERIFY(QFile::copy(TestCa::caFile(), copy));
            env.pointServices(QJsonObject(), copy);
            server.holdHandshakes(kConnections);
            // A simple starting gate: each thread counts itself in and spins until all sixteen are
            // there, so the fetches begin as close together as possible.
            std::atomic<int> waiting{kConnections};
            std::atomic<int> fetched{0};
            std::vector<std::thread> threads;
            for (int i = 0; i < kConnections; ++i) {
                threads.emplace_back([&] {
                    --waiting;
                    while (waiting.load() > 0)
                        std::this_thread::yield();
                    const curltest::Result r = curltest::fetch(url);
                    // Successes are only counted in the threads. A Qt Test check in the lambda
                    // would merely return from the lambda, so the comparison waits until after the
                    // join.
                    if (r.code == CURLE_OK && r.body == m_body)
                        ++fetched;
                });
            }
            // The threads use counters that live in this loop round, and the next round changes
            // the services, so all of them must have ended first.
            for (std::thread& t : threads)
                t.join();
            QCOMPARE(fetched.load(), kConnections);
        }
    }

    void vanishedCaFileIsReportedAndNotTrusted()
    {
        FixtureServer server(QStringLiteral("127.0.0.2"), FixtureServer::Scheme::Https);
        server.route(QStringLiteral("/s"), FixtureRoute::bytes(m_body));
        TestEnv env;
        const QString copy = env.tempDir() + QStringLiteral("/ca-copy.pem");
        QVERIFY(QFile::copy(TestCa::caFile(), copy));
        env.pointServices(QJsonObject(), copy);
        // Removed after the services were pointed at it and before the first connection, so the
        // path is still named but can no longer be read.
        QVERIFY(QFile::remove(copy));
        const curltest::Result r = curltest::fetch(server.url(QStringLiteral("/s")));
        QVERIFY(!r.trusted);
        // The message has to contain the path, which tells the user which file is missing.
        QVERIFY2(r.trustError.contains(copy), qPrintable(r.trustError));
        // A missing CA file must not turn verification off: the connection is still refused.
        QCOMPARE(r.code, CURLE_PEER_FAILED_VERIFICATION);
    }
};

VR_TEST_MAIN(CurlTrustTest)
#include "tst_curltrust.moc"
