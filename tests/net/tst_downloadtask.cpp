/*
 * Checks the segmented HTTP downloader in two layers. Table-driven tests call its helpers for
 * chunk size, backoff, range splitting and hashing directly, with worked values. The other tests
 * run a real DownloadTask against a loopback FixtureServer that serves, refuses, throttles or
 * stalls a generated blob, and then look at the task's state, its error texts and the bytes on
 * disk. Umask, the diagnostics log and the transfer counters belong to the whole process, so the
 * tests that touch them restore or reset them around the run.
 */
#include "net/DiagLog.h"
#include "net/DownloadTask.h"
#include "tests/net/FaultProxy.h"
#include "tests/net/DownloadTestData.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/TestMain.h"

#include <QCryptographicHash>
#include <QDir>
#include <QMetaEnum>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/stat.h>

using namespace downloadtest;

namespace {

// Options for a loopback server: known size, SHA-1 checked, no file kept on failure.
tesselhttp::Options knownFile(const QByteArray& data, int threads)
{
    tesselhttp::Options o;
    o.threads = threads;
    o.sizeKnown = true;
    o.expectedSize = data.size();
    // The digest comes from the same bytes the server will send, so a run that ends in Done has
    // passed the hash check too. fatalEndings() overwrites expectedHash to force a mismatch.
    o.verifyHash = true;
    o.hashAlgorithm = "sha1";
    o.expectedHash = sha1(data).toStdString();
    // Lets tests demand that the target path does not exist after a failure or a cancel.
    o.keepPartial = false;
    // Lies below the 400 ms first step that backoff() expects, which keeps the waits short in
    // tests that provoke retries.
    o.backoffCapMs = 200;
    return o;
}

} // namespace

class TestDownloadTask : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs private slots in declaration order and pairs a slot with the _data slot of the
    // same name, running it once per row. Renaming one of a pair without the other separates the
    // test from its rows.
    void rangeSizes_data();
    void rangeSizes();
    void backoff_data();
    void backoff();
    void splits_data();
    void splits();
    void prefixHashMatchesWholeFile_data();
    void prefixHashMatchesWholeFile();
    void manyConnectionsThroughFaults();
    void probeFindsSizeAndRanges();
    void fatalEndings_data();
    void fatalEndings();
    void retriesUntilServed();
    void cancelEndsQuickly();
    void modeFollowsUmask_data();
    void modeFollowsUmask();
    void diagnosticsRows();
    void budgetAcrossTasks();

private:
    // Removed with its contents when the test object is destroyed. The tests share it, so a new
    // test needs a file name that no other test uses.
    QTemporaryDir m_dir;
};

void TestDownloadTask::rangeSizes_data()
{
    QTest::addColumn<qint64>("total");
    QTest::addColumn<int>("threads");
    QTest::addColumn<qint64>("fixed");
    QTest::addColumn<QString>("server");
    QTest::addColumn<qint64>("expected");
    const qint64 MiB = 1048576;
    // A file below 8 MiB is divided by the connection count alone: 1048576 / 8 = 131072.
    QTest::newRow("1 MiB over 8") << MiB << 8 << qint64(0) << QString() << qint64(131072);
    // A larger file is cut into about three ranges per connection: 104857600 / (3 * 12) = 2912711
    // bytes, rounded down.
    QTest::newRow("100 MiB over 12") << 100 * MiB << 12 << qint64(0) << QString() << qint64(104857600 / 36);
    // Behind Cloudflare the 2912711 bytes of the row above are held to 2 MiB. The capitals differ
    // from the header's usual lower case, so the match has to ignore case.
    QTest::newRow("100 MiB behind Cloudflare") << 100 * MiB << 12 << qint64(0) << QStringLiteral("CloudFlare")
                                               << qint64(2097152);
    // 1073741824 / 36 is about 29.8 million bytes, so the general ceiling of 8 MiB applies.
    QTest::newRow("1 GiB capped") << 1024 * MiB << 12 << qint64(0) << QString() << 8 * MiB;
    // A fixed chunk is returned as given, ahead of both the division by connections and the
    // Cloudflare cap.
    QTest::newRow("fixed chunk") << 100 * MiB << 12 << qint64(65536) << QStringLiteral("cloudflare") << qint64(65536);
    // 40000 / 8 would be 5000 bytes, but the floor of 32 KiB wins. The file then makes just two
    // ranges, however many connections are allowed.
    QTest::newRow("tiny file") << qint64(40000) << 8 << qint64(0) << QString() << qint64(32768);
}

void TestDownloadTask::rangeSizes()
{
    QFETCH(qint64, total);
    QFETCH(int, threads);
    QFETCH(qint64, fixed);
    QFETCH(QString, server);
    QFETCH(qint64, expected);
    tesselhttp::Options o;
    o.fixedChunk = fixed;
    QCOMPARE(static_cast<qint64>(tesselhttp::rangeSize(total, threads, o, server.toStdString())), expected);
}

void TestDownloadTask::backoff_data()
{
    QTest::addColumn<int>("failures");
    QTest::addColumn<int>("expected");
    // The base wait doubles from 400 ms: failure n gives 400 * 2^(n-1), so the third gives 1600.
    QTest::newRow("first") << 1 << 400;
    QTest::newRow("second") << 2 << 800;
    QTest::newRow("third") << 3 << 1600;
    // The fourth step would be 3200 and is cut to the cap of 3000 that backoff() passes in.
    QTest::newRow("capped") << 4 << 3000;
    // 400 * 2^39 is far beyond a 32-bit int, so the doubling has to stop at the cap before it can
    // overflow.
    QTest::newRow("far") << 40 << 3000;
}

void TestDownloadTask::backoff()
{
    QFETCH(int, failures);
    QFETCH(int, expected);
    QCOMPARE(tesselhttp::backoffBaseMs(failures, 3000), expected);
}

// splitKeep() returns the size of the first part; the second part is whatever remains. Both parts
// have a minimum of 262144 bytes (256 KiB), and the rows walk through the cases where that minimum
// starts to matter.
void TestDownloadTask::splits_data()
{
    QTest::addColumn<qint64>("remaining");
    QTest::addColumn<qint64>("kept");
    QTest::newRow("large: 60 / 40") << qint64(10000000) << qint64(6000000);
    // 655360 * 0.6 = 393216 leaves exactly 262144 bytes, so the 60 / 40 rule still holds
    // unchanged.
    QTest::newRow("second part at its floor") << qint64(655360) << qint64(393216);
    // 60 percent would be 360000 and leave 240000, below the minimum. The second part is raised to
    // 262144, and the first keeps 600000 - 262144 = 337856.
    QTest::newRow("second part raised to the floor") << qint64(600000) << qint64(337856);
    // Too little for two full minimums. The first part's minimum wins, and the second gets the
    // remaining 37856 bytes.
    QTest::newRow("first part at its floor") << qint64(300000) << qint64(262144);
}

void TestDownloadTask::splits()
{
    QFETCH(qint64, remaining);
    // QTEST fetches the named column itself, which is why "kept" has no QFETCH.
    QTEST(static_cast<qint64>(tesselhttp::splitKeep(remaining)), "kept");
}

void TestDownloadTask::prefixHashMatchesWholeFile_data()
{
    QTest::addColumn<QString>("algorithm");
    QTest::addColumn<QByteArray>("qtName");
    QTest::newRow("md5") << "md5" << QByteArray("Md5");
    QTest::newRow("sha1") << "sha1" << QByteArray("Sha1");
    QTest::newRow("sha256") << "sha256" << QByteArray("Sha256");
}

// Pieces reported out of order, one never reported: the digest is still
// that of the whole file.
void TestDownloadTask::prefixHashMatchesWholeFile()
{
    QFETCH(QString, algorithm);
    QFETCH(QByteArray, qtName);
    // Five full pieces and a tail of 333 bytes, so the length is no multiple of the piece size.
    const QByteArray data = blob(5 * 1048576 + 333, 21);
    const QString path = m_dir.filePath(QStringLiteral("hashed-%1.bin").arg(algorithm));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
    // Closing flushes Qt's write buffer. The hasher is given the path, not this QFile, and could
    // otherwise find a short file.
    f.close();
    tesselhttp::PrefixHasher hasher(path.toStdString(), algorithm.toStdString());
    hasher.start();
    const qint64 piece = 1048576;
    // Piece 2 comes first and cannot enter the digest until 0 and 1 are in. Pieces 0 to 3 cover
    // the first 4 MiB; piece 4 and the tail are not reported, so finish() has to take them from
    // the file.
    for (int i : {2, 0, 3, 1})
        hasher.spanFinished(i * piece, piece);
    // Looks the enumerator up by its name, so a table row can carry plain text. A name that Qt
    // does not know gives -1.
    const int method = QMetaEnum::fromType<QCryptographicHash::Algorithm>().keyToValue(qtName.constData());
    const QByteArray expected =
        QCryptographicHash::hash(data, static_cast<QCryptographicHash::Algorithm>(method)).toHex();
    QCOMPARE(QByteArray::fromStdString(hasher.finish()), expected);
    // The same file hashed without any span reports must give the same digest.
    QCOMPARE(QByteArray::fromStdString(tesselhttp::fileDigest(path.toStdString(), algorithm.toStdString())), expected);
}

// 256 MiB over 12 connections while every 5th connection is cut, some
// answers are random 503s and one connection crawls.
void TestDownloadTask::manyConnectionsThroughFaults()
{
    const QByteArray data = blob(256 * 1048576LL, 7);
    FixtureServer server;
    QVERIFY(server.isListening());
    std::atomic<int> refused{0};
    server.route("/big.bin", FixtureRoute::handler([&](const FixtureRequest&) {
        // About 8 of 100 requests are refused at random, so the ranges that need a retry differ
        // from run to run.
        if (QRandomGenerator::global()->bounded(100) < 8) {
            refused.fetch_add(1);
            return FixtureResponse::text(503, "busy\n");
        }
        FixtureResponse r;
        r.body = data;
        return r;
    }));
    FaultProxy proxy(server.port(), [](int connection) {
        FaultProxy::Fault f;
        // A range here is 268435456 / 36 = 7456540 bytes, so a cut a little past 3 MiB falls
        // inside a range, and the rest of it needs another connection.
        if (connection % 5 == 0)
            f.dropAfter = 3 * 1048576 + 12345;
        // Far below the minSpeed of 1 MiB that the task is given.
        if (connection == 2)
            f.throttle = 96 * 1024;
        return f;
    });
    QVERIFY(proxy.port() != 0);

    const QString path = m_dir.filePath(QStringLiteral("big.bin"));
    tesselhttp::Options o = knownFile(data, 12);
    o.minSpeed = 1048576;   // the crawling connection is judged slow after its grace time
    // Refusals and cuts can hit the same range several times. A generous limit keeps bad luck from
    // ending the whole task.
    o.rangeRetryLimit = 40;
    // The URL carries the proxy's port, not the server's; otherwise the transfers would bypass the
    // cuts and the throttle.
    tesselhttp::DownloadTask task("http://127.0.0.1:" + std::to_string(proxy.port()) + "/big.bin",
                                  path.toStdString(), o, nullptr);
    const bool ok = task.run();
    QVERIFY2(ok, task.error().c_str());
    QCOMPARE(task.state(), int(tesselhttp::Done));
    QCOMPARE(task.workerCount(), 12);
    // Every worker runs, but one that starts after the others have taken
    // every range opens no connection: under load fewer than 12 connect.
    QVERIFY2(proxy.connections() >= 2, qPrintable(QString::number(proxy.connections())));
    // Shows that the faults really reached the task. A run without one retry would say nothing
    // about recovery.
    QVERIFY(task.retries() >= 1);
    QVERIFY(readAll(path) == data);
}

void TestDownloadTask::probeFindsSizeAndRanges()
{
    const QByteArray data = blob(3 * 1048576 + 17, 11);
    FixtureServer server;
    server.route("/file.bin", FixtureRoute::bytes(data).header("Server", "cloudflare"));
    server.route("/moved", FixtureRoute::redirect(302, QStringLiteral("/file.bin")));
    const QString path = m_dir.filePath(QStringLiteral("probed.bin"));
    tesselhttp::Options o = knownFile(data, 4);
    // The task has to learn the size by itself, so the length set by knownFile() is taken back.
    // The hash is still checked.
    o.sizeKnown = false;
    o.expectedSize = -1;
    std::vector<int> states;
    tesselhttp::DownloadTask task(server.url(QStringLiteral("/moved")).toStdString(), path.toStdString(), o,
                                  [&](const tesselhttp::Progress& p) {
                                      // Progress is reported repeatedly within one state.
                                      // Recording changes alone keeps the exact comparison below
                                      // independent of timing.
                                      if (states.empty() || states.back() != p.state)
                                          states.push_back(p.state);
                                  });
    QVERIFY2(task.run(), task.error().c_str());
    QVERIFY(readAll(path) == data);
    // Below 8 MiB the lower bound is T / n, and Cloudflare's cap does not bite.
    QCOMPARE(static_cast<qint64>(task.chunkSize()), static_cast<qint64>(data.size() / 4));
    // 3145745 / 4 = 786436, and four such ranges cover 3145744 bytes. The one byte left over makes
    // the fifth range.
    QCOMPARE(task.rangeCount(), 5);
    const std::vector<int> expected{tesselhttp::Probing, tesselhttp::Downloading, tesselhttp::Verifying,
                                    tesselhttp::Done};
    QVERIFY(states == expected);
    // The probe asks for a single byte: a partial answer shows that ranges work and states the
    // full length in its Content-Range header, without sending the body.
    QCOMPARE(server.requests().first().header("Range"), QByteArray("bytes=0-0"));
}

// The error column holds the raw text and the message column the sentence for the player; both are
// compared in full. The <host> mark is replaced at run time, because the server's address is known
// only then.
void TestDownloadTask::fatalEndings_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("threads");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("message");
    QTest::newRow("ignored range") << "ignore" << 4 << "server ignored range" << "服务器不支持分段下载";
    QTest::newRow("hash mismatch") << "hash" << 4 << "hash mismatch (sha1)" << "SHA1 校验失败";
    QTest::newRow("ranged, other size") << "size" << 4 << "size mismatch" << "下载的文件大小不符";
    QTest::newRow("single, other size") << "size" << 1 << "size mismatch" << "下载的文件大小不符";
    QTest::newRow("retries exhausted") << "busy" << 4 << "range exhausted retries"
                                         << "服务器返回 503：<host> 暂时不可用，请稍后重试";
    QTest::newRow("403") << "403" << 4 << "HTTP 403" << "服务器返回 403：拒绝访问 f";
    QTest::newRow("404") << "404" << 4 << "HTTP 404" << "服务器返回 404：找不到 f";
    QTest::newRow("410") << "410" << 1 << "HTTP 410" << "服务器返回 410：找不到 f";
    QTest::newRow("unknown size") << "nosize" << 4 << "probe failed: HTTP 404" << "服务器返回 404：找不到 f";
}

void TestDownloadTask::fatalEndings()
{
    QFETCH(QString, kind);
    QFETCH(int, threads);
    QFETCH(QString, error);
    QFETCH(QString, message);
    const QByteArray data = blob(2 * 1048576, 3);
    FixtureServer server;
    tesselhttp::Options o = knownFile(data, threads);
    // With a limit this small the busy row gives up long before its 1000 refusals are used up.
    o.rangeRetryLimit = 2;
    // The kind selects what the server or the options do differently. A kind that is a number
    // reaches the last branch and becomes the HTTP status itself.
    if (kind == "ignore") {
        server.route("/f", FixtureRoute::bytes(data).ignoreRange());
    } else if (kind == "hash") {
        server.route("/f", FixtureRoute::bytes(data));
        // Has the length of a SHA-1 in hex but is not the digest of the data, so the comparison
        // fails and not the format.
        o.expectedHash = std::string(40, 'a');
    } else if (kind == "size") {
        // Four bytes more than expectedSize. The table runs this both ranged and over a single
        // connection.
        server.route("/f", FixtureRoute::bytes(data + "tail"));
    } else if (kind == "busy") {
        server.route("/f", FixtureRoute::bytes(data).failFirst(1000, 503));
    } else if (kind == "nosize") {
        // No route is added for this kind, so the probe itself meets the 404 and the error text
        // names the probe.
        o.sizeKnown = false;
    } else {
        server.route("/f", FixtureRoute::status(kind.toInt(), "no\n"));
    }
    // The thread count is part of the name because the size kind runs twice.
    const QString path = m_dir.filePath(QStringLiteral("fatal-%1-%2.bin").arg(kind).arg(threads));
    tesselhttp::DownloadTask task(server.url(QStringLiteral("/f")).toStdString(), path.toStdString(), o, nullptr);
    QVERIFY(!task.run());
    QCOMPARE(task.state(), int(tesselhttp::Failed));
    QCOMPARE(QString::fromStdString(task.error()), error);
    QCOMPARE(QString::fromStdString(task.message()), message.replace("<host>", QUrl(server.url("/f")).host()));
    QVERIFY(!QFile::exists(path));
}

void TestDownloadTask::retriesUntilServed()
{
    const QByteArray data = blob(1048576, 5);
    FixtureServer server;
    server.route("/f", FixtureRoute::bytes(data).failFirst(3, 503));
    const QString path = m_dir.filePath(QStringLiteral("served.bin"));
    tesselhttp::Options o = knownFile(data, 2);
    o.fixedChunk = 1048576;   // one range, so all three failures land on it
    tesselhttp::DownloadTask task(server.url(QStringLiteral("/f")).toStdString(), path.toStdString(), o, nullptr);
    QVERIFY2(task.run(), task.error().c_str());
    // failFirst(3, 503) refuses three requests and serves the fourth, and each refusal counts as
    // one retry.
    QCOMPARE(task.retries(), 3);
    // A failure that was overcome must not stay behind as the task's error.
    QVERIFY(task.error().empty());
    QVERIFY(readAll(path) == data);
}

void TestDownloadTask::modeFollowsUmask_data()
{
    QTest::addColumn<int>("mask");
    QTest::addColumn<int>("mode");
    // The expected mode is 0666 without the bits of the mask: 0666 & ~022 = 0644, and 077 leaves
    // 0600.
    QTest::newRow("usual 022") << 022 << 0644;
    QTest::newRow("group 002") << 002 << 0664;
    QTest::newRow("private 077") << 077 << 0600;
}

// A downloaded file gets the mode a file the player copied would get.
void TestDownloadTask::modeFollowsUmask()
{
    QFETCH(int, mask);
    QFETCH(int, mode);
    const QByteArray data = blob(200000, 7);
    FixtureServer server;
    server.route("/m", FixtureRoute::bytes(data));
    // The mask is written in octal with three digits, so 022 gives mode-022.bin.
    const QString path = m_dir.filePath(QStringLiteral("mode-%1.bin").arg(mask, 3, 8, QLatin1Char('0')));
    // The kernel applies the umask when a file is created, so it is set before run(). It is put
    // back before the first check, because a failing QVERIFY returns at once and would leave the
    // mask to later tests.
    const mode_t before = ::umask(static_cast<mode_t>(mask));
    tesselhttp::DownloadTask task(server.url(QStringLiteral("/m")).toStdString(), path.toStdString(), knownFile(data, 2),
                                  nullptr);
    const bool ran = task.run();
    ::umask(before);
    QVERIFY2(ran, task.error().c_str());
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
    // Keeps the permission bits and drops the file type, which st_mode also holds.
    QCOMPARE(int(st.st_mode & 0777), mode);
}

void TestDownloadTask::cancelEndsQuickly()
{
    const QByteArray data = blob(4 * 1048576, 9);
    FixtureServer server;
    // The answer stalls partway, so the transfer is still under way when the flag is set.
    server.route("/slow", FixtureRoute::bytes(data).stall(65536, -1));
    const QString path = m_dir.filePath(QStringLiteral("cancelled.bin"));
    std::atomic<bool> cancel{false};
    std::atomic<qint64> seen{0};
    tesselhttp::DownloadTask task(server.url(QStringLiteral("/slow")).toStdString(), path.toStdString(),
                                  knownFile(data, 4), [&](const tesselhttp::Progress& p) { seen.store(p.done); });
    // The task is handed a pointer, so the flag must outlive it; being declared earlier, it does.
    task.cancelFlag = &cancel;
    std::thread canceller([&] {
        // Waits for the first reported bytes, so the cancel meets a running transfer and not the
        // start-up.
        while (seen.load() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        cancel.store(true);
    });
    QVERIFY(!task.run());
    canceller.join();
    QCOMPARE(task.state(), int(tesselhttp::Cancelled));
    QVERIFY(!QFile::exists(path));
}

void TestDownloadTask::diagnosticsRows()
{
    const QByteArray data = blob(3 * 1048576, 17);
    FixtureServer server;
    server.route("/f", FixtureRoute::bytes(data).throttle(512 * 1024));   // long enough for a sample
    const QString log = m_dir.filePath(QStringLiteral("download-diag.log"));
    // Logging is a process-wide switch. It goes off right after run(), before a failing check can
    // leave the function with it still on.
    net::setDiagLog(true, log);
    // The comma would split the name into two cells. The log has to write it as an underscore,
    // which keeps the row at 11 cells.
    const QString path = m_dir.filePath(QStringLiteral("odd,name.bin"));
    tesselhttp::DownloadTask task(server.url(QStringLiteral("/f")).toStdString(), path.toStdString(),
                                  knownFile(data, 3), nullptr);
    const bool ok = task.run();
    net::setDiagLog(false, QString());
    QVERIFY2(ok, task.error().c_str());
    const QList<QByteArray> rows = readAll(log).split('\n');
    int samples = 0;
    int finals = 0;
    for (const QByteArray& row : rows) {
        const QList<QByteArray> cells = row.split(',');
        // Passes over whatever is not a row of this download, such as the empty piece after a
        // final line break. The cell count is tested first, so at(1) is never read from a shorter
        // row.
        if (cells.size() != 11 || cells.at(1) != "odd_name.bin")
            continue;
        // A third cell of -1 marks the closing row; the other rows are samples from the running
        // transfer.
        if (cells.at(2) == "-1")
            ++finals;
        else
            ++samples;
    }
    QCOMPARE(finals, 1);
    QVERIFY(samples >= 1);
}

// Twenty tasks that want more connections than the process may hold: each
// gets at least one worker, and the transfers stay near the budget.
void TestDownloadTask::budgetAcrossTasks()
{
    const QByteArray data = blob(8 * 1048576, 13);
    FixtureServer server;
    // Every answer waits until 64 requests are held at once, so the budget's
    // reach is seen however slowly a loaded machine starts the tasks; the
    // wait gives up after a minute, and the lower bound below then fails.
    constexpr int kGate = 64;
    std::mutex gateMutex;
    std::condition_variable gateCv;
    int held = 0;
    bool gateOpen = false;
    server.route("/f", FixtureRoute::handler([&](const FixtureRequest&) {
        {
            // The count of arrivals is never lowered. wait_for() releases the mutex while it
            // waits, so further requests can enter and be counted. Once open, the gate stays open,
            // and later requests pass without waiting.
            std::unique_lock<std::mutex> lock(gateMutex);
            if (++held >= kGate) {
                gateOpen = true;
                gateCv.notify_all();
            }
            gateCv.wait_for(lock, std::chrono::seconds(60), [&] { return gateOpen; });
        }
        FixtureResponse r;
        r.body = data;
        return r;
    }));
    // The peak is kept for the whole process and earlier tests have raised it, so it is reset
    // before the first task starts.
    tesselhttp::resetPeakTransfers();
    constexpr int kTasks = 20;
    std::atomic<int> maxTokens{0};
    std::atomic<bool> running{true};
    std::thread watcher([&] {
        while (running.load()) {
            // Sampled about every 2 ms, so a short peak can be missed but none is invented. This
            // thread is the sole writer of maxTokens, so a plain load and store are enough.
            const int t = tesselhttp::engineCounters().tokensInUse;
            if (t > maxTokens.load())
                maxTokens.store(t);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    std::vector<std::thread> threads;
    std::atomic<int> succeeded{0};
    std::atomic<int> workers{0};
    for (int i = 0; i < kTasks; ++i) {
        // The index is captured by value, because the loop goes on changing it while the threads
        // run.
        threads.emplace_back([&, i] {
            const QString path = m_dir.filePath(QStringLiteral("budget-%1.bin").arg(i));
            // Twenty tasks of 12 want 240 connections, against a budget of 96.
            tesselhttp::Options o = knownFile(data, 12);
            o.warmupS = 120;         // a held answer is not a slow connection
            // Like warmupS, twice as long as the gate's wait of 60 seconds.
            o.lowSpeedTimeS = 120;
            tesselhttp::DownloadTask task(server.url(QStringLiteral("/f")).toStdString(), path.toStdString(), o,
                                          nullptr);
            if (task.run())
                succeeded.fetch_add(1);
            workers.fetch_add(task.workerCount());
            QFile::remove(path);
        });
    }
    for (std::thread& t : threads)
        t.join();
    running.store(false);
    watcher.join();
    // Read after the joins, when every task has been destroyed. A token or transfer still counted
    // now was never given back.
    const tesselhttp::EngineCounters c = tesselhttp::engineCounters();
    QCOMPARE(succeeded.load(), kTasks);
    QCOMPARE(c.tokensInUse, 0);
    QCOMPARE(c.activeTransfers, 0);
    QVERIFY2(maxTokens.load() <= 96, qPrintable(QString::number(maxTokens.load())));
    // Tasks past the budget still run with one worker of their own.
    QVERIFY2(c.peakTransfers <= 96 + kTasks, qPrintable(QString::number(c.peakTransfers)));
    QVERIFY2(c.peakTransfers >= 64, qPrintable(QString::number(c.peakTransfers)));
    QVERIFY(workers.load() >= kTasks);
}

VR_TEST_MAIN(TestDownloadTask)
#include "tst_downloadtask.moc"
