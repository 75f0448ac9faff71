#include "foundation/Tar.h"

#include "foundation/ErrorText.h"
#include "foundation/ArchiveTarget.h"
#include "foundation/Trace.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace util {

namespace {

constexpr int kBlock = 512;
constexpr int kChunk = 256 * 1024;
// Long-name and pax records name one entry; nothing real comes near this.
constexpr qint64 kMaxNameRecord = 1024 * 1024;
// No runtime inflates to this much: past it the stream is taken for a bomb
// that would fill the disk.
constexpr qint64 kMaxInflated = 8LL * 1024 * 1024 * 1024;

// The archive as a stream of tar bytes: inflated on the fly when it is gzip,
// read as it is otherwise. Memory stays at two chunks whatever the size.
class TarInput {
public:
    ~TarInput()
    {
        if (m_gzip)
            inflateEnd(&m_zs);
        if (m_fd >= 0)
            ::close(m_fd);
    }

    // Only a regular file, opened without blocking.
    bool open(const QString& path)
    {
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        struct stat st {};
        if (m_fd < 0 || ::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode))
            return false;
        m_in.resize(kChunk);
        if (!fill())
            return false;
        m_gzip = m_avail >= 2 && uchar(m_in.at(0)) == 0x1f && uchar(m_in.at(1)) == 0x8b;
        if (m_gzip) {
            if (inflateInit2(&m_zs, 15 + 32) != Z_OK) {
                m_gzip = false;
                return false;
            }
            m_zs.next_in = reinterpret_cast<Bytef*>(m_in.data());
            m_zs.avail_in = static_cast<uInt>(m_avail);
        }
        return true;
    }

    // Up to n bytes; fewer only at the end of the data, -1 on damage (error()).
    qint64 read(char* out, qint64 n)
    {
        qint64 got = 0;
        while (got < n) {
            if (!m_gzip) {
                if (m_pos == m_avail && (m_eof || !fill()))
                    return m_failed ? -1 : got;
                const qint64 take = qMin<qint64>(n - got, m_avail - m_pos);
                std::memcpy(out + got, m_in.constData() + m_pos, size_t(take));
                m_pos += take;
                got += take;
                continue;
            }
            if (m_streamEnd)
                return got;
            if (m_zs.avail_in == 0 && !m_eof) {
                if (!fill())
                    return -1;
                m_zs.next_in = reinterpret_cast<Bytef*>(m_in.data());
                m_zs.avail_in = static_cast<uInt>(m_avail);
            }
            const uInt room = static_cast<uInt>(qMin<qint64>(n - got, kChunk));
            m_zs.next_out = reinterpret_cast<Bytef*>(out + got);
            m_zs.avail_out = room;
            const int rc = inflate(&m_zs, Z_NO_FLUSH);
            const qint64 step = room - m_zs.avail_out;
            got += step;
            m_inflated += step;
            if (m_inflated > kMaxInflated) {
                m_error = QStringLiteral("gzip 解压后超过 8GB，疑似压缩炸弹，已拒绝");
                return -1;
            }
            if (rc == Z_STREAM_END) {
                m_streamEnd = true; // only the first member, as before
                continue;
            }
            if (rc != Z_OK && rc != Z_BUF_ERROR) {
                m_error = QStringLiteral("gzip 解压失败（zlib %1）").arg(rc);
                return -1;
            }
            if (step == 0 && m_zs.avail_in == 0 && m_eof) {
                m_error = QStringLiteral("压缩包不完整（缺少结尾块）");
                return -1;
            }
        }
        return got;
    }

    QString error() const { return m_error; }

private:
    bool fill()
    {
        for (;;) {
            const ssize_t n = ::read(m_fd, m_in.data(), size_t(m_in.size()));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                m_failed = true;
                m_error = QStringLiteral("无法读取压缩包");
                return false;
            }
            m_avail = n;
            m_pos = 0;
            m_eof = n == 0;
            return true;
        }
    }

    int m_fd = -1;
    QByteArray m_in;
    qint64 m_avail = 0;
    qint64 m_pos = 0;
    bool m_eof = false;
    bool m_failed = false;
    bool m_gzip = false;
    bool m_streamEnd = false;
    qint64 m_inflated = 0;
    z_stream m_zs{};
    QString m_error;
};

using util::setError;

// A NUL-terminated header field, at most `length` bytes, as UTF-8.
QString field(const char* header, int offset, int length)
{
    const char* start = header + offset;
    int n = 0;
    while (n < length && start[n] != '\0')
        ++n;
    return QString::fromUtf8(start, n);
}

// Octal digits of a numeric field; blanks and NULs are skipped.
qint64 octal(const char* header, int offset, int length)
{
    qint64 value = 0;
    for (int i = 0; i < length; ++i) {
        const char c = header[offset + i];
        if (c >= '0' && c <= '7')
            value = value * 8 + (c - '0');
    }
    return value;
}

// The size field: octal, or GNU base-256 (high bit of the first byte set) in
// the following 11 bytes. Values too large for any archive come back as -1.
qint64 entrySize(const char* header)
{
    const auto* p = reinterpret_cast<const uchar*>(header + 124);
    if (!(p[0] & 0x80))
        return octal(header, 124, 12);
    qint64 value = 0;
    for (int i = 1; i < 12; ++i) {
        if (value > (Q_INT64_C(1) << 54))
            return -1;
        value = (value << 8) | p[i];
    }
    return value;
}

bool isZeroBlock(const char* header)
{
    for (int i = 0; i < kBlock; ++i) {
        if (header[i] != '\0')
            return false;
    }
    return true;
}

// GNU long names end with a NUL; one inside the name is not allowed.
QString longName(const char* data, qint64 size, bool* valid)
{
    qint64 n = size;
    while (n > 0 && data[n - 1] == '\0')
        --n;
    const QByteArray bytes(data, static_cast<int>(n));
    *valid = !bytes.contains('\0');
    return QString::fromUtf8(bytes);
}

// A pax extended header: records "LEN key=value\n", LEN counting the whole
// record. "path" and "linkpath" name the next entry; other keys are ignored.
void paxNames(const char* data, qint64 size, QString* path, bool* hasPath, bool* pathValid, QString* link,
              bool* hasLink)
{
    qint64 at = 0;
    while (at < size) {
        qint64 length = 0;
        qint64 i = at;
        while (i < size && data[i] >= '0' && data[i] <= '9' && length < size)
            length = length * 10 + (data[i++] - '0');
        if (i >= size || data[i] != ' ' || length <= i - at + 1 || length > size - at)
            return;   // malformed: keep what was read so far
        const QByteArray record(data + i + 1, static_cast<int>(at + length - (i + 1)));
        at += length;
        if (!record.endsWith('\n'))
            return;
        const int eq = record.indexOf('=');
        if (eq <= 0)
            continue;
        const QByteArray key = record.left(eq);
        const QByteArray value = record.mid(eq + 1, record.size() - eq - 2);
        if (key == "path") {
            *path = QString::fromUtf8(value);
            *hasPath = true;
            *pathValid = !value.contains('\0');
        } else if (key == "linkpath" && !value.contains('\0')) {
            *link = QString::fromUtf8(value);
            *hasLink = true;
        }
    }
}

void traceSkip(const QString& name, const char* why)
{
    util::trace("[tar] skipped %s: %s\n", name.toUtf8().constData(), why);
}

} // namespace

bool extractTarGz(const QString& archivePath, const QString& destinationFolder, QString* error)
{
    // Inflated and unpacked as one stream: memory stays bounded whatever
    // the archive's size.
    TarInput in;
    if (!in.open(archivePath)) {
        setError(error, QStringLiteral("无法读取压缩包"));
        return false;
    }

    ArchiveTarget target(destinationFolder);
    if (!target.create()) {
        setError(error, QStringLiteral("无法创建目标目录"));
        return false;
    }

    const auto truncated = [&] {
        setError(error, in.error().isEmpty() ? QStringLiteral("压缩包数据被截断") : in.error());
        return false;
    };
    QByteArray chunk(kChunk, Qt::Uninitialized);
    // Reads and drops n bytes; false when fewer were there.
    const auto skip = [&](qint64 n) {
        while (n > 0) {
            const qint64 want = qMin<qint64>(n, kChunk);
            if (in.read(chunk.data(), want) != want)
                return false;
            n -= want;
        }
        return true;
    };
    const auto padding = [](qint64 size) { return (kBlock - size % kBlock) % kBlock; };

    char header[kBlock];
    int files = 0;
    QString pendingName;
    QString pendingLink;
    bool hasPendingName = false;
    bool hasPendingLink = false;
    bool pendingValid = true;

    for (;;) {
        const qint64 got = in.read(header, kBlock);
        if (got < 0)
            return truncated();
        if (got < kBlock || isZeroBlock(header))
            break;
        QString name = field(header, 0, 100);
        const QString prefix = field(header, 345, 155);
        if (!prefix.isEmpty())
            name = prefix + QLatin1Char('/') + name;
        const qint64 size = entrySize(header);
        const char type = header[156];
        if (size < 0)
            return truncated();

        if (type == 'L' || type == 'K' || type == 'x') {
            if (size > kMaxNameRecord) {
                // No name is that long: the entry is dropped, the rest goes on.
                if (!skip(size))
                    return truncated();
                skip(padding(size));
                continue;
            }
            QByteArray body(static_cast<int>(size), Qt::Uninitialized);
            if (in.read(body.data(), size) != size)
                return truncated();
            skip(padding(size));
            if (type == 'x') {
                paxNames(body.constData(), size, &pendingName, &hasPendingName, &pendingValid, &pendingLink,
                         &hasPendingLink);
                continue;
            }
            bool valid = true;
            const QString text = longName(body.constData(), size, &valid);
            if (type == 'L') {
                pendingName = text;
                hasPendingName = true;
                pendingValid = valid;
            } else {
                pendingLink = text;
                hasPendingLink = valid;
            }
            continue;
        }
        if (type == 'g') {
            if (!skip(size))
                return truncated();
            skip(padding(size));
            continue;
        }

        QString linkTarget = field(header, 157, 100);
        if (hasPendingLink)
            linkTarget = pendingLink;
        hasPendingLink = false;
        bool nameValid = true;
        if (hasPendingName) {
            name = pendingName;
            nameValid = pendingValid;
            hasPendingName = false;
        }

        QString relative;
        const bool usable = nameValid && ArchiveTarget::cleanName(name, &relative);
        if (!usable && !relative.isEmpty())
            traceSkip(name, "path leaves the folder");

        if (usable && (type == '0' || type == '\0')) {
            QFile out;
            QString outPath;
            const ArchiveTarget::Result opened = target.openFile(relative, &out, &outPath);
            if (opened == ArchiveTarget::Result::Failed) {
                setError(error, QStringLiteral("写入失败：") + relative);
                return false;
            }
            if (opened == ArchiveTarget::Result::Refused)
                traceSkip(name, "file through a link");
            bool written = true;
            for (qint64 left = size; left > 0;) {
                const qint64 want = qMin<qint64>(left, kChunk);
                if (in.read(chunk.data(), want) != want)
                    return truncated();
                if (opened == ArchiveTarget::Result::Ok && written)
                    written = ArchiveTarget::writeAll(&out, chunk.constData(), want);
                left -= want;
            }
            skip(padding(size)); // the last entry may end the archive without it
            if (opened != ArchiveTarget::Result::Ok)
                continue;
            ArchiveTarget::applyMode(&out, static_cast<uint>(octal(header, 100, 8)));
            out.close();
            if (!written || out.error() != QFileDevice::NoError) {
                setError(error, QStringLiteral("写入失败：") + relative);
                return false;
            }
            ++files;
            continue;
        }

        if (!skip(size))
            return truncated();
        skip(padding(size));
        if (!usable)
            continue;
        if (type == '5') {
            if (target.makeFolder(relative) == ArchiveTarget::Result::Refused)
                traceSkip(name, "folder through a link");
        } else if (type == '2') {
            const ArchiveTarget::Result linked = target.makeLink(relative, linkTarget);
            if (linked != ArchiveTarget::Result::Ok)
                traceSkip(name, linked == ArchiveTarget::Result::Refused ? "link leads outside the folder"
                                                                          : "link cannot be created");
        }
        // Hard links, devices, FIFOs and vendor types write nothing.
    }

    if (files == 0) {
        setError(error, QStringLiteral("压缩包里没有文件"));
        return false;
    }
    return true;
}

} // namespace util
