/*
 * Unpacks a version's native libraries and decides whether the result can be loaded on this
 * machine. prepare() validates the folder, clears it if unusable, extracts the archives and
 * validates again; that last check alone decides success. valid() sorts each ".so" by its ELF
 * header through inspect(), so a file is judged by its content rather than its name.
 */
#include "game/Natives.h"

#include "foundation/SafePath.h"
#include "foundation/SafeRemove.h"
#include "foundation/Util.h"
#include "foundation/Zip.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

namespace natives {

namespace {

constexpr quint8 kElf32 = 1;
constexpr quint8 kElf64 = 2;
constexpr int kElf32HeaderSize = 52;
constexpr int kElf64HeaderSize = 64;

enum class Verdict { Damaged, Foreign, Fits };

// Reads only the header: magic, class, byte order and machine. Damaged means the header cannot be
// trusted as ELF, while Foreign is a well-formed object for another class or processor.
Verdict inspect(const QString& path, const ElfTarget& target)
{
    QFile f(path);
    if (f.size() < kElf32HeaderSize || !f.open(QIODevice::ReadOnly))
        return Verdict::Damaged;
    // Up to 64 bytes are read for either class. A 32-bit object may return as few as 52, which is
    // why the 64-bit length is tested only once the class is known.
    const QByteArray h = f.read(kElf64HeaderSize);
    if (h.size() < kElf32HeaderSize || !h.startsWith("\x7f" "ELF"))
        return Verdict::Damaged;
    const quint8 elfClass = static_cast<quint8>(h.at(4));
    const quint8 byteOrder = static_cast<quint8>(h.at(5));
    if ((elfClass != kElf32 && elfClass != kElf64) || (byteOrder != 1 && byteOrder != 2))
        return Verdict::Damaged;
    if (elfClass == kElf64 && h.size() < kElf64HeaderSize)
        return Verdict::Damaged;
    // The machine field occupies bytes 18 and 19 in the file's own byte order. Little-endian 3E 00
    // and big-endian 00 3E both come out as 62.
    const quint8 lo = static_cast<quint8>(h.at(byteOrder == 1 ? 18 : 19));
    const quint8 hi = static_cast<quint8>(h.at(byteOrder == 1 ? 19 : 18));
    const quint16 machine = static_cast<quint16>(lo | (hi << 8));
    if (elfClass != target.elfClass || (target.machine != 0 && machine != target.machine))
        return Verdict::Foreign;
    return Verdict::Fits;
}

} // namespace

ElfTarget thisMachine()
{
    const QString arch = QSysInfo::currentCpuArchitecture();
    if (arch == QLatin1String("x86_64"))
        return {kElf64, 62};
    if (arch == QLatin1String("i386"))
        return {kElf32, 3};
    if (arch == QLatin1String("arm64"))
        return {kElf64, 183};
    if (arch == QLatin1String("arm"))
        return {kElf32, 40};
    // For a processor not listed, the launcher's pointer size picks the class and machine 0
    // accepts any processor of it.
    return {QT_POINTER_SIZE == 8 ? kElf64 : kElf32, 0};
}

bool valid(const QString& folder, QStringList* bad, const ElfTarget& target)
{
    if (!QFileInfo(folder).isDir())
        return false;
    bool fitting = false;
    QString firstForeign;
    // The iterator does not descend into subfolders, so only files at the top level count.
    QDirIterator it(folder, QDir::Files | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (info.suffix().compare(QLatin1String("so"), Qt::CaseInsensitive) != 0)
            continue;
        switch (inspect(info.filePath(), target)) {
        case Verdict::Damaged:
            if (bad)
                bad->append(info.fileName());
            return false;
        case Verdict::Foreign:
            if (firstForeign.isEmpty())
                firstForeign = info.fileName();
            break;
        case Verdict::Fits:
            fitting = true;
            break;
        }
    }
    // Foreign files are reported only if nothing fits; beside a fitting library they are normal.
    if (!fitting && !firstForeign.isEmpty() && bad)
        bad->append(firstForeign);
    return fitting;
}

QString prepare(const QString& folder, const QString& libraryRoot, const QList<Archive>& archives,
                const ElfTarget& target)
{
    // The folder is ours: a link in its place is replaced, never followed.
    if (QFileInfo(folder).isSymLink() || !valid(folder, nullptr, target))
        util::removeTree(folder);
    util::ensureDir(folder);

    QStringList missing;
    QStringList failed;
    for (const Archive& archive : archives) {
        const QString path = safepath::join(libraryRoot, archive.path);
        const QFileInfo info(path);
        // A declared size of 0 or less skips the size comparison, leaving existence as the only
        // test. Unusable archives are noted and the rest still unpacked.
        if (path.isEmpty() || !info.isFile() || (archive.size > 0 && info.size() != archive.size)) {
            missing.append(archive.path);
            continue;
        }
        QString error;
        if (!util::extractZip(path, folder, true, &error))
            failed.append(QStringLiteral("%1（%2）").arg(archive.path,
                                                        error.isEmpty() ? QStringLiteral("无法确定") : error));
    }

    // A usable folder wins over any trouble on the way.
    if (valid(folder, nullptr, target))
        return QString();
    if (!missing.isEmpty())
        return QStringLiteral("缺少运行库（natives），请重新下载该版本。缺失 %1 个文件，例如：%2")
            .arg(missing.size())
            .arg(missing.first().section(QLatin1Char('/'), -1));
    if (!failed.isEmpty())
        return QStringLiteral("运行库解压失败，文件可能已损坏。请删除后重装该版本。\n%1").arg(failed.first());
    return QStringLiteral("运行库（natives）内容异常：没有找到可用的 %1。请删除 %2 后重新启动游戏。")
        .arg(QStringLiteral("so"), QDir::toNativeSeparators(folder));
}

} // namespace natives
