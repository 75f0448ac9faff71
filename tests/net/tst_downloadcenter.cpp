/*
 * Checks the figures the download centre shows for running and finished queues: titles, groups,
 * file and byte totals, speed, remaining time and stage text. Apart from the stage test, each one
 * feeds the centre with real queues whose server routes stall, slow down or answer in full, and
 * then reads the totals. The centre is shared between tests, so init() requires it to be empty and
 * cleanup() waits until it has settled. Figures that change while a queue runs are mostly polled
 * with a time limit instead of being read once.
 */
#include "tests/net/CenterFixtures.h"
#include "tests/support/TestMain.h"

#include <QFileInfo>
#include <QSignalSpy>

using namespace centretest;

// The download centre over real queues and a loopback server: the batch
// view, counts, speed and settling the rows of vanished queues.
class DownloadCenterTest : public QObject {
    Q_OBJECT

    Scratch m_s;

private slots:
    void initTestCase() { dc(); }

    void init() { QVERIFY(startsEmpty()); }

    void cleanup() { QVERIFY(settle()); }

    void batchViewOfRunningQueues()
    {
        FixtureServer server;
        server.routePrefix("/hang/", FixtureRoute::bytes(downloadtest::blob(50000, 1)).stall(10, -1));
        dltest::serveGenerated(server);
        const QList<DownloadJob> done = {dltest::generatedJob(server, m_s.freshDir(), 3000, 1)};
        startQueue(m_s.jobsAt(server, paths("/hang/a", 2), 50000), "游戏资源");
        startQueue(m_s.jobsAt(server, paths("/hang/b", 3), 50000) + done, "游戏资源", 8);
        // Six requests are the five stalled files and the quick one, so from here on every file
        // has reached the server.
        QVERIFY(server.waitForRequests(6));
        QTRY_COMPARE(dc()->runningCount(), 5);
        QVERIFY(dc()->isBusy());
        // The title counts queues, so it says 2, while groups() merges queues with the same title
        // into a single group of 2 + 3 + 1 = 6 files.
        QCOMPARE(dc()->title(), QStringLiteral("正在下载 · 2 组任务"));
        QCOMPARE(dc()->taskCount(), 6);
        QTRY_COMPARE(dc()->finishedCount(), 1);
        QCOMPARE(dc()->pendingCount(), 5);
        // A host is listed once, however many transfers run on it.
        QCOMPARE(dc()->activeHosts(), QStringList{QStringLiteral("127.0.0.1")});
        QCOMPARE(dc()->maxConnections(), 16);
        const QVector<DownloadCenter::GroupSummary> groups = dc()->groups();
        QCOMPARE(groups.size(), 1);
        QCOMPARE(groups.at(0).title, QStringLiteral("游戏资源"));
        QCOMPARE(groups.at(0).count, 6);
        QCOMPARE(groups.at(0).finished, 1);
        // One finished file does not make the group finished; it counts as running while others
        // still run.
        QCOMPARE(groups.at(0).state, DownloadQueue::TaskRow::Running);

        QSignalSpy finished(dc(), &DownloadCenter::batchFinished);
        dc()->cancelAll();
        QTRY_VERIFY_WITH_TIMEOUT(!dc()->isBusy(), 5000);
        QVERIFY(dc()->m_batchCancelled);
        const QVector<DownloadCenter::GroupSummary> after = dc()->groups();
        // Only the five open files become cancelled; the finished one keeps its state, yet the
        // group as a whole reads as cancelled.
        QCOMPARE(after.at(0).cancelled, 5);
        QCOMPARE(after.at(0).state, DownloadQueue::TaskRow::Cancelled);
        QCOMPARE(dc()->title(), QString());
        QCOMPARE(dc()->m_speed, qint64(0));
        QCOMPARE(dc()->etaSeconds(), qint64(-1));
        // A cancelled batch ends without a retry, with one report.
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 4000);
        QTest::qWait(2500);
        QCOMPARE(finished.count(), 1);
        // Still the six requests from before the cancel, so nothing was fetched again.
        QCOMPARE(server.requestCount(), 6);
    }

    void speedFollowsAThrottledServer()
    {
        FixtureServer server;
        const qint64 rate = 256 * 1024;
        const qint64 size = 900 * 1024;   // one connection, no mirror ranking
        // At 256 KiB/s the first 400 KiB take about 1.6 s, so the reading after 1 s falls into the
        // moving part of the transfer.
        server.route("/slow", FixtureRoute::bytes(downloadtest::blob(size, 1)).throttle(rate).stall(400 * 1024, -1));
        DownloadJob job;
        job.url = QUrl(server.url("/slow"));
        job.dest = m_s.freshDir() + "/slow.bin";
        job.size = size;
        startQueue({job});
        QTest::qWait(1000);
        const qint64 speed = dc()->m_speed;
        // The bounds are wide, about 85 to 512 KiB/s, because timing on a busy machine varies.
        QVERIFY2(speed > rate / 3 && speed < rate * 2, qPrintable(QString::number(speed)));
        const qint64 eta = dc()->etaSeconds();
        // After 1 s roughly 256 of 900 KiB are done; the remaining 644 KiB need about 2.5 s at
        // this rate.
        QVERIFY2(eta >= 1 && eta < 20, qPrintable(QString::number(eta)));
        QVERIFY(dc()->doneBytes() > 0);
        QCOMPARE(dc()->totalBytes(), job.size);

        // The server stalls after 400 KiB: more than 2 s without bytes reads as 0.
        QTRY_VERIFY_WITH_TIMEOUT(dc()->m_speed == 0, 6000);
        QVERIFY(dc()->isBusy());
        // Without a speed no remaining time can be worked out, and -1 says so.
        QCOMPARE(dc()->etaSeconds(), qint64(-1));

        // A sample of 150 MiB/s or more is a measurement spike and is ignored.
        QVector<DownloadCenter::Source>& sources = dc()->m_sources;
        QCOMPARE(sources.size(), 1);
        // Changes the live source, not a copy, to fake a jump in traffic. 64 MiB reaches the limit
        // only when the sample spans less than about 0.43 s.
        sources[0].bytesMoved += 64 * 1024 * 1024;
        QTest::qWait(450);
        QCOMPARE(dc()->m_speed, qint64(0));
        // A believable amount after the spike must show up as speed again: ignoring one sample may
        // not stop the measurement or let the spike into a later value.
        sources[0].bytesMoved += 200 * 1024;
        QTRY_VERIFY_WITH_TIMEOUT(dc()->m_speed > 0, 1000);
        QVERIFY(dc()->m_speed < 150 * 1024 * 1024);
    }

    void filesFoundValidCountOnlyAsFiles()
    {
        FixtureServer server;
        dltest::serveGenerated(server);
        const QString dir = m_s.freshDir();
        QList<DownloadJob> jobs;
        for (int i = 0; i < 3; ++i)
            jobs.append(dltest::generatedJob(server, dir, 10000, i));
        // The first two files are written with the same size and seed that the server uses for
        // them, so the queue finds them valid and has to fetch only the third.
        QVERIFY(dltest::writeFile(jobs.at(0).dest, downloadtest::blob(10000, 0)));
        QVERIFY(dltest::writeFile(jobs.at(1).dest, downloadtest::blob(10000, 1)));
        DownloadQueue* queue = startQueue(jobs);
        QSignalSpy done(queue, &DownloadQueue::finished);
        QVERIFY(done.wait(10000));
        QCOMPARE(dc()->taskCount(), 3);
        QCOMPARE(dc()->finishedCount(), 3);
        // The files found valid add nothing to the byte totals. Counting them would give 30000 and
        // make the progress look faster than the network.
        QCOMPARE(dc()->totalBytes(), qint64(10000));
        QCOMPARE(dc()->doneBytes(), qint64(10000));
        QCOMPARE(dc()->netBytes(), qint64(10000));
        QCOMPARE(dc()->etaSeconds(), qint64(-1));
    }

    void onlyTheNewestFinishedSourcesStay()
    {
        FixtureServer server;
        server.route("/hang", FixtureRoute::bytes(downloadtest::blob(50000, 1)).stall(10, -1));
        dltest::serveGenerated(server);
        // This stalled file keeps the centre busy, so the twelve short queues join the same batch
        // instead of each opening a new one.
        startQueue(m_s.jobsAt(server, {"/hang"}, 50000), "long");
        QVERIFY(server.waitForRequests(1));
        for (int i = 0; i < 12; ++i) {
            DownloadQueue* q = startQueue({dltest::generatedJob(server, m_s.freshDir(), 1000 + i, i)});
            QSignalSpy done(q, &DownloadQueue::finished);
            QVERIFY(done.wait(10000));
        }
        // One running source plus the eight newest finished ones; the four oldest finished ones
        // have been dropped.
        QCOMPARE(dc()->sources().size(), 9);
        QCOMPARE(dc()->taskCount(), 9);
        QCOMPARE(dc()->finishedCount(), 8);
        // The short queues have sizes 1000 to 1011, of which 1004 to 1011 remain. With the stalled
        // file that makes 50000 + 8060 = 58060.
        QCOMPARE(dc()->totalBytes(), qint64(50000 + 1004 + 1005 + 1006 + 1007 + 1008 + 1009 + 1010 + 1011));
    }

    void rowsOfAVanishedQueueAreSettled()
    {
        FixtureServer server;
        server.routePrefix("/hang/", FixtureRoute::bytes(downloadtest::blob(50000, 1)).stall(10, -1));
        // Created by hand, so that it can be deleted in the middle of its transfers.
        auto* queue = new DownloadQueue;
        queue->addJobs(m_s.jobsAt(server, paths("/hang/", 2), 50000));
        queue->start(4);
        QVERIFY(server.waitForRequests(2));
        delete queue;
        // Read directly after the delete without running the event loop, so the rows have to be
        // settled while the queue is being destroyed.
        QVERIFY(!dc()->isBusy());
        const QVector<DownloadCenter::Source> sources = dc()->sources();
        QCOMPARE(sources.size(), 1);
        for (const DownloadQueue::TaskRow& row : sources.at(0).rows) {
            QCOMPARE(row.state, DownloadQueue::TaskRow::Failed);
            QCOMPARE(row.error, QStringLiteral("任务中断"));
        }
    }

    void stageText()
    {
        QSignalSpy changed(dc(), &DownloadCenter::changed);
        dc()->setStage(QStringLiteral("正在校验"));
        dc()->setStage(QStringLiteral("正在校验"));
        dc()->setStage(QString());
        // Only the first call counts as a change: repeating the same text emits nothing, and an
        // empty text is ignored and does not clear the stage. Clearing is left to clearStage(),
        // which also emits only when there was a text.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(dc()->m_stage, QStringLiteral("正在校验"));
        dc()->clearStage();
        dc()->clearStage();
        QCOMPARE(changed.count(), 2);
    }
};

VR_TEST_MAIN(DownloadCenterTest)
#include "tst_downloadcenter.moc"
