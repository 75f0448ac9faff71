#include "net/Probe.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/TestMain.h"

namespace {

QByteArray blob(int size)
{
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 131) ^ (i >> 7));
    return data;
}

constexpr int kTimeout = 1800;
constexpr qint64 kLimit = 256 * 1024;

} // namespace

class ProbeTest : public QObject {
    Q_OBJECT

private slots:
    void init() { probe::clearCache(); }

    void ranksFasterHostFirstAndRemembersIt()
    {
        FixtureServer fast(QStringLiteral("127.0.0.2"));
        FixtureServer slow(QStringLiteral("127.0.0.3"));
        fast.route(QStringLiteral("/f.bin"), FixtureRoute::bytes(blob(1 << 20)).throttle(4 << 20));
        slow.route(QStringLiteral("/f.bin"), FixtureRoute::bytes(blob(1 << 20)).throttle(512 << 10));
        const QUrl a(fast.url(QStringLiteral("/f.bin")));
        const QUrl b(slow.url(QStringLiteral("/f.bin")));

        QCOMPARE(probe::rank({b, a}, kTimeout, kLimit), (QList<QUrl>{a, b}));
        const QList<FixtureRequest> sent = fast.requests();
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().header("Range"), QByteArray("bytes=0-262143"));
        QCOMPARE(sent.first().header("User-Agent"), QByteArray("VelmarRivivizi/1.0 (probe)"));

        qint64 fastSpeed = 0;
        qint64 slowSpeed = 0;
        QVERIFY(probe::cachedSpeed(QUrl(fast.url(QStringLiteral("/other/path"))), &fastSpeed));
        QVERIFY(probe::cachedSpeed(b, &slowSpeed));
        QVERIFY(fastSpeed > slowSpeed);

        // Answered from the cache: nothing new is sent.
        QCOMPARE(probe::rank({b, a, a}, kTimeout, kLimit), (QList<QUrl>{a, a, b}));
        QCOMPARE(fast.requestCount() + slow.requestCount(), 2);

        probe::clearCache();
        QCOMPARE(probe::rank({a}, kTimeout, kLimit), QList<QUrl>{a});
        QCOMPARE(fast.requestCount(), 2);
    }

    void failedCandidatesDropOut_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("404") << 0;
        QTest::newRow("16383 bytes") << 1;
        QTest::newRow("seven redirects") << 2;
        QTest::newRow("connection refused") << 3;
    }
    void failedCandidatesDropOut()
    {
        QFETCH(int, kind);
        FixtureServer good(QStringLiteral("127.0.0.2"));
        FixtureServer bad(QStringLiteral("127.0.0.3"));
        good.route(QStringLiteral("/x"), FixtureRoute::bytes(blob(16384)));
        QUrl badUrl(bad.url(QStringLiteral("/x")));
        if (kind == 0) {
            bad.route(QStringLiteral("/x"), FixtureRoute::status(404, blob(50000)));
        } else if (kind == 1) {
            bad.route(QStringLiteral("/x"), FixtureRoute::bytes(blob(16383)));
        } else if (kind == 2) {
            for (int i = 0; i < 7; ++i)
                bad.route(QStringLiteral("/r%1").arg(i), FixtureRoute::redirect(302, QStringLiteral("/r%1").arg(i + 1)));
            bad.route(QStringLiteral("/r7"), FixtureRoute::bytes(blob(50000)));
            badUrl = QUrl(bad.url(QStringLiteral("/r0")));
        } else {
            badUrl = QUrl(QStringLiteral("http://127.0.0.9:1/x"));
        }
        const QUrl goodUrl(good.url(QStringLiteral("/x")));
        QCOMPARE(probe::rank({badUrl, goodUrl}, kTimeout, kLimit), QList<QUrl>{goodUrl});

        // Within 90 s the failed host ranks last without a new measurement.
        const int before = bad.requestCount();
        QCOMPARE(probe::rank({badUrl, goodUrl}, kTimeout, kLimit), (QList<QUrl>{goodUrl, badUrl}));
        QCOMPARE(bad.requestCount(), before);
    }

    void lifetimesOfCacheEntries()
    {
        FixtureServer okHost(QStringLiteral("127.0.0.2"));
        FixtureServer failHost(QStringLiteral("127.0.0.3"));
        okHost.route(QStringLiteral("/x"), FixtureRoute::bytes(blob(40000)));
        failHost.route(QStringLiteral("/x"), FixtureRoute::status(404));
        const QUrl good(okHost.url(QStringLiteral("/x")));
        const QUrl bad(failHost.url(QStringLiteral("/x")));
        probe::rank({good, bad}, kTimeout, kLimit);
        QCOMPARE(okHost.requestCount(), 1);
        QCOMPARE(failHost.requestCount(), 1);

        probe::advanceClockForTesting(91000);
        probe::rank({good, bad}, kTimeout, kLimit);
        QCOMPARE(okHost.requestCount(), 1);    // still fresh
        QCOMPARE(failHost.requestCount(), 2);  // measured again after 90 s

        probe::advanceClockForTesting(210000);
        probe::rank({good}, kTimeout, kLimit);
        QCOMPARE(okHost.requestCount(), 2);    // 301 s after its measurement
    }

    void serverIgnoringRangeIsCutAtTheLimit()
    {
        FixtureServer server;
        server.route(QStringLiteral("/huge"), FixtureRoute::bytes(blob(8 << 20)).ignoreRange());
        const QUrl url(server.url(QStringLiteral("/huge")));
        const QList<probe::Result> results = probe::measure({url, url, QUrl()}, 5000, kLimit);
        QCOMPARE(results.size(), 1);
        QCOMPARE(server.requestCount(), 1);
        QVERIFY(results.first().ok);
        QCOMPARE(results.first().statusCode, 200);
        QVERIFY(results.first().bytes >= kLimit);
        QVERIFY(results.first().bytes < (8 << 20));
        QVERIFY(probe::rank({}, kTimeout, kLimit).isEmpty());
    }

    void timeLimitStillCountsTheSlice()
    {
        FixtureServer server;
        server.route(QStringLiteral("/stall"), FixtureRoute::bytes(blob(1 << 20)).stall(20000, -1));
        const QList<probe::Result> results = probe::measure({QUrl(server.url(QStringLiteral("/stall")))}, 800, kLimit);
        QCOMPARE(results.size(), 1);
        QCOMPARE(results.first().bytes, qint64(20000));
        QCOMPARE(results.first().statusCode, 206);
        QVERIFY(results.first().bytesPerSecond > 0);
        QVERIFY(results.first().bytesPerSecond <= 20000 * 1000);
    }
};

VR_TEST_MAIN(ProbeTest)
#include "tst_probe.moc"
