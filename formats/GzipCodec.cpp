#include "formats/GzipCodec.h"

#include <zlib.h>

#include <cstring>

namespace gzipcodec {

namespace {

constexpr qint64 kStep = 64 * 1024;

// Deflate cannot expand data by more than about 1032 to 1.
constexpr qint64 kMaxRatio = 1032;

// The size a gzip stream claims in its trailer (modulo 4 GiB), used only as
// a first guess for the output buffer so that a normal file is inflated
// without regrowing it. The claim is not trusted beyond what the input could
// possibly hold.
qint64 sizeHint(const QByteArray& in)
{
    if (in.size() < 18 || uchar(in.at(0)) != 0x1f || uchar(in.at(1)) != 0x8b)
        return 0;
    const uchar* t = reinterpret_cast<const uchar*>(in.constData()) + in.size() - 4;
    const qint64 claimed = qint64(t[0]) | qint64(t[1]) << 8 | qint64(t[2]) << 16 | qint64(t[3]) << 24;
    return qMin(claimed, qint64(in.size()) * kMaxRatio);
}

} // namespace

bool inflate(const QByteArray& in, QByteArray* out, qint64 maxOut)
{
    out->clear();
    z_stream zs;
    std::memset(&zs, 0, sizeof zs);
    if (inflateInit2(&zs, 15 + 32) != Z_OK)
        return false;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
    zs.avail_in = uInt(in.size());

    qint64 capacity = qBound(kStep, sizeHint(in) + 1, maxOut + 1);
    QByteArray buf;
    buf.resize(int(capacity));
    qint64 used = 0;
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        if (used == capacity) {
            if (capacity > maxOut)
                break; // more than maxOut bytes came out
            capacity = qMin(capacity + qMax(kStep, capacity / 2), maxOut + 1);
            buf.resize(int(capacity));
        }
        zs.next_out = reinterpret_cast<Bytef*>(buf.data() + used);
        zs.avail_out = uInt(capacity - used);
        rc = ::inflate(&zs, Z_NO_FLUSH);
        used = capacity - zs.avail_out;
        if (rc == Z_STREAM_END)
            break;
        if (rc != Z_OK || (zs.avail_in == 0 && zs.avail_out > 0))
            break; // an error, or the input ended inside the stream
    }
    inflateEnd(&zs);
    if (rc != Z_STREAM_END || used == 0 || used > maxOut)
        return false;
    buf.resize(int(used));
    *out = buf;
    return true;
}

bool compress(const QByteArray& data, QByteArray* out)
{
    out->clear();
    z_stream zs;
    std::memset(&zs, 0, sizeof zs);
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    zs.avail_in = uInt(data.size());
    QByteArray buf;
    buf.resize(int(deflateBound(&zs, uLong(data.size()))));
    qint64 used = 0;
    int rc = Z_OK;
    while (rc == Z_OK) {
        if (used == buf.size())
            buf.resize(buf.size() + int(kStep));
        zs.next_out = reinterpret_cast<Bytef*>(buf.data() + used);
        zs.avail_out = uInt(buf.size() - used);
        rc = deflate(&zs, Z_FINISH);
        used = buf.size() - zs.avail_out;
    }
    deflateEnd(&zs);
    if (rc != Z_STREAM_END)
        return false;
    buf.resize(int(used));
    *out = buf;
    return true;
}

} // namespace gzipcodec
