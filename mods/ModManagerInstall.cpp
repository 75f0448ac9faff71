/*
 * Carries an install from a project, version or slug to files on disk. Workers resolve the
 * packages, then a queued call runs startDownloads on the manager's thread, which creates the job
 * and its task, skips files that are already right and starts a download queue. The queue's end
 * leads to finishInstall, or to unpacking for a modpack, and finishJob closes the task and frees
 * the job. Signals carry a token made from the title, so listeners can follow one install.
 */
#include "mods/ModManager.h"

#include "foundation/RiviviziConfig.h"
#include "foundation/SafePath.h"
#include "foundation/TaskCenter.h"
#include "foundation/Trace.h"
#include "foundation/Util.h"
#include "mods/ModPlatform.h"
#include "mods/ModResolver.h"
#include "net/DownloadQueue.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QtConcurrent>
#include <cstdio>

#include <algorithm>

namespace {

const QString kNothingFound = QStringLiteral("没有可用的版本文件");

QString firstStepOf(const QString& kind)
{
    return kind == QLatin1String("shader") ? QStringLiteral("解析光影文件") : QStringLiteral("解析依赖");
}

QString orDefault(const QString& title, const QString& fallback)
{
    return title.isEmpty() ? fallback : title;
}

// The task's message for an install that did not get everything.
QString shortfallText(int failedFiles, int unreachable)
{
    // 2 failed files and 1 unreachable dependency give "2 个文件下载失败，1 个依赖无法获取"; with both at zero
    // the text is empty.
    QStringList parts;
    if (failedFiles > 0)
        parts << QStringLiteral("%1 个文件下载失败").arg(failedFiles);
    if (unreachable > 0)
        parts << QStringLiteral("%1 个依赖无法获取").arg(unreachable);
    return parts.join(QStringLiteral("，"));
}

} // namespace

void ModManager::install(const QStringList& ids, const QString& title, const QString& kind, const ModFilter& filter,
                         bool replaceGameSettings)
{
    if (ids.isEmpty())
        return;
    // Modpacks from CurseForge are not installed: listeners get an end with both counts at zero,
    // and no task is begun.
    if (modplatform::isCurseForge(filter.source) && kind == QLatin1String("modpack")) {
        emit installFinished(0, 0, title, installToken(title));
        return;
    }
    emit installStage(kind == QLatin1String("shader") ? QStringLiteral("正在解析光影文件…") : QStringLiteral("正在解析依赖…"),
                      installToken(title));
    resolveAsync(ids, title, kind, filter, replaceGameSettings);
}

void ModManager::resolveAsync(const QStringList& ids, const QString& title, const QString& kind, const ModFilter& filter,
                              bool replaceGameSettings)
{
    QtConcurrent::run([this, ids, title, kind, filter, replaceGameSettings] {
        // The resolver lives on the worker alone. Only copies of its results cross back, so the
        // job list and the signals stay on the manager's thread and need no lock.
        ModResolver resolver(filter, kind == QLatin1String("shader"));
        const bool curseForge = modplatform::isCurseForge(filter.source);
        for (const QString& id : ids) {
            if (id.isEmpty())
                continue;
            if (curseForge)
                resolver.walkCurseForgeMod(id, 0, false);
            else
                resolver.walkModrinthProject(id, 0, false);
        }
        const QList<ModPackage> packages = resolver.packages();
        const int unreachable = resolver.unreachable();
        QMetaObject::invokeMethod(this, [this, packages, title, kind, unreachable, replaceGameSettings] {
            startDownloads(packages, title, kind, unreachable, replaceGameSettings);
        }, Qt::QueuedConnection);
    });
}

void ModManager::installVersion(const QString& projectId, const QString& versionId, const QString& title,
                                const QString& kind, const ModFilter& filter, bool replaceGameSettings)
{
    emit installStage(QStringLiteral("正在解析版本…"), installToken(title));
    QtConcurrent::run([this, projectId, versionId, title, kind, filter, replaceGameSettings] {
        ModResolver resolver(filter, kind == QLatin1String("shader"));
        // A CurseForge file is addressed by project and file together, with versionId serving as
        // the file id, while a Modrinth version id is enough to walk that version.
        if (modplatform::isCurseForge(filter.source)) {
            resolver.addCurseForgeFile(projectId, versionId);
        } else {
            resolver.walkModrinthVersion(versionId, 0, false);
            resolver.walkModrinthProject(projectId, 0, false);
        }
        const QList<ModPackage> packages = resolver.packages();
        const int unreachable = resolver.unreachable();
        QMetaObject::invokeMethod(this, [this, packages, title, kind, unreachable, replaceGameSettings] {
            startDownloads(packages, title, kind, unreachable, replaceGameSettings);
        }, Qt::QueuedConnection);
    });
}

void ModManager::installBySlug(const QString& slug)
{
    QtConcurrent::run([this, slug] {
        const QString path = QStringLiteral("%1/project/%2").arg(modplatform::modrinthBase(), modplatform::segment(slug));
        const net::Reply reply = net::get(modplatform::makeUrl(path), 20000, 2);
        const QJsonObject project = reply.ok ? QJsonDocument::fromJson(reply.body).object() : QJsonObject();
        const QString id = project.value(QLatin1String("id")).toString();
        // An answer that arrives without an id counts as a failure just like a request that got
        // none.
        if (!reply.ok || id.isEmpty()) {
            if (!reply.ok)
                util::trace("[mods] project %s: %s\n", qUtf8Printable(slug), qUtf8Printable(reply.error));
            // A 404 or an answer without an id reads as "no such project"; other failures show the
            // reply's own message, so a network problem is not mistaken for a wrong slug.
            const QString reason = reply.status == 404 || reply.ok ? QStringLiteral("Modrinth 上没有这个项目")
                                                                   : reply.message;
            QMetaObject::invokeMethod(this, [this, slug, reason] {
                // The failure goes out three ways, for listeners of searches, of slug lookups and
                // of installs. The install token is made from the slug, since no title is known.
                emit searchFailed(QStringLiteral("找不到项目 ") + slug);
                emit slugLookedUp(slug, false, reason);
                emit installFinished(0, 1, slug, installToken(slug));
            }, Qt::QueuedConnection);
            return;
        }
        // From here on the token comes from the title. For slug "sodium" with title "Sodium" the
        // two differ, so a caller must not wait for the slug's token after a success.
        const QString title = project.value(QLatin1String("title")).toString(slug);
        QMetaObject::invokeMethod(this, [this, slug, id, title] {
            emit slugLookedUp(slug, true, QString());
            install(QStringList{id}, title, QStringLiteral("mod"), ModFilter());
        }, Qt::QueuedConnection);
    });
}

void ModManager::startDownloads(const QList<ModPackage>& packages, const QString& title, const QString& kind,
                                int unreachable, bool replaceGameSettings)
{
    const int token = installToken(title);
    const QString folder = folderFor(kind);
    util::ensureDir(folder);

    QList<DownloadJob> downloads;
    for (const ModPackage& package : packages) {
        const QString path = safepath::join(folder, package.fileName);
        // A file that already matches its hash and size is not fetched again, so repeating an
        // install downloads only what is absent or changed.
        if (path.isEmpty() || util::verifyFile(path, package.sha1, package.size))
            continue;
        DownloadJob job;
        job.url = QUrl(package.url);
        job.dest = path;
        job.sha1 = package.sha1;
        job.size = package.size;
        job.name = package.fileName;
        downloads.append(job);
    }

    // The job is not in the jobs list yet. The early exits below must end it through finishJob or
    // hand it on, or it would leak.
    auto* job = new InstallJob;
    job->title = title;
    job->kind = kind;
    job->unreachable = unreachable;
    job->replaceGameSettings = replaceGameSettings;
    TaskCenter& tasks = TaskCenter::instance();
    job->taskId = tasks.begin(QStringLiteral("安装 %1").arg(orDefault(title, QStringLiteral("模组"))),
                              {firstStepOf(kind), QStringLiteral("下载文件"), QStringLiteral("校验安装")}, true);

    // Nothing to download can mean three things: no package was found, which is a failure; a
    // modpack's archive is already on disk and goes straight to unpacking; or the files are up to
    // date.
    if (downloads.isEmpty()) {
        if (packages.isEmpty()) {
            emit installStage(kNothingFound, token);
            // One failure is reported although no file was tried, so that listeners do not take
            // the empty result for a success.
            emit installFinished(0, 1, title, token);
            finishJob(job, false, kNothingFound);
            return;
        }
        const QString packPath = folder + QLatin1Char('/') + packages.first().fileName;
        if (kind == QLatin1String("modpack") && QFileInfo::exists(packPath)) {
            tasks.step(job->taskId, QStringLiteral("解包整合包"));
            emit installStage(QStringLiteral("正在解包整合包"), token);
            installModpack(packPath, title, job);
            // The job passes to the unpacking here and may be freed there, so it must not be
            // touched after this call.
            return;
        }
        tasks.step(job->taskId, QStringLiteral("校验安装"));
        tasks.stepDetail(job->taskId, QStringLiteral("已是最新"));
        emit installStage(QStringLiteral("文件已是最新"), token);
        // No file was fetched, hence zero, but dependencies that could not be reached still make
        // the install end as failed.
        emit installFinished(0, unreachable, title, token);
        finishJob(job, unreachable == 0, shortfallText(0, unreachable));
        return;
    }

    job->fileCount = downloads.size();
    // Once listed, a job still running when the manager is destroyed is freed by its destructor.
    jobs.push_back(job);
    const int conc = installConcurrency(RiviviziConfig::instance().threads);
    emit installStage(QStringLiteral("正在下载 %1 个文件").arg(downloads.size()), token);
    tasks.step(job->taskId, QStringLiteral("下载文件"));
    tasks.stepDetail(job->taskId, QStringLiteral("%1 个文件").arg(downloads.size()));

    auto* queue = new DownloadQueue(this);
    job->queue = queue;
    queue->title = QStringLiteral("安装模组 ") + orDefault(title, QStringLiteral("模组"));
    queue->addJobs(downloads);
    // The handler captures what shared() returns instead of the queue, so a cancel does not go
    // through an object that finishJob schedules for deletion.
    tasks.setCancelHandler(job->taskId, [shared = queue->shared()] { shared->requestCancel(); });
    watchProgress(queue, job->taskId);
    connect(queue, &DownloadQueue::jobFailed, this, [](const QString& dest, const QString& error) {
        qWarning("[模组] 下载失败 %s: %s", dest.toLocal8Bit().constData(), error.toLocal8Bit().constData());
    });
    if (kind == QLatin1String("modpack")) {
        // The first download is taken to be the pack's archive, the one that gets unpacked
        // afterwards.
        const QString packPath = downloads.first().dest;
        connect(queue, &DownloadQueue::finished, this,
                [this, job, packPath](int failedCount) { onModpackDownloaded(job, packPath, failedCount); });
    } else {
        connect(queue, &DownloadQueue::finished, this, [this, job](int failedCount) { finishInstall(job, failedCount); });
    }
    // Starting comes last, after the jobs are added and the signals connected, so that no failure
    // or end can be missed.
    queue->start(conc);
}

void ModManager::watchProgress(DownloadQueue* queue, int taskId)
{
    connect(queue, &DownloadQueue::progress, this, [taskId](int finished, int total, qlonglong bytesDone, qlonglong bytesTotal) {
        qint64 percent = 0;
        // Bytes give the finer measure: 50 of 200 gives 25. While the total size is unknown, files
        // are counted instead, so 3 of 4 gives 75. The clamp below covers servers that send more
        // than was announced.
        if (bytesTotal > 0)
            percent = bytesDone * 100 / bytesTotal;
        else if (total > 0)
            percent = qint64(finished) * 100 / total;
        TaskCenter::instance().stepPercent(taskId, int(std::clamp<qint64>(percent, 0, 100)));
    });
}

void ModManager::finishInstall(InstallJob* job, int failedCount)
{
    const int token = installToken(job->title);
    TaskCenter::instance().step(job->taskId, QStringLiteral("校验安装"));
    // With 5 files, 1 failed download and 1 unreachable dependency, 4 are reported as installed
    // and 2 as failed, and the task's message names both shortfalls.
    const int failed = failedCount + job->unreachable;
    // This must come before finishJob, which deletes the job and its title with it.
    emit installFinished(qMax(0, job->fileCount - failedCount), failed, job->title, token);
    emit localModsChanged();
    finishJob(job, failed == 0, shortfallText(failedCount, job->unreachable));
}

void ModManager::finishJob(InstallJob* job, bool ok, const QString& message)
{
    // A null job is accepted and ignored, so callers without one need no test of their own.
    if (!job)
        return;
    if (job->taskId > 0)
        TaskCenter::instance().finish(job->taskId, ok, message);
    // A job that ended before its download began was never listed; nothing matches then and the
    // list stays as it is.
    jobs.erase(std::remove(jobs.begin(), jobs.end(), job), jobs.end());
    if (job->queue) {
        // Deletion is deferred because this can run inside the queue's own finished signal, where
        // deleting it at once would destroy the sender in the middle of its call.
        job->queue->deleteLater();
        job->queue = nullptr;
    }
    // Pointers to the job held by the caller are invalid from here on.
    delete job;
}
