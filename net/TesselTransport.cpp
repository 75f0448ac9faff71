/*
 * Runs blocking HTTP transfers through libcurl and leaves each outcome in the caller's Transfer.
 * perform() takes a handle from a pool, sets it up, and gives it back at the end so that its open
 * connections can serve later requests. Meanwhile header lines go through parseHeaderLine(), and
 * body bytes pass through the Transfer's buffer to their own offset in an OutputFile. One
 * background thread watches new sockets for servers that stay silent. A Transfer used again needs
 * resetForTransfer() first, as perform() clears only part of it.
 */
#include "net/TesselTransport.h"

#include "foundation/EnvSwitches.h"
#include "foundation/Trace.h"
#include "net/CurlBatch.h"
#include "net/CurlGlobal.h"
#include "net/CurlTrust.h"
#include "net/Probe.h"
#include "net/SpeedWindow.h"

#include "foundation/ErrorText.h"

#include <QUrl>

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <condition_variable>
#include <mutex>
#include <sys/socket.h>
#include <thread>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace tesselhttp {
namespace {

constexpr int64_t kBufferBytes = 262144;
constexpr size_t kMaxIdleHandles = 192;
// How often transfers waiting for their first byte are checked against the
// unreachable mark.
constexpr int64_t kMarkLookMs = 200;

struct Share {
    CURLSH* handle = nullptr;
    std::mutex locks[8];
};

// libcurl says which kind of shared data it is about to touch, and each kind has its own mutex, so
// a thread using the DNS cache does not hold up one using TLS sessions. unlockShare() must map to
// the same mutex.
void lockShare(CURL*, curl_lock_data data, curl_lock_access, void* user)
{
    if (data >= 0 && data <= 7)
        static_cast<Share*>(user)->locks[data].lock();
}

void unlockShare(CURL*, curl_lock_data data, void* user)
{
    if (data >= 0 && data < 8)
        static_cast<Share*>(user)->locks[data].unlock();
}

// Created once, kept until process exit: pooled handles may still refer to it.
Share& share()
{
    static Share* instance = [] {
        net::ensureCurl();
        auto* s = new Share;
        s->handle = curl_share_init();
        if (s->handle) {
            curl_share_setopt(s->handle, CURLSHOPT_LOCKFUNC, lockShare);
            curl_share_setopt(s->handle, CURLSHOPT_UNLOCKFUNC, unlockShare);
            curl_share_setopt(s->handle, CURLSHOPT_USERDATA, s);
            // Lookups and TLS sessions are shared between handles, but open connections are not:
            // they stay with their handle, which is what makes a pooled handle worth reusing.
            curl_share_setopt(s->handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
            curl_share_setopt(s->handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        }
        return s;
    }();
    return *instance;
}

struct Pool {
    std::mutex mutex;
    std::vector<CURL*> idle;
    std::atomic<int64_t> created{0};
    std::atomic<int64_t> reused{0};

    // A transfer still running at exit may hand its handle back meanwhile.
    ~Pool()
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (CURL* h : idle)
            curl_easy_cleanup(h);
        idle.clear();
    }
};

Pool& pool()
{
    static Pool instance;
    return instance;
}

bool poolingEnabled()
{
    // Read once, so changing the variable later has no effect. Its mere presence turns pooling
    // off, even with an empty value.
    static const bool enabled = std::getenv(envswitch::kTesselDlNoPool) == nullptr;
    return enabled;
}

CURL* takeHandle()
{
    Pool& p = pool();
    if (poolingEnabled()) {
        std::lock_guard<std::mutex> lock(p.mutex);
        if (!p.idle.empty()) {
            // The handle returned last goes out first, as its connections are the likeliest to be
            // still open.
            CURL* h = p.idle.back();
            p.idle.pop_back();
            p.reused.fetch_add(1, std::memory_order_relaxed);
            return h;
        }
    }
    CURL* h = curl_easy_init();
    if (h)
        p.created.fetch_add(1, std::memory_order_relaxed);
    return h;
}

// Ends a transfer whose server has sent nothing by its first-byte deadline
// at that moment, not at libcurl's next progress call (about once a second):
// it shuts the transfer's new socket down, which wakes the transfer at once.
// A transfer whose server another request has marked unreachable meanwhile
// is ended the same way within a fraction of a second. Sockets are known
// only while the transfer that opened them runs.
class FirstByteWatch {
public:
    static FirstByteWatch& instance()
    {
        static FirstByteWatch* watch = new FirstByteWatch;   // its thread outlives every static
        return *watch;
    }

    void add(curl_socket_t fd, Transfer* t, int64_t deadlineMs, std::string server)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The thread starts with the first socket to watch. It needs the mutex held here, so it
        // cannot look at the list before the new entry is in it.
        if (!m_started) {
            m_started = true;
            std::thread([this] { loop(); }).detach();
        }
        m_entries.push_back({fd, t, deadlineMs, std::move(server)});
        m_wake.notify_one();
    }
    void forgetSocket(curl_socket_t fd)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(), [fd](const Entry& e) { return e.fd == fd; }),
                        m_entries.end());
    }
    void forgetTransfer(Transfer* t)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(), [t](const Entry& e) { return e.t == t; }),
                        m_entries.end());
    }

private:
    struct Entry {
        curl_socket_t fd;
        Transfer* t;
        int64_t deadlineMs;
        std::string server;   // curlbatch::HostBook::serverOf of the address
    };

    // The servers of the waiting transfers that are marked unreachable;
    // asked without the lock held, as the mark has a lock of its own.
    std::vector<std::string> markedServers(std::unique_lock<std::mutex>& lock)
    {
        std::vector<std::string> servers;
        for (const Entry& e : m_entries) {
            if (std::find(servers.begin(), servers.end(), e.server) == servers.end())
                servers.push_back(e.server);
        }
        lock.unlock();
        std::vector<std::string> marked;
        for (const std::string& server : servers) {
            if (probe::isUnreachable(QUrl(QString::fromStdString(server))))
                marked.push_back(server);
        }
        lock.lock();
        return marked;
    }

    void loop()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        int marksSeen = probe::markCount();
        for (;;) {
            if (probe::markCount() != marksSeen && !m_entries.empty()) {
                // Noted before the lookups, so that a mark made while they run shows up as a
                // change on the next pass. While no transfer waits, the old count is kept and the
                // change is looked at once an entry exists.
                marksSeen = probe::markCount();
                const std::vector<std::string> marked = markedServers(lock);
                // The lock was released during the lookups and entries may have come or gone, so
                // the list is walked anew and matched by server name. A deadline of 0 has passed
                // by definition, so the scan below ends those transfers in this same pass.
                for (Entry& e : m_entries) {
                    if (std::find(marked.begin(), marked.end(), e.server) != marked.end())
                        e.deadlineMs = 0;
                }
            }
            const int64_t now = SpeedWindow::nowMs();
            int64_t next = -1;
            for (auto it = m_entries.begin(); it != m_entries.end();) {
                // An answer is tested before the deadline, so a transfer that got its first header
                // just in time is dropped from the watch and not cut off.
                if (it->t->heardFrom.load()) {
                    it = m_entries.erase(it);
                } else if (it->deadlineMs <= now) {
                    // Set before the shutdown, so that the transfer woken by it already finds the
                    // reason for its failure.
                    it->t->silent.store(true);
                    ::shutdown(it->fd, SHUT_RDWR);
                    it = m_entries.erase(it);
                } else {
                    next = next < 0 ? it->deadlineMs : std::min(next, it->deadlineMs);
                    ++it;
                }
            }
            // With nothing to watch the thread sleeps until add() wakes it. Otherwise it sleeps to
            // the nearest deadline but at most 200 ms: one due in 7000 ms is looked at again after
            // 200, one due in 50 ms after 50.
            if (next < 0)
                m_wake.wait(lock);
            else
                m_wake.wait_for(lock, std::chrono::milliseconds(std::min<int64_t>(next - now, kMarkLookMs)));
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<Entry> m_entries;
    bool m_started = false;
};

curl_socket_t openWatchedSocket(void* user, curlsocktype purpose, curl_sockaddr* address)
{
    auto* t = static_cast<Transfer*>(user);
    // libcurl comes here for each address it tries, redirect targets included, so this judges the
    // address really connected to. The refusal is kept in the Transfer, from which perform() later
    // builds the error text.
    if (t->publicAddressesOnly && !net::mayOpenSocketFor(address, &t->addressRefusal))
        return CURL_SOCKET_BAD;
    const curl_socket_t fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    // The deadline counts from the start of perform(), not from this socket: with a 10 s limit, a
    // socket opened after 3 s has 7 s left. Once a header has come, further sockets, such as those
    // for a redirect, are not watched.
    if (fd != CURL_SOCKET_BAD && purpose == CURLSOCKTYPE_IPCXN && t->firstByteLimitMs > 0 && !t->heardFrom.load())
        FirstByteWatch::instance().add(fd, t, t->performStartMs + t->firstByteLimitMs, t->watchedServer);
    return fd;
}

int closeWatchedSocket(void*, curl_socket_t fd)
{
    // Forgotten before it is closed: the system may give the same number to another socket at
    // once, and the watch would then shut down a stranger. The user pointer stays unused because a
    // kept connection can outlive the Transfer that opened it.
    FirstByteWatch::instance().forgetSocket(fd);
    return ::close(fd);
}

bool startsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// Decimal number after leading white space; false when there is none.
bool readNumber(const std::string& text, size_t from, int64_t* out)
{
    while (from < text.size() && (text[from] == ' ' || text[from] == '\t'))
        ++from;
    if (from >= text.size() || !std::isdigit(static_cast<unsigned char>(text[from])))
        return false;
    int64_t value = 0;
    while (from < text.size() && std::isdigit(static_cast<unsigned char>(text[from]))) {
        const int digit = text[from] - '0';
        // Tested before multiplying, so a number beyond the int64_t range is refused instead of
        // overflowing. On refusal the caller's value is left as it was.
        if (value > (INT64_MAX - digit) / 10)
            return false;
        value = value * 10 + digit;
        ++from;
    }
    *out = value;
    return true;
}

bool stopRequested(const Transfer& t)
{
    return (t.stopFlag && t.stopFlag->load(std::memory_order_relaxed))
        || (t.cancelFlag && t.cancelFlag->load(std::memory_order_relaxed));
}

void recordWriteFailure(Transfer& t)
{
    // Saved first, as later calls may overwrite errno.
    const int cause = errno;
    t.writeOk = false;
    t.writeError = util::fileFailureText(cause, QString()).toStdString();
}

size_t onHeader(char* data, size_t size, size_t count, void* user)
{
    const size_t n = size * count;
    auto& t = *static_cast<Transfer*>(user);
    // Any header line counts as a sign of life, an interim answer or a redirect included, and ends
    // the first-byte limit for this transfer.
    t.heardFrom = true;
    parseHeaderLine(std::string(data, n), t);
    return n;
}

size_t onBody(char* data, size_t size, size_t count, void* user)
{
    auto& t = *static_cast<Transfer*>(user);
    const size_t n = size * count;
    // Taking fewer bytes than offered makes libcurl end the transfer with a write error; each
    // return of 0 in this function relies on that.
    if (stopRequested(t))
        return 0;
    if (t.file) {
        // The server is sending the file from byte 0 although a later part was asked for; written
        // at writeOffset, those bytes would land in the wrong place.
        if (t.rangedRequest && t.responseStatus == 200) {
            t.rangeIgnored = true;
            return 0;
        }
        // The body of an error answer is swallowed without being written or counted, so a 404 page
        // never ends up in the file, while the transfer finishes normally and its status reaches
        // the caller.
        if (t.responseStatus != 206 && (t.rangedRequest || t.responseStatus != 200))
            return n;
    }
    if (t.file) {
        if (t.buffer.empty())
            t.buffer.resize(static_cast<size_t>(kBufferBytes));
        const int64_t capacity = static_cast<int64_t>(t.buffer.size());
        size_t taken = 0;
        while (taken < n) {
            // An empty buffer gets the file position of its first byte; received is only raised
            // after the loop, so taken makes up the difference. With 250,000 of 262,144 bytes
            // filled, a piece of 16,384 adds 12,144, triggers a write, and leaves 4,240 to start
            // at writeOffset + 262,144.
            if (t.bufferFill == 0)
                t.bufferOffset = t.writeOffset + t.received + static_cast<int64_t>(taken);
            const size_t room = static_cast<size_t>(capacity - t.bufferFill);
            const size_t piece = std::min(room, n - taken);
            std::memcpy(t.buffer.data() + t.bufferFill, data + taken, piece);
            t.bufferFill += static_cast<int64_t>(piece);
            taken += piece;
            if (t.bufferFill == capacity && !t.flushBuffer())
                return 0;
        }
    }
    t.received += static_cast<int64_t>(n);
    if (t.counter)
        t.counter->fetch_add(static_cast<int64_t>(n), std::memory_order_relaxed);
    if (t.window)
        t.window->add(static_cast<int64_t>(n));
    if (t.slowAbortEnabled && !t.slowAborted && t.startMs > 0) {
        // Average speed since startMs, judged only after the grace time: 300,000 bytes in 6,000 ms
        // are 50,000 per second. The buffer is flushed before stopping, so that the bytes counted
        // in received are also in the file.
        const int64_t elapsed = SpeedWindow::nowMs() - t.startMs;
        if (elapsed > t.graceMs && t.received * 1000 / elapsed < t.slowLimit) {
            t.slowAborted = true;
            if (t.file)
                t.flushBuffer();
            return 0;
        }
    }
    return n;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    Transfer& t = *static_cast<Transfer*>(user);
    if (t.tick)
        t.tick();
    // A connection reused from an earlier transfer opens no socket and is therefore unknown to
    // FirstByteWatch; this check covers it, if somewhat later.
    if (!t.heardFrom && t.firstByteLimitMs > 0 && SpeedWindow::nowMs() - t.performStartMs > t.firstByteLimitMs) {
        t.silent = true;
        return 1;
    }
    return stopRequested(t) ? 1 : 0;
}

} // namespace

// A downloaded file (a mod jar, a game library) is the player's like any
// other: the usual mode for their umask, as a copied file gets. Secrets are
// written by the secret store, never through here.
constexpr mode_t kDownloadedFileMode = S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;

// An existing file keeps its content, as truncation is not asked for; resize() sets the length
// separately.
bool OutputFile::open(const std::string& utf8Path)
{
    path = utf8Path;
    // Never through a link someone left at the temporary name.
    fd = ::open(utf8Path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kDownloadedFileMode);
    return fd >= 0;
}

// With O_EXCL the open succeeds only if it creates the file itself. A name already taken is
// removed and tried once more; if it is taken again in between, the call fails.
bool OutputFile::openFresh(const std::string& utf8Path)
{
    path = utf8Path;
    const int flags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    fd = ::open(utf8Path.c_str(), flags, kDownloadedFileMode);
    // Only a name already taken costs the removal.
    if (fd < 0 && errno == EEXIST && ::unlink(utf8Path.c_str()) == 0)
        fd = ::open(utf8Path.c_str(), flags, kDownloadedFileMode);
    return fd >= 0;
}

bool OutputFile::resize(int64_t length)
{
    if (fd < 0)
        return false;
    int rc;
    do {
        rc = ::ftruncate(fd, static_cast<off_t>(length));
    } while (rc != 0 && errno == EINTR);
    // A length of zero needs no blocks, and fallocate() would reject it, so the result of the
    // truncation is the answer.
    if (rc != 0 || length <= 0)
        return rc == 0;
#if defined(__linux__)
    // The blocks are taken now: the workers' writes then land in place
    // instead of each allocating under the file's lock, where several
    // connections writing one large file were seen to crawl, and a disk
    // too full for the file says so before the transfer, not after it.
    do {
        rc = ::fallocate(fd, 0, 0, static_cast<off_t>(length));
    } while (rc != 0 && errno == EINTR);
    // A file system or kernel without preallocation is no failure, since the length is already
    // set; the blocks are then allocated as data arrives. Other errors, a full disk among them,
    // are reported.
    if (rc != 0 && errno != EOPNOTSUPP && errno != ENOSYS)
        return false;
#endif
    return true;
}

void OutputFile::close()
{
    if (fd < 0)
        return;
    ::close(fd);
    fd = -1;
}

void OutputFile::closeAndDelete()
{
    close();
    if (!path.empty())
        ::unlink(path.c_str());
}

bool OutputFile::writeAt(int64_t offset, const char* data, int64_t length)
{
    // Each write names its own offset, so transfers sharing the file never depend on a common file
    // position; the lock lets one of them write at a time.
    std::lock_guard<std::mutex> turn(writeLock);
    int64_t written = 0;
    while (written < length) {
        const ssize_t rc = ::pwrite(fd, data + written, static_cast<size_t>(length - written),
                                    static_cast<off_t>(offset + written));
        if (rc < 0 && errno == EINTR)
            continue;
        // A partial write continues with the rest. A result of zero counts as failure, as trying
        // again might never end.
        if (rc <= 0)
            return false;
        written += rc;
    }
    return true;
}

// Clears the results of the last run but leaves the file, the write offset and the allocated
// buffer alone. Without it perform() would add to the old received count and keep an old errorText
// in place of a new one.
void Transfer::resetForTransfer()
{
    received = 0;
    slowAborted = false;
    bufferFill = 0;
    writeOk = true;
    writeError.clear();
    status = 0;
    curlCode = 2;
    errorText.clear();
    unreachable = false;
    heardFrom = false;
    silent = false;
    acceptRanges.clear();
    server.clear();
    contentLength = -1;
    contentRangeTotal = -1;
    responseStatus = 0;
    rangeIgnored = false;
}

bool Transfer::flushBuffer()
{
    // With nothing left to write, an earlier failure is still reported, so the final flush in
    // perform() cannot hide it.
    if (bufferFill == 0)
        return writeOk;
    const bool ok = file && file->writeAt(bufferOffset, buffer.data(), bufferFill);
    bufferFill = 0;
    if (!ok)
        recordWriteFailure(*this);
    return ok;
}

void parseHeaderLine(const std::string& line, Transfer& t)
{
    std::string lower(line);
    // Header names are matched in lower case, as HTTP ignores their case, while values are read
    // from the line as sent.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (startsWith(lower, "http/")) {
        // A new response begins (after a redirect or an interim answer).
        const size_t space = line.find(' ');
        int64_t status = 0;
        // For "HTTP/1.1 302 Found" the number after the first space is 302. The other fields are
        // cleared with it, so that the values left at the end belong to the last response and not
        // to a redirect before it.
        t.responseStatus = space != std::string::npos && readNumber(line, space, &status) ? static_cast<int>(status) : 0;
        t.acceptRanges.clear();
        t.server.clear();
        t.contentLength = -1;
        t.contentRangeTotal = -1;
        return;
    }
    if (lower.find("accept-ranges: bytes") != std::string::npos)
        t.acceptRanges = "bytes";
    const size_t colon = line.find(':');
    if (colon == std::string::npos)
        return;
    if (startsWith(lower, "server:")) {
        t.server = line.substr(colon + 1);
    } else if (startsWith(lower, "content-length:")) {
        int64_t value = 0;
        if (readNumber(line, colon + 1, &value))
            t.contentLength = value;
    } else if (startsWith(lower, "content-range:")) {
        const size_t slash = line.find('/', colon);
        int64_t value = 0;
        // "bytes 0-99/5000" gives 5000. A total sent as "*" has no digit, so the value stays at -1
        // for unknown.
        if (slash != std::string::npos && readNumber(line, slash + 1, &value))
            t.contentRangeTotal = value;
    }
}

void perform(const std::string& url, const std::string& range, Transfer& t, const Options& options,
             bool headOnly, bool fresh)
{
    t.curlCode = CURLE_FAILED_INIT;
    t.unreachable = false;
    t.heardFrom = false;
    t.silent = false;
    t.performStartMs = SpeedWindow::nowMs();
    if (options.firstByteTimeoutS > 0)
        t.watchedServer = curlbatch::HostBook::serverOf(url);
    t.firstByteLimitMs = options.firstByteTimeoutS > 0 ? int64_t(options.firstByteTimeoutS) * 1000 : 0;
    t.publicAddressesOnly = options.publicAddressesOnly;
    t.addressRefusal = net::AddressRefusal();
    // No connection to a server found unreachable a moment ago.
    QString reason;
    // Asked before a handle is taken, so a marked server costs neither a connection nor a wait,
    // and the reason of the mark becomes the error text.
    if (probe::isUnreachable(QUrl(QString::fromStdString(url)), &reason)) {
        t.curlCode = CURLE_COULDNT_CONNECT;
        t.unreachable = true;
        t.errorText = reason.toStdString();
        return;
    }
    Share& s = share();
    CURL* h = takeHandle();
    if (!h) {
        t.errorText = "无法建立网络连接";
        return;
    }
    if (s.handle)
        curl_easy_setopt(h, CURLOPT_SHARE, s.handle);
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    net::limitCurlSchemes(h, url.c_str());
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 8L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(options.connectTimeoutS));
    if (options.totalTimeoutS > 0)
        curl_easy_setopt(h, CURLOPT_TIMEOUT, static_cast<long>(options.totalTimeoutS));
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(options.lowSpeedLimit));
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.lowSpeedTimeS));
    net::applyCurlTrust(h);
    curl_easy_setopt(h, CURLOPT_USERAGENT, options.userAgent.c_str());
    // HTTP/2 is offered during the TLS handshake only; plain http stays with HTTP/1.1.
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    // A connection idle for more than five minutes is not reused, since the server may have
    // dropped it by then.
    curl_easy_setopt(h, CURLOPT_MAXAGE_CONN, 300L);
    // Transfers run on several threads, and libcurl must not use signals for its time-outs there.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // libcurl's receive buffer matches ours: a larger one is never filled.
    const int64_t receive = t.buffer.empty() ? kBufferBytes : static_cast<int64_t>(t.buffer.size());
    // Kept between 16 KiB and 256 KiB: a 4 KiB buffer still gives 16384, one of 1 MiB gives
    // 262144.
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, static_cast<long>(std::clamp<int64_t>(receive, 16384, kBufferBytes)));
    curl_easy_setopt(h, CURLOPT_TCP_NODELAY, 1L);
    curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
    // A fresh transfer opens a new connection even if the handle holds a usable one; that
    // connection may still be kept for later transfers.
    curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, fresh ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 0L);
    // Options set only under a condition need no else branch: releaseHandle() resets a handle
    // before pooling it, so no range or HEAD setting is left from the transfer before.
    if (!range.empty())
        curl_easy_setopt(h, CURLOPT_RANGE, range.c_str());
    if (headOnly)
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
    // Without this libcurl never calls onProgress(), and neither tick nor a cancel during a quiet
    // spell would be served.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    if (t.publicAddressesOnly)
        net::checkEveryRequest(h, &t.addressRefusal);
    if (t.firstByteLimitMs > 0 || t.publicAddressesOnly) {
        curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, openWatchedSocket);
        curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, &t);
        curl_easy_setopt(h, CURLOPT_CLOSESOCKETFUNCTION, closeWatchedSocket);
        curl_easy_setopt(h, CURLOPT_CLOSESOCKETDATA, &t);
    }

    CURLcode code = curl_easy_perform(h);
    // From here on the watch can no longer touch this Transfer, which the caller may destroy after
    // the return, even though its socket may stay open in the handle.
    if (t.firstByteLimitMs > 0)
        FirstByteWatch::instance().forgetTransfer(&t);
    // The rest of the buffer is written even after a failed transfer, so that the file holds the
    // bytes counted. A write failure turns success into an error but does not replace an error
    // code already there.
    if (t.file && !t.flushBuffer()) {
        if (code == CURLE_OK) {
            code = CURLE_WRITE_ERROR;
            t.errorText = t.writeError.empty() ? util::fileFailureText(EIO, QString()).toStdString() : t.writeError;
        }
    }
    t.bufferFill = 0;
    if (code == CURLE_UNSUPPORTED_PROTOCOL)
        t.errorText = net::refusedSchemeText(QString::fromStdString(url)).toStdString();
    if (net::isCertificateFailure(code))
        t.errorText = net::certificateFailureText(h, QString::fromStdString(url)).toStdString();
    // Clearing silent keeps the block for silent servers below from replacing this text, and with
    // the new code the server does not count as unreachable either.
    if (code != CURLE_OK && t.addressRefusal.refused()) {
        code = CURLE_UNSUPPORTED_PROTOCOL;   // as final as a refused scheme
        t.errorText = net::refusedAddressText(t.addressRefusal).toStdString();
        t.silent = false;
    }
    // The string belongs to the handle, so it has to be used before releaseHandle(). If libcurl
    // cannot name the final address, that counts as a refusal too.
    char* finalUrl = nullptr;
    if (code == CURLE_OK && options.acceptFinalUrl
        && (curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &finalUrl) != CURLE_OK || !finalUrl
            || !options.acceptFinalUrl(finalUrl))) {
        code = CURLE_UNSUPPORTED_PROTOCOL; // as final as a refused scheme
        t.errorText = QStringLiteral("下载被重定向到不可信的地址：%1")
                          .arg(QString::fromUtf8(finalUrl ? finalUrl : "?"))
                          .toStdString();
    }
    // Ending a silent transfer surfaces as whatever error the shut socket or the stopped callback
    // caused; it is turned into a time-out with a text of its own.
    if (code != CURLE_OK && t.silent.load()) {
        t.errorText = net::silentServerText(QString::fromStdString(url)).toStdString();
        code = CURLE_OPERATION_TIMEDOUT;
    }
    // Covers a silent server, a failed connection and an unknown host name. An HTTP error status
    // does not count, since the server did answer.
    t.unreachable = t.silent || code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_HOST;
    t.curlCode = static_cast<int>(code);
    if (code != CURLE_OK && t.errorText.empty()) {
        // The player reads the sentence; the log keeps libcurl's own words.
        t.errorText = util::curlFailureText(static_cast<int>(code), 0, QUrl(QString::fromStdString(url)).host()).toStdString();
        util::trace("[download] %s: %s\n", url.c_str(), curl_easy_strerror(code));
    }
    if (code == CURLE_OK) {
        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        // An HTTP error still leaves curlCode at CURLE_OK, so a caller has to look at status as
        // well.
        t.status = static_cast<int>(status);
        if (status > 399)
            t.errorText = "HTTP " + std::to_string(status);
    }
    releaseHandle(h);
}

void releaseHandle(CURL* handle)
{
    if (!handle)
        return;
    if (!poolingEnabled()) {
        curl_easy_cleanup(handle);
        return;
    }
    // The reset drops all options, the pointers to the finished Transfer among them, but keeps the
    // open connections for the next user.
    curl_easy_reset(handle);
    Pool& p = pool();
    {
        std::lock_guard<std::mutex> lock(p.mutex);
        if (p.idle.size() < kMaxIdleHandles) {
            p.idle.push_back(handle);
            return;
        }
    }
    // Reached when the pool already holds 192 handles. The lock is released by then, so closing
    // connections does not hold up other threads.
    curl_easy_cleanup(handle);
}

HandleCounters handleCounters()
{
    Pool& p = pool();
    HandleCounters c;
    // The two counters are read without the lock and the idle count under it, so the three numbers
    // may belong to slightly different moments.
    c.created = p.created.load(std::memory_order_relaxed);
    c.reused = p.reused.load(std::memory_order_relaxed);
    std::lock_guard<std::mutex> lock(p.mutex);
    c.idle = static_cast<int64_t>(p.idle.size());
    return c;
}

} // namespace tesselhttp
