#include "foundation/PrivateCacheDir.h"

#include "foundation/ErrorText.h"
#include "foundation/SafePath.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// True when `path` is a folder of ours (not a link) with no access for others,
// creating it when missing.
bool ensurePrivateFolder(const QString& path, QString* error)
{
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        util::setError(error, QStringLiteral("无法创建文件夹：%1").arg(path));
        return false;
    }
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        util::setError(error, QStringLiteral("不是文件夹：%1").arg(path));
        return false;
    }
    if (info.st_uid != ::getuid()) {
        util::setError(error, QStringLiteral("文件夹不属于当前用户：%1").arg(path));
        return false;
    }
    if ((info.st_mode & 0077) != 0 && ::chmod(native.constData(), 0700) != 0) {
        util::setError(error, QStringLiteral("无法设置文件夹权限：%1").arg(path));
        return false;
    }
    return true;
}

} // namespace

namespace util {

QString privateCacheDir(const QString& sub, QString* error)
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (base.isEmpty() || !safepath::isSegment(sub)) {
        setError(error, QStringLiteral("无法确定私有缓存文件夹"));
        return QString();
    }
    if (!QDir().mkpath(base)) {
        setError(error, QStringLiteral("无法创建文件夹：%1").arg(base));
        return QString();
    }
    const QString path = QDir::cleanPath(base + QLatin1Char('/') + sub);
    if (!ensurePrivateFolder(path, error))
        return QString();
    return path;
}

} // namespace util
