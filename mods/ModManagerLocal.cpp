/*
 * Lists, switches on and off, and deletes the files in the game's content folders. Nothing is
 * cached: the folders come from the configured game directory on each call, and whether a mod is
 * on is stored in its file name alone, with a ".disabled" suffix for off. Listings go through one
 * shared helper, while the changing methods rename or delete on disk and then emit
 * localModsChanged so that views list the folder again.
 */
#include "mods/ModManager.h"

#include "foundation/GameFolderLayout.h"
#include "foundation/RiviviziConfig.h"
#include "foundation/SafePath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <sys/stat.h>

namespace {

const QString kDisabled = QStringLiteral(".disabled");

// A folder that does not exist gives an empty list, the same as an empty one. The result is sorted
// by name because the directory is read unsorted.
QList<LocalMod> listFolder(const QString& folder, const QStringList& patterns, bool byJarSuffix)
{
    QList<LocalMod> out;
    QDir dir(folder);
    if (!dir.exists())
        return out;
    // Patterns ignore letter case, as the folder listing of the game's own platform does.
    const QFileInfoList entries = dir.entryInfoList(patterns, QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort);
    for (const QFileInfo& info : entries) {
        LocalMod mod;
        mod.fileName = info.fileName();
        mod.size = info.size();
        mod.enabled = byJarSuffix ? mod.fileName.endsWith(QLatin1String(".jar")) : !mod.fileName.endsWith(kDisabled);
        out.append(mod);
    }
    std::sort(out.begin(), out.end(), [](const LocalMod& a, const LocalMod& b) { return a.fileName < b.fileName; });
    return out;
}

} // namespace

QString ModManager::folderFor(const QString& kind)
{
    const GameFolderLayout layout(RiviviziConfig::instance().gameDir);
    if (kind == QLatin1String("shader"))
        return layout.shaderPacksDir();
    if (kind == QLatin1String("resourcepack"))
        return layout.resourcePacksDir();
    if (kind == QLatin1String("datapack"))
        return layout.dataPacksDir();
    if (kind == QLatin1String("modpack"))
        return layout.modPacksDir();
    return layout.modsDir();
}

QString ModManager::modsDir()
{
    return GameFolderLayout(RiviviziConfig::instance().gameDir).modsDir();
}

QString ModManager::shaderpacksDir()
{
    return GameFolderLayout(RiviviziConfig::instance().gameDir).shaderPacksDir();
}

QList<LocalMod> ModManager::localMods()
{
    return localModsIn(modsDir());
}

QList<LocalMod> ModManager::localModsIn(const QString& modsFolder)
{
    return listFolder(modsFolder, {QStringLiteral("*.jar"), QStringLiteral("*.jar.disabled")}, true);
}

// The folder's own times move when an entry is added, renamed or removed, so comparing two stamps
// tells whether to list again without reading the folder. Rewriting a jar in place leaves the
// stamp as it was. The path and inode cover a switch to another folder.
QByteArray ModManager::modsFolderStamp()
{
    const QByteArray path = QFile::encodeName(modsDir());
    struct stat st {};
    if (::stat(path.constData(), &st) != 0)
        return path + "|missing";
    return path + '|' + QByteArray::number(qulonglong(st.st_ino)) + '|' + QByteArray::number(qlonglong(st.st_mtim.tv_sec))
           + '.' + QByteArray::number(qlonglong(st.st_mtim.tv_nsec)) + '|' + QByteArray::number(qlonglong(st.st_ctim.tv_sec))
           + '.' + QByteArray::number(qlonglong(st.st_ctim.tv_nsec));
}

QList<LocalMod> ModManager::shaderPacks()
{
    return listFolder(shaderpacksDir(), {QStringLiteral("*.zip"), QStringLiteral("*.zip.disabled")}, false);
}

bool ModManager::setEnabled(const QString& fileName, bool enabled)
{
    // Names come from the listing; anything else must not reach outside "mods".
    if (!safepath::isSegment(fileName))
        return false;
    const QString path = modsDir() + QLatin1Char('/') + fileName;
    QString target;
    // "a.jar.disabled" loses its last 9 characters and becomes "a.jar". A file already in the
    // wanted state falls through to true, with no rename and no signal.
    if (enabled && fileName.endsWith(kDisabled))
        target = path.left(path.size() - kDisabled.size());
    else if (!enabled && fileName.endsWith(QLatin1String(".jar")))
        target = path + kDisabled;
    else
        return true;
    // exists() follows links and is false for a dangling one, hence the separate link test before
    // the name counts as free.
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink() || !QFile::rename(path, target))
        return false;
    emit localModsChanged();
    return true;
}

void ModManager::setAllEnabled(bool enabled)
{
    const QList<LocalMod> mods = localMods();
    for (const LocalMod& mod : mods)
        setEnabled(mod.fileName, enabled);
    emit localModsChanged();
}

bool ModManager::removeMod(const QString& fileName, QString* error)
{
    const QString path = modsDir() + QLatin1Char('/') + fileName;
    const QFileInfo info(path);
    // The name is tested first, so a path built from a bad name never reaches remove().
    if (safepath::isSegment(fileName) && (info.isFile() || info.isSymLink()) && QFile::remove(path)) {
        emit localModsChanged();
        return true;
    }
    if (error)
        *error = QStringLiteral("无法删除 ") + fileName;
    return false;
}
