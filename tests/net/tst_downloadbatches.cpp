/*
 * Tests when the download centre treats queues as one batch, when it reports the end of that
 * batch, and what happens to files that failed, were cancelled or were paused. The tests start
 * real queues against a loopback server and follow the centre through its signals, its members and
 * the server's request counts. They share the centre that dc() returns, so init() demands that it
 * is empty and cleanup() lets it settle; a batch left open would mix with the next test. Many
 * checks rest on elapsed time, so the waits are part of what is tested.
 */
#include "tests/net/CenterFixtures.h"
#include "tests/support/TestMain.h"

#include <QFileInfo>
#include <QSignalSpy>

#include <atomic>
#include <memory>

using namespace centretest;

// The download centre's batches over real queues: continuing a batch,
// one report per batch, pause and resume, and the one automatic retry.
class DownloadBatchesTest : public QObject {
    Q_OBJECT

    Scratch m_s;

private slots:
    // Makes sure the centre exists before the first queue does; it also has to notice queues that
    // a test creates directly with new.
    void initTestCase() { dc(); }

    void init() { QVERIFY(startsEmpty()); }

    void cleanup() { QVERIFY(settle()); }

    // The two gaps lie on either side of the time for which an idle centre still lets a new queue
    // join the old batch.
    void aQueueSoonAfterContinuesTheBatch_data()
    {
        QTest::addColumn<int>("gapMs");
        QTest::addColumn<bool>("continues");
        QTest::newRow("500 ms") << 500 << true;
        QTest::newRow("900 ms") << 900 << false;
    }

    void aQueueSoonAfterContinuesTheBatch()
    {
        QFETCH(int, gapMs);
        QFETCH(bool, continues);
        FixtureServer server;
        dltest::serveGenerated(server);
        QSignalSpy finished(dc(), &DownloadCenter::batchFinished);
        DownloadQueue* first = startQueue({dltest::generatedJob(server, m_s.freshDir(), 2000, 1)}, "first");
        QSignalSpy firstDone(first, &DownloadQueue::finished);
        // The stage text serves as a second witness beside the batch id: it survives if the batch
        // continues and is empty if a new one began.
        dc()->setStage(QStringLiteral("正在安装"));
        const int batch = dc()->m_batchId;
        QVERIFY(firstDone.wait(10000));
        QVERIFY(!dc()->isBusy());
        // The gap runs from the end of the first queue, since the wait above returns on its
        // finished signal.
        QTest::qWait(gapMs);
        DownloadQueue* second = startQueue({dltest::generatedJob(server, m_s.freshDir(), 2000, 2)}, "second");
        QSignalSpy secondDone(second, &DownloadQueue::finished);
        QCOMPARE(dc()->m_batchId == batch, continues);
        QCOMPARE(dc()->m_stage.isEmpty(), !continues);
        // The finished source of the first queue is dropped either way.
        QCOMPARE(dc()->sources().size(), 1);
        QVERIFY(secondDone.wait(10000));
        // A continued batch reports once for both queues; separate batches report once each. The
        // longer wait that follows would catch a late extra report.
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), continues ? 1 : 2, 5000);
        QTest::qWait(1800);
        QCOMPARE(finished.count(), continues ? 1 : 2);
    }

    void cancelAllStartsANewBatchNextTime()
    {
        FixtureServer server;
        server.routePrefix("/hang/", FixtureRoute::bytes(downloadtest::blob(50000, 1)).stall(10, -1));
        dltest::serveGenerated(server);
        // The bodies stall after 10 bytes, so both files are still under way when cancelAll() is
        // called.
        startQueue(m_s.jobsAt(server, paths("/hang/", 2), 50000));
        QVERIFY(server.waitForRequests(2));
        const int batch = dc()->m_batchId;
        dc()->cancelAll();
        QTRY_VERIFY_WITH_TIMEOUT(!dc()->isBusy(), 5000);
        DownloadQueue* next = startQueue({dltest::generatedJob(server, m_s.freshDir(), 2000, 2)});
        QSignalSpy nextDone(next, &DownloadQueue::finished);
        // The new queue starts as soon as the centre is idle, which after a normal end would
        // continue the batch. Cancelling rules that out, and the cancelled flag must not carry
        // over to the new batch.
        QVERIFY(dc()->m_batchId != batch);
        QVERIFY(!dc()->m_batchCancelled);
        QVERIFY(nextDone.wait(10000));
        QCOMPARE(nextDone.at(0).at(0).toInt(), 0);
    }

    // The destroyed signal of a queue that already finished must not end the
    // batch a second time, even after the end-of-batch check has run.
    void batchFinishedOncePerBatch()
    {
        FixtureServer server;
        dltest::serveGenerated(server);
        QSignalSpy finished(dc(), &DownloadCenter::batchFinished);
        // Created by hand, so that the test decides when the queue is destroyed: here only after
        // the batch has been reported.
        auto* queue = new DownloadQueue;
        queue->addJob(dltest::generatedJob(server, m_s.freshDir(), 2000, 1));
        queue->start(4);
        QVERIFY(queue->wait(10000));
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 4000);
        QCOMPARE(finished.at(0).at(0).toInt(), 0);
        delete queue;
        QTest::qWait(2000);
        QCOMPARE(finished.count(), 1);
    }

    void failuresAreRetriedOnce_data()
    {
        QTest::addColumn<bool>("recovers");
        QTest::newRow("still missing") << false;
        QTest::newRow("recovers") << true;
    }

    void failuresAreRetriedOnce()
    {
        QFETCH(bool, recovers);
        FixtureServer server;
        dltest::serveGenerated(server);
        const QStringList bad = paths("/bad/", 3);
        // Missing until the first queue has ended; then present when it recovers.
        auto present = std::make_shared<std::atomic<bool>>(false);
        for (const QString& path : bad) {
            // The handler holds its own shared pointer, so the flag lives as long as the route
            // does. It is atomic because the test changes it while the server may be answering.
            server.route(path, FixtureRoute::handler([present](const FixtureRequest&) {
                FixtureResponse r;
                if (present->load())
                    r.body = downloadtest::blob(3000, 9);
                else
                    r.status = 404;
                return r;
            }));
        }
        const QList<DownloadJob> good = {dltest::generatedJob(server, m_s.freshDir(), 3000, 1),
                                         dltest::generatedJob(server, m_s.freshDir(), 3000, 2)};
        QSignalSpy finished(dc(), &DownloadCenter::batchFinished);
        DownloadQueue* queue = startQueue(good + m_s.jobsAt(server, bad, 3000), QStringLiteral("模组"));
        QSignalSpy queueDone(queue, &DownloadQueue::finished);
        QVERIFY(queueDone.wait(10000));
        QCOMPARE(queueDone.at(0).at(0).toInt(), 3);
        // A single queue may ask for a file more than once, so later checks look for more requests
        // than this and not for an exact number.
        const int firstTries = dltest::requestsFor(server, bad.at(0));
        QVERIFY(firstTries >= 1);
        present->store(recovers);
        // By now the centre has decided on the retry but has not started it. The batch must not be
        // reported yet, or listeners would hear of three failures that may still be repaired.
        QTest::qWait(1900);
        QCOMPARE(finished.count(), 0);
        QVERIFY(dc()->m_autoRetried);
        // 700 ms later a queue with the same title takes the three files again.
        QTRY_VERIFY_WITH_TIMEOUT(dc()->isBusy() || dltest::requestsFor(server, bad.at(0)) > firstTries, 3000);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 8000);
        // The report carries the number of files still failing after the retry: 0 if they
        // recovered, otherwise all 3.
        QCOMPARE(finished.at(0).at(0).toInt(), recovers ? 0 : 3);
        // Three and not five: the retry queue holds only the failed files, and the two good ones
        // are not fetched again.
        QCOMPARE(dc()->taskCount(), 3);
        QCOMPARE(dc()->groups().at(0).title, QStringLiteral("模组"));
        QVERIFY(dltest::requestsFor(server, bad.at(0)) > firstTries);
        const int allTries = server.requestCount();
        // No second automatic retry.
        QTest::qWait(3000);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(server.requestCount(), allTries);
        QCOMPARE(dltest::requestsFor(server, good.at(0).url.path()), 1);
    }

    void pauseAndResumeRequeueOnlyUnfinishedRows()
    {
        FixtureServer server;
        dltest::serveGenerated(server);
        const QStringList hung = paths("/hang/", 2);
        for (const QString& path : hung)
            server.route(path, FixtureRoute::bytes(downloadtest::blob(50000, 4)).stall(10, -1));
        const QList<DownloadJob> quick = {dltest::generatedJob(server, m_s.freshDir(), 3000, 1),
                                          dltest::generatedJob(server, m_s.freshDir(), 3000, 2),
                                          dltest::generatedJob(server, m_s.freshDir(), 3000, 3)};
        QSignalSpy finished(dc(), &DownloadCenter::batchFinished);
        startQueue(quick + m_s.jobsAt(server, hung, 50000), QStringLiteral("整合包"));
        // With three files finished and five requests seen, exactly the two stalled files are open
        // when pause() is called.
        QTRY_COMPARE_WITH_TIMEOUT(dc()->finishedCount(), 3, 10000);
        QVERIFY(server.waitForRequests(5));

        dc()->pause();
        QVERIFY(dc()->m_paused);
        QCOMPARE(dc()->m_pausedJobs.size(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(!dc()->isBusy(), 5000);
        QVERIFY(dc()->m_paused);
        // A paused batch is not retried by itself.
        QTest::qWait(2600);
        QCOMPARE(server.requestCount(), 5);

        // The routes are replaced while the batch is paused, so that the resumed requests get
        // complete bodies and can finish.
        for (const QString& path : hung)
            server.route(path, FixtureRoute::bytes(downloadtest::blob(50000, 4)));
        QVERIFY(dc()->resume());
        QVERIFY(!dc()->m_paused);
        QVERIFY(dc()->isBusy());
        // The resumed queue holds only the two unfinished files but keeps the title of the paused
        // one.
        QCOMPARE(dc()->taskCount(), 2);
        QCOMPARE(dc()->title(), QStringLiteral("整合包"));
        QTRY_VERIFY_WITH_TIMEOUT(!dc()->isBusy(), 10000);
        QCOMPARE(dc()->finishedCount(), 2);
        for (const DownloadJob& job : quick)
            QCOMPARE(dltest::requestsFor(server, job.url.path()), 1);
        // Two requests for each: the one that stalled and the one after resume().
        for (const QString& path : hung)
            QCOMPARE(dltest::requestsFor(server, path), 2);
        // The paused jobs were used up by the first resume(), so with nothing left to restart the
        // call returns false.
        QVERIFY(!dc()->resume());
    }

};

VR_TEST_MAIN(DownloadBatchesTest)
#include "tst_downloadbatches.moc"
