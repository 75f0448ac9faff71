/*
 * Answers small questions about sizes, counts, version ids, the machine and files on disk. The
 * byte formatters share scaledBytes and differ only in the decimals they ask for. baseVersionId
 * and hasLoaderSuffix both search kLoaderSuffixes, and requiredJavaMajor strips the id through
 * baseVersionId before it parses it. loaderNameOf tests the same four suffixes in a chain of its
 * own, so a new loader has to be added in both places. verifyFile goes from file metadata to
 * fileSha1, the costly step.
 */
#include "foundation/Util.h"

#include "foundation/FileHash.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSysInfo>

namespace util {
namespace {

// Steps a byte count through KB..TB; returns the scaled value and unit, or
// an empty unit when the count stays in bytes.
QString scaledBytes(qint64 bytes, int decimalsBelow100, int decimalsFrom100)
{
    double x = static_cast<double>(bytes);
    // Negative counts take this branch too and print as plain bytes: -5 gives "-5 B".
    if (x < 1024.0)
        return QString::number(static_cast<qint64>(x)) + QStringLiteral(" B");
    static const char* const units[] = {"KB", "MB", "GB", "TB"};
    int unit = 0;
    x /= 1024.0;
    // Stopping at index 3 keeps units[unit] inside the table, so 2048 TB stays in TB. Rounding
    // comes after the scaling: 1048575 bytes is 1023.999 KB, never reaches MB, and formatBytes
    // prints it as "1024 KB".
    while (x >= 1024.0 && unit < 3) {
        x /= 1024.0;
        ++unit;
    }
    // The decimals follow the unrounded value: 99.96 KB prints as "100.0 KB".
    const int decimals = x < 100.0 ? decimalsBelow100 : decimalsFrom100;
    return QString::number(x, 'f', decimals) + QLatin1Char(' ') + QLatin1String(units[unit]);
}

// The leading hyphen keeps "-forge-" from matching inside "-neoforge-", so the order of the table
// does not decide between those two.
const char* const kLoaderSuffixes[] = {"-fabric-", "-forge-", "-quilt-", "-neoforge-"};

} // namespace

void ensureDir(const QString& path)
{
    if (!path.isEmpty())
        QDir().mkpath(path);
}

QString formatBytes(qint64 bytes)
{
    return scaledBytes(bytes, 1, 0);
}

QString formatBytesFine(qint64 bytes)
{
    return scaledBytes(bytes, 4, 4);
}

QString formatCount(qint64 count)
{
    if (count < 10000)
        return QString::number(count);
    // 12345 is divided to 1.2345 and prints as "1.2万". The unit is picked before rounding, so
    // 99999999 still takes this branch and prints as "10000.0万".
    if (count <= 99999999)
        return QString::number(static_cast<double>(count) / 10000.0, 'f', 1) + QStringLiteral("万");
    return QString::number(static_cast<double>(count) / 100000000.0, 'f', 1) + QStringLiteral("亿");
}

QString offlineUuid(const QString& name)
{
    const QByteArray digest =
        QCryptographicHash::hash(QByteArray("OfflinePlayer:") + name.toUtf8(), QCryptographicHash::Md5);
    // An MD5 digest is 16 bytes, so there are 32 digits and the fixed positions below exist even
    // for an empty name. toHex writes lowercase, which is why testing 'a' and 'b' is enough.
    QByteArray hex = digest.toHex();
    // Digits 12 and 16 open the third and fourth groups of the dashed form. A variant digit of '3'
    // becomes 'a', while '9' stays.
    hex[12] = '3';
    const char variant = hex.at(16);
    if (variant != '8' && variant != '9' && variant != 'a' && variant != 'b')
        hex[16] = 'a';
    return QString::fromLatin1(hex.mid(0, 8) + '-' + hex.mid(8, 4) + '-' + hex.mid(12, 4) + '-' + hex.mid(16, 4)
                               + '-' + hex.mid(20, 12));
}

QString baseVersionId(const QString& versionId)
{
    for (const char* suffix : kLoaderSuffixes) {
        // The first suffix in table order that is found decides the cut, not the leftmost one. A
        // match at 0 is passed over, as cutting there would leave an empty id.
        const int at = versionId.indexOf(QLatin1String(suffix));
        if (at > 0)
            return versionId.left(at);
    }
    return versionId;
}

bool hasLoaderSuffix(const QString& versionId)
{
    for (const char* suffix : kLoaderSuffixes) {
        if (versionId.contains(QLatin1String(suffix)))
            return true;
    }
    return false;
}

QString loaderNameOf(const QString& versionId)
{
    if (versionId.contains(QLatin1String("-fabric-")))
        return QStringLiteral("Fabric");
    if (versionId.contains(QLatin1String("-quilt-")))
        return QStringLiteral("Quilt");
    if (versionId.contains(QLatin1String("-neoforge-")))
        return QStringLiteral("NeoForge");
    if (versionId.contains(QLatin1String("-forge-")))
        return QStringLiteral("Forge");
    return {};
}

int requiredJavaMajor(const QString& versionId)
{
    const QString id = baseVersionId(versionId).trimmed();

    static const QRegularExpression snapshot(QStringLiteral("^(\\d{2})w\\d+[a-z]$"));
    const QRegularExpressionMatch snap = snapshot.match(id);
    if (snap.hasMatch()) {
        const int year = snap.captured(1).toInt();
        // "23w13a" gives 21, "20w45a" gives 17 and "17w06a" gives 8.
        return year > 22 ? 21 : year > 17 ? 17 : 8;
    }

    // Only the start is anchored, so "1.20.5-pre1" still reads as 1, 20, 5. A missing third number
    // is captured as empty text and becomes 0.
    static const QRegularExpression release(QStringLiteral("^(\\d+)\\.(\\d+)(?:\\.(\\d+))?"));
    const QRegularExpressionMatch rel = release.match(id);
    if (rel.hasMatch()) {
        // Digit runs too long for an int read as 0, which lands on the safe 8.
        const int a = rel.captured(1).toInt();
        const int b = rel.captured(2).toInt();
        const int c = rel.captured(3).toInt();
        if (a > 24)
            return 21;
        if (a == 1) {
            // "1.20.5" gives 21 here, while "1.20.4" and "1.20" fall through to 17.
            if (b > 20 || (b == 20 && c > 4))
                return 21;
            if (b > 17)
                return 17;
            if (b == 17)
                return 16;
        }
        return 8;
    }

    bool ok = false;
    // Reached by ids without two leading numbers joined by a dot. "26" gives 21; a first part that
    // is not wholly a number gives 8.
    const int leading = id.section(QLatin1Char('.'), 0, 0).toInt(&ok);
    return ok && leading > 24 ? 21 : 8;
}

QString osName()
{
#if defined(Q_OS_WIN)
    return QStringLiteral("windows");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("osx");
#else
    return QStringLiteral("linux");
#endif
}

QString archName()
{
    const QString arch = QSysInfo::currentCpuArchitecture().toLower();
    // The ARM names must be tested first, because they contain "64" too and would otherwise be
    // reported as x64.
    if (arch.contains(QLatin1String("arm64")) || arch.contains(QLatin1String("aarch64")))
        return QStringLiteral("arm64");
    if (arch.contains(QLatin1String("64")))
        return QStringLiteral("x64");
    return QStringLiteral("x86");
}

QString pathListSeparator()
{
#if defined(Q_OS_WIN)
    return QStringLiteral(";");
#else
    return QStringLiteral(":");
#endif
}

QStringList popularGameVersions()
{
    return {QStringLiteral("26.4"),   QStringLiteral("26.3"),   QStringLiteral("26.2"),   QStringLiteral("26.1"),
            QStringLiteral("1.21.11"), QStringLiteral("1.21.10"), QStringLiteral("1.21.9"), QStringLiteral("1.21.8"),
            QStringLiteral("1.21.7"), QStringLiteral("1.21.6"), QStringLiteral("1.21.5"),
            QStringLiteral("1.21.4"), QStringLiteral("1.21.1"), QStringLiteral("1.21"),   QStringLiteral("1.20.6"),
            QStringLiteral("1.20.4"), QStringLiteral("1.20.1"), QStringLiteral("1.19.4"), QStringLiteral("1.19.2"),
            QStringLiteral("1.18.2"), QStringLiteral("1.17.1"), QStringLiteral("1.16.5"), QStringLiteral("1.12.2"),
            QStringLiteral("1.8.9"),  QStringLiteral("1.7.10")};
}

QString fileSha1(const QString& path)
{
    return fileDigest(path, QCryptographicHash::Sha1);
}

bool verifyFile(const QString& path, const QString& expectedSha1, qint64 expectedSize)
{
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        return false;
    if (expectedSize >= 1 && info.size() != expectedSize)
        return false;
    // An unreadable file has an empty digest, which cannot equal a non-empty expected one, so it
    // fails here. With neither a size nor a digest to compare, being a regular file is enough.
    if (!expectedSha1.isEmpty())
        return fileSha1(path).compare(expectedSha1, Qt::CaseInsensitive) == 0;
    return true;
}

} // namespace util
