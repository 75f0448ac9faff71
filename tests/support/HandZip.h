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

// The raw deflate stream of `unit` repeated `times` times, made by
// compressing it twice: after a full flush the compressor forgets what came
// before, so the compressed form of one more unit is the same each time.
// Half a gigabyte of text thus costs half a megabyte and no time.
inline QByteArray deflateRepeated(const QByteArray& unit, int times)
{
    z_stream zs{};
    deflateInit2(&zs, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    const auto step = [&zs](const QByteArray& in, int flush) {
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
    };
    QByteArray out = step(unit, Z_FULL_FLUSH);
    const QByteArray again = step(unit, Z_FULL_FLUSH);
    const QByteArray tail = step(QByteArray(), Z_FINISH);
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

// Builds an archive byte for byte; `extraCount` is added to the count that
// the end record announces.
inline QByteArray build(const QList<Raw>& entries, int extraCount = 0)
{
    QByteArray body;
    QByteArray dir;
    for (const Raw& e : entries) {
        const quint32 offset = quint32(body.size());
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

        u32(dir, 0x02014b50);
        u16(dir, 20);
        u16(dir, 20);
        u16(dir, 0);
        u16(dir, e.method);
        u32(dir, 0);
        u32(dir, 0);
        u32(dir, quint32(e.payload.size()));
        u32(dir, e.declaredSize);
        u16(dir, quint32(e.name.size()));
        u16(dir, 0);
        u16(dir, 0);
        u32(dir, 0);
        u32(dir, 0);
        u32(dir, offset);
        dir.append(e.name);
    }
    QByteArray end;
    u32(end, 0x06054b50);
    u32(end, 0);
    u16(end, quint32(entries.size() + extraCount));
    u16(end, quint32(entries.size() + extraCount));
    u32(end, quint32(dir.size()));
    u32(end, quint32(body.size()));
    u16(end, 0);
    return body + dir + end;
}

} // namespace handzip
