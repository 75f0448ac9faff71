#include "foundation/Tar.h"

#include "foundation/ErrorText.h"
#include "foundation/SafeRead.h"
#include "foundation/ArchiveTarget.h"
#include "foundation/Gzip.h"

#include <QFile>

#include <cstdio>

namespace util {

namespace {

// A runtime archive is a few hundred MB at most; the whole of it is read.
constexpr qint64 kMaxArchiveBytes = 1024LL * 1024 * 1024;


constexpr int kBlock = 512;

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
    std::fprintf(stderr, "[tar] skipped %s: %s\n", name.toUtf8().constData(), why);
}

} // namespace

bool extractTarGz(const QString& archivePath, const QString& destinationFolder, QString* error)
{
    QByteArray packed;
    {
        if (!util::readRegularFile(archivePath, kMaxArchiveBytes, &packed)) {
            setError(error, QStringLiteral("无法读取压缩包"));
            return false;
        }
    }
    QByteArray tar;
    QString gunzipError;
    if (!gunzip(packed, tar, &gunzipError)) {
        setError(error, gunzipError);
        return false;
    }
    packed = QByteArray();

    ArchiveTarget target(destinationFolder);
    if (!target.create()) {
        setError(error, QStringLiteral("无法创建目标目录"));
        return false;
    }

    const char* data = tar.constData();
    const qint64 total = tar.size();
    qint64 offset = 0;
    int files = 0;
    QString pendingName;
    QString pendingLink;
    bool hasPendingName = false;
    bool hasPendingLink = false;
    bool pendingValid = true;

    while (total - offset >= kBlock) {
        const char* header = data + offset;
        if (isZeroBlock(header))
            break;
        QString name = field(header, 0, 100);
        const QString prefix = field(header, 345, 155);
        if (!prefix.isEmpty())
            name = prefix + QLatin1Char('/') + name;
        qint64 size = entrySize(header);
        const char type = header[156];
        offset += kBlock;
        if (size < 0 || size > total - offset) {
            setError(error, QStringLiteral("压缩包数据被截断"));
            return false;
        }
        const char* body = data + offset;
        offset += (size + kBlock - 1) / kBlock * kBlock;

        if (type == 'L' || type == 'K') {
            bool valid = true;
            const QString text = longName(body, size, &valid);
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
        if (type == 'x') {
            paxNames(body, size, &pendingName, &hasPendingName, &pendingValid, &pendingLink, &hasPendingLink);
            continue;
        }
        if (type == 'g')
            continue;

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
        if (!nameValid || !ArchiveTarget::cleanName(name, &relative)) {
            if (!relative.isEmpty())
                traceSkip(name, "path leaves the folder");
            continue;
        }

        if (type == '5') {
            if (target.makeFolder(relative) == ArchiveTarget::Result::Refused)
                traceSkip(name, "folder through a link");
        } else if (type == '0' || type == '\0') {
            QFile out;
            QString outPath;
            const ArchiveTarget::Result opened = target.openFile(relative, &out, &outPath);
            if (opened == ArchiveTarget::Result::Refused) {
                traceSkip(name, "file through a link");
                continue;
            }
            if (opened != ArchiveTarget::Result::Ok) {
                setError(error, QStringLiteral("写入失败：") + relative);
                return false;
            }
            const bool written = ArchiveTarget::writeAll(&out, body, size);
            ArchiveTarget::applyMode(&out, static_cast<uint>(octal(header, 100, 8)));
            out.close();
            if (!written || out.error() != QFileDevice::NoError) {
                setError(error, QStringLiteral("写入失败：") + relative);
                return false;
            }
            ++files;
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
