#pragma once

#include "net/DownloadJob.h"
#include "net/TransferFigures.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QThreadPool>
#include <QTimer>
#include <QVector>

#include <atomic>
#include <functional>
#include <memory>

class DownloadQueue;

// The part of a queue that its workers may touch, kept alive by every worker
// that holds it: the flags and the byte counter, and the one way to reach the
// queue's thread. Once the queue is gone, alive is false and posting does
// nothing.
struct DownloadQueueShared {
    std::atomic<bool> alive{true};
    std::atomic<int> cancelled{0};
    std::atomic<bool> abort{false};
    std::atomic<qint64> bytesDone{0};
    // Set as the queue is deleted: it had been cancelled before, so its
    // unfinished rows were given up rather than cut off.
    std::atomic<bool> cancelledBeforeDelete{false};

    // Connections the run uses now (batch concurrency in batch mode, else the
    // per-file pool's size); read by the download centre.
    std::atomic<int> connections{0};

    // Runs fn with the queue on the queue's thread, unless the queue is gone
    // by then or already now.
    void post(std::function<void(DownloadQueue*)> fn);

    // Sets the cancel flags and arms the queue's cancel watchdog; any thread.
    void requestCancel();

private:
    friend class DownloadQueue;
    QMutex lock;                    // orders post() against the queue's destruction
    DownloadQueue* queue = nullptr;
};

// A list of downloads run as one unit: one progress row per file, counts of
// finished and failed files and bytes, cancel, and one finished signal per
// run. Lives on the thread that made it; that thread must run an event loop
// (its own, or the one inside wait()).
class DownloadQueue : public QObject {
    Q_OBJECT
public:
    struct TaskRow {
        // The values of state.
        static constexpr int Pending = 0;
        static constexpr int Running = 1;
        static constexpr int Done = 2;
        static constexpr int Failed = 3;
        static constexpr int Cancelled = 4;

        QString name;
        QString dest;
        QUrl url;
        QString sha1;
        qint64 size = 0;
        qint64 done = 0;
        int state = Pending;
        QString error;
        bool existed = false; // found valid on disk, nothing fetched
    };

    explicit DownloadQueue(QObject* parent = nullptr);
    ~DownloadQueue() override;

    void addJob(const DownloadJob& job);
    void addJobs(const QList<DownloadJob>& list);
    void start(int conc);
    void cancel();                 // any thread
    bool wait(int ms);             // on the queue's thread
    void releaseAsync();

    void runPool(const QVector<int>& indices, int conc);
    void runBatch(const QVector<int>& indices, int conc);   // on the batch thread

    // Posting helpers for workers: the bodies run on the queue's thread.
    static void postRowBytes(const std::shared_ptr<DownloadQueueShared>& shared, int index, qint64 bytes);
    static void postRowState(const std::shared_ptr<DownloadQueueShared>& shared, int index, bool ok,
                             const QString& error);
    static void postJobDone(const std::shared_ptr<DownloadQueueShared>& shared, int index, bool ok,
                            const QString& dest, const QString& error);

    std::shared_ptr<DownloadQueueShared> shared() const { return m_shared; }
    // The rows as the progress displays count them; on the queue's thread.
    TransferFigures figures() const;

    // The sizing rules of a run, from the environment and the concurrency.
    static int effectiveConcurrency(int conc);          // MARROW_CONC overrides
    static int batchConcurrency(int conc);              // MARROW_BATCH_CONC overrides
    static int batchPerHost(int batchConc);             // MARROW_BATCH_HOST overrides
    static int poolThreads(qint64 averageSize, int conc);
    static int batchSlices(int files);                  // multi handles a batch of files runs on
    static bool batchAllowed();                         // MARROW_BATCH=0 switches it off

signals:
    void progress(int finished, int total, qlonglong bytesDone, qlonglong bytesTotal);
    // With every progress report: the figures of the rows.
    void figuresChanged(const TransferFigures& figures);
    void jobFailed(QString dest, QString error);
    void finished(int failedCount, bool cancelled = false);
    void taskChanged(int index, qlonglong done, int state, QString error);

private:
    std::shared_ptr<DownloadQueueShared> m_shared;

public:
    QList<DownloadJob> jobs;
    QVector<TaskRow> rows;
    QString title;
    QThreadPool pool;
    QThreadPool batchPool;
    QTimer progressTimer;
    QTimer cancelWatchdog;
    std::atomic<int>& cancelled;
    std::atomic<bool>& abort;
    int total = 0;
    int finishedCount = 0;
    int failed = 0;
    qint64 bytesTotal = 0;
    std::atomic<qint64>& bytesDone;
    bool running = false;
    bool finishEmitted = false;
    std::atomic<bool> batchMode{false};
    std::atomic<int> batchConc{64};

private:
    void onRowBytes(int index, qint64 bytes);
    void onRowState(int index, bool ok, const QString& error);
    void onJobDone(int index, bool ok, const QString& dest, const QString& error);
    void countJobDone(int index, bool ok, const QString& dest, const QString& error);
    void applyRowState(int index, bool ok, const QString& error);
    void onProgressTick();
    void onCancelWatchdog();
    void endRun();

    QVector<bool> m_reported;               // per row: its end has been counted in this run
    QHash<int, QVector<int>> m_followers;   // leader index -> rows with the same destination
};
