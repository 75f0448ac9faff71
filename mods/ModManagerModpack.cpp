/*
 * Installs a downloaded Modrinth modpack and reports the outcome as one text. A worker thread
 * unpacks the archive, applies its override folders and sorts the listed files into present,
 * skipped, refused and to be downloaded. It then posts the filled PackContext to the GUI thread,
 * which runs the download queue if there is anything to fetch and ends in finishModpack. The
 * context needs no lock, because the worker stops using it once it has been posted. Failures,
 * early or late, end in failModpack.
 */
#include "mods/ModManager.h"

#include "foundation/RiviviziConfig.h"
#include "foundation/SafePath.h"
#include "foundation/SafeRead.h"
#include "foundation/TaskCenter.h"
#include "foundation/Trace.h"
#include "foundation/Util.h"
#include "foundation/Zip.h"
#include "mods/ModpackOverrides.h"
#include "net/DownloadQueue.h"
#include "net/PublicHost.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtConcurrent>

// What the unpacking worker hands to the GUI thread.
struct ModManager::PackContext {
    InstallJob* job = nullptr;
    std::shared_ptr<QTemporaryDir> unpackDir;   // removed when the last holder lets go
    QString title;
    QString gameDir;
    QString gameVersion;
    QString loader;          // "Fabric 0.15.11" and the like; empty when the pack names none
    QList<DownloadJob> downloads;
    int present = 0;         // listed files already in place
    // The two lists weigh differently: a refused file counts as failed and makes the whole install
    // fail, while a skipped entry is only mentioned in the outcome.
    QStringList refused;     // "path（why）" of listed files that cannot be fetched safely
    QStringList skipped;     // "path（why）" of entries the pack may not write
    // Names only. The number of failed downloads comes from the queue's finished signal.
    QStringList failed;      // relative paths of the files whose download failed
    ModpackOverrides::Outcome overrides;
};

namespace {

constexpr int kNamesShown = 10;
constexpr int kNameChars = 120;   // a pack's own path text, cut beyond this

void warnPack(const QString& text)
{
    qWarning("[模组] %s", text.toLocal8Bit().constData());
}

// Names of one clause of a pack's outcome, each "path" or "path（why）"; a
// long list ends with its count.
QString listed(const QStringList& names)
{
    // With 12 names the first 10 are shown, followed by the total of 12.
    QStringList shown = names.mid(0, kNamesShown);
    for (QString& name : shown) {
        // The path is cut, the reason after it stays.
        const int why = name.lastIndexOf(QStringLiteral("（"));
        // The last bracket is taken as the start of the reason, so brackets inside the path do no
        // harm. A path of 150 characters keeps its first 120, then an ellipsis, then the whole
        // reason. A bracket at position 0 is treated as part of the path.
        const int pathEnd = why > 0 ? why : name.size();
        if (pathEnd > kNameChars)
            name = name.left(kNameChars) + QChar(0x2026) + name.mid(pathEnd);
    }
    QString text = shown.join(QStringLiteral("、"));
    if (names.size() > kNamesShown)
        text += QStringLiteral(" 等 %1 个").arg(names.size());
    return text;
}

// The loader a pack's dependencies name, with its version.
QString loaderOf(const QJsonObject& dependencies)
{
    static const std::pair<const char*, const char*> kLoaders[] = {
        {"fabric-loader", "Fabric"}, {"forge", "Forge"}, {"neoforge", "NeoForge"}, {"quilt-loader", "Quilt"}};
    // The first key with a non-empty string wins, in table order: "fabric-loader" with "0.15.11"
    // gives "Fabric 0.15.11", even if the pack names Quilt as well.
    for (const auto& [key, name] : kLoaders) {
        const QString version = dependencies.value(QLatin1String(key)).toString();
        if (!version.isEmpty())
            return QStringLiteral("%1 %2").arg(QLatin1String(name), version);
    }
    return QString();
}

} // namespace

void ModManager::onModpackDownloaded(InstallJob* job, const QString& path, int failedCount)
{
    // deleteLater leaves the deletion to the event loop, so a queue still delivering a signal is
    // not destroyed under its own call. The cleared pointer is set again when startPackFiles makes
    // the queue for the pack's files.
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
    // finishJob comes last here and in finishModpack; the job is not read after it.
    emit modpackInstalled(false, message);
    finishJob(job, false, message);
}

void ModManager::installModpack(const QString& path, const QString& title, InstallJob* job)
{
    emit installStage(QStringLiteral("正在解包整合包…"), installToken(title));
    // The configuration and the job's setting are read before the worker starts, so it works on
    // copies that cannot change halfway through.
    const QString gameDir = RiviviziConfig::instance().gameDir;
    const bool replaceSettings = job->replaceGameSettings;
    QtConcurrent::run([this, path, title, job, gameDir, replaceSettings] {
        auto context = std::make_shared<PackContext>();
        context->job = job;
        context->title = title;
        context->gameDir = gameDir;
        context->unpackDir = std::make_shared<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/marrow-mrpack-XXXXXX"));
        // Only posts the failure to the GUI thread and does not stop the worker, so the caller has
        // to return right after it.
        const auto fail = [this, job, context](const QString& message) {
            context->unpackDir.reset();   // gone before anyone hears of the failure
            QMetaObject::invokeMethod(this, [this, job, message] { failModpack(job, message); }, Qt::QueuedConnection);
        };
        const QString unpacked = context->unpackDir->path();
        QString error;
        if (!context->unpackDir->isValid()) {
            util::trace("[mods] modpack staging: %s\n", qUtf8Printable(context->unpackDir->errorString()));
            fail(QStringLiteral("整合包解压失败：无法建临时文件夹，磁盘可能已满或没有权限"));
            return;
        }
        if (!util::extractZip(path, unpacked, false, &error)) {
            fail(QStringLiteral("整合包解压失败：") + error);
            return;
        }
        QByteArray indexBytes;
        // The size limit keeps an oversized index from being read into memory. A failed read is
        // reported as an invalid pack.
        if (!util::readRegularFile(unpacked + QStringLiteral("/modrinth.index.json"), util::kMaxJsonFileBytes,
                                   &indexBytes)) {
            fail(QStringLiteral("这不是有效的 Modrinth 整合包（缺少 index）"));
            return;
        }
        // Text that is not a JSON object gives an empty object, not an error. Such a pack lists no
        // files and goes on with its overrides alone.
        const QJsonObject index = QJsonDocument::fromJson(indexBytes).object();
        indexBytes.clear();

        util::ensureDir(gameDir);
        ModpackOverrides overrides(gameDir, title, replaceSettings);
        // Common files are added first and the client's own after them, the order in which the
        // pack format layers the two folders.
        overrides.addFolder(unpacked + QStringLiteral("/overrides"));
        overrides.addFolder(unpacked + QStringLiteral("/client-overrides"));
        // Applied before the listed files are looked at, so a listed file that an override has
        // just supplied with the right hash is found in place below and not downloaded.
        context->overrides = overrides.apply();
        // Overrides that were turned away start the list, so the outcome names them together with
        // the skipped index entries.
        context->skipped = context->overrides.refused;

        QHash<QString, QString> hostRefusals;   // origin -> why (empty: allowed), one look-up per host

        const QJsonArray files = index.value(QLatin1String("files")).toArray();
        for (int i = 0; i < files.size(); ++i) {
            const QJsonObject entry = files.at(i).toObject();
            const QString relative = entry.value(QLatin1String("path")).toString();
            const QJsonArray downloads = entry.value(QLatin1String("downloads")).toArray();
            const auto skip = [&](const QString& why) { context->skipped << QStringLiteral("%1（%2）").arg(relative, why); };
            if (relative.isEmpty()) {
                // There is no path to show, so the entry is named by its position counted from 1:
                // files[0] is reported as entry 1.
                context->skipped << QStringLiteral("第 %1 个条目（没有路径）").arg(i + 1);
                continue;
            }
            // This is a test on the text, not on path segments, so a name like "a..b.jar" is
            // turned away too.
            if (relative.contains(QLatin1String(".."))) {
                skip(QStringLiteral("路径越出游戏文件夹"));
                continue;
            }
            if (downloads.isEmpty()) {
                skip(QStringLiteral("没有下载地址"));
                continue;
            }
            QString why;
            // An empty result means the path was rejected. The detailed reason goes to the log,
            // and the outcome gets a short phrase.
            const QString dest = safepath::join(gameDir, relative, &why);
            if (dest.isEmpty()) {
                warnPack(QStringLiteral("整合包文件路径无效，已跳过 %1：%2").arg(relative, why));
                skip(QStringLiteral("路径无效"));
                continue;
            }
            // Lying inside the game folder is not enough: places the launcher manages itself stay
            // closed to packs. This counts as skipped, so it does not fail the install.
            if (!ModpackOverrides::mayWrite(gameDir, dest)) {
                warnPack(QStringLiteral("整合包不能写入启动器管理的位置，已跳过 %1").arg(relative));
                skip(QStringLiteral("启动器管理的位置"));
                continue;
            }
            const auto refuse = [&](const QString& why) { context->refused << QStringLiteral("%1（%2）").arg(relative, why); };
            // Only the first address is used; further ones in the entry are not tried.
            const QUrl url(downloads.first().toString());
            const QString scheme = url.scheme().toLower();
            const QString sha1 = entry.value(QLatin1String("hashes")).toObject().value(QLatin1String("sha1")).toString();
            if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty()) {
                warnPack(QStringLiteral("整合包文件地址不是 http(s)，已跳过 %1").arg(relative));
                refuse(QStringLiteral("地址不是 http(s)"));
                continue;
            }
            // Checked before any request: only https, and never this machine
            // or a private network, unless the place is one the launcher is
            // set up to use.
            const QString origin = url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment
                                                | QUrl::RemoveUserInfo).toString();
            // The key keeps scheme, host and port, so 200 files from one origin cost one check,
            // and a different port is judged separately.
            if (!hostRefusals.contains(origin)) {
                QString refusal;
                // An empty string in the table means allowed, so a refusal that comes without a
                // reason must be given one before it is stored.
                if (!net::mayFetchOutsideFile(url, &refusal) && refusal.isEmpty())
                    refusal = QStringLiteral("地址不可用");
                hostRefusals.insert(origin, refusal);
            }
            if (!hostRefusals.value(origin).isEmpty()) {
                warnPack(QStringLiteral("整合包文件地址被拒绝（%1），已跳过 %2").arg(hostRefusals.value(origin), relative));
                refuse(hostRefusals.value(origin));
                continue;
            }
            // The hash is what identifies the file, both for the check of an existing copy below
            // and for the download job, so an entry without one is refused before either.
            if (sha1.isEmpty()) {
                warnPack(QStringLiteral("整合包文件缺少 SHA-1，已跳过 %1").arg(relative));
                refuse(QStringLiteral("缺少 SHA-1"));
                continue;
            }
            // JSON numbers are read as doubles, which are exact for whole numbers up to 2^53. An
            // absent fileSize becomes 0.
            const qint64 size = static_cast<qint64>(entry.value(QLatin1String("fileSize")).toDouble());
            // Installing the same pack again fetches only what is absent or differs; matching
            // files are just counted.
            if (util::verifyFile(dest, sha1, size)) {
                ++context->present;
                continue;
            }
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
        context->loader = loaderOf(dependencies);
        // The queued call holds a reference to the context, which keeps it alive after the
        // worker's own reference is gone.
        QMetaObject::invokeMethod(this, [this, context] { startPackFiles(context); }, Qt::QueuedConnection);
    });
}

void ModManager::startPackFiles(const std::shared_ptr<PackContext>& context)
{
    InstallJob* job = context->job;
    // With nothing to fetch the outcome is reported at once. Zero failed downloads is not yet
    // success, since refused files still count in finishModpack.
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
    // The handler keeps what shared() returns instead of the queue pointer, so a cancel does not
    // go through the queue object.
    TaskCenter::instance().setCancelHandler(job->taskId, [shared = queue->shared()] { shared->requestCancel(); });
    // Both connections are made before start(), so an early failure or finish is not lost. Their
    // lambdas keep the context alive for the length of the download.
    connect(queue, &DownloadQueue::jobFailed, this, [context](const QString& dest, const QString& error) {
        qWarning("[模组] 下载失败 %s: %s", dest.toLocal8Bit().constData(), error.toLocal8Bit().constData());
        context->failed << QDir(context->gameDir).relativeFilePath(dest);
    });
    connect(queue, &DownloadQueue::finished, this, [this, context](int failedCount) { finishModpack(context, failedCount); });
    emit installStage(QStringLiteral("正在安装整合包：%1 个文件").arg(context->downloads.size()), installToken(job->title));
    queue->start(modpackConcurrency(RiviviziConfig::instance().threads));
}

void ModManager::finishModpack(const std::shared_ptr<PackContext>& context, int failedCount)
{
    // Dropped explicitly because the queue's connections may still hold the context, which would
    // keep the unpacked files on disk past the end of the install.
    context->unpackDir.reset();
    InstallJob* job = context->job;
    const PackContext& pack = *context;
    const ModpackOverrides::Outcome& overrides = pack.overrides;
    // The whole outcome, to be read again on the task's card: what the
    // pack needs, what came, what was refused or failed, and which of the
    // player's files were replaced and where their old content is.
    const int failed = failedCount + pack.refused.size();
    // With 2 failed downloads and 1 refused file the count is 3. A single one is enough to report
    // the install as failed, but files already placed stay.
    QStringList parts;
    QString needs;
    if (!pack.gameVersion.isEmpty()) {
        needs = QStringLiteral("需要 Minecraft %1").arg(pack.gameVersion);
        if (!pack.loader.isEmpty())
            needs += QStringLiteral(" + ") + pack.loader;
    }
    if (failed > 0) {
        const QStringList missing = pack.failed + pack.refused;
        // The + binds tighter than <<, so the count and the names form one clause. If no names
        // were collected, the count stands alone.
        parts << QStringLiteral("整合包有 %1 个文件下载失败").arg(failed)
                     + (missing.isEmpty() ? QString() : QStringLiteral("：") + listed(missing));
        if (!needs.isEmpty())
            parts << needs;
    } else {
        parts << QStringLiteral("整合包已安装") + (needs.isEmpty() ? QString() : QStringLiteral("：") + needs);
    }
    if (!needs.isEmpty())
        parts << (pack.loader.isEmpty() ? QStringLiteral("游戏版本不会自动安装，请在「版本」页安装")
                                        : QStringLiteral("游戏版本和加载器不会自动安装，请在「版本」页安装"));
    // With 40 downloads of which 2 failed, 5 files already present and 12 overrides placed, this
    // is 38 + 5 + 12 = 55. qMax keeps the first term from going negative.
    const int came = qMax(0, pack.downloads.size() - failedCount) + pack.present + overrides.placed;
    parts << QStringLiteral("装好 %1 个文件").arg(came);
    if (!pack.skipped.isEmpty())
        parts << QStringLiteral("%1 个条目未通过整合包检查，已跳过：%2").arg(pack.skipped.size()).arg(listed(pack.skipped));
    // The last two values go in through a single arg() call, so a "%3" inside a file name is not
    // mistaken for the place of the backup folder.
    if (!overrides.replaced.isEmpty())
        parts << QStringLiteral("替换了 %1 个原有文件：%2，原文件已备份到 %3")
                     .arg(overrides.replaced.size())
                     .arg(listed(overrides.replaced), QDir::toNativeSeparators(overrides.backupDir));
    if (!overrides.kept.isEmpty())
        parts << QStringLiteral("保留了你的 %1，未用整合包的替换").arg(listed(overrides.kept));
    if (!overrides.notBackedUp.isEmpty())
        parts << QStringLiteral("%1 个原有文件无法备份，未替换：%2").arg(overrides.notBackedUp.size()).arg(listed(overrides.notBackedUp));
    const QString text = parts.join(QStringLiteral("；"));
    // The failure text carries the clauses on replaced files too, since the overrides were applied
    // before any download and the player needs to know where the backups are.
    if (failed > 0) {
        failModpack(job, text);
        return;
    }
    emit modpackInstalled(true, text);
    emit localModsChanged();
    finishJob(job, true, text);
}
