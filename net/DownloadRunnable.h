#pragma once

#include "net/DownloadJob.h"

#include <QRunnable>

#include <atomic>
#include <memory>

class DownloadQueue;
struct DownloadQueueShared;

// Fetches one job of a queue on the queue's per-file pool and reports the
// result to the queue exactly once, and only while the queue exists.
class DownloadRunnable : public QRunnable {
public:
    DownloadRunnable(DownloadQueue* queue, std::shared_ptr<DownloadQueueShared> alive, const DownloadJob& job,
                     int index);
    ~DownloadRunnable() override;

    void run() override;
    void report(bool ok, const QString& error);

private:
    bool attempt(QString* error, bool second);

    DownloadQueue* queue;   // reached only through the shared block's posts
    std::shared_ptr<DownloadQueueShared> alive;
    QUrl url;
    QString dest;
    QString sha1;
    qint64 size = 0;
    QString name;
    std::function<bool(const QUrl&)> acceptFinalAddress;
    bool publicAddressesOnly = false;
    int index = 0;
    std::atomic<bool> reported{false};
};
