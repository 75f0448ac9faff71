/*
 * Offers the archive readers as single calls and writes stored archives. Each reader call builds a
 * temporary Archive, asks it one question and drops it, so the archive is opened and checked again
 * on every call. readEntry and forEachEntry are narrower forms of their "Within" counterparts.
 * writeStored sends each local header and its data to an AtomicFile while collecting the central
 * directory in memory, because the directory needs the offsets; directory and end record follow,
 * and then the commit. The little-endian helpers and findEndRecord work on plain buffers.
 */
#include "foundation/Zip.h"

#include "foundation/ErrorText.h"
#include "foundation/SafeWrite.h"
#include "foundation/ZipArchive.h"

#include <QTextCodec>

#include <zlib.h>

namespace zip {

namespace {

using util::setError;

// Writes the low byte first and drops everything above 16 bits, so callers check the range of
// lengths and counts beforehand.
void putU16(QByteArray& out, quint32 v)
{
    out.append(char(v & 0xff));
    out.append(char((v >> 8) & 0xff));
}

void putU32(QByteArray& out, quint32 v)
{
    // The low half goes first: 0x04034b50 becomes the bytes 50 4b 03 04, which is "PK" followed by
    // 3 and 4.
    putU16(out, v & 0xffff);
    putU16(out, v >> 16);
}

bool isAscii(const QByteArray& bytes)
{
    for (const char c : bytes) {
        // char may be signed, in which case bytes from 0x80 up would be negative and pass the
        // comparison without the cast.
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

} // namespace

int findEndRecord(const QByteArray& buffer)
{
    // Searching backwards from the last place where a 22-byte record fits finds the last signature
    // first. A shorter buffer starts below 0, so the loop is skipped.
    for (int i = buffer.size() - 22; i >= 0; --i) {
        if (buffer.at(i) == 'P' && buffer.at(i + 1) == 'K' && buffer.at(i + 2) == 5 && buffer.at(i + 3) == 6)
            return i;
    }
    return -1;
}

quint32 readU32(const QByteArray& buffer, int offset)
{
    // Subtracting from the size, rather than adding to the offset, keeps a huge offset from
    // overflowing int. A buffer under 4 bytes makes the right side negative and is caught as well.
    // Since 0 can also be a real value, a caller that must tell the two apart checks the bounds
    // itself.
    if (offset < 0 || offset > buffer.size() - 4)
        return 0;
    // Reading through uchar keeps bytes of 0x80 and above from being sign-extended over the higher
    // bits.
    const auto* p = reinterpret_cast<const uchar*>(buffer.constData() + offset);
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}

quint16 readU16(const QByteArray& buffer, int offset)
{
    if (offset < 0 || offset > buffer.size() - 2)
        return 0;
    const auto* p = reinterpret_cast<const uchar*>(buffer.constData() + offset);
    return quint16(p[0] | (p[1] << 8));
}

QString decodeName(const QByteArray& raw)
{
    const int nul = raw.indexOf('\0');
    const QByteArray bytes = nul >= 0 ? raw.left(nul) : raw;
    const QString utf8 = QString::fromUtf8(bytes);
    // fromUtf8 never fails; it puts the replacement character where bytes are invalid, so that
    // character is the signal to try GB18030. The bytes D6 D0, for instance, are invalid UTF-8 but
    // read as "中" there.
    if (!utf8.contains(QChar(QChar::ReplacementCharacter)))
        return utf8;
    // The codec may not be available in a Qt build; the UTF-8 text with its replacement characters
    // is then returned.
    if (QTextCodec* codec = QTextCodec::codecForName("GB18030")) {
        const QString local = codec->toUnicode(bytes);
        if (!local.isEmpty())
            return local;
    }
    return utf8;
}

qint64 entryOutputLimit(quint32 declaredSize)
{
    // Widening before doubling keeps sizes of 2 GiB and more from wrapping. A declared 1 MiB gives
    // 3 MiB; from 255.5 MiB up the fixed cap wins.
    return qMin<qint64>(2 * qint64(declaredSize) + 1048576, kMaxEntryOutput);
}

bool extractAll(const QString& archivePath, const QString& targetFolder, bool flatten, QString* error,
                const QString& prefix)
{
    return Archive(archivePath).extractAll(targetFolder, flatten, error, prefix);
}

qint64 declaredSize(const QString& archivePath, const QString& prefix)
{
    return Archive(archivePath).declaredSize(prefix);
}

EntryRead readEntryWithin(const QString& archivePath, const QString& name, qint64 maxBytes, QByteArray* out,
                          QString* error)
{
    return Archive(archivePath).readEntryWithin(name, maxBytes, out, error);
}

bool readEntry(const QString& archivePath, const QString& name, QByteArray* out, QString* error)
{
    // Missing, TooLarge and Failed all become false here; only the error text still tells them
    // apart.
    return readEntryWithin(archivePath, name, kMaxEntryOutput, out, error) == EntryRead::Ok;
}

bool forEachEntryWithin(const QString& archivePath, const std::function<qint64(const QString& name)>& allowance,
                        const std::function<bool(const QString& name, const QByteArray& data)>& take,
                        QString* error)
{
    return Archive(archivePath).forEachEntryWithin(allowance, take, error);
}

bool forEachEntry(const QString& archivePath, const std::function<bool(const QString& name)>& wanted,
                  const std::function<bool(const QString& name, const QByteArray& data)>& take, QString* error)
{
    return forEachEntryWithin(
        archivePath, [&wanted](const QString& name) { return wanted(name) ? kMaxEntryOutput : qint64(-1); }, take,
        error);
}

QStringList listEntries(const QString& archivePath)
{
    return Archive(archivePath).entryNames();
}

bool writeStored(const QString& archivePath, const QList<QPair<QString, QByteArray>>& entries, QString* error)
{
    const QString cannotWrite = QStringLiteral("无法写入: ") + archivePath;
    // The end record keeps the count in 16 bits, so 65536 entries would be written as 0.
    if (entries.size() > 0xffff) {
        setError(error, QStringLiteral("zip 条目过多，无法写入: ") + archivePath);
        return false;
    }
    util::AtomicFile file;
    if (!file.open(archivePath, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                    | QFileDevice::ReadOther)) {
        const QString refusal = util::refuseSpecialDestination(archivePath);
        setError(error, refusal.isEmpty() ? cannotWrite : refusal);
        return false;
    }

    QByteArray directory;
    qint64 offset = 0;
    // Once a write fails this stays false and the && chains skip further writes. The loop still
    // runs on, and the failure is handled in one place after it.
    bool written = true;
    for (const auto& entry : entries) {
        const QByteArray name = entry.first.toUtf8();
        const QByteArray& data = entry.second;
        const quint32 crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(data.constData()),
                                  static_cast<uInt>(data.size()));
        // Bit 11 tells other tools that the name is UTF-8.
        const quint32 flags = isAscii(name) ? 0 : 0x0800;
        if (name.size() > 0xffff) {
            setError(error, QStringLiteral("zip 条目名过长，无法写入: ") + entry.first);
            file.cancel();
            return false;
        }
        // Keeps the offset after this entry within 32 bits, since it becomes either the next
        // entry's offset or the start of the directory. The 30 is the fixed length of the local
        // header.
        if (offset > 0xffffffffLL - 30 - name.size() - data.size()) {
            setError(error, QStringLiteral("zip 文件超过 4GB，无法写入: ") + archivePath);
            file.cancel();
            return false;
        }

        QByteArray local;
        putU32(local, 0x04034b50);
        putU16(local, 20);
        putU16(local, flags);
        putU16(local, 0);   // stored
        putU16(local, 0);   // time
        putU16(local, 0);   // date
        putU32(local, crc);
        // Both the compressed and the uncompressed size, which are equal for stored data.
        putU32(local, static_cast<quint32>(data.size()));
        putU32(local, static_cast<quint32>(data.size()));
        putU16(local, static_cast<quint32>(name.size()));
        putU16(local, 0);
        local.append(name);
        written = written && file.write(local) && file.write(data);

        // Made on Unix (host 3) with mode 0644: unzip trusts UTF-8 names only
        // from such hosts, and gives the files ordinary permissions.
        putU32(directory, 0x02014b50);
        putU16(directory, 0x0314);
        putU16(directory, 20);
        putU16(directory, flags);
        putU16(directory, 0);
        putU16(directory, 0);
        putU16(directory, 0);
        putU32(directory, crc);
        putU32(directory, static_cast<quint32>(data.size()));
        putU32(directory, static_cast<quint32>(data.size()));
        putU16(directory, static_cast<quint32>(name.size()));
        putU16(directory, 0);   // extra
        putU16(directory, 0);   // comment
        putU16(directory, 0);   // disk start
        putU16(directory, 0);   // internal attributes
        putU32(directory, 0100644u << 16);   // external attributes
        // Still the start of this entry's local header, so it must be written before offset is
        // advanced below.
        putU32(directory, static_cast<quint32>(offset));
        directory.append(name);
        // Has to match the bytes written above exactly: a 5-byte name with 10 bytes of data moves
        // the next header 45 bytes on.
        offset += 30 + name.size() + data.size();
    }

    QByteArray end;
    putU32(end, 0x06054b50);
    putU16(end, 0);
    putU16(end, 0);
    // The count appears twice, for this disk and for the whole archive, which are the same in a
    // single-disk archive.
    putU16(end, static_cast<quint32>(entries.size()));
    putU16(end, static_cast<quint32>(entries.size()));
    putU32(end, static_cast<quint32>(directory.size()));
    putU32(end, static_cast<quint32>(offset));
    putU16(end, 0);
    written = written && file.write(directory) && file.write(end);
    if (!written) {
        file.cancel();
        setError(error, cannotWrite);
        return false;
    }
    if (!file.commit()) {
        setError(error, cannotWrite);
        return false;
    }
    return true;
}

} // namespace zip

namespace util {

// Passes no prefix, so the whole archive is extracted.
bool extractZip(const QString& archivePath, const QString& targetFolder, bool flatten, QString* error)
{
    return zip::extractAll(archivePath, targetFolder, flatten, error);
}

} // namespace util
