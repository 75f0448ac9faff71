/*
 * Fetches a ready-made loader profile, saves it as the description of a new version folder and
 * downloads the libraries it lists. run() is the whole path: it checks the names, requests the
 * profile, rewrites three of its fields, writes it to disk and only then fills a queue from it.
 * Every way out goes through one closure that ends the bookkeeping and reports the result.
 * targetId() supplies both the folder name and the key for the run's token.
 */
#include "game/LoaderProfileInstall.h"

#include "foundation/GameFolderLayout.h"
#include "game/LoaderLists.h"
#include "game/VersionId.h"
#include "game/VersionManager.h"
#include "net/DownloadQueue.h"
#include "net/Http.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace loaderinstall {
namespace {

constexpr int kProfileTimeoutMs = 25000;
constexpr int kProfileRetries = 2;
constexpr int kCancelGraceMs = 30000;

} // namespace

QString displayName(const QString& type)
{
    if (type == QLatin1String("quilt"))
        return QStringLiteral("Quilt");
    if (type == QLatin1String("legacyfabric"))
        return QStringLiteral("Legacy Fabric");
    return QStringLiteral("Fabric");
}

QString targetId(const LoaderProfileJob& job)
{
    // For example, "1.20.1", "fabric" and "0.15.7" give "1.20.1-fabric-0.15.7".
    return job.mcVersion + QLatin1Char('-') + job.type + QLatin1Char('-') + job.loaderVersion;
}

void run(VersionManager* manager, const LoaderProfileJob& job)
{
    const QString id = targetId(job);
    const QString name = displayName(job.type);
    VersionManager::setCurrentToken(VersionManager::requestToken(id));
    const int token = VersionManager::currentToken();
    // The bookkeeping ends before the signal goes out, so a directly connected slot already finds
    // this install closed. Each path must call this exactly once and then leave.
    const auto finish = [&](bool ok, const QString& message) {
        manager->endInstall();
        emit manager->installFinished(ok, id, message, token);
    };

    // Game and loader versions come from the services and name the folder
    // and its parent: each must be one plain name.
    if (!versionid::isValid(id) || !versionid::isValid(job.mcVersion) || !versionid::isValid(job.loaderVersion)) {
        finish(false, QStringLiteral("%1 版本参数无效").arg(name));
        return;
    }

    emit manager->stageChanged(QStringLiteral("正在获取 %1 配置…").arg(name), token);
    const QString address = QStringLiteral("%1/versions/loader/%2/%3/profile/json")
                                .arg(loaderlists::metaBase(job.type), loaderlists::urlPart(job.mcVersion),
                                     loaderlists::urlPart(job.loaderVersion));
    const net::Reply reply = net::get(QUrl(address), kProfileTimeoutMs, kProfileRetries);
    if (!reply.ok) {
        // The reply's sentence says what failed (refused, not found, busy).
        finish(false, QStringLiteral("无法获取 %1 加载器信息：%2").arg(name, reply.message));
        return;
    }
    // A body that is not JSON, or whose root is not an object, yields an empty object here, so one
    // test covers both.
    QJsonObject profile = QJsonDocument::fromJson(reply.body).object();
    if (profile.isEmpty()) {
        finish(false, name + QStringLiteral(" 配置解析失败"));
        return;
    }
    // The id must equal the folder name, and the parent must be the plain game version, whatever
    // the service wrote in these fields.
    profile.insert(QStringLiteral("id"), id);
    profile.insert(QStringLiteral("inheritsFrom"), job.mcVersion);
    profile.insert(QStringLiteral("type"), job.type);
    // A profile that never reached the disk would leave a success with no version.
    if (!VersionManager::writeJson(VersionManager::versionFileIn(job.gameDir, id, QStringLiteral(".json")), profile)) {
        finish(false, name + QStringLiteral(" 配置保存失败"));
        return;
    }

    emit manager->stageChanged(QStringLiteral("正在下载 %1 运行库…").arg(name), token);
    DownloadQueue queue;
    manager->forwardProgress(&queue, id, 0);
    const GameFolderLayout layout(job.gameDir);
    int refused = 0;
    const QList<LibraryEntry> entries = VersionManager::libraries(profile);
    for (const LibraryEntry& entry : entries) {
        const QString dest = layout.library(entry.path);
        if (dest.isEmpty()) {
            // A library path the layout turns down does not stop the others; it is counted and
            // makes the install fail at the end.
            ++refused;
            continue;
        }
        DownloadJob file;
        file.url = entry.url;
        file.dest = dest;
        file.sha1 = entry.sha1;
        file.size = entry.size;
        file.name = entry.name;
        queue.addJob(file);
    }
    // The manager holds a pointer to this local queue, so it is registered before the start and
    // must be unregistered before the function returns.
    manager->registerQueue(&queue);
    queue.start(job.threads);
    if (!queue.wait(0)) {
        queue.cancel();
        queue.wait(kCancelGraceMs);
    }
    manager->unregisterQueue(&queue);

    // Two failed downloads and one refused path are reported as 3. Cancellation is tested first,
    // so it is not described as failed downloads.
    const int failed = queue.failed + refused;
    if (queue.cancelled.load() != 0)
        finish(false, name + QStringLiteral(" 安装已取消"));
    else if (failed == 0)
        finish(true, name + QStringLiteral(" 加载器安装完成"));
    else
        finish(false, name + QStringLiteral(" 安装失败：%1 个运行库下载失败").arg(failed));
}

} // namespace loaderinstall
