#pragma once

#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>

// The simpler engine for large files: a fixed number of segments, each
// fetched by its own thread with a Qt ranged GET into dest + ".seg<n>",
// joined into dest + ".part" and moved to dest once size and hash match.
namespace net {

// size must be the real size (1 MiB or more); sha1 may be empty.
bool downloadRanged(const QUrl& url, const QString& dest, qint64 size, const QString& sha1,
                    const std::function<void(qint64, qint64)>& progress, std::atomic<bool>* cancel, QString* error);

// One ranged GET of bytes from..to (inclusive) into path.
bool fetchSegment(const QUrl& url, const QString& path, qint64 from, qint64 to, std::atomic<qint64>* downloaded,
                  std::atomic<bool>* noRange, std::atomic<bool>* cancel, QString* error);

// Segments for a file of size bytes; speed < 0 when none is cached.
int segmentCount(qint64 size, qint64 speed);

} // namespace net
