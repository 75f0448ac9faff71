#pragma once

#include <QList>
#include <QUrl>

// Orders candidate addresses of one resource by measured download speed.
// Measurements are short leading slices fetched in parallel, remembered per
// host (5 minutes after a success, 90 s after a failure). Never fails: a
// source that cannot be measured only ranks last or drops out of the answer.
namespace probe {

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

// Shifts the cache's clock, so tests can step past the entry lifetimes.
void advanceClockForTesting(qint64 ms);

} // namespace probe
