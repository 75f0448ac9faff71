/*
 * Validates the name, joins it to the parent folder, settles a link or an absent entry at once,
 * and empties a real directory depth first before removing the directory itself.
 */
#include "pages/VersionFolderRemoval.h"

#include "foundation/SafePath.h"
#include "foundation/Trace.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace {

// Depth first; links (to files or folders) are removed as entries.
bool removeTree(const QString& path)
{
    bool ok = true;
    QDirIterator it(path, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString entry = info.filePath();
        // isSymLink is tested first because isDir follows a link to a folder. The removal stands
        // left of && so it still runs after an earlier failure; one stubborn entry doesn't keep
        // its siblings.
        if (info.isSymLink() || !info.isDir())
            ok = QFile::remove(entry) && ok;
        else
            ok = removeTree(entry) && ok;
    }
    return QDir().rmdir(path) && ok;
}

} // namespace

bool removeVersionFolder(const QString& versionsDir, const QString& folder)
{
    if (!safepath::isSegment(folder))
        return false;
    const QString path = safepath::join(versionsDir, folder);
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    if (info.isSymLink())
        return QFile::remove(path);
    if (!info.exists())
        return true;
    if (!info.isDir())
        return false;
    const bool ok = removeTree(path);
    if (!ok)
        util::trace("[versions] could not remove %s completely\n", qUtf8Printable(path));
    return ok && !QFileInfo::exists(path);
}
