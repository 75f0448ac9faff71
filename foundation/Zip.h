#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

// A small zip reader and a writer of stored (uncompressed) archives. Everything
// the reader needs is taken from the central directory; methods 0 (stored) and
// 8 (deflate) are read, without Zip64, encryption or multi-disk archives.
namespace zip {

// Offset of the last end-of-central-directory signature that starts at least
// 22 bytes before the end of `buffer`; -1 when there is none.
int findEndRecord(const QByteArray& buffer);

// Little-endian values at `offset`; 0 when they would run past the buffer.
quint32 readU32(const QByteArray& buffer, int offset);
quint16 readU16(const QByteArray& buffer, int offset);

// An entry name: the bytes up to the first NUL as UTF-8, or as GB18030 when
// they are not valid UTF-8 (archives made by Chinese Windows tools).
QString decodeName(const QByteArray& raw);

// How many bytes one entry may inflate to while being extracted: twice its
// declared size plus 1 MiB, and never more than 512 MiB.
qint64 entryOutputLimit(quint32 declaredSize);

// Extracts every file entry below `targetFolder`. With `flatten`, each entry
// lands under its own file name directly in the folder, later ones winning.
// With a `prefix` (such as "pack/world/"), only entries whose name ("\"
// read as "/") starts with it are extracted, with the prefix removed.
// Refused before anything is written: entries whose bytes overlap, a local
// header that disagrees with its directory record, and declared sizes that
// add up to more than the free space. No entry may inflate past its declared
// size. On any failure every file this extraction wrote is removed again.
bool extractAll(const QString& archivePath, const QString& targetFolder, bool flatten,
                QString* error = nullptr, const QString& prefix = QString());

// The sum of the declared sizes of the file entries that extractAll with the
// same `prefix` would write; -1 when the archive cannot be read.
qint64 declaredSize(const QString& archivePath, const QString& prefix = QString());

// Reads the entry named exactly `name` into `out`. A deflated entry may
// inflate to no more than entryOutputLimit of its declared size.
bool readEntry(const QString& archivePath, const QString& name, QByteArray* out,
               QString* error = nullptr);

enum class EntryRead { Ok, Missing, TooLarge, Failed };
// Like readEntry, with the entry's bytes also capped at `maxBytes`: one that
// declares or inflates to more is TooLarge, without being read whole.
EntryRead readEntryWithin(const QString& archivePath, const QString& name, qint64 maxBytes, QByteArray* out,
                          QString* error = nullptr);

// Walks the archive once: for every file entry whose name `wanted` accepts,
// reads its bytes and hands them to `take` (false from `take` stops the walk).
// Entries that cannot be read (unsupported method, damaged data, more output
// than entryOutputLimit allows) are skipped. False only when the archive or
// its directory cannot be read, or `take` stopped the walk.
bool forEachEntry(const QString& archivePath, const std::function<bool(const QString& name)>& wanted,
                  const std::function<bool(const QString& name, const QByteArray& data)>& take,
                  QString* error = nullptr);

// Names of all file entries in directory order; empty when the archive
// cannot be read.
QStringList listEntries(const QString& archivePath);

// Writes a new archive holding `entries` in order, stored without compression.
bool writeStored(const QString& archivePath, const QList<QPair<QString, QByteArray>>& entries,
                 QString* error = nullptr);

} // namespace zip

namespace util {

// The launcher-wide name of zip::extractAll.
bool extractZip(const QString& archivePath, const QString& targetFolder, bool flatten,
                QString* error = nullptr);

} // namespace util
