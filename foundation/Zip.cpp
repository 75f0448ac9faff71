#include "foundation/Zip.h"

#include "foundation/ErrorText.h"
#include "foundation/FreeSpace.h"
#include "foundation/SafeWrite.h"
#include "foundation/ArchiveTarget.h"
#include "foundation/CheckedZip.h"

#include <QFileInfo>
#include <QTextCodec>

#include <algorithm>

#include <functional>
#include <memory>
#include <zlib.h>

namespace zip {

namespace {

constexpr qint64 kMaxOutput = 536870912;   // 512 MiB
constexpr int kExtractChunk = 262144;       // 256 KiB
constexpr int kReadChunk = 131072;          // 128 KiB

using util::setError;

enum class Copy { Ok, InitFailed, Incomplete, TooLarge, SinkFailed };

// Receives inflated or stored bytes; false stops the copy.
using Sink = std::function<bool(const char* data, int size)>;

// The buffers and inflate state of one archive's entries, made once and
// reset for each entry: thousands of small entries then cost no allocation.
class EntryCopier {
public:
    explicit EntryCopier(int chunk) : m_chunk(chunk), m_input(new char[chunk]), m_output(new char[chunk]) {}
    ~EntryCopier()
    {
        if (m_ready)
            inflateEnd(&m_zs);
    }
    EntryCopier(const EntryCopier&) = delete;
    EntryCopier& operator=(const EntryCopier&) = delete;

    // Inflates the raw deflate stream of `compressedSize` bytes at the
    // file's position into `sink`, refusing more than `limit` bytes of output.
    Copy inflate(QFile& in, quint32 compressedSize, qint64 limit, const Sink& sink);
    // Copies the `size` bytes of a stored entry at the file's position.
    Copy copy(QFile& in, quint32 size, const Sink& sink);

private:
    int m_chunk;
    std::unique_ptr<char[]> m_input;
    std::unique_ptr<char[]> m_output;
    z_stream m_zs{};
    bool m_ready = false;
};

Copy EntryCopier::inflate(QFile& in, quint32 compressedSize, qint64 limit, const Sink& sink)
{
    if (!m_ready) {
        if (inflateInit2(&m_zs, -MAX_WBITS) != Z_OK)
            return Copy::InitFailed;
        m_ready = true;
    } else if (inflateReset(&m_zs) != Z_OK) {
        return Copy::InitFailed;
    }
    z_stream& zs = m_zs;
    zs.avail_in = 0;
    const int chunk = m_chunk;
    char* const input = m_input.get();
    char* const output = m_output.get();
    qint64 left = compressedSize;
    qint64 total = 0;
    Copy result = Copy::Incomplete;
    bool outputFull = false;   // zlib may hold more output without new input
    for (;;) {
        if (zs.avail_in == 0 && !outputFull) {
            if (left == 0)
                break;
            const qint64 n = in.read(input, qMin<qint64>(left, chunk));
            if (n <= 0)
                break;
            left -= n;
            zs.next_in = reinterpret_cast<Bytef*>(input);
            zs.avail_in = static_cast<uInt>(n);
        }
        zs.next_out = reinterpret_cast<Bytef*>(output);
        zs.avail_out = static_cast<uInt>(chunk);
        const int rc = ::inflate(&zs, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
            break;   // a corrupt stream never reaches its end
        const int produced = chunk - static_cast<int>(zs.avail_out);
        outputFull = zs.avail_out == 0;
        total += produced;
        if (total > limit) {
            result = Copy::TooLarge;
            break;
        }
        if (produced > 0 && !sink(output, produced)) {
            result = Copy::SinkFailed;
            break;
        }
        if (rc == Z_STREAM_END) {
            result = Copy::Ok;
            break;
        }
    }
    return result;
}

Copy EntryCopier::copy(QFile& in, quint32 size, const Sink& sink)
{
    char* const buffer = m_input.get();
    qint64 left = size;
    while (left > 0) {
        const qint64 n = in.read(buffer, qMin<qint64>(left, m_chunk));
        if (n <= 0)
            return Copy::Incomplete;
        if (!sink(buffer, static_cast<int>(n)))
            return Copy::SinkFailed;
        left -= n;
    }
    return Copy::Ok;
}

QString unsupportedMethod(int method)
{
    return QStringLiteral("不支持的压缩方式 %1").arg(method);
}

bool supported(quint16 method)
{
    return method == 0 || method == 8;
}

// The last part of an entry name, for flattened extraction.
QString lastPart(const QString& name)
{
    const int cut = qMax(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    return name.mid(cut + 1);
}

void putU16(QByteArray& out, quint32 v)
{
    out.append(char(v & 0xff));
    out.append(char((v >> 8) & 0xff));
}

void putU32(QByteArray& out, quint32 v)
{
    putU16(out, v & 0xffff);
    putU16(out, v >> 16);
}

bool isAscii(const QByteArray& bytes)
{
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

} // namespace

int findEndRecord(const QByteArray& buffer)
{
    for (int i = buffer.size() - 22; i >= 0; --i) {
        if (buffer.at(i) == 'P' && buffer.at(i + 1) == 'K' && buffer.at(i + 2) == 5 && buffer.at(i + 3) == 6)
            return i;
    }
    return -1;
}

quint32 readU32(const QByteArray& buffer, int offset)
{
    if (offset < 0 || offset > buffer.size() - 4)
        return 0;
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
    if (!utf8.contains(QChar(QChar::ReplacementCharacter)))
        return utf8;
    if (QTextCodec* codec = QTextCodec::codecForName("GB18030")) {
        const QString local = codec->toUnicode(bytes);
        if (!local.isEmpty())
            return local;
    }
    return utf8;
}

qint64 entryOutputLimit(quint32 declaredSize)
{
    return qMin<qint64>(2 * qint64(declaredSize) + 1048576, kMaxOutput);
}

// The entry name below `prefix`, or empty when the entry lies outside it.
static QString belowPrefix(const QString& name, const QString& prefix)
{
    if (prefix.isEmpty())
        return name;
    QString unified = name;
    unified.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!unified.startsWith(prefix))
        return QString();
    return unified.mid(prefix.size());
}

namespace {

// Opens `archive` through the checked walk: empty when it is ready to read,
// else what the reader reports. Each reader words a file it cannot open and
// one without a (whole) end record itself; the refusals read alike in all.
QString openFailure(CheckedZip& archive, const QString& archivePath, const QString& cannotOpen,
                    const QString& noEndRecord, const QString& brokenEnd)
{
    const QString archiveName = QFileInfo(archivePath).fileName();
    switch (archive.open()) {
    case CheckedZip::Open::Ok:
        return QString();
    case CheckedZip::Open::CannotOpen:
        return cannotOpen;
    case CheckedZip::Open::NoEndRecord:
        return noEndRecord;
    case CheckedZip::Open::BrokenEnd:
        return brokenEnd;
    case CheckedZip::Open::BrokenRecord:
        return QStringLiteral("zip 目录损坏");
    case CheckedZip::Open::BadLocalHeader:
        return QStringLiteral("zip 条目头损坏: ") + archive.faultyEntry();
    case CheckedZip::Open::Disagrees:
        return QStringLiteral("压缩包「%1」的条目头与目录不符，已拒绝: %2").arg(archiveName, archive.faultyEntry());
    case CheckedZip::Open::Overlaps:
        return QStringLiteral("压缩包「%1」的条目数据相互重叠，疑似压缩炸弹，已拒绝").arg(archiveName);
    }
    return QStringLiteral("zip 目录损坏");
}

// The sum of the declared sizes of the file entries below `prefix`.
qint64 declaredBelow(const CheckedZip& archive, const QString& prefix)
{
    qint64 total = 0;
    for (const CheckedZip::Entry& entry : archive.entries()) {
        if (entry.isFile() && !belowPrefix(entry.name, prefix).isEmpty())
            total += entry.size;
    }
    return total;
}

// A caller's cap as the player reads it: "8 MiB", "64 KB".
QString capText(qint64 maxBytes)
{
    return maxBytes >= 1048576 ? QStringLiteral("%1 MiB").arg(maxBytes / 1048576)
                               : QStringLiteral("%1 KB").arg(maxBytes / 1024);
}

// Copies an entry of a supported method into `sink`; no entry gives more
// bytes than it declares.
Copy copyEntry(CheckedZip& archive, const CheckedZip::Entry& entry, EntryCopier& copier, const Sink& sink)
{
    QFile* in = archive.dataOf(entry);
    if (!in)
        return Copy::Incomplete;
    return entry.method == 0 ? copier.copy(*in, entry.compressedSize, sink)
                             : copier.inflate(*in, entry.compressedSize, entry.size, sink);
}

} // namespace

bool extractAll(const QString& archivePath, const QString& targetFolder, bool flatten, QString* error,
                const QString& prefix)
{
    CheckedZip archive(archivePath);
    const QString refused = openFailure(archive, archivePath, QStringLiteral("无法打开 zip: ") + archivePath,
                                        QStringLiteral("不是有效的 zip 文件"), QStringLiteral("zip 目录损坏"));
    if (!refused.isEmpty()) {
        setError(error, refused);
        return false;
    }

    const QString archiveName = QFileInfo(archivePath).fileName();
    const qint64 declared = declaredBelow(archive, prefix);

    ArchiveTarget target(targetFolder);
    target.create();
    const qint64 available = util::bytesAvailable(target.root());
    if (available >= 0 && declared > available) {
        setError(error, QStringLiteral("磁盘空间不足：解压「%1」需要 %2 MB，只剩 %3 MB")
                            .arg(archiveName)
                            .arg((declared + 1048575) / 1048576)
                            .arg(available / 1048576));
        return false;
    }

    // Whatever this extraction wrote goes again when it fails part way.
    QStringList written;
    const auto fail = [&](const QString& text) {
        for (const QString& path : written)
            QFile::remove(path);
        setError(error, text);
        return false;
    };

    EntryCopier copier(kExtractChunk);
    for (const CheckedZip::Entry& entry : archive.entries()) {
        QString name = entry.name;
        if (name.isEmpty() && !entry.rawNameHasNul)
            continue;
        if (name.endsWith(QLatin1Char('/')))
            continue;
        if (!prefix.isEmpty()) {
            name = belowPrefix(name, prefix);
            if (name.isEmpty())
                continue;
        }
        if (flatten) {
            name = lastPart(name);
            if (name.isEmpty())
                continue;
        }
        QString relative;
        const bool clean = ArchiveTarget::cleanName(name, &relative);
        if (!clean || entry.rawNameHasNul)
            return fail(QStringLiteral("压缩包里有非法路径: ") + relative);
        if (!supported(entry.method))
            return fail(unsupportedMethod(entry.method));

        QFile out;
        QString outPath;
        const ArchiveTarget::Result opened = target.openFile(relative, &out, &outPath);
        if (opened == ArchiveTarget::Result::Refused)
            return fail(QStringLiteral("压缩包里有非法路径: ") + relative);
        if (opened != ArchiveTarget::Result::Ok)
            return fail(QStringLiteral("无法写入: ") + outPath);
        written.append(outPath);

        const Sink sink = [&out](const char* data, int size) { return ArchiveTarget::writeAll(&out, data, size); };
        const Copy copied = copyEntry(archive, entry, copier, sink);
        out.close();
        switch (copied) {
        case Copy::Ok:
            if (out.error() == QFileDevice::NoError)
                break;
            return fail(QStringLiteral("写入失败：") + outPath);
        case Copy::InitFailed:
            return fail(QStringLiteral("zlib 初始化失败"));
        case Copy::TooLarge:
            return fail(QStringLiteral("条目解压后超过声明大小，疑似压缩炸弹，已拒绝: ") + name);
        case Copy::Incomplete:
            return fail(QStringLiteral("解压失败(数据不完整): ") + name);
        case Copy::SinkFailed:
            return fail(QStringLiteral("写入失败：") + outPath);
        }
    }
    return true;
}

qint64 declaredSize(const QString& archivePath, const QString& prefix)
{
    CheckedZip archive(archivePath);
    if (archive.open() != CheckedZip::Open::Ok)
        return -1;
    return declaredBelow(archive, prefix);
}

EntryRead readEntryWithin(const QString& archivePath, const QString& name, qint64 maxBytes, QByteArray* out,
                          QString* error)
{
    out->clear();
    const QString missing = QStringLiteral("条目不存在: ") + name;
    CheckedZip archive(archivePath);
    const QString refused =
        openFailure(archive, archivePath, QStringLiteral("无法打开: ") + archivePath, missing, missing);
    if (!refused.isEmpty()) {
        setError(error, refused);
        return refused == missing ? EntryRead::Missing : EntryRead::Failed;
    }

    const QVector<CheckedZip::Entry>& entries = archive.entries();
    const auto found = std::find_if(entries.begin(), entries.end(),
                                    [&name](const CheckedZip::Entry& entry) { return entry.name == name; });
    if (found == entries.end()) {
        setError(error, missing);
        return EntryRead::Missing;
    }
    const CheckedZip::Entry& entry = *found;
    if (!supported(entry.method)) {
        setError(error, unsupportedMethod(entry.method));
        return EntryRead::Failed;
    }
    if (entry.size > kMaxOutput) {
        setError(error, QStringLiteral("条目解压后超过 512MB，疑似压缩炸弹，已拒绝"));
        return EntryRead::TooLarge;
    }
    // The caller's cap, checked against the claim; the read stops at the claim.
    if (qint64(entry.size) > maxBytes) {
        setError(error, QStringLiteral("条目超过 %1，已跳过: %2").arg(capText(maxBytes), name));
        return EntryRead::TooLarge;
    }
    out->reserve(static_cast<int>(qMin<qint64>(entry.size, 64 * 1024 * 1024)));   // a declared size is a claim
    const Sink sink = [out](const char* data, int size) {
        out->append(data, size);
        return true;
    };
    EntryCopier copier(kReadChunk);
    switch (copyEntry(archive, entry, copier, sink)) {
    case Copy::Ok:
        return EntryRead::Ok;
    case Copy::InitFailed:
        setError(error, QStringLiteral("zlib 初始化失败"));
        return EntryRead::Failed;
    case Copy::TooLarge:
        out->clear();
        setError(error, QStringLiteral("条目解压后超过声明大小，疑似压缩炸弹，已拒绝: ") + name);
        return EntryRead::TooLarge;
    case Copy::Incomplete:
    case Copy::SinkFailed:
        break;
    }
    out->clear();
    setError(error, QStringLiteral("解压失败(数据不完整): ") + name);
    return EntryRead::Failed;
}

bool readEntry(const QString& archivePath, const QString& name, QByteArray* out, QString* error)
{
    return readEntryWithin(archivePath, name, kMaxOutput, out, error) == EntryRead::Ok;
}

bool forEachEntryWithin(const QString& archivePath, const std::function<qint64(const QString& name)>& allowance,
                        const std::function<bool(const QString& name, const QByteArray& data)>& take,
                        QString* error)
{
    CheckedZip archive(archivePath);
    const QString notZip = QStringLiteral("不是有效的 zip 文件");
    const QString refused =
        openFailure(archive, archivePath, QStringLiteral("无法打开: ") + archivePath, notZip, notZip);
    if (!refused.isEmpty()) {
        setError(error, refused);
        return false;
    }
    EntryCopier copier(kReadChunk);
    QByteArray data;
    const Sink sink = [&data](const char* bytes, int size) {
        data.append(bytes, size);
        return true;
    };
    for (const CheckedZip::Entry& entry : archive.entries()) {
        if (!entry.isFile() || !supported(entry.method))
            continue;
        const qint64 allowed = allowance(entry.name);
        if (allowed < 0)
            continue;
        if (qint64(entry.size) > allowed) {
            setError(error, QStringLiteral("条目超过 %1，已拒绝: %2").arg(capText(allowed), entry.name));
            return false;
        }
        data.clear();
        data.reserve(static_cast<int>(qMin<quint32>(entry.size, 64 * 1024 * 1024)));   // a declared size is a claim
        if (copyEntry(archive, entry, copier, sink) != Copy::Ok)
            continue;
        if (!take(entry.name, data)) {
            setError(error, QStringLiteral("已中止"));
            return false;
        }
    }
    return true;
}

bool forEachEntry(const QString& archivePath, const std::function<bool(const QString& name)>& wanted,
                  const std::function<bool(const QString& name, const QByteArray& data)>& take, QString* error)
{
    return forEachEntryWithin(
        archivePath, [&wanted](const QString& name) { return wanted(name) ? kMaxOutput : qint64(-1); }, take, error);
}

QStringList listEntries(const QString& archivePath)
{
    CheckedZip archive(archivePath);
    if (archive.open() != CheckedZip::Open::Ok)
        return {};
    QStringList names;
    for (const CheckedZip::Entry& entry : archive.entries()) {
        if (entry.isFile())
            names.append(entry.name);
    }
    return names;
}

bool writeStored(const QString& archivePath, const QList<QPair<QString, QByteArray>>& entries, QString* error)
{
    const QString cannotWrite = QStringLiteral("无法写入: ") + archivePath;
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
        putU32(directory, static_cast<quint32>(offset));
        directory.append(name);
        offset += 30 + name.size() + data.size();
    }

    QByteArray end;
    putU32(end, 0x06054b50);
    putU16(end, 0);
    putU16(end, 0);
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

bool extractZip(const QString& archivePath, const QString& targetFolder, bool flatten, QString* error)
{
    return zip::extractAll(archivePath, targetFolder, flatten, error);
}

} // namespace util
