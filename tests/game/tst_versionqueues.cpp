/*
 * Checks how the version manager ties running installs to the rest of the program: cancelling
 * reaches the registered download queues, and their figures go on to the manager's progress signal
 * and the task's percent. Stage signals in turn make the download centre report a change. The
 * manager, the task centre and the download centre are singletons shared by all tests, so each
 * test takes its own queues off the registry and cleanup() winds the install count back to zero.
 */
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
        // Tests may begin installs without ending them; the cancel test leaves three. Processing
        // events afterwards delivers queued signals now instead of during the next test.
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
        // Null must be accepted by both calls, and registering or unregistering the same queue
        // twice must do no harm.
        vm->registerQueue(nullptr);
        vm->unregisterQueue(nullptr);
        vm->registerQueue(&kept);
        vm->registerQueue(&kept);
        vm->registerQueue(&dropped);
        // This queue is destroyed without being unregistered, so the registry has to notice the
        // end of its life by itself.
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
            // Waiting for the worker makes sure both queues are registered before the cancel,
            // which would otherwise miss them.
            vm->registerQueue(&second);
        }).waitForFinished();

        const int task = TaskCenter::instance().begin(QStringLiteral("安装 1.20.1"), {QStringLiteral("下载")}, true);
        TaskCenter::instance().setCancelHandler(task, [vm] { vm->requestCancel(); });
        // The handler runs within cancel(): it calls requestCancel(), which sets the flag and
        // cancels the registered queues, so the checks need no event loop.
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
    // "88 %"), files only when no size is known, and files found on disk add
    // nothing. The figures of the install's earlier queues are added.
    void progressIsForwardedWithTheInstallsToken_data()
    {
        QTest::addColumn<TransferFigures>("figures");
        QTest::addColumn<TransferFigures>("earlier");
        QTest::addColumn<int>("percent");
        // 100 of 200 bytes give 50, although 3 of 4 files would give 75.
        QTest::newRow("bytes known") << TransferFigures{4, 0, 3, 0, 100, 200} << TransferFigures{} << 50;
        // 22 of 25 files would be 88, but none of the 13707400 bytes has arrived.
        QTest::newRow("small files done, large one waiting")
            << TransferFigures{25, 0, 22, 0, 0, 13707400} << TransferFigures{} << 0;
        QTest::newRow("no sizes known") << TransferFigures{4, 0, 3, 0, 0, 0} << TransferFigures{} << 75;
        // 138000 / 554000 is 24.9 and is cut to 24, not rounded up.
        QTest::newRow("found on disk add nothing")
            << TransferFigures{25, 24, 0, 0, 138000, 554000} << TransferFigures{} << 24;
        // Both queues are summed before dividing: (100 + 300) / (200 + 300) is 80.
        QTest::newRow("after an earlier queue")
            << TransferFigures{10, 0, 5, 0, 100, 200} << TransferFigures{25, 24, 1, 0, 300, 300} << 80;
    }
    void progressIsForwardedWithTheInstallsToken()
    {
        QFETCH(TransferFigures, figures);
        QFETCH(TransferFigures, earlier);
        QFETCH(int, percent);
        VersionManager* vm = VersionManager::instance();
        QSignalSpy spy(vm, &VersionManager::installProgress);
        DownloadQueue queue;
        const int task = TaskCenter::instance().begin(QStringLiteral("安装 1.20.1"), {QStringLiteral("下载")}, true);
        vm->forwardProgress(&queue, QStringLiteral("1.20.1"), task, earlier);
        emit queue.figuresChanged(figures);
        // Delivery is queued even within one thread, so nothing arrives until QTRY_COMPARE runs
        // the event loop.
        QVERIFY(spy.isEmpty()); // queued
        QTRY_COMPARE(spy.size(), 1);
        const QList<QVariant> args = spy.first();
        const TransferFigures sent = args.at(0).value<TransferFigures>();
        QCOMPARE(sent.files, figures.files + earlier.files);
        QCOMPARE(sent.onDisk, figures.onDisk + earlier.onDisk);
        QCOMPARE(sent.bytesDone, figures.bytesDone + earlier.bytesDone);
        QCOMPARE(sent.bytesNeeded, figures.bytesNeeded + earlier.bytesNeeded);
        QCOMPARE(sent.percent(), percent);
        QCOMPARE(args.at(1).toInt(), VersionManager::requestToken(QStringLiteral("1.20.1")));
        // The task centre may still list tasks of other tests, so this one is found by id; the
        // flag catches it not being listed.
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
        // Carries the same token, 7, as the stage above. Each signal must cause exactly one
        // change, and before emit returns.
        emit vm->installFinished(true, QStringLiteral("1.20.1"), QString(), 7);
        QCOMPARE(changed.size(), 2); // the stage was cleared
    }
};

VR_TEST_MAIN(VersionQueuesTest)
#include "tst_versionqueues.moc"
