/*
 * Downloads a loader's installer jar and either runs it without a window or opens it for the
 * player. The headless path goes from a private download through the checksum test and the Java
 * lookup to a blocking run, then works out which version folder that run produced. The player's
 * path downloads into the version folder and starts a separate process, so its success means only
 * that the installer was launched. No state is kept between calls, and failures come back as an
 * outcome holding the player's text.
 */
#include "game/InstallerRun.h"

#include "foundation/GameFolderLayout.h"
#include "foundation/JavaDetect.h"
#include "foundation/SafePath.h"
#include "foundation/Util.h"
#include "game/InstallerProcess.h"
#include "game/VersionManager.h"
#include "net/DownloadQueue.h"
#include "net/Http.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

namespace installer {
namespace {

constexpr int kChecksumTimeoutMs = 20000;
constexpr int kChecksumRetries = 2;
constexpr int kCancelGraceMs = 30000;
constexpr int kRuntimeScanLimit = 2000;

QString descriptionPath(const QString& gameDir, const QString& id)
{
    return VersionManager::versionFileIn(gameDir, id, QStringLiteral(".json"));
}

// One queue for the one file. The job names no checksum and no size, so the
// caller decides whether a file already at dest may stand.
bool downloadInstaller(const InstallerJob& job, const QString& dest)
{
    DownloadQueue queue;
    DownloadJob file;
    file.url = QUrl(job.plan.url);
    file.dest = dest;
    file.size = -1;
    file.name = job.plan.name + QStringLiteral(" 安装器");
    // Nothing vouches for an installer opened for the player but the host:
    // the rule holds for wherever redirects lead as well.
    if (!job.plan.headless) {
        const QString loader = job.plan.name;
        // The loader name is captured by value, so the check does not depend on the caller's job
        // when the queue invokes it.
        file.acceptFinalAddress = [loader](const QUrl& address) {
            return isTrustedUncheckedSource(address.toString(QUrl::FullyEncoded), loader);
        };
    }
    queue.addJob(file);
    queue.start(job.threads);
    if (!queue.wait(0)) {
        // Past the queue's own limit: give up rather than run a half file.
        queue.cancel();
        queue.wait(kCancelGraceMs);
    }
    // The file test catches a queue that ended by itself but left nothing at dest. The other two
    // reject a run that was given up on, even if some file lies there.
    return queue.cancelled.load() == 0 && !queue.running && QFileInfo(dest).isFile();
}

// Reports the planned version id. The successful headless run builds its result by hand instead,
// because the id it found may differ from the plan.
InstallerOutcome outcome(const InstallerJob& job, bool ok, const QString& message)
{
    return {ok, job.plan.versionId, message};
}

} // namespace

QString java(const QString& gameDir)
{
    const QString home = qEnvironmentVariable("JAVA_HOME");
    if (!home.isEmpty()) {
        // Both spellings are tried on every platform: JAVA_HOME=/opt/jdk is tested as
        // /opt/jdk/bin/java, then /opt/jdk/bin/java.exe. If neither is a file, the search moves on
        // instead of failing.
        for (const char* suffix : {"/bin/java", "/bin/java.exe"}) {
            const QFileInfo candidate(home + QLatin1String(suffix));
            if (candidate.exists() && candidate.isFile())
                return QDir::toNativeSeparators(candidate.absoluteFilePath());
        }
    }
    // Downloaded runtimes sit one folder deeper ("runtime/java-21-x64/..."),
    // so they are found by looking, not by a fixed path.
    const QString runtimes = GameFolderLayout(gameDir).runtimeDir();
    if (QFileInfo(runtimes).isDir()) {
        // The first runtime in the scan's list is taken, whatever its Java version.
        const QList<JavaInfo> found = util::scanJavaFolder(runtimes, kRuntimeScanLimit);
        if (!found.isEmpty())
            return QDir::toNativeSeparators(QFileInfo(found.first().path).absoluteFilePath());
    }
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("java"));
    return onPath.isEmpty() ? QString() : QDir::toNativeSeparators(QFileInfo(onPath).absoluteFilePath());
}

bool matchesPublishedSha1(const QString& installerUrl, const QString& file)
{
    const net::Reply reply =
        net::get(QUrl(installerUrl + QStringLiteral(".sha1")), kChecksumTimeoutMs, kChecksumRetries);
    if (!reply.ok)
        return false;
    // A SHA-1 is 40 hex digits, so a file name or line break after the digest is cut off before
    // comparing.
    const QString published = QString::fromLatin1(reply.body.left(40));
    const QString actual = util::fileSha1(file);
    // Without the empty test, a hash that came back empty would equal an empty reply and pass as a
    // match.
    return !actual.isEmpty() && published.compare(actual, Qt::CaseInsensitive) == 0;
}

QStringList versionFolders(const QString& gameDir)
{
    return QDir(GameFolderLayout(gameDir).versionsDir()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

QString installedVersionId(const QString& gameDir, const QStringList& before, const QString& expectedId,
                           const QString& mcVersion)
{
    // Tested before the folder comparison, so installing again over a version already listed in
    // before still yields its id.
    if (QFile::exists(descriptionPath(gameDir, expectedId)))
        return expectedId;
    const QStringList after = versionFolders(gameDir);
    for (const QString& id : after) {
        if (before.contains(id))
            continue;
        const QJsonObject description = VersionManager::readJson(descriptionPath(gameDir, id));
        // For example, with game version 1.20.1, a new folder whose description says inheritsFrom
        // 1.20.1 is the result, while a new folder for 1.19.4 is passed over. A description
        // without that key gives an empty string and does not match a named version.
        if (description.value(QStringLiteral("inheritsFrom")).toString() == mcVersion)
            return id;
    }
    return expectedId;
}

InstallerOutcome runHeadlessInstall(const InstallerJob& job, const StageFn& stage)
{
    const InstallerPlan& plan = job.plan;
    const QString downloadFailed = plan.name + QStringLiteral(" 安装器下载失败");
    stage(QStringLiteral("正在下载 %1 安装器…").arg(plan.name));

    // Code that is about to run: fetched fresh into a folder only this user
    // can enter, never picked up from a name another user could plant.
    const QString lowerName = plan.name.toLower();
    // The six X are replaced by random characters, and the folder is deleted with its contents
    // when this function returns, on each path.
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/tessel_%1_installer_XXXXXX").arg(lowerName));
    if (!folder.isValid())
        return outcome(job, false, downloadFailed);
    const QString jar =
        safepath::join(folder.path(), QStringLiteral("tessel_%1_installer_%2.jar").arg(lowerName, plan.version));
    if (jar.isEmpty() || !downloadInstaller(job, jar))
        return outcome(job, false, downloadFailed);
    // Must pass before the process is started, since the jar is code. A checksum that cannot be
    // fetched therefore stops the installation too.
    if (!matchesPublishedSha1(plan.url, jar)) {
        QFile::remove(jar);
        return outcome(job, false, downloadFailed);
    }

    const QString javaPath = java(job.gameDir);
    if (javaPath.isEmpty())
        return outcome(job, false,
                       QStringLiteral("未找到 Java，无法运行安装器（请先装好 JRE，或在 JAVA_HOME 中指定）"));

    stage(QStringLiteral("正在运行 %1 安装器…").arg(plan.name));
    // Taken right before the run: a listing made afterwards would already contain the new folder,
    // and installedVersionId could not tell it from the old ones.
    const QStringList before = versionFolders(job.gameDir);
    const InstallerProcessResult run =
        runHeadless(javaPath, jar, job.gameDir, plan.name, job.startTimeoutMs, job.runTimeoutMs);
    QFile::remove(jar);
    if (!run.ok)
        return outcome(job, false, run.message);
    const QString created = installedVersionId(job.gameDir, before, plan.versionId, plan.mcVersion);
    return {true, created, plan.name + QStringLiteral(" 已安装（") + plan.mcVersion + QStringLiteral("）")};
}

InstallerOutcome openForPlayer(const InstallerJob& job, const StageFn& stage)
{
    const InstallerPlan& plan = job.plan;
    const QString downloadFailed = plan.name + QStringLiteral(" 安装器下载失败");
    stage(QStringLiteral("正在下载 %1 安装器…").arg(plan.name));

    const QString folder = VersionManager::versionDirIn(job.gameDir, plan.versionId);
    const QString jar = safepath::join(folder, plan.name.toLower() + QStringLiteral("-installer.jar"));
    // An empty path from either helper ends the attempt here, before a folder is created or a
    // download started.
    if (folder.isEmpty() || jar.isEmpty())
        return outcome(job, false, downloadFailed);
    // Comes after the path test and before the download, which writes its jar into this folder.
    util::ensureDir(folder);
    if (!downloadInstaller(job, jar))
        return outcome(job, false, downloadFailed);

    const QString javaPath = java(job.gameDir);
    if (javaPath.isEmpty())
        return outcome(job, false, QStringLiteral("未找到 Java，无法运行安装器（请先安装 JRE 或用 JAVA_HOME 指定）"));

    // No checksum is published for these installers: say so before it runs.
    stage(QStringLiteral("正在打开 %1 官方安装器…（官方未提供校验值，文件未经校验）").arg(plan.name));
    const QString nativeJar = QDir::toNativeSeparators(jar);
    // The detached process outlives this call and its exit code is not seen. The outcome therefore
    // carries the planned id, and the message asks the player to refresh the list once the
    // installer is done.
    if (!QProcess::startDetached(javaPath, {QStringLiteral("-jar"), nativeJar}, job.gameDir))
        return outcome(job, false, QStringLiteral("无法启动 %1 安装器，请手动运行：%2").arg(plan.name, nativeJar));
    return outcome(
        job, true,
        QStringLiteral("%1 安装器已打开。请在弹出的窗口点「Install」完成安装，安装后回到这里点「刷新清单」即可"
                       "看到新版本（%2）。")
            .arg(plan.name, plan.mcVersion));
}

} // namespace installer
