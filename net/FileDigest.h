#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>

typedef struct evp_md_ctx_st EVP_MD_CTX;

namespace tesselhttp {

// A running digest: "md5", "sha1", or SHA-256 for any other name.
class Digest {
public:
    explicit Digest(const std::string& algorithm);
    ~Digest();
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;

    void update(const char* data, size_t length);
    // Feeds the file's bytes from offset up to end (-1: to its end) in
    // blocks of 1 MiB; false when reading fails.
    bool updateFromFile(int fd, int64_t offset, int64_t end, int64_t* reached);
    // Lower-case hexadecimal; empty after any failure.
    std::string hex();

private:
    EVP_MD_CTX* m_ctx = nullptr;
    bool m_ok = false;
};

// Lower-case hexadecimal digest of a whole file; empty when it cannot be read.
std::string fileDigest(const std::string& path, const std::string& algorithm);

// Hashes a file that is being written in pieces, on its own thread, as far
// as the finished pieces reach from the start; finish() hashes the rest. The
// digest is that of the whole file, as fileDigest() gives it, but most of the
// work is done while the download still runs.
class PrefixHasher {
public:
    PrefixHasher(std::string path, const std::string& algorithm);
    ~PrefixHasher();
    PrefixHasher(const PrefixHasher&) = delete;
    PrefixHasher& operator=(const PrefixHasher&) = delete;

    // Starts the thread; without it finish() simply hashes everything.
    void start();
    // Bytes start .. start + length - 1 are in the file for good.
    void spanFinished(int64_t start, int64_t length);
    // The digest of the whole file; empty when it cannot be read.
    std::string finish();

private:
    void loop();
    void stop();

    std::string m_path;
    std::string m_algorithm;
    Digest m_digest;
    int m_fd = -1;
    bool m_failed = false;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::map<int64_t, int64_t> m_spans;   // start -> length, not yet hashed
    int64_t m_hashed = 0;                 // guarded by m_mutex while the thread runs
    bool m_end = false;
    std::thread m_thread;
};

} // namespace tesselhttp
