/*
 * Finds newer Modrinth versions of the installed mods and swaps them in. checkUpdates runs the
 * check on a worker thread, which identifies the jars by SHA-1 and collects the results in
 * m_pendingUpdates under updateMutex. applyUpdates has nothing to do until a check has filled that
 * list; it downloads each new file beside the old one under a staging name, and swapInUpdates then
 * verifies and renames them. The old jar is deleted only after its successor is in place.
 */
#include "mods/ModManager.h"

#include "foundation/RiviviziConfig.h"
#include "foundation/SafePath.h"
#include "foundation/Util.h"
#include "mods/ModPlatform.h"
#include "net/DownloadQueue.h"
#include "net/FileReplace.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QtConcurrent>

namespace {

// A name such as "a.jar.tdl-update" matches neither pattern of localModsIn, so an unfinished
// download does not show up as a mod.
const QString kStagingSuffix = QStringLiteral(".tdl-update");
const QString kDisabled = QStringLiteral(".disabled");

// The last used version decides if it yields a base version; otherwise the file name is searched,
// so "x-mc1.20.1-2.0.jar" gives "1.20.1". An empty result means that no game version is required
// of a candidate.
QString gameVersionFor(const QString& lastVersion, const QString& fileName)
{
    const QString base = util::baseVersionId(lastVersion);
    if (!base.isEmpty())
        return base;
    static const QRegularExpression pattern(QStringLiteral("mc(\\d+\\.\\d+(?:\\.\\d+)?)"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(fileName);
    return match.hasMatch() ? match.captured(1) : QString();
}

bool listsAny(const QJsonArray& list, const QStringList& wanted)
{
    for (const QJsonValue& value : list) {
        if (wanted.contains(value.toString()))
            return true;
    }
    return false;
}

} // namespace

QVector<UpdateItem> ModManager::pendingUpdates() const
{
    // The caller gets its own copy, which stays valid while a check changes the list.
    QMutexLocker lock(&updateMutex);
    return m_pendingUpdates;
}

void ModManager::checkUpdates()
{
    int idle = 0;
    // Only the caller that turns 0 into 1 starts a check. A call during a running check returns
    // without a signal of its own.
    if (!updateChecking.compare_exchange_strong(idle, 1))
        return;
    const QString modsFolder = modsDir();
    const QString lastVersion = RiviviziConfig::instance().lastVersion;
    QtConcurrent::run([this, modsFolder, lastVersion] {
        runUpdateCheck(modsFolder, lastVersion);
        // Reset here and not inside runUpdateCheck, so its early returns are covered as well. By
        // then updateCheckFinished has been emitted.
        updateChecking = 0;
    });
}

void ModManager::runUpdateCheck(const QString& modsFolder, const QString& lastVersion)
{
    const QList<LocalMod> mods = localModsIn(modsFolder);
    {
        // Old results go before the new check begins. The lock ends with this block and is not
        // held during hashing or network requests.
        QMutexLocker lock(&updateMutex);
        m_pendingUpdates.clear();
    }
    if (mods.isEmpty()) {
        emit updateCheckFinished(0, 0);
        return;
    }
    QJsonArray hashes;
    // The answer is keyed by hash, and this leads back to the file. Of two files with the same
    // content, the later one in the listing is kept. Disabled mods take part too.
    QHash<QString, QString> fileOfHash;
    for (const LocalMod& mod : mods) {
        const QString sha1 = util::fileSha1(modsFolder + QLatin1Char('/') + mod.fileName);
        if (sha1.isEmpty())
            continue;
        hashes.append(sha1);
        fileOfHash.insert(sha1, mod.fileName);
    }
    const QJsonObject request{{QStringLiteral("hashes"), hashes}, {QStringLiteral("algorithm"), QStringLiteral("sha1")}};
    const net::Reply reply = net::post(modplatform::makeUrl(modplatform::modrinthBase() + QStringLiteral("/version_files")),
                                       QJsonDocument(request).toJson(QJsonDocument::Compact), "application/json", 20000, 1);
    if (!reply.ok) {
        // The -1 tells a failed request apart from a check that found 0 updates.
        emit updateCheckFinished(0, -1);
        return;
    }
    const QJsonObject answer = QJsonDocument::fromJson(reply.body).object();
    int checked = 0;
    int updatable = 0;
    for (auto it = answer.constBegin(); it != answer.constEnd(); ++it) {
        const QJsonObject installed = it.value().toObject();
        const QString projectId = installed.value(QLatin1String("project_id")).toString();
        const QString installedNumber = installed.value(QLatin1String("version_number")).toString();
        const QString fileName = fileOfHash.value(it.key());
        if (projectId.isEmpty() || fileName.isEmpty())
            continue;
        // Counted before the version list is fetched, so a mod whose list cannot be loaded is
        // still checked, but not updatable.
        ++checked;
        const QString path = QStringLiteral("%1/project/%2/version").arg(modplatform::modrinthBase(), modplatform::segment(projectId));
        const net::Reply list = net::get(modplatform::makeUrl(path), 15000, 0);
        const QJsonArray versions = list.ok ? QJsonDocument::fromJson(list.body).array() : QJsonArray();
        if (versions.isEmpty())
            continue;
        const QString gameVersion = gameVersionFor(lastVersion, fileName);
        QStringList loaders;
        for (const QJsonValue& loader : installed.value(QLatin1String("loaders")).toArray())
            loaders.append(loader.toString());

        QJsonObject taken;
        // The first fitting version is taken and the search stops, so the order of the service's
        // answer decides. An empty loader list or game version accepts any candidate.
        for (const QJsonValue& value : versions) {
            const QJsonObject candidate = value.toObject();
            const bool loaderFits = loaders.isEmpty() || listsAny(candidate.value(QLatin1String("loaders")).toArray(), loaders);
            const bool gameFits = gameVersion.isEmpty()
                || candidate.value(QLatin1String("game_versions")).toArray().contains(QJsonValue(gameVersion));
            if (loaderFits && gameFits) {
                taken = candidate;
                break;
            }
        }
        const QString newNumber = taken.value(QLatin1String("version_number")).toString();
        if (newNumber.isEmpty() || newNumber == installedNumber)
            continue;
        ++updatable;
        // The same file choice as installs: the primary file, else the first.
        ModPackage package;
        if (modplatform::parseModrinthPackage(taken, &package, nullptr)) {
            UpdateItem item;
            item.currentFileName = fileName;
            item.newFileName = package.fileName;
            item.url = package.url;
            item.newVersionNumber = newNumber;
            item.sha1 = package.sha1;
            item.size = qMax<qint64>(0, package.size);
            // The lock ends with this block, before updateFound is emitted, so a listener may call
            // pendingUpdates() without blocking on it.
            QMutexLocker lock(&updateMutex);
            m_pendingUpdates.append(item);
        }
        emit updateFound(fileName, newNumber);
    }
    emit updateCheckFinished(checked, updatable);
}

void ModManager::applyUpdates()
{
    // This copy also travels into the finished handler, so the swap works on the same items that
    // were downloaded, even if another check changes the list meanwhile.
    const QVector<UpdateItem> items = pendingUpdates();
    if (items.isEmpty())
        return;
    const QString modsFolder = modsDir();
    // The queue has no parent, so the finished handler below has to delete it.
    auto* queue = new DownloadQueue;
    queue->title = QStringLiteral("更新模组（%1 个）").arg(items.size());
    for (const UpdateItem& item : items) {
        DownloadJob job;
        job.url = QUrl(item.url);
        job.dest = safepath::join(modsFolder, item.newFileName + kStagingSuffix);
        job.sha1 = item.sha1;
        job.size = item.size;
        job.name = item.newFileName;
        queue->addJob(job);
    }
    connect(queue, &DownloadQueue::finished, this, [this, queue, items, modsFolder] {
        // Runs whatever the number of failed downloads; swapInUpdates judges each file by itself.
        swapInUpdates(items, modsFolder);
        queue->deleteLater();
    });
    // start() registers the queue with the download centre.
    queue->start(RiviviziConfig::instance().threads);
}

void ModManager::swapInUpdates(const QVector<UpdateItem>& items, const QString& modsFolder)
{
    int applied = 0;
    for (const UpdateItem& item : items) {
        // Must be built exactly as in applyUpdates, or the downloaded file is not found. No file
        // here means the download failed, and the item counts as not applied.
        const QString staging = safepath::join(modsFolder, item.newFileName + kStagingSuffix);
        if (staging.isEmpty() || !QFileInfo(staging).isFile())
            continue;
        // Only a complete, checked download replaces a jar; a leftover of an
        // earlier run is dropped.
        if (!util::verifyFile(staging, item.sha1, item.size)) {
            QFile::remove(staging);
            continue;
        }
        const bool disabled = item.currentFileName.endsWith(kDisabled);
        // A disabled mod stays disabled: "a-1.0.jar.disabled" updated to "a-1.1.jar" becomes
        // "a-1.1.jar.disabled".
        const QString finalPath = safepath::join(modsFolder, item.newFileName + (disabled ? kDisabled : QString()));
        const QString oldPath = safepath::join(modsFolder, item.currentFileName);
        if (finalPath.isEmpty() || !net::replaceFile(staging, finalPath)) {
            QFile::remove(staging);
            continue;
        }
        // Comparing the names is not enough: with "a.jar.disabled" as current and "a.jar" as new
        // name they differ, yet both paths are "a.jar.disabled", and removing the old one would
        // delete the update just placed.
        if (item.currentFileName != item.newFileName && !oldPath.isEmpty() && oldPath != finalPath)
            QFile::remove(oldPath);
        ++applied;
    }
    {
        QMutexLocker lock(&updateMutex);
        // Items that failed are dropped as well, so trying them again takes a new check.
        m_pendingUpdates.clear();
    }
    emit localModsChanged();
    // With 5 items of which 3 were swapped in, this reports 3 and 2.
    emit updatesApplied(applied, items.size() - applied);
}
