#pragma once

#include "net/DownloadOptions.h"
#include "net/FileDigest.h"
#include "net/SpeedWindow.h"
#include "net/TesselTransport.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Downloads one URL into one file over several connections: byte ranges from
// a shared queue, written at their positions into a pre-sized file, retried
// with back-off, split when a connection is slow, progress from its own
// thread, size and hash checked at the end. No Qt types.
namespace tesselhttp {

// Process-wide figures of the engine, for diagnostics and tests.
struct EngineCounters {
    int tokensInUse = 0;       // connection tokens held by running tasks (of 96)
    int activeTransfers = 0;   // ranged-engine transfers running now
    int peakTransfers = 0;     // highest activeTransfers since the last reset
};
EngineCounters engineCounters();
void resetPeakTransfers();

// The range size the task picks for total bytes over threads connections;
// server is the Server header of the probe (empty when none ran).
int64_t rangeSize(int64_t total, int threads, const Options& options, const std::string& server);

// Bytes the first part keeps when a slow range with remaining bytes left is
// split in two; the second part takes the rest.
int64_t splitKeep(int64_t remaining);

// Retry wait for a range that failed k times, before jitter.
int backoffBaseMs(int failures, int capMs);

// What ended a failed run, in codes a caller can decide on; the texts are for
// people. Zero means not known.
struct FailureCodes {
    int curlCode = 0;       // libcurl's CURLcode of the transfer that failed
    int httpStatus = 0;     // the status a server refused with (403, 404 ...)
    int errnoValue = 0;     // the output file could not be opened or sized
    bool spoiled = false;   // bytes arrived but were not the file: wrong length or digest
};

class DownloadTask {
public:
    DownloadTask(std::string url, std::string path, Options options,
                 std::function<void(const Progress&)> onProgress);
    ~DownloadTask();
    DownloadTask(const DownloadTask&) = delete;
    DownloadTask& operator=(const DownloadTask&) = delete;

    // The whole download; true only when it ends verified. Called once.
    bool run();

    // Outside cancel flag, may be null; set before run().
    std::atomic<bool>* cancelFlag = nullptr;

    // Failure reason after run(), UTF-8: the engine's raw words, for the log
    // and for callers that tell failures apart.
    std::string error() const;
    // The same failure as a Chinese sentence for the player.
    std::string message() const;
    // The same failure as codes, for callers that decide what to try next.
    FailureCodes failureCodes() const;
    int state() const { return m_state.load(); }
    int workerCount() const { return m_workers; }
    int rangeCount() const { return m_rangeCount; }
    int64_t chunkSize() const { return m_chunk; }
    int retries() const { return m_failedTransfers.load(); }
    // The task failed because its server could not be reached (see
    // Transfer::unreachable); the error says how.
    bool unreachable() const { return m_unreachable.load(); }

    void perform(const std::string& range, Transfer& transfer, const Options& options, bool headOnly, bool fresh);

private:
    struct Range {
        int64_t start = 0;
        int64_t length = 0;
        int64_t done = 0;
        int retries = 0;
        int splits = 0;
    };
    struct alignas(64) WorkerStats {
        std::atomic<int64_t> bytes{0};
        std::atomic<int64_t> requests{0};
        std::atomic<int64_t> failures{0};
        std::atomic<int64_t> slowAborts{0};
        std::atomic<int64_t> busyMs{0};
        std::atomic<int64_t> idleMs{0};
        int64_t sampleBytes = 0;
        int64_t sampleMs = 0;
        double lastSpeed = 0;
        double lastUtil = 0;
    };
    // What one worker measures of its own connection: the bytes of its
    // current rate window, when it last opened a fresh connection, and how
    // often its transfers were slow.
    struct WorkerPace {
        int64_t windowStartMs = 0;
        int64_t windowBytes = 0;
        int64_t lastFreshMs = -1;
        int slowStreak = 0;          // slow looks in a row before a fresh connection
        int penalty = 0;             // slow aborts without a byte; many stop fresh connections
        double smoothedAggregate = 0;
    };
    // How a transfer left its range: all of it arrived, it is to be tried
    // again, or the task failed (fail() has run).
    enum class RangeVerdict { Finished, Retry, TaskFailed };

    bool probe();
    bool startWorkers(int count);
    void worker(int index);
    void workerLoop(int index);
    // The steps of one worker's turn with a range, in workerLoop's order.
    void prepareTransfer(Transfer& transfer);
    bool stopSeen();      // takes an outside cancel into m_stop; true when stopping
    void leaveOnStop();   // a taken range is given up as the task stops
    bool takeRange(WorkerStats& stats, Range& range);   // false: the worker ends
    std::string beginTransfer(Transfer& transfer, const Range& range, bool ranged);   // the Range header text
    bool freshConnectionDue(WorkerPace& pace, bool ranged);
    void performRange(Transfer& transfer, const std::string& rangeText, bool fresh, WorkerStats& stats,
                      WorkerPace& pace);
    void countReceived(const Transfer& transfer, Range& range, bool ranged, WorkerStats& stats, WorkerPace& pace);
    RangeVerdict judgeTransfer(const Transfer& transfer, const Range& range, bool ranged);
    // false: the range has used up its retries and the task ends.
    bool countFailedTry(const Transfer& transfer, Range& range, WorkerStats& stats, WorkerPace& pace);
    void requeueRange(const Transfer& transfer, Range& range, bool ranged, const WorkerPace& pace);
    void progressLoop();
    void progressTick();   // the reporting of progressLoop, from a transfer on the caller's thread
    void finishRange(Range& range, bool ranged);
    void stopAll();
    void fail(const std::string& text, const FailureCodes& codes = {});
    void fail(const std::string& raw, const std::string& message, const FailureCodes& codes = {});
    // A text already meant for the player serves as both.
    void setError(const std::string& text, const FailureCodes& codes = {});
    void setError(const std::string& raw, const std::string& message, const FailureCodes& codes = {});
    // "服务器返回 404：找不到 <file>" and the like, for this task's address.
    std::string statusSentence(int status) const;
    void report();
    void sampleDiagnostics(bool force);
    void finalDiagnostics();
    std::string taskName() const;
    bool outsideCancel() const;
    void backoff(int failures);

    std::string m_url;
    std::string m_path;
    Options m_options;
    std::function<void(const Progress&)> m_onProgress;

    std::atomic<int> m_state{Idle};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_fatal{false};
    std::atomic<bool> m_unreachable{false};
    std::atomic<bool> m_heard{false};   // some transfer got an answer
    mutable std::mutex m_errorMutex;
    std::string m_error;
    std::string m_message;
    FailureCodes m_codes;

    int64_t m_total = -1;
    bool m_ranged = false;
    std::string m_server;
    int64_t m_chunk = 0;
    int m_rangeCount = 0;
    OutputFile m_file;
    std::unique_ptr<PrefixHasher> m_hasher;   // hashes finished ranges while the rest arrives

    std::mutex m_rangeMutex;
    std::condition_variable m_rangeCv;
    std::deque<Range> m_queue;
    std::atomic<int> m_pending{0};
    std::atomic<int> m_finishedRanges{0};
    std::atomic<int64_t> m_finishedBytes{0};
    std::atomic<int64_t> m_unfinishedBytes{0};
    std::atomic<int64_t> m_singleBytes{0};
    std::atomic<int> m_active{0};
    std::atomic<int> m_failedTransfers{0};
    std::atomic<int> m_freshConnects{0};
    std::atomic<int64_t> m_lastChunk{0};
    int64_t m_reportedDone = 0;   // progress reporter only (calls never overlap)

    SpeedWindow m_window;
    int m_workers = 0;
    int m_tokens = 0;
    int64_t m_startMs = 0;
    std::unique_ptr<WorkerStats[]> m_stats;

    bool m_diag = false;
    int64_t m_diagStartMs = 0;
    int64_t m_lastSampleMs = 0;
    bool m_finalDue = false;

    std::mutex m_progressMutex;
    std::condition_variable m_progressCv;
    bool m_progressEnd = false;
    bool m_inlineProgress = false;   // the only worker runs on the caller's thread
    int64_t m_lastTickMs = 0;
};

} // namespace tesselhttp
