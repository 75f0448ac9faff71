/*
 * Checks the chosen versions, then three archive folders, then the Java setting, and gathers what
 * is wrong in one report. Version files are judged by the version manager's own file list,
 * archives by their first bytes and their tail without unpacking. The two progress counters are
 * passed by reference through the steps, and the total grows as work is discovered, so it is not
 * known in advance. Repair does not use the report: it asks for the list of missing files again.
 */
#include "game/IntegrityScan.h"

#include "foundation/GameFolderLayout.h"
#include "foundation/RiviviziConfig.h"
#include "game/VersionManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace integrity {

namespace {

constexpr qint64 kEndRecordSize = 22;
// 22 bytes of fixed record plus 65535, the largest value of the record's 16-bit comment length.
constexpr qint64 kTailWindow = 65557;   // end record plus the longest comment

// Why a listed version file failed, tested again on the file as it is now.
QString versionFileProblem(const DownloadJob& job)
{
    const QFileInfo info(job.dest);
    if (!info.exists())
        return QStringLiteral("文件缺失");
    // With no known size, or with the right one, only the hash can have failed. For an expected
    // 1000 bytes, a file of 1000 gets the checksum text and one of 400 the size text.
    if (job.size <= 0 || info.size() == job.size)
        return QStringLiteral("校验失败，SHA1 不匹配");
    return QStringLiteral("大小不符，下载不完整");
}

void scanVersion(const QString& id, const QString& gameDir, IntegrityReport& report, int& done, int& total,
                 const Progress& progress)
{
    // Raised before the report and done after it, so the first version shows as 0 of 1 while it is
    // being worked on.
    ++total;
    ++report.versions;
    if (progress)
        progress(done, total, QStringLiteral("版本 %1").arg(id));
    ++done;

    VersionManager& vm = *VersionManager::instance();
    // Without a description there is no file list to check against, so this becomes a warning and
    // not an issue.
    if (vm.resolvedJson(id).isEmpty()) {
        report.warnings.append(QStringLiteral("版本 %1 的描述文件缺失或损坏，无法核对它的文件清单").arg(id));
        return;
    }
    const int before = done;
    const QString checking = QStringLiteral("核对 %1 的文件").arg(id);
    QString error;
    const QList<DownloadJob> jobs = vm.missingFiles(
        id, gameDir,
        [&](int candidates) {
            // The callback's number is a running count for this version, so it is added to the
            // starting point: with before at 1 and 40 candidates, done becomes 41. The total is
            // lifted along with it so that the progress shown does not pass its end.
            done = before + candidates;
            if (progress) {
                total = std::max(total, done);
                progress(done, total, checking);
            }
        },
        true, &error);
    // When an error is set, the returned list is not used, even if it holds entries.
    if (!error.isEmpty()) {
        report.warnings.append(QStringLiteral("版本 %1：%2").arg(id, error));
        return;
    }
    for (const DownloadJob& job : jobs) {
        IntegrityIssue issue;
        issue.category = QStringLiteral("游戏文件");
        issue.versionId = id;
        issue.name = job.name.isEmpty() ? QFileInfo(job.dest).fileName() : job.name;
        issue.path = job.dest;
        issue.problem = versionFileProblem(job);
        issue.expectedSize = job.size;
        issue.repairable = true;
        report.issues.append(issue);
    }
}

} // namespace

QString archiveProblem(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("无法读取（权限或占用）");
    const qint64 size = file.size();
    if (size == 0)
        return QStringLiteral("空文件，下载未完成");
    if (size < kEndRecordSize)
        return QStringLiteral("文件过小，不是完整压缩包");
    const QByteArray head = file.read(4);
    if (head.size() < 4 || !head.startsWith("PK"))
        return QStringLiteral("不是有效的 jar / zip 文件");
    // An end record right at the start is how a zip without entries looks, so it counts as whole.
    if (head.at(2) == 5 && head.at(3) == 6)
        return QString();   // an archive that is only its end record
    if (head.at(2) != 3 || head.at(3) != 4)
        return QStringLiteral("压缩包头部损坏");

    // A file smaller than the window is read from its start: 5000 bytes give a window of 5000 and
    // a seek to 0.
    const qint64 window = std::min(size, kTailWindow);
    if (!file.seek(size - window))
        return QStringLiteral("无法读取（权限或占用）");
    const QByteArray tail = file.read(window);
    // Searches backwards because the end record is the last thing in a zip. It starts 22 bytes
    // before the end, the latest place a full record fits; a read shorter than that makes i
    // negative and the loop is skipped.
    for (qint64 i = tail.size() - kEndRecordSize; i >= 0; --i) {
        const char* p = tail.constData() + i;
        if (p[0] == 'P' && p[1] == 'K' && p[2] == 5 && p[3] == 6)
            return QString();
    }
    return QStringLiteral("压缩包不完整（缺结尾目录，多为下载中断）");
}

void checkArchives(const QString& folder, const QString& category, const QStringList& nameFilters,
                   IntegrityReport& report, int& done, int& total, const Progress& progress)
{
    const QDir dir(folder);
    // A folder that does not exist simply has no archives and is not reported.
    if (!dir.exists())
        return;
    const QFileInfoList files = dir.entryInfoList(nameFilters, QDir::Files, QDir::Name);
    for (const QFileInfo& info : files) {
        // Counts the archives examined, sound ones included.
        ++report.packs;
        ++total;
        if (progress)
            progress(done, total, info.fileName());
        ++done;
        const QString problem = archiveProblem(info.absoluteFilePath());
        if (problem.isEmpty())
            continue;
        IntegrityIssue issue;
        issue.category = category;
        issue.name = info.fileName();
        issue.path = info.absoluteFilePath();
        issue.problem = problem;
        report.issues.append(issue);
    }
}

IntegrityReport scan(const QStringList& versionIds, const Progress& progress)
{
    const RiviviziConfig& config = RiviviziConfig::instance();
    const QString gameDir = config.gameDir;
    const GameFolderLayout layout(gameDir);
    const QString javaPath = config.javaPath;

    IntegrityReport report;
    int done = 0;
    int total = 0;
    for (const QString& id : versionIds)
        scanVersion(id, gameDir, report, done, total, progress);

    // Disabled files are checked as well, since they can be switched on again by name.
    const QStringList jars{QStringLiteral("*.jar"), QStringLiteral("*.jar.disabled")};
    const QStringList zips{QStringLiteral("*.zip"), QStringLiteral("*.zip.disabled")};
    checkArchives(layout.modsDir(), QStringLiteral("模组"), jars, report, done, total, progress);
    checkArchives(layout.shaderPacksDir(), QStringLiteral("光影"), zips, report, done, total, progress);
    checkArchives(layout.resourcePacksDir(), QStringLiteral("资源包"), zips, report, done, total,
                  progress);

    // Blank text means no Java was chosen and raises no issue. Trimming serves the test only; the
    // issue shows the setting as it was entered.
    const QString java = javaPath.trimmed();
    if (!java.isEmpty()) {
        const QFileInfo info(java);
        if (!info.exists() || !info.isFile()) {
            IntegrityIssue issue;
            issue.category = QStringLiteral("运行环境");
            issue.name = QStringLiteral("Java 可执行文件");
            issue.path = javaPath;
            issue.problem = QStringLiteral("路径不存在，启动时无法使用");
            report.issues.append(issue);
        }
    }
    return report;
}

QList<DownloadJob> repairJobs(const QString& versionId)
{
    return VersionManager::instance()->missingFiles(versionId, RiviviziConfig::instance().gameDir, {}, false);
}

} // namespace integrity
