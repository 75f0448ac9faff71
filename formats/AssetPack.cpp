/*
 * Reads and builds "MTEXPACK" containers in memory. readTable() records only where each entry's
 * data lies, while write() first adds up all sizes and then emits table and data. Both count
 * offsets from the start of the pack.
 */
#include "formats/AssetPack.h"

#include <QtEndian>

#include <limits>

namespace assetpack {

namespace {

// The array also holds a closing zero, which is why write() appends exactly 8 bytes.
constexpr char kMagic[] = "MTEXPACK";
constexpr int kHeaderSize = 16;
constexpr quint32 kFormat = 1;

quint32 u32At(const uchar* p)
{
    return qFromLittleEndian<quint32>(p);
}

void putU16(QByteArray& out, quint16 v)
{
    uchar b[2];
    qToLittleEndian(v, b);
    out.append(reinterpret_cast<const char*>(b), 2);
}

void putU32(QByteArray& out, quint32 v)
{
    uchar b[4];
    qToLittleEndian(v, b);
    out.append(reinterpret_cast<const char*>(b), 4);
}

} // namespace

// Entries are added to what `table` already holds; it is not cleared.
bool readTable(const QByteArray& pack, Table* table)
{
    const qint64 size = pack.size();
    if (size < kHeaderSize || !pack.startsWith(kMagic))
        return false;
    const auto* data = reinterpret_cast<const uchar*>(pack.constData());
    const quint32 count = u32At(data + 12);
    qint64 pos = kHeaderSize;
    // Each entry takes at least 10 bytes, so the count never drives more
    // steps than the file can hold.
    for (quint32 i = 0; i < count; ++i) {
        if (pos + 2 > size)
            break;
        const qint64 nameLength = qFromLittleEndian<quint16>(data + pos);
        if (pos + 2 + nameLength + 8 > size)
            break;
        const QString name = QString::fromUtf8(pack.constData() + pos + 2, static_cast<int>(nameLength));
        const quint32 offset = u32At(data + pos + 2 + nameLength);
        const quint32 length = u32At(data + pos + 2 + nameLength + 4);
        // Moves on before the data range is checked, so skipping an entry still lands on the next
        // one.
        pos += 2 + nameLength + 8;
        if (qint64(offset) + qint64(length) > size)
            continue;
        table->names.append(name);
        table->index.insert(name, Entry{offset, length});
    }
    // Also true when the walk stopped early, with fewer names than the header's count.
    return true;
}

bool write(const QList<QPair<QString, QByteArray>>& entries, QByteArray* out)
{
    qint64 tableSize = 0;
    qint64 dataSize = 0;
    QList<QByteArray> names;
    names.reserve(entries.size());
    for (const auto& entry : entries) {
        names.append(entry.first.toUtf8());
        // The limit counts UTF-8 bytes, not characters.
        if (names.last().size() > 0xffff)
            return false;
        tableSize += 2 + names.last().size() + 8;
        dataSize += entry.second.size();
    }
    const qint64 total = kHeaderSize + tableSize + dataSize;
    // With a 32-bit int the second limit is the stricter one.
    if (total > 0xffffffffLL || total > std::numeric_limits<int>::max())
        return false;
    QByteArray pack;
    pack.reserve(static_cast<int>(total));
    pack.append(kMagic, 8);
    putU32(pack, kFormat);
    putU32(pack, static_cast<quint32>(entries.size()));
    // Data begins right after the table: one entry "a" has an 11-byte table, so its offset is 27.
    quint32 offset = static_cast<quint32>(kHeaderSize + tableSize);
    for (int i = 0; i < entries.size(); ++i) {
        putU16(pack, static_cast<quint16>(names.at(i).size()));
        pack.append(names.at(i));
        putU32(pack, offset);
        putU32(pack, static_cast<quint32>(entries.at(i).second.size()));
        offset += static_cast<quint32>(entries.at(i).second.size());
    }
    // Must keep the order of the loop above, or the offsets point at the wrong data.
    for (const auto& entry : entries)
        pack.append(entry.second);
    *out = pack;
    return true;
}

} // namespace assetpack
