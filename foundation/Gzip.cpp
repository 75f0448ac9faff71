#include "foundation/Gzip.h"

#include "foundation/ErrorText.h"

#include <zlib.h>

namespace util {

namespace {

constexpr qint64 kMaxOutput = 536870912;   // 512 MiB; exactly this much is allowed
constexpr int kStep = 65536;

// Deflate cannot expand data by more than about 1032 to 1.
constexpr qint64 kMaxRatio = 1032;

// The size a gzip stream claims in its trailer (modulo 4 GiB), used only as
// a first guess for the output buffer so that a normal file inflates without
// regrowing; never trusted beyond what the input could possibly hold.
qint64 sizeHint(const QByteArray& in)
{
    if (in.size() < 18)
        return 0;
    const auto* t = reinterpret_cast<const uchar*>(in.constData()) + in.size() - 4;
    const qint64 claimed = qint64(t[0]) | qint64(t[1]) << 8 | qint64(t[2]) << 16 | qint64(t[3]) << 24;
    return qMin(claimed, qint64(in.size()) * kMaxRatio);
}

using util::setError;

} // namespace

bool gunzip(const QByteArray& input, QByteArray& output, QString* error)
{
    if (input.size() < 2 || uchar(input.at(0)) != 0x1f || uchar(input.at(1)) != 0x8b) {
        output = input;
        return true;
    }

    z_stream zs{};
    if (inflateInit2(&zs, 15 + 32) != Z_OK) {
        setError(error, QStringLiteral("zlib 初始化失败"));
        return false;
    }
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.constData()));
    zs.avail_in = static_cast<uInt>(input.size());

    // Inflate straight into the output's free space; it never grows past one
    // byte over the cap, which is how an oversized stream is recognised.
    output.clear();
    qint64 capacity = qMin<qint64>(qMax<qint64>(3 * qint64(input.size()), sizeHint(input)) + kStep, kMaxOutput + 1);
    output.resize(static_cast<int>(capacity));
    qint64 produced = 0;
    bool ok = false;
    for (;;) {
        if (capacity - produced < kStep && capacity <= kMaxOutput) {
            capacity = qMin<qint64>(qMax<qint64>(capacity * 2, produced + kStep), kMaxOutput + 1);
            output.resize(static_cast<int>(capacity));
        }
        const qint64 room = qMin<qint64>(kStep, capacity - produced);
        zs.next_out = reinterpret_cast<Bytef*>(output.data() + produced);
        zs.avail_out = static_cast<uInt>(room);
        const int rc = inflate(&zs, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) {
            setError(error, QStringLiteral("gzip 解压失败（zlib %1）").arg(rc));
            break;
        }
        const qint64 step = room - zs.avail_out;
        produced += step;
        if (produced > kMaxOutput) {
            setError(error, QStringLiteral("gzip 解压后超过 512MB，疑似压缩炸弹，已拒绝"));
            break;
        }
        if (rc == Z_STREAM_END) {
            ok = true;
            break;
        }
        if (step == 0 && zs.avail_in == 0) {
            setError(error, QStringLiteral("压缩包不完整（缺少结尾块）"));
            break;
        }
    }
    inflateEnd(&zs);
    if (ok) {
        output.resize(static_cast<int>(produced));
        output.squeeze();
    } else {
        output.clear();
        output.squeeze();
    }
    return ok;
}

bool gzip(const QByteArray& data, QByteArray* out)
{
    out->clear();
    z_stream zs{};
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    zs.avail_in = static_cast<uInt>(data.size());
    QByteArray buf;
    buf.resize(static_cast<int>(deflateBound(&zs, static_cast<uLong>(data.size()))));
    qint64 used = 0;
    int rc = Z_OK;
    while (rc == Z_OK) {
        if (used == buf.size())
            buf.resize(buf.size() + kStep);
        zs.next_out = reinterpret_cast<Bytef*>(buf.data() + used);
        zs.avail_out = static_cast<uInt>(buf.size() - used);
        rc = deflate(&zs, Z_FINISH);
        used = buf.size() - zs.avail_out;
    }
    deflateEnd(&zs);
    if (rc != Z_STREAM_END)
        return false;
    buf.resize(static_cast<int>(used));
    *out = buf;
    return true;
}

} // namespace util
