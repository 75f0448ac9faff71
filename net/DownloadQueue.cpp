#include "net/DownloadQueue.h"

#include "foundation/EnvSwitches.h"
#include "foundation/Trace.h"
#include "net/CurlBatch.h"
#include "net/DownloadCenter.h"
#include "foundation/Util.h"
#include "net/Download.h"
#include "net/DownloadRunnable.h"
#include "net/DownloadSettings.h"
#include "net/ExistingFile.h"
#include "net/Http.h"
#include "net/Probe.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace {

constexpr qint64 kSmallFileMax = 65536;
constexpr int kBatchThreshold = 40;
constexpr int kFilesPerSlice = 500;

// The integer value of an environment variable clamped to lo..hi; a value
// that does not parse counts as 0.
int envClamped(const char* name, int lo, int hi)
{
    return std::clamp(qEnvironmentVariableIntValue(name), lo, hi);
}

} // namespace

int DownloadQueue::effectiveConcurrency(int conc)
{
    return qEnvironmentVariableIsSet(envswitch::kConc) ? envClamped(envswitch::kConc, 1, 512) : conc;
}

int DownloadQueue::batchConcurrency(int conc)
{
    return qEnvironmentVariableIsSet(envswitch::kBatchConc) ? envClamped(envswitch::kBatchConc, 1, 256)
                                                           : std::clamp(2 * conc, 24, 128);
}

int DownloadQueue::batchPerHost(int batchConc)
{
    if (qEnvironmentVariableIsSet(envswitch::kBatchHost))
        return envClamped(envswitch::kBatchHost, 1, 64);
    return batchConc <= 38 ? 12 : batchConc / 3;
}

// Many threads for small files, few for large ones that already open several
// connections each.
int DownloadQueue::poolThreads(qint64 averageSize, int conc)
{
    int threads;
    if (averageSize >= 1 && averageSize < 512 * 1024)
        threads = std::min(2 * conc, 64);
    else if (averageSize >= 512 * 1024 && averageSize < 4 * 1024 * 1024)
        threads = std::min(conc, 32);
    else
        threads = std::min(conc, 20);
    return std::max(1, threads);
}

// One slice per 500 files, at most one per two cores and four in all.
int DownloadQueue::batchSlices(int files)
{
    const int cores = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    return std::clamp(std::min(files / kFilesPerSlice, cores / 2), 1, 4);
}

bool DownloadQueue::batchAllowed()
{
    return qgetenv(envswitch::kBatch) != "0";
}

void DownloadQueueShared::post(std::function<void(DownloadQueue*)> fn)
{
    QMutexLocker locker(&lock);
    if (!alive.load() || !queue)
        return;
    DownloadQueue* target = queue;
    QMetaObject::invokeMethod(
        target, [target, fn = std::move(fn)] { fn(target); }, Qt::QueuedConnection);
}

DownloadQueue::DownloadQueue(QObject* parent)
    : QObject(parent)
    , m_shared(std::make_shared<DownloadQueueShared>())
    , progressTimer(this)
    , cancelWatchdog(this)
    , cancelled(m_shared->cancelled)
    , abort(m_shared->abort)
    , bytesDone(m_shared->bytesDone)
{
    m_shared->queue = this;
    // Its figures travel to the GUI thread in queued signals.
    static const int figuresType = qRegisterMetaType<TransferFigures>("TransferFigures");
    Q_UNUSED(figuresType);
    pool.setMaxThreadCount(64);
    progressTimer.setInterval(120);
    connect(&progressTimer, &QTimer::timeout, this, &DownloadQueue::onProgressTick);
    cancelWatchdog.setInterval(1200);
    cancelWatchdog.setSingleShot(true);
    connect(&cancelWatchdog, &QTimer::timeout, this, &DownloadQueue::onCancelWatchdog);
}

DownloadQueue::~DownloadQueue()
{
    progressTimer.stop();
    cancelWatchdog.stop();
    m_shared->cancelledBeforeDelete = m_shared->cancelled.load() != 0;
    cancel();
    pool.waitForDone(30000);
    batchPool.waitForDone(30000);
    QMutexLocker locker(&m_shared->lock);
    m_shared->alive = false;
    m_shared->queue = nullptr;
}

void DownloadQueue::addJob(const DownloadJob& job)
{
    jobs.append(job);
    TaskRow row;
    row.name = job.name.isEmpty() ? QFileInfo(job.dest).fileName() : job.name;
    row.dest = job.dest;
    row.url = job.url;
    row.sha1 = job.sha1;
    row.size = std::max<qint64>(job.size, 0);
    rows.append(row);
}

void DownloadQueue::addJobs(const QList<DownloadJob>& list)
{
    for (const DownloadJob& job : list)
        addJob(job);
}

void DownloadQueue::start(int conc)
{
    DownloadCenter::instance()->watch(this);

    conc = effectiveConcurrency(conc);

    finishEmitted = false;
    total = jobs.size();
    finishedCount = 0;
    failed = 0;
    bytesDone = 0;
    cancelled = 0;
    abort = false;
    bytesTotal = 0;
    m_reported = QVector<bool>(total, false);
    m_followers.clear();

    if (total == 0) {
        running = false;
        finishEmitted = true;
        emit finished(0, false);
        return;
    }
    running = true;

    // Destinations are deleted before they are fetched, so only clean absolute
    // paths are taken (callers build them through the path-confinement helper); a path named twice is fetched once and its other rows
    // follow that result.
    static const QString refusedText = QStringLiteral("目标路径无效");
    QHash<QString, int> leaderOf;
    QVector<int> small, rest, refused, badAddress;
    for (int i = 0; i < total; ++i) {
        const DownloadJob& job = jobs.at(i);
        if (!net::isConfinedDestination(job.dest)) {
            refused.append(i);
            continue;
        }
        if (!net::isHttpAddress(job.url)) {
            badAddress.append(i);
            continue;
        }
        const auto leader = leaderOf.constFind(job.dest);
        if (leader != leaderOf.constEnd()) {
            m_followers[leader.value()].append(i);
            continue;
        }
        leaderOf.insert(job.dest, i);
        if (job.size > 0)
            bytesTotal += job.size;
        // The batch engine does not judge where redirects led.
        if (job.size >= 1 && job.size <= kSmallFileMax && !job.acceptFinalAddress)
            small.append(i);
        else
            rest.append(i);
    }
    for (int i : qAsConst(refused)) {
        util::trace("[queue] refused destination %s\n", qPrintable(jobs.at(i).dest));
        postRowState(m_shared, i, false, refusedText);
        postJobDone(m_shared, i, false, jobs.at(i).dest, refusedText);
    }
    for (int i : qAsConst(badAddress)) {
        const QString text = net::unsupportedAddressText(jobs.at(i).url);
        postRowState(m_shared, i, false, text);
        postJobDone(m_shared, i, false, jobs.at(i).dest, text);
    }

    if (!batchAllowed() || small.size() < kBatchThreshold) {
        rest += small;
        batchMode = false;
        progressTimer.start();
        m_shared->connections = pool.maxThreadCount();
        runPool(rest, conc);
        return;
    }
    batchMode = true;
    progressTimer.start();
    batchConc = batchConcurrency(conc);
    const int bc = batchConc;
    m_shared->connections = bc;
    batchPool.setMaxThreadCount(1);
    const std::shared_ptr<DownloadQueueShared> shared = m_shared;
    batchPool.start([this, shared, small, rest, bc, conc] {
        runBatch(small, bc);
        if (rest.isEmpty())
            return;
        if (shared->cancelled.load()) {
            shared->post([rest](DownloadQueue* q) {
                static const QString text = QStringLiteral("已取消");
                for (int i : rest) {
                    postRowState(q->m_shared, i, false, text);
                    postJobDone(q->m_shared, i, false, q->jobs.at(i).dest, text);
                }
            });
        } else {
            // The large files begin only after the whole batch has ended.
            shared->post([rest, conc](DownloadQueue* q) { q->runPool(rest, conc); });
        }
    });
}

void DownloadQueue::runPool(const QVector<int>& indices, int conc)
{
    if (indices.isEmpty())
        return;
    qint64 sum = 0;
    for (int i : indices)
        sum += std::max<qint64>(jobs.at(i).size, 0);
    pool.setMaxThreadCount(poolThreads(sum / indices.size(), conc));
    if (!batchMode)
        m_shared->connections = pool.maxThreadCount();

    QVector<int> order = indices;
    std::stable_sort(order.begin(), order.end(),
                     [this](int a, int b) { return jobs.at(a).size > jobs.at(b).size; });
    for (int i : qAsConst(order))
        pool.start(new DownloadRunnable(this, m_shared, jobs.at(i), i), 0);
}

namespace {

// One run of the batch engine over some rows of a queue, on the batch
// thread: what each position (an entry of the index list) came to and the
// bytes counted for it, the servers' failures, and the steps of the run.
class BatchRun {
public:
    BatchRun(const QList<DownloadJob>& jobs, const QVector<int>& indices, std::shared_ptr<DownloadQueueShared> shared)
        : m_jobs(jobs), m_indices(indices), m_shared(std::move(shared)), m_count(indices.size()),
          m_result(static_cast<size_t>(m_count), Open), m_serverErrors(static_cast<size_t>(m_count)),
          m_counted(static_cast<size_t>(m_count), 0)
    {
    }

    // Files already valid end here; the others become the engine's items.
    std::vector<curlbatch::BatchItem> itemsToFetch();
    // The engine over the items; the positions it could not fetch, sorted.
    std::vector<int> fetch(std::vector<curlbatch::BatchItem> items, int conc);
    // One more attempt for what the engine could not fetch.
    void retry(const std::vector<int>& failedPositions);
    // The end of every row.
    void reportEnds();

private:
    enum Result { Open, Success, Failure };

    const DownloadJob& jobAt(int pos) const { return m_jobs.at(m_indices[pos]); }
    bool cancelled() const { return m_shared->cancelled.load() != 0; }
    void raiseTo(int pos, qint64 bytes);
    void arrived(int pos);
    void runSlice(std::vector<curlbatch::BatchItem>& items, int conc, int slices, std::vector<int>& failed);
    // Keeps the failure of the file's server, if it has one; true when a
    // retry cannot help: the certificate failed, or the server could not be
    // reached and every other source is marked unreachable too.
    bool serverHopeless(int pos, bool useMirror);
    // net::download for the file, with its row's outcome.
    void downloadAlone(int pos);

    const QList<DownloadJob>& m_jobs;
    const QVector<int>& m_indices;
    const std::shared_ptr<DownloadQueueShared> m_shared;
    const int m_count;
    std::vector<Result> m_result;
    std::vector<QString> m_serverErrors;   // the server's failure, in Chinese
    std::vector<qint64> m_counted;
    curlbatch::HostBook m_hosts;
};

void BatchRun::raiseTo(int pos, qint64 bytes)
{
    if (bytes > m_counted[pos]) {
        m_shared->bytesDone += bytes - m_counted[pos];
        m_counted[pos] = bytes;
    }
}

// A fetched file reports its bytes before it ends: a row that ends without
// any bytes counts as found on disk.
void BatchRun::arrived(int pos)
{
    const qint64 size = jobAt(pos).size;
    raiseTo(pos, size);
    DownloadQueue::postRowBytes(m_shared, m_indices[pos], size);
    DownloadQueue::postRowState(m_shared, m_indices[pos], true, QString());
}

std::vector<curlbatch::BatchItem> BatchRun::itemsToFetch()
{
    std::vector<curlbatch::BatchItem> items;
    items.reserve(m_count);
    for (int pos = 0; pos < m_count; ++pos) {
        const DownloadJob& job = jobAt(pos);
        const net::ExistingFile there = net::inspectDestination(job.dest, job.sha1, job.size);
        if (there == net::ExistingFile::Valid) {
            m_result[pos] = Success;
            DownloadQueue::postRowState(m_shared, m_indices[pos], true, QString());
            continue;
        }
        // A damaged file stays until the batch renames its replacement over it.
        curlbatch::BatchItem item;
        item.url = job.url.toString().toStdString();
        item.dest = job.dest.toStdString();
        item.sha1 = job.sha1.toStdString();
        item.size = job.size;
        item.index = pos;
        item.publicAddressesOnly = job.publicAddressesOnly;
        items.push_back(std::move(item));
    }
    return items;
}

// Positions are disjoint between slices, so each slice's callbacks touch
// only their own entries of m_counted and m_result.
void BatchRun::runSlice(std::vector<curlbatch::BatchItem>& items, int conc, int slices, std::vector<int>& failed)
{
    curlbatch::Callbacks callbacks;
    callbacks.onProgress = [this](int pos, int64_t bytes) {
        if (pos < 0 || pos >= m_count || bytes <= m_counted[pos])
            return;
        raiseTo(pos, bytes);
        DownloadQueue::postRowBytes(m_shared, m_indices[pos], bytes);
    };
    callbacks.onDone = [this, &failed](int pos, bool ok, const std::string& error) {
        if (pos < 0 || pos >= m_count)
            return;
        if (ok) {
            m_result[pos] = Success;
            arrived(pos);
        } else {
            failed.push_back(pos);
            DownloadQueue::postRowState(m_shared, m_indices[pos], false, QString::fromStdString(error));
        }
    };
    const std::shared_ptr<DownloadQueueShared> shared = m_shared;
    const std::function<bool()> isCancelled = [shared] { return shared->cancelled.load() != 0; };
    const int sliceConc = std::max(1, conc / slices);
    curlbatch::run(items, sliceConc, &callbacks, isCancelled, std::max(1, DownloadQueue::batchPerHost(conc) / slices),
                   2, &m_hosts);
}

std::vector<int> BatchRun::fetch(std::vector<curlbatch::BatchItem> items, int conc)
{
    std::vector<int> failedPositions;
    if (items.empty())
        return failedPositions;
    // One multi handle keeps its thread busy writing, hashing and renaming
    // every file; a large batch runs as slices side by side, each a multi
    // handle of its own with its share of the connections.
    const int slices = DownloadQueue::batchSlices(static_cast<int>(items.size()));
    std::vector<std::vector<curlbatch::BatchItem>> sliceItems(static_cast<size_t>(slices));
    for (size_t i = 0; i < items.size(); ++i)
        sliceItems[i % static_cast<size_t>(slices)].push_back(std::move(items[i]));
    std::vector<std::vector<int>> sliceFailed(static_cast<size_t>(slices));
    auto runOne = [&](int slice) {
        runSlice(sliceItems[static_cast<size_t>(slice)], conc, slices, sliceFailed[static_cast<size_t>(slice)]);
    };
    std::vector<std::thread> helpers;
    for (int slice = 1; slice < slices; ++slice) {
        try {
            helpers.emplace_back(runOne, slice);
        } catch (const std::system_error&) {
            runOne(slice);   // no thread to be had: this one runs it after all
        }
    }
    runOne(0);
    for (std::thread& helper : helpers)
        helper.join();
    for (const std::vector<int>& failedHere : sliceFailed)
        failedPositions.insert(failedPositions.end(), failedHere.begin(), failedHere.end());
    std::sort(failedPositions.begin(), failedPositions.end());
    return failedPositions;
}

bool BatchRun::serverHopeless(int pos, bool useMirror)
{
    const DownloadJob& job = jobAt(pos);
    bool certificate = false;
    const std::string serverError =
        m_hosts.failure(curlbatch::HostBook::serverOf(job.url.toString().toStdString()), &certificate);
    if (serverError.empty())
        return false;
    m_serverErrors[static_cast<size_t>(pos)] = QString::fromStdString(serverError);
    if (certificate)
        return true;
    for (const QUrl& source : net::downloadSources(job.url, true, useMirror)) {
        if (!probe::isUnreachable(source))
            return false;
    }
    return true;
}

void BatchRun::downloadAlone(int pos)
{
    const DownloadJob& job = jobAt(pos);
    QString error;
    bool ok = false;
    try {
        ok = net::download(job.url, job.dest, job.sha1, job.size, {}, &error, true, &m_shared->abort, {},
                           job.publicAddressesOnly);
    } catch (...) {
        ok = false;
        error = QStringLiteral("重试异常");
    }
    if (ok) {
        m_result[pos] = Success;
        arrived(pos);
    } else {
        m_result[pos] = Failure;
        DownloadQueue::postRowState(m_shared, m_indices[pos], false, error);
    }
}

// Through the single-file path with its mirrors; not for a server whose
// certificate failed, nor for one that could not be reached when no other
// source is left to try.
void BatchRun::retry(const std::vector<int>& failedPositions)
{
    const bool useMirror = net::downloadSettings().useBmclapi;
    for (int pos : failedPositions) {
        if (cancelled())
            break;
        if (m_result[pos] == Success)
            continue;
        if (serverHopeless(pos, useMirror))
            m_result[pos] = Failure;
        else
            downloadAlone(pos);
    }
}

// A file whose server failed keeps that reason (a certificate that did not
// verify, a server that could not be reached).
void BatchRun::reportEnds()
{
    const bool wasCancelled = cancelled();
    for (int pos = 0; pos < m_count; ++pos) {
        const bool ok = m_result[pos] == Success;
        const QString& reason = m_serverErrors[static_cast<size_t>(pos)];
        const QString text = ok             ? QString()
                             : wasCancelled ? QStringLiteral("已取消")
                             : reason.isEmpty() ? QStringLiteral("下载失败")
                                                : reason;
        DownloadQueue::postJobDone(m_shared, m_indices[pos], ok, jobAt(pos).dest, text);
    }
}

} // namespace

void DownloadQueue::runBatch(const QVector<int>& indices, int conc)
{
    util::trace("[batch] enter conc=%d files=%d\n", conc, indices.size());
    BatchRun run(jobs, indices, m_shared);
    std::vector<curlbatch::BatchItem> items = run.itemsToFetch();
    util::trace("[batch] 待下载 %d 个\n", static_cast<int>(items.size()));
    const std::vector<int> failedPositions = run.fetch(std::move(items), conc);
    run.retry(failedPositions);
    run.reportEnds();
}

void DownloadQueue::postRowBytes(const std::shared_ptr<DownloadQueueShared>& shared, int index, qint64 bytes)
{
    shared->post([index, bytes](DownloadQueue* q) { q->onRowBytes(index, bytes); });
}

void DownloadQueue::postRowState(const std::shared_ptr<DownloadQueueShared>& shared, int index, bool ok,
                                 const QString& error)
{
    shared->post([index, ok, error](DownloadQueue* q) { q->onRowState(index, ok, error); });
}

void DownloadQueue::postJobDone(const std::shared_ptr<DownloadQueueShared>& shared, int index, bool ok,
                                const QString& dest, const QString& error)
{
    shared->post([index, ok, dest, error](DownloadQueue* q) { q->onJobDone(index, ok, dest, error); });
}

void DownloadQueue::onRowBytes(int index, qint64 bytes)
{
    if (index < 0 || index >= rows.size())
        return;
    TaskRow& row = rows[index];
    row.done = bytes;
    if (row.state == TaskRow::Pending)
        row.state = TaskRow::Running;
    emit taskChanged(index, row.done, row.state, QString());
}

void DownloadQueue::applyRowState(int index, bool ok, const QString& error)
{
    TaskRow& row = rows[index];
    if (ok) {
        row.existed = row.existed || TransferFigures::endsFoundOnDisk(row.state, row.done, TaskRow::Done);
        row.state = TaskRow::Done;
        if (row.done < row.size)
            row.done = row.size;
    } else {
        row.state = cancelled.load() ? TaskRow::Cancelled : TaskRow::Failed;
    }
    row.error = error;
    emit taskChanged(index, row.done, row.state, row.error);
}

void DownloadQueue::onRowState(int index, bool ok, const QString& error)
{
    if (index < 0 || index >= rows.size())
        return;
    applyRowState(index, ok, error);
    const QVector<int> followers = m_followers.value(index);
    for (int f : followers) {
        if (f < rows.size())
            applyRowState(f, ok, error);
    }
}

void DownloadQueue::countJobDone(int index, bool ok, const QString& dest, const QString& error)
{
    if (index >= 0 && index < m_reported.size()) {
        if (m_reported[index])
            return;
        m_reported[index] = true;
    }
    ++finishedCount;
    if (!ok) {
        ++failed;
        emit jobFailed(dest, error);
    }
}

void DownloadQueue::onJobDone(int index, bool ok, const QString& dest, const QString& error)
{
    if (finishEmitted)
        return;
    countJobDone(index, ok, dest, error);
    const QVector<int> followers = m_followers.value(index);
    for (int f : followers) {
        if (f < jobs.size())
            countJobDone(f, ok, jobs.at(f).dest, error);
    }
    // The run ends when every job has reported once; the cancel watchdog
    // reports for those that never do.
    if (finishedCount >= total)
        endRun();
}

void DownloadQueue::endRun()
{
    finishEmitted = true;
    progressTimer.stop();
    cancelWatchdog.stop();
    running = false;
    emit progress(finishedCount, total, bytesDone.load(), bytesTotal);
    emit figuresChanged(figures());
    emit finished(failed, cancelled.load() != 0);
}

void DownloadQueue::onProgressTick()
{
    emit progress(finishedCount, total, bytesDone.load(), bytesTotal);
    emit figuresChanged(figures());
}

TransferFigures DownloadQueue::figures() const
{
    TransferFigures out;
    for (const TaskRow& row : rows)
        out.add(row.state, row.size, row.done, row.existed);
    return out;
}

void DownloadQueueShared::requestCancel()
{
    cancelled = 1;
    abort = true;
    post([](DownloadQueue* q) {
        if (q->running && !q->finishEmitted && !q->cancelWatchdog.isActive())
            q->cancelWatchdog.start();
    });
}

void DownloadQueue::cancel()
{
    m_shared->requestCancel();
}

void DownloadQueue::onCancelWatchdog()
{
    if (finishEmitted || !running)
        return;
    static const QString text = QStringLiteral("已取消");
    for (int i = 0; i < rows.size() && i < m_reported.size(); ++i) {
        if (m_reported[i])
            continue;
        if (rows[i].state == TaskRow::Pending || rows[i].state == TaskRow::Running)
            rows[i].state = TaskRow::Cancelled;
        // A file that already arrived still counts as arrived.
        const bool arrived = rows[i].state == TaskRow::Done;
        countJobDone(i, arrived, jobs.at(i).dest, arrived ? QString() : text);
    }
    endRun();
}

bool DownloadQueue::wait(int ms)
{
    if (!running)
        return true;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(this, &DownloadQueue::finished, &loop, &QEventLoop::quit);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(ms <= 0 ? 1800000 : ms);
    if (running)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return !running;
}

void DownloadQueue::releaseAsync()
{
    cancel();
    progressTimer.stop();
    setParent(nullptr);
    if (pool.activeThreadCount() == 0 && batchPool.activeThreadCount() == 0) {
        deleteLater();
        return;
    }
    const std::shared_ptr<DownloadQueueShared> shared = m_shared;
    QThreadPool* perFile = &pool;
    QThreadPool* batch = &batchPool;
    // The queue stays until this thread has posted its deletion, so the pools
    // are still there to wait on.
    std::thread([shared, perFile, batch] {
        perFile->waitForDone(30000);
        batch->waitForDone(30000);
        shared->post([](DownloadQueue* q) { q->deleteLater(); });
    }).detach();
}
