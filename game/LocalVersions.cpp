/*
 * Answers which versions are on disk, working from the folders and their JSON descriptions. The
 * listing takes each folder with a readable description, without looking for a jar. The installed
 * check is stricter: it follows the chain of parents until it reaches a description without one
 * and requires that version's jar.
 */
#include "game/VersionManager.h"

#include "foundation/GameFolderLayout.h"
#include "foundation/RiviviziConfig.h"
#include "foundation/Trace.h"
#include "game/VersionId.h"

#include <QDir>
#include <QFileInfo>

namespace {

// The visited set is shared by the whole recursion, which bounds it by the number of distinct ids.
bool installedIn(const QString& gameDir, const QString& id, QSet<QString>& visited)
{
    const QString description = VersionManager::versionFileIn(gameDir, id, QStringLiteral(".json"));
    if (description.isEmpty() || !QFileInfo::exists(description))
        return false;
    if (visited.contains(id))
        return false; // descriptions that inherit from each other
    visited.insert(id);
    const QJsonObject json = VersionManager::readJson(description);
    // Only the root of the chain needs a jar: for "1.20.1-fabric-0.15.7" with parent "1.20.1", the
    // file that decides is 1.20.1.jar.
    if (json.contains(QLatin1String("inheritsFrom")))
        return installedIn(gameDir, json.value(QLatin1String("inheritsFrom")).toString(), visited);
    return QFileInfo::exists(VersionManager::versionFileIn(gameDir, id, QStringLiteral(".jar")));
}

} // namespace

QList<VersionInfo> VersionManager::localVersions()
{
    const QString gameDir = RiviviziConfig::instance().gameDir;
    QList<VersionInfo> out;
    const QStringList folders =
        QDir(GameFolderLayout(gameDir).versionsDir()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& folder : folders) {
        if (!versionid::isValid(folder))
            continue;
        const QJsonObject json = readJson(versionFileIn(gameDir, folder, QStringLiteral(".json")));
        if (json.isEmpty())
            continue;
        VersionInfo info;
        const QJsonValue id = json.value(QLatin1String("id"));
        // The folder name stands in only when "id" is absent or not a string. An empty string
        // counts as given and goes on to the validity check below.
        info.id = id.isString() ? id.toString() : folder;
        if (!versionid::isValid(info.id)) {
            util::trace("[versions] folder %s skipped: %s\n", qUtf8Printable(folder),
                         qUtf8Printable(versionid::problem(info.id)));
            continue;
        }
        info.type = json.value(QLatin1String("type")).toString(QStringLiteral("release"));
        // A missing or malformed time leaves an invalid QDateTime; the version is still listed.
        info.releaseTime = QDateTime::fromString(json.value(QLatin1String("releaseTime")).toString(), Qt::ISODate);
        info.folder = folder;
        out.append(info);
    }
    return out;
}

bool VersionManager::isInstalled(const QString& id)
{
    QSet<QString> visited;
    return installedIn(RiviviziConfig::instance().gameDir, id, visited);
}
