/*
 * Creates or adopts one directory level under the user's cache location and hands back its path
 * only after type, owner and mode have been checked on disk.
 */
#include "foundation/PrivateCacheDir.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace util {

QString privateCacheDir(const QString& sub)
{
    if (sub.isEmpty() || sub == QLatin1String(".") || sub == QLatin1String("..") || sub.contains(QLatin1Char('/'))
        || sub.contains(QLatin1Char('\\')))
        return QString();
    const QString base = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (base.isEmpty() || !QDir().mkpath(base))
        return QString();
    const QString path = QDir(base).absoluteFilePath(sub);
    const QByteArray native = QFile::encodeName(path);
    // EEXIST is no failure here: a folder from an earlier run goes on to the checks below.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return QString();
    // lstat, so a link planted under the name is refused rather than followed.
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return QString();
    // Any mode other than 0700 is reset, so 0755 loses its extra bits and 0500 regains owner
    // write.
    if ((st.st_mode & 0777) != 0700 && ::chmod(native.constData(), 0700) != 0)
        return QString();
    return path;
}

} // namespace util
