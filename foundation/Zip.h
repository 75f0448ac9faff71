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
//
// Every reader below checks the archive as a whole before it reads an entry
// (CheckedZip): an archive whose entries share bytes, or one whose local
// headers disagree with its directory, is refused by all of them alike, and
// no entry is read past the size its directory record declares. A caller
// with several questions about one archive opens it once as zip::Archive
// (foundation/ZipArchive) and asks that.
namespace zip {

// The most any reader here takes from one entry: 512 MiB.
constexpr qint64 kMaxEntryOutput = 536870912;

// Offset of the last end-of-central-directory signature that starts at least
// 22 bytes before the end of `buffer`; -1 when there is none.
int findEndRecord(const QByteArray& buffer);

// Little-endian values at `offset`; 0 when they would run past the buffer.
quint32 readU32(const QByteArray& buffer, int offset);
quint16 readU16(const QByteArray& buffer, int offset);

// An entry name: the bytes up to the first NUL as UTF-8, or as GB18030 when
// they are not valid UTF-8 (archives made by Chinese Windows tools).
QString decodeName(const QByteArray& raw);

// Twice `declaredSize` plus 1 MiB, and never more than 512 MiB: a generous
// bound on what an entry of that declared size may be. The readers here
// stop at the declared size itself.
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

// Reads the entry named exactly `name` into `out`: at most its declared
// size, which may be no more than 512 MiB.
bool readEntry(const QString& archivePath, const QString& name, QByteArray* out,
               QString* error = nullptr);

enum class EntryRead { Ok, Missing, TooLarge, Failed };
// Like readEntry, with the entry's bytes also capped at `maxBytes`: one that
// declares more, or inflates past what it declares, is TooLarge, without
// being read whole.
EntryRead readEntryWithin(const QString& archivePath, const QString& name, qint64 maxBytes, QByteArray* out,
                          QString* error = nullptr);

// Walks the archive once: for every file entry whose name `wanted` accepts,
// reads its bytes and hands them to `take` (false from `take` stops the walk).
// Entries that cannot be read (unsupported method, damaged data, more output
// than they declare) are skipped. False when the archive cannot be read or is
// refused, when a wanted entry declares more than 512 MiB, or when `take`
// stopped the walk.
bool forEachEntry(const QString& archivePath, const std::function<bool(const QString& name)>& wanted,
                  const std::function<bool(const QString& name, const QByteArray& data)>& take,
                  QString* error = nullptr);

// Like forEachEntry, with a cap per entry: `allowance` gives the most bytes
// an entry may declare, or a negative number for an entry not wanted. An
// entry that declares more ends the walk, unread: false, with `error`
// naming it.
bool forEachEntryWithin(const QString& archivePath, const std::function<qint64(const QString& name)>& allowance,
                        const std::function<bool(const QString& name, const QByteArray& data)>& take,
                        QString* error = nullptr);

// Names of all file entries in directory order; empty when the archive
// cannot be read or is refused.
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
