/*
 * Fetches a Java runtime and installs it below the game's runtime folder, one run at a time. A run
 * returns at once when that Java is already there; otherwise it finds a package, ranks its sources
 * by speed, tries them in turn and unpacks the first archive that passes its checksum. The mutex
 * keeps runs apart, while a cancel flag and a locked pointer to the active queue let the task
 * centre stop a run in progress. Each run ends with one finished signal and returns the
 * executable's path, or an empty string on failure or cancel.
 */
#include "game/JavaManager.h"

#include "foundation/AppThread.h"
#include "foundation/GameFolderLayout.h"
#include "foundation/JavaDetect.h"
#include "foundation/RiviviziConfig.h"
#include "foundation/SafeRemove.h"
#include "foundation/Tar.h"
#include "foundation/TaskCenter.h"
#include "foundation/Util.h"
#include "foundation/Zip.h"
#include "net/DownloadCenter.h"
#include "net/DownloadQueue.h"
#include "net/Probe.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtConcurrent>

#include <memory>

namespace {

constexpr int kProbeTimeMs = 1800;
constexpr qint64 kProbeBytes = 4 * 1024 * 1024;
constexpr int kMaxAttempts = 4;
// The limit for one source, 15 minutes, not for the whole run.
constexpr int kAttemptWaitMs = 900000;
constexpr int kSlowTickMs = 1200;
constexpr qint64 kSlowGraceMs = 6000;
constexpr double kMinWindowSeconds = 0.5;
constexpr double kSlowKiBPerSecond = 60.0;
constexpr int kSlowWindowsAllowed = 2;

QString sizeText(qint64 size)
{
    return size > 0 ? util::formatBytes(size) : QStringLiteral("未知大小");
}

bool onAppThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace

// Returns true at most once per watch, when the source should be given up. Both early returns
// leave lastBytes and lastMs alone, so a window that is too short is extended by the next tick
// instead of being lost.
bool SlowSourceWatch::tick(qint64 elapsedMs, qint64 bytes)
{
    if (elapsedMs < kSlowGraceMs)
        return false;
    const double dt = double(elapsedMs - lastMs) / 1000.0;
    if (dt < kMinWindowSeconds)
        return false;
    const qint64 moved = bytes - lastBytes;
    lastBytes = bytes;
    lastMs = elapsedMs;
    // 48 KiB in 1.2 s is 40 KiB/s and counts as slow; 72 KiB in the same time is exactly 60 and
    // does not.
    if (double(moved) / 1024.0 / dt < kSlowKiBPerSecond) {
        // The third slow window in a row trips this, since one good window sets the count back to
        // 0. The switched flag stays set, and attempt() reads it later to explain the failure.
        if (++slowWindows > kSlowWindowsAllowed && !switched) {
            switched = true;
            return true;
        }
    } else {
        slowWindows = 0;
    }
    return false;
}

// Everything one run works with; lives on the run's stack.
struct JavaManager::Run {
    int major = 0;
    QString type;      // "jre" or "jdk"
    QString typeUpper; // "JRE" or "JDK"
    JavaRequest request;
    JavaPackage package;
    QString runtimeDir;
    QString installDir;
    int taskId = 0;
    std::unique_ptr<QTemporaryDir> downloadDir; // private (0700), gone when the run ends
    QString archivePath;

    // Removes the finished archive and the partial file beside it, so the next source does not
    // find leftovers of the previous one.
    void dropArchive() const
    {
        QFile::remove(archivePath);
        QFile::remove(archivePath + QStringLiteral(".tdl-part"));
    }
};

JavaManager* JavaManager::instance()
{
    // The lambda initialises a static, so the connections are made exactly once, even when two
    // threads ask for the instance first.
    static JavaManager* manager = [] {
        static JavaManager m;
        DownloadCenter* center = DownloadCenter::instance();
        // With center as the receiver, a stage emitted on a worker thread is delivered on the
        // thread center lives in.
        connect(&m, &JavaManager::stageChanged, center, [center](const QString& msg) { center->setStage(msg); });
        // A refused second run never set a stage, so it leaves the running
        // one's stage alone.
        connect(&m, &JavaManager::finished, center, [center](bool, const QString&, const QString& msg) {
            if (msg != busyMessage())
                center->clearStage();
        });
        return &m;
    }();
    return manager;
}

bool JavaManager::download(int major, const QString& type, const QString& vendor)
{
    bool expected = false;
    // Test and set in one step: of two simultaneous calls only one sees false and starts a worker.
    // The flag covers this entry point only; direct calls of downloadSync are kept apart by the
    // mutex.
    if (!busy.compare_exchange_strong(expected, true))
        return false;
    QtConcurrent::run([this, major, type, vendor] {
        downloadSync(major, type, vendor);
        busy = false;
    });
    return true;
}

QString JavaManager::busyMessage()
{
    return QStringLiteral("Java 正在下载，请稍后再试");
}

QString JavaManager::downloadSync(int major, const QString& type, const QString& vendor)
{
    // A run elsewhere reports to the task centre through this thread, so the
    // application's thread must not sit waiting for it.
    if (onAppThread()) {
        if (!mutex.tryLock()) {
            emit finished(false, QString(), busyMessage());
            return QString();
        }
    } else {
        // A worker may wait its turn. If the earlier run installed the same Java, this one then
        // finds it in place and returns its path.
        mutex.lock();
    }
    // The finished signal is emitted inside this call, so slots connected directly run while the
    // mutex is still held.
    const QString path = runLocked(major, type, vendor, runtimeDir());
    mutex.unlock();
    return path;
}

QString JavaManager::runtimeDir()
{
    QString gameDir;
    // The setting is read on the application's thread. Capturing gameDir by reference relies on
    // the call returning only after the lambda has run.
    util::runOnAppThread([&gameDir] { gameDir = RiviviziConfig::instance().gameDir; });
    if (gameDir.isEmpty())
        gameDir = RiviviziConfig::defaultGameDir();
    // Through QDir, which drops a trailing "/" of the setting: a chosen Java
    // is told to be a downloaded one by this folder as its prefix.
    return GameFolderLayout(QDir(gameDir).path()).runtimeDir();
}

// Archives usually wrap the runtime in one top folder, so the first subfolder is searched, and dir
// itself only when it has none. A missing dir has no subfolders either and ends as an empty
// result. The suffix is appended directly and must bring its own separator.
QString JavaManager::findJavaExe(const QString& dir)
{
    const QStringList subs = QDir(dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort);
    const QString candidate = subs.isEmpty() ? QFileInfo(dir).absoluteFilePath()
                                             : QFileInfo(QDir(dir).filePath(subs.first())).absoluteFilePath();
    const QString exe = candidate + util::javaExecutableSuffix();
    return QFileInfo(exe).isFile() ? exe : QString();
}

bool JavaManager::queryTemurin(const JavaRequest& request, JavaPackage* package)
{
    return javavendor::queryTemurin(request, package);
}

bool JavaManager::queryZulu(const JavaRequest& request, JavaPackage* package)
{
    return javavendor::queryZulu(request, package);
}

bool JavaManager::queryLiberica(const JavaRequest& request, JavaPackage* package)
{
    return javavendor::queryLiberica(request, package);
}

bool JavaManager::queryCorretto(const JavaRequest& request, JavaPackage* package)
{
    return javavendor::queryCorretto(request, package);
}

void JavaManager::addSource(QList<QUrl>& sources, const QString& address)
{
    javavendor::addSource(sources, address);
}

// The caller must hold the mutex. Each path out emits finished, and once the task has begun, each
// path also finishes it.
QString JavaManager::runLocked(int major, const QString& type, const QString& vendor, const QString& runtimeFolder)
{
    Run run;
    run.major = major;
    // The type is taken back from the request, so folder names and texts use the form settled
    // there and not the caller's spelling.
    run.request = javavendor::requestFor(major, type);
    run.type = run.request.type;
    run.typeUpper = run.type.toUpper();
    run.runtimeDir = runtimeFolder;
    const QString folder = QStringLiteral("java-%1-%2").arg(major).arg(run.type);
    const QString legacy = QStringLiteral("temurin-%1-%2").arg(major).arg(run.type);
    run.installDir = QDir(run.runtimeDir).filePath(folder);
    // For Java 21 as a JRE the folder is java-21-jre. An existing temurin-21-jre is used only when
    // the first is absent, and a new download then replaces it under that same name.
    if (!QFileInfo(run.installDir).isDir() && QFileInfo(QDir(run.runtimeDir).filePath(legacy)).isDir())
        run.installDir = QDir(run.runtimeDir).filePath(legacy);

    const QString installed = findJavaExe(run.installDir);
    if (!installed.isEmpty()) {
        emit stageChanged(QStringLiteral("Java %1 %2 已安装，可直接使用").arg(major).arg(run.typeUpper));
        emit finished(true, installed, QStringLiteral("Java %1 %2 已安装，无需重复下载").arg(major).arg(run.typeUpper));
        return installed;
    }

    // Cleared before the handler is registered, because clearing it later could wipe out a cancel
    // that had just arrived.
    cancelRequested = false;
    TaskCenter& tasks = TaskCenter::instance();
    const QString downloadStep = QStringLiteral("下载 Java %1").arg(major);
    run.taskId = tasks.begin(QStringLiteral("下载 Java %1").arg(major),
                             {QStringLiteral("测速下载节点"), downloadStep, QStringLiteral("验证资源完整性"),
                              QStringLiteral("配置 Java %1").arg(major)},
                             true);
    tasks.setCancelHandler(run.taskId, [this] {
        // The flag is set before the queue is cancelled, so a cancel that finds no active queue is
        // still noticed at the next check.
        cancelRequested = true;
        cancelActiveQueue();
    });
    tasks.step(run.taskId, QStringLiteral("测速下载节点"));

    emit stageChanged(QStringLiteral("正在查询 Java %1 %2…").arg(major).arg(run.typeUpper));
    if (!javavendor::find(run.request, vendor, &run.package))
        return fail(run, QStringLiteral("没有找到 Java %1 %2 的安装包，换个版本或源试试").arg(major).arg(run.typeUpper));

    javavendor::completePackage(run.request, &run.package);
    // A size the vendor did not state is passed on as unknown (0), so the
    // download's size check has nothing wrong to hold the file against.
    if (run.package.size < 0)
        run.package.size = 0;
    run.downloadDir = std::make_unique<QTemporaryDir>();
    if (!run.downloadDir->isValid())
        return fail(run, QStringLiteral("下载失败：无法创建临时文件夹"));
    run.archivePath = QDir(run.downloadDir->path()).filePath(run.package.fileName);

    const QList<QUrl> sources = javavendor::sourcesOf(run.package);
    emit stageChanged(QStringLiteral("正在测速 %1 个下载源…").arg(sources.size()));
    tasks.stepDetail(run.taskId, QStringLiteral("%1 个源").arg(sources.size()));
    const QList<QUrl> ranked = probe::rank(sources, kProbeTimeMs, kProbeBytes);
    // A cancel during the vendor query or the speed test takes effect here, provided a package was
    // found.
    if (cancelRequested)
        return cancelled(run);

    tasks.step(run.taskId, downloadStep);
    QList<QUrl> order;
    QStringList seen;
    // Ranked sources come first, then those the ranking left out, each address once. With B ranked
    // and A, B, C known, the order becomes B, A, C.
    for (const QList<QUrl>* list : {&ranked, &sources}) {
        for (const QUrl& url : *list) {
            const QString text = url.toString();
            if (seen.contains(text))
                continue;
            seen << text;
            order << url;
        }
    }
    if (order.isEmpty())
        order << QUrl(run.package.url);

    // Six sources still give four attempts. The loop counts from 1 because n is also shown to the
    // player.
    const int count = std::min<int>(order.size(), kMaxAttempts);
    QString lastError;
    for (int n = 1; n <= count; ++n) {
        const Attempt result = attempt(run, order.at(n - 1), n, count, &lastError);
        if (result == Attempt::Ok)
            return install(run);
        if (result == Attempt::Cancelled)
            return cancelled(run);
    }
    return fail(run, QStringLiteral("下载失败：") + lastError);
}

// Tries one source from start to end. Failed leaves the reason in error and no archive behind, so
// the caller can go on to the next; Ok leaves the checked archive in place for install().
JavaManager::Attempt JavaManager::attempt(Run& run, const QUrl& source, int n, int count, QString* error)
{
    TaskCenter& tasks = TaskCenter::instance();
    const QString host = source.host();
    const QString nText = QString::number(n);
    const QString countText = QString::number(count);
    emit stageChanged(QStringLiteral("从 %1 下载 %2（%3 · 源 %4/%5）")
                          .arg(host, run.package.fileName, sizeText(run.package.size), nText, countText));
    tasks.stepDetail(run.taskId, QStringLiteral("%1 · 源 %2/%3").arg(host, nText, countText));

    auto queue = std::make_unique<DownloadQueue>();
    queue->title = QStringLiteral("下载 Java %1").arg(run.major);
    DownloadJob job;
    job.url = source;
    job.dest = run.archivePath;
    job.size = run.package.size;
    job.name = run.package.fileName;
    queue->addJob(job);

    qint64 received = 0;
    const int taskId = run.taskId;
    connect(queue.get(), &DownloadQueue::progress, this,
            [this, &received, taskId](int, int, qlonglong bytesDone, qlonglong bytesTotal) {
                received = bytesDone;
                emit progress(bytesDone, bytesTotal);
                // A total of 0 is reported as 0 percent, which also avoids dividing by it.
                TaskCenter::instance().stepPercent(taskId, bytesTotal > 0 ? int(bytesDone * 100 / bytesTotal) : 0);
            },
            Qt::DirectConnection);

    SlowSourceWatch watch;
    QElapsedTimer clock;
    clock.start();
    // The timer belongs to this thread, so the speed is checked only while this thread processes
    // events.
    QTimer timer;
    timer.setInterval(kSlowTickMs);
    DownloadQueue* q = queue.get();
    connect(&timer, &QTimer::timeout, [this, &watch, &clock, &received, q] {
        slowSourceCheck(watch, clock.elapsed(), received, q);
    });
    timer.start();

    // Registered before the start so that a cancel can reach the queue from its first moment.
    setActiveQueue(q);
    q->start(1);
    // start() resets the queue's cancel flags, so a cancel that came between
    // the two lines above is passed on again.
    if (cancelRequested)
        q->cancel();
    const bool ended = q->wait(kAttemptWaitMs);
    // Withdrawn before the queue is destroyed, on each path, so that cancelActiveQueue cannot call
    // into a deleted object. The timer's slot holds the same pointer and is stopped for the same
    // reason.
    setActiveQueue(nullptr);
    timer.stop();

    // A cancel outranks a finished download: even a complete archive is dropped.
    if (cancelRequested) {
        queue.reset();
        run.dropArchive();
        return Attempt::Cancelled;
    }

    const bool fetched = ended && !q->rows.isEmpty() && q->rows.first().state == DownloadQueue::TaskRow::Done;
    if (fetched && javavendor::matchesChecksum(run.archivePath, run.package))
        return Attempt::Ok;

    // Tested first because the slow check cancelled the queue itself, and the queue's own error
    // would not name the real cause.
    if (watch.switched)
        *error = QStringLiteral("%1 速度过低（<60 KB/s），已切源").arg(host);
    else if (q->rows.isEmpty())
        *error = QStringLiteral("下载未开始");
    else if (fetched)
        *error = QStringLiteral("%1 的安装包与官方校验值不符").arg(host);
    else
        *error = q->rows.first().error;
    // The error text had to be read from the queue's rows before this, since q dangles from here
    // on.
    queue.reset();
    run.dropArchive();
    emit stageChanged(QStringLiteral("这个源不行，换下一个…"));
    return Attempt::Failed;
}

void JavaManager::slowSourceCheck(SlowSourceWatch& watch, qint64 elapsedMs, qint64 bytes, DownloadQueue* queue)
{
    // Cancels the queue without setting cancelRequested, so attempt() takes it as a failed source
    // and the run goes on with the next one.
    if (watch.tick(elapsedMs, bytes))
        queue->cancel();
}

// Unpacks into a hidden folder beside the target and moves it into place
// only once its Java starts, so a broken or partial unpack is never taken
// for an installed runtime.
QString JavaManager::install(Run& run)
{
    TaskCenter& tasks = TaskCenter::instance();
    tasks.step(run.taskId, QStringLiteral("验证资源完整性"));
    emit stageChanged(QStringLiteral("正在解压…"));

    util::ensureDir(run.runtimeDir);
    // Being in the same folder as the target keeps the later move a plain rename. The folder
    // deletes itself on each failure return below.
    QTemporaryDir staging(QDir(run.runtimeDir).filePath(QStringLiteral(".%1-XXXXXX").arg(QFileInfo(run.installDir).fileName())));
    if (!staging.isValid())
        return fail(run, QStringLiteral("解压失败：无法在 %1 中创建文件夹").arg(run.runtimeDir));

    QString error;
    if (run.package.fileName.endsWith(QLatin1String(".zip"))) {
        if (!util::extractZip(run.archivePath, staging.path(), false, &error))
            return fail(run, error);
    } else if (!util::extractTarGz(run.archivePath, staging.path(), &error)) {
        return fail(run, QStringLiteral("解压失败：") + error);
    }

    const QString unpacked = findJavaExe(staging.path());
    if (unpacked.isEmpty())
        return fail(run, QStringLiteral("解压后未找到 java 可执行文件"));
    // Starting the unpacked Java also catches an archive that is intact but built for another
    // system.
    if (util::probeJava(unpacked).major <= 0)
        return fail(run, QStringLiteral("解压后的 java 无法运行"));

    // The old folder goes only after the new Java has started. It has to go, because a rename does
    // not replace a folder that has files in it.
    util::removeTree(run.installDir);
    // A temporary folder is open to its owner only; the runtime takes over the permissions of the
    // folder around it.
    QFile::setPermissions(staging.path(), QFile::permissions(run.runtimeDir));
    if (!QDir().rename(staging.path(), run.installDir))
        return fail(run, QStringLiteral("无法把 Java 放入 %1").arg(run.installDir));
    // The folder now lives under its final name, so the temporary object must no longer try to
    // delete it.
    staging.setAutoRemove(false);
    // Looked up again because the path found earlier pointed into the staging folder.
    const QString exe = findJavaExe(run.installDir);

    tasks.step(run.taskId, QStringLiteral("配置 Java %1").arg(run.major));
    run.dropArchive();
    util::clearJavaCache();
    tasks.finish(run.taskId, true, QString());
    emit finished(true, exe,
                  QStringLiteral("%1 %2 就绪（%3）").arg(run.typeUpper).arg(run.major).arg(run.package.vendorName));
    return exe;
}

// Needs a task that has begun. The archive is not removed here: it lies in the run's temporary
// folder, which is deleted along with the run.
QString JavaManager::fail(Run& run, const QString& message)
{
    TaskCenter::instance().finish(run.taskId, false, message);
    emit finished(false, QString(), message);
    return QString();
}

QString JavaManager::cancelled(Run& run)
{
    TaskCenter::instance().finish(run.taskId, false, QStringLiteral("已结束"));
    emit finished(false, QString(), QStringLiteral("已取消"));
    return QString();
}

void JavaManager::setActiveQueue(DownloadQueue* queue)
{
    QMutexLocker lock(&m_queueLock);
    activeQueue = queue;
}

void JavaManager::cancelActiveQueue()
{
    // Held across the cancel call, so attempt() cannot withdraw and destroy the queue while it is
    // being cancelled. Between attempts the pointer is null and the flag alone carries the
    // request.
    QMutexLocker lock(&m_queueLock);
    if (DownloadQueue* q = activeQueue.load())
        q->cancel();
}
