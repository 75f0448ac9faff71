#pragma once

#include <QByteArray>
#include <QList>

#include <zlib.h>

// Archives built byte for byte, so tests can state sizes and names that no
// archive tool would write (lying sizes, hostile names, counts).
namespace handzip {

// One entry of a hand-made archive: the raw name bytes, the method and the
// bytes stored for it, and the uncompressed size the directory announces.
struct Raw {
    QByteArray name;
    quint16 method;
    QByteArray payload;
    quint32 declaredSize;
};

inline void u16(QByteArray& b, quint32 v)
{
    b.append(char(v & 0xff));
    b.append(char((v >> 8) & 0xff));
}

inline void u32(QByteArray& b, quint32 v)
{
    u16(b, v & 0xffff);
    u16(b, v >> 16);
}

inline QByteArray deflateRaw(const QByteArray& data)
{
    z_stream zs{};
    deflateInit2(&zs, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    QByteArray out(int(deflateBound(&zs, uLong(data.size()))), Qt::Uninitialized);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    zs.avail_in = uInt(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(int(zs.total_out));
    deflateEnd(&zs);
    return out;
}

// Feeds `in` to the compressor with `flush` and returns what comes out.
inline QByteArray deflateChunk(z_stream& zs, const QByteArray& in, int flush)
{
    QByteArray out;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
    zs.avail_in = uInt(in.size());
    char buffer[65536];
    do {
        zs.next_out = reinterpret_cast<Bytef*>(buffer);
        zs.avail_out = sizeof buffer;
        deflate(&zs, flush);
        out.append(buffer, int(sizeof buffer - zs.avail_out));
    } while (zs.avail_out == 0);
    return out;
}

// The raw deflate stream of `unit` repeated `times` times, made by
// compressing it twice: after a full flush the compressor forgets what came
// before, so the compressed form of one more unit is the same each time.
// Half a gigabyte of text thus costs half a megabyte and no time.
inline QByteArray deflateRepeated(const QByteArray& unit, int times)
{
    z_stream zs{};
    deflateInit2(&zs, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    QByteArray out = deflateChunk(zs, unit, Z_FULL_FLUSH);
    const QByteArray again = deflateChunk(zs, unit, Z_FULL_FLUSH);
    const QByteArray tail = deflateChunk(zs, QByteArray(), Z_FINISH);
    deflateEnd(&zs);
    for (int i = 1; i < times; ++i)
        out += again;
    return out + tail;
}

inline Raw stored(const QByteArray& name, const QByteArray& data)
{
    return {name, 0, data, quint32(data.size())};
}

inline Raw deflated(const QByteArray& name, const QByteArray& data, qint64 declared = -1)
{
    return {name, 8, deflateRaw(data), quint32(declared < 0 ? data.size() : declared)};
}

// An entry of `times` times `unit`, deflated, that declares its true size.
inline Raw repeated(const QByteArray& name, const QByteArray& unit, int times)
{
    return {name, 8, deflateRepeated(unit, times), quint32(qint64(unit.size()) * times)};
}

// The local header and bytes of `e`.
inline void putLocal(QByteArray& body, const Raw& e)
{
    u32(body, 0x04034b50);
    u16(body, 20);
    u16(body, 0);
    u16(body, e.method);
    u32(body, 0);
    u32(body, 0);
    u32(body, quint32(e.payload.size()));
    u32(body, e.declaredSize);
    u16(body, quint32(e.name.size()));
    u16(body, 0);
    body.append(e.name).append(e.payload);
}

// A directory record for `e` under `name`, its local header at `offset`.
inline void putRecord(QByteArray& dir, const Raw& e, const QByteArray& name, quint32 offset)
{
    u32(dir, 0x02014b50);
    u16(dir, 20);
    u16(dir, 20);
    u16(dir, 0);
    u16(dir, e.method);
    u32(dir, 0);
    u32(dir, 0);
    u32(dir, quint32(e.payload.size()));
    u32(dir, e.declaredSize);
    u16(dir, quint32(name.size()));
    u16(dir, 0);
    u16(dir, 0);
    u32(dir, 0);
    u32(dir, 0);
    u32(dir, offset);
    dir.append(name);
}

inline QByteArray withEnd(const QByteArray& body, const QByteArray& dir, int count)
{
    QByteArray end;
    u32(end, 0x06054b50);
    u32(end, 0);
    u16(end, quint32(count));
    u16(end, quint32(count));
    u32(end, quint32(dir.size()));
    u32(end, quint32(body.size()));
    u16(end, 0);
    return body + dir + end;
}

// Builds an archive byte for byte; `extraCount` is added to the count that
// the end record announces.
inline QByteArray build(const QList<Raw>& entries, int extraCount = 0)
{
    QByteArray body;
    QByteArray dir;
    for (const Raw& e : entries) {
        const quint32 offset = quint32(body.size());
        putLocal(body, e);
        putRecord(dir, e, e.name, offset);
    }
    return withEnd(body, dir, entries.size() + extraCount);
}

// One local entry, `entry`, and one directory record per name in `names`,
// every record pointing at that entry's bytes: an archive bomb whose
// records all share one stream.
inline QByteArray sharedStream(const Raw& entry, const QList<QByteArray>& names)
{
    QByteArray body;
    putLocal(body, entry);
    QByteArray dir;
    for (const QByteArray& name : names)
        putRecord(dir, entry, name, 0);
    return withEnd(body, dir, names.size());
}

// The archive (as build() makes it: no comment) with directory record
// `index` repeated `copies` more times right after itself: records that all
// name the same bytes, as an archive bomb has them.
inline QByteArray withRepeatedRecord(const QByteArray& archive, int index, int copies)
{
    const auto u16at = [&archive](int at) { return quint32(uchar(archive[at])) | (quint32(uchar(archive[at + 1])) << 8); };
    const auto u32at = [&](int at) { return u16at(at) | (u16at(at + 2) << 16); };
    const int end = archive.size() - 22;
    int at = int(u32at(end + 16));
    for (int i = 0; i < index; ++i)
        at += 46 + int(u16at(at + 28) + u16at(at + 30) + u16at(at + 32));
    const int length = 46 + int(u16at(at + 28) + u16at(at + 30) + u16at(at + 32));
    const QByteArray record = archive.mid(at, length);
    QByteArray out = archive.left(at + length);
    for (int i = 0; i < copies; ++i)
        out += record;
    out += archive.mid(at + length, end - at - length);
    const QByteArray tail = archive.mid(end);
    const quint32 count = u16at(end + 10) + quint32(copies);
    const quint32 size = u32at(end + 12) + quint32(copies * length);
    QByteArray fixed;
    u32(fixed, 0x06054b50);
    u32(fixed, 0);
    u16(fixed, count);
    u16(fixed, count);
    u32(fixed, size);
    fixed.append(tail.mid(16));
    return out + fixed;
}

} // namespace handzip
