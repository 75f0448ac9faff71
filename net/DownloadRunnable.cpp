#include "net/DownloadRunnable.h"

#include "foundation/Util.h"
#include "net/Download.h"
#include "net/DownloadQueue.h"
#include "net/ExistingFile.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <exception>

namespace {

constexpr qint64 kTimeoutMs = 120000;
constexpr qint64 kPostBytes = 262143;   // post when more than this arrived since the last post
constexpr qint64 kPostMs = 120;

} // namespace

DownloadRunnable::DownloadRunnable(DownloadQueue* queue, std::shared_ptr<DownloadQueueShared> alive,
                                   const DownloadJob& job, int index)
    : queue(queue)
    , alive(std::move(alive))
    , url(job.url)
    , dest(job.dest)
    , sha1(job.sha1)
    , size(job.size)
    , name(job.name)
    , acceptFinalAddress(job.acceptFinalAddress)
    , publicAddressesOnly(job.publicAddressesOnly)
    , index(index)
{
    setAutoDelete(true);
}

DownloadRunnable::~DownloadRunnable() = default;

// One call of the download front with a progress callback that feeds the
// queue's byte counter and, throttled, the job's row.
bool DownloadRunnable::attempt(QString* error, bool second)
{
    qint64 attemptBytes = 0;
    qint64 lastPostBytes = 0;
    QElapsedTimer postClock;
    postClock.start();
    qint64 lastPostMs = 0;
    DownloadQueueShared* shared = alive.get();
    const int row = index;
    const auto progress = [&, shared, row](qint64 bytes, qint64) {
        if (!shared->alive.load())
            return;
        if (bytes > attemptBytes) {
            shared->bytesDone += bytes - attemptBytes;
            attemptBytes = bytes;
        }
        // Bytes held back by the throttle go out on a later call even when
        // no new byte came (a stalled server), so the row does not lag.
        if (attemptBytes == lastPostBytes)
            return;
        const qint64 now = postClock.elapsed();
        if (attemptBytes - lastPostBytes > kPostBytes || now - lastPostMs >= kPostMs) {
            DownloadQueue::postRowBytes(alive, row, attemptBytes);
            lastPostBytes = attemptBytes;
            lastPostMs = now;
        }
    };
    try {
        return net::downloadAgain(url, dest, sha1, size, progress, error, true, &shared->abort, acceptFinalAddress,
                                  publicAddressesOnly);
    } catch (const std::exception& e) {
        *error = second ? QStringLiteral("重试时发生异常")
                        : QStringLiteral("下载线程异常: %1").arg(QString::fromUtf8(e.what()));
    } catch (...) {
        *error = second ? QStringLiteral("重试时发生异常") : QStringLiteral("下载线程未知异常");
    }
    return false;
}

void DownloadRunnable::run()
{
    if (alive->cancelled.load()) {
        report(false, QStringLiteral("已取消"));
        return;
    }
    // One look at the destination decides; the fetch does not look again.
    const net::ExistingFile there = net::inspectDestination(dest, sha1, size);
    if (there == net::ExistingFile::Valid) {
        report(true, QString());
        return;
    }
    // A damaged file stays where it is until its replacement has arrived:
    // every engine writes beside it and moves the new copy over it in one
    // step, so a cancelled or failed fetch leaves the old file, not a gap.

    QElapsedTimer runClock;
    runClock.start();
    QString error;
    DownloadQueue::postRowBytes(alive, index, 0);

    if (!attempt(&error, false)) {
        if (runClock.elapsed() > kTimeoutMs && alive->alive.load() && !alive->cancelled.load())
            error = QStringLiteral("下载超时（%1 秒无响应）").arg(kTimeoutMs / 1000);
        report(false, error);
        return;
    }
    if (size <= 0) {
        report(true, QString());
        return;
    }
    const QFileInfo first(dest);
    if (first.exists() && first.size() == size) {
        report(true, QString());
        return;
    }
    // The front said yes but the file has the wrong length: one more try.
    QFile::remove(dest);
    error.clear();
    if (!attempt(&error, true)) {
        report(false, error);
        return;
    }
    const QFileInfo info(dest);
    if (!info.exists() || info.size() != size) {
        const qint64 actual = info.exists() ? info.size() : -1;
        QFile::remove(dest);
        report(false, QStringLiteral("文件大小不符（期望 %1，实际 %2）").arg(size).arg(actual));
        return;
    }
    report(true, QString());
}

void DownloadRunnable::report(bool ok, const QString& error)
{
    if (!alive->alive.load() || reported.exchange(true))
        return;
    DownloadQueue::postRowState(alive, index, ok, ok ? QString() : error);
    DownloadQueue::postJobDone(alive, index, ok, dest, ok ? QString() : error);
}
