/*
 * Walks a version's inheritsFrom chain first and stops with one entry if a link is absent or
 * repeats. Only an intact chain goes on to the resolved description, from which the client jar,
 * libraries and asset index are derived and looked up on disk. Failures after that point are
 * collected rather than ending the check, so one report can name several files.
 */
#include "game/VersionCompleteness.h"

#include "foundation/GameFolderLayout.h"
#include "foundation/RiviviziConfig.h"
#include "game/GameFiles.h"
#include "game/VersionManager.h"

#include <QFileInfo>
#include <QSet>

namespace versioncompleteness {

namespace {

// A size of zero or below means unknown, so existence alone decides; a declared 1200 fails a file
// of 1199 bytes. A folder of the same name does not count.
bool present(const QString& path, qint64 expectedSize = -1)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    return info.isFile() && (expectedSize <= 0 || info.size() == expectedSize);
}

// Every description of the chain exists and the chain ends; the first
// description that is missing (or closes a loop) otherwise.
QString brokenChainLink(const QString& gameDir, const QString& versionId)
{
    QSet<QString> visited;
    QString id = versionId;
    for (;;) {
        const QString description = VersionManager::versionFileIn(gameDir, id, QStringLiteral(".json"));
        // The visited set ends a loop: with A inheriting B and B inheriting A, the third pass
        // meets A again and returns its path. The result must not be empty here, since the caller
        // reads an empty text as an intact chain.
        if (!present(description) || visited.contains(id))
            return description.isEmpty() ? GameFolderLayout(gameDir).versionsDir() + QLatin1Char('/') + id : description;
        visited.insert(id);
        const QJsonObject json = VersionManager::readJson(description);
        if (!json.contains(QLatin1String("inheritsFrom")))
            return QString();
        id = json.value(QLatin1String("inheritsFrom")).toString();
    }
}

} // namespace

Report check(const QString& versionId)
{
    Report report;
    const QString gameDir = RiviviziConfig::instance().gameDir;
    const QString broken = brokenChainLink(gameDir, versionId);
    if (!broken.isEmpty()) {
        report.missing << broken;
        return report;
    }
    const QJsonObject resolved = VersionManager::instance()->resolvedJson(versionId);
    if (resolved.isEmpty()) {
        report.missing << VersionManager::versionFileIn(gameDir, versionId, QStringLiteral(".json"));
        return report;
    }

    // A resolved description without a "_jar" text falls back to the version's own id.
    const QString jarId = resolved.value(QLatin1String("_jar")).toString(versionId);
    const QString jar = VersionManager::versionFileIn(gameDir, jarId, QStringLiteral(".jar"));
    if (!present(jar))
        report.missing << (jar.isEmpty() ? jarId + QStringLiteral(".jar") : jar);

    const GameFolderLayout layout(gameDir);
    for (const LibraryEntry& e : VersionManager::libraries(resolved)) {
        const QString file = layout.library(e.path);
        // When no path can be formed, the raw library path is reported instead, so the entry still
        // counts as missing.
        if (!present(file, e.size))
            report.missing << (file.isEmpty() ? e.path : file);
    }

    const QString indexId = gamefiles::assetIndexId(resolved, true);
    if (!indexId.isEmpty()) {
        const QString index = gamefiles::assetIndexPath(gameDir, indexId, nullptr);
        if (!present(index))
            report.missing << (index.isEmpty() ? indexId + QStringLiteral(".json") : index);
    }
    return report;
}

} // namespace versioncompleteness
