#pragma once

#include "net/DownloadJob.h"
#include "net/DownloadQueue.h"
#include "net/TransferFigures.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QVector>

#include <functional>
#include <memory>

// The process-wide view of all downloads: every queue registers itself when
// it starts; the centre keeps copies of the rows, groups the queues of one
// burst of work into a batch, derives speed, remaining time and headlines,
// and offers pause, resume, retry and cancel over everything. Lives on the
// GUI thread.
class DownloadCenter : public QObject {
    Q_OBJECT
public:
    struct Source {
        DownloadQueue* key = nullptr;                  // identity, compared by address
        QPointer<DownloadQueue> queue;
        std::shared_ptr<DownloadQueueShared> shared;   // the queue's flags, safe to read from here
        QString title;
        QVector<DownloadQueue::TaskRow> rows;
        qint64 bytesMoved = 0;
        bool running = false;
        int batchId = 0;
        QVector<QMetaObject::Connection> connections;   // to the queue's signals
    };

    struct GroupSummary {
        QString title;
        qint64 bytesDone = 0;
        qint64 bytesTotal = 0;
        int state = DownloadQueue::TaskRow::Running;   // a row state: Running, Done, Failed or Cancelled
        int failed = 0;
        int cancelled = 0;
        int count = 0;
        int finished = 0;
        bool active = false;
        QString firstError;
        TransferFigures figures;   // the group's rows as the displays count them
    };

    static DownloadCenter* instance();

    // A queue whose owner carries this dynamic property (true) restarts its
    // own work after a pause: pause() keeps none of its rows, and the owner
    // goes on once resumeCount() has grown. A version install is such an
    // owner, since a queue of its saved rows alone would skip its later
    // steps (the assets, the install marker).
    static constexpr const char* kResumesItself = "resumesItself";

    void watch(DownloadQueue* queue);   // any thread; blocks until registered
    void finishSource(DownloadQueue* queue, int failed, bool cancelled);

    bool isBusy() const;
    int runningCount() const;
    int maxConnections() const;
    int taskCount() const;
    int finishedCount() const;
    int failedCount() const;
    int pendingCount() const;
    // The current batch as every display counts it; doneBytes, totalBytes
    // and etaSeconds are read from it.
    TransferFigures figures() const;
    qint64 doneBytes() const;
    qint64 totalBytes() const;
    qint64 netBytes() const;
    // The smoothed speed in bytes per second (recomputed every 200 ms).
    qint64 speed() const { return m_speed; }
    // Text of the step the current work is in (Java download, dependency
    // resolution...), empty when none.
    QString stage() const { return m_stage; }
    // Grows with every new batch and every clear.
    int batchId() const { return m_batchId; }
    bool isPaused() const { return m_paused; }
    // Grows with every resume() of a pause.
    int resumeCount() const { return m_resumes; }
    // The player cancelled the current batch.
    bool isUserCancelled() const { return m_cancelled; }
    // The current batch was cancelled, by the player or by the owner of one
    // of its queues (a dialog closed while it repaired).
    bool isBatchCancelled() const { return m_batchCancelled; }
    qint64 etaSeconds() const;
    QString title() const;
    QVector<GroupSummary> groups() const;
    QStringList activeHosts() const;
    QVector<Source> sources() const { return m_sources; }

    void setStage(const QString& text);
    void clearStage();
    void pause();
    bool resume();
    void retryFailed();
    void cancelAll();
    void clear();

signals:
    void changed();
    void batchFinished(int failed);

private:
    // The centre's own tests look at the batch bookkeeping directly.
    friend class DownloadCenterTest;
    friend class DownloadBatchesTest;

    QVector<Source> m_sources;
    bool m_busy = false;
    bool m_cancelled = false;
    bool m_batchCancelled = false;
    bool m_paused = false;
    QList<DownloadJob> m_pausedJobs;
    QString m_pausedTitle;
    bool m_ownersWaiting = false;   // queues that resume themselves were paused
    int m_resumes = 0;
    bool m_autoRetried = false;
    int m_failedTotal = 0;
    bool m_keepAutoRetry = false;
    int m_batchId = 0;
    qint64 m_speed = 0;
    qint64 m_lastNet = 0;
    qint64 m_lastTick = 0;
    qint64 m_lastSpeedAt = 0;
    qint64 m_batchEndAt = 0;
    bool m_finishScheduled = false;
    int m_generation = 0;
    QString m_stage;
    QTimer m_speedTimer;
    QElapsedTimer m_batchClock;

    DownloadCenter();

    bool m_retryPending = false;   // the automatic retry is due shortly

    // A queue's address may come back for a later queue once it is freed;
    // its shared block cannot while a source holds it, so that is the key
    // the centre's own connections use.
    Source* findSource(DownloadQueue* queue);
    Source* findSource(const DownloadQueueShared* shared);
    void closeSource(Source* source, int failed, bool cancelled, bool vanished = false);
    void removeSources(const std::function<bool(const Source&)>& pred);
    bool isLive(const Source& source) const;
    bool anyLive() const;
    qint64 batchNet() const;
    qint64 clockMs() const;
    QList<DownloadJob> collectJobs(bool failedOnly, QString* title) const;
    void restart(const QList<DownloadJob>& jobs, const QString& title);
    void pruneSources();
    void onTaskChanged(const DownloadQueueShared* shared, int index, qlonglong done, int state, const QString& error);
    void onSpeedTick();
    void onBatchIdle(int batchId, int generation);
};
