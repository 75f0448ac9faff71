#include "mods/ModManager.h"

#include "foundation/RiviviziConfig.h"
#include "foundation/SafePath.h"
#include "foundation/SafeRead.h"
#include "foundation/TaskCenter.h"
#include "foundation/Util.h"
#include "foundation/Zip.h"
#include "net/DownloadQueue.h"
#include "net/FileReplace.h"
#include "net/PublicHost.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtConcurrent>
#include <cstdio>

// What the unpacking worker hands to the GUI thread.
struct ModManager::PackContext {
    InstallJob* job = nullptr;
    std::shared_ptr<QTemporaryDir> unpackDir;   // removed when the last holder lets go
    QString title;
    QString gameVersion;
    QString fabricVersion;
    QList<DownloadJob> downloads;
    int refused = 0;   // listed files that cannot be fetched safely
    int skipped = 0;   // files a pack may not write (launcher-managed places)
};

namespace {

void warnPack(const QString& text)
{
    qWarning("[模组] %s", text.toLocal8Bit().constData());
}

// Whether a pack may write `relative` (a clean path below the game folder).
// Packs carry mods, configuration, resource and shader packs, saves,
// options and similar game files; the folders the launcher manages hold
// version descriptions (with the JVM's arguments), libraries, assets, Java
// runtimes and natives, and a pack writing there could run its code in the
// launch of any version. The launcher's own cache folder is its own too.
bool packMayWrite(const QString& relative)
{
    static const QStringList kLauncherFolders = {
        QStringLiteral("versions"), QStringLiteral("libraries"), QStringLiteral("assets"),
        QStringLiteral("runtime"),  QStringLiteral("natives"),   QStringLiteral("cache"),
    };
    const QString first = relative.section(QLatin1Char('/'), 0, 0, QString::SectionSkipEmpty);
    return !first.isEmpty() && !kLauncherFolders.contains(first, Qt::CaseInsensitive);
}

// Whether `path` lies in (or is) one of the launcher's own folders:
// configuration and secrets, data, caches. A game folder set inside one of
// them must not let a pack replace those files.
bool inLauncherFiles(const QString& path)
{
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    for (const QString& own : {RiviviziConfig::configDir(),
                               QStandardPaths::writableLocation(QStandardPaths::AppDataLocation),
                               QStandardPaths::writableLocation(QStandardPaths::CacheLocation)}) {
        if (own.isEmpty())
            continue;
        const QString root = QDir::cleanPath(own);
        if (clean == root || clean.startsWith(root + QLatin1Char('/')))
            return true;
    }
    return false;
}

} // namespace

void ModManager::onModpackDownloaded(InstallJob* job, const QString& path, int failedCount)
{
    if (job->queue) {
        job->queue->deleteLater();
        job->queue = nullptr;
    }
    if (failedCount == 0) {
        installModpack(path, job->title, job);
        return;
    }
    failModpack(job, QStringLiteral("整合包下载失败"));
}

void ModManager::failModpack(InstallJob* job, const QString& message)
{
    emit modpackInstalled(false, message);
    finishJob(job, false, message);
}

void ModManager::installModpack(const QString& path, const QString& title, InstallJob* job)
{
    emit installStage(QStringLiteral("正在解包整合包…"), installToken(title));
    const QString gameDir = RiviviziConfig::instance().gameDir;
    QtConcurrent::run([this, path, title, job, gameDir] {
        auto context = std::make_shared<PackContext>();
        context->job = job;
        context->title = title;
        context->unpackDir = std::make_shared<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/marrow-mrpack-XXXXXX"));
        const auto fail = [this, job, context](const QString& message) {
            context->unpackDir.reset();   // gone before anyone hears of the failure
            QMetaObject::invokeMethod(this, [this, job, message] { failModpack(job, message); }, Qt::QueuedConnection);
        };
        const QString unpacked = context->unpackDir->path();
        QString error;
        if (!context->unpackDir->isValid()) {
            std::fprintf(stderr, "[mods] modpack staging: %s\n", qUtf8Printable(context->unpackDir->errorString()));
            fail(QStringLiteral("整合包解压失败：无法建临时文件夹，磁盘可能已满或没有权限"));
            return;
        }
        if (!util::extractZip(path, unpacked, false, &error)) {
            fail(QStringLiteral("整合包解压失败：") + error);
            return;
        }
        QByteArray indexBytes;
        if (!util::readRegularFile(unpacked + QStringLiteral("/modrinth.index.json"), util::kMaxJsonFileBytes,
                                   &indexBytes)) {
            fail(QStringLiteral("这不是有效的 Modrinth 整合包（缺少 index）"));
            return;
        }
        const QJsonObject index = QJsonDocument::fromJson(indexBytes).object();
        indexBytes.clear();

        util::ensureDir(gameDir);
        context->skipped += copyRecursively(unpacked + QStringLiteral("/overrides"), gameDir, gameDir);
        context->skipped += copyRecursively(unpacked + QStringLiteral("/client-overrides"), gameDir, gameDir);

        QHash<QString, QString> hostRefusals;   // origin -> why (empty: allowed), one look-up per host

        for (const QJsonValue& value : index.value(QLatin1String("files")).toArray()) {
            const QJsonObject entry = value.toObject();
            const QString relative = entry.value(QLatin1String("path")).toString();
            const QJsonArray downloads = entry.value(QLatin1String("downloads")).toArray();
            if (relative.isEmpty() || relative.contains(QLatin1String("..")) || downloads.isEmpty())
                continue;
            QString why;
            const QString dest = safepath::join(gameDir, relative, &why);
            if (dest.isEmpty()) {
                warnPack(QStringLiteral("整合包文件路径无效，已跳过 %1：%2").arg(relative, why));
                continue;
            }
            if (!packMayWrite(QDir(gameDir).relativeFilePath(dest)) || inLauncherFiles(dest)) {
                warnPack(QStringLiteral("整合包不能写入启动器管理的位置，已跳过 %1").arg(relative));
                ++context->skipped;
                continue;
            }
            const QUrl url(downloads.first().toString());
            const QString scheme = url.scheme().toLower();
            const QString sha1 = entry.value(QLatin1String("hashes")).toObject().value(QLatin1String("sha1")).toString();
            if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty()) {
                warnPack(QStringLiteral("整合包文件地址不是 http(s)，已跳过 %1").arg(relative));
                ++context->refused;
                continue;
            }
            // Checked before any request: only https, and never this machine
            // or a private network, unless the place is one the launcher is
            // set up to use.
            const QString origin = url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment
                                                | QUrl::RemoveUserInfo).toString();
            if (!hostRefusals.contains(origin)) {
                QString refusal;
                if (!net::mayFetchOutsideFile(url, &refusal) && refusal.isEmpty())
                    refusal = QStringLiteral("地址不可用");
                hostRefusals.insert(origin, refusal);
            }
            if (!hostRefusals.value(origin).isEmpty()) {
                warnPack(QStringLiteral("整合包文件地址被拒绝（%1），已跳过 %2").arg(hostRefusals.value(origin), relative));
                ++context->refused;
                continue;
            }
            if (sha1.isEmpty()) {
                warnPack(QStringLiteral("整合包文件缺少 SHA-1，已跳过 %1").arg(relative));
                ++context->refused;
                continue;
            }
            const qint64 size = static_cast<qint64>(entry.value(QLatin1String("fileSize")).toDouble());
            if (util::verifyFile(dest, sha1, size))
                continue;
            DownloadJob job;
            job.url = url;
            job.dest = dest;
            job.sha1 = sha1;
            job.size = size;
            job.name = QFileInfo(dest).fileName();
            // The look-up above is not the one the download makes, and a
            // redirect may lead anywhere: every connection is judged again.
            job.publicAddressesOnly = true;
            context->downloads.append(job);
        }
        const QJsonObject dependencies = index.value(QLatin1String("dependencies")).toObject();
        context->gameVersion = dependencies.value(QLatin1String("minecraft")).toString();
        context->fabricVersion = dependencies.value(QLatin1String("fabric-loader")).toString();
        QMetaObject::invokeMethod(this, [this, context] { startPackFiles(context); }, Qt::QueuedConnection);
    });
}

void ModManager::startPackFiles(const std::shared_ptr<PackContext>& context)
{
    InstallJob* job = context->job;
    if (context->downloads.isEmpty()) {
        finishModpack(context, 0);
        return;
    }
    TaskCenter::instance().step(job->taskId, QStringLiteral("下载文件"));
    auto* queue = new DownloadQueue(this);
    job->queue = queue;
    queue->title = QStringLiteral("安装整合包 ") + (job->title.isEmpty() ? QStringLiteral("整合包") : job->title);
    queue->addJobs(context->downloads);
    watchProgress(queue, job->taskId);
    TaskCenter::instance().setCancelHandler(job->taskId, [shared = queue->shared()] { shared->requestCancel(); });
    connect(queue, &DownloadQueue::jobFailed, this, [](const QString& dest, const QString& error) {
        qWarning("[模组] 下载失败 %s: %s", dest.toLocal8Bit().constData(), error.toLocal8Bit().constData());
    });
    connect(queue, &DownloadQueue::finished, this, [this, context](int failedCount) { finishModpack(context, failedCount); });
    emit installStage(QStringLiteral("正在安装整合包：%1 个文件").arg(context->downloads.size()), installToken(job->title));
    queue->start(modpackConcurrency(RiviviziConfig::instance().threads));
}

void ModManager::finishModpack(const std::shared_ptr<PackContext>& context, int failedCount)
{
    context->unpackDir.reset();
    InstallJob* job = context->job;
    const int failed = failedCount + context->refused;
    const QString skipped = context->skipped > 0
        ? QStringLiteral("（%1 个文件要写入启动器管理的位置，已跳过）").arg(context->skipped)
        : QString();
    if (failed > 0) {
        failModpack(job, QStringLiteral("整合包有 %1 个文件下载失败").arg(failed) + skipped);
        return;
    }
    QString text = QStringLiteral("整合包已安装");
    if (!context->gameVersion.isEmpty()) {
        text += QStringLiteral("：需要 Minecraft %1").arg(context->gameVersion);
        if (!context->fabricVersion.isEmpty())
            text += QStringLiteral(" + Fabric %1").arg(context->fabricVersion);
    }
    text += skipped;
    emit modpackInstalled(true, text);
    emit localModsChanged();
    finishJob(job, true, QString());
}

int ModManager::copyRecursively(const QString& source, const QString& target, const QString& gameDir)
{
    const QDir from(source);
    if (!from.exists())
        return 0;
    util::ensureDir(target);
    int skipped = 0;
    const QFileInfoList entries =
        from.entryInfoList(QDir::Dirs | QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::NoSort);
    for (const QFileInfo& entry : entries) {
        const QString dest = safepath::join(target, entry.fileName());
        if (dest.isEmpty())
            continue;
        const QString relative = QDir(gameDir).relativeFilePath(dest);
        if (!packMayWrite(relative) || inLauncherFiles(dest)) {
            warnPack(QStringLiteral("整合包不能写入启动器管理的位置，已跳过 %1").arg(relative));
            ++skipped;
            continue;
        }
        if (entry.isDir()) {
            skipped += copyRecursively(entry.filePath(), dest, gameDir);
            continue;
        }
        util::ensureDir(QFileInfo(dest).absolutePath());
        const QString staging = dest + QStringLiteral(".vr-copy");
        QFile::remove(staging);
        if (!QFile::copy(entry.filePath(), staging) || !net::replaceFile(staging, dest))
            QFile::remove(staging);
    }
    return skipped;
}
