#include "game/VersionManager.h"

#include "foundation/OutsideServices.h"
#include "foundation/RiviviziConfig.h"
#include "foundation/TaskCenter.h"
#include "foundation/Trace.h"
#include "foundation/Util.h"
#include "game/GameFiles.h"
#include "game/QueueRun.h"
#include "game/VersionId.h"
#include "net/DownloadCenter.h"
#include "net/DownloadQueue.h"
#include "net/Http.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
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

// Where the manifest says the description is, and the SHA-1 it gives for it.
struct DescriptionSource {
    QString address;
    QString sha1;
    bool fromCache = false;
};

DescriptionSource sourceIn(const QJsonObject& manifest, const QString& id)
{
    DescriptionSource source;
    const QJsonArray versions = manifest.value(QLatin1String("versions")).toArray();
    for (const QJsonValue& value : versions) {
        const QJsonObject v = value.toObject();
        if (v.value(QLatin1String("id")).toString() == id) {
            source.address = v.value(QLatin1String("url")).toString();
            source.sha1 = v.value(QLatin1String("sha1")).toString();
            break;
        }
    }
    return source;
}

// A freshly fetched manifest's entry; the manifest then replaces the cache.
DescriptionSource freshSource(const InstallRun& run)
{
    const QUrl manifestUrl(services::url(services::Service::VersionManifest, QStringLiteral("/mc/game/version_manifest_v2.json")));
    const QJsonObject manifest = parseObject(net::get(manifestUrl, 25000, 2));
    if (!manifest.contains(QStringLiteral("versions")))
        return {};
    VersionManager::writeJson(VersionManager::manifestCachePath(run.gameDir), manifest);
    return sourceIn(manifest, run.id);
}

// The description's entry, from the cached manifest or, failing that, a
// freshly fetched one.
DescriptionSource descriptionSource(const InstallRun& run)
{
    DescriptionSource source =
        sourceIn(VersionManager::readJson(VersionManager::manifestCachePath(run.gameDir)), run.id);
    source.fromCache = true;
    return source.address.isEmpty() ? freshSource(run) : source;
}

// The description from the mirror or the official address. When the
// manifest gives a SHA-1, a body that does not match it is not used, from
// whichever host it came: a mirror or an override host could otherwise add
// JVM options or libraries. *mismatched tells that bodies were refused;
// *failure gets the first failed request's sentence.
QJsonObject fetchDescription(const InstallRun& run, const DescriptionSource& source, bool* mismatched,
                             QString* failure)
{
    struct Try {
        QUrl url;
        int timeoutMs;
        int retries;
    };
    QList<Try> tries;
    if (run.useBmclapi) {
        const QString path = QStringLiteral("/version/") + QString::fromLatin1(QUrl::toPercentEncoding(run.id)) + QStringLiteral("/json");
        tries.append({QUrl(services::url(services::Service::Bmclapi, path)), 20000, 1});
    }
    if (!source.address.isEmpty())
        tries.append({QUrl(source.address), 30000, 2});
    for (const Try& attempt : tries) {
        const net::Reply reply = net::get(attempt.url, attempt.timeoutMs, attempt.retries);
        if (!reply.ok) {
            if (failure->isEmpty())
                *failure = reply.message;
            continue;
        }
        if (!source.sha1.isEmpty()) {
            const QString actual = QString::fromLatin1(QCryptographicHash::hash(reply.body, QCryptographicHash::Sha1).toHex());
            if (actual.compare(source.sha1, Qt::CaseInsensitive) != 0) {
                util::trace("[install] description of %s from %s refused: SHA-1 %s, manifest says %s\n",
                             qUtf8Printable(run.id), qUtf8Printable(attempt.url.host()), qPrintable(actual),
                             qPrintable(source.sha1));
                *mismatched = true;
                continue;
            }
        }
        const QJsonObject description = parseObject(reply);
        if (!description.isEmpty())
            return description;
    }
    return {};
}

// A pool thread outlives the install; the next task on it starts with no token.
struct TokenScope {
    explicit TokenScope(int token) { VersionManager::setCurrentToken(token); }
    ~TokenScope() { VersionManager::setCurrentToken(0); }
};

// Asks the download centre on its own thread.
template <typename F>
void askCenter(F&& question)
{
    DownloadCenter* centre = DownloadCenter::instance();
    QMetaObject::invokeMethod(centre, std::forward<F>(question),
                              QThread::currentThread() == centre->thread() ? Qt::DirectConnection
                                                                           : Qt::BlockingQueuedConnection);
}

// After the player paused the downloads (which cancelled this install's
// queue), waits for the resume. False when the install is to end instead:
// its task was cancelled, or the pause ended without a resume (cancel all,
// a new batch of other downloads).
bool waitOutPause(const InstallRun& run)
{
    bool paused = false;
    int resumes = 0;
    askCenter([&] {
        paused = DownloadCenter::instance()->isPaused();
        resumes = DownloadCenter::instance()->resumeCount();
    });
    if (!paused || run.manager->isCancelRequested())
        return false;
    util::trace("[install] %s paused\n", qUtf8Printable(run.id));
    run.manager->holdWatchdog(true);
    TaskCenter::instance().stepDetail(run.taskId, QStringLiteral("已暂停"));
    emit run.manager->stageChanged(QStringLiteral("%1 已暂停，恢复下载后继续安装").arg(run.id), run.token);
    bool resumed = false;
    while (!run.manager->isCancelRequested()) {
        QThread::msleep(100);
        askCenter([&] {
            paused = DownloadCenter::instance()->isPaused();
            resumed = DownloadCenter::instance()->resumeCount() != resumes;
        });
        if (resumed || !paused)
            break;
    }
    run.manager->holdWatchdog(false);
    if (!resumed || run.manager->isCancelRequested())
        return false;
    util::trace("[install] %s resumed\n", qUtf8Printable(run.id));
    TaskCenter::instance().stepDetail(run.taskId, QString());
    emit run.manager->stageChanged(QStringLiteral("正在继续安装 %1…").arg(run.id), run.token);
    return true;
}

// Downloads the jobs in a registered install queue; after a pause and its
// resume, in a new queue with the same jobs, where files that already
// arrived are found valid and skipped. The failed count, or -1 when the
// install was cancelled. *firstCause gets the first failed file's reason,
// unless it has one. *figures holds those of the install's earlier queues,
// shown with this one's as one job, and gets this queue's added.
int runInstallJobs(const QList<DownloadJob>& jobs, const InstallRun& run, QString* firstCause,
                   TransferFigures* figures)
{
    for (;;) {
        DownloadQueue queue;
        queue.title = QStringLiteral("安装游戏 %1").arg(run.id);
        queue.setProperty(DownloadCenter::kResumesItself, true);
        run.manager->forwardProgress(&queue, run.id, run.taskId, *figures);
        queue.addJobs(jobs);
        // The queue reports on this thread.
        QObject::connect(&queue, &DownloadQueue::jobFailed, &queue, [firstCause](const QString&, const QString& error) {
            if (firstCause->isEmpty())
                *firstCause = error;
        });
        run.manager->registerQueue(&queue);
        runQueueToEnd(queue, run.threads);
        run.manager->unregisterQueue(&queue);
        if (queue.cancelled.load() == 0 && !run.manager->isCancelRequested()) {
            *figures += queue.figures();
            return queue.failed;
        }
        if (!waitOutPause(run))
            return -1;
    }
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

    DescriptionSource source = descriptionSource(run);
    bool mismatched = false;
    QString failure;
    QJsonObject description = fetchDescription(run, source, &mismatched, &failure);
    if (description.isEmpty() && mismatched && source.fromCache) {
        // The cached manifest may be older than the description it names.
        source = freshSource(run);
        mismatched = false;
        if (!source.address.isEmpty())
            description = fetchDescription(run, source, &mismatched, &failure);
    }
    if (description.isEmpty()) {
        if (mismatched)
            return fail(QStringLiteral("%1 的版本信息校验失败（与版本清单的 SHA-1 不符），已停止安装；请稍后重试或更换下载源")
                            .arg(run.id));
        QString why = source.address.isEmpty() ? QStringLiteral("版本清单里没有这个版本") : QStringLiteral("网络请求失败");
        if (!source.address.isEmpty() && !failure.isEmpty())
            why += QStringLiteral("：") + failure;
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

    stage(QStringLiteral("正在解析依赖…"));
    QList<DownloadJob> coreJobs;
    for (const gamefiles::Candidate& c : core)
        coreJobs.append(c.job);
    // The connection count is the queue's own, shown by the download page
    // as it runs; a figure from the settings here would disagree with it.
    stage(QStringLiteral("正在下载核心文件（%1 个文件）").arg(core.size()));
    TaskCenter::instance().stepDetail(run.taskId, QStringLiteral("%1 个文件").arg(core.size()));
    QString firstCause;
    TransferFigures figures;
    int failedFiles = runInstallJobs(coreJobs, run, &firstCause, &figures);
    if (failedFiles < 0)
        return fail(cancelledText);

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
        QList<DownloadJob> assetJobs;
        for (const gamefiles::Candidate& c : assets)
            assetJobs.append(c.job);
        const int failedAssets = runInstallJobs(assetJobs, run, &firstCause, &figures);
        if (failedAssets < 0)
            return fail(cancelledText);
        failedFiles += failedAssets;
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
    if (missingKeys > 0) {
        QString message = QStringLiteral("%1 个关键文件缺失，请重试安装").arg(missingKeys);
        if (!firstCause.isEmpty())
            message += QStringLiteral("（%1）").arg(firstCause);
        return fail(message);
    }
    if (vm->isCancelRequested())
        return fail(cancelledText);

    QJsonObject marker;
    marker.insert(QStringLiteral("version"), run.id);
    marker.insert(QStringLiteral("time"), QDateTime::currentDateTime().toString(Qt::ISODate));
    marker.insert(QStringLiteral("rivivizi"), QStringLiteral("VelmarRivivizi"));
    VersionManager::writeJson(versionDir + QStringLiteral("/tessel_installed.json"), marker);

    // Failed libraries, log configuration or assets do not fail the install
    // (the repair before a launch fetches them), but the player is told.
    // The first reason is named: a certificate or an unreachable host tells
    // the player what to fix.
    if (failedFiles > 0 && firstCause.isEmpty())
        firstCause = QStringLiteral("下载失败");
    const QString message = failedFiles > 0 ? QStringLiteral("安装完成（%1 个文件下载失败：%2；启动前会自动补全）")
                                                  .arg(failedFiles)
                                                  .arg(firstCause)
                                            : QStringLiteral("安装完成");
    TaskCenter::instance().finish(run.taskId, true, failedFiles > 0 ? message : QString());
    vm->endInstall();
    if (failedFiles > 0)
        emit vm->installIncomplete(run.id, message, run.token);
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
