/*
 * Fetches generated data in parallel byte ranges from a local HTTP server and checks the ranges
 * asked for, the bytes on disk and what a failure leaves behind. A transfer test sets up a route
 * with the fault it wants, calls net::downloadRanged or net::download on it, then compares the
 * file, the error text or the server's request log. The speed cache and the settings outlive a
 * single test, so init() resets both before each run. All transfers write into one temporary
 * folder under different names.
 */
#include "net/Download.h"
#include "net/DownloadSettings.h"
#include "net/Probe.h"
#include "net/SegmentDownload.h"
#include "tests/net/DownloadTestData.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/TestMain.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>

#include <atomic>

using namespace downloadtest;

namespace {

// Being qint64, it gives products such as 3 * MiB / 2 the exact type of the qint64 columns; QTest
// rejects a row value whose type differs from its column.
constexpr qint64 MiB = 1024 * 1024;

// A set, because parallel segments reach the server in no fixed order. Equal ranges collapse into
// one entry, so a repeated request shows only in requestCount().
QSet<QByteArray> ranges(const FixtureServer& server)
{
    QSet<QByteArray> out;
    for (const FixtureRequest& r : server.requests())
        out.insert(r.header("Range"));
    return out;
}

} // namespace

class TestSegmentDownload : public QObject {
    Q_OBJECT

private slots:
    void init();

    void counts_data();
    void counts();
    void followsSegmentTable_data();
    void followsSegmentTable();
    void segmentRetriedOnce();
    void failuresLeaveNoFiles_data();
    void failuresLeaveNoFiles();
    void frontFallsBackToOwnEngine_data();
    void frontFallsBackToOwnEngine();
    void cancelStopsSegments();

private:
    // Shared by all tests and rows, so a temporary file left by one test also fails the
    // leftovers() checks of later ones.
    QTemporaryDir m_dir;
};

void TestSegmentDownload::init()
{
    // QtTest calls init() before each data row too, so a speed stored by one row cannot change the
    // segment count of the next.
    probe::clearCache();
    // Puts the default engine back after frontFallsBackToOwnEngine() has chosen another one.
    net::setDownloadSettings(net::DownloadSettings());
}

// A speed of -1 means the host has not been measured. The rows pin two tendencies: 1.5 MiB stays
// in one piece at any listed speed, and a slow host gets more segments than a fast one, as with 16
// for 30 MiB when slow against 4 for 40 MiB when fast.
void TestSegmentDownload::counts_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("speed");
    QTest::addColumn<int>("segments");
    QTest::newRow("1.5 MiB, unmeasured") << 3 * MiB / 2 << qint64(-1) << 1;
    QTest::newRow("1.5 MiB, fast") << 3 * MiB / 2 << 8 * MiB << 1;
    QTest::newRow("2 MiB, unmeasured") << 2 * MiB << qint64(-1) << 6;
    QTest::newRow("50 MiB, unmeasured") << 50 * MiB << qint64(-1) << 10;
    QTest::newRow("200 MiB, unmeasured") << 200 * MiB << qint64(-1) << 16;
    QTest::newRow("20 MiB, fast") << 20 * MiB << 4 * MiB << 2;
    QTest::newRow("40 MiB, fast") << 40 * MiB << 4 * MiB << 4;
    QTest::newRow("1.5 MiB, middling") << 3 * MiB / 2 << 2 * MiB << 1;
    QTest::newRow("70 MiB, middling") << 70 * MiB << 2 * MiB << 8;
    QTest::newRow("1.5 MiB, slow") << 3 * MiB / 2 << 100000LL << 1;
    QTest::newRow("30 MiB, slow") << 30 * MiB << 100000LL << 16;
    QTest::newRow("100 MiB, slow") << 100 * MiB << 100000LL << 24;
}

void TestSegmentDownload::counts()
{
    QFETCH(qint64, size);
    QFETCH(qint64, speed);
    // QTEST fetches the expected value from the "segments" column itself, which is why that column
    // has no QFETCH.
    QTEST(net::segmentCount(size, speed), "segments");
}

void TestSegmentDownload::followsSegmentTable_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("cachedSpeed");
    QTest::addColumn<int>("segments");
    QTest::newRow("unmeasured host") << 2 * MiB + 5 << qint64(0) << 6;
    QTest::newRow("fast host") << 3 * MiB << 5 * MiB << 2;
}

void TestSegmentDownload::followsSegmentTable()
{
    QFETCH(qint64, size);
    QFETCH(qint64, cachedSpeed);
    QFETCH(int, segments);
    const QByteArray data = blob(size, 1);
    FixtureServer server;
    server.route("/f.bin", FixtureRoute::bytes(data));
    const QUrl url(server.url(QStringLiteral("/f.bin")));
    // A cachedSpeed of 0 stores nothing and leaves the host unmeasured. The speed has to be in the
    // cache before the download starts, since the segment count depends on it.
    if (cachedSpeed > 0)
        probe::storeSpeed(url, cachedSpeed, true);
    const QString dest = m_dir.filePath(QStringLiteral("table.bin"));
    QString error;
    qint64 last = 0;
    QVERIFY2(net::downloadRanged(url, dest, size, sha1(data), [&](qint64 d, qint64) { last = d; }, nullptr, &error),
             qPrintable(error));
    QVERIFY(readAll(dest) == data);
    // The last progress report must be the full size, not merely the end of one segment.
    QCOMPARE(last, size);
    QSet<QByteArray> expected;
    // Integer division, with the remainder going to the last segment. For 2 MiB + 5 = 2097157
    // bytes in 6 segments the step is 349526; the last range is 1747630-2097156, one byte longer
    // than the others.
    const qint64 step = size / segments;
    for (int j = 0; j < segments; ++j) {
        const qint64 to = j == segments - 1 ? size - 1 : (j + 1) * step - 1;
        expected.insert("bytes=" + QByteArray::number(j * step) + '-' + QByteArray::number(to));
    }
    QCOMPARE(ranges(server), expected);
    // One request per segment and no more: an extra request repeating a range would pass the set
    // comparison above.
    QCOMPARE(server.requestCount(), segments);
    QVERIFY(leftovers(m_dir.path()).isEmpty());
}

void TestSegmentDownload::segmentRetriedOnce()
{
    const QByteArray data = blob(2 * MiB, 2);
    FixtureServer server;
    // Only the first request gets the 503. An unmeasured 2 MiB file is split into 6 segments, so
    // one repeated segment makes the 7 requests expected below.
    server.route("/f.bin", FixtureRoute::bytes(data).failFirst(1, 503));
    const QString dest = m_dir.filePath(QStringLiteral("retried.bin"));
    QString error;
    QVERIFY2(net::downloadRanged(QUrl(server.url(QStringLiteral("/f.bin"))), dest, data.size(), sha1(data), {},
                                 nullptr, &error),
             qPrintable(error));
    QVERIFY(readAll(dest) == data);
    QCOMPARE(server.requestCount(), 7);
}

void TestSegmentDownload::failuresLeaveNoFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("error");
    QTest::newRow("answered with 200") << "ignore" << "服务器不支持分片";
    QTest::newRow("missing") << "404" << "服务器返回 404：找不到 127.0.0.1";
    QTest::newRow("other bytes") << "hash" << "SHA-1 校验不符";
}

void TestSegmentDownload::failuresLeaveNoFiles()
{
    QFETCH(QString, kind);
    QFETCH(QString, error);
    const QByteArray data = blob(2 * MiB, 3);
    FixtureServer server;
    // For the kind "404" no route is registered at all, and the server's own answer to an unknown
    // path is the failure under test.
    if (kind == "ignore")
        server.route("/f.bin", FixtureRoute::bytes(data).ignoreRange());
    else if (kind == "hash")
        server.route("/f.bin", FixtureRoute::bytes(data));
    const QString dest = m_dir.filePath(QStringLiteral("failed.bin"));
    // Rows share this name, so a file from an earlier run must not be mistaken for one this
    // download left behind.
    QFile::remove(dest);
    QString text;
    // Forty hex digits make a well-formed SHA-1 that the data does not have, so the download runs
    // to its end and fails only at the comparison.
    const QString expectedSha1 = kind == "hash" ? QString(40, QLatin1Char('1')) : sha1(data);
    QVERIFY(!net::downloadRanged(QUrl(server.url(QStringLiteral("/f.bin"))), dest, data.size(), expectedSha1, {},
                                 nullptr, &text));
    QCOMPARE(text, error);
    QVERIFY(!QFile::exists(dest));
    QVERIFY(leftovers(m_dir.path()).isEmpty());
}

// With the segment engine chosen, a failure other than a cancel hands the
// file to the own engine.
void TestSegmentDownload::frontFallsBackToOwnEngine_data()
{
    QTest::addColumn<bool>("ignoreRange");
    QTest::newRow("segment answered with 200") << true;
    QTest::newRow("segments fail once and again") << false;
}

void TestSegmentDownload::frontFallsBackToOwnEngine()
{
    QFETCH(bool, ignoreRange);
    net::DownloadSettings settings;
    settings.downloadEngine = QStringLiteral("sorvi");
    net::setDownloadSettings(settings);
    const QByteArray data = blob(2 * MiB, 4);
    FixtureServer server;
    if (ignoreRange)
        server.route("/f.bin", FixtureRoute::bytes(data).ignoreRange());
    else
        server.route("/f.bin", FixtureRoute::bytes(data).failFirst(12, 503));
    const QString dest = m_dir.filePath(QStringLiteral("fallback.bin"));
    QFile::remove(dest);
    QString error;
    QVERIFY2(net::download(QUrl(server.url(QStringLiteral("/f.bin"))), dest, sha1(data), data.size(), {}, &error, false,
                           nullptr),
             qPrintable(error));
    QVERIFY(readAll(dest) == data);
    // The two engines send different User-Agent headers, so the first and last requests prove that
    // one began the file and the other finished it.
    QVERIFY(server.requests().first().header("User-Agent").startsWith("VelmarRivivizi/"));
    QVERIFY(server.requests().last().header("User-Agent").startsWith("Mozilla/5.0"));
    QVERIFY(leftovers(m_dir.path()).isEmpty());
}

void TestSegmentDownload::cancelStopsSegments()
{
    const QByteArray data = blob(4 * MiB, 5);
    FixtureServer server;
    // The answer stops after 1000 bytes and does not resume, so the download cannot complete
    // before the cancel takes effect.
    server.route("/f.bin", FixtureRoute::bytes(data).stall(1000, -1));
    const QString dest = m_dir.filePath(QStringLiteral("cancel.bin"));
    std::atomic<bool> cancel{false};
    QString error;
    const bool ok = net::downloadRanged(QUrl(server.url(QStringLiteral("/f.bin"))), dest, data.size(), QString(),
                                        [&](qint64 done, qint64) {
                                            // Raised from the progress callback once data has
                                            // arrived, so the cancel meets segments that are
                                            // already under way.
                                            if (done > 0)
                                                cancel.store(true);
                                        },
                                        &cancel, &error);
    QVERIFY(!ok);
    QVERIFY(!error.isEmpty());
    QVERIFY(!QFile::exists(dest));
    QVERIFY(leftovers(m_dir.path()).isEmpty());
}

VR_TEST_MAIN(TestSegmentDownload)
#include "tst_segmentdownload.moc"
