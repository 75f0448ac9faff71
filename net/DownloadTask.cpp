/*
 * Downloads one URL into one file, over several ranged connections where the server allows it. A
 * run learns the size, cuts it into ranges, and lets workers take them from a shared queue until
 * none is pending; failed ranges go back whole or split in two. Workers signal through the stop
 * and fatal flags and the range condition variable, while live byte counters feed the progress
 * reports. Size and hash are checked only after every thread has been joined. All tasks in the
 * process draw their worker connections from one token budget.
 */
#include "net/DownloadTask.h"

#include "foundation/EnvSwitches.h"
#include "foundation/ErrorText.h"
#include "foundation/Trace.h"
#include "net/DiagLog.h"

#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <curl/curl.h>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace tesselhttp {
namespace {

// Shared by all tasks in the process, not granted to each one. A task that finds it used up still
// runs one worker.
constexpr int kConnectionBudget = 96;
constexpr int64_t kSplitFloor = 262144;
constexpr int kMaxSplits = 11;
constexpr int64_t kFreshSpacingMs = 10000;
constexpr int64_t kRateWindowMs = 20000;

// Tokens are reserved for a whole run, while the active count covers only requests in progress, so
// the two can differ.
std::atomic<int> g_tokens{0};
std::atomic<int> g_active{0};
std::atomic<int> g_peak{0};

int64_t nowMs()
{
    return SpeedWindow::nowMs();
}

// Takes up to the wanted number of tokens without waiting and returns how many it got, possibly
// zero. With 90 in use and 16 wanted, it returns 6. The caller must give back exactly that many.
int takeTokens(int wanted)
{
    int taken = 0;
    while (taken < wanted) {
        int current = g_tokens.load();
        if (current >= kConnectionBudget)
            break;
        // A failed exchange means another task moved the counter, or the weak form failed
        // spuriously; either way the loop reads it again and rechecks the budget.
        if (g_tokens.compare_exchange_weak(current, current + 1))
            ++taken;
    }
    return taken;
}

void transferStarted()
{
    const int now = g_active.fetch_add(1) + 1;
    int peak = g_peak.load();
    // A failed exchange loads the newer peak, so the loop ends as soon as another thread has
    // recorded an equal or higher one.
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
}

std::mt19937& randomEngine()
{
    // One engine per thread needs no lock, and separate seeding keeps the workers' retry delays
    // from moving in step.
    thread_local std::mt19937 engine{std::random_device{}()};
    return engine;
}

std::string lowerCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string fileNamePart(const std::string& path)
{
    const size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The codes of a transfer that did not deliver its bytes.
FailureCodes codesOf(const Transfer& transfer)
{
    FailureCodes codes;
    codes.curlCode = transfer.curlCode;
    // The HTTP status is kept only when curl itself succeeded and the status is 400 or above;
    // otherwise the curl code alone describes the failure.
    if (transfer.curlCode == 0 && transfer.status > 399)
        codes.httpStatus = transfer.status;
    return codes;
}

// Marks a failure in which bytes arrived but were not the expected file, as with a wrong size or a
// wrong hash.
FailureCodes spoiledBytes()
{
    FailureCodes codes;
    codes.spoiled = true;
    return codes;
}

} // namespace

EngineCounters engineCounters()
{
    EngineCounters c;
    c.tokensInUse = g_tokens.load();
    c.activeTransfers = g_active.load();
    c.peakTransfers = g_peak.load();
    return c;
}

void resetPeakTransfers()
{
    // Restarts from the transfers still in flight rather than from zero, since those already count
    // towards the new peak.
    g_peak.store(g_active.load());
}

// Aims at three ranges per thread, so quick workers find more to do after their first one. For 96
// MiB on 8 threads the target is 4 MiB, which is then held between the lower and upper bounds. If
// the bounds cross, the lower one wins.
int64_t rangeSize(int64_t total, int threads, const Options& o, const std::string& server)
{
    const int64_t n = std::max(1, threads);
    const int64_t target = total / (3 * n);
    int64_t lower = o.minChunk;
    int64_t upper = o.maxChunk;
    if (o.fixedChunk != 0) {
        lower = upper = o.fixedChunk;
    } else if (total < 8388608) {
        // Small files get a lower floor so that they still divide among the threads. With 1 MiB, 4
        // threads and a minimum chunk of at least 256 KiB, the floor is 256 KiB and the file
        // becomes four ranges.
        lower = std::min(o.minChunk, std::max<int64_t>(total / n, 32768));
    }
    if (o.fixedChunk == 0 && lowerCase(server).find("cloudflare") != std::string::npos && upper > 2097152)
        upper = 2097152;
    const int64_t size = std::max(lower, std::min(target, upper));
    // A zero size would keep the caller's cutting loop from advancing, so the whole file becomes
    // one range instead.
    return size > 0 ? size : total;
}

// Returns how much of a slow range's remainder stays in the first half; the rest becomes a new
// range. Normally that is 60 percent: 1000000 keeps 600000. When 40 percent would fall below the
// floor, as with 500000, the first part keeps 262144 and 237856 splits off. The caller only passes
// remainders above the floor.
int64_t splitKeep(int64_t remaining)
{
    const int64_t second = remaining * 4 / 10;
    return second < kSplitFloor ? std::max(remaining - kSplitFloor, kSplitFloor) : remaining - second;
}

// Doubles from 200 ms: three failures give 1600, and five or more give 6400, unless the cap is
// lower. Bounding the exponent also keeps the shift from overflowing.
int backoffBaseMs(int failures, int capMs)
{
    const int exponent = std::min(std::max(failures, 0), 5);
    return std::min(capMs, 200 * (1 << exponent));
}

DownloadTask::DownloadTask(std::string url, std::string path, Options options,
                           std::function<void(const Progress&)> onProgress)
    : m_url(std::move(url)), m_path(std::move(path)), m_options(std::move(options)), m_onProgress(std::move(onProgress))
{
}

DownloadTask::~DownloadTask() = default;

std::string DownloadTask::error() const
{
    std::lock_guard<std::mutex> lock(m_errorMutex);
    return m_error;
}

std::string DownloadTask::message() const
{
    std::lock_guard<std::mutex> lock(m_errorMutex);
    return m_message;
}

FailureCodes DownloadTask::failureCodes() const
{
    std::lock_guard<std::mutex> lock(m_errorMutex);
    return m_codes;
}

void DownloadTask::setError(const std::string& text, const FailureCodes& codes)
{
    setError(text, text, codes);
}

// The raw text is for the program and the message for the player. Both change together with the
// codes under one lock, because workers can fail at the same time and the last writer wins as a
// whole.
void DownloadTask::setError(const std::string& raw, const std::string& message, const FailureCodes& codes)
{
    std::lock_guard<std::mutex> lock(m_errorMutex);
    m_error = raw;
    m_message = message;
    m_codes = codes;
}

std::string DownloadTask::statusSentence(int status) const
{
    const QUrl url(QString::fromStdString(m_url));
    return util::curlFailureText(0, status, url.host(), url.fileName()).toStdString();
}

bool DownloadTask::outsideCancel() const
{
    // A task without a flag cannot be cancelled from outside. The flag belongs to the caller and
    // must outlive the run.
    return cancelFlag && cancelFlag->load();
}

void DownloadTask::stopAll()
{
    {
        // Setting the flag under the range lock closes the gap between a worker's check and its
        // wait; without it the wake-up could fall in between and be missed.
        std::lock_guard<std::mutex> lock(m_rangeMutex);
        m_stop.store(true);
    }
    m_rangeCv.notify_all();
}

void DownloadTask::fail(const std::string& text, const FailureCodes& codes)
{
    fail(text, text, codes);
}

// Records the reason first, then marks the failure, then stops the workers. The fatal flag is what
// lets the run tell a failure from a cancel, as both set the stop flag.
void DownloadTask::fail(const std::string& raw, const std::string& message, const FailureCodes& codes)
{
    setError(raw, message, codes);
    m_fatal.store(true);
    stopAll();
}

void DownloadTask::perform(const std::string& range, Transfer& transfer, const Options& options, bool headOnly,
                           bool fresh)
{
    tesselhttp::perform(m_url, range, transfer, options, headOnly, fresh);
}

bool DownloadTask::probe()
{
    Transfer t;
    t.resetForTransfer();
    // Asking for a single byte shows in one request whether ranges work and, through the
    // Content-Range total, how large the file is.
    perform("0-0", t, m_options, false, false);
    bool ok = false;
    int64_t size = -1;
    if (t.curlCode == 0 && t.status == 206) {
        ok = true;
        m_ranged = true;
        size = t.contentRangeTotal >= 0 ? t.contentRangeTotal : t.contentLength;
    } else if (t.curlCode == 0 && t.status == 200) {
        ok = true;
        // A plain 200 means the range was not applied this time, so only an explicit Accept-Ranges
        // header allows splitting.
        m_ranged = t.acceptRanges == "bytes";
        size = t.contentLength;
    } else if (!t.unreachable) {
        // A server that refused or stayed silent would only do so again.
        t.resetForTransfer();
        // The second attempt asks for headers only, for servers that reject the one-byte request
        // but would still describe the file.
        perform(std::string(), t, m_options, true, false);
        if (t.curlCode == 0 && (t.status == 200 || t.status == 206)) {
            ok = true;
            m_ranged = t.acceptRanges == "bytes";
            size = t.contentRangeTotal >= 0 ? t.contentRangeTotal : t.contentLength;
        }
    }
    if (!ok && t.unreachable) {
        // Kept apart from other failures so that the caller can tell a dead server from one that
        // answered with a refusal.
        m_unreachable.store(true);
        m_state.store(Failed);
        setError(t.errorText, codesOf(t));
        report();
        return false;
    }
    if (!ok) {
        m_state.store(Failed);
        // With an HTTP answer the player gets a sentence about the status; without one, the
        // transfer's own error text or a general message.
        const bool answered = t.curlCode == 0 && t.status > 0;
        setError("probe failed: " + (t.errorText.empty() ? "HTTP " + std::to_string(t.status) : t.errorText),
                 answered ? statusSentence(t.status) : t.errorText.empty() ? "下载失败" : t.errorText, codesOf(t));
        report();
        return false;
    }
    m_server = t.server;
    // Without a size the file can be neither cut into ranges nor given its full length beforehand,
    // so the task ends here.
    if (size <= 0) {
        m_state.store(Failed);
        setError("unknown file size", "服务器没有告知文件大小，无法下载");
        report();
        return false;
    }
    m_total = size;
    return true;
}

bool DownloadTask::run()
{
    m_diag = net::diagLogOpen() || std::getenv(envswitch::kTesselDlDiag) != nullptr;
    if (m_diag) {
        m_diagStartMs = nowMs();
        m_finalDue = true;
    }
    // The destructor writes the closing diagnostics on every way out of the run, including early
    // returns. Being declared before the thread objects, it runs after they are gone.
    struct FinalRow {
        DownloadTask* task;
        ~FinalRow()
        {
            if (task->m_finalDue)
                task->finalDiagnostics();
        }
    } finalRow{this};

    // A known size saves the probe request. Range support is then assumed, and a server that
    // ignores ranges is caught when its first answer is judged.
    if (m_options.sizeKnown && m_options.expectedSize >= 1) {
        m_total = m_options.expectedSize;
        m_ranged = m_options.threads > 1;
    } else {
        m_state.store(Probing);
        report();
        if (!probe())
            return false;
    }
    if (m_options.threads <= 1)
        m_ranged = false;

    m_chunk = m_ranged ? rangeSize(m_total, m_options.threads, m_options, m_server) : m_total;
    {
        std::lock_guard<std::mutex> lock(m_rangeMutex);
        m_queue.clear();
        for (int64_t offset = 0; offset < m_total; offset += m_chunk) {
            Range r;
            r.start = offset;
            // The last range takes what is left: 10 bytes in chunks of 4 give ranges of 4, 4 and
            // 2.
            r.length = std::min(m_chunk, m_total - offset);
            m_queue.push_back(r);
        }
        m_rangeCount = static_cast<int>(m_queue.size());
    }
    // Pending counts ranges not yet finished, whether queued or held by a worker. Workers may
    // leave only when it reaches zero, because a held range can still come back to the queue.
    m_pending.store(m_rangeCount);
    m_finishedRanges.store(0);
    m_finishedBytes.store(0);
    m_unfinishedBytes.store(0);
    m_singleBytes.store(0);

    if (!m_file.openFresh(m_path) || !m_file.resize(m_total)) {
        // errno has to be saved before the file is closed, since closing may overwrite it.
        const int reason = errno;
        m_file.close();
        m_state.store(Failed);
        FailureCodes codes;
        codes.errnoValue = reason;
        setError("cannot open output file", util::fileFailureText(reason, QString::fromStdString(m_path)).toStdString(),
                 codes);
        report();
        if (!m_options.keepPartial)
            m_file.closeAndDelete();
        return false;
    }

    if (m_options.verifyHash) {
        m_hasher.reset(new PrefixHasher(m_path, m_options.hashAlgorithm));
        // One range ends with the file: hashing it then costs no thread.
        if (m_rangeCount > 1)
            m_hasher->start();
    }

    // The floor of 16 KiB per second applies to this task's own copy of the options, and every
    // later slowness test relies on it.
    m_options.minSpeed = std::max<int64_t>(m_options.minSpeed, 16384);
    m_startMs = nowMs();
    m_state.store(Downloading);
    report();

    const int wanted = std::max(1, std::min(m_options.threads, m_rangeCount));
    // Asks for no more connections than there are ranges. If the budget is empty the task still
    // gets one worker, and because the token count is kept separately, only tokens really taken
    // are returned.
    m_tokens = takeTokens(wanted);
    m_workers = std::max(1, m_tokens);
    m_stats.reset(new WorkerStats[static_cast<size_t>(m_workers)]);
    m_lastSampleMs = m_diagStartMs;

    std::vector<std::thread> workers;
    std::thread progress;
    if (m_workers == 1) {
        // One connection: the caller's thread transfers and reports, so a
        // small file costs no thread of its own.
        m_inlineProgress = true;
        worker(0);
    } else {
        for (int i = 0; i < m_workers; ++i) {
            try {
                workers.emplace_back(&DownloadTask::worker, this, i);
            } catch (const std::system_error& e) {
                util::trace("thread spawn failed: %s\n", e.what());
                // If some threads could not be created, those that were drain the shared queue
                // between them, so no range depends on a particular worker.
                break;
            }
        }
        if (workers.empty())
            worker(0);
        try {
            progress = std::thread(&DownloadTask::progressLoop, this);
        } catch (const std::system_error& e) {
            util::trace("progress thread spawn failed: %s\n", e.what());
            // Failing the task stops the workers already running, so the joins below come to an
            // end.
            fail("无法创建进度线程");
        }
    }

    // The workers are joined before the progress thread is told to end, so reports continue until
    // the last range is settled. After both joins this thread alone reads and reports the result.
    for (std::thread& t : workers)
        t.join();
    g_tokens.fetch_sub(m_tokens);
    m_tokens = 0;
    {
        // The end flag is set under the lock its waiter checks it with; otherwise the notification
        // could slip in between that check and the wait.
        std::lock_guard<std::mutex> lock(m_progressMutex);
        m_progressEnd = true;
    }
    m_progressCv.notify_all();
    if (progress.joinable())
        progress.join();
    m_file.close();

    bool done = false;
    // Fatal is tested before stop because a failure sets both; the other order would show failures
    // as cancelled.
    if (m_fatal.load()) {
        m_state.store(Failed);
        if (error().empty())
            setError("fatal error", "下载失败");
        report();
    } else if (m_stop.load()) {
        m_state.store(Cancelled);
        report();
    } else {
        m_state.store(Verifying);
        report();
        // Compares the bytes the workers counted, not the file's length, which was already set to
        // the full size before the first byte arrived.
        if (m_options.checkSize && m_finishedBytes.load() != m_total) {
            m_state.store(Failed);
            setError("size mismatch", "下载的文件大小不符", spoiledBytes());
        } else if (m_options.verifyHash) {
            const std::string digest = m_hasher->finish();
            if (digest.empty()) {
                m_state.store(Failed);
                setError("cannot hash output for verification", "无法校验下载的文件");
            } else if (!m_options.expectedHash.empty() && lowerCase(m_options.expectedHash) != digest) {
                m_state.store(Failed);
                setError("hash mismatch (" + m_options.hashAlgorithm + ")",
                         QStringLiteral("%1 校验失败").arg(QString::fromStdString(m_options.hashAlgorithm).toUpper()).toStdString(),
                         spoiledBytes());
            }
        }
        // Still verifying means that no check above has replaced the state with a failure.
        if (m_state.load() == Verifying) {
            m_state.store(Done);
            done = true;
        }
        report();
    }
    m_hasher.reset();
    if (done)
        return true;
    // Failed and cancelled runs share this cleanup: the output file goes unless partial files are
    // to be kept.
    if (!m_options.keepPartial)
        ::unlink(m_path.c_str());
    return false;
}

// An exception that left a thread's function would end the whole process, so it is turned into a
// failed task here. The run fills in a general error text if none was recorded.
void DownloadTask::worker(int index)
{
    try {
        workerLoop(index);
    } catch (const std::exception& e) {
        util::trace("WORKER EXC: %s\n", e.what());
        m_fatal.store(true);
        stopAll();
    } catch (...) {
        util::trace("WORKER EXC unknown\n");
        m_fatal.store(true);
        stopAll();
    }
}

void DownloadTask::finishRange(Range& range, bool ranged)
{
    // The bytes actually written count, so a response longer than its
    // range shows up as a size mismatch instead of passing unnoticed.
    m_finishedBytes.fetch_add(range.done);
    if (ranged)
        m_unfinishedBytes.fetch_sub(range.done);
    else
        m_singleBytes.store(0);
    if (m_hasher)
        m_hasher->spanFinished(range.start, range.done);
    m_finishedRanges.fetch_add(1);
    {
        std::lock_guard<std::mutex> lock(m_rangeMutex);
        // The last finish brings pending to zero; notifying all then releases every worker still
        // waiting on an empty queue.
        m_pending.fetch_sub(1);
    }
    m_rangeCv.notify_all();
}

// Waits the base delay plus up to a quarter more: after a first failure, 400 to 500 ms if the cap
// allows. It sleeps in slices of at most 50 ms so that a stop or cancel is noticed quickly.
void DownloadTask::backoff(int failures)
{
    const int base = backoffBaseMs(failures, m_options.backoffCapMs);
    std::uniform_int_distribution<int> jitter(0, std::max(0, base / 4));
    const int64_t until = nowMs() + base + jitter(randomEngine());
    while (!m_stop.load() && !outsideCancel()) {
        const int64_t left = until - nowMs();
        if (left <= 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min<int64_t>(left, 50)));
    }
}

void DownloadTask::prepareTransfer(Transfer& transfer)
{
    transfer.file = &m_file;
    transfer.stopFlag = &m_stop;
    transfer.window = &m_window;
    transfer.graceMs = 8000;
    // Up to 256 KiB and no larger than a range: an install has dozens of
    // files in flight over several connections each, and buffers sized for
    // large ranges would be most of its memory.
    transfer.buffer.resize(static_cast<size_t>(std::clamp<int64_t>(m_chunk, 16384, 262144)));
    if (m_inlineProgress)
        transfer.tick = [this] { progressTick(); };
}

// Turns an outside cancel into the task's own stop flag, the one that running transfers and the
// other workers look at.
bool DownloadTask::stopSeen()
{
    if (outsideCancel())
        m_stop.store(true);
    return m_stop.load();
}

// For a worker that holds a range when the stop arrives: the range is dropped rather than
// requeued, so its pending count has to go too.
void DownloadTask::leaveOnStop()
{
    {
        std::lock_guard<std::mutex> lock(m_rangeMutex);
        m_pending.fetch_sub(1);
    }
    m_rangeCv.notify_all();
}

// Hands out the next range, or returns false once nothing is pending or the task is stopping. An
// empty queue alone is no reason to leave, because another worker may still give back or split its
// range.
bool DownloadTask::takeRange(WorkerStats& stats, Range& range)
{
    std::unique_lock<std::mutex> lock(m_rangeMutex);
    const int64_t waitStart = nowMs();
    while (m_queue.empty()) {
        if (m_pending.load() <= 0 || m_stop.load()) {
            stats.idleMs.fetch_add(nowMs() - waitStart);
            return false;
        }
        // Woken by every finish, split and give-back; the timeout only
        // lets an outside cancel reach a worker that has no transfer.
        m_rangeCv.wait_for(lock, std::chrono::milliseconds(100));
        if (outsideCancel())
            m_stop.store(true);
    }
    range = m_queue.front();
    m_queue.pop_front();
    stats.idleMs.fetch_add(nowMs() - waitStart);
    return true;
}

std::string DownloadTask::beginTransfer(Transfer& transfer, const Range& range, bool ranged)
{
    const int64_t remaining = range.length - range.done;
    m_active.fetch_add(1);
    transferStarted();
    m_lastChunk.store(remaining);
    // A ranged retry continues after the bytes already received, while an unranged one can only
    // begin again at the start.
    const int64_t first = ranged ? range.start + range.done : range.start;
    transfer.resetForTransfer();
    transfer.writeOffset = first;
    // The limit is an eighth of the minimum speed but at least 8192 bytes per second: a minimum of
    // 131072 gives 16384.
    transfer.slowLimit = std::max<int64_t>(8192, m_options.minSpeed / 8);
    transfer.startMs = nowMs();
    transfer.cancelFlag = cancelFlag;
    transfer.rangedRequest = ranged;
    // Ranged transfers add to one shared counter, and their bytes stay there across retries until
    // the range finishes. The single-stream counter starts at zero each time, as a retry fetches
    // everything again.
    if (ranged) {
        transfer.counter = &m_unfinishedBytes;
        transfer.slowAbortEnabled = true;
    } else {
        m_singleBytes.store(0);
        transfer.counter = &m_singleBytes;
        transfer.slowAbortEnabled = false;
    }
    // HTTP range ends are inclusive. A range starting at 1000 with length 500 and 200 bytes done
    // asks for 1200-1499. The empty text requests the whole file.
    return ranged ? std::to_string(first) + "-" + std::to_string(range.start + range.length - 1) : std::string();
}

// Decides whether a worker should replace its connection because it lags behind the others. It
// runs after the transfer has been counted as active, so the count includes this worker.
bool DownloadTask::freshConnectionDue(WorkerPace& pace, bool ranged)
{
    const int64_t minSpeed = m_options.minSpeed;
    const int64_t now = nowMs();
    const int active = std::max(1, m_active.load());
    // No replacement when no ranges remain beyond those in flight, soon after the last one, during
    // warm-up, without measured bytes, or after repeated stalls, where a new connection has little
    // prospect of helping.
    if (!ranged || active >= m_pending.load() || (pace.lastFreshMs >= 0 && now - pace.lastFreshMs < kFreshSpacingMs)
        || now - pace.windowStartMs <= static_cast<int64_t>(m_options.warmupS) * 1000 || pace.windowBytes <= 0
        || pace.penalty >= 6)
        return false;
    const double aggregate = m_window.bytesPerSecond();
    // Smoothing damps short jumps in the total: a previous 100 and a current 200 give 130.
    pace.smoothedAggregate = pace.smoothedAggregate <= 0 ? aggregate : 0.7 * pace.smoothedAggregate + 0.3 * aggregate;
    const double rate = static_cast<double>(pace.windowBytes) * 1000.0
                        / static_cast<double>(std::max<int64_t>(1, now - pace.windowStartMs));
    // Slow means below half of a fair share, and below the minimum speed if that is higher. With 8
    // MB/s over 8 active transfers the threshold is 0.5 MB/s. The total must itself exceed the
    // minimum, so a slow line is not blamed on one connection.
    if (rate < std::max(pace.smoothedAggregate / active * 0.5, static_cast<double>(minSpeed))
        && aggregate > static_cast<double>(minSpeed)) {
        // Two slow findings in a row are needed, so one unlucky measurement does not cost a new
        // handshake.
        if (++pace.slowStreak >= 2) {
            pace.slowStreak = 0;
            return true;
        }
        return false;
    }
    pace.slowStreak = 0;
    return false;
}

void DownloadTask::performRange(Transfer& transfer, const std::string& rangeText, bool fresh, WorkerStats& stats,
                                WorkerPace& pace)
{
    const int64_t began = nowMs();
    perform(rangeText, transfer, m_options, false, fresh);
    stats.busyMs.fetch_add(nowMs() - began);
    stats.requests.fetch_add(1);
    if (fresh) {
        m_freshConnects.fetch_add(1);
        pace.lastFreshMs = nowMs();
        // The old connection's record must not count against the new one, so the rate window
        // starts afresh.
        pace.windowStartMs = pace.lastFreshMs;
        pace.windowBytes = 0;
    }
    m_active.fetch_sub(1);
    g_active.fetch_sub(1);
}

void DownloadTask::countReceived(const Transfer& transfer, Range& range, bool ranged, WorkerStats& stats,
                                 WorkerPace& pace)
{
    const int64_t received = transfer.received;
    if (received > 0)
        stats.bytes.fetch_add(received);
    // Ranged bytes add up over the tries; an unranged try replaces the count because it began at
    // zero.
    range.done = ranged ? range.done + received : received;
    // Once the window is over 20 seconds old it restarts empty, and the bytes of this transfer are
    // left out, as they belong to the time before it.
    if (nowMs() - pace.windowStartMs > kRateWindowMs) {
        pace.windowStartMs = nowMs();
        pace.windowBytes = 0;
    } else {
        pace.windowBytes += std::max<int64_t>(0, received);
    }
}

// Sorts a transfer into finished, worth retrying, or fatal to the whole task. The order matters:
// errors that no retry can cure are ruled out before the byte count is considered. Every fatal
// case has already called fail, so the worker only has to leave.
DownloadTask::RangeVerdict DownloadTask::judgeTransfer(const Transfer& transfer, const Range& range, bool ranged)
{
    const bool completed = transfer.curlCode == 0;
    const int status = transfer.status;
    // A server that cannot be reached ends the task at once, so the
    // caller moves on to its next source instead of backing off here;
    // once it has answered, a refused extra connection is only retried.
    if (transfer.heardFrom)
        m_heard.store(true);
    if (transfer.unreachable && !m_heard.load()) {
        m_unreachable.store(true);
        fail(transfer.errorText, codesOf(transfer));
        return RangeVerdict::TaskFailed;
    }
    // A refused scheme or redirect, or a certificate that does not
    // verify, is the same on every retry.
    if (transfer.curlCode == CURLE_UNSUPPORTED_PROTOCOL || transfer.curlCode == CURLE_PEER_FAILED_VERIFICATION
        || transfer.curlCode == CURLE_SSL_PINNEDPUBKEYNOTMATCH) {
        fail(transfer.errorText, codesOf(transfer));
        return RangeVerdict::TaskFailed;
    }
    // These answers concern the file itself, so other ranges and later tries would meet the same
    // one.
    if (completed && (status == 403 || status == 404 || status == 410)) {
        fail(transfer.errorText.empty() ? "HTTP " + std::to_string(status) : transfer.errorText, statusSentence(status),
             codesOf(transfer));
        return RangeVerdict::TaskFailed;
    }
    // A full body in reply to a range request would put the file's beginning at this range's
    // offset.
    if (transfer.rangeIgnored || (completed && ranged && status == 200)) {
        fail("server ignored range", "服务器不支持分段下载");
        return RangeVerdict::TaskFailed;
    }
    if (completed && ((ranged && status == 206) || (!ranged && (status == 200 || status == 206)))) {
        // The server finished a body that describes another file: no
        // retry can make it fit.
        const bool otherSize = ranged ? transfer.contentRangeTotal >= 0 && transfer.contentRangeTotal != m_total
                                      : range.done != range.length;
        if (otherSize) {
            fail("size mismatch", "下载的文件大小不符", spoiledBytes());
            return RangeVerdict::TaskFailed;
        }
        // A matching answer that ended short falls through to a retry, which asks only for the
        // missing bytes.
        if (range.done >= range.length)
            return RangeVerdict::Finished;
    }
    return RangeVerdict::Retry;
}

bool DownloadTask::countFailedTry(const Transfer& transfer, Range& range, WorkerStats& stats, WorkerPace& pace)
{
    const bool completed = transfer.curlCode == 0;
    const int status = transfer.status;
    // Recorded even though a retry may follow, because progress reports carry the latest error
    // text. Slow aborts are left out, being the task's own decision.
    if (!completed && !transfer.slowAborted && !transfer.errorText.empty())
        setError(transfer.errorText, codesOf(transfer));
    range.retries += 1;
    m_failedTransfers.fetch_add(1);
    stats.failures.fetch_add(1);
    if (transfer.slowAborted) {
        stats.slowAborts.fetch_add(1);
        // Only an abort without a single byte raises the penalty; each finished range lowers it by
        // one again.
        if (transfer.received == 0)
            ++pace.penalty;
    }
    // The limit counts retries after the first try: with 3, the fourth failure ends the task.
    if (range.retries <= m_options.rangeRetryLimit)
        return true;
    // The player reads what the last try ran into.
    const std::string reason = completed && status > 399 ? statusSentence(status)
                               : !completed && !transfer.errorText.empty()
                                   ? transfer.errorText
                                   : std::string("多次重试后仍未下完，请稍后重试");
    setError("range exhausted retries", reason, codesOf(transfer));
    m_fatal.store(true);
    {
        std::lock_guard<std::mutex> lock(m_rangeMutex);
        // Stop and pending change under one lock, so a waiting worker sees both when it wakes.
        m_stop.store(true);
        m_pending.fetch_sub(1);
    }
    m_rangeCv.notify_all();
    return false;
}

// Gives an unfinished range back to the queue. A slow one is split so that another worker can take
// its tail at once; any other goes back in one piece, and this worker then pauses.
void DownloadTask::requeueRange(const Transfer& transfer, Range& range, bool ranged, const WorkerPace& pace)
{
    const int64_t left = range.length - range.done;
    const int64_t sinceMs = nowMs() - pace.windowStartMs;
    const int64_t rate = sinceMs > 0 ? pace.windowBytes * 1000 / sinceMs : 0;
    const bool slow = transfer.slowAborted || (sinceMs > 0 && rate > 0 && rate < m_options.minSpeed);
    if (ranged && left > kSplitFloor && range.splits <= kMaxSplits && slow) {
        const int64_t kept = splitKeep(left);
        // The first part keeps the bytes already done. With start 0, length 1200000 and 200000
        // done, the 1000000 left become a range of length 800000 that resumes at 200000 and a new
        // one of 400000 starting at 800000. Both inherit the retry count, so splitting does not
        // win extra tries.
        Range a{range.start, range.done + kept, range.done, range.retries, range.splits + 1};
        Range b{range.start + range.done + kept, range.length - range.done - kept, 0, range.retries, range.splits + 1};
        {
            std::lock_guard<std::mutex> lock(m_rangeMutex);
            m_queue.push_back(a);
            m_queue.push_back(b);
            // One range became two, so exactly one more is pending; without this, workers could
            // leave while a range was still open.
            m_pending.fetch_add(1);
        }
        m_rangeCv.notify_all();
        return;
    }

    if (!ranged)
        range.done = 0;
    {
        std::lock_guard<std::mutex> lock(m_rangeMutex);
        m_queue.push_back(range);
    }
    m_rangeCv.notify_all();
    // The range is already queued and the lock released, so an idle worker may pick it up during
    // this pause.
    backoff(range.retries);
}

void DownloadTask::workerLoop(int index)
{
    WorkerStats& stats = m_stats[static_cast<size_t>(index)];
    const bool ranged = m_ranged;
    Transfer transfer;
    prepareTransfer(transfer);
    WorkerPace pace;
    pace.windowStartMs = nowMs();

    for (;;) {
        if (stopSeen())
            return;
        Range range;
        if (!takeRange(stats, range))
            return;
        // The stop may have come while this worker waited for the range it now holds.
        if (m_stop.load()) {
            leaveOnStop();
            return;
        }
        // Happens when a ranged transfer delivered its last byte but still ended with an error:
        // the range was requeued with nothing left to fetch.
        if (range.length - range.done < 1) {
            finishRange(range, ranged);
            continue;
        }

        const std::string rangeText = beginTransfer(transfer, range, ranged);
        const bool fresh = freshConnectionDue(pace, ranged);
        performRange(transfer, rangeText, fresh, stats, pace);
        // A transfer cut off by a stop is not judged, otherwise the interruption would be recorded
        // as a server failure.
        if (stopSeen()) {
            leaveOnStop();
            return;
        }
        countReceived(transfer, range, ranged, stats, pace);

        const RangeVerdict verdict = judgeTransfer(transfer, range, ranged);
        if (verdict == RangeVerdict::TaskFailed)
            return;
        if (verdict == RangeVerdict::Finished) {
            if (pace.penalty > 0)
                --pace.penalty;
            finishRange(range, ranged);
            continue;
        }
        if (!countFailedTry(transfer, range, stats, pace))
            return;
        requeueRange(transfer, range, ranged, pace);
    }
}

// Does the progress thread's work from inside a single worker's transfer. It may be called far
// more often than reports are wanted, so it limits itself to the configured interval.
void DownloadTask::progressTick()
{
    const int64_t now = nowMs();
    if (now - m_lastTickMs < std::max(1, m_options.progressIntervalMs))
        return;
    m_lastTickMs = now;
    if (outsideCancel() && !m_stop.load())
        stopAll();
    if (m_stop.load())
        return;
    if (m_diag && now - m_lastSampleMs >= 1000)
        sampleDiagnostics(false);
    report();
}

void DownloadTask::progressLoop()
{
    try {
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(m_progressMutex);
                const auto interval = std::chrono::milliseconds(std::max(1, m_options.progressIntervalMs));
                // The wait doubles as the report timer: a timeout means another report is due, and
                // the end flag ends the loop without waiting out the interval.
                if (m_progressCv.wait_for(lock, interval, [this] { return m_progressEnd; }))
                    return;
            }
            if (outsideCancel() && !m_stop.load())
                stopAll();
            if (m_stop.load())
                return;
            if (m_diag && nowMs() - m_lastSampleMs >= 1000)
                sampleDiagnostics(false);
            report();
        }
    } catch (const std::exception& e) {
        util::trace("PROG EXC: %s\n", e.what());
        stopAll();
    }
}

// The name becomes one field of a comma-separated row, so separators, quotes and line breaks turn
// into underscores. The length limit leaves room for the numbers in the fixed row buffers.
std::string DownloadTask::taskName() const
{
    std::string name = fileNamePart(m_path);
    for (char& c : name) {
        if (c == '\n' || c == '\r' || c == '"' || c == ',')
            c = '_';
    }
    if (name.size() > 120)
        name.resize(120);
    return name;
}

// Called by one thread at a time: the run's thread before and after the transfers, and in between
// either the progress thread or the single worker's tick. The remembered byte count relies on
// that.
void DownloadTask::report()
{
    if (!m_onProgress)
        return;
    Progress p;
    p.name = fileNamePart(m_path);
    if (p.name.empty())
        p.name = m_url;
    p.state = m_state.load();
    p.total = m_total;
    int64_t done = m_finishedBytes.load() + m_unfinishedBytes.load() + m_singleBytes.load();
    if (m_total > 0)
        done = std::min(done, m_total);
    // Progress does not move backwards. If a single-stream try restarts after 500 bytes, 500 stays
    // on display until the new try passes it.
    done = std::max(done, m_reportedDone);
    m_reportedDone = done;
    p.done = done;
    p.speed = m_window.bytesPerSecond();
    const int64_t elapsed = m_startMs > 0 ? nowMs() - m_startMs : 0;
    // The average stays at zero for the first 200 ms, where tiny time spans would give wild speeds
    // and remaining times.
    p.avgSpeed = elapsed < 200 ? 0 : static_cast<double>(done) * 1000.0 / static_cast<double>(elapsed);
    p.active = m_active.load();
    p.connections = m_workers;
    p.etaSeconds = (p.total > 0 && p.avgSpeed > 0 && p.total > done) ? static_cast<double>(p.total - done) / p.avgSpeed : 0;
    p.rangesDone = m_finishedRanges.load();
    // Derived from what is pending, so the total grows when a range is split.
    p.rangesTotal = std::max(0, m_pending.load()) + p.rangesDone;
    p.retries = m_failedTransfers.load();
    p.rangesSupported = m_ranged;
    p.lastChunk = m_lastChunk.load();
    p.freshConnects = m_freshConnects.load();
    p.message = error();
    m_onProgress(p);
}

void DownloadTask::sampleDiagnostics(bool force)
{
    const int64_t now = nowMs();
    if (!m_stats || (!force && now - m_diagStartMs < 1000))
        return;
    m_lastSampleMs = now;
    const std::string name = taskName();
    const bool log = net::diagLogOpen();
    double sum = 0;
    double utilSum = 0;
    int fast = 0;
    std::string perWorker;
    for (int i = 0; i < m_workers; ++i) {
        WorkerStats& s = m_stats[static_cast<size_t>(i)];
        const int64_t bytes = s.bytes.load();
        // Speed covers the time since this worker's previous sample, or since the start for its
        // first, whereas utilisation covers the whole run.
        const int64_t since = s.sampleMs > 0 ? s.sampleMs : m_diagStartMs;
        const int64_t ms = std::max<int64_t>(1, now - since);
        // A worker's bytes are added only when a transfer ends, so a long one shows zero while it
        // runs and a peak afterwards.
        s.lastSpeed = static_cast<double>(bytes - s.sampleBytes) * 1000.0 / static_cast<double>(ms);
        const int64_t busy = s.busyMs.load();
        const int64_t idle = s.idleMs.load();
        s.lastUtil = busy + idle > 0 ? static_cast<double>(busy) / static_cast<double>(busy + idle) : 0;
        s.sampleBytes = bytes;
        s.sampleMs = now;
        sum += s.lastSpeed;
        utilSum += s.lastUtil;
        if (s.lastSpeed > 1024)
            ++fast;
        char entry[160];
        // Each entry reads KiB per second, busy percent, requests, failures and slow aborts; 2048
        // bytes per second at half load begins with 2:50.
        std::snprintf(entry, sizeof entry, "%s%.0f:%.0f:%lld:%lld:%lld", i ? "," : "", s.lastSpeed / 1024,
                      s.lastUtil * 100, static_cast<long long>(s.requests.load()),
                      static_cast<long long>(s.failures.load()), static_cast<long long>(s.slowAborts.load()));
        perWorker += entry;
    }
    if (log) {
        for (int i = 0; i < m_workers; ++i) {
            const WorkerStats& s = m_stats[static_cast<size_t>(i)];
            char row[512];
            std::snprintf(row, sizeof row, "%lld,%s,%d,%.0f,%.1f,%lld,%lld,%lld,%.0f,%d,%d",
                          static_cast<long long>(now), name.c_str(), i, s.lastSpeed, s.lastUtil * 100,
                          static_cast<long long>(s.requests.load()), static_cast<long long>(s.failures.load()),
                          static_cast<long long>(s.slowAborts.load()), sum, m_active.load(), m_pending.load());
            net::writeDiagRow(QByteArray(row));
        }
    }
    const HandleCounters handles = handleCounters();
    util::trace(
                 "[dl-diag] name=%s t=%.1f agg=%.0f act=%d/%d util=%.0f%% conn=%lld/%lld idleConn=%zu rng=%d\n",
                 name.c_str(), static_cast<double>(now - m_diagStartMs) / 1000.0, sum, fast, m_workers,
                 m_workers ? utilSum / m_workers * 100 : 0.0, static_cast<long long>(handles.created),
                 static_cast<long long>(handles.reused), static_cast<size_t>(handles.idle), m_pending.load());
    util::trace("[dl-diag] th=%s\n", perWorker.c_str());
}

void DownloadTask::finalDiagnostics()
{
    m_finalDue = false;
    const int64_t now = nowMs();
    // Time counts from the start of the run, including probing and verification, so this average
    // is lower than the pure transfer speed.
    const int64_t elapsed = std::max<int64_t>(1, now - m_diagStartMs);
    const int64_t bytes = m_finishedBytes.load();
    const double average = static_cast<double>(bytes) * 1000.0 / static_cast<double>(elapsed);
    const std::string name = taskName();
    if (net::diagLogOpen()) {
        char row[512];
        // Uses the columns of the per-worker rows, with -1 as the worker index to mark the summary
        // of the whole task.
        std::snprintf(row, sizeof row, "%lld,%s,-1,%.0f,0.0,0,0,0,%.0f,%d,%d", static_cast<long long>(now),
                      name.c_str(), average, average, m_active.load(), m_pending.load());
        net::writeDiagRow(QByteArray(row));
    }
    util::trace("[dl-diag] FINAL name=%s bytes=%lld %lldms avg=%.0fB/s active=%d/%d pending=%d\n",
                 name.c_str(), static_cast<long long>(bytes), static_cast<long long>(elapsed), average,
                 m_active.load(), m_workers, m_pending.load());
}

} // namespace tesselhttp
