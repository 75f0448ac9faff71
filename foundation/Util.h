#pragma once

#include <QString>
#include <QStringList>

// Small stateless helpers shared by every part of the launcher: folders,
// human-readable sizes and counts, the offline player id, version-id rules,
// the machine's OS and processor names, and SHA-1 file checks. None of them
// keeps state or takes a lock; all may be called from any thread.
namespace util {

// Creates the folder and its missing parents; an empty path or a failure is
// ignored (callers notice when they write).
void ensureDir(const QString& path);

// "512 B", "1.5 KB", "100 MB", "5.0 GB": one decimal below 100, none above.
QString formatBytes(qint64 bytes);
// Like formatBytes, but always four decimals from KB up ("1.5000 KB").
QString formatBytesFine(qint64 bytes);
// "9999", "1.2万", "1.2亿".
QString formatCount(qint64 count);

// The id the game itself gives an offline player: MD5 of
// "OfflinePlayer:" + name with the version digit set to 3 and the variant
// digit forced into 8..b (any digit outside that range becomes 'a'). Saved
// worlds are keyed by it, so the digit rule must never change.
QString offlineUuid(const QString& name);

// "1.20.1-forge-47.2.0" -> "1.20.1"; ids without a loader suffix after their
// first character come back unchanged.
QString baseVersionId(const QString& versionId);
bool hasLoaderSuffix(const QString& versionId);
// "Fabric", "Quilt", "NeoForge", "Forge" or empty.
QString loaderNameOf(const QString& versionId);
// The Java major a game version needs: 8, 16, 17 or 21.
int requiredJavaMajor(const QString& versionId);

// Names the version rules and the Java download compare with: "linux"
// ("windows", "osx" on those systems), and "x64", "arm64" or "x86".
QString osName();
QString archName();
// Joins class-path entries: ":" here, ";" on Windows.
QString pathListSeparator();

// The game versions offered as quick choices and filters, newest first.
QStringList popularGameVersions();

// Lowercase hex SHA-1 of the file, streamed; empty when it cannot be read.
QString fileSha1(const QString& path);
// True for an existing regular file whose size (when expectedSize > 0) and
// SHA-1 (when given, any letter case) match. The size is checked first so a
// wrong size never costs a hash.
bool verifyFile(const QString& path, const QString& expectedSha1, qint64 expectedSize);

} // namespace util
