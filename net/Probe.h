#pragma once

#include <QList>
#include <QUrl>

// Orders candidate addresses of one resource by measured download speed.
// Measurements are short leading slices fetched in parallel, remembered per
// host (5 minutes after a success, 90 s after a failure). Never fails: a
// source that cannot be measured only ranks last or drops out of the answer.
namespace probe {

// A server that took the connection but has sent no byte of an answer this
// long after the request counts as silent in every engine: it is marked
// unreachable below. One that answers, however slowly, keeps the caller's
// own time-out and retries.
constexpr int kFirstByteMs = 10000;

struct Result {
    QUrl url;
    qint64 bytesPerSecond = 0;
    qint64 bytes = 0;
    int statusCode = 0;
    bool ok = false;
};

struct CacheEntry {
    qint64 bytesPerSecond = 1;
    qint64 measuredAtMs = 0;
    bool ok = false;
};

// Fresh cached or newly measured candidates, fastest first. Blocks.
QList<QUrl> rank(const QList<QUrl>& urls, int timeoutMs, qint64 byteLimit);

// Measures every distinct URL now, one thread each; successful results, fastest first.
QList<Result> measure(const QList<QUrl>& urls, int timeoutMs, qint64 byteLimit);

bool cachedSpeed(const QUrl& url, qint64* bytesPerSecond);
void clearCache();
void storeSpeed(const QUrl& url, qint64 bytesPerSecond, bool ok);

// A source whose server could not be reached (refused, no such name, or
// silent past the first-byte limit) gets no connection from any engine for
// 10 minutes: requests to it fail at once with the reason, so callers go on
// to their next source, and it ranks last meanwhile. Keyed by host and port;
// the first mark of a host writes one line to standard error.
void markUnreachable(const QUrl& url, const QString& reason);
bool isUnreachable(const QUrl& url, QString* reason = nullptr);
// Grows with each server newly marked. A request still waiting for its
// first byte compares it now and then, so it gives up as soon as another
// request has found its server silent instead of waiting out its own limit.
int markCount();
// The sources whose server is not marked unreachable, in their order; all
// of them when every one is marked (each then fails at once with the reason
// of its mark, which the caller passes on).
QList<QUrl> reachableSources(const QList<QUrl>& urls);

// Shifts the cache's clock, so tests can step past the entry lifetimes.
void advanceClockForTesting(qint64 ms);

} // namespace probe
