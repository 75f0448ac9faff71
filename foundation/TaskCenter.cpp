/*
 * Keeps a list of long-running tasks with their steps and cancel handlers, and changes it only on
 * the thread that owns the object. Mutators pass a lambda to runOnOwnerThread(); those given an id
 * look the task up there and edit it in place, and an unknown id changes no task. A task goes from
 * begin() through step() to finish() or cancel(), and once cancelled it ignores later step() and
 * finish() calls. Cancel handlers run outside these lambdas, on the thread that called cancel() or
 * setCancelHandler().
 */
#include "foundation/TaskCenter.h"

#include <QDateTime>
#include <QThread>

#include <algorithm>

namespace {

constexpr int kKeptFinished = 24;
// A clean-up threshold, not a cap: begin() drops stale handlers once the table holds 65 or more,
// and those of running tasks stay however many there are.
constexpr int kHandlerTableLimit = 64;


qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

TaskStep newStep(const QString& name)
{
    TaskStep s;
    s.name = name;
    return s;
}

} // namespace

TaskCenter::TaskCenter(QObject* parent)
    : QObject(parent)
{
}

// The first call creates the centre, and a QObject belongs to the thread that creates it, so that
// call decides which thread is the owner.
TaskCenter& TaskCenter::instance()
{
    static TaskCenter center;
    return center;
}

void TaskCenter::runOnOwnerThread(const std::function<void()>& work)
{
    // A blocking queued call to the current thread would deadlock, so the owner thread runs the
    // work directly.
    if (QThread::currentThread() == thread()) {
        work();
        return;
    }
    // The caller waits, so the work may refer to the caller's locals.
    QMetaObject::invokeMethod(this, work, Qt::BlockingQueuedConnection);
}

// The pointer leads into m_tasks and holds only until a task is appended or removed, so it must
// not outlive the lambda that asked for it.
TaskInfo* TaskCenter::find(int id)
{
    for (TaskInfo& t : m_tasks) {
        if (t.id == id)
            return &t;
    }
    return nullptr;
}

// The task's current step whatever the task's state; null when none.
TaskStep* TaskCenter::currentStepOf(int id)
{
    TaskInfo* t = find(id);
    if (!t || t->currentStep < 0 || t->currentStep >= t->steps.size())
        return nullptr;
    return &t->steps[t->currentStep];
}

int TaskCenter::begin(const QString& title, const QStringList& steps, bool cancellable)
{
    int id = 0;
    runOnOwnerThread([&] {
        // Taken on the owner thread, so two workers that begin tasks at once cannot get the same
        // id.
        id = m_nextId++;
        TaskInfo t;
        t.id = id;
        t.title = title;
        t.state = TaskInfo::Running;
        t.cancellable = cancellable;
        t.startedAt = nowMs();
        for (const QString& name : steps)
            t.steps.append(newStep(name));
        if (!t.steps.isEmpty()) {
            t.steps[0].state = TaskStep::Running;
            t.currentStep = 0;
        }
        m_tasks.append(t);
        if (m_handlers.size() > kHandlerTableLimit)
            evictStaleHandlers();
        prune();
        emit changed();
    });
    return id;
}

// Handlers of tasks that still run must survive, or their work could no
// longer be stopped; only those of finished or vanished tasks go.
void TaskCenter::evictStaleHandlers()
{
    for (auto it = m_handlers.begin(); it != m_handlers.end();) {
        const TaskInfo* t = find(it.key());
        if (t && t->state == TaskInfo::Running)
            ++it;
        else
            it = m_handlers.erase(it);
    }
}

void TaskCenter::step(int id, const QString& name)
{
    runOnOwnerThread([&] {
        TaskInfo* t = find(id);
        if (!t || t->state == TaskInfo::Cancelled)
            return;
        // The first step of this name wins, so the second of two equal names cannot be reached; an
        // unknown name becomes a new last step.
        int index = -1;
        for (int i = 0; i < t->steps.size(); ++i) {
            if (t->steps.at(i).name == name) {
                index = i;
                break;
            }
        }
        if (index < 0) {
            t->steps.append(newStep(name));
            index = t->steps.size() - 1;
        }
        // With steps A, B and C and A running, a jump to C marks A and B done. A failed step stays
        // failed, and a jump back leaves the steps after the target as they are.
        for (int i = 0; i < index; ++i) {
            TaskStep& s = t->steps[i];
            if (s.state == TaskStep::Pending || s.state == TaskStep::Running)
                s.state = TaskStep::Done;
            s.detail.clear();
            s.percent = -1;
        }
        t->steps[index].state = TaskStep::Running;
        t->currentStep = index;
        t->state = TaskInfo::Running;
        emit changed();
    });
}

void TaskCenter::stepDetail(int id, const QString& text)
{
    runOnOwnerThread([&] {
        TaskStep* s = currentStepOf(id);
        if (!s || s->detail == text)
            return;
        s->detail = text;
        emit changed();
    });
}

void TaskCenter::stepPercent(int id, int percent)
{
    // 130 becomes 100 and -5 becomes 0, so a caller cannot set the -1 that stands for no
    // percentage.
    const int value = std::clamp(percent, 0, 100);
    runOnOwnerThread([&] {
        TaskStep* s = currentStepOf(id);
        if (!s || s->percent == value)
            return;
        s->percent = value;
        emit changed();
    });
}

void TaskCenter::finish(int id, bool ok, const QString& message)
{
    runOnOwnerThread([&] {
        TaskInfo* t = find(id);
        if (!t || t->state == TaskInfo::Cancelled)
            return;
        if (ok) {
            for (TaskStep& s : t->steps) {
                if (s.state == TaskStep::Pending || s.state == TaskStep::Running)
                    s.state = TaskStep::Done;
            }
        } else if (!t->steps.isEmpty()) {
            // When no step is running, for instance on a second finish() after a successful one,
            // the last step takes the failure.
            auto running = std::find_if(t->steps.begin(), t->steps.end(),
                                        [](const TaskStep& s) { return s.state == TaskStep::Running; });
            if (running != t->steps.end())
                running->state = TaskStep::Failed;
            else
                t->steps.last().state = TaskStep::Failed;
        }
        t->state = ok ? TaskInfo::Succeeded : TaskInfo::Failed;
        t->message = message;
        t->currentStep = -1;
        t->finishedAt = nowMs();
        m_handlers.remove(id);
        // This can remove the very task just finished, since prune() goes by begin order and not
        // by finish time; t must not be used after it.
        prune();
        emit changed();
    });
}

// A later handler replaces the earlier one. One given for a finished or unknown id is stored too,
// and stays until evictStaleHandlers() drops it.
void TaskCenter::setCancelHandler(int id, std::function<void()> handler)
{
    // A task is visible as cancellable from begin(): a cancel that came
    // before its handler would otherwise be lost, and the work go on.
    bool cancelledAlready = false;
    runOnOwnerThread([&] {
        const TaskInfo* t = find(id);
        cancelledAlready = t && t->state == TaskInfo::Cancelled;
        if (!cancelledAlready)
            m_handlers.insert(id, handler);
    });
    if (cancelledAlready && handler)
        handler();
}

void TaskCenter::cancel(int id)
{
    std::function<void()> handler;
    runOnOwnerThread([&] {
        const TaskInfo* t = find(id);
        if (t && t->state == TaskInfo::Running)
            handler = m_handlers.value(id);
    });
    // On the calling thread and outside the owner thread's work, so the
    // handler never runs while the list is being changed.
    if (handler)
        handler();
    std::function<void()> late;   // set while the handler above was looked for
    runOnOwnerThread([&] {
        TaskInfo* t = find(id);
        if (!t)
            return;
        // Another thread may have registered a handler since the first visit; it was stored and
        // not run, as the task still counted as running. It must be fetched before the state
        // changes and the entry is removed below. After that, setCancelHandler() runs a new
        // handler itself.
        if (!handler && t->state == TaskInfo::Running)
            late = m_handlers.value(id);
        t->state = TaskInfo::Cancelled;
        for (TaskStep& s : t->steps) {
            if (s.state == TaskStep::Running)
                s.state = TaskStep::Pending;
        }
        // With no current step, later stepDetail() and stepPercent() calls have nothing to change.
        t->currentStep = -1;
        t->finishedAt = nowMs();
        m_handlers.remove(id);
        emit changed();
    });
    if (late)
        late();
}

void TaskCenter::clearFinished()
{
    runOnOwnerThread([&] {
        m_tasks.erase(std::remove_if(m_tasks.begin(), m_tasks.end(),
                                     [](const TaskInfo& t) { return t.state != TaskInfo::Running; }),
                      m_tasks.end());
        emit changed();
    });
}

void TaskCenter::prune()
{
    // Walks back from the task begun last, so a removal leaves the indexes still to visit intact.
    // With 26 tasks that are not running, the two begun first go; running ones are neither counted
    // nor removed.
    int kept = 0;
    for (int i = m_tasks.size() - 1; i >= 0; --i) {
        if (m_tasks.at(i).state == TaskInfo::Running)
            continue;
        if (++kept > kKeptFinished)
            m_tasks.removeAt(i);
    }
}

bool TaskCenter::hasRunning() const
{
    return runningCount() > 0;
}

int TaskCenter::runningCount() const
{
    return static_cast<int>(
        std::count_if(m_tasks.begin(), m_tasks.end(), [](const TaskInfo& t) { return t.state == TaskInfo::Running; }));
}

QVector<TaskInfo> TaskCenter::tasks() const
{
    // Sorting a copy leaves m_tasks in begin order, which prune() relies on.
    QVector<TaskInfo> out = m_tasks;
    std::stable_sort(out.begin(), out.end(), [](const TaskInfo& a, const TaskInfo& b) {
        const bool ar = a.state == TaskInfo::Running;
        const bool br = b.state == TaskInfo::Running;
        if (ar != br)
            return ar;
        // Two tasks begun in the same millisecond: the later one is newer.
        if (a.startedAt != b.startedAt)
            return a.startedAt > b.startedAt;
        return a.id > b.id;
    });
    return out;
}
