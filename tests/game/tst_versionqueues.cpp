#include "foundation/TaskCenter.h"
#include "game/VersionManager.h"
#include "net/DownloadCenter.h"
#include "net/DownloadQueue.h"
#include "tests/support/TestMain.h"

#include <QSignalSpy>
#include <QtConcurrent>

#include <memory>

class VersionQueuesTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup()
    {
        VersionManager* vm = VersionManager::instance();
        while (vm->busyCount() > 0)
            vm->endInstall();
        QCoreApplication::processEvents();
    }

    void registryKeepsOneEntryPerLiveQueue()
    {
        VersionManager* vm = VersionManager::instance();
        DownloadQueue kept;
        DownloadQueue dropped;
        DownloadQueue never;
        auto destroyed = std::make_unique<DownloadQueue>();
        vm->registerQueue(nullptr);
        vm->unregisterQueue(nullptr);
        vm->registerQueue(&kept);
        vm->registerQueue(&kept);
        vm->registerQueue(&dropped);
        vm->registerQueue(destroyed.get());
        vm->unregisterQueue(&dropped);
        destroyed.reset(); // cancelAll must skip it, not touch freed memory

        vm->cancelAll();
        QCOMPARE(kept.cancelled.load(), 1);
        QCOMPARE(dropped.cancelled.load(), 0);
        QCOMPARE(never.cancelled.load(), 0);
        QVERIFY(!vm->isCancelRequested()); // cancelAll alone leaves the flag alone
        vm->unregisterQueue(&kept);
        vm->unregisterQueue(&kept);
    }

    void cancelHandlerReachesEveryInstall()
    {
        VersionManager* vm = VersionManager::instance();
        DownloadQueue first;
        DownloadQueue second;
        vm->beginInstall();
        vm->beginInstall();
        // Registered from the workers' side, as install workers do.
        QtConcurrent::run([vm, &first, &second] {
            vm->registerQueue(&first);
            vm->registerQueue(&second);
        }).waitForFinished();

        const int task = TaskCenter::instance().begin(QStringLiteral("安装 1.20.1"), {QStringLiteral("下载")}, true);
        TaskCenter::instance().setCancelHandler(task, [vm] { vm->requestCancel(); });
        TaskCenter::instance().cancel(task);
        QVERIFY(vm->isCancelRequested());
        QCOMPARE(first.cancelled.load(), 1);
        QCOMPARE(second.cancelled.load(), 1);

        vm->beginInstall(); // a new install clears the one flag again
        QVERIFY(!vm->isCancelRequested());
        vm->unregisterQueue(&first);
        vm->unregisterQueue(&second);
    }

    // The task's percent counts what the download page's bar counts: bytes
    // when they are known (many small files done before a large one is not
    // "88 %"), files only when no size is known.
    void progressIsForwardedWithTheInstallsToken_data()
    {
        QTest::addColumn<int>("finished");
        QTest::addColumn<int>("total");
        QTest::addColumn<qlonglong>("bytesDone");
        QTest::addColumn<qlonglong>("bytesTotal");
        QTest::addColumn<int>("percent");
        QTest::newRow("bytes known") << 3 << 4 << 100LL << 200LL << 50;
        QTest::newRow("small files done, large one waiting") << 22 << 25 << 0LL << 13707400LL << 0;
        QTest::newRow("no sizes known") << 3 << 4 << 0LL << 0LL << 75;
        QTest::newRow("bytes past the total") << 4 << 4 << 300LL << 200LL << 100;
    }
    void progressIsForwardedWithTheInstallsToken()
    {
        QFETCH(int, finished);
        QFETCH(int, total);
        QFETCH(qlonglong, bytesDone);
        QFETCH(qlonglong, bytesTotal);
        QFETCH(int, percent);
        VersionManager* vm = VersionManager::instance();
        QSignalSpy spy(vm, &VersionManager::installProgress);
        DownloadQueue queue;
        const int task = TaskCenter::instance().begin(QStringLiteral("安装 1.20.1"), {QStringLiteral("下载")}, true);
        vm->forwardProgress(&queue, QStringLiteral("1.20.1"), task);
        emit queue.progress(finished, total, bytesDone, bytesTotal);
        QVERIFY(spy.isEmpty()); // queued
        QTRY_COMPARE(spy.size(), 1);
        const QList<QVariant> args = spy.first();
        QCOMPARE(args.at(0).toInt(), finished);
        QCOMPARE(args.at(1).toInt(), total);
        QCOMPARE(args.at(2).toLongLong(), bytesDone);
        QCOMPARE(args.at(3).toLongLong(), bytesTotal);
        QCOMPARE(args.at(4).toInt(), VersionManager::requestToken(QStringLiteral("1.20.1")));
        bool seen = false;
        for (const TaskInfo& t : TaskCenter::instance().tasks()) {
            if (t.id == task) {
                seen = true;
                QCOMPARE(t.steps.first().percent, percent);
            }
        }
        QVERIFY(seen);
        TaskCenter::instance().finish(task, true, QString());
    }

    void stagesReachTheDownloadCentre()
    {
        VersionManager* vm = VersionManager::instance();
        QSignalSpy changed(DownloadCenter::instance(), &DownloadCenter::changed);
        emit vm->stageChanged(QStringLiteral("正在下载库文件"), 7);
        QCOMPARE(changed.size(), 1);
        emit vm->installFinished(true, QStringLiteral("1.20.1"), QString(), 7);
        QCOMPARE(changed.size(), 2); // the stage was cleared
    }
};

VR_TEST_MAIN(VersionQueuesTest)
#include "tst_versionqueues.moc"
