/*
 * Decides whether a downloaded jar may take its final place: accept tests the temporary file
 * through matches, then moves it over the destination, or tries to delete it when the test or the
 * move fails.
 */
#include "pages/ServerJarFile.h"

#include "foundation/ErrorText.h"
#include "foundation/FileHash.h"
#include "net/FileReplace.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

namespace serverjarfile {

bool matches(const QString& path, qint64 size, const QString& sha256)
{
    const QFileInfo info(path);
    // A size of 0 or less never matches, and a symbolic link is refused even when its target has
    // the right size. These cheap tests come first and spare hashing a whole file that cannot
    // match.
    if (size <= 0 || !info.isFile() || info.isSymLink() || info.size() != size)
        return false;
    if (sha256.isEmpty())
        return true;
    const QString digest = util::fileDigest(path, QCryptographicHash::Sha256);
    return !digest.isEmpty() && digest.compare(sha256.trimmed(), Qt::CaseInsensitive) == 0;
}

QString temporaryName(const QString& fileName)
{
    return QStringLiteral(".") + fileName + QStringLiteral(".download");
}

bool accept(const QString& temporary, const QString& dest, qint64 size, const QString& sha256, QString* error)
{
    // Without a published size only the digest (when given) can be checked.
    const QFileInfo info(temporary);
    bool ok = info.isFile() && !info.isSymLink();
    // With no size but a digest, matches gets the file's own size, so the size test passes unless
    // the file is empty.
    if (ok && size > 0)
        ok = matches(temporary, size, sha256);
    else if (ok && !sha256.isEmpty())
        ok = matches(temporary, info.size(), sha256);
    if (!ok) {
        QFile::remove(temporary);
        util::setError(error, QStringLiteral("服务端文件校验不符，已丢弃"));
        return false;
    }
    if (!net::replaceFile(temporary, dest)) {
        QFile::remove(temporary);
        util::setError(error, QStringLiteral("服务端文件无法保存到 %1").arg(dest));
        return false;
    }
    return true;
}

} // namespace serverjarfile
