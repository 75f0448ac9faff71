#pragma once

#include <QByteArray>
#include <QString>

namespace util {

// Size caps for the files the launcher reads whole to parse them.
constexpr qint64 kMaxJsonFileBytes = 64LL * 1024 * 1024;   // descriptions, indexes, lists
constexpr qint64 kMaxSmallFileBytes = 1LL * 1024 * 1024;   // keys, caches, option files

// Reads a whole file for parsing, only when it is a regular file (a link the
// user made is followed) no larger than maxBytes. It is opened without
// blocking, so a FIFO or device at the path fails at once instead of hanging
// or streaming without end. On failure *error holds a Chinese reason naming
// the file and *bytes is empty.
bool readRegularFile(const QString& path, qint64 maxBytes, QByteArray* bytes, QString* error = nullptr);

} // namespace util
