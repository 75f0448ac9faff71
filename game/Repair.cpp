#include "game/VersionManager.h"

#include "foundation/RiviviziConfig.h"
#include "game/FileCheck.h"
#include "game/GameFiles.h"
#include "game/QueueRun.h"
#include "net/DownloadQueue.h"

#include <QtConcurrent>

namespace {

QList<DownloadJob> refuse(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return {};
}

void repairWorker(VersionManager* vm, const QString& versionId, const QString& gameDir, int threads)
{
    QString error;
    const QList<DownloadJob> jobs = vm->missingFiles(versionId, gameDir, {}, false, &error);
    if (!error.isEmpty()) {
        emit vm->repairFinished(false, 0, error);
        return;
    }
    if (jobs.isEmpty()) {
        emit vm->repairFinished(true, 0, QString());
        return;
    }
    const int count = jobs.size();
    emit vm->repairStage(QStringLiteral("正在补全 %1 个缺失文件").arg(count));

    DownloadQueue queue;
    queue.title = QStringLiteral("补全游戏文件 %1").arg(versionId);
    queue.addJobs(jobs);
    emit vm->repairProgress(0, count, 0, 0);
    QObject::connect(
        &queue, &DownloadQueue::progress, vm,
        [vm](int finished, int total, qlonglong bytes, qlonglong totalBytes) {
            emit vm->repairProgress(finished, total, bytes, totalBytes);
        },
        Qt::QueuedConnection);
    int failedCount = 0;
    QObject::connect(&queue, &DownloadQueue::finished, &queue,
                     [&failedCount](int failed, bool) { failedCount = failed; });
    runQueueToEnd(queue, threads);

    if (queue.cancelled.load() != 0) {
        emit vm->repairFinished(false, 0, QStringLiteral("补全已取消"));
        return;
    }
    emit vm->repairFinished(failedCount == 0, count,
                            failedCount > 0 ? QStringLiteral("%1 个文件补全失败").arg(failedCount) : QString());
}

} // namespace

QList<DownloadJob> VersionManager::missingFiles(const QString& versionId, const QString& gameDir,
                                                const std::function<void(int)>& progress, bool full,
                                                QString* error)
{
    if (error)
        error->clear();
    const QJsonObject resolved = resolvedJson(versionId);
    if (resolved.isEmpty())
        return refuse(error, QStringLiteral("版本描述缺失或损坏"));
    QString jarId = resolved.value(QStringLiteral("_jar")).toString();
    if (jarId.isEmpty())
        jarId = versionId;

    QString why;
    const QString indexId = gamefiles::assetIndexId(resolved, true);
    QList<gamefiles::Candidate> files;
    if (!gamefiles::coreFiles(resolved, jarId, indexId, libraries(resolved), gameDir, &files, &why))
        return refuse(error, why);
    if (!indexId.isEmpty()) {
        // The objects as the index on disk lists them now: a missing index
        // is fetched by this round, its objects by the next.
        const QString indexPath = gamefiles::assetIndexPath(gameDir, indexId, &why);
        if (indexPath.isEmpty() || !gamefiles::assetObjects(readJson(indexPath), gameDir, &files, &why))
            return refuse(error, why);
    }

    QVector<filecheck::Item> items;
    QList<DownloadJob> jobs;
    items.reserve(files.size());
    for (const gamefiles::Candidate& c : files) {
        if (!c.job.url.isValid() || c.job.dest.isEmpty())
            continue;
        const bool statOnly = !full && c.kind == gamefiles::Kind::AssetObject;
        items.append({c.job.dest, c.job.sha1, c.job.size, statOnly});
        jobs.append(c.job);
    }
    const QVector<bool> good = filecheck::verifyAll(items, progress);
    QList<DownloadJob> missing;
    for (int i = 0; i < jobs.size(); ++i) {
        if (!good.at(i))
            missing.append(jobs.at(i));
    }
    return missing;
}

void VersionManager::repairVersion(const QString& versionId)
{
    const RiviviziConfig& config = RiviviziConfig::instance();
    const QString gameDir = config.gameDir;
    const int threads = config.threads;
    QtConcurrent::run([this, versionId, gameDir, threads] { repairWorker(this, versionId, gameDir, threads); });
}
