/*
 * Lists of batch items that point at loopback fixture servers go through curlbatch::run, and the
 * result is judged from three sides: the callbacks gathered per item index, the files on disk, and
 * the server's own request and connection counts. Two small helpers turn the callbacks into a map,
 * so the indexes within one run must differ. One temporary directory serves the whole class, and
 * tests keep apart by using their own subfolders or file names. Faults that concern a whole server
 * travel through a host book that several runs can share, or through the probe cache, which is
 * cleared around its use.
 */
#include "net/CurlBatch.h"
#include "net/Probe.h"
#include "tests/net/DownloadFixtures.h"
#include "tests/support/RefusingPort.h"
#include "tests/support/TestCa.h"
#include "tests/support/TestMain.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>

#include <map>
#include <thread>

// The batch engine against a loopback server: statuses, size and hash
// checks, retries, cancel, and connection reuse.
class CurlBatchTest : public QObject {
    Q_OBJECT

    struct Outcome {
        // Counts onDone only. A second report for the same item would show up as 2 instead of
        // silently overwriting the first one.
        int calls = 0;
        bool ok = false;
        std::string error;
        // The latest value from onProgress, not a sum. It stays 0 for runs made through
        // runItemsWith, which sets no progress callback.
        int64_t lastBytes = 0;
    };

    // Either callback creates the map entry. An item that made progress but never ended is
    // therefore present with calls at 0, while one that was never mentioned makes at() throw.
    struct Run {
        bool result = false;
        std::map<int, Outcome> outcomes;
    };

    // The callbacks write to a local Run without a lock, so they must come one at a time and must
    // have ended when curlbatch::run returns. The default of two retries means up to three
    // requests for a failing item.
    static Run runItems(const std::vector<curlbatch::BatchItem>& items, int conc = 16,
                        const std::function<bool()>& cancel = {}, int perHost = 12, int retries = 2)
    {
        Run run;
        curlbatch::Callbacks callbacks;
        callbacks.onProgress = [&](int index, int64_t bytes) { run.outcomes[index].lastBytes = bytes; };
        callbacks.onDone = [&](int index, bool ok, const std::string& error) {
            Outcome& o = run.outcomes[index];
            ++o.calls;
            o.ok = ok;
            o.error = error;
        };
        run.result = curlbatch::run(items, conc, &callbacks, cancel, perHost, retries);
        return run;
    }

    // For runs that share a host book, which the caller owns and must keep alive. Each call fills
    // its own Run, so several threads can be in here at once with only the book in common.
    static Run runItemsWith(const std::vector<curlbatch::BatchItem>& items, curlbatch::HostBook* hosts)
    {
        Run run;
        curlbatch::Callbacks callbacks;
        callbacks.onDone = [&](int index, bool ok, const std::string& error) {
            Outcome& o = run.outcomes[index];
            ++o.calls;
            o.ok = ok;
            o.error = error;
        };
        run.result = curlbatch::run(items, 16, &callbacks, {}, 4, 2, hosts);
        return run;
    }

    // The index is a label chosen by the caller and comes back in the callbacks. A size of 0
    // switches the size check off: existingDestinationIsReplaced passes 0 for a 3000-byte body and
    // expects success.
    static curlbatch::BatchItem item(const QString& url, const QString& dest, const QString& sha1, qint64 size,
                                     int index)
    {
        curlbatch::BatchItem it;
        it.url = url.toStdString();
        it.dest = dest.toStdString();
        it.sha1 = sha1.toStdString();
        it.size = size;
        it.index = index;
        return it;
    }

    // Qt Test runs every test function and data row on one object, so the files of earlier tests
    // are still here. The folder is removed when the object is destroyed.
    QTemporaryDir m_dir;

private slots:
    void emptyListMakesNoCall()
    {
        // Nothing to do counts as success: the run returns true and reports no item.
        int calls = 0;
        curlbatch::Callbacks callbacks;
        callbacks.onDone = [&](int, bool, const std::string&) { ++calls; };
        QVERIFY(curlbatch::run({}, 8, &callbacks, {}, 4, 2));
        QCOMPARE(calls, 0);
    }

    void manyFilesArriveCheckedOverFewConnections()
    {
        FixtureServer server;
        dltest::serveGenerated(server);
        std::vector<curlbatch::BatchItem> items;
        QList<QByteArray> bodies;
        for (int i = 0; i < 300; ++i) {
            // Spreads the sizes over 1 to 65536 without ever giving an empty file. For example, i
            // = 0 gives 1, i = 8 gives 63353, and i = 9 wraps round to 5736.
            const qint64 size = 1 + (i * 7919) % 65536;
            const DownloadJob job = dltest::generatedJob(server, m_dir.path() + "/many", size, i);
            // Upper-case digests are accepted as well.
            items.push_back(item(job.url.toString(), job.dest, i % 2 ? job.sha1.toUpper() : job.sha1, size, i));
            // Made from the same size and number as the job, so the comparison below covers the
            // content as well as the digest.
            bodies.append(downloadtest::blob(size, i));
        }
        // All files sit on one server, so the limit of 6 per host is what holds the run back, not
        // the overall 48. The 300 requests then average at least 50 per connection.
        const Run run = runItems(items, 48, {}, 6);
        QVERIFY(run.result);
        QCOMPARE(int(run.outcomes.size()), 300);
        for (int i = 0; i < 300; ++i) {
            const Outcome& o = run.outcomes.at(i);
            QCOMPARE(o.calls, 1);
            QVERIFY2(o.ok, o.error.c_str());
            // The last progress report has to reach the full size, or a progress display fed by it
            // would stop short of the end.
            QCOMPARE(o.lastBytes, int64_t(bodies.at(i).size()));
            const QString dest = QString::fromStdString(items[i].dest);
            QCOMPARE(downloadtest::readAll(dest), bodies.at(i));
            QVERIFY(!QFileInfo::exists(dest + ".part"));
        }
        // Exactly one request per file: no retry and no separate request to ask for the size.
        QCOMPARE(server.requestCount(), 300);
        QVERIFY2(server.connectionCount() <= 6, qPrintable(QString::number(server.connectionCount())));
    }

    void failuresAreRetriedThenReported_data()
    {
        QTest::addColumn<QByteArray>("served");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("sha1");
        QTest::addColumn<QString>("error");
        const QByteArray body = downloadtest::blob(4096, 7);
        // The body has the expected 4096 bytes, so only the status can make this row fail. The 503
        // row works the same way.
        QTest::newRow("not found") << body << 404 << QString() << QStringLiteral("下载失败");
        // The server announces the length it really sends, so the transfer itself succeeds and
        // only the comparison with the item's size finds the fault. The message gives received and
        // expected bytes, here 4095/4096.
        QTest::newRow("one byte short") << body.left(4095) << 200 << QString() << QStringLiteral("大小不符（4095/4096）");
        QTest::newRow("one byte long") << body + "x" << 200 << QString() << QStringLiteral("大小不符（4097/4096）");
        // The size is right, which gets the file past the size check and leaves the digest as the
        // only difference.
        QTest::newRow("wrong hash") << body << 200 << downloadtest::sha1("other") << QStringLiteral("SHA1 校验失败");
        QTest::newRow("server error") << body << 503 << QString() << QStringLiteral("下载失败");
    }

    void failuresAreRetriedThenReported()
    {
        QFETCH(QByteArray, served);
        QFETCH(int, status);
        QFETCH(QString, sha1);
        QFETCH(QString, error);
        FixtureServer server;
        server.route("/bad", status == 200 ? FixtureRoute::bytes(served) : FixtureRoute::status(status, served));
        server.route("/good", FixtureRoute::bytes(downloadtest::blob(100, 1)));
        const QString dest = m_dir.path() + "/fail/" + QTest::currentDataTag() + ".bin";
        const QString good = m_dir.path() + "/fail/" + QTest::currentDataTag() + "-good.bin";
        // The good item shows that a failing neighbour does not disturb the rest of the run. The
        // result stays true even with a failed item; a cancelled run is what returns false.
        const Run run = runItems({item(server.url("/bad"), dest, sha1, 4096, 0), item(server.url("/good"), good, {}, 100, 1)});
        QVERIFY(run.result);
        // The three attempts lead to one report, made after the last of them.
        QCOMPARE(run.outcomes.at(0).calls, 1);
        QVERIFY(!run.outcomes.at(0).ok);
        QCOMPARE(QString::fromStdString(run.outcomes.at(0).error), error);
        QVERIFY(run.outcomes.at(1).ok);
        QCOMPARE(dltest::requestsFor(server, "/bad"), 3);   // first attempt and two retries
        // A file that failed leaves nothing behind, neither under its final name nor as a part
        // file. A cancelled transfer differs here, as cancelEndsEveryItemOnce shows.
        QVERIFY(!QFileInfo::exists(dest));
        QVERIFY(!QFileInfo::exists(dest + ".part"));
    }

    void partialContentIsAccepted()
    {
        FixtureServer server;
        const QByteArray body = downloadtest::blob(2000, 3);
        // The range covers the whole body, bytes 0 to 1999 of 2000, so a 206 answer is as complete
        // as a 200 would be.
        server.route("/p", FixtureRoute::handler([body](const FixtureRequest&) {
            FixtureResponse r;
            r.status = 206;
            r.body = body;
            r.headers.append(qMakePair(QByteArray("Content-Range"), QByteArray("bytes 0-1999/2000")));
            return r;
        }));
        // The folder does not exist yet; the engine makes it.
        const QString dest = m_dir.path() + "/deep/er/p.bin";
        // The only item carries index 5, which shows that outcomes are keyed by the item's own
        // index and not by its place in the list.
        const Run run = runItems({item(server.url("/p"), dest, downloadtest::sha1(body), 2000, 5)});
        QVERIFY(run.outcomes.at(5).ok);
        QCOMPARE(downloadtest::readAll(dest), body);
    }

    void existingDestinationIsReplaced()
    {
        FixtureServer server;
        const QByteArray body = downloadtest::blob(3000, 4);
        server.route("/r", FixtureRoute::bytes(body));
        const QString dest = m_dir.path() + "/replace.bin";
        // The old file differs in content and length, so appending to it or leaving it in place
        // would both fail the comparison.
        QVERIFY(dltest::writeFile(dest, "old contents"));
        const Run run = runItems({item(server.url("/r"), dest, {}, 0, 0)});
        QVERIFY(run.outcomes.at(0).ok);
        QCOMPARE(downloadtest::readAll(dest), body);
    }

    void unwritableDestinationFails()
    {
        FixtureServer server;
        server.route("/w", FixtureRoute::bytes("abc"));
        // A plain file stands where the folder would have to be, so the folder cannot be made.
        // Unlike permission bits, this also stops a privileged user.
        const QString blocker = m_dir.path() + "/blocker";
        QVERIFY(dltest::writeFile(blocker, "a file, not a folder"));
        const Run run = runItems({item(server.url("/w"), blocker + "/x.bin", {}, 3, 0)});
        QVERIFY(run.result);
        QCOMPARE(QString::fromStdString(run.outcomes.at(0).error), QStringLiteral("无法写入文件"));
        // The destination is tried before the server is contacted, so a file that cannot be stored
        // costs no traffic and no retries.
        QCOMPARE(server.requestCount(), 0);
    }

    void cancelEndsEveryItemOnce_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::newRow("http") << false;
        QTest::newRow("https") << true;
    }

    // A stalled transfer holds up only itself: four run side by side.
    void cancelEndsEveryItemOnce()
    {
        QFETCH(bool, tls);
        TestEnv env;
        // Needed for the https row, where the handshake would fail without the test authority and
        // no request would ever reach the server.
        env.pointServices({}, TestCa::caFile());
        FixtureServer server(QStringLiteral("127.0.0.4"), tls ? FixtureServer::Scheme::Https : FixtureServer::Scheme::Http);
        server.routePrefix("/hang/", FixtureRoute::bytes(downloadtest::blob(60000, 9)).stall(1000, -1));
        std::vector<curlbatch::BatchItem> items;
        for (int i = 0; i < 20; ++i)
            items.push_back(item(server.url(QStringLiteral("/hang/%1").arg(i)), m_dir.path() + QStringLiteral("/c%1/%2").arg(tls).arg(i),
                                 {}, 60000, i));
        QElapsedTimer clock;
        clock.start();
        // Written by the trigger thread and read by the cancel callback while the run is going on,
        // hence atomic.
        std::atomic<bool> stop{false};
        // Cancels only after four requests have arrived, and then gives their first bytes a moment
        // to reach the part files. Stopping earlier could leave fewer than the four part files
        // counted at the end.
        std::thread trigger([&] {
            while (server.requestCount() < 4)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            stop = true;
        });
        const Run run = runItems(items, 4, [&] { return stop.load(); });
        trigger.join();
        QVERIFY(!run.result);
        // The stalled bodies never complete by themselves, so the run can end this early only if
        // the cancel also breaks off transfers that are waiting for data.
        QVERIFY(clock.elapsed() < 10000);
        QCOMPARE(int(run.outcomes.size()), 20);
        int withPart = 0;
        for (int i = 0; i < 20; ++i) {
            // This holds for the 4 running transfers and equally for the 16 that had not started:
            // each gets one report with the cancel text.
            QCOMPARE(run.outcomes.at(i).calls, 1);
            QCOMPARE(QString::fromStdString(run.outcomes.at(i).error), QStringLiteral("已取消"));
            withPart += QFileInfo::exists(QString::fromStdString(items[i].dest) + ".part") ? 1 : 0;
        }
        // The part files of the running transfers stay for the next attempt.
        QCOMPARE(withPart, 4);
    }

    void serverThatCannotServeFailsItsFilesAtOnce_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("runs");   // runs sharing one book, each on its own thread
        QTest::addColumn<QString>("text");
        QTest::newRow("refused") << "refused" << 1 << QStringLiteral("无法连接到服务器：127.0.0.7");
        QTest::newRow("silent") << "silent" << 1 << QStringLiteral("服务器没有回应：127.0.0.7");
        QTest::newRow("untrusted certificate") << "untrusted" << 1 << QStringLiteral("证书校验失败：127.0.0.7");
        QTest::newRow("untrusted certificate, two runs") << "untrusted" << 2
                                                        << QStringLiteral("证书校验失败：127.0.0.7");
    }

    // One transfer finds out; the server's other files end with its text and
    // make no connection of their own, and the other server's files arrive.
    void serverThatCannotServeFailsItsFilesAtOnce()
    {
        QFETCH(QString, fault);
        QFETCH(int, runs);
        QFETCH(QString, text);
        TestEnv env;   // no extra authority: the test certificate is not trusted
        FixtureServer good(QStringLiteral("127.0.0.2"));
        dltest::serveGenerated(good);
        const bool tls = fault == QLatin1String("untrusted");
        FixtureServer bad(QStringLiteral("127.0.0.7"), tls ? FixtureServer::Scheme::Https : FixtureServer::Scheme::Http);
        // The connection is accepted but the answer is held back, so in the silent row the engine
        // itself has to give up. In the untrusted rows the handshake fails before this route
        // matters.
        bad.routePrefix(QStringLiteral("/"), FixtureRoute::bytes("late").delayHeaders(120000));
        // The refused row uses an address from refusingOrigin instead, so the bad server sees no
        // traffic there and its connection count is not checked.
        const QString badOrigin =
            fault == QLatin1String("refused") ? refusingOrigin(QStringLiteral("127.0.0.7")) : bad.origin();
        QVERIFY(!badOrigin.isEmpty());
        const QString folder = m_dir.path() + QStringLiteral("/cannot-") + QTest::currentDataTag();
        std::vector<std::vector<curlbatch::BatchItem>> lists(static_cast<size_t>(runs));
        for (int i = 0; i < 60; ++i) {
            // Even numbers stay on the good server and odd ones move to the bad one, 30 each. The
            // numbers are unique across all lists, which lets the outcomes be merged into one map
            // later.
            DownloadJob job = dltest::generatedJob(good, folder, 700 + i, i);
            if (i % 2)
                job.url = QUrl(badOrigin + dltest::generatedPath(700 + i, i));
            lists[static_cast<size_t>(i % runs)].push_back(item(job.url.toString(), job.dest, job.sha1, job.size, i));
        }
        // Declared before the threads and read after they are joined, so it outlives every run
        // that uses it.
        curlbatch::HostBook hosts;
        // Sized up front so that each thread writes its own element and the vector never moves.
        // The thread captures r by value because the loop goes on changing it.
        std::vector<Run> results(static_cast<size_t>(runs));
        std::vector<std::thread> threads;
        for (int r = 0; r < runs; ++r)
            threads.emplace_back([&, r] { results[size_t(r)] = runItemsWith(lists[size_t(r)], &hosts); });
        for (std::thread& t : threads)
            t.join();
        std::map<int, Outcome> outcomes;
        for (const Run& run : results) {
            QVERIFY(run.result);
            outcomes.insert(run.outcomes.begin(), run.outcomes.end());
        }
        // insert keeps an existing entry, so an index reported by two runs would leave fewer than
        // 60 here.
        QCOMPARE(int(outcomes.size()), 60);
        for (const auto& entry : outcomes) {
            const Outcome& o = entry.second;
            QCOMPARE(o.calls, 1);
            if (entry.first % 2) {
                QVERIFY(!o.ok);
                QCOMPARE(QString::fromStdString(o.error), text);
            } else {
                QVERIFY2(o.ok, o.error.c_str());
            }
        }
        QCOMPARE(good.requestCount(), 30);
        if (fault != QLatin1String("refused"))
            QCOMPARE(bad.connectionCount(), 1);
        // The path is arbitrary, since serverOf reduces the URL to its server. The book keeps the
        // same text that the items were given.
        QCOMPARE(QString::fromStdString(hosts.failure(curlbatch::HostBook::serverOf(badOrigin.toStdString() + "/x"))),
                 text);
        QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QVERIFY2(!path.endsWith(QLatin1String(".part")), qPrintable(path));
        }
    }

    void markedServerGetsNoConnection_data()
    {
        QTest::addColumn<bool>("markedBefore");
        QTest::newRow("marked before the run") << true;
        QTest::newRow("marked while its first transfer waits") << false;
    }

    // A server another request of the process marked unreachable: the run
    // opens no connection to it, or gives up the one waiting for its first
    // byte at once, and every file on it ends with the mark's reason.
    void markedServerGetsNoConnection()
    {
        QFETCH(bool, markedBefore);
        // A mark left by an earlier test or row would end the transfers too soon. The cache is
        // cleared again at the end for the tests that follow.
        probe::clearCache();
        FixtureServer quiet(QStringLiteral("127.0.0.8"));
        quiet.routePrefix("/", FixtureRoute::bytes("late").delayHeaders(120000));
        const QString reason = QStringLiteral("无法连接到服务器：127.0.0.8");
        if (markedBefore)
            probe::markUnreachable(QUrl(quiet.origin()), reason);
        std::vector<curlbatch::BatchItem> items;
        for (int i = 0; i < 10; ++i)
            items.push_back(item(quiet.url(QStringLiteral("/q/%1").arg(i)), m_dir.path() + QStringLiteral("/marked%1/%2").arg(markedBefore).arg(i),
                                 {}, 4, i));
        // In the second row the mark must land while a transfer waits for its first byte, so the
        // thread waits until a request has arrived. A mark set earlier would repeat the first row.
        std::thread marker([&] {
            if (markedBefore)
                return;
            while (quiet.requestCount() < 1)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            probe::markUnreachable(QUrl(quiet.origin()), reason);
        });
        const Run run = runItems(items, 8, {}, 4);
        marker.join();
        QVERIFY(run.result);
        for (int i = 0; i < 10; ++i) {
            QCOMPARE(run.outcomes.at(i).calls, 1);
            QVERIFY(!run.outcomes.at(i).ok);
            QCOMPARE(QString::fromStdString(run.outcomes.at(i).error), reason);
        }
        // One connection although four per host are allowed: the other files wait until the first
        // transfer shows whether the server answers.
        QCOMPARE(quiet.connectionCount(), markedBefore ? 0 : 1);
        probe::clearCache();
    }

    void serverNames_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("server");
        QTest::newRow("port given") << "http://127.0.0.2:8080/a/b" << "http://127.0.0.2:8080";
        // Scheme and host are put in lower case, the missing port is filled in and the query is
        // dropped, so different spellings of one server get the same name.
        QTest::newRow("http default") << "HTTP://Example.org/a?q=1" << "http://example.org:80";
        QTest::newRow("https default") << "https://example.org#x" << "https://example.org:443";
        // Login data is not part of the name, while a port that differs from the default is kept.
        QTest::newRow("user part") << "https://u:p@example.org:8443/" << "https://example.org:8443";
        QTest::newRow("ipv6") << "http://[::1]/f" << "http://[::1]:80";
    }

    // Files on one server share its fate, whatever their paths.
    void serverNames()
    {
        QFETCH(QString, url);
        QTEST(QString::fromStdString(curlbatch::HostBook::serverOf(url.toStdString())), "server");
    }

    void httpsWithTheTestAuthority()
    {
        QVERIFY2(TestCa::isValid(), qPrintable(TestCa::errorString()));
        TestEnv env;
        FixtureServer server(QStringLiteral("127.0.0.3"), FixtureServer::Scheme::Https);
        // Without the test authority the handshakes would fail, as the untrusted rows above show.
        env.pointServices({}, TestCa::caFile());
        dltest::serveGenerated(server);
        std::vector<curlbatch::BatchItem> items;
        for (int i = 0; i < 40; ++i) {
            const DownloadJob job = dltest::generatedJob(server, m_dir.path() + "/tls", 500 + i, i);
            items.push_back(item(job.url.toString(), job.dest, job.sha1, job.size, i));
        }
        const Run run = runItems(items, 24, {}, 4);
        for (int i = 0; i < 40; ++i)
            QVERIFY2(run.outcomes.at(i).ok, run.outcomes.at(i).error.c_str());
        // Reuse has to work over TLS as well: 40 files share at most 4 connections, so at most 4
        // handshakes are paid for.
        QVERIFY(server.connectionCount() <= 4);
    }
};

// The moc include below is needed because the Q_OBJECT class is defined in a .cpp file; without it
// the meta-object code would be missing at link time.
VR_TEST_MAIN(CurlBatchTest)
#include "tst_curlbatch.moc"
