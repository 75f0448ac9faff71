#include "net/DownloadCenter.h"
#include "net/DownloadQueue.h"
#include "tests/net/DownloadFixtures.h"
#include "tests/net/FaultProxy.h"
#include "tests/support/TestMain.h"

#include <QDirIterator>
#include <QSignalSpy>
#include <QTemporaryDir>

// A whole queue through a relay that spoils a share of its connections: one
// in ten is cut mid-answer, one in twenty stalls for seconds, one in twenty
// gets a byte of its first answer's body inverted. Every file must still end
// up correct at its final name, with no temporary file left.
class QueueFaultsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { DownloadCenter::instance(); }
    void cleanup() { DownloadCenter::instance()->clear(); }
    void everyFileArrivesThroughFaults_data();
    void everyFileArrivesThroughFaults();
};

void QueueFaultsTest::everyFileArrivesThroughFaults_data()
{
    QTest::addColumn<int>("smallFiles");
    // Forty or more small files take the batch road, fewer the per-file one;
    // the larger files always go one by one (one or several connections).
    QTest::newRow("batch road") << 240;
    QTest::newRow("per-file road") << 30;
}

void QueueFaultsTest::everyFileArrivesThroughFaults()
{
    QFETCH(int, smallFiles);
    FixtureServer server;
    dltest::serveGenerated(server);
    FaultProxy proxy(server.port(), [](int connection) { return FaultProxy::spoilShare(connection); });
    QVERIFY(proxy.port() != 0);

    QTemporaryDir dir;
    QList<qint64> sizes;
    for (int i = 0; i < smallFiles; ++i)   // at least 1 KiB, so a flip lands in the body
        sizes.append(1024 + (i * 104729) % (63 * 1024 + 1));
    sizes << 200 * 1024 << 700 * 1024 << 1536 * 1024 << 3 * 1048576 + 77;
    QList<DownloadJob> jobs;
    for (int i = 0; i < sizes.size(); ++i) {
        DownloadJob job = dltest::generatedJob(server, dir.path(), sizes.at(i), i);
        job.url.setPort(proxy.port());
        jobs.append(job);
    }

    DownloadQueue queue;
    queue.addJobs(jobs);
    QSignalSpy finished(&queue, &DownloadQueue::finished);
    QSignalSpy failed(&queue, &DownloadQueue::jobFailed);
    queue.start(16);
    QVERIFY(queue.wait(300000));
    QCOMPARE(queue.batchMode.load(), smallFiles >= 40);
    QCOMPARE(finished.count(), 1);
    QVERIFY2(failed.isEmpty(), failed.isEmpty() ? "" : qPrintable(failed.first().at(1).toString()));
    QCOMPARE(finished.first().at(0).toInt(), 0);
    for (const DownloadJob& job : jobs) {
        QVERIFY2(QFileInfo::exists(job.dest), qPrintable(job.dest));
        QCOMPARE(downloadtest::sha1(downloadtest::readAll(job.dest)), job.sha1);
    }
    QDirIterator it(dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QVERIFY2(!path.endsWith(QLatin1String(".part")) && !path.endsWith(QLatin1String(".tdl-part")),
                 qPrintable(path));
    }
    // The faults really happened.
    const FaultProxy::Counts counts = proxy.counts();
    QVERIFY2(counts.drops >= 1 && counts.stalls >= 1 && counts.flips >= 1,
             qPrintable(QStringLiteral("drops %1, stalls %2, flips %3 over %4 connections")
                            .arg(counts.drops).arg(counts.stalls).arg(counts.flips).arg(proxy.connections())));
}

VR_TEST_MAIN(QueueFaultsTest)
#include "tst_queuefaults.moc"
