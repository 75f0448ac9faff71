/*
 * Decides whether a file on disk is the wanted one, ruling out type and size before the costly
 * hash, and moves files into place by rename.
 */
#include "net/FileCheck.h"

#include "net/FileDigest.h"

#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace net {

QString fileSha1(const QString& path)
{
    return QString::fromStdString(tesselhttp::fileDigest(QFile::encodeName(path).toStdString(), "sha1"));
}

bool fileMatches(const QString& path, const QString& sha1, qint64 size)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return false;
    if (size > 0 && info.size() != size)
        return false;
    if (sha1.isEmpty())
        return true;
    const QString digest = fileSha1(path);
    // An unreadable file gives an empty digest, which counts as a mismatch.
    return !digest.isEmpty() && digest.compare(sha1, Qt::CaseInsensitive) == 0;
}

bool replaceFile(const QString& from, const QString& dest)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(dest).constData()) == 0;
}

} // namespace net
