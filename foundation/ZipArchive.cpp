/*
 * Answers questions about one zip archive, which the constructor opens and checks once.
 * extractAll, readEntryWithin and forEachEntryWithin first turn the stored open state into an
 * error text through openFailure, then take their entries from CheckedZip. Bytes go through
 * copyEntry, which picks plain copying or inflation and hands them in chunks to a sink: a file for
 * extraction, a QByteArray for the other two. Each of these calls makes its own EntryCopier.
 * entryNames and declaredSize need only the directory records and read no entry data.
 */
#include "foundation/ZipArchive.h"

#include "foundation/ArchiveTarget.h"
#include "foundation/ErrorText.h"
#include "foundation/FreeSpace.h"

#include <QFileInfo>

#include <algorithm>
#include <memory>
#include <zlib.h>

namespace zip {

namespace {

constexpr int kExtractChunk = 262144;       // 256 KiB
constexpr int kReadChunk = 131072;          // 128 KiB

using util::setError;

// Incomplete covers an entry whose data cannot be reached, a file that ends early and a corrupt
// stream alike. SinkFailed means that the receiver refused the bytes.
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
        // inflateEnd may only follow a successful inflateInit2, which is what m_ready records.
        if (m_ready)
            inflateEnd(&m_zs);
    }
    // The z_stream owns memory that the destructor releases, so a copy would release it a second
    // time.
    EntryCopier(const EntryCopier&) = delete;
    EntryCopier& operator=(const EntryCopier&) = delete;

    // Inflates the raw deflate stream of `compressedSize` bytes at the
    // file's position into `sink`, refusing more than `limit` bytes of output.
    Copy inflate(QFile& in, quint32 compressedSize, qint64 limit, const Sink& sink);
    // Copies the `size` bytes of a stored entry at the file's position.
    Copy copy(QFile& in, quint32 size, const Sink& sink);

private:
    int m_chunk;
    // Also serves as the only buffer of copy(), which needs no second one.
    std::unique_ptr<char[]> m_input;
    std::unique_ptr<char[]> m_output;
    // Zeroed so that zlib finds null allocator pointers, which make it use its own allocation
    // functions.
    z_stream m_zs{};
    bool m_ready = false;
};

Copy EntryCopier::inflate(QFile& in, quint32 compressedSize, qint64 limit, const Sink& sink)
{
    if (!m_ready) {
        // The negative window size selects raw deflate, without the zlib header and checksum,
        // which is the form zip entries use.
        if (inflateInit2(&m_zs, -MAX_WBITS) != Z_OK)
            return Copy::InitFailed;
        m_ready = true;
    } else if (inflateReset(&m_zs) != Z_OK) {
        return Copy::InitFailed;
    }
    z_stream& zs = m_zs;
    // The previous entry may have stopped with input unread, and inflateReset does not clear that
    // count. Stale bytes would otherwise be decoded as the start of this entry.
    zs.avail_in = 0;
    const int chunk = m_chunk;
    char* const input = m_input.get();
    char* const output = m_output.get();
    // Counts the compressed bytes not yet read from the file, so a read never runs on into
    // whatever follows this entry.
    qint64 left = compressedSize;
    qint64 total = 0;
    Copy result = Copy::Incomplete;
    bool outputFull = false;   // zlib may hold more output without new input
    for (;;) {
        // When the last call filled the output buffer, zlib is called again before any new read.
        // Otherwise an entry whose final input byte was already consumed would stop at left == 0
        // with output still pending, and be reported as Incomplete.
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
        // Z_BUF_ERROR only says that no progress was possible, as when the extra call after a full
        // buffer finds nothing pending. The next round then reads more input.
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
            break;   // a corrupt stream never reaches its end
        const int produced = chunk - static_cast<int>(zs.avail_out);
        outputFull = zs.avail_out == 0;
        total += produced;
        // Tested before the sink is called, so the chunk that crosses the limit is never
        // delivered, though earlier ones have been. With a limit of 300000 and 262144-byte chunks,
        // the first full chunk goes out and a second full one is refused.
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
    // An entry of size 0 returns Ok without calling the sink, so its output is simply empty.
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
    // With no separator both searches give -1, so the cut lands at 0 and the whole name is kept. A
    // name ending in a backslash gives an empty part, which extractAll skips.
    const int cut = qMax(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    return name.mid(cut + 1);
}

// The entry name below `prefix`, or empty when the entry lies outside it.
QString belowPrefix(const QString& name, const QString& prefix)
{
    if (prefix.isEmpty())
        return name;
    // Only the entry name is unified, so the prefix itself has to use "/". With "pack/world/", the
    // name "pack\world\a.dat" becomes "a.dat"; a name equal to the prefix gives empty, just like
    // one outside it.
    QString unified = name;
    unified.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!unified.startsWith(prefix))
        return QString();
    return unified.mid(prefix.size());
}

// The sum of the declared sizes of the file entries below `prefix`.
qint64 declaredBelow(const CheckedZip& archive, const QString& prefix)
{
    // Summed in 64 bits, because a few 32-bit sizes together can pass 4 GiB.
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
    // Integer division rounds down: a cap of 1572864 bytes reads as "1 MiB".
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
    // Any method other than 0 is inflated, so callers test supported() first. The entry's declared
    // size serves as the output limit for inflation.
    return entry.method == 0 ? copier.copy(*in, entry.compressedSize, sink)
                             : copier.inflate(*in, entry.compressedSize, entry.size, sink);
}

} // namespace

// Opening runs in the initialiser list, so the class must declare m_zip before m_state. The
// outcome is kept, and the methods report it when they are called.
Archive::Archive(const QString& archivePath)
    : m_path(archivePath)
    , m_zip(archivePath)
    , m_state(m_zip.open())
{
}

// Returns an empty text when the archive is open. The caller words the three basic failures
// itself, because the same state can mean different things to it; the remaining states get their
// text from refusal().
QString Archive::openFailure(const QString& cannotOpen, const QString& noEndRecord, const QString& brokenEnd) const
{
    switch (m_state) {
    case CheckedZip::Open::Ok:
        return QString();
    case CheckedZip::Open::CannotOpen:
        return cannotOpen;
    case CheckedZip::Open::NoEndRecord:
        return noEndRecord;
    case CheckedZip::Open::BrokenEnd:
        return brokenEnd;
    default:
        return refusal();
    }
}

QString Archive::refusal() const
{
    const auto said = [this](util::ArchiveFault fault) {
        return util::archiveFaultText(fault, QFileInfo(m_path).fileName(), m_zip.faultyEntry());
    };
    switch (m_state) {
    case CheckedZip::Open::BrokenRecord:
        return said(util::ArchiveFault::BrokenDirectory);
    case CheckedZip::Open::BadLocalHeader:
        return said(util::ArchiveFault::BadLocalHeader);
    case CheckedZip::Open::Disagrees:
        return said(util::ArchiveFault::Disagrees);
    case CheckedZip::Open::Overlaps:
        return said(util::ArchiveFault::Overlaps);
    // A further failing state would need its own case above: openFailure passes this text on, and
    // its callers read an empty one as "open".
    default:
        return QString();
    }
}

QStringList Archive::entryNames() const
{
    QStringList names;
    for (const CheckedZip::Entry& entry : m_zip.entries()) {
        if (entry.isFile())
            names.append(entry.name);
    }
    return names;
}

qint64 Archive::declaredSize(const QString& prefix) const
{
    // 0 therefore means a readable archive with nothing to write below the prefix, as distinct
    // from -1.
    return isOpen() ? declaredBelow(m_zip, prefix) : -1;
}

bool Archive::extractAll(const QString& targetFolder, bool flatten, QString* error, const QString& prefix)
{
    const QString refused = openFailure(QStringLiteral("无法打开 zip: ") + m_path,
                                        QStringLiteral("不是有效的 zip 文件"), QStringLiteral("zip 目录损坏"));
    if (!refused.isEmpty()) {
        setError(error, refused);
        return false;
    }

    const QString archiveName = QFileInfo(m_path).fileName();
    const qint64 declared = declaredBelow(m_zip, prefix);

    ArchiveTarget target(targetFolder);
    target.create();
    const qint64 available = util::bytesAvailable(target.root());
    // A negative figure for the free space skips this check instead of refusing the extraction.
    if (available >= 0 && declared > available) {
        // The need is rounded up and the remainder down, so the two numbers never read as equal:
        // 10.2 MiB needed with 10.1 MiB free shows 11 and 10.
        setError(error, QStringLiteral("磁盘空间不足：解压「%1」需要 %2 MB，只剩 %3 MB")
                            .arg(archiveName)
                            .arg((declared + 1048575) / 1048576)
                            .arg(available / 1048576));
        return false;
    }

    // Whatever this extraction wrote goes again when it fails part way.
    QStringList written;
    // Removes only the files listed in written; folders made along the way stay. It returns false
    // so that each failure below can be a single return statement.
    const auto fail = [&](const QString& text) {
        for (const QString& path : written)
            QFile::remove(path);
        setError(error, text);
        return false;
    };

    EntryCopier copier(kExtractChunk);
    for (const CheckedZip::Entry& entry : m_zip.entries()) {
        QString name = entry.name;
        // An empty name is passed over unless its raw form held a NUL. Such an entry goes on, and
        // if neither the prefix nor flattening drops it, the NUL test below fails the extraction.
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
        // Runs after the prefix and flattening have been applied, so it judges the name that is
        // really used for the path. With flatten that is only the last part.
        const bool clean = ArchiveTarget::cleanName(name, &relative);
        if (!clean || entry.rawNameHasNul)
            return fail(QStringLiteral("压缩包里有非法路径: ") + relative);
        // Tested before the output file is opened, so no empty file is created for it. An
        // unsupported entry fails the whole extraction here, whereas forEachEntryWithin skips it.
        if (!supported(entry.method))
            return fail(unsupportedMethod(entry.method));

        QFile out;
        QString outPath;
        const ArchiveTarget::Result opened = target.openFile(relative, &out, &outPath);
        if (opened == ArchiveTarget::Result::Refused)
            return fail(QStringLiteral("压缩包里有非法路径: ") + relative);
        if (opened != ArchiveTarget::Result::Ok)
            return fail(QStringLiteral("无法写入: ") + outPath);
        // Recorded before any data is copied, so that a half-written file is removed too.
        written.append(outPath);

        const Sink sink = [&out](const char* data, int size) { return ArchiveTarget::writeAll(&out, data, size); };
        const Copy copied = copyEntry(m_zip, entry, copier, sink);
        // QFile buffers its writes, so a full disk may show only when closing flushes them. That
        // is why even Copy::Ok looks at out.error() below.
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

EntryRead Archive::readEntryWithin(const QString& name, qint64 maxBytes, QByteArray* out, QString* error)
{
    // Cleared first, and again wherever a copy may have left part of the data, so every result but
    // Ok leaves it empty.
    out->clear();
    const QString missing = QStringLiteral("条目不存在: ") + name;
    // The missing text is passed for both end-record failures, so a file that is not a zip counts
    // as lacking the entry. The comparison below relies on this text to choose Missing over
    // Failed.
    const QString refused = openFailure(QStringLiteral("无法打开: ") + m_path, missing, missing);
    if (!refused.isEmpty()) {
        setError(error, refused);
        return refused == missing ? EntryRead::Missing : EntryRead::Failed;
    }

    const QVector<CheckedZip::Entry>& entries = m_zip.entries();
    // The comparison is exact, including case and the kind of slash, and the first of several
    // entries with the same name wins.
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
    // Checked apart from maxBytes, so a caller passing a larger cap cannot raise the general one.
    if (entry.size > kMaxEntryOutput) {
        setError(error, QStringLiteral("条目解压后超过 512MB，疑似压缩炸弹，已拒绝"));
        return EntryRead::TooLarge;
    }
    // The caller's cap, checked against the claim; the read stops at the claim.
    if (qint64(entry.size) > maxBytes) {
        setError(error, QStringLiteral("条目超过 %1，已跳过: %2").arg(capText(maxBytes), name));
        return EntryRead::TooLarge;
    }
    // At most 64 MiB is set aside in advance: an entry claiming 300 MiB takes more memory only as
    // its bytes really arrive.
    out->reserve(static_cast<int>(qMin<qint64>(entry.size, 64 * 1024 * 1024)));   // a declared size is a claim
    const Sink sink = [out](const char* data, int size) {
        out->append(data, size);
        // This sink never refuses, so SinkFailed cannot come from it; the case below only
        // completes the switch.
        return true;
    };
    EntryCopier copier(kReadChunk);
    switch (copyEntry(m_zip, entry, copier, sink)) {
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

bool Archive::forEachEntryWithin(const std::function<qint64(const QString& name)>& allowance,
                                 const std::function<bool(const QString& name, const QByteArray& data)>& take,
                                 QString* error)
{
    const QString notZip = QStringLiteral("不是有效的 zip 文件");
    const QString refused = openFailure(QStringLiteral("无法打开: ") + m_path, notZip, notZip);
    if (!refused.isEmpty()) {
        setError(error, refused);
        return false;
    }
    EntryCopier copier(kReadChunk);
    // One buffer serves every entry in turn, so the reference given to take holds that entry's
    // bytes only during the call. A QByteArray copied from it stays intact, as Qt shares the data
    // and separates it on change.
    QByteArray data;
    const Sink sink = [&data](const char* bytes, int size) {
        data.append(bytes, size);
        return true;
    };
    for (const CheckedZip::Entry& entry : m_zip.entries()) {
        // Folders and unsupported methods are dropped before allowance is asked, so it never hears
        // of them.
        if (!entry.isFile() || !supported(entry.method))
            continue;
        const qint64 allowed = allowance(entry.name);
        if (allowed < 0)
            continue;
        // An allowance of 0 still accepts an empty entry. Entries handed to take before this point
        // stay handed over, although the walk as a whole reports false.
        if (qint64(entry.size) > allowed) {
            setError(error, QStringLiteral("条目超过 %1，已拒绝: %2").arg(capText(allowed), entry.name));
            return false;
        }
        data.clear();
        data.reserve(static_cast<int>(qMin<quint32>(entry.size, 64 * 1024 * 1024)));   // a declared size is a claim
        // take sees only entries that were copied to their end; partial data is dropped by the
        // clear in the next round.
        if (copyEntry(m_zip, entry, copier, sink) != Copy::Ok)
            continue;
        // Stopping counts as failure even when take has found what it wanted, so such a caller
        // must remember its success itself.
        if (!take(entry.name, data)) {
            setError(error, QStringLiteral("已中止"));
            return false;
        }
    }
    // Also reached when no entry was wanted or when damaged ones were skipped.
    return true;
}

} // namespace zip
