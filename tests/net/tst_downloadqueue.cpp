/*
 * Runs real downloads through DownloadQueue and checks what it leaves behind: signals, row states,
 * counters, files on disk and the requests the server saw. Most tests build jobs with the helpers
 * at the top, add them, attach signal spies, call start and then wait, which has to come before
 * the results are read. Data-driven tests often repeat one scenario with a file count below and
 * above the batch threshold, so both paths must meet the same expectations. The tests share one
 * temporary directory, the process environment, the probe cache and the DownloadCenter instance,
 * so what a test changes there has to be put back.
 */
#include "net/DownloadCenter.h"
#include "net/DownloadQueue.h"
#include "net/Probe.h"
#include "tests/net/DownloadFixtures.h"
#include "tests/support/RefusingPort.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TestMain.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <memory>

// Download queues against a loopback server: the two roads, checks and
// retries, failure counts, cancel, and letting a queue go mid-run.
class DownloadQueueTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Number of the last directory name handed out. It is never reset, so no two calls of freshDir
    // in one run of the program return the same path.
    int m_folder = 0;

    // Only builds the path and does not create the directory. Each call gives a new name, run1,
    // then run2, so call it once and keep the result when several files have to share a directory.
    QString freshDir() { return m_dir.path() + QStringLiteral("/run%1").arg(++m_folder); }

    // The seed is seedBase plus the list position, so files of equal size still differ from each
    // other. A test that writes a file itself can rebuild job i's content from the size and seed
    // i, as long as seedBase stays 0.
    static QList<DownloadJob> generated(const FixtureServer& server, const QString& dir, const QList<qint64>& sizes,
                                        int seedBase = 0)
    {
        QList<DownloadJob> jobs;
        for (int i = 0; i < sizes.size(); ++i)
            jobs.append(dltest::generatedJob(server, dir, sizes.at(i), seedBase + i));
        return jobs;
    }

    // Builds a list of equal sizes. The tests join such lists with + to place a chosen number of
    // small files in front of larger or odd ones.
    static QList<qint64> repeated(int count, qint64 size)
    {
        QList<qint64> sizes;
        for (int i = 0; i < count; ++i)
            sizes.append(size);
        return sizes;
    }

    // Compares content only where a job carries a hash; without one, the file merely has to exist.
    // QVERIFY2 and QCOMPARE return from this helper alone, so after a failure here the calling
    // test is marked failed but goes on running.
    static void verifyArrived(const QList<DownloadJob>& jobs)
    {
        for (const DownloadJob& job : jobs) {
            QVERIFY2(QFileInfo::exists(job.dest), qPrintable(job.dest));
            if (!job.sha1.isEmpty())
                QCOMPARE(downloadtest::sha1(downloadtest::readAll(job.dest)), job.sha1);
        }
    }

    // Sets an environment variable for one scope and puts the earlier state back at the end of it,
    // also when a failing check returns from the test early.
    struct Env {
        QByteArray name;
        QByteArray old;
        // Tells a variable that was set but empty from one that was not set, since qgetenv returns
        // an empty array for both. Without it the destructor could not choose between restoring
        // and removing.
        bool was;
        // The old value and the set flag are read in the initializer list, before the body
        // overwrites the variable. Reading them after qputenv would save the test's own value.
        Env(const char* n, const QByteArray& value) : name(n), old(qgetenv(n)), was(qEnvironmentVariableIsSet(n))
        {
            qputenv(n, value);
        }
        ~Env()
        {
            if (was)
                qputenv(name.constData(), old);
            else
                qunsetenv(name.constData());
        }
    };

private slots:
    // Makes the first call to instance on the test's main thread, before the later test that runs
    // a queue on a worker thread can make it there.
    void initTestCase() { DownloadCenter::instance(); }
    // Keep the centre's automatic retry out of the next test.
    void cleanup() { DownloadCenter::instance()->clear(); }

    // The rows fit twice the concurrency held between 24 and 128, and a third of that per host but
    // at least 12. For example 19 gives 38, and 38 / 3 rounds down to 12; 20 gives 40 and then 13;
    // 4 is lifted to 24 and 256 is held at 128.
    void sizingRules_data()
    {
        QTest::addColumn<int>("conc");
        QTest::addColumn<int>("batchConc");
        QTest::addColumn<int>("perHost");
        QTest::newRow("4") << 4 << 24 << 12;
        QTest::newRow("19") << 19 << 38 << 12;
        QTest::newRow("20") << 20 << 40 << 13;
        QTest::newRow("32") << 32 << 64 << 21;
        QTest::newRow("64") << 64 << 128 << 42;
        QTest::newRow("256") << 256 << 128 << 42;
    }

    // The per-host figure is computed from the expected batch value and not from the function's
    // result, so a mistake in one rule does not hide or distort the check of the other.
    void sizingRules()
    {
        QFETCH(int, conc);
        QFETCH(int, batchConc);
        QFETCH(int, perHost);
        QCOMPARE(DownloadQueue::batchConcurrency(conc), batchConc);
        QCOMPARE(DownloadQueue::batchPerHost(batchConc), perHost);
    }

    // The rows sit around two limits of the average size, 512 KiB and 4 MiB. Below the first the
    // count may be twice the concurrency (8 gives 16, 1 gives 2), between them 8 gives 8 and 64
    // gives 32, and from 4 MiB on it is 20. An average of 0 means unknown and is treated like the
    // largest files.
    void poolThreads_data()
    {
        QTest::addColumn<qint64>("average");
        QTest::addColumn<int>("conc");
        QTest::addColumn<int>("threads");
        QTest::newRow("600 KiB") << qint64(600 * 1024) << 64 << 32;
        QTest::newRow("10 KiB") << qint64(10 * 1024) << 64 << 64;
        QTest::newRow("not given") << qint64(0) << 64 << 20;
        QTest::newRow("512 KiB - 1") << qint64(524287) << 8 << 16;
        QTest::newRow("4 MiB") << qint64(4194304) << 64 << 20;
        QTest::newRow("4 MiB - 1, conc 8") << qint64(4194303) << 8 << 8;
        QTest::newRow("tiny, conc 1") << qint64(1) << 1 << 2;
    }

    void poolThreads()
    {
        QFETCH(qint64, average);
        QFETCH(int, conc);
        QFETCH(int, threads);
        QCOMPARE(DownloadQueue::poolThreads(average, conc), threads);
    }

    // Each override lives in its own block, so its Env has restored the variable before the next
    // check runs. Text that is not a number ends up at the lower bound of 1, and values that are
    // too large are cut to the upper bound.
    void environmentOverrides()
    {
        {
            Env e("MARROW_CONC", "abc");
            QCOMPARE(DownloadQueue::effectiveConcurrency(64), 1);
        }
        {
            Env e("MARROW_CONC", "9999");
            QCOMPARE(DownloadQueue::effectiveConcurrency(64), 512);
        }
        // Checked outside the blocks: with the override gone, the argument has to come back
        // unchanged.
        QCOMPARE(DownloadQueue::effectiveConcurrency(7), 7);
        {
            Env e("MARROW_BATCH", "0");
            QVERIFY(!DownloadQueue::batchAllowed());
        }
        // Only the exact text 0 turns batches off. Words such as false, a doubled zero and an
        // empty value leave them on.
        for (const char* on : {"false", "00", "1", ""}) {
            Env e("MARROW_BATCH", on);
            QVERIFY2(DownloadQueue::batchAllowed(), on);
        }
        {
            // An override may go beyond the computed ceiling: the calculation stops at 128, but a
            // value from the environment is cut only at 256.
            Env e("MARROW_BATCH_CONC", "999");
            QCOMPARE(DownloadQueue::batchConcurrency(4), 256);
        }
        {
            Env e("MARROW_BATCH_HOST", "0");
            QCOMPARE(DownloadQueue::batchPerHost(128), 1);
        }
    }

    // With no jobs, finished has to be emitted inside start itself, because the count is read
    // before any event loop has run. The later wait must then return true at once instead of
    // waiting for a signal that has already passed.
    void emptyStartFinishesAtOnce()
    {
        DownloadQueue queue;
        QSignalSpy finished(&queue, &DownloadQueue::finished);
        QSignalSpy progress(&queue, &DownloadQueue::progress);
        queue.start(8);
        QCOMPARE(finished.count(), 1);
        // The arguments of finished are the number of failed files, then whether the run was
        // cancelled.
        QCOMPARE(finished.at(0).at(0).toInt(), 0);
        QCOMPARE(finished.at(0).at(1).toBool(), false);
        QVERIFY(!queue.running);
        QVERIFY(queue.wait(10));
        QCOMPARE(progress.count(), 0);
    }

    // The batch road needs at least 40 files with a known size of at most 65536 bytes. The rows
    // test both limits: 39 or 40 files, and a fortieth of 65536 or 65537 bytes. A size of 0 means
    // unknown and does not count as small. The two large files are in every row and never help to
    // reach 40.
    void roadsBySmallFileCount_data()
    {
        QTest::addColumn<QList<qint64>>("sizes");
        QTest::addColumn<bool>("batch");
        const QList<qint64> large = {300000, 200000};
        QTest::newRow("39 small") << repeated(39, 5000) + large << false;
        QTest::newRow("40 small") << repeated(40, 5000) + large << true;
        QTest::newRow("39 + one of 65536") << repeated(39, 5000) + QList<qint64>{65536} + large << true;
        QTest::newRow("39 + one of 65537") << repeated(39, 5000) + QList<qint64>{65537} + large << false;
        QTest::newRow("39 + one without size") << repeated(39, 5000) + QList<qint64>{0} + large << false;
    }

    void roadsBySmallFileCount()
    {
        QFETCH(QList<qint64>, sizes);
        QFETCH(bool, batch);
        FixtureServer server;
        dltest::serveGenerated(server);
        QList<DownloadJob> jobs = generated(server, freshDir(), sizes);
        // A job of size 0 stands for a file whose size is not known beforehand. It is pointed at a
        // real body of 1234 bytes, and its hash is cleared because it was made for the job's first
        // content; verifyArrived then checks only that this file exists.
        for (DownloadJob& job : jobs) {
            if (job.size == 0)
                job.url = QUrl(server.url(dltest::generatedPath(1234, 999)));
            if (job.size == 0)
                job.sha1.clear();
        }
        DownloadQueue queue;
        queue.addJobs(jobs);
        QSignalSpy finished(&queue, &DownloadQueue::finished);
        QSignalSpy progress(&queue, &DownloadQueue::progress);
        queue.start(8);
        QVERIFY(queue.wait(60000));
        // batchMode keeps its value after the run, so the road taken can be read once wait has
        // returned.
        QCOMPARE(bool(queue.batchMode), batch);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toInt(), 0);
        verifyArrived(jobs);
        // The last progress report has to cover the whole run: argument 0 is the number of
        // finished files, argument 2 the bytes received and argument 3 the known total.
        const QVariantList last = progress.last();
        QCOMPARE(last.at(0).toInt(), jobs.size());
        // A file without a given size adds its bytes beyond the known total.
        QCOMPARE(last.at(2).toLongLong() - (sizes.contains(0) ? 1234 : 0), last.at(3).toLongLong());
        for (const DownloadQueue::TaskRow& row : queue.rows)
            QCOMPARE(row.state, DownloadQueue::TaskRow::Done);

        // In batch mode the large files start only after the whole batch.
        const QList<FixtureRequest> requests = server.requests();
        // firstLarge starts past the end and lastSmall before the beginning, so the first match of
        // either kind replaces the start value.
        int lastSmall = -1, firstLarge = requests.size();
        for (int i = 0; i < requests.size(); ++i) {
            // The path begins with a slash, so section 0 is empty and section 2 is the second path
            // element, which holds the size. The odd fortieth file matches neither branch and does
            // not take part in the order check.
            const qint64 size = requests.at(i).path.section('/', 2, 2).toLongLong();
            if (size >= 200000)
                firstLarge = std::min(firstLarge, i);
            else if (size == 5000)
                lastSmall = i;
        }
        if (batch)
            QVERIFY(firstLarge > lastSmall);
    }

    void thousandsOfSmallFilesOnTheBatchRoad()
    {
        FixtureServer server;
        dltest::serveGenerated(server);
        QList<qint64> sizes;
        // Spreads the sizes over 1024 to 65536 bytes without random numbers, so every file counts
        // as small and each run is the same. For i = 1, 104729 % 64513 is 40216, which gives
        // 41240. The largest product, 4999 * 104729, still fits in an int.
        for (int i = 0; i < 5000; ++i)
            sizes.append(1024 + (i * 104729) % (63 * 1024 + 1));
        const QList<DownloadJob> jobs = generated(server, freshDir(), sizes);
        DownloadQueue queue;
        queue.addJobs(jobs);
        QSignalSpy finished(&queue, &DownloadQueue::finished);
        QSignalSpy failed(&queue, &DownloadQueue::jobFailed);
        queue.start(64);
        QVERIFY(queue.wait(120000));
        QVERIFY(queue.batchMode);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toInt(), 0);
        QCOMPARE(failed.count(), 0);
        QCOMPARE(queue.bytesDone.load(), queue.bytesTotal);
        verifyArrived(jobs);
        // Exactly one request per file: nothing is fetched twice, and no file falls back to a
        // second attempt.
        QCOMPARE(server.requestCount(), 5000);
        // The bound comes from the sizing rules: concurrency 64 gives a batch concurrency of 128,
        // and that allows 42 connections to one host. The 5000 files therefore have to reuse
        // connections.
        QVERIFY2(server.connectionCount() <= 42, qPrintable(QString::number(server.connectionCount())));
    }

    // A batch this large runs as several multi handles side by side; files
    // failing in different ones are each retried and counted once, and every
    // other file arrives.
    void failuresInALargeBatch()
    {
        FixtureServer server;
        dltest::serveGenerated(server);
        server.route("/gone", FixtureRoute::status(404));
        QList<DownloadJob> jobs = generated(server, freshDir(), repeated(2000, 2000));
        // Three neighbours near the start and one near the end, so that the failures do not all
        // fall into the same part of the batch. They share one address but keep their own
        // destinations.
        const QList<int> broken{1, 2, 3, 1998};
        for (int i : broken)
            jobs[i].url = QUrl(server.url("/gone"));
        DownloadQueue queue;
        queue.addJobs(jobs);
        QSignalSpy finished(&queue, &DownloadQueue::finished);
        QSignalSpy failed(&queue, &DownloadQueue::jobFailed);
        queue.start(64);
        QVERIFY(queue.wait(120000));
        QVERIFY(queue.batchMode);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toInt(), broken.size());
        // A set of destinations shows that four different files were reported, not one file
        // several times.
        QSet<QString> failedDests;
        for (const QList<QVariant>& signal : failed)
            failedDests.insert(signal.at(0).toString());
        QCOMPARE(failedDests.size(), broken.size());
        QList<DownloadJob> good;
        for (int i = 0; i < jobs.size(); ++i) {
            if (broken.contains(i)) {
                QVERIFY(failedDests.contains(jobs.at(i).dest));
                QCOMPARE(queue.rows.at(i).state, DownloadQueue::TaskRow::Failed);
                QVERIFY(!QFileInfo::exists(jobs.at(i).dest));
            } else {
                QCOMPARE(queue.rows.at(i).state, DownloadQueue::TaskRow::Done);
                good.append(jobs.at(i));
            }
        }
        verifyArrived(good);
        // finishedCount includes failed files, so it reaches the full 2000 although only 1996
        // arrived.
        QCOMPARE(queue.finishedCount, jobs.size());
        // Three engine attempts and one more through the single-file path each.
        QCOMPARE(dltest::requestsFor(server, "/gone"), 4 * broken.size());
    }

    void validFilesAreNotFetched_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("per-file road") << 10;
        QTest::newRow("batch road") << 60;
    }

    void validFilesAreNotFetched()
    {
        QFETCH(int, count);
        FixtureServer server;
        dltest::serveGenerated(server);
        const QList<DownloadJob> jobs = generated(server, freshDir(), repeated(count, 3000));
        // Writes the files at even positions beforehand. The seed i matches the one generated gave
        // to job i, so the content passes the hash check and the queue has no reason to fetch it.
        for (int i = 0; i < count; i += 2)
            QVERIFY(dltest::writeFile(jobs.at(i).dest, downloadtest::blob(3000, i)));
        DownloadQueue queue;
        queue.addJobs(jobs);
        queue.start(8);
        QVERIFY(queue.wait(30000));
        QCOMPARE(queue.failed, 0);
        // Both counts are even, so exactly half is left to fetch: 5 of 10 or 30 of 60. The loop
        // below also makes sure that the requests were not for the files already there.
        QCOMPARE(server.requestCount(), count / 2);
        for (int i = 0; i < count; i += 2)
            QCOMPARE(dltest::requestsFor(server, jobs.at(i).url.path()), 0);
        verifyArrived(jobs);
    }

    void serverThatCannotServeEndsTheBatchWithItsReason_data()
    {
        QTest::addColumn<bool>("untrusted");
        QTest::addColumn<QString>("text");
        QTest::newRow("untrusted certificate") << true << QStringLiteral("证书校验失败：127.0.0.1");
        QTest::newRow("refused connection") << false << QStringLiteral("无法连接到服务器：127.0.0.1");
    }

    // Every file of the server fails with the server's own reason after one
    // connection, nothing is fetched again one by one, nothing is left at
    // the destinations, and the other server's files arrive.
    void serverThatCannotServeEndsTheBatchWithItsReason()
    {
        QFETCH(bool, untrusted);
        QFETCH(QString, text);
        TestEnv env;   // no extra authority: the test certificate is not trusted
        probe::clearCache();
        FixtureServer good(QStringLiteral("127.0.0.2"));
        dltest::serveGenerated(good);
        FixtureServer secure(QStringLiteral("127.0.0.1"), FixtureServer::Scheme::Https);
        dltest::serveGenerated(secure);
        const QString badOrigin = untrusted ? secure.origin() : refusingOrigin(QStringLiteral("127.0.0.1"));
        // An empty origin would leave the jobs without a host, and they would then fail for
        // another reason than the one tested.
        QVERIFY(!badOrigin.isEmpty());
        const QString dir = freshDir();
        QList<DownloadJob> jobs = generated(good, dir, repeated(60, 900));
        // Moves every fourth file to the bad server: positions 0, 4 and so on up to 56, 15 of the
        // 60. The other 45 stay on the good server, which has its own address so that the reason
        // text can name only the bad host.
        for (int i = 0; i < jobs.size(); i += 4)
            jobs[i].url = QUrl(badOrigin + dltest::generatedPath(900, i));
        DownloadQueue queue;
        queue.addJobs(jobs);
        QSignalSpy finished(&queue, &DownloadQueue::finished);
        QSignalSpy failed(&queue, &DownloadQueue::jobFailed);
        queue.start(8);
        QVERIFY(queue.wait(60000));
        QVERIFY(queue.batchMode);
        QCOMPARE(finished.at(0).at(0).toInt(), 15);
        QCOMPARE(failed.count(), 15);
        for (const QList<QVariant>& f : qAsConst(failed))
            QCOMPARE(f.at(1).toString(), text);
        for (int i = 0; i < jobs.size(); ++i) {
            if (i % 4) {
                QVERIFY2(QFileInfo::exists(jobs.at(i).dest), qPrintable(jobs.at(i).dest));
                continue;
            }
            // The row and the signal carry the same text here, because the reason belongs to the
            // server and not to a single file.
            QCOMPARE(queue.rows.at(i).error, text);
            QVERIFY(!QFileInfo::exists(jobs.at(i).dest));
            // Partial files must be gone as well, under both suffixes used for unfinished
            // downloads.
            QVERIFY(!QFileInfo::exists(jobs.at(i).dest + QStringLiteral(".part")));
            QVERIFY(!QFileInfo::exists(jobs.at(i).dest + QStringLiteral(".tdl-part")));
        }
        QCOMPARE(good.requestCount(), 45);
        // One connection for 15 files shows that the refused certificate was remembered and not
        // tried again per file. A refused connection has no server that could count it, so this is
        // checked only for the certificate.
        if (untrusted)
            QCOMPARE(secure.connectionCount(), 1);
        probe::clearCache();
    }

    void unreachableMirrorGivesWayToTheOfficialHost_data()
    {
        QTest::addColumn<bool>("silent");
        QTest::newRow("mirror refuses") << false;
        QTest::newRow("mirror stays silent") << true;
    }

    // A small repair (the per-file road): the official host's requests come
    // long before the 45 s low-speed limit could end anything, and both
    // files arrive from it.
    void unreachableMirrorGivesWayToTheOfficialHost()
    {
        QFETCH(bool, silent);
        TestEnv env;
        probe::clearCache();
        FixtureServer official(QStringLiteral("127.0.0.2"));
        dltest::serveGenerated(official);
        FixtureServer quiet(QStringLiteral("127.0.0.3"));
        // Headers held back for 120 s outlast the 45 s low-speed limit, so only an earlier
        // decision to leave the mirror can pass the time check below.
        quiet.routePrefix(QStringLiteral("/"), FixtureRoute::bytes("late").delayHeaders(120000));
        const QString mirror = silent ? quiet.origin() : refusingOrigin(QStringLiteral("127.0.0.3"));
        QVERIFY(!mirror.isEmpty());
        // The jobs name the official server's addresses. Registering it together with the mirror
        // lets the queue try the mirror first and come back to the official host.
        env.pointServices(QJsonObject{{QStringLiteral("gameLibraries"), official.origin()},
                                      {QStringLiteral("bmclapi"), mirror}});
        const QList<DownloadJob> jobs = generated(official, freshDir(), {5000, 7000});
        DownloadQueue queue;
        queue.addJobs(jobs);
        QSignalSpy finished(&queue, &DownloadQueue::finished);
        const qint64 start = FixtureServer::nowMs();
        queue.start(8);
        QVERIFY(queue.wait(120000));
        QVERIFY(!queue.batchMode);
        QCOMPARE(finished.at(0).at(0).toInt(), 0);
        verifyArrived(jobs);
        // One request per file: the switch to the official host must not fetch anything twice.
        QCOMPARE(official.requestCount(), 2);
        const qint64 firstOfficial = official.requests().first().arrivalMs - start;
        QVERIFY2(firstOfficial < 20000, qPrintable(QString::number(firstOfficial)));
        // At least one connection proves that the mirror was really tried, and at most two means
        // no more than one for each of the two files.
        if (silent)
            QVERIFY(quiet.connectionCount() >= 1 && quiet.connectionCount() <= 2);
        // The verdict has to stay after the run, so that later downloads can skip the mirror. It
        // is cleared right after this check to keep it out of other tests.
        QVERIFY(probe::isUnreachable(QUrl(mirror)));
        probe::clearCache();
    }

    void faultyFileOnTheBatchRoad_data()
    {
        QTest::addColumn<bool>("shortBody");
        QTest::addColumn<int>("requests");
        // The single-file path fetches a file that arrived spoiled once more.
        QTest::newRow("one byte short") << true << 5;
        QTest::newRow("not found") << false << 4;
    }

    // The engine tries three times, then the single-file path; the row
    // keeps the detailed text, the signal the generic one.
    void faultyFileOnTheBatchRoad()
    {
        QFETCH(bool, shortBody);
        QFETCH(int, requests);
        FixtureServer server;
        dltest::serveGenerated(server);
        QList<DownloadJob> jobs = generated(server, freshDir(), repeated(45, 1000));
        // The body is the file's right content without its last byte, so the size check alone has
        // to catch it. With 45 small files the batch road is taken even though one of them is
        // broken.
        if (shortBody)
            server.route("/bad", FixtureRoute::bytes(downloadtest::blob(1000, 7).left(999)));
        else
            server.route("/bad", FixtureRoute::status(404));
        jobs[7].url = QUrl(server.url("/bad"));
        DownloadQueue queue;
        queue.addJobs(jobs);
        QStringList rowErrors;
        // Collects each error text that row 7 shows on the way. The final row holds only the last
        // one, while the text of the batch engine comes first and is compared below.
        connect(&queue, &DownloadQueue::taskChanged, this, [&](int index, qlonglong, int, const QString& error) {
            if (index == 7 && !error.isEmpty())
                rowErrors.append(error);
        });
        QSignalSpy finished(&queue, &DownloadQueue::finished);
        QSignalSpy failed(&queue, &DownloadQueue::jobFailed);
        queue.start(8);
        QVERIFY(queue.wait(30000));
        QVERIFY(queue.batchMode);
        QCOMPARE(finished.at(0).at(0).toInt(), 1);
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.at(0).at(0).toString(), jobs.at(7).dest);
        QCOMPARE(failed.at(0).at(1).toString(), QStringLiteral("下载失败"));
        QCOMPARE(queue.rows.at(7).state, DownloadQueue::TaskRow::Failed);
        QVERIFY(!queue.rows.at(7).error.isEmpty());
        // Three engine attempts and one through the single-file path make 4 for the missing file.
        // The short file arrives spoiled there and is fetched once more, which makes 5.
        QCOMPARE(dltest::requestsFor(server, "/bad"), requests);
        if (shortBody)
            QCOMPARE(rowErrors.first(), QStringLiteral("大小不符（999/1000）"));
        else
            QCOMPARE(rowErrors.first(), QStringLiteral("下载失败"));
        QVERIFY(!QFileInfo::exists(jobs.at(7).dest));
    }

    // The job has no hash, so the given size is the only thing that shows the missing byte. On
    // this road the signal carries the row's own detailed text, unlike on the batch road.
    void shortFileOnThePerFileRoad()
    {
        FixtureServer server;
        server.route("/short", FixtureRoute::bytes(downloadtest::blob(200000, 1).left(199999)));
        DownloadJob job;
        job.url = QUrl(server.url("/short"));
        job.dest = freshDir() + "/short.bin";
        job.size = 200000;
        DownloadQueue queue;
        queue.addJob(job);
        QSignalSpy failed(&queue, &DownloadQueue::jobFailed);
        queue.start(4);
        QVERIFY(queue.wait(30000));
        QVERIFY(!queue.batchMode);
        QCOMPARE(queue.failed, 1);
        QCOMPARE(queue.rows.at(0).state, DownloadQueue::TaskRow::Failed);
        QVERIFY(!queue.rows.at(0).error.isEmpty());
        QCOMPARE(failed.at(0).at(1).toString(), queue.rows.at(0).error);
        QVERIFY(!QFileInfo::exists(job.dest));
    }

    void failureCountsAreExact_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("per-file road") << 10;
        QTest::newRow("batch road") << 50;
    }

    void failureCountsAreExact()
    {
        QFETCH(int, count);
        FixtureServer server;
        dltest::serveGenerated(server);
        QList<DownloadJob> jobs = generated(server, freshDir(), repeated(count, 2000));
        // All three positions are below 10, so they exist in the short list too. Each gets an
        // address of its own, and the failures cannot be merged into one.
        for (int i : {1, 4, 8})
            jobs[i].url = QUrl(server.url(QStringLiteral("/missing/%1").arg(i)));
        DownloadQueue queue;
        queue.addJobs(jobs);
        QSignalSpy finished(&queue, &DownloadQueue::finished);
        QSignalSpy failed(&queue, &DownloadQueue::jobFailed);
        queue.start(8);
        QVERIFY(queue.wait(30000));
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toInt(), 3);
        QCOMPARE(failed.count(), 3);
        // Failed files count as finished, otherwise the run would never reach its end.
        QCOMPARE(queue.finishedCount, count);
        for (int i = 0; i < count; ++i)
            QCOMPARE(queue.rows.at(i).state, (i == 1 || i == 4 || i == 8) ? DownloadQueue::TaskRow::Failed
                                                                           : DownloadQueue::TaskRow::Done);
    }

    void sameDestinationIsFetchedOnce_data()
    {
        QTest::addColumn<int>("others");
        QTest::newRow("per-file road") << 3;
        QTest::newRow("batch road") << 45;
    }

    void sameDestinationIsFetchedOnce()
    {
        QFETCH(int, others);
        FixtureServer server;
        dltest::serveGenerated(server);
        QList<DownloadJob> jobs = generated(server, freshDir(), repeated(others, 4000));
        // Two more jobs with the address and destination of the third file. They must not be
        // written by a second transfer at the same time, yet each still has its own row and is
        // counted: 3 + 2 = 5 finished files for one request.
        jobs.append(jobs.at(2));
        jobs.append(jobs.at(2));
        DownloadQueue queue;
        queue.addJobs(jobs);
        QSignalSpy finished(&queue, &DownloadQueue::finished);
        queue.start(8);
        QVERIFY(queue.wait(30000));
        QCOMPARE(finished.at(0).at(0).toInt(), 0);
        QCOMPARE(queue.finishedCount, others + 2);
        QCOMPARE(dltest::requestsFor(server, jobs.at(2).url.path()), 1);
        for (const DownloadQueue::TaskRow& row : queue.rows)
            QCOMPARE(row.state, DownloadQueue::TaskRow::Done);
        verifyArrived(jobs);
    }

    // Destinations that are not a clean absolute path of a file. The two with %1 lead back to the
    // existing file inside the test directory once the directory is filled in.
    void unconfinedDestinationsAreRefused_data()
    {
        QTest::addColumn<QString>("dest");
        QTest::newRow("relative") << QStringLiteral("victim.txt");
        QTest::newRow("dot-dot") << QStringLiteral("%1/sub/../victim.txt");
        QTest::newRow("dot") << QStringLiteral("%1/./victim.txt");
        QTest::newRow("empty") << QString();
        QTest::newRow("root") << QStringLiteral("/");
    }

    void unconfinedDestinationsAreRefused()
    {
        QFETCH(QString, dest);
        const QString dir = freshDir();
        const QString victim = dir + "/victim.txt";
        QVERIFY(dltest::writeFile(victim, "keep me"));
        // The other rows have no placeholder and are left as they are; arg would only print a
        // warning for them.
        if (dest.contains("%1"))
            dest = dest.arg(dir);
        FixtureServer server;
        dltest::serveGenerated(server);
        DownloadJob bad = dltest::generatedJob(server, dir, 100, 1);
        bad.dest = dest;
        const DownloadJob good = dltest::generatedJob(server, dir, 100, 2);
        DownloadQueue queue;
        queue.addJob(bad);
        queue.addJob(good);
        QSignalSpy failed(&queue, &DownloadQueue::jobFailed);
        const QString oldCwd = QDir::currentPath();
        // Makes the relative name point at the existing file, so that a queue accepting it would
        // really overwrite that file and the content check would notice.
        QDir::setCurrent(dir);
        queue.start(4);
        // The result is kept instead of being checked at once, because a failing QVERIFY would
        // return before the old working directory is restored.
        const bool ended = queue.wait(30000);
        QDir::setCurrent(oldCwd);
        QVERIFY(ended);
        QCOMPARE(queue.failed, 1);
        QCOMPARE(queue.rows.at(0).state, DownloadQueue::TaskRow::Failed);
        QCOMPARE(queue.rows.at(0).error, QStringLiteral("目标路径无效"));
        QCOMPARE(failed.count(), 1);
        QCOMPARE(queue.rows.at(1).state, DownloadQueue::TaskRow::Done);
        QCOMPARE(downloadtest::readAll(victim), QByteArray("keep me"));
        // The path is refused before anything is sent, and the good job next to it still
        // completes.
        QCOMPARE(dltest::requestsFor(server, bad.url.path()), 0);
    }

    // With the large file added, 3 small files stay on the per-file road, 41 make a batch, and
    // 1500 make one that is split into several slices.
    void hungServerEndsShortlyAfterCancel_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("per-file road") << 3;
        QTest::newRow("batch road") << 41;
        QTest::newRow("batch in slices") << 1500;
    }

    void hungServerEndsShortlyAfterCancel()
    {
        QFETCH(int, count);
        FixtureServer server;
        server.routePrefix("/hang/", FixtureRoute::bytes(downloadtest::blob(60000, 3)).stall(100, -1));
        QList<DownloadJob> jobs;
        for (int i = 0; i < count; ++i) {
            DownloadJob job;
            job.url = QUrl(server.url(QStringLiteral("/hang/%1").arg(i)));
            // freshDir is called for every file because all of them have the same name. In one
            // directory they would share a destination and be fetched only once.
            job.dest = freshDir() + "/h.bin";
            job.size = 60000;
            jobs.append(job);
        }
        DownloadJob large = jobs.first();
        large.size = 600000;
        large.dest = freshDir() + "/large.bin";
        jobs.append(large);
        DownloadQueue queue;
        queue.addJobs(jobs);
        QSignalSpy finished(&queue, &DownloadQueue::finished);
        queue.start(4);
        // Cancels only after transfers have reached the server, so that the test covers running
        // transfers and not just waiting ones.
        QVERIFY(server.waitForRequests(3));
        QElapsedTimer clock;
        clock.start();
        queue.cancel();
        // ThreadSanitizer slows every transfer's thread several times over.
#if defined(__SANITIZE_THREAD__)
        const qint64 limitMs = 10000;
#else
        const qint64 limitMs = 2500;
#endif
        // Waits four times as long as allowed, so a slow end is reported with its measured time by
        // the check below and not just as a timeout.
        QVERIFY(queue.wait(limitMs * 4));
        const qint64 ms = clock.elapsed();
        QVERIFY2(ms < limitMs, qPrintable(QString::number(ms)));
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(1).toBool(), true);
        // Cancelled files are counted as failed in the finished signal, so the number equals that
        // of all jobs.
        QCOMPARE(finished.at(0).at(0).toInt(), jobs.size());
        // Stays longer than the 1200 ms of the cancel watchdog, so that a second finished signal
        // from it would be seen.
        QTest::qWait(1500);
        QCOMPARE(finished.count(), 1);
        for (const DownloadQueue::TaskRow& row : queue.rows)
            QCOMPARE(row.state, DownloadQueue::TaskRow::Cancelled);
    }

    // Workers that do not report in time: the watchdog ends the run with the
    // unreported files counted as cancelled, and late reports change no count.
    void watchdogEndsARunWhoseWorkersAreLate()
    {
        FixtureServer server;
        dltest::serveGenerated(server);
        server.routePrefix("/hang/", FixtureRoute::bytes(downloadtest::blob(60000, 3)).stall(100, -1));
        const QString dir = freshDir();
        const DownloadJob arrived = dltest::generatedJob(server, dir, 3000, 1);
        // This file is valid before the start, so it is done without a transfer while the three
        // others hang.
        QVERIFY(dltest::writeFile(arrived.dest, downloadtest::blob(3000, 1)));
        QList<DownloadJob> jobs = {arrived};
        for (int i = 0; i < 3; ++i) {
            DownloadJob job;
            job.url = QUrl(server.url(QStringLiteral("/hang/%1").arg(i)));
            job.dest = dir + QStringLiteral("/late%1.bin").arg(i);
            job.size = 60000;
            jobs.append(job);
        }
        DownloadQueue queue;
        queue.addJobs(jobs);
        QSignalSpy finished(&queue, &DownloadQueue::finished);
        QSignalSpy failed(&queue, &DownloadQueue::jobFailed);
        queue.start(4);
        QVERIFY(server.waitForRequests(3));
        // Row 0 has to be done before the cancel. Otherwise it could be counted as cancelled too,
        // and the result would be 4 instead of 3.
        QTRY_COMPARE(queue.rows.at(0).state, DownloadQueue::TaskRow::Done);
        queue.cancel();
        // Must come after cancel, so that the shortened time is the one that counts. The timer
        // then fires as soon as wait runs the event loop.
        queue.cancelWatchdog.start(0);   // as if 1200 ms had passed without a report
        QVERIFY(queue.wait(5000));
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toInt(), 3);
        QCOMPARE(finished.at(0).at(1).toBool(), true);
        QCOMPARE(failed.count(), 3);
        // Gives the late workers time to report. The counts compared afterwards must still be 4
        // finished, of which 3 failed.
        QTest::qWait(1500);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(queue.finishedCount, 4);
        QCOMPARE(queue.failed, 3);
        for (int i = 1; i < 4; ++i)
            QCOMPARE(queue.rows.at(i).state, DownloadQueue::TaskRow::Cancelled);
    }

    void deletingMidRunIsSafe()
    {
        FixtureServer server;
        server.routePrefix("/slow/", FixtureRoute::bytes(downloadtest::blob(300000, 5)).throttle(200000));
        auto* queue = new DownloadQueue;
        for (int i = 0; i < 4; ++i) {
            DownloadJob job;
            job.url = QUrl(server.url(QStringLiteral("/slow/%1").arg(i)));
            job.dest = freshDir() + "/s.bin";
            job.size = 300000;
            queue->addJob(job);
        }
        queue->start(4);
        // Bytes have to be arriving before the delete, otherwise the queue might be destroyed with
        // no worker in a transfer.
        QTRY_VERIFY(queue->bytesDone.load() > 0);
        // Holds on to the state that workers share with the queue, so it can still be read after
        // the queue is gone. The cleared alive flag tells late workers that there is no queue to
        // report to.
        const auto shared = queue->shared();
        delete queue;
        QVERIFY(!shared->alive.load());
        QTest::qWait(300);   // stray posts from late workers must find nothing
    }

    void releaseAsyncMidRunIsSafe()
    {
        FixtureServer server;
        server.routePrefix("/slow/", FixtureRoute::bytes(downloadtest::blob(300000, 5)).stall(1000, -1));
        QObject parent;
        auto* queue = new DownloadQueue(&parent);
        for (int i = 0; i < 50; ++i) {
            DownloadJob job;
            job.url = QUrl(server.url(QStringLiteral("/slow/%1").arg(i)));
            job.dest = freshDir() + "/s.bin";
            // 45 small files are enough for the batch road, and the last five are large, so the
            // queue is released with files of both kinds still open.
            job.size = i < 45 ? 3000 : 300000;
            queue->addJob(job);
        }
        // Has to be attached before the release, because the queue deletes itself afterwards and
        // the pointer must not be used once that has happened.
        QSignalSpy destroyed(queue, &QObject::destroyed);
        queue->start(4);
        QVERIFY(server.waitForRequests(3));
        queue->releaseAsync();
        // The queue must leave its parent at once. If it stayed a child, the end of the parent
        // would delete it directly, in the middle of the run.
        QVERIFY(!queue->parent());
        QTRY_COMPARE_WITH_TIMEOUT(destroyed.count(), 1, 10000);
    }

    void startedAndWaitedOnAWorkerThread()
    {
        FixtureServer server;
        dltest::serveGenerated(server);
        const QList<DownloadJob> jobs = generated(server, freshDir(), repeated(50, 2000) + QList<qint64>{100000});
        std::atomic<bool> done{false};
        int failedCount = -1;
        bool waited = false;
        bool batch = false;
        // The queue is created inside the lambda, so it belongs to the worker thread and its wait
        // runs there. Results are copied out and checked on the test thread. The plain variables
        // are written before done is set and read only after the thread has ended.
        QThread* worker = QThread::create([&] {
            DownloadQueue queue;
            queue.title = QStringLiteral("worker");
            queue.addJobs(jobs);
            queue.start(8);
            waited = queue.wait(60000);
            failedCount = queue.failed;
            batch = queue.batchMode;
            done = true;
        });
        worker->start();
        // The queue's registration waits for this thread's event loop.
        QTRY_VERIFY_WITH_TIMEOUT(done.load(), 60000);
        // Called only after done is set. Blocking here earlier would stop this thread's event
        // loop, which the queue on the worker thread still needs.
        worker->wait();
        delete worker;
        QVERIFY(waited);
        QVERIFY(batch);
        QCOMPARE(failedCount, 0);
        verifyArrived(jobs);
    }
};

// The class with Q_OBJECT is defined in this source file, so the generated moc code is included
// after it, where the full definition is known.
VR_TEST_MAIN(DownloadQueueTest)
#include "tst_downloadqueue.moc"
