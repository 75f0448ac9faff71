#include "game/VersionManager.h"

#include "foundation/TaskCenter.h"
#include "net/DownloadCenter.h"
#include "net/DownloadQueue.h"

#include <QMutexLocker>
#include <algorithm>

void VersionManager::connectDownloadCenter()
{
    // The download page shows the stage of the install that runs now.
    connect(this, &VersionManager::stageChanged, this,
            [](const QString& text, int) { DownloadCenter::instance()->setStage(text); });
    connect(this, &VersionManager::installFinished, this, [] { DownloadCenter::instance()->clearStage(); });
}

void VersionManager::registerQueue(DownloadQueue* queue)
{
    if (!queue)
        return;
    QMutexLocker lock(&queueMutex);
    for (const QPointer<DownloadQueue>& entry : runningQueues) {
        if (entry == queue)
            return;
    }
    runningQueues.append(QPointer<DownloadQueue>(queue));
}

void VersionManager::unregisterQueue(DownloadQueue* queue)
{
    if (!queue)
        return;
    QMutexLocker lock(&queueMutex);
    runningQueues.erase(std::remove_if(runningQueues.begin(), runningQueues.end(),
                                       [queue](const QPointer<DownloadQueue>& entry) { return entry == queue; }),
                        runningQueues.end());
}

void VersionManager::cancelAll()
{
    QVector<QPointer<DownloadQueue>> queues;
    {
        QMutexLocker lock(&queueMutex);
        queues = runningQueues;
    }
    // Outside the lock: a queue's cancel may call back into code that registers.
    for (const QPointer<DownloadQueue>& queue : queues) {
        if (queue)
            queue->cancel();
    }
}

void VersionManager::requestCancel()
{
    cancelRequested.exchange(true);
    cancelAll();
}

QMetaObject::Connection VersionManager::forwardProgress(DownloadQueue* queue, const QString& versionId, int taskId)
{
    const int token = requestToken(versionId);
    return connect(
        queue, &DownloadQueue::progress, this,
        [this, token, taskId](int finished, int total, qlonglong bytesDone, qlonglong bytesTotal) {
            emit installProgress(finished, total, bytesDone, bytesTotal, token);
            if (taskId > 0)
                // By bytes when they are known, as the download page's bar
                // counts: a few large files left behind many small ones are
                // not nearly done.
                TaskCenter::instance().stepPercent(taskId, bytesTotal > 0 ? int(std::min<qlonglong>(bytesDone, bytesTotal) * 100 / bytesTotal)
                                                           : total > 0       ? finished * 100 / total
                                                                             : 0);
        },
        Qt::QueuedConnection);
}
