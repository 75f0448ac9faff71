#include "mods/ModManager.h"

#include "foundation/RiviviziConfig.h"
#include "foundation/SafePath.h"
#include "foundation/TaskCenter.h"
#include "foundation/Util.h"
#include "foundation/Zip.h"
#include "net/DownloadQueue.h"
#include "net/FileReplace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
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
};

namespace {

void warnPack(const QString& text)
{
    qWarning("[模组] %s", text.toLocal8Bit().constData());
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
        QFile indexFile(unpacked + QStringLiteral("/modrinth.index.json"));
        if (!indexFile.open(QIODevice::ReadOnly)) {
            fail(QStringLiteral("这不是有效的 Modrinth 整合包（缺少 index）"));
            return;
        }
        const QJsonObject index = QJsonDocument::fromJson(indexFile.readAll()).object();
        indexFile.close();

        util::ensureDir(gameDir);
        copyRecursively(unpacked + QStringLiteral("/overrides"), gameDir);
        copyRecursively(unpacked + QStringLiteral("/client-overrides"), gameDir);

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
            const QUrl url(downloads.first().toString());
            const QString scheme = url.scheme().toLower();
            const QString sha1 = entry.value(QLatin1String("hashes")).toObject().value(QLatin1String("sha1")).toString();
            if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty()) {
                warnPack(QStringLiteral("整合包文件地址不是 http(s)，已跳过 %1").arg(relative));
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
    if (failed > 0) {
        failModpack(job, QStringLiteral("整合包有 %1 个文件下载失败").arg(failed));
        return;
    }
    QString text = QStringLiteral("整合包已安装");
    if (!context->gameVersion.isEmpty()) {
        text += QStringLiteral("：需要 Minecraft %1").arg(context->gameVersion);
        if (!context->fabricVersion.isEmpty())
            text += QStringLiteral(" + Fabric %1").arg(context->fabricVersion);
    }
    emit modpackInstalled(true, text);
    emit localModsChanged();
    finishJob(job, true, QString());
}

void ModManager::copyRecursively(const QString& source, const QString& target)
{
    const QDir from(source);
    if (!from.exists())
        return;
    util::ensureDir(target);
    const QFileInfoList entries =
        from.entryInfoList(QDir::Dirs | QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::NoSort);
    for (const QFileInfo& entry : entries) {
        const QString dest = safepath::join(target, entry.fileName());
        if (dest.isEmpty())
            continue;
        if (entry.isDir()) {
            copyRecursively(entry.filePath(), dest);
            continue;
        }
        util::ensureDir(QFileInfo(dest).absolutePath());
        const QString staging = dest + QStringLiteral(".vr-copy");
        QFile::remove(staging);
        if (!QFile::copy(entry.filePath(), staging) || !net::replaceFile(staging, dest))
            QFile::remove(staging);
    }
}
