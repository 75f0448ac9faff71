#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

// One named step of a task.
struct TaskStep {
    // The values of state.
    static constexpr int Pending = 0;
    static constexpr int Running = 1;
    static constexpr int Done = 2;
    static constexpr int Failed = 3;

    QString name;
    int state = Pending;
    QString detail;
    int percent = -1; // 0..100, -1 for none
};

// One piece of long-running, user-visible work.
struct TaskInfo {
    // The values of state.
    static constexpr int Running = 1;
    static constexpr int Succeeded = 2;
    static constexpr int Failed = 3;
    static constexpr int Cancelled = 4;

    int id = 0;
    QString title;
    QVector<TaskStep> steps;
    int state = Running;
    QString message;
    bool cancellable = false;
    qint64 startedAt = 0;  // ms since the epoch
    qint64 finishedAt = 0; // ms since the epoch, 0 while never finished
    int currentStep = -1;
};

// Registry of long-running work (installs, Java downloads, mod installs...).
// The list is only ever touched on the thread that owns the centre (the GUI
// thread): a mutator called from a worker blocks that worker until the owner
// thread has applied the change. The owner thread must therefore never wait
// for a worker that may be inside one of these calls.
class TaskCenter : public QObject {
    Q_OBJECT
public:
    explicit TaskCenter(QObject* parent = nullptr);
    static TaskCenter& instance();

    int begin(const QString& title, const QStringList& steps, bool cancellable);
    void step(int id, const QString& name);
    void stepDetail(int id, const QString& text);
    void stepPercent(int id, int percent);
    void finish(int id, bool ok, const QString& message);
    // For a task cancelled before it had a handler, the handler runs at once
    // on the calling thread.
    void setCancelHandler(int id, std::function<void()> handler);
    // Calls the handler of a running task on the calling thread, then marks
    // the task cancelled.
    void cancel(int id);
    void clearFinished();

    // Read-only views for the owner thread.
    bool hasRunning() const;
    int runningCount() const;
    // Running tasks first, each group newest first.
    QVector<TaskInfo> tasks() const;

signals:
    void changed();

private:
    void runOnOwnerThread(const std::function<void()>& work);
    TaskInfo* find(int id);
    TaskStep* currentStepOf(int id);
    void prune();
    void evictStaleHandlers();

    QVector<TaskInfo> m_tasks;
    QHash<int, std::function<void()>> m_handlers;
    int m_nextId = 1;
};
