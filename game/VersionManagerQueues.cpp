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

QMetaObject::Connection VersionManager::forwardProgress(DownloadQueue* queue, const QString& versionId, int taskId,
                                                        const TransferFigures& earlier)
{
    const int token = requestToken(versionId);
    // The queue's figures are copied as they go out; the receivers get the
    // same value as the download centre counts from the same rows.
    return connect(
        queue, &DownloadQueue::figuresChanged, this,
        [this, token, taskId, earlier](const TransferFigures& figures) {
            TransferFigures install = earlier;
            install += figures;
            emit installProgress(install, token);
            if (taskId > 0)
                TaskCenter::instance().stepPercent(taskId, install.percent());
        },
        Qt::QueuedConnection);
}
