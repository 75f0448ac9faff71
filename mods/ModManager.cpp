/*
 * Runs searches and version lookups on pool workers and reports their answers as signals from the
 * manager's own thread. A request takes its number first, the worker captures copies of the
 * arguments, and a queued call brings the answer back with that number, so callers can drop
 * answers to older requests. The constructor also ties the install signals to the download page's
 * stage text.
 */
#include "mods/ModManager.h"

#include "mods/ModPlatform.h"
#include "mods/ModSearch.h"
#include "net/DownloadCenter.h"
#include "net/DownloadQueue.h"

#include <QNetworkAccessManager>
#include <QtConcurrent>

ModManager* ModManager::instance()
{
    static ModManager manager;
    return &manager;
}

ModManager::ModManager()
{
    connect(this, &ModManager::installStage, this,
            [](const QString& text, int) { DownloadCenter::instance()->setStage(text); });
    // The stage names work under way; once an install has ended it would
    // stand over the download page's "已完成" as if it still ran.
    connect(this, &ModManager::installFinished, this, [] { DownloadCenter::instance()->clearStage(); });
    connect(this, &ModManager::modpackInstalled, this, [] { DownloadCenter::instance()->clearStage(); });
    network = new QNetworkAccessManager(this);
}

ModManager::~ModManager()
{
    // finishJob takes a job out of this list before deleting it, so what remains here has not been
    // freed yet.
    for (InstallJob* job : jobs)
        delete job;
    jobs.clear();
}

int ModManager::search(const QString& query, int offset, int limit, const QString& kind, const ModFilter& filter)
{
    const int reqId = ++searchSeq;
    QtConcurrent::run([this, reqId, query, offset, limit, kind, filter] {
        const modsearch::Answer answer = modsearch::run(query, offset, limit, kind, filter);
        QMetaObject::invokeMethod(this, [this, reqId, answer] {
            if (answer.ok)
                emit searchFinishedEx(reqId, answer.hits, answer.total);
            else
                emit searchFailedEx(reqId, answer.error);
        }, Qt::QueuedConnection);
    });
    return reqId;
}

int ModManager::fetchVersions(const QString& projectId, const ModFilter& filter, bool shader)
{
    const int reqId = ++versionsSeq;
    QtConcurrent::run([this, reqId, projectId, filter, shader] {
        QJsonArray versions;
        if (modplatform::isCurseForge(filter.source)) {
            // When the file request fails the list stays empty and versionsReady is still emitted,
            // so a waiting caller gets its answer.
            bool ok = false;
            const QJsonArray files = modplatform::fetchCurseForgeFiles(projectId, filter, shader, &ok);
            if (ok)
                versions = modplatform::curseForgeFilesAsVersions(files);
        } else {
            versions = modplatform::fetchModrinthVersions(projectId, nullptr, shader, filter.gameVersion, filter.loader);
        }
        QMetaObject::invokeMethod(this, [this, reqId, projectId, versions] {
            emit versionsReady(projectId, versions, reqId);
        }, Qt::QueuedConnection);
    });
    return reqId;
}

int ModManager::installToken(const QString& title)
{
    // Equal titles give equal tokens, so two installs of the same title cannot be told apart by
    // it.
    return static_cast<int>(qHash(title));
}

int ModManager::installConcurrency(int threads)
{
    // 3 threads give 1, 32 give 8 and 67 give 16; above that the result stays at 16.
    return threads > 67 ? 16 : qMax(1, threads / 4);
}

int ModManager::modpackConcurrency(int threads)
{
    return threads > 67 ? 16 : qMax(2, threads / 4);
}
