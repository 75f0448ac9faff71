/*
 * Climbs from the given path to the nearest entry that exists and asks statvfs how much room its
 * file system has left.
 */
#include "foundation/FreeSpace.h"

#include <QDir>
#include <QFileInfo>

#include <sys/statvfs.h>

namespace util {

qint64 bytesAvailable(const QString& path)
{
    if (path.isEmpty())
        return -1;
    QString probe = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    while (!QFileInfo::exists(probe)) {
        // The root is its own parent, so the climb ends here.
        const QString parent = QFileInfo(probe).path();
        if (parent == probe)
            return -1;
        probe = parent;
    }
    struct statvfs fs {};
    if (::statvfs(QFile::encodeName(probe).constData(), &fs) != 0)
        return -1;
    return static_cast<qint64>(fs.f_bavail) * static_cast<qint64>(fs.f_frsize);
}

}  // namespace util
