#pragma once

#include <QString>

// File checks shared by the download queue, its runnables and the batch
// engine.
namespace net {

// Lowercase hexadecimal SHA-1 of the file, streamed; empty when unreadable.
QString fileSha1(const QString& path);

// True when path is a regular file of the expected size (when size >= 1) and
// with the expected SHA-1 (when one is given, compared ignoring case).
bool verifyFile(const QString& path, const QString& sha1, qint64 size);

// Creates the folder and its parents; failures show when writing.
void ensureDir(const QString& path);

// A destination the queue may delete and write: absolute, already clean, no
// "." or ".." segment and not a bare root.
bool isConfinedDestination(const QString& path);

} // namespace net
