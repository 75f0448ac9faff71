/*
 * Gathers the progress of download queues that overlap or follow closely into one batch, with
 * common totals, a smoothed speed, and pause, cancel and retry for the lot. watch() copies a
 * queue's rows into a source and connects to its signals; onTaskChanged() keeps the copy current,
 * and closeSource() ends it when the queue finishes or is destroyed. Once nothing is live, a
 * delayed onBatchIdle() either retries failed rows or reports the batch. The batch id ties sources
 * and timers to their batch, and the generation number voids an idle check that a newer queue or a
 * clear has overtaken.
 */
#include "net/DownloadCenter.h"

#include "foundation/EnvSwitches.h"
#include "foundation/RiviviziConfig.h"
#include "foundation/Trace.h"

#include <QCoreApplication>
#include <QSet>
#include <QThread>
#include <QVariant>

#include <algorithm>

namespace {

using Row = DownloadQueue::TaskRow;

// A queue arriving at most this long after the last one ended joins the same batch.
constexpr qint64 kContinueWithinMs = 799;
// Longer than kContinueWithinMs, so when the check runs no newcomer can continue the batch any
// more.
constexpr int kIdleCheckMs = 1600;
constexpr int kAutoRetryDelayMs = 700;
// A sample at or above this is left out of the smoothed speed.
constexpr qint64 kSpikeBytesPerSecond = 157286400;   // 150 MiB/s
constexpr qint64 kStallMs = 2000;
// Running sources do not count towards this limit.
constexpr int kKeptFinishedSources = 8;

bool debugOn()
{
    return qEnvironmentVariableIsSet(envswitch::kDlDebug);
}

} // namespace

// Qt lets an object be moved only from the thread it lives on, so the move below happens only when
// the caller is on the thread that made the centre. Without an application object the centre stays
// where it is.
DownloadCenter* DownloadCenter::instance()
{
    static DownloadCenter center;
    // Made on first use; whoever comes first, the centre works on the GUI thread.
    if (QCoreApplication* app = QCoreApplication::instance()) {
        if (center.thread() != app->thread() && center.thread() == QThread::currentThread())
            center.moveToThread(app->thread());
    }
    return &center;
}

// The timer is made a child of the centre so that moveToThread() carries it along; a member
// without a parent would stay on the creating thread.
DownloadCenter::DownloadCenter()
    : m_speedTimer(this)
{
    m_speedTimer.setInterval(200);
    connect(&m_speedTimer, &QTimer::timeout, this, &DownloadCenter::onSpeedTick);
}

// The pointer goes into m_sources, so it holds only until a source is added or removed.
DownloadCenter::Source* DownloadCenter::findSource(DownloadQueue* queue)
{
    // Newest first: an older source with the same address belongs to a queue
    // that is gone.
    for (int i = m_sources.size() - 1; i >= 0; --i) {
        if (m_sources[i].key == queue)
            return &m_sources[i];
    }
    return nullptr;
}

// Safer than the lookup by queue: the source co-owns this block, so its address cannot be reused
// while the source is listed.
DownloadCenter::Source* DownloadCenter::findSource(const DownloadQueueShared* shared)
{
    for (Source& s : m_sources) {
        if (s.shared.get() == shared)
            return &s;
    }
    return nullptr;
}

// Connections are cut by handle, which stays safe when the queue is gone.
void DownloadCenter::removeSources(const std::function<bool(const Source&)>& pred)
{
    // Backwards, so that a removal does not shift the entries still to be visited.
    for (int i = m_sources.size() - 1; i >= 0; --i) {
        if (!pred(m_sources.at(i)))
            continue;
        // A queue watched again gets new connections; old ones left in place would handle its
        // signals twice.
        for (const QMetaObject::Connection& c : m_sources.at(i).connections)
            disconnect(c);
        m_sources.remove(i);
    }
}

// The alive flag sits in the block the source co-owns, so it can be read even after the queue is
// deleted.
bool DownloadCenter::isLive(const Source& source) const
{
    return source.running && source.shared && source.shared->alive.load();
}

bool DownloadCenter::anyLive() const
{
    return std::any_of(m_sources.cbegin(), m_sources.cend(), [this](const Source& s) { return isLive(s); });
}

// The sum can drop when a source is removed; onSpeedTick() takes no sample from a negative
// difference.
qint64 DownloadCenter::batchNet() const
{
    qint64 net = 0;
    for (const Source& s : m_sources) {
        if (s.batchId == m_batchId)
            net += s.bytesMoved;
    }
    return net;
}

// Gives 0 before the first batch and after clear(), which invalidates the clock.
qint64 DownloadCenter::clockMs() const
{
    return m_batchClock.isValid() ? m_batchClock.elapsed() : 0;
}

// Adds a queue to the current batch, or begins a new batch when nothing is live and the last one
// is too old or was cancelled. A null queue is ignored, and one already running here with the same
// number of rows is left as it is.
void DownloadCenter::watch(DownloadQueue* queue)
{
    if (!queue)
        return;
    // A blocking call to one's own thread would deadlock, so only other threads take this branch.
    // It returns once the centre's event loop has handled the call.
    if (QThread::currentThread() != thread()) {
        // The caller waits until the centre has taken the queue.
        QMetaObject::invokeMethod(this, [this, queue] { watch(queue); }, Qt::BlockingQueuedConnection);
        return;
    }
    const std::shared_ptr<DownloadQueueShared> shared = queue->shared();
    if (Source* existing = findSource(shared.get())) {
        if (existing->running && existing->rows.size() == queue->rows.size())
            return;
        // The row count differs or the earlier run has ended, so the old copy goes and a fresh one
        // is made below. The bytes counted for the old copy leave the batch with it.
        removeSources([&shared](const Source& s) { return s.shared == shared; });
    }
    // A live queue may have been cancelled through its own block and not by cancelAll(); the batch
    // is then marked too, which keeps onBatchIdle() from retrying it.
    for (const Source& s : qAsConst(m_sources)) {
        if (isLive(s) && s.shared->cancelled.load()) {
            if (debugOn())
                util::trace("[dc] batchCancelled <- watch(src %p running=%d)\n", static_cast<void*>(s.key),
                             s.running ? 1 : 0);
            m_batchCancelled = true;
        }
    }
    if (!anyLive()) {
        // With the last end at 5000 ms on the batch clock, a queue at 5799 ms continues the batch
        // and one at 5800 ms starts a new one. A cancelled batch is not continued.
        const bool continues =
            !m_batchCancelled && m_batchClock.isValid() && clockMs() - m_batchEndAt <= kContinueWithinMs;
        // Nothing is live here, so this empties the list in both cases. A continued batch keeps
        // its id, clock and failure total, but not the rows of its finished queues.
        removeSources([this](const Source& s) { return !isLive(s); });
        if (continues) {
            m_cancelled = false;
            // The gap between the two queues must not count as transfer time in the next speed
            // sample.
            m_lastTick = clockMs();
            m_lastNet = batchNet();
        } else {
            // The previous batch's end check would be voided below; report
            // that batch now so that every batch ends with one report.
            if (m_finishScheduled || m_retryPending)
                emit batchFinished(m_failedTotal);
            // A retry timer still waiting finds this cleared, and the new batch id stops it as
            // well.
            m_retryPending = false;
            ++m_batchId;
            m_speed = 0;
            m_cancelled = false;
            m_batchCancelled = false;
            m_paused = false;
            m_pausedJobs.clear();
            m_ownersWaiting = false;
            m_failedTotal = 0;
            if (!m_keepAutoRetry)
                m_autoRetried = false;
            // The flag serves one new batch. restart() sets it so that a retried batch that fails
            // again is reported, not retried without end.
            m_keepAutoRetry = false;
            m_stage.clear();
            m_batchClock.restart();
            m_lastNet = 0;
            m_lastTick = 0;
            m_lastSpeedAt = 0;
            m_batchEndAt = 0;
        }
    }
    // Voids an idle check that is still waiting, since the batch has work again.
    ++m_generation;
    m_busy = true;
    m_finishScheduled = false;

    Source source;
    // Only compared and printed, so it may outlast the queue.
    source.key = queue;
    source.queue = queue;
    source.shared = shared;
    source.title = queue->title;
    // A copy, so totals and lists can still be read when the queue is gone.
    source.rows = queue->rows;
    source.running = true;
    source.batchId = m_batchId;
    m_sources.append(source);

    Source& added = m_sources.last();
    const DownloadQueueShared* key = shared.get();
    // With the centre as context object, a signal emitted on another thread is queued and handled
    // on the centre's own. The lambdas hold the block's address just for the lookup, which finds
    // nothing once the source is removed.
    added.connections.append(connect(queue, &DownloadQueue::taskChanged, this,
                                     [this, key](int index, qlonglong done, int state, const QString& error) {
                                         onTaskChanged(key, index, done, state, error);
                                     }));
    added.connections.append(connect(queue, &DownloadQueue::finished, this, [this, key](int failed, bool cancelled) {
        closeSource(findSource(key), failed, cancelled);
    }));
    added.connections.append(
        connect(queue, &QObject::destroyed, this, [this, key] { closeSource(findSource(key), 0, false, true); }));

    m_lastNet = batchNet();
    if (!m_speedTimer.isActive())
        m_speedTimer.start();
    emit changed();
}

// Late signals for a removed source and indexes out of range are dropped. No changed() is emitted
// here; the speed timer announces the new figures every 200 ms.
void DownloadCenter::onTaskChanged(const DownloadQueueShared* shared, int index, qlonglong done, int state,
                                   const QString& error)
{
    Source* s = findSource(shared);
    if (!s || index < 0 || index >= s->rows.size())
        return;
    DownloadQueue::TaskRow& row = s->rows[index];
    const qint64 old = row.done;
    if (TransferFigures::endsFoundOnDisk(row.state, old, state)) {
        // Found valid on disk: counted as a file, not as bytes or speed.
        row.existed = true;
        row.done = done;
        row.state = state;
        row.error = error;
        return;
    }
    // Counts traffic, not file size: going from 300 to 500 adds 200, falling back to 0 adds
    // nothing, and climbing to 500 again adds another 500.
    if (!row.existed && (state == Row::Running || state == Row::Done) && done > old)
        s->bytesMoved += done - old;
    row.done = done;
    row.state = state;
    row.error = error;
}

void DownloadCenter::finishSource(DownloadQueue* queue, int failed, bool cancelled)
{
    closeSource(findSource(queue), failed, cancelled);
}

// Settles the rows a queue left open, adds its failures to the batch and, if it was the last live
// one, stops the speed timer and arms the idle check. With vanished set, the failed argument is
// ignored and the rows are counted instead.
void DownloadCenter::closeSource(Source* s, int failed, bool cancelled, bool vanished)
{
    // A source closes once: the destroyed signal of a queue that has already
    // finished must not end its batch a second time.
    if (!s || !s->running)
        return;
    if (!vanished)
        m_failedTotal += failed;
    // A queue that vanished sent no cancelled flag of its own, so its shared block is asked.
    const bool countsCancelled =
        cancelled || m_cancelled || (vanished && s->shared && s->shared->cancelledBeforeDelete.load());
    if (countsCancelled) {
        if (debugOn())
            util::trace("[dc] batchCancelled <- finishSource(m_cancelled=%d cancelled=%d)\n",
                         m_cancelled ? 1 : 0, cancelled ? 1 : 0);
        m_batchCancelled = true;
    }
    s->running = false;
    // Open rows need a final state, or pendingCount() would go on counting them after the queue
    // has ended.
    for (DownloadQueue::TaskRow& row : s->rows) {
        if (row.state != Row::Pending && row.state != Row::Running)
            continue;
        // A row at 1000 of 1000 bytes counts as done though its last signal never came. With a
        // size of 0 nothing proves it complete, so it becomes cancelled or failed.
        if (row.size > 0 && row.done >= row.size) {
            row.state = Row::Done;
        } else if (countsCancelled) {
            row.state = Row::Cancelled;
            if (row.error.isEmpty())
                row.error = QStringLiteral("已取消");
        } else {
            row.state = Row::Failed;
            if (row.error.isEmpty())
                row.error = QStringLiteral("任务中断");
        }
    }
    // A queue deleted before it finished reported nothing: its failed and
    // interrupted rows are the batch's failures, for the report and the retry.
    if (vanished) {
        for (const DownloadQueue::TaskRow& row : qAsConst(s->rows))
            m_failedTotal += row.state == Row::Failed ? 1 : 0;
    }
    m_busy = anyLive();
    if (!m_busy) {
        m_speed = 0;
        m_speedTimer.stop();
        // watch() measures the gap to the next queue from here.
        m_batchEndAt = clockMs();
        if (!m_finishScheduled) {
            m_finishScheduled = true;
            ++m_generation;
            const int batchId = m_batchId;
            const int generation = m_generation;
            // The check carries the id and generation of this moment; a watch() or clear() within
            // the 1600 ms changes them, and the check then does nothing.
            QTimer::singleShot(kIdleCheckMs, this, [this, batchId, generation] { onBatchIdle(batchId, generation); });
        }
    }
    // Pruned sources leave the totals at once.
    pruneSources();
    emit changed();
}

// Ends a batch in one of two ways: a single automatic retry if rows failed and nobody cancelled or
// paused, otherwise the report.
void DownloadCenter::onBatchIdle(int batchId, int generation)
{
    if (generation != m_generation || batchId != m_batchId || anyLive() || m_busy)
        return;
    m_finishScheduled = false;
    if (m_failedTotal > 0 && !m_batchCancelled && !m_cancelled && !m_paused && !m_autoRetried) {
        m_autoRetried = true;
        m_retryPending = true;
        emit changed();
        // A queue arriving during this delay starts a new batch, since the idle wait alone exceeds
        // the 799 ms limit. watch() then reports this batch, and the timer finds another id.
        QTimer::singleShot(kAutoRetryDelayMs, this, [this, batchId] {
            if (batchId != m_batchId || !m_retryPending || anyLive())
                return;
            m_retryPending = false;
            // A cancel or pause in the meantime ends the batch instead.
            if (m_cancelled || m_batchCancelled || m_paused)
                emit batchFinished(m_failedTotal);
            else
                retryFailed();
        });
        return;
    }
    emit batchFinished(m_failedTotal);
}

// Walks from the newest source back, so the oldest finished ones go. closeSource() calls it after
// its last use of its Source pointer, which a removal here can leave dangling.
void DownloadCenter::pruneSources()
{
    int kept = 0;
    for (int i = m_sources.size() - 1; i >= 0; --i) {
        if (m_sources.at(i).running)
            continue;
        if (kept < kKeptFinishedSources) {
            ++kept;
        } else {
            for (const QMetaObject::Connection& c : m_sources.at(i).connections)
                disconnect(c);
            m_sources.remove(i);
        }
    }
}

void DownloadCenter::onSpeedTick()
{
    const qint64 now = clockMs();
    const qint64 net = batchNet();
    const qint64 dt = now - m_lastTick;
    const qint64 d = net - m_lastNet;
    m_lastTick = now;
    qint64 inst = 0;
    if (dt > 0 && d > 0) {
        // 1,000,000 bytes in 200 ms give 5,000,000 bytes per second. The check on dt above also
        // prevents a division by zero.
        inst = d * 1000 / dt;
        if (inst < kSpikeBytesPerSecond) {
            // The first sample is taken whole; later ones pull the speed up faster than down. From
            // 4,000,000, a sample of 5,000,000 gives 4,400,000, while one of 3,000,000 gives
            // 3,780,000.
            if (m_speed <= 0)
                m_speed = inst;
            else
                m_speed = m_speed + static_cast<qint64>((inst - m_speed) * (inst > m_speed ? 0.4 : 0.22));
        }
        // A spike left out above still counts as activity, so it does not lead to the stall reset.
        m_lastSpeedAt = now;
    } else if (now - m_lastSpeedAt > kStallMs) {
        // Until the stall limit has passed, ticks without new bytes leave the last speed standing.
        m_speed = 0;
    }
    if (qEnvironmentVariableIsSet(envswitch::kSpeedLog))
        util::trace("[spd] %6lldms net=%9lld done=%9lld d=%8lld dt=%4lld inst=%8lld speed=%8lld\n",
                     static_cast<long long>(now), static_cast<long long>(net), static_cast<long long>(doneBytes()),
                     static_cast<long long>(d), static_cast<long long>(dt), static_cast<long long>(inst),
                     static_cast<long long>(m_speed));
    m_lastNet = net;
    emit changed();
}

// Asks the sources and not m_busy, which changes only when a source is added or closed or the list
// is cleared, and so can lag behind the alive flag.
bool DownloadCenter::isBusy() const
{
    return anyLive();
}

int DownloadCenter::runningCount() const
{
    int n = 0;
    for (const Source& s : m_sources) {
        if (!s.running)
            continue;
        for (const DownloadQueue::TaskRow& row : s.rows)
            n += row.state == Row::Running ? 1 : 0;
    }
    return n;
}

// The highest figure among live queues, not the sum: 16 and 32 give 32.
int DownloadCenter::maxConnections() const
{
    int best = 0;
    for (const Source& s : m_sources) {
        if (isLive(s))
            best = std::max(best, s.shared->connections.load());
    }
    return best;
}

namespace {

template <typename Pred>
int countRows(const QVector<DownloadCenter::Source>& sources, int batchId, Pred pred)
{
    int n = 0;
    for (const DownloadCenter::Source& s : sources) {
        if (s.batchId != batchId)
            continue;
        for (const DownloadQueue::TaskRow& row : s.rows)
            n += pred(row) ? 1 : 0;
    }
    return n;
}

} // namespace

int DownloadCenter::taskCount() const
{
    return countRows(m_sources, m_batchId, [](const DownloadQueue::TaskRow&) { return true; });
}

int DownloadCenter::finishedCount() const
{
    return countRows(m_sources, m_batchId, [](const DownloadQueue::TaskRow& r) { return r.state == Row::Done; });
}

// Counts rows still listed. m_failedTotal, which the report uses, also holds failures of sources
// removed since.
int DownloadCenter::failedCount() const
{
    return countRows(m_sources, m_batchId, [](const DownloadQueue::TaskRow& r) { return r.state == Row::Failed; });
}

int DownloadCenter::pendingCount() const
{
    return countRows(m_sources, m_batchId,
                     [](const DownloadQueue::TaskRow& r) { return r.state == Row::Pending || r.state == Row::Running; });
}

// The byte totals and the remaining time all come from this one walk, so files found on disk are
// treated alike in each.
TransferFigures DownloadCenter::figures() const
{
    TransferFigures out;
    for (const Source& s : m_sources) {
        if (s.batchId != m_batchId)
            continue;
        for (const DownloadQueue::TaskRow& row : s.rows)
            out.add(row.state, row.size, row.done, row.existed);
    }
    return out;
}

qint64 DownloadCenter::doneBytes() const
{
    return figures().bytesDone;
}

qint64 DownloadCenter::totalBytes() const
{
    return figures().bytesNeeded;
}

// A file fetched twice counts twice here, as this is traffic received.
qint64 DownloadCenter::netBytes() const
{
    return batchNet();
}

qint64 DownloadCenter::etaSeconds() const
{
    return figures().secondsLeft(m_speed);
}

// Only running queues with a title count: two titled and one untitled give a count of 2. The
// result is empty when there are none.
QString DownloadCenter::title() const
{
    QStringList titles;
    for (const Source& s : m_sources) {
        if (s.batchId == m_batchId && s.running && !s.title.isEmpty())
            titles.append(s.title);
    }
    if (titles.isEmpty())
        return QString();
    if (titles.size() == 1)
        return titles.first();
    return QStringLiteral("正在下载 · %1 组任务").arg(titles.size());
}

// Merges the batch's queues by title, in order of first appearance; untitled ones share one
// default name.
QVector<DownloadCenter::GroupSummary> DownloadCenter::groups() const
{
    QVector<GroupSummary> out;
    for (const Source& s : m_sources) {
        if (s.batchId != m_batchId)
            continue;
        const QString name = s.title.isEmpty() ? QStringLiteral("下载任务") : s.title;
        auto it = std::find_if(out.begin(), out.end(), [&](const GroupSummary& g) { return g.title == name; });
        if (it == out.end()) {
            GroupSummary g;
            g.title = name;
            out.append(g);
            // Appending may move the list's storage, so the iterator is taken anew.
            it = out.end() - 1;
        }
        for (const DownloadQueue::TaskRow& row : s.rows) {
            it->figures.add(row.state, row.size, row.done, row.existed);
            ++it->count;
            if (row.state == Row::Done) {
                ++it->finished;
            } else if (row.state == Row::Failed) {
                ++it->failed;
                if (it->firstError.isEmpty() && !row.error.isEmpty())
                    it->firstError = row.error;
            } else if (row.state == Row::Cancelled) {
                ++it->cancelled;
            }
        }
        if (s.running)
            it->active = true;
    }
    for (GroupSummary& g : out) {
        // Activity outranks failure, and failure outranks cancelling: with nothing running, three
        // done, one failed and one cancelled give Failed, while three done and one cancelled give
        // Cancelled.
        g.state = g.active ? Row::Running : g.failed > 0 ? Row::Failed : g.cancelled == 0 ? Row::Done : Row::Cancelled;
        // Files found on disk add no bytes here either.
        g.bytesDone = g.figures.bytesDone;
        g.bytesTotal = g.figures.bytesNeeded;
    }
    return out;
}

QStringList DownloadCenter::activeHosts() const
{
    QStringList hosts;
    for (const Source& s : m_sources) {
        if (!s.running)
            continue;
        for (const DownloadQueue::TaskRow& row : s.rows) {
            if (row.state != Row::Running)
                continue;
            // This is the address copied by watch(); no later signal updates it.
            const QString host = row.url.host(QUrl::FullyDecoded);
            if (!host.isEmpty() && !hosts.contains(host))
                hosts.append(host);
        }
    }
    return hosts;
}

// Empty text is ignored, so a stage is removed only through clearStage() or a reset of the batch.
void DownloadCenter::setStage(const QString& text)
{
    if (text.isEmpty() || text == m_stage)
        return;
    m_stage = text;
    emit changed();
}

void DownloadCenter::clearStage()
{
    if (m_stage.isEmpty())
        return;
    m_stage.clear();
    emit changed();
}

// Turns rows back into jobs. With failedOnly just failed rows qualify; otherwise every row that is
// not done does, cancelled ones included. The title must not be null and receives the first
// non-empty one among the sources used.
QList<DownloadJob> DownloadCenter::collectJobs(bool failedOnly, QString* title) const
{
    QList<DownloadJob> jobs;
    title->clear();
    for (const Source& s : m_sources) {
        if (s.batchId != m_batchId)
            continue;
        // Such an owner fetches its unfinished files again itself.
        if (!failedOnly && s.queue && s.queue->property(kResumesItself).toBool())
            continue;
        if (title->isEmpty())
            *title = s.title;
        for (const DownloadQueue::TaskRow& row : s.rows) {
            if (failedOnly ? row.state != Row::Failed : row.state == Row::Done)
                continue;
            if (!row.url.isValid() || row.dest.isEmpty())
                continue;
            DownloadJob job;
            job.url = row.url;
            job.dest = row.dest;
            job.sha1 = row.sha1;
            job.size = row.size;
            job.name = row.name;
            jobs.append(job);
        }
    }
    return jobs;
}

// A pause is a cancel that remembers the unfinished jobs for resume().
void DownloadCenter::pause()
{
    if (!anyLive())
        return;
    QString title;
    // Taken before the cancel, because sources that close may be pruned from the list.
    const QList<DownloadJob> jobs = collectJobs(false, &title);
    bool ownersWaiting = false;
    for (const Source& s : qAsConst(m_sources))
        ownersWaiting = ownersWaiting || (isLive(s) && s.queue->property(kResumesItself).toBool());
    m_paused = true;
    m_pausedJobs = jobs;
    m_pausedTitle = title;
    cancelAll();
    // cancelAll() has just wiped the paused state, so it is stored again; otherwise resume() would
    // find nothing to continue.
    m_paused = true;
    m_pausedJobs = jobs;
    m_pausedTitle = title;
    m_ownersWaiting = ownersWaiting;
    emit changed();
}

// Runs the jobs in a fresh queue as a new batch. The jobs must be copies, since clear() drops the
// sources they were read from.
void DownloadCenter::restart(const QList<DownloadJob>& jobs, const QString& title)
{
    m_keepAutoRetry = true;
    // This also invalidates the clock and the pending checks, so watch() begins a new batch
    // without reporting the old one.
    clear();
    auto* queue = new DownloadQueue(nullptr);
    queue->title = title;
    queue->addJobs(jobs);
    // The queue has no parent and deletes itself when finished; the destroyed signal that follows
    // finds its source already closed.
    connect(queue, &DownloadQueue::finished, queue, &QObject::deleteLater);
    // Watched before it starts, so that no row change is missed.
    watch(queue);
    // On the GUI thread, where the configuration record lives.
    queue->start(RiviviziConfig::instance().threads);
}

// Returns true when downloads follow, either from the saved jobs or from owners that resume by
// themselves. Without a pause it does nothing and returns false.
bool DownloadCenter::resume()
{
    if (!m_paused)
        return false;
    const QList<DownloadJob> jobs = m_pausedJobs;
    const QString title = m_pausedTitle;
    const bool ownersWaiting = m_ownersWaiting;
    m_paused = false;
    m_pausedJobs.clear();
    m_pausedTitle.clear();
    m_ownersWaiting = false;
    ++m_resumes;
    if (ownersWaiting) {
        // Their own queues follow shortly; until then nothing here is
        // cancelled.
        m_keepAutoRetry = true;
        clear();
        m_cancelled = false;
        m_batchCancelled = false;
    }
    if (jobs.isEmpty()) {
        emit changed();
        return ownersWaiting;
    }
    restart(jobs, title.isEmpty() ? QStringLiteral("继续下载") : title);
    return true;
}

void DownloadCenter::retryFailed()
{
    // restart() clears the list, and a live queue would then run on without being tracked.
    if (anyLive())
        return;
    QString title;
    const QList<DownloadJob> jobs = collectJobs(true, &title);
    if (jobs.isEmpty())
        return;
    m_paused = false;
    m_pausedJobs.clear();
    restart(jobs, title.isEmpty() ? QStringLiteral("重新下载") : title);
}

// The flags are set before the requests go out, because closeSource() reads them when it decides
// between cancelled and failed rows.
void DownloadCenter::cancelAll()
{
    m_cancelled = true;
    m_batchCancelled = true;
    m_paused = false;
    m_pausedJobs.clear();
    m_ownersWaiting = false;
    // Collected first, so a source that closes during the requests cannot disturb the loop, and
    // each block stays alive through its call.
    QVector<std::shared_ptr<DownloadQueueShared>> live;
    for (const Source& s : qAsConst(m_sources)) {
        if (isLive(s))
            live.append(s.shared);
    }
    for (const auto& shared : qAsConst(live))
        shared->requestCancel();
}

// Forgets the sources without cancelling their queues. The failure total and the pause state stay
// until watch() starts the next batch.
void DownloadCenter::clear()
{
    removeSources([](const Source&) { return true; });
    m_speed = 0;
    m_stage.clear();
    ++m_generation;
    m_busy = false;
    m_finishScheduled = false;
    m_retryPending = false;
    m_batchEndAt = 0;
    m_batchClock.invalidate();
    // Stops a retry timer still waiting, which compares this id; the generation above does the
    // same for the idle check.
    ++m_batchId;
    m_speedTimer.stop();
    emit changed();
}
