/*
 * Turns a data file's name into a path by probing fixed folders in order and taking the first that
 * holds it, so a file beside the program hides one of the same name in the per-user folder.
 */
#include "formats/GameDataPath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace gamedata {

QString userDataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/data/");
}

} // namespace gamedata

QString gameDataPath(const QString& name)
{
    const QString appDir = QCoreApplication::applicationDirPath();
    const QString candidates[] = {
        appDir + QStringLiteral("/data/") + name,
        QDir::cleanPath(appDir + QStringLiteral("/../data/") + name),
        gamedata::userDataFolder() + name,
    };
    for (const QString& path : candidates) {
        if (QFileInfo::exists(path))
            return path;
    }
    return QDir::current().absoluteFilePath(QStringLiteral("data/") + name);
}
