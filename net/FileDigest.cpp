/*
 * Computes file digests with OpenSSL, in one pass or alongside a running download. PrefixHasher
 * takes finished spans from the writer, and its thread feeds the unbroken run from offset 0 into
 * one Digest; finish(), called once writing is over, joins the thread and reads the remainder. The
 * mutex guards the span map and the progress, but not the Digest, which belongs to the thread
 * until the join and to finish() after it.
 */
#include "net/FileDigest.h"

#include <openssl/evp.h>

#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace tesselhttp {
namespace {

constexpr int64_t kBlock = 1048576;

} // namespace

Digest::Digest(const std::string& algorithm)
{
    const EVP_MD* md = algorithm == "md5" ? EVP_md5() : algorithm == "sha1" ? EVP_sha1() : EVP_sha256();
    m_ctx = EVP_MD_CTX_new();
    m_ok = m_ctx && EVP_DigestInit_ex(m_ctx, md, nullptr) == 1;
}

Digest::~Digest()
{
    EVP_MD_CTX_free(m_ctx);
}

void Digest::update(const char* data, size_t length)
{
    if (m_ok)
        m_ok = EVP_DigestUpdate(m_ctx, data, length) == 1;
}

bool Digest::updateFromFile(int fd, int64_t offset, int64_t end, int64_t* reached)
{
    std::vector<char> block(static_cast<size_t>(kBlock));
    bool ok = fd >= 0;
    while (ok && (end < 0 || offset < end)) {
        const int64_t want = end < 0 ? kBlock : std::min(kBlock, end - offset);
        const ssize_t n = ::pread(fd, block.data(), static_cast<size_t>(want), static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        // With a fixed end, running out of file early is a failure; with end -1 it is the normal
        // way out.
        if (n < 0 || (n == 0 && end >= 0))
            ok = false;
        if (n <= 0)
            break;
        update(block.data(), static_cast<size_t>(n));
        offset += n;
    }
    if (reached)
        *reached = offset;
    if (!ok)
        m_ok = false;
    return ok;
}

std::string Digest::hex()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!m_ok || EVP_DigestFinal_ex(m_ctx, digest, &length) != 1)
        return {};
    // A finalised context takes no more data, so a second hex() returns an empty string.
    m_ok = false;
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += digits[digest[i] >> 4];
        out += digits[digest[i] & 15];
    }
    return out;
}

std::string fileDigest(const std::string& path, const std::string& algorithm)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    Digest digest(algorithm);
    const bool ok = digest.updateFromFile(fd, 0, -1, nullptr);
    ::close(fd);
    return ok ? digest.hex() : std::string();
}

PrefixHasher::PrefixHasher(std::string path, const std::string& algorithm)
    : m_path(std::move(path)), m_algorithm(algorithm), m_digest(algorithm)
{
    m_fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
}

PrefixHasher::~PrefixHasher()
{
    stop();
    if (m_fd >= 0)
        ::close(m_fd);
}

void PrefixHasher::start()
{
    if (m_fd < 0)
        return;
    try {
        m_thread = std::thread(&PrefixHasher::loop, this);
    } catch (const std::system_error&) {
        // finish() does all the work then.
    }
}

void PrefixHasher::spanFinished(int64_t start, int64_t length)
{
    if (length <= 0)
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_spans[start] = length;
    }
    m_cv.notify_one();
}

void PrefixHasher::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_end = true;
    }
    m_cv.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

void PrefixHasher::loop()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        // Only a span starting exactly at m_hashed wakes the work; later ones wait in the map
        // until the gap closes.
        m_cv.wait(lock, [this] { return m_end || m_spans.count(m_hashed) > 0; });
        if (m_end)
            return;
        int64_t end = m_hashed;
        // Joins touching spans: with m_hashed 0 and spans 0+100, 100+50 and 200+10, end becomes
        // 150 and the span at 200 stays.
        for (auto it = m_spans.find(end); it != m_spans.end() && it->first == end; it = m_spans.erase(it))
            end += it->second;
        const int64_t from = m_hashed;
        // Reading runs unlocked so that spanFinished() does not hold up the writer; stop() still
        // waits for this read to end.
        lock.unlock();
        int64_t reached = from;
        const bool ok = m_digest.updateFromFile(m_fd, from, end, &reached);
        lock.lock();
        m_hashed = reached;
        if (!ok) {
            m_failed = true;
            return;
        }
    }
}

std::string PrefixHasher::finish()
{
    stop();
    // A failed read has spoilt the running digest, and a file that could not be opened at
    // construction may exist by now, so both start afresh from the path.
    if (m_fd < 0 || m_failed)
        return fileDigest(m_path, m_algorithm);
    return m_digest.updateFromFile(m_fd, m_hashed, -1, nullptr) ? m_digest.hex() : std::string();
}

} // namespace tesselhttp
