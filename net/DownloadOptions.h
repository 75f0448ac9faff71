#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Settings and progress snapshot of one ranged download task. Plain values,
// no Qt types: the engine below them is self-contained.
namespace tesselhttp {

struct Options {
    int threads = 32;                 // wanted connections; 1 or less: one connection, no ranges
    int64_t fixedChunk = 0;           // when not 0, every range has this size
    int64_t minChunk = 1048576;
    int64_t maxChunk = 8388608;
    int rangeRetryLimit = 16;         // failed transfers one range may have; one more ends the task
    int connectTimeoutS = 15;
    // A server that took the connection but has sent nothing by then fails
    // the transfer like one that refused it; 0 or less for none.
    int firstByteTimeoutS = 10;
    int totalTimeoutS = 120;          // per transfer; 0 or less for none
    int lowSpeedLimit = 512;          // bytes per second counted as a stall ...
    int lowSpeedTimeS = 12;           // ... for this long aborts a transfer
    int backoffCapMs = 3000;
    bool checkSize = true;
    bool verifyHash = false;
    std::string hashAlgorithm = "sha256";  // "md5", "sha1", anything else SHA-256
    std::string expectedHash;              // hexadecimal, any case; empty: no comparison
    bool sizeKnown = false;                // trust expectedSize and skip the probe
    int64_t minSpeed = 49152;              // bytes per second a connection should reach (at least 16384)
    int64_t expectedSize = -1;
    bool keepPartial = true;               // keep the output file when the task fails
    std::string userAgent = "TesselDL/2.0";
    int progressIntervalMs = 120;
    int warmupS = 4;                       // seconds before a connection may be judged slow
    // When set, a transfer whose last address (after redirects) it refuses
    // fails for good; its bytes are thrown away with the task's file.
    std::function<bool(const std::string& url)> acceptFinalUrl;
    // For a file named by outside data: every connection of every transfer,
    // redirects included, goes only to an address such a file may come from
    // (net::mayConnectForOutsideFile); a refused one fails the task for good.
    bool publicAddressesOnly = false;
};

enum State { Idle = 0, Probing = 1, Downloading = 2, Verifying = 4, Done = 5, Failed = 6, Cancelled = 7 };

struct Progress {
    std::string name;
    int state = Idle;
    int64_t total = -1;
    int64_t done = 0;
    double speed = 0;
    double avgSpeed = 0;
    int active = 0;
    int connections = 0;
    double etaSeconds = 0;
    int rangesTotal = 0;
    int rangesDone = 0;
    int retries = 0;
    bool rangesSupported = false;
    int64_t lastChunk = 0;
    int freshConnects = 0;
    std::string message;
};

} // namespace tesselhttp
