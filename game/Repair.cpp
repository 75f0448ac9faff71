/*
 * Finds the files a version lacks and downloads them on a pool thread. missingCandidates() lists
 * what the description and asset index call for and keeps the entries that fail verification;
 * runRepair() queues those and reports the outcome. Each repair has an id and a shared RepairRun,
 * through which cancelRepair() reaches it from another thread. The map of runs and each run's
 * queue pointer are guarded by repairMutex, while the cancelled flag is atomic so that the file
 * check can poll it without the lock.
 */
#include "game/VersionManager.h"

#include "foundation/RiviviziConfig.h"
#include "game/FileCheck.h"
#include "game/GameFiles.h"
#include "game/QueueRun.h"
#include "net/DownloadQueue.h"

#include <QtConcurrent>

namespace {

// Lets a caller store the error and return an empty list in one statement. An empty list alone
// also means nothing is missing, so the error text is what tells the two apart.
QList<gamefiles::Candidate> refuse(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return {};
}

// What a finished repair queue could not fetch: asset objects apart from
// the files the game cannot start without, and the first failure's reason.
struct RepairShortfall {
    int requiredMissing = 0;
    int assetsMissing = 0;
    int otherMissing = 0;
    QString firstCause;
};

// Pairs files with queue rows by position, so the jobs must have been added in the order of the
// list, as runRepair() does.
RepairShortfall shortfallOf(const QList<gamefiles::Candidate>& files, const DownloadQueue& queue)
{
    RepairShortfall out;
    for (int i = 0; i < files.size() && i < queue.rows.size(); ++i) {
        const DownloadQueue::TaskRow& row = queue.rows.at(i);
        if (row.state == DownloadQueue::TaskRow::Done)
            continue;
        // Keeps the first non-empty reason: a failed row without a text leaves the place open for
        // the next one.
        if (out.firstCause.isEmpty())
            out.firstCause = row.error;
        switch (files.at(i).kind) {
        case gamefiles::Kind::AssetIndex:   // without it every asset is missing
        case gamefiles::Kind::AssetObject:
            ++out.assetsMissing;
            break;
        case gamefiles::Kind::LogConfig:
            // The game falls back to its own logging setup without it.
            ++out.otherMissing;
            break;
        default:
            ++out.requiredMissing;
        }
    }
    if (out.firstCause.isEmpty())
        out.firstCause = QStringLiteral("下载失败");
    return out;
}

} // namespace

QList<DownloadJob> VersionManager::missingFiles(const QString& versionId, const QString& gameDir,
                                                const std::function<void(int)>& progress, bool full,
                                                QString* error, const std::atomic<bool>* stop)
{
    QList<DownloadJob> jobs;
    for (const gamefiles::Candidate& c : missingCandidates(versionId, gameDir, progress, full, error, stop))
        jobs.append(c.job);
    return jobs;
}

// The result holds the files to fetch. The error is cleared at the start and set on refusal, so
// callers must read it before taking an empty list as complete.
QList<gamefiles::Candidate> VersionManager::missingCandidates(const QString& versionId, const QString& gameDir,
                                                              const std::function<void(int)>& progress, bool full,
                                                              QString* error, const std::atomic<bool>* stop)
{
    if (error)
        error->clear();
    const QJsonObject resolved = resolvedJson(versionId);
    if (resolved.isEmpty())
        return refuse(error, QStringLiteral("版本描述缺失或损坏"));
    // The jar may belong to another version than the one asked for; without "_jar" the version's
    // own id is used.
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
    QList<gamefiles::Candidate> listed;
    items.reserve(files.size());
    for (const gamefiles::Candidate& c : files) {
        // Entries without a valid address or a destination cannot be fetched, so they are left out
        // and never reported as missing.
        if (!c.job.url.isValid() || c.job.dest.isEmpty())
            continue;
        // Asset objects are numerous, so unless a full check is asked for they are marked for the
        // lighter check; other kinds are not.
        const bool statOnly = !full && c.kind == gamefiles::Kind::AssetObject;
        items.append({c.job.dest, c.job.sha1, c.job.size, statOnly});
        listed.append(c);
    }
    // The verdicts run parallel to `listed`, not `files`: the two lists differ as soon as an entry
    // was skipped above.
    const QVector<bool> good = filecheck::verifyAll(items, progress, stop);
    QList<gamefiles::Candidate> missing;
    for (int i = 0; i < listed.size(); ++i) {
        if (!good.at(i))
            missing.append(listed.at(i));
    }
    return missing;
}

// Returns at once with the id that cancelRepair() takes and repairEnded carries.
int VersionManager::repairVersion(const QString& versionId)
{
    const RiviviziConfig& config = RiviviziConfig::instance();
    // Folder and thread count are copied here, so a settings change during the repair does not
    // affect it.
    const QString gameDir = config.gameDir;
    const int threads = config.threads;
    auto run = std::make_shared<RepairRun>();
    int id = 0;
    {
        // The run is registered before the worker starts, so a cancel finds it even while the task
        // still waits for a thread.
        QMutexLocker lock(&repairMutex);
        id = ++lastRepairId;
        repairRuns.insert(id, run);
    }
    QtConcurrent::run([this, id, run, versionId, gameDir, threads] { runRepair(id, run, versionId, gameDir, threads); });
    return id;
}

void VersionManager::cancelRepair(int repairId)
{
    QMutexLocker lock(&repairMutex);
    const std::shared_ptr<RepairRun> run = repairRuns.value(repairId);
    if (!run)
        return;
    // The flag covers the time before a queue exists, the request the time after. Both happen
    // under the lock, which keeps the queue pointer from being reset in between. An unknown or
    // ended id does nothing.
    run->cancelled.store(true);
    if (run->queue)
        run->queue->requestCancel();
}

void VersionManager::runRepair(int repairId, const std::shared_ptr<RepairRun>& run, const QString& versionId,
                               const QString& gameDir, int threads)
{
    // Removes the run from the map on every return. The worker's own shared pointer keeps the run
    // alive until then.
    struct Forget {
        VersionManager* vm;
        int id;
        ~Forget()
        {
            QMutexLocker lock(&vm->repairMutex);
            vm->repairRuns.remove(id);
        }
    } forget{this, repairId};
    const QString cancelledText = QStringLiteral("补全已取消");
    const auto finish = [this, repairId](bool ok, int fixed, const QString& text) {
        emit repairFinished(ok, fixed, text);
        emit repairEnded(repairId, ok, fixed, text);
    };

    QString error;
    const QList<gamefiles::Candidate> files =
        missingCandidates(versionId, gameDir, {}, false, &error, &run->cancelled);
    // Cancellation is tested before the results, because a check that was stopped early says
    // nothing reliable about which files are missing.
    if (run->cancelled.load()) {
        finish(false, 0, cancelledText);
        return;
    }
    if (!error.isEmpty()) {
        finish(false, 0, error);
        return;
    }
    if (files.isEmpty()) {
        finish(true, 0, QString());
        return;
    }
    const int count = files.size();
    emit repairStage(QStringLiteral("正在补全 %1 个缺失文件").arg(count));

    DownloadQueue queue;
    queue.title = QStringLiteral("补全游戏文件 %1").arg(versionId);
    for (const gamefiles::Candidate& c : files)
        queue.addJob(c.job);
    {
        // A cancel from now on reaches the queue; one that came just before
        // is passed on here.
        QMutexLocker lock(&repairMutex);
        run->queue = queue.shared();
        if (run->cancelled.load())
            queue.shared()->requestCancel();
    }
    emit repairProgress(queue.figures());
    // With a direct connection the figures are passed on in the thread that emits them, without
    // needing an event loop in this worker.
    QObject::connect(&queue, &DownloadQueue::figuresChanged, this, &VersionManager::repairProgress,
                     Qt::DirectConnection);
    int failedCount = 0;
    QObject::connect(&queue, &DownloadQueue::finished, &queue,
                     [&failedCount](int failed, bool) { failedCount = failed; });
    runQueueToEnd(queue, threads);
    {
        // The run drops its queue pointer under the lock, so a later cancel sets only the flag,
        // which is read just below.
        QMutexLocker lock(&repairMutex);
        run->queue.reset();
    }

    if (queue.cancelled.load() != 0 || run->cancelled.load()) {
        finish(false, 0, cancelledText);
        return;
    }
    if (failedCount > 0) {
        // Log configurations are in neither count. If one is the only failure, both counts are 0,
        // yet the repair still ends as failed.
        const RepairShortfall shortfall = shortfallOf(files, queue);
        emit repairShortfall(shortfall.requiredMissing, shortfall.assetsMissing, shortfall.firstCause);
    }
    finish(failedCount == 0, count,
           failedCount > 0 ? QStringLiteral("%1 个文件补全失败").arg(failedCount) : QString());
}
