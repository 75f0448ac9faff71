#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// Many small files over one libcurl multi handle, on the calling thread:
// HTTP/2 multiplexing where the server offers it, a per-host connection
// limit, each file written to dest + ".part" and moved into place only after
// its status, size and SHA-1 are right, failed transfers retried behind all
// first attempts.
namespace curlbatch {

struct BatchItem {
    std::string url;     // UTF-8
    std::string dest;    // UTF-8 path
    std::string sha1;    // hexadecimal; empty: no hash check
    int64_t size = 0;    // compared only when >= 1
    int index = 0;       // the caller's number, passed back in every callback
    // For a file named by outside data: connections only where such a file
    // may come from (net::mayConnectForOutsideFile); a refused one fails
    // the file for good.
    bool publicAddressesOnly = false;
};

struct Callbacks {
    // Bytes received so far by a running transfer, and the final count of
    // each transfer that succeeds.
    std::function<void(int index, int64_t bytes)> onProgress;
    // Exactly once per item the engine took over; error empty on success.
    std::function<void(int index, bool ok, const std::string& error)> onDone;
};

// What the runs of one batch learn about its servers (scheme, host and
// port). A server nobody has heard from yet gets one transfer; the others
// wait until it answers. One that refuses, has no address, stays silent past
// the first-byte limit or fails the certificate check fails the batch's
// other files on it at once, with the same text and without a connection of
// their own; so does one marked unreachable by any request of the process
// (probe::isUnreachable). Shared by runs on several threads.
class HostBook {
public:
    enum class Admit { Go, Scout, Wait, Failed };
    // Scout: go, as the one transfer that tries the server.
    Admit admit(const std::string& server, std::string* error);
    void answered(const std::string& server);
    // The scout ended without an answer for a reason another try may mend.
    void release(const std::string& server);
    // True when the server now counts as failed: always for a certificate,
    // for the rest only while nobody has heard from it.
    bool fail(const std::string& server, const std::string& error, bool certificate);
    // Grows with each server that fails.
    int failures() const { return m_failures.load(); }
    // The failure text of the server; empty when it has none.
    std::string failure(const std::string& server, bool* certificate = nullptr) const;

    // "scheme://host:port" of an address, in lower case.
    static std::string serverOf(const std::string& url);

    // The multi handles of the runs using this book: each change of a
    // server's state wakes them, so a run whose files wait for another
    // run's first transfer starts them at once instead of at its next poll.
    void attach(void* multi);
    void detach(void* multi);

private:
    enum class State { Unknown, Scouting, Answered, Failed };
    struct Entry {
        State state = State::Unknown;
        std::string error;
        bool certificate = false;
    };
    mutable std::mutex m_mutex;
    void wakeLocked();
    void failLocked(Entry& e, const std::string& error, bool certificate);
    std::map<std::string, Entry> m_servers;
    std::vector<void*> m_multis;
    std::atomic<int> m_failures{0};
};

// True unless the run was cancelled or no multi handle could be made (then
// no callback is made at all). cancel may be empty; it is called on this
// thread once per loop turn and before each retry decision. hosts may be
// shared by the runs of one batch; when null the run keeps its own.
bool run(const std::vector<BatchItem>& items, int conc, const Callbacks* callbacks,
         const std::function<bool()>& cancel, int perHost, int maxRetries, HostBook* hosts = nullptr);

} // namespace curlbatch
