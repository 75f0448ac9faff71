/*
 * Downloads a file of known size as parallel byte ranges and publishes it only after the joined
 * result has passed its checks. downloadRanged() picks a segment count, starts one thread per
 * range and then polls on the calling thread, passing on cancel and progress until no segment is
 * running. The threads meet in a Shared record on its stack, so they are joined before any return.
 * Failure paths delete the segment files.
 */
#include "net/SegmentDownload.h"

#include "foundation/ErrorText.h"
#include "foundation/Trace.h"
#include "foundation/Util.h"
#include "net/FileReplace.h"
#include "net/Http.h"
#include "net/Probe.h"

#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace net {
namespace {

constexpr qint64 MiB = 1024 * 1024;
constexpr int kIdleTimeoutMs = 60000;
constexpr int kCancelPollMs = 100;
constexpr int kProgressMs = 80;

struct Shared {
    std::atomic<qint64> downloaded{0};
    std::atomic<bool> noRange{false};
    std::atomic<bool> abort{false};   // the caller's cancel, or a failed start
    std::atomic<int> failures{0};
    std::atomic<int> running{0};
    std::mutex mutex;
    QStringList errors;
};

// The list may name segments that never got a file; removing a missing one just returns false.
void removeAll(const QStringList& paths)
{
    for (const QString& p : paths)
        QFile::remove(p);
}

void setText(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

void runSegment(const QUrl& url, const QString& path, qint64 from, qint64 to, Shared* shared)
{
    QString text;
    bool ok = fetchSegment(url, path, from, to, &shared->downloaded, &shared->noRange, &shared->abort, &text);
    // One second try, except when the server ignores ranges or the download is being stopped,
    // where it would serve nothing. The failed try has already taken its own bytes back out of the
    // shared count.
    if (!ok && !shared->noRange.load() && !shared->abort.load()) {
        QFile::remove(path);
        text.clear();
        ok = fetchSegment(url, path, from, to, &shared->downloaded, &shared->noRange, &shared->abort, &text);
    }
    if (!ok) {
        shared->failures.fetch_add(1);
        std::lock_guard<std::mutex> lock(shared->mutex);
        if (shared->errors.size() < 3)
            shared->errors << text;
    }
    // Done last, so that the polling loop sees zero only after this segment's failure and its text
    // are recorded.
    shared->running.fetch_sub(1);
}

} // namespace

// Slower sources and larger files get more segments; a speed of zero or below, meaning unknown,
// has a row of its own. For example, 50 MiB gives 4 segments at 5 MiB/s, 16 at 500 KiB/s and 10
// with no known speed. Below 2 MiB the result is 1 at any speed.
int segmentCount(qint64 size, qint64 speed)
{
    int n;
    bool smallFileRow = false;
    if (speed >= 4 * MiB) {
        n = size < 32 * MiB ? 2 : 4;
        smallFileRow = true;
    } else if (speed >= 1 * MiB) {
        n = size < 64 * MiB ? 4 : 8;
        smallFileRow = n == 4;
    } else if (speed > 0) {
        n = size < 24 * MiB ? 8 : size < 96 * MiB ? 16 : 24;
        smallFileRow = n == 8;
    } else {
        n = size < 24 * MiB ? 6 : size < 96 * MiB ? 10 : 16;
        smallFileRow = n == 6;
    }
    return smallFileRow && size < 2 * MiB ? 1 : n;
}

bool fetchSegment(const QUrl& url, const QString& path, qint64 from, qint64 to, std::atomic<qint64>* downloaded,
                  std::atomic<bool>* noRange, std::atomic<bool>* cancel, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        setText(error, QStringLiteral("无法写入分片"));
        return false;
    }
    QEventLoop loop;
    QNetworkRequest request(url);
    applyDefaults(request);
    request.setRawHeader("Range", QStringLiteral("bytes=%1-%2").arg(from).arg(to).toLatin1());
    QNetworkReply* reply = threadManager()->get(request);

    qint64 mine = 0;
    auto drain = [&] {
        // abort() closes the reply, and the last drain() after the event loop still comes through
        // here, so a closed reply is left alone.
        if (!reply->isOpen())
            return;
        const QByteArray data = reply->readAll();
        if (data.isEmpty())
            return;
        file.write(data);
        // Counted apart from the shared total, so that a failed segment can subtract exactly what
        // it added.
        mine += data.size();
        downloaded->fetch_add(data.size());
    };
    QTimer idle;
    idle.setSingleShot(true);
    idle.setInterval(kIdleTimeoutMs);
    QObject::connect(&idle, &QTimer::timeout, &loop, [&] {
        reply->abort();
        loop.quit();
    });
    // Headers or data start the 60 seconds afresh, so a slow transfer may take as long as it likes
    // while something keeps arriving.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, [&] { idle.start(); });
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        drain();
        idle.start();
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer cancelPoll;
    if (cancel) {
        cancelPoll.setInterval(kCancelPollMs);
        QObject::connect(&cancelPoll, &QTimer::timeout, &loop, [&] {
            if (cancel->load()) {
                reply->abort();
                loop.quit();
            }
        });
        cancelPoll.start();
    }
    idle.start();
    // A reply that has already finished will not emit finished() again; entering the loop then
    // would mean waiting for the idle timer.
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    idle.stop();
    cancelPoll.stop();
    drain();
    file.flush();
    file.close();

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QNetworkReply::NetworkError netError = reply->error();
    const QString netText = reply->errorString();
    const QByteArray contentRange = reply->rawHeader("Content-Range");
    delete reply;

    auto takeBack = [&] { downloaded->fetch_sub(mine); };
    // A 200 carries the file from byte 0, not the range. It is tested before the network error, so
    // that even a 200 that broke off is reported as missing range support and spares the second
    // try.
    if (status == 200) {
        noRange->store(true);
        takeBack();
        setText(error, QStringLiteral("服务器不支持分片"));
        return false;
    }
    if (netError != QNetworkReply::NoError || status != 206) {
        takeBack();
        util::trace("[download] segment of %s: %s\n", qUtf8Printable(url.toString()),
                     qUtf8Printable(status > 0 ? QStringLiteral("HTTP %1").arg(status) : netText));
        setText(error, util::networkFailureText(netError, status, url.host()));
        return false;
    }
    // A segment answered for other bytes would be joined in the wrong place.
    const QByteArray expected = "bytes " + QByteArray::number(from) + '-' + QByteArray::number(to) + '/';
    // The end is inclusive: for bytes 100 to 199 the file must hold 100 bytes, as 100 + 100 equals
    // 199 + 1. Measuring the file on disk also catches a short write.
    if (from + QFile(path).size() != to + 1 || !contentRange.trimmed().startsWith(expected)) {
        takeBack();
        setText(error, QStringLiteral("分片大小不符"));
        return false;
    }
    return true;
}

bool downloadRanged(const QUrl& url, const QString& dest, qint64 size, const QString& sha1,
                    const std::function<void(qint64, qint64)>& progress, std::atomic<bool>* cancel, QString* error)
{
    qint64 speed = 0;
    const int n = probe::cachedSpeed(url, &speed) && speed > 0 ? segmentCount(size, speed) : segmentCount(size, -1);
    // The last segment takes the remainder. For 10 MiB in 6 segments the step is 1747626 bytes,
    // and the last one runs from 8738130 to 10485759, four bytes longer than the others.
    const qint64 step = size / n;
    QStringList paths;
    for (int j = 0; j < n; ++j)
        paths << dest + QStringLiteral(".seg") + QString::number(j);

    Shared shared;
    shared.running.store(n);
    std::vector<std::thread> threads;
    bool started = true;
    for (int j = 0; j < n; ++j) {
        const qint64 from = j * step;
        const qint64 to = j == n - 1 ? size - 1 : (j + 1) * step - 1;
        try {
            threads.emplace_back(runSegment, url, paths.at(j), from, to, &shared);
        } catch (const std::system_error&) {
            // Segments from j on never started and will not count themselves down. If the fourth
            // of 8 threads fails, j is 3, so 5 are subtracted and the 3 running ones are told to
            // stop and waited for.
            shared.running.fetch_sub(n - j);
            shared.abort.store(true);
            started = false;
            break;
        }
    }
    qint64 lastReport = 0;
    while (shared.running.load() > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (cancel && cancel->load())
            shared.abort.store(true);
        if (progress && (lastReport += 20) >= kProgressMs) {
            lastReport = 0;
            // The shared count can pass the file size for a while, since a server that ignores
            // ranges sends each segment more than its share before those bytes are taken back.
            progress(std::min(shared.downloaded.load(), size), size);
        }
    }
    for (std::thread& t : threads)
        t.join();

    if (!started) {
        removeAll(paths);
        setText(error, QStringLiteral("无法创建下载线程"));
        return false;
    }
    if (shared.noRange.load() || shared.failures.load() > 0) {
        removeAll(paths);
        setText(error, shared.errors.isEmpty() || shared.errors.first().isEmpty() ? QStringLiteral("分片下载失败")
                                                                                   : shared.errors.first());
        return false;
    }
    // Reached only when each segment succeeded, so this catches a cancel that came too late to
    // stop one of them.
    if (cancel && cancel->load()) {
        removeAll(paths);
        setText(error, QStringLiteral("已取消"));
        return false;
    }

    const QString joinedPath = dest + QStringLiteral(".part");
    QFile joined(joinedPath);
    if (!joined.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        removeAll(paths);
        setText(error, QStringLiteral("无法写入临时文件"));
        return false;
    }
    for (const QString& p : paths) {
        QFile part(p);
        bool ok = part.open(QIODevice::ReadOnly);
        QString failure = QStringLiteral("分片缺失");
        while (ok && !part.atEnd()) {
            const QByteArray block = part.read(MiB);
            if (block.isEmpty() || joined.write(block) != block.size()) {
                ok = false;
                failure = QStringLiteral("无法写入临时文件");
            }
        }
        if (!ok) {
            joined.close();
            joined.remove();
            removeAll(paths);
            setText(error, failure);
            return false;
        }
    }
    joined.flush();
    joined.close();
    removeAll(paths);

    // The file is closed by now, so this is its size on disk and shows data that was lost in the
    // final flush.
    if (joined.size() != size) {
        QFile::remove(joinedPath);
        setText(error, QStringLiteral("拼接后大小不符"));
        return false;
    }
    // Nothing unverified reaches its final name.
    if (!sha1.isEmpty() && util::fileSha1(joinedPath).compare(sha1, Qt::CaseInsensitive) != 0) {
        QFile::remove(joinedPath);
        setText(error, QStringLiteral("SHA-1 校验不符"));
        return false;
    }
    if (!replaceFile(joinedPath, dest)) {
        QFile::remove(joinedPath);
        setText(error, QStringLiteral("重命名失败: ") + dest);
        return false;
    }
    if (progress)
        progress(size, size);
    return true;
}

} // namespace net
