#pragma once

#include <cstdint>
#include <functional>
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
};

struct Callbacks {
    // Bytes received so far by a running transfer, and the final count of
    // each transfer that succeeds.
    std::function<void(int index, int64_t bytes)> onProgress;
    // Exactly once per item the engine took over; error empty on success.
    std::function<void(int index, bool ok, const std::string& error)> onDone;
};

// True unless the run was cancelled or no multi handle could be made (then
// no callback is made at all). cancel may be empty; it is called on this
// thread once per loop turn and before each retry decision.
bool run(const std::vector<BatchItem>& items, int conc, const Callbacks* callbacks,
         const std::function<bool()>& cancel, int perHost, int maxRetries);

} // namespace curlbatch
