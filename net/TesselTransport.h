#pragma once

#include "net/CurlAddressCheck.h"
#include "net/DownloadOptions.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// One HTTP transfer of the ranged engine over libcurl: pooled easy handles
// that share DNS answers and TLS sessions, the few response headers the
// engine needs, and the body written through a per-worker buffer at its file
// position. Process-wide and thread-safe.
namespace tesselhttp {

class SpeedWindow;

// The task's output file. Workers write with pwrite, which needs no shared
// file position; their writes still take turns under a lock of ours, because
// the kernel serialises writes to one file anyway and its waiters spin: on a
// virtual machine the spinning took the processor time the writer needed,
// and a 1 GiB file took seven times as long.
struct OutputFile {
    int fd = -1;
    std::string path;  // UTF-8
    std::mutex writeLock;

    // Opens (creating when missing, never truncating) for reading and
    // writing, owner read and write only.
    bool open(const std::string& utf8Path);
    // Creates a new, empty file for reading and writing, owner read and
    // write only; whatever sits at the name (a stale file, a link) is
    // removed first, never written through.
    bool openFresh(const std::string& utf8Path);
    // Sets the length and takes the disk blocks for it where the file
    // system can; false when either fails (a full disk among them).
    bool resize(int64_t length);
    // Closes. Not synced to disk: a file gets its final name only after it
    // was verified, and the integrity check finds what a crash spoiled.
    void close();
    // close(), then removes the file; errors are ignored.
    void closeAndDelete();

    // Writes all of data at offset; false on any failure but EINTR.
    bool writeAt(int64_t offset, const char* data, int64_t length);
};

// One worker's transfer record, reused for each of its transfers.
struct Transfer {
    OutputFile* file = nullptr;   // null: the body is only counted
    int64_t writeOffset = 0;
    int64_t received = 0;
    SpeedWindow* window = nullptr;
    std::atomic<bool>* stopFlag = nullptr;
    std::atomic<bool>* cancelFlag = nullptr;
    std::atomic<int64_t>* counter = nullptr;
    int64_t startMs = 0;
    bool slowAbortEnabled = false;
    bool slowAborted = false;
    int64_t slowLimit = 8192;
    int graceMs = 8000;
    // Called from libcurl's progress callback while a transfer runs, when
    // set: the progress reporting of a task that runs on its caller's thread.
    std::function<void()> tick;

    std::vector<char> buffer;     // write buffer; 256 KiB on first use unless sized before
    int64_t bufferFill = 0;
    int64_t bufferOffset = 0;
    bool writeOk = true;
    std::string writeError;

    int status = 0;
    int curlCode = 2;
    std::string errorText;
    // The server could not be reached: the connection was refused, the name
    // did not resolve, or nothing came back within the first-byte limit.
    // Another try at the same server would end the same way.
    bool unreachable = false;
    std::atomic<bool> heardFrom{false};   // some byte of an answer arrived
    int64_t performStartMs = 0;
    int64_t firstByteLimitMs = 0;         // 0: none
    std::atomic<bool> silent{false};      // ended by the first-byte limit
    std::string watchedServer;            // "scheme://host:port" of the address
    bool publicAddressesOnly = false;     // Options::publicAddressesOnly of the transfer
    net::AddressRefusal addressRefusal;   // what such a transfer refused to connect to

    // Headers of the final response: cleared at every status line, so a
    // redirect's fields never describe the file.
    std::string acceptRanges;     // "bytes" when announced
    std::string server;
    int64_t contentLength = -1;
    int64_t contentRangeTotal = -1;
    int responseStatus = 0;       // of the latest status line, known before the body

    // With a file, only a body that is the requested bytes is written and
    // counted: 206 for a ranged request, 200 or 206 otherwise. An error
    // page's body never lands in the file.
    bool rangedRequest = false;
    bool rangeIgnored = false;    // a ranged request got 200; the transfer was ended

    // Ready for the next transfer: counts, errors and header fields cleared.
    void resetForTransfer();
    // Writes out what the buffer holds; false (and writeOk false) on failure.
    bool flushBuffer();
};

// One transfer of url; the outcome is in transfer. A server marked
// unreachable (probe::isUnreachable) gets no connection: the transfer ends
// at once as unreachable, with the mark's reason. range empty: no Range
// header; headOnly: HEAD; fresh: a new connection.
void perform(const std::string& url, const std::string& range, Transfer& transfer, const Options& options,
             bool headOnly, bool fresh);

// Gives a handle back to the pool, or cleans it up.
void releaseHandle(CURL* handle);

struct HandleCounters {
    int64_t created = 0;
    int64_t reused = 0;
    int64_t idle = 0;
};
HandleCounters handleCounters();

// Header-line parsing, shared by the header callback and its tests.
void parseHeaderLine(const std::string& line, Transfer& transfer);

} // namespace tesselhttp
