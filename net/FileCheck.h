#pragma once

#include <QString>

// Small file checks of the download code.
namespace net {

// True when path is a file of size bytes (size <= 0: any size) whose SHA-1
// equals sha1 (hexadecimal, any case; empty: not checked).
bool fileMatches(const QString& path, const QString& sha1, qint64 size);

// Lower-case hexadecimal SHA-1 of a file; empty when it cannot be read.
QString fileSha1(const QString& path);

// Replaces dest with from in one step, so that dest is never missing.
bool replaceFile(const QString& from, const QString& dest);

} // namespace net
