/*
 * Judges files by kind, length and SHA-1, and paths by their text alone, without keeping state
 * between calls.
 */
#include "net/DownloadFileChecks.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace net {

QString fileSha1(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QCryptographicHash hash(QCryptographicHash::Sha1);
    QByteArray buffer;
    buffer.resize(256 * 1024);
    for (;;) {
        const qint64 n = file.read(buffer.data(), buffer.size());
        // A read error partway gives an empty string, not the hash of the bytes read so far.
        if (n < 0)
            return QString();
        if (n == 0)
            break;
        hash.addData(buffer.constData(), static_cast<int>(n));
    }
    return QString::fromLatin1(hash.result().toHex());
}

bool verifyFile(const QString& path, const QString& sha1, qint64 size)
{
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        return false;
    // Length goes first, since a mismatch here saves reading the whole file for its hash.
    if (size >= 1 && info.size() != size)
        return false;
    // An unreadable file hashes to an empty string, which cannot equal a non-empty sha1, so it
    // fails too.
    if (!sha1.isEmpty())
        return fileSha1(path).compare(sha1, Qt::CaseInsensitive) == 0;
    return true;
}

void ensureDir(const QString& path)
{
    if (!path.isEmpty())
        QDir().mkpath(path);
}

bool isConfinedDestination(const QString& path)
{
    if (path.isEmpty() || path.contains(QChar(0)) || !QDir::isAbsolutePath(path))
        return false;
    // Refuses any spelling that cleaning would change: "/a//b" becomes "/a/b" and differs.
    if (QDir::cleanPath(path) != path || path == QLatin1String("/"))
        return false;
    const QStringList segments = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& segment : segments) {
        if (segment == QLatin1String("..") || segment == QLatin1String("."))
            return false;
    }
    return true;
}

} // namespace net
