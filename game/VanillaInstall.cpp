#include "game/VersionManager.h"

#include "foundation/OutsideServices.h"
#include "foundation/RiviviziConfig.h"
#include "foundation/TaskCenter.h"
#include "foundation/Util.h"
#include "game/GameFiles.h"
#include "game/QueueRun.h"
#include "game/VersionId.h"
#include "net/DownloadQueue.h"
#include "net/Http.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QtConcurrent>

namespace {

struct InstallRun {
    VersionManager* manager = nullptr;
    QString id;
    QString gameDir;
    int threads = 64;
    bool useBmclapi = true;
    int taskId = 0;
    int token = 0;
};

QJsonObject parseObject(const net::Reply& reply)
{
    return reply.ok ? QJsonDocument::fromJson(reply.body).object() : QJsonObject();
}

// The description's address, from the cached manifest or, failing that, a
// freshly fetched one that then replaces the cache.
QString descriptionAddress(const InstallRun& run)
{
    const QString cachePath = VersionManager::manifestCachePath(run.gameDir);
    QString address = VersionManager::manifestUrl(VersionManager::readJson(cachePath), run.id);
    if (!address.isEmpty())
        return address;
    const QUrl manifestUrl(services::url(services::Service::VersionManifest, QStringLiteral("/mc/game/version_manifest_v2.json")));
    const QJsonObject manifest = parseObject(net::get(manifestUrl, 25000, 2));
    if (manifest.contains(QStringLiteral("versions"))) {
        VersionManager::writeJson(cachePath, manifest);
        address = VersionManager::manifestUrl(manifest, run.id);
    }
    return address;
}

QJsonObject fetchDescription(const InstallRun& run, const QString& address)
{
    QJsonObject description;
    if (run.useBmclapi) {
        const QString path = QStringLiteral("/version/") + QString::fromLatin1(QUrl::toPercentEncoding(run.id)) + QStringLiteral("/json");
        description = parseObject(net::get(QUrl(services::url(services::Service::Bmclapi, path)), 20000, 1));
    }
    if (description.isEmpty() && !address.isEmpty())
        description = parseObject(net::get(QUrl(address), 30000, 2));
    return description;
}

// A pool thread outlives the install; the next task on it starts with no token.
struct TokenScope {
    explicit TokenScope(int token) { VersionManager::setCurrentToken(token); }
    ~TokenScope() { VersionManager::setCurrentToken(0); }
};

// Runs one registered install queue to its end; false when it was cancelled.
bool runInstallQueue(DownloadQueue& queue, const InstallRun& run)
{
    run.manager->registerQueue(&queue);
    runQueueToEnd(queue, run.threads);
    run.manager->unregisterQueue(&queue);
    return queue.cancelled.load() == 0 && !run.manager->isCancelRequested();
}

void installWorker(const InstallRun& run)
{
    VersionManager* vm = run.manager;
    const TokenScope tokenScope(run.token);
    auto fail = [&](const QString& message) { vm->failInstall(run.id, run.taskId, message); };
    auto stage = [&](const QString& text) { emit vm->stageChanged(text, run.token); };
    const QString cancelledText = QStringLiteral("已取消安装");

    TaskCenter::instance().step(run.taskId, QStringLiteral("获取版本信息"));
    stage(QStringLiteral("正在获取版本信息…"));
    if (!versionid::isValid(run.id))
        return fail(versionid::problem(run.id));

    const QString address = descriptionAddress(run);
    const QJsonObject description = fetchDescription(run, address);
    if (description.isEmpty()) {
        const QString why = address.isEmpty() ? QStringLiteral("版本清单里没有这个版本") : QStringLiteral("网络请求失败");
        return fail(QStringLiteral("无法获取 %1 的版本信息（%2）").arg(run.id, why));
    }
    if (vm->isCancelRequested())
        return fail(cancelledText);

    // Every name the description gives is checked before anything of it is
    // written, so a hostile description leaves nothing behind.
    const QString indexId = gamefiles::assetIndexId(description, false);
    QList<gamefiles::Candidate> core;
    QString refusal;
    if (!gamefiles::coreFiles(description, run.id, indexId, VersionManager::libraries(description), run.gameDir,
                              &core, &refusal))
        return fail(refusal);

    const QString versionDir = VersionManager::versionDirIn(run.gameDir, run.id);
    util::ensureDir(versionDir);
    VersionManager::writeJson(VersionManager::versionFileIn(run.gameDir, run.id, QStringLiteral(".json")), description);
    TaskCenter::instance().step(run.taskId, QStringLiteral("下载 %1").arg(run.id));

    DownloadQueue coreQueue;
    coreQueue.title = QStringLiteral("安装游戏 %1").arg(run.id);
    vm->forwardProgress(&coreQueue, run.id, run.taskId);
    stage(QStringLiteral("正在解析依赖…"));
    for (const gamefiles::Candidate& c : core)
        coreQueue.addJob(c.job);
    stage(QStringLiteral("正在下载核心文件（%1 个任务 / %2 线程）").arg(core.size()).arg(run.threads));
    TaskCenter::instance().stepDetail(run.taskId, QStringLiteral("%1 个文件 / %2 线程").arg(core.size()).arg(run.threads));
    if (!runInstallQueue(coreQueue, run))
        return fail(cancelledText);
    int failedFiles = coreQueue.failed;

    stage(QStringLiteral("正在校验资源文件…"));
    QList<gamefiles::Candidate> assets;
    const gamefiles::Candidate* indexFile = gamefiles::findKind(core, gamefiles::Kind::AssetIndex);
    if (!indexId.isEmpty() && indexFile) {
        QList<gamefiles::Candidate> listed;
        if (!gamefiles::assetObjects(VersionManager::readJson(indexFile->job.dest), run.gameDir, &listed, &refusal))
            return fail(refusal);
        for (const gamefiles::Candidate& c : listed) {
            if (!gamefiles::assetPresent(c.job.dest, c.job.size))
                assets.append(c);
        }
    }
    if (!assets.isEmpty()) {
        stage(QStringLiteral("正在多线程下载资源（%1 个文件）").arg(assets.size()));
        TaskCenter::instance().stepDetail(run.taskId, QStringLiteral("%1 个资源文件").arg(assets.size()));
        DownloadQueue assetQueue;
        assetQueue.title = QStringLiteral("安装游戏 %1").arg(run.id);
        vm->forwardProgress(&assetQueue, run.id, run.taskId);
        for (const gamefiles::Candidate& c : assets)
            assetQueue.addJob(c.job);
        if (!runInstallQueue(assetQueue, run))
            return fail(cancelledText);
        failedFiles += assetQueue.failed;
    }

    TaskCenter::instance().step(run.taskId, QStringLiteral("验证资源完整性"));
    stage(QStringLiteral("正在验证资源完整性…"));
    int missingKeys = 0;
    if (const gamefiles::Candidate* jar = gamefiles::findKind(core, gamefiles::Kind::ClientJar)) {
        if (!QFileInfo::exists(jar->job.dest))
            ++missingKeys;
    }
    if (!indexId.isEmpty() && indexFile && !QFileInfo::exists(indexFile->job.dest))
        ++missingKeys;
    if (missingKeys > 0)
        return fail(QStringLiteral("%1 个关键文件缺失，请重试安装").arg(missingKeys));
    if (vm->isCancelRequested())
        return fail(cancelledText);

    QJsonObject marker;
    marker.insert(QStringLiteral("version"), run.id);
    marker.insert(QStringLiteral("time"), QDateTime::currentDateTime().toString(Qt::ISODate));
    marker.insert(QStringLiteral("rivivizi"), QStringLiteral("VelmarRivivizi"));
    VersionManager::writeJson(versionDir + QStringLiteral("/tessel_installed.json"), marker);

    // Failed libraries, log configuration or assets do not fail the install
    // (the repair before a launch fetches them), but the player is told.
    const QString message = failedFiles > 0
                                ? QStringLiteral("安装完成（%1 个文件下载失败，启动前会自动补全）").arg(failedFiles)
                                : QStringLiteral("安装完成");
    TaskCenter::instance().finish(run.taskId, true, failedFiles > 0 ? message : QString());
    vm->endInstall();
    emit vm->installFinished(true, run.id, message, run.token);
}

} // namespace

void VersionManager::installVanilla(const QString& versionId)
{
    beginInstall();
    const RiviviziConfig& config = RiviviziConfig::instance();
    InstallRun run;
    run.manager = this;
    run.id = versionId;
    run.gameDir = config.gameDir;
    run.threads = config.threads;
    run.useBmclapi = config.useBmclapi;
    run.token = requestToken(versionId);
    run.taskId = TaskCenter::instance().begin(QStringLiteral("下载 %1").arg(versionId),
                                              {QStringLiteral("获取版本信息"), QStringLiteral("下载 %1").arg(versionId),
                                               QStringLiteral("验证资源完整性")},
                                              true);
    TaskCenter::instance().setCancelHandler(run.taskId, [this] { requestCancel(); });
    QtConcurrent::run([run] { installWorker(run); });
}
