/*
 * Drives a fresh TaskCenter per test through a task's life: begin hands out an id, step,
 * stepDetail and stepPercent change the task, and finish or cancel ends it. Results are read from
 * the list that tasks() returns, often through taskOf, and from the changed signal. The threaded
 * tests call the same object from workers while the list itself changes on the owner thread. The
 * owner must therefore keep processing events until the workers are done, which the QTRY macros
 * take care of.
 */
#include "foundation/TaskCenter.h"
#include "tests/support/TestMain.h"

#include <QAtomicInt>
#include <QSignalSpy>
#include <QThread>

#include <memory>
#include <vector>

namespace {

QStringList abc()
{
    return {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};
}

// Returns a copy, so it has to be fetched again after each change. An id that is not listed gives
// a default TaskInfo with id 0; since real ids start at 1, the pruning test uses 0 to mean "gone".
TaskInfo taskOf(const TaskCenter& center, int id)
{
    for (const TaskInfo& t : center.tasks()) {
        if (t.id == id)
            return t;
    }
    return {};
}

// Flattens the states to ints so that a single QCOMPARE checks both the number of steps and the
// state of each.
QVector<int> stepStates(const TaskInfo& t)
{
    QVector<int> out;
    for (const TaskStep& s : t.steps)
        out << s.state;
    return out;
}

} // namespace

// Qt Test runs each private slot as a test. Each slot builds its own TaskCenter, so ids start at 1
// again and no slot depends on another having run.
class TaskCenterTest : public QObject {
    Q_OBJECT

private slots:
    void idsCountUpAndAreNeverReused()
    {
        TaskCenter c;
        QCOMPARE(c.begin(QStringLiteral("one"), {}, false), 1);
        QCOMPARE(c.begin(QStringLiteral("two"), {}, false), 2);
        // Both tasks must be finished first, because clearFinished leaves running ones in place.
        // With the list empty, the next id is still 3, so ids cannot be derived from what is
        // listed.
        c.finish(1, true, QString());
        c.finish(2, true, QString());
        c.clearFinished();
        QVERIFY(c.tasks().isEmpty());
        QCOMPARE(c.begin(QStringLiteral("three"), {}, false), 3);
    }

    void beginBuildsRunningTask()
    {
        TaskCenter c;
        // Taken before begin, so startedAt may equal it within the same millisecond but can never
        // be smaller.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        const int id = c.begin(QStringLiteral("安装 1.20.1"), abc(), true);
        const TaskInfo t = taskOf(c, id);
        QCOMPARE(t.title, QStringLiteral("安装 1.20.1"));
        QCOMPARE(t.state, TaskInfo::Running);
        QVERIFY(t.cancellable);
        QVERIFY(t.startedAt >= before);
        QCOMPARE(t.finishedAt, qint64(0));
        QCOMPARE(t.currentStep, 0);
        // begin starts the first step by itself; no step call is needed to get A running.
        QCOMPARE(stepStates(t), (QVector<int>{TaskStep::Running, TaskStep::Pending, TaskStep::Pending}));
        // A percent of -1 means none has been reported yet, which differs from a reported 0.
        QCOMPARE(t.steps.at(1).percent, -1);

        // Without steps there is no current one, hence -1. Stepping to a name the task does not
        // have appends it and makes it current, so a task can grow its steps as it goes.
        const int empty = c.begin(QStringLiteral("empty"), {}, false);
        QCOMPARE(taskOf(c, empty).currentStep, -1);
        c.step(empty, QStringLiteral("new"));
        const TaskInfo e = taskOf(c, empty);
        QCOMPARE(e.steps.size(), 1);
        QCOMPARE(e.steps.at(0).name, QStringLiteral("new"));
        QCOMPARE(e.steps.at(0).state, TaskStep::Running);
        QCOMPARE(e.currentStep, 0);
    }

    void steppingForwardAndBack()
    {
        TaskCenter c;
        const int id = c.begin(QStringLiteral("t"), abc(), false);
        // Detail and percent carry no step name: they go to the current step, here A.
        c.stepDetail(id, QStringLiteral("a.jar"));
        c.stepPercent(id, 40);
        // Jumping from A to C marks everything before C as done, including B, which never ran.
        // Leaving A also resets its detail and its percent of 40.
        c.step(id, QStringLiteral("C"));
        TaskInfo t = taskOf(c, id);
        QCOMPARE(stepStates(t), (QVector<int>{TaskStep::Done, TaskStep::Done, TaskStep::Running}));
        QCOMPARE(t.currentStep, 2);
        QVERIFY(t.steps.at(0).detail.isEmpty());
        QCOMPARE(t.steps.at(0).percent, -1);

        // Going back only sets the target to running. Nothing lies before A, and later steps keep
        // their state, so C still reads Running as well. currentStep, not the states, tells which
        // step is active.
        c.step(id, QStringLiteral("A"));
        t = taskOf(c, id);
        QCOMPARE(stepStates(t), (QVector<int>{TaskStep::Running, TaskStep::Done, TaskStep::Running}));
        QCOMPARE(t.currentStep, 0);
    }

    void percentIsClampedAndRepeatsAreSilent()
    {
        TaskCenter c;
        const int id = c.begin(QStringLiteral("t"), abc(), false);
        // Attached after begin so that the signal count covers only the calls below.
        QSignalSpy spy(&c, &TaskCenter::changed);
        c.stepPercent(id, 150);
        QCOMPARE(taskOf(c, id).steps.at(0).percent, 100);
        // Values are clamped before they are compared with the stored one: 150 was stored as 100,
        // so 100 and 120 both change nothing and emit nothing. The count stays at 1.
        c.stepPercent(id, 100);
        c.stepPercent(id, 120);
        QCOMPARE(spy.count(), 1);
        // Clamped to 0, which differs from 100 and gives signal 2. The first detail "x" gives
        // signal 3, and its repeat is silent.
        c.stepPercent(id, -5);
        QCOMPARE(taskOf(c, id).steps.at(0).percent, 0);
        c.stepDetail(id, QStringLiteral("x"));
        c.stepDetail(id, QStringLiteral("x"));
        QCOMPARE(spy.count(), 3);
        // Calls for an unknown id are ignored: they create no task and emit no signal.
        c.stepDetail(999, QStringLiteral("y"));
        c.step(999, QStringLiteral("A"));
        c.finish(999, true, QString());
        c.cancel(999);
        QCOMPARE(spy.count(), 3);
    }

    void finishMarksSteps()
    {
        TaskCenter c;
        const int failing = c.begin(QStringLiteral("f"), abc(), false);
        c.step(failing, QStringLiteral("B"));
        // A failure marks the running step B as failed. A stays done, and C stays pending because
        // it was never reached.
        c.finish(failing, false, QStringLiteral("网络错误"));
        TaskInfo t = taskOf(c, failing);
        QCOMPARE(stepStates(t), (QVector<int>{TaskStep::Done, TaskStep::Failed, TaskStep::Pending}));
        QCOMPARE(t.state, TaskInfo::Failed);
        QCOMPARE(t.message, QStringLiteral("网络错误"));
        QCOMPARE(t.currentStep, -1);
        QVERIFY(t.finishedAt > 0);

        const int allDone = c.begin(QStringLiteral("d"), abc(), false);
        // Success marks all the steps as done, although only A had been started.
        c.finish(allDone, true, QString());
        QCOMPARE(stepStates(taskOf(c, allDone)), (QVector<int>{TaskStep::Done, TaskStep::Done, TaskStep::Done}));
        // A finished task can be finished again, and the later outcome replaces the earlier one.
        // No step is running by now, so the failure lands on the last step.
        c.finish(allDone, false, QStringLiteral("again"));
        t = taskOf(c, allDone);
        QCOMPARE(stepStates(t), (QVector<int>{TaskStep::Done, TaskStep::Done, TaskStep::Failed}));
        QCOMPARE(t.state, TaskInfo::Failed);

        // A failed task that steps again is running again.
        c.step(failing, QStringLiteral("C"));
        QCOMPARE(taskOf(c, failing).state, TaskInfo::Running);

        // A failing task without steps has no step to mark, and none is made up for it.
        const int bare = c.begin(QStringLiteral("bare"), {}, false);
        c.finish(bare, false, QString());
        QVERIFY(taskOf(c, bare).steps.isEmpty());
    }

    void cancelRunsHandlerOnCallerAndMarksTask()
    {
        TaskCenter c;
        const int id = c.begin(QStringLiteral("t"), abc(), true);
        c.step(id, QStringLiteral("B"));
        // A plain int and a plain pointer are enough, as this thread reads them only after the
        // worker has finished.
        int calls = 0;
        QThread* handlerThread = nullptr;
        c.setCancelHandler(id, [&] {
            ++calls;
            handlerThread = QThread::currentThread();
        });

        // From a worker: the handler runs on the worker, the list changes on
        // the owner thread.
        std::unique_ptr<QThread> worker(QThread::create([&] { c.cancel(id); }));
        worker->start();
        // QTRY_VERIFY processes events while it polls. A plain wait() would block the owner
        // thread, which has to carry out the list change for the worker.
        QTRY_VERIFY(worker->isFinished());
        QCOMPARE(calls, 1);
        QCOMPARE(handlerThread, worker.get());
        TaskInfo t = taskOf(c, id);
        QCOMPARE(t.state, TaskInfo::Cancelled);
        // The interrupted step B falls back to pending rather than failed; A, already completed,
        // stays done.
        QCOMPARE(stepStates(t), (QVector<int>{TaskStep::Done, TaskStep::Pending, TaskStep::Pending}));
        QCOMPARE(t.currentStep, -1);
        QVERIFY(t.finishedAt > 0);

        // Cancelled is final for step and finish; the handler is gone.
        c.step(id, QStringLiteral("C"));
        c.finish(id, true, QString());
        QCOMPARE(taskOf(c, id).state, TaskInfo::Cancelled);
        c.cancel(id);
        QCOMPARE(calls, 1);

        // A succeeded task becomes cancelled without any handler call.
        const int done = c.begin(QStringLiteral("done"), abc(), true);
        c.setCancelHandler(done, [&] { ++calls; });
        c.finish(done, true, QString());
        const qint64 firstFinish = taskOf(c, done).finishedAt;
        // Lets the millisecond clock move on, so that the finish time written by cancel is
        // strictly later than the first one.
        QTest::qWait(5);
        c.cancel(done);
        // Still 1: finish had already dropped the handler, so cancelling afterwards changes only
        // the task.
        QCOMPARE(calls, 1);
        QCOMPARE(taskOf(c, done).state, TaskInfo::Cancelled);
        QVERIFY(taskOf(c, done).finishedAt > firstFinish);
    }

    // A task is cancellable from begin(): a cancel that comes before the
    // worker has set its handler still reaches the worker, once.
    void cancelBeforeTheHandlerIsSet()
    {
        TaskCenter c;
        const int id = c.begin(QStringLiteral("t"), abc(), true);
        c.cancel(id);
        QCOMPARE(taskOf(c, id).state, TaskInfo::Cancelled);
        int calls = 0;
        // The task is already cancelled, so the handler runs inside this very call instead of
        // being stored. The second cancel below then finds nothing left to run.
        c.setCancelHandler(id, [&] { ++calls; });
        QCOMPARE(calls, 1);
        c.cancel(id);
        QCOMPARE(calls, 1);
    }

    // Tasks begun back to back (mostly within one millisecond) are listed
    // newest first all the same.
    void tasksBegunTogetherListNewestFirst()
    {
        TaskCenter c;
        QVector<int> begun;
        // Prepending builds the expected order, newest id first.
        for (int i = 0; i < 5; ++i)
            begun.prepend(c.begin(QStringLiteral("t%1").arg(i), {}, true));
        QVector<int> listed;
        for (const TaskInfo& t : c.tasks())
            listed << t.id;
        QCOMPARE(listed, begun);
    }

    // Only ended tasks are pruned. Here 30 finished tasks shrink to 24, and with the running one
    // the list holds 25.
    void pruningKeepsRunningAndNewest24()
    {
        TaskCenter c;
        // Begun before all the others, so it would be the first to go if running tasks counted for
        // pruning.
        const int running = c.begin(QStringLiteral("running"), {}, false);
        QVector<int> finished;
        for (int i = 0; i < 30; ++i) {
            const int id = c.begin(QStringLiteral("f%1").arg(i), {}, false);
            finished << id;
            // Alternates success and failure, as both kinds count towards the limit of 24.
            c.finish(id, i % 2 == 0, QString());
        }
        const QVector<TaskInfo> list = c.tasks();
        QCOMPARE(list.size(), 25);
        QCOMPARE(list.first().id, running);
        QCOMPARE(c.runningCount(), 1);
        QVERIFY(c.hasRunning());
        // The survivors are the 24 most recently begun of the finished ones.
        QSet<int> ids;
        for (const TaskInfo& t : list)
            ids.insert(t.id);
        // 30 - 24 = 6 tasks are dropped, indexes 0 to 5; index 6 is the oldest survivor.
        for (int i = 0; i < 30; ++i)
            QCOMPARE(ids.contains(finished.at(i)), i >= 6);

        // Pruning follows the order tasks were begun, not finished: the
        // oldest survivor goes even right after it was finished again.
        c.finish(finished.at(6), true, QStringLiteral("again"));
        // Makes 25 finished tasks, one too many. Index 6 goes although it has a newer finish time
        // than index 7, and the list is back at 24 + 1.
        c.finish(c.begin(QStringLiteral("late"), {}, false), true, QString());
        QCOMPARE(c.tasks().size(), 25);
        QVERIFY(taskOf(c, finished.at(6)).id == 0);
        QVERIFY(taskOf(c, finished.at(7)).id != 0);

        // Cancel does not prune; clearFinished leaves only running tasks.
        c.clearFinished();
        QCOMPARE(c.tasks().size(), 1);
        QCOMPARE(c.tasks().first().id, running);
    }

    void tasksAreSortedRunningFirstNewestFirst()
    {
        TaskCenter c;
        const int a = c.begin(QStringLiteral("a"), {}, false);
        // The pauses give each task a different start time in milliseconds.
        QTest::qWait(3);
        const int b = c.begin(QStringLiteral("b"), {}, false);
        QTest::qWait(3);
        const int d = c.begin(QStringLiteral("d"), {}, false);
        QTest::qWait(3);
        const int e = c.begin(QStringLiteral("e"), {}, false);
        c.finish(b, true, QString());
        c.finish(e, false, QString());
        QVector<int> order;
        for (const TaskInfo& t : c.tasks())
            order << t.id;
        // Running tasks come first, d before the older a. The ended ones follow, e before the
        // older b, whether they succeeded or failed.
        QCOMPARE(order, (QVector<int>{d, a, e, b}));
    }

    void handlersOfRunningTasksSurviveTheTableLimit()
    {
        TaskCenter c;
        QAtomicInt called;
        QVector<int> running;
        for (int i = 0; i < 65; ++i) {
            const int id = c.begin(QStringLiteral("r%1").arg(i), {}, true);
            c.setCancelHandler(id, [&called] { called.ref(); });
            running << id;
        }
        // Handlers stored for ids that never existed are stale.
        for (int i = 0; i < 10; ++i)
            c.setCancelHandler(10000 + i, [&called] { called.ref(); });
        // Another begin must neither run a stored handler nor drop one that belongs to a running
        // task.
        c.begin(QStringLiteral("next"), {}, false);
        QCOMPARE(called.loadRelaxed(), 0);
        // Every running task can still be stopped.
        for (int id : running)
            c.cancel(id);
        // One call for each of the 65 running tasks; the ten stale handlers are never run.
        QCOMPARE(called.loadRelaxed(), 65);
    }

    void sixteenWorkersAtOnce()
    {
        TaskCenter c;
        int changes = 0;
        // The slot runs on the thread of this test object, so changes needs no atomic.
        connect(&c, &TaskCenter::changed, this, [&] {
            QCOMPARE(QThread::currentThread(), thread());
            ++changes;
        });
        constexpr int kWorkers = 16;
        constexpr int kTasksEach = 10;
        QAtomicInt handlerCalls;
        std::vector<std::unique_ptr<QThread>> workers;
        for (int w = 0; w < kWorkers; ++w) {
            // w is captured by value because the loop variable moves on. The center and the
            // counter are captured by reference and must outlive the threads, which the wait below
            // ensures.
            workers.emplace_back(QThread::create([&c, &handlerCalls, w] {
                for (int i = 0; i < kTasksEach; ++i) {
                    const int id = c.begin(QStringLiteral("w%1-%2").arg(w).arg(i), abc(), true);
                    c.setCancelHandler(id, [&handlerCalls] { handlerCalls.ref(); });
                    c.step(id, QStringLiteral("B"));
                    // The change is in the list when step returns.
                    c.stepDetail(id, QStringLiteral("文件 %1").arg(i));
                    c.stepPercent(id, i * 10);
                    // Cancels i = 0, 3, 6 and 9, so four handler calls per worker and 16 * 4 = 64
                    // in all. The other six tasks are finished.
                    if (i % 3 == 0)
                        c.cancel(id);
                    else
                        c.finish(id, i % 2 == 0, QStringLiteral("done"));
                }
                // Left running on purpose: one per worker, giving the running count of 16.
                c.begin(QStringLiteral("w%1-last").arg(w), abc(), false);
            }));
        }
        for (auto& t : workers)
            t->start();
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(workers.begin(), workers.end(),
                                             [](const std::unique_ptr<QThread>& t) { return t->isFinished(); }),
                                 20000);
        QCOMPARE(handlerCalls.loadRelaxed(), kWorkers * 4);
        QCOMPARE(c.runningCount(), kWorkers);
        QVERIFY(changes > kWorkers * kTasksEach);
        // Ids are unique across all workers.
        const int next = c.begin(QStringLiteral("after"), {}, false);
        // Each worker began 10 + 1 tasks, so 16 * 11 = 176 ids are used and the next is 177. A
        // lost or doubled id would shift this.
        QCOMPARE(next, kWorkers * (kTasksEach + 1) + 1);
        // 16 "last" tasks and "after" are running, and the 160 ended ones are pruned to 24: 41 in
        // all.
        QCOMPARE(c.tasks().size(), kWorkers + 1 + 24);
    }

    void workerStepReturnsAfterTheChange()
    {
        TaskCenter c;
        const int id = c.begin(QStringLiteral("t"), abc(), false);
        bool sawChange = false;
        connect(&c, &TaskCenter::changed, this, [&] { sawChange = true; });
        QAtomicInt ok;
        std::unique_ptr<QThread> worker(QThread::create([&] {
            c.step(id, QStringLiteral("C"));
            // Reading the list from a worker is not allowed in general; here
            // the owner thread is idle in QTRY, so the check is race-free.
            ok.storeRelaxed(sawChange ? 1 : 2);
        }));
        worker->start();
        QTRY_VERIFY(worker->isFinished());
        QCOMPARE(ok.loadRelaxed(), 1);
        QCOMPARE(taskOf(c, id).currentStep, 2);
    }
};

VR_TEST_MAIN(TaskCenterTest)
#include "tst_taskcenter.moc"
