#pragma once

#include <QByteArray>
#include <QFile>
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

// Reads the first bytes (at most maxBytes) of a regular file, opened the
// same way, for a look at its head: a longer file is no failure.
bool readRegularFileHead(const QString& path, qint64 maxBytes, QByteArray* bytes, QString* error = nullptr);

// Opens a regular file (a link the user made is followed) for reading into
// `file`, without blocking on a FIFO or device at the path: for readers that
// stream a file instead of reading it whole.
bool openRegularFile(const QString& path, QFile* file, QString* error = nullptr);

} // namespace util
