/*
 * Runs download, repair and integrity checks without a window, each printing its figures and
 * returning an exit code. The speed, batch and integrity modes return when their work is through,
 * while the repair mode enters the event loop and gets its code from the handlers that end it. The
 * speed test shares a clock and the last printed megabyte with its progress callback through
 * file-level variables, because that callback is a plain function. The batch test judges itself by
 * the totals of the DownloadCenter singleton.
 */
#include "devtools/DownloadTestModes.h"

#include "devtools/TestFolder.h"
#include "foundation/EnvSwitches.h"
#include "foundation/RiviviziConfig.h"
#include "foundation/Trace.h"
#include "game/IntegrityScan.h"
#include "game/VersionManager.h"
#include "net/Download.h"
#include "net/DownloadCenter.h"
#include "net/DownloadQueue.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <cstdio>
#include <memory>

namespace devmode {

namespace {

QElapsedTimer g_speedClock;
// The last whole megabyte printed; -1 stands for none, so that 0 MB gets a line too. The atomic
// exchange lets just one of several simultaneous callers with the same new figure print it.
std::atomic<qint64> g_lastSpeedMb{-1};

// The bytes live until the end of the full expression, so constData() of the result can be used
// inside a print call but must not be kept.
QByteArray local(const QString& text)
{
    return text.toLocal8Bit();
}

// A whole number for a required value: false when it is not one.
bool parseRequired(const QString& text, qint64* out)
{
    // Base 10 without a range check: "12" gives 12, while "12k" and an empty text fail and leave
    // 0.
    bool ok = false;
    *out = text.toLongLong(&ok, 10);
    return ok;
}

} // namespace

void printDownloadSpeed(qint64 done, qint64 /*total*/)
{
    const qint64 mb = done / 1048576;
    // Reports that stay within the same megabyte are dropped, which keeps the output to one line
    // per step.
    if (g_lastSpeedMb.exchange(mb) == mb)
        return;
    // The minimum of 1 ms avoids a division by zero. The rate counts millions of bytes: 10485760
    // bytes after 2 seconds print as 10 MB and 5.2 MB/s.
    const double seconds = qMax<qint64>(g_speedClock.elapsed(), 1) / 1000.0;
    util::trace("  %lld MB  %.1f MB/s\n", static_cast<long long>(mb), done / 1e6 / seconds);
    std::fflush(stderr);
}

int runDownloadSpeed(const SwitchArgs& args)
{
    const QString url = args.value(QStringLiteral("--dlspeed"));
    if (url.isEmpty()) {
        std::fputs("用法：--dlspeed <url>\n", stderr);
        return 2;
    }
    const qint64 size = args.number(QStringLiteral("--bytes"), 1, -1);
    const QString folder = testFolder();
    if (folder.isEmpty())
        return 1;
    const QString dest = folder + QStringLiteral("/tessel-dlspeed.bin");
    QFile::remove(dest);
    // Both must be reset before the download begins, as the callback reads them. Otherwise a
    // second run in one process would count its time from the first.
    g_lastSpeedMb.store(-1);
    g_speedClock.start();
    QString error;
    const bool ok = net::download(QUrl(url), dest, QString(), size, printDownloadSpeed, &error,
                                  !args.has(QStringLiteral("--no-mirror")), nullptr);
    util::trace("ok=%d %s  %lld ms\n", ok ? 1 : 0, local(error).constData(),
                 static_cast<long long>(g_speedClock.elapsed()));
    return ok ? 0 : 1;
}

void batchStatusTick(const QElapsedTimer& elapsed)
{
    DownloadCenter* center = DownloadCenter::instance();
    util::trace("[batch] %5lldms done=%lld total=%lld files=%d/%d net=%lld speed=%lld B/s\n",
                 static_cast<long long>(elapsed.elapsed()), static_cast<long long>(center->doneBytes()),
                 static_cast<long long>(center->totalBytes()), center->finishedCount(), center->taskCount(),
                 static_cast<long long>(center->netBytes()), static_cast<long long>(center->speed()));
    std::fflush(stderr);
}

int runDownloadBatch(const SwitchArgs& args)
{
    const QString sw = QStringLiteral("--dlbatch");
    qint64 count = 0;
    qint64 size = 0;
    // An unparsable count or size would run nothing and report success.
    if (!args.hasValues(sw, 3) || !parseRequired(args.value(sw, 2), &count) ||
        !parseRequired(args.value(sw, 3), &size)) {
        std::fputs("用法: --dlbatch <base-url> <count> <size>\n", stderr);
        return 2;
    }
    const QString base = args.value(sw, 1);
    const QString root = testFolder();
    // Checked before the subfolder is appended, because an empty root would give /tessel-dlbatch
    // at the top of the file system.
    if (root.isEmpty())
        return 1;
    const QString folder = root + QStringLiteral("/tessel-dlbatch");
    QDir().mkpath(folder);
    // With the switch set, the numbered files of an earlier run stay in place.
    if (!qEnvironmentVariableIsSet(envswitch::kDlKeep))
        removeNumberedTestFiles(folder);

    auto queue = std::make_unique<DownloadQueue>();
    queue->title = QStringLiteral("批量小文件 %1 个").arg(count);
    for (qint64 i = 0; i < count; ++i) {
        DownloadJob job;
        job.url = QUrl(base + QStringLiteral("/f%1.bin").arg(i));
        job.dest = folder + QStringLiteral("/f%1.bin").arg(i);
        job.size = size;
        queue->addJob(job);
    }
    QElapsedTimer elapsed;
    elapsed.start();
    auto status = std::make_unique<QTimer>();
    status->setInterval(500);
    // The clock is captured by reference. That holds because the timer is declared after it and so
    // is destroyed before it, on top of being stopped below.
    QObject::connect(status.get(), &QTimer::timeout, [&elapsed] { batchStatusTick(elapsed); });
    status->start();
    queue->start(RiviviziConfig::instance().threads);
    queue->wait(-1);
    status->stop();

    DownloadCenter* center = DownloadCenter::instance();
    // 100 files of 2048 bytes want 204800. The received and the done bytes must both match
    // exactly, so one byte more or less in either gives ok=0. The totals belong to the whole
    // process, so other downloads counted there would upset the comparison.
    const qint64 want = count * size;
    const bool ok = want == center->netBytes() && want == center->doneBytes() &&
                    center->finishedCount() == center->taskCount();
    util::trace("[batch] FINISHED %lldms ok=%d net=%lld want=%lld done=%lld total=%lld files=%d/%d\n",
                 static_cast<long long>(elapsed.elapsed()), ok ? 1 : 0,
                 static_cast<long long>(center->netBytes()), static_cast<long long>(want),
                 static_cast<long long>(center->doneBytes()), static_cast<long long>(center->totalBytes()),
                 center->finishedCount(), center->taskCount());
    return ok ? 0 : 1;
}

void printRepairStage(const QString& text)
{
    util::trace("[repair] %s\n", local(text).constData());
    std::fflush(stderr);
}

void onRepairFinished(bool ok, int fixed, const QString& error)
{
    util::trace("[repair] FINISHED ok=%d fixed=%d err=%s\n", ok ? 1 : 0, fixed, local(error).constData());
    std::fflush(stderr);
    // A failed repair is never reported as success.
    const int code = ok ? 0 : 1;
    // The exit comes 200 ms later through the event loop, so events already queued are still
    // handled. The code becomes the result of exec() in runRepairTest.
    QTimer::singleShot(200, QCoreApplication::instance(), [code] { QCoreApplication::exit(code); });
}

void startRepairTest(const QString& versionId)
{
    VersionManager::instance()->repairVersion(versionId);
}

void repairTimeout()
{
    util::trace("[repair] TIMEOUT\n");
    std::fflush(stderr);
    // Ends the exec() in runRepairTest, which then returns this 1.
    QCoreApplication::exit(1);
}

int runRepairTest(const SwitchArgs& args)
{
    const QString id = args.value(QStringLiteral("--repairtest"));
    if (id.isEmpty()) {
        std::fputs("用法: --repairtest <version-id>\n", stderr);
        return 2;
    }
    VersionManager* manager = VersionManager::instance();
    // Connected before the repair is scheduled, so no stage or result can be missed.
    QObject::connect(manager, &VersionManager::repairStage, manager, printRepairStage);
    QObject::connect(manager, &VersionManager::repairFinished, manager, onRepairFinished);
    QCoreApplication* app = QCoreApplication::instance();
    // The repair starts from inside the running loop, since an exit() called before exec() would
    // have no effect. Both timers count from here, which leaves the repair 45000 - 200 = 44800 ms.
    QTimer::singleShot(200, app, [id] { startRepairTest(id); });
    QTimer::singleShot(45000, app, repairTimeout);
    return QCoreApplication::exec();
}

int runIntegrityTest(const SwitchArgs& args)
{
    const QString sw = QStringLiteral("--integritytest");
    if (!args.hasValues(sw, 2)) {
        std::fputs("用法: --integritytest <game-dir> <version-id>\n", stderr);
        return 2;
    }
    RiviviziConfig::instance().gameDir = args.value(sw, 1);   // in memory only
    const IntegrityReport report = integrity::scan(QStringList{args.value(sw, 2)}, integrity::Progress());
    // The counts come first, then a line marked "-" for each issue and one marked "!" for each
    // warning, all on standard output.
    std::fprintf(stdout, "[integrity] versions=%d packs=%d issues=%d warnings=%d\n", report.versions,
                 report.packs, static_cast<int>(report.issues.size()), static_cast<int>(report.warnings.size()));
    for (const IntegrityIssue& issue : report.issues) {
        std::fprintf(stdout, "  - [%s] %s | %s | fixable=%d | %s\n", local(issue.category).constData(),
                     local(issue.name).constData(), local(issue.problem).constData(), issue.repairable ? 1 : 0,
                     local(issue.path).constData());
    }
    for (const QString& warning : report.warnings)
        std::fprintf(stdout, "  ! %s\n", local(warning).constData());
    std::fflush(stdout);
    // Issues found do not change the exit code. 0 says that the scan ran, and the counts in the
    // first line tell what it found.
    return 0;
}

} // namespace devmode
