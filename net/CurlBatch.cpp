#include "net/CurlBatch.h"

#include "foundation/EnvSwitches.h"
#include "foundation/Trace.h"
#include "net/CurlAddressCheck.h"
#include "net/CurlGlobal.h"
#include "net/CurlTrust.h"
#include "net/Probe.h"
#include "foundation/Util.h"

#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QUrl>

#include <curl/curl.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <unistd.h>
#include <unordered_set>

namespace curlbatch {
namespace {

using Clock = std::chrono::steady_clock;

// Batch files are at most 64 KiB: a buffer of that size takes a whole body,
// and 128 transfers at once then hold 16 MiB of buffers, not 48.
constexpr size_t kFileBuffer = 64 * 1024;

// A server that took the connection but has not sent a byte by then fails
// like one that refused it; a slow one that answers keeps the low-speed rule.
constexpr long long kFirstByteMs = probe::kFirstByteMs;

struct Transfer {
    std::string url, dest, sha1;
    int64_t size = 0;
    int index = 0;
    FILE* file = nullptr;
    std::unique_ptr<char[]> buffer;   // the stream buffer of file
    EVP_MD_CTX* digest = nullptr;     // SHA-1 of the bytes written in this attempt
    bool writeFailed = false;
    CURL* easy = nullptr;
    int64_t received = 0;
    int attempts = 0;
    bool aborted = false;
    Clock::time_point startedAt;
    std::string server;          // HostBook::serverOf(url)
    bool scout = false;          // the one transfer trying a server nobody has heard from
    bool heard = false;          // some byte of an answer arrived in this attempt
    HostBook* hosts = nullptr;
    bool publicAddressesOnly = false;
    net::AddressRefusal refusal;  // where this attempt was not let to connect
};

struct RunState {
    CURLM* multi = nullptr;
    // Finished transfers hand their easy handle and stream buffer to the next
    // one: the fixed options, the trust store copy and the buffer are made
    // once per slot instead of once per file.
    std::vector<CURL*> idleHandles;
    std::vector<std::unique_ptr<char[]>> idleBuffers;
    std::unordered_set<std::string> folders;   // folders made in this run
    const Callbacks* callbacks = nullptr;
    int conc = 1;
    std::deque<Transfer*> pending;
    std::deque<Transfer*> retry;
    std::deque<Transfer*> parked;   // waiting for their server's first answer
    HostBook* hosts = nullptr;
    int failuresSeen = 0;           // HostBook::failures() at the last sweep
    int marksSeen = 0;              // probe::markCount() at the last look
    std::vector<Transfer*> active;
    int activeCount = 0;
    bool cancelled = false;
};

std::mutex& shareMutex(int kind)
{
    static std::mutex mutexes[8];
    return mutexes[kind];
}

void lockShare(CURL*, curl_lock_data data, curl_lock_access, void*)
{
    if (data >= 0 && data < 8)
        shareMutex(data).lock();
}

void unlockShare(CURL*, curl_lock_data data, void*)
{
    if (data >= 0 && data < 8)
        shareMutex(data).unlock();
}

// DNS answers and TLS sessions shared by every batch transfer of the process.
CURLSH* shareHandle()
{
    static CURLSH* share = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        net::ensureCurl();
        share = curl_share_init();
        if (!share)
            return;
        curl_share_setopt(share, CURLSHOPT_LOCKFUNC, lockShare);
        curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, unlockShare);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    });
    return share;
}

std::atomic<int>& debugLines()
{
    static std::atomic<int> count{0};
    return count;
}

QString partPath(const Transfer* t)
{
    return QString::fromStdString(t->dest) + QStringLiteral(".part");
}

long long msSince(Clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

void dropHandle(RunState& run, Transfer* t)
{
    if (t->easy) {
        curl_multi_remove_handle(run.multi, t->easy);
        run.idleHandles.push_back(t->easy);
        t->easy = nullptr;
    }
}

// False when the last buffered bytes could not be written.
bool closeFile(RunState& run, Transfer* t)
{
    bool ok = true;
    if (t->file) {
        ok = std::fclose(t->file) == 0;
        t->file = nullptr;
    }
    if (t->buffer)
        run.idleBuffers.push_back(std::move(t->buffer));
    return ok;
}

void freeDigest(Transfer* t)
{
    if (t->digest) {
        EVP_MD_CTX_free(t->digest);
        t->digest = nullptr;
    }
}

void removeActive(RunState& run, Transfer* t)
{
    auto it = std::find(run.active.begin(), run.active.end(), t);
    if (it != run.active.end()) {
        run.active.erase(it);
        --run.activeCount;
    }
}

void finishTransfer(RunState& run, Transfer* t, bool ok, const std::string& error)
{
    if (t->scout && !t->heard)
        run.hosts->release(t->server);
    dropHandle(run, t);
    closeFile(run, t);
    freeDigest(t);
    if (run.callbacks && run.callbacks->onDone)
        run.callbacks->onDone(t->index, ok, error);
    delete t;
}

size_t writeBody(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    if (t->aborted || n == 0 || !t->file)
        return 0;
    if (std::fwrite(data, 1, n, t->file) != n) {
        t->writeFailed = true;
        return 0;
    }
    if (t->digest)
        EVP_DigestUpdate(t->digest, data, n);
    t->received += static_cast<int64_t>(n);
    return n;
}

size_t heardHeader(char*, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    if (!t->heard) {
        t->heard = true;
        if (t->scout)
            t->hosts->answered(t->server);
    }
    return size * count;
}

// An easy handle with the options every transfer shares.
CURL* acquireHandle(RunState& run)
{
    if (!run.idleHandles.empty()) {
        CURL* e = run.idleHandles.back();
        run.idleHandles.pop_back();
        return e;
    }
    CURL* e = curl_easy_init();
    if (!e)
        return nullptr;
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, heardHeader);
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 8L);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(e, CURLOPT_TIMEOUT, 300L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 128L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, 45L);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_TCP_NODELAY, 1L);
    curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, static_cast<long>(kFileBuffer));
    curl_easy_setopt(e, CURLOPT_USERAGENT, "VelmarRivivizi/1.0 (Qt)");
    if (CURLSH* share = shareHandle())
        curl_easy_setopt(e, CURLOPT_SHARE, share);
    net::applyCurlTrust(e);
    return e;
}

// Opens the part file and hands the transfer to the multi handle; false when
// any of it failed (everything made is given back again).
bool launch(RunState& run, Transfer* t)
{
    const QString part = partPath(t);
    const size_t slash = t->dest.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : t->dest.substr(0, slash);
    if (run.folders.insert(folder).second)
        util::ensureDir(QFileInfo(part).absolutePath());
    // A fresh part file, never written through a link left at its name;
    // only a name already taken costs the removal.
    const QByteArray partName = QFile::encodeName(part);
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::open(partName.constData(), flags, 0666);
    if (fd < 0 && errno == EEXIST && ::unlink(partName.constData()) == 0)
        fd = ::open(partName.constData(), flags, 0666);
    t->file = fd < 0 ? nullptr : ::fdopen(fd, "wb");
    if (fd >= 0 && !t->file)
        ::close(fd);
    if (!t->file)
        return false;
    if (!run.idleBuffers.empty()) {
        t->buffer = std::move(run.idleBuffers.back());
        run.idleBuffers.pop_back();
    } else {
        t->buffer.reset(new char[kFileBuffer]);
    }
    std::setvbuf(t->file, t->buffer.get(), _IOFBF, kFileBuffer);
    t->writeFailed = false;
    if (!t->sha1.empty()) {
        if (!t->digest)
            t->digest = EVP_MD_CTX_new();
        if (!t->digest || EVP_DigestInit_ex(t->digest, EVP_sha1(), nullptr) != 1) {
            closeFile(run, t);
            return false;
        }
    }
    t->easy = acquireHandle(run);
    if (!t->easy) {
        closeFile(run, t);
        return false;
    }
    t->received = 0;
    t->aborted = false;
    t->heard = false;
    t->startedAt = Clock::now();
    CURL* e = t->easy;
    curl_easy_setopt(e, CURLOPT_URL, t->url.c_str());
    curl_easy_setopt(e, CURLOPT_HEADERDATA, t);
    net::limitCurlSchemes(e, t->url.c_str());
    curl_easy_setopt(e, CURLOPT_WRITEDATA, t);
    // Waiting for a connection to offer multiplexing only makes sense where
    // HTTP/2 can be negotiated; over plain HTTP it would put every transfer
    // of a host behind the first one.
    curl_easy_setopt(e, CURLOPT_PIPEWAIT, t->url.compare(0, 8, "https://") == 0 ? 1L : 0L);
    curl_easy_setopt(e, CURLOPT_PRIVATE, t);
    // A handle serves files of either kind, so the checks are set or
    // cleared for each.
    t->refusal = net::AddressRefusal();
    net::checkEveryRequest(e, t->publicAddressesOnly ? &t->refusal : nullptr);
    curl_easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, t->publicAddressesOnly ? net::openCheckedSocket : nullptr);
    curl_easy_setopt(e, CURLOPT_OPENSOCKETDATA, t->publicAddressesOnly ? &t->refusal : nullptr);
    if (curl_multi_add_handle(run.multi, e) != CURLM_OK) {
        run.idleHandles.push_back(e);
        t->easy = nullptr;
        closeFile(run, t);
        return false;
    }
    run.active.push_back(t);
    ++run.activeCount;
    return true;
}

// Ends at once every waiting file whose server has failed since the last
// look, with the server's text.
void sweepFailedServers(RunState& run)
{
    const int failures = run.hosts->failures();
    if (failures == run.failuresSeen)
        return;
    run.failuresSeen = failures;
    for (auto* line : {&run.parked, &run.pending, &run.retry}) {
        std::deque<Transfer*> kept;
        for (Transfer* t : *line) {
            const std::string error = run.hosts->failure(t->server);
            if (error.empty())
                kept.push_back(t);
            else
                finishTransfer(run, t, false, error);
        }
        line->swap(kept);
    }
}

void startPending(RunState& run)
{
    if (run.cancelled)
        return;
    sweepFailedServers(run);
    // Files parked behind their server's first transfer come first once it
    // has answered; the rest stay parked.
    std::deque<Transfer*> parked;
    parked.swap(run.parked);
    while (run.activeCount < run.conc) {
        Transfer* t = nullptr;
        if (!parked.empty()) {
            t = parked.front();
            parked.pop_front();
        } else if (!run.pending.empty()) {
            t = run.pending.front();
            run.pending.pop_front();
        } else if (!run.retry.empty()) {
            t = run.retry.front();
            run.retry.pop_front();
        } else {
            break;
        }
        std::string error;
        switch (run.hosts->admit(t->server, &error)) {
        case HostBook::Admit::Wait:
            run.parked.push_back(t);
            continue;
        case HostBook::Admit::Failed:
            finishTransfer(run, t, false, error);
            continue;
        case HostBook::Admit::Scout:
            t->scout = true;
            break;
        case HostBook::Admit::Go:
            t->scout = false;
            break;
        }
        if (!launch(run, t))
            finishTransfer(run, t, false, "无法写入文件");
    }
    for (Transfer* t : parked)
        run.parked.push_back(t);
}

void cancelRun(RunState& run)
{
    run.cancelled = true;
    for (Transfer* t : run.active) {
        t->aborted = true;
        dropHandle(run, t);
        closeFile(run, t);
    }
    const std::vector<Transfer*> active = std::move(run.active);
    run.active.clear();
    for (Transfer* t : active)
        finishTransfer(run, t, false, "已取消");
    for (auto* line : {&run.parked, &run.pending, &run.retry}) {
        while (!line->empty()) {
            Transfer* t = line->front();
            line->pop_front();
            finishTransfer(run, t, false, "已取消");
        }
    }
    run.activeCount = 0;
}

bool digestMatches(Transfer* t)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!t->digest || EVP_DigestFinal_ex(t->digest, md, &len) != 1)
        return false;
    const QByteArray hex = QByteArray(reinterpret_cast<const char*>(md), static_cast<int>(len)).toHex();
    return qstricmp(hex.constData(), t->sha1.c_str()) == 0;
}

// Checks one finished transfer; moves its file into place, queues a retry or
// reports the failure.
void complete(RunState& run, Transfer* t, CURLcode result, const std::function<bool()>& cancel, int maxRetries)
{
    long status = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
    bool ok = (status == 200 || status == 206) && result == CURLE_OK && !t->aborted;

    if (qEnvironmentVariableIsSet(envswitch::kDlDebug) && debugLines().fetch_add(1) < 24) {
        long version = 0;
        long connects = 0;
        curl_easy_getinfo(t->easy, CURLINFO_HTTP_VERSION, &version);
        curl_easy_getinfo(t->easy, CURLINFO_NUM_CONNECTS, &connects);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t->startedAt).count();
        util::trace("[batch] done ok=%d h=%ld new=%ld %.0fms %s%s%s\n", ok ? 1 : 0, version, connects, ms,
                     t->url.c_str(), ok ? "" : " ", ok ? "" : curl_easy_strerror(result));
    }

    const bool written = closeFile(run, t) && !t->writeFailed;
    const QString part = partPath(t);
    const QString dest = QString::fromStdString(t->dest);
    std::string error;
    if (result == CURLE_UNSUPPORTED_PROTOCOL)
        error = net::refusedSchemeText(QString::fromStdString(t->url)).toStdString();
    const bool certificate = net::isCertificateFailure(result);
    if (certificate)
        error = net::certificateFailureText(t->easy, QString::fromStdString(t->url)).toStdString();
    // The first such failure ends the server's part of the batch: its other
    // files fail with the same text, without a connection of their own.
    // An address the file may not come from says nothing of the server.
    const bool refused = result != CURLE_OK && t->refusal.refused();
    bool serverFailed = false;
    if (refused) {
        error = net::refusedAddressText(t->refusal).toStdString();
        ok = false;
    } else if (certificate) {
        serverFailed = run.hosts->fail(t->server, error, true);
    } else if (!t->heard && (result == CURLE_COULDNT_CONNECT || result == CURLE_COULDNT_RESOLVE_HOST)) {
        error = net::unreachableServerText(QString::fromStdString(t->url)).toStdString();
        serverFailed = run.hosts->fail(t->server, error, false);
        if (serverFailed)
            probe::markUnreachable(QUrl(QString::fromStdString(t->url)), QString::fromStdString(error));
    }
    if (ok && !written) {
        error = "无法写入文件";
        ok = false;
    }
    // Every byte went into the truncated part file, so its length is the
    // count received and its digest the one taken while writing.
    if (ok && t->size >= 1 && t->received != t->size) {
        error = QStringLiteral("大小不符（%1/%2）").arg(t->received).arg(t->size).toStdString();
        ok = false;
    }
    if (ok && !t->sha1.empty() && !digestMatches(t)) {
        error = "SHA1 校验失败";
        ok = false;
    }
    // rename() replaces an existing destination in one step.
    if (ok && std::rename(QFile::encodeName(part).constData(), QFile::encodeName(dest).constData()) != 0) {
        error = "重命名失败";
        ok = false;
    }
    removeActive(run, t);
    if (ok) {
        if (run.callbacks && run.callbacks->onProgress)
            run.callbacks->onProgress(t->index, t->size >= 1 ? t->size : t->received);
        finishTransfer(run, t, true, std::string());
        return;
    }
    dropHandle(run, t);
    QFile::remove(part);
    const bool stop = cancel && cancel();
    // A refused address or certificate stays refused; only other faults are retried.
    if (!stop && !certificate && !serverFailed && !refused && result != CURLE_UNSUPPORTED_PROTOCOL
        && t->attempts < maxRetries) {
        if (t->scout && !t->heard)
            run.hosts->release(t->server);
        t->scout = false;
        ++t->attempts;
        t->received = 0;
        run.retry.push_back(t);
        return;
    }
    finishTransfer(run, t, false, error.empty() ? std::string("下载失败") : error);
}

// Transfers that have heard nothing from a server now found unreachable: a
// scout past the first-byte limit finds its server silent itself, any other
// learns it from the mark another request set meanwhile.
void endUnheardTransfers(RunState& run)
{
    const int marks = probe::markCount();
    const bool newMarks = marks != run.marksSeen;
    run.marksSeen = marks;
    std::vector<std::pair<Transfer*, std::string>> ending;
    for (Transfer* t : run.active) {
        if (t->heard)
            continue;
        const QUrl url(QString::fromStdString(t->url));
        QString reason;
        if (t->scout && msSince(t->startedAt) > kFirstByteMs) {
            reason = net::silentServerText(url.toString());
            probe::markUnreachable(url, reason);
        } else if (!newMarks || !probe::isUnreachable(url, &reason)) {
            continue;
        }
        ending.emplace_back(t, reason.toStdString());
    }
    for (const auto& [t, error] : ending) {
        run.hosts->fail(t->server, error, false);
        removeActive(run, t);
        t->aborted = true;
        dropHandle(run, t);
        closeFile(run, t);
        QFile::remove(partPath(t));
        finishTransfer(run, t, false, error);
    }
}

} // namespace

HostBook::Admit HostBook::admit(const std::string& server, std::string* error)
{
    // A server marked unreachable anywhere in the process gets no
    // connection, whatever this batch has heard from it before.
    QString reason;
    const bool marked = probe::markCount() > 0 && probe::isUnreachable(QUrl(QString::fromStdString(server)), &reason);
    std::lock_guard<std::mutex> lock(m_mutex);
    Entry& e = m_servers[server];
    if (marked && e.state != State::Failed)
        failLocked(e, reason.toStdString(), false);
    switch (e.state) {
    case State::Unknown:
        e.state = State::Scouting;
        return Admit::Scout;
    case State::Scouting:
        return Admit::Wait;
    case State::Answered:
        return Admit::Go;
    case State::Failed:
        break;
    }
    if (error)
        *error = e.error;
    return Admit::Failed;
}

void HostBook::answered(const std::string& server)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Entry& e = m_servers[server];
    if (e.state == State::Scouting || e.state == State::Unknown) {
        e.state = State::Answered;
        wakeLocked();
    }
}

void HostBook::release(const std::string& server)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_servers.find(server);
    if (it != m_servers.end() && it->second.state == State::Scouting) {
        it->second.state = State::Unknown;
        wakeLocked();
    }
}

void HostBook::attach(void* multi)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_multis.push_back(multi);
}

void HostBook::detach(void* multi)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_multis.erase(std::remove(m_multis.begin(), m_multis.end(), multi), m_multis.end());
}

void HostBook::wakeLocked()
{
    for (void* multi : m_multis)
        curl_multi_wakeup(static_cast<CURLM*>(multi));
}

bool HostBook::fail(const std::string& server, const std::string& error, bool certificate)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Entry& e = m_servers[server];
    if (e.state == State::Failed)
        return true;
    // A server that has answered and then refuses one connection is busy,
    // not gone; a certificate that does not verify never becomes good.
    if (e.state == State::Answered && !certificate)
        return false;
    failLocked(e, error, certificate);
    return true;
}

void HostBook::failLocked(Entry& e, const std::string& error, bool certificate)
{
    e.state = State::Failed;
    e.error = error;
    e.certificate = certificate;
    m_failures.fetch_add(1);
    wakeLocked();
}

std::string HostBook::failure(const std::string& server, bool* certificate) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_servers.find(server);
    if (it == m_servers.end() || it->second.state != State::Failed)
        return std::string();
    if (certificate)
        *certificate = it->second.certificate;
    return it->second.error;
}

std::string HostBook::serverOf(const std::string& url)
{
    std::string lower(url);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const size_t scheme = lower.find("://");
    if (scheme == std::string::npos)
        return lower;
    const size_t start = scheme + 3;
    const size_t end = lower.find_first_of("/?#", start);
    std::string authority = lower.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const size_t at = authority.rfind('@');
    if (at != std::string::npos)
        authority.erase(0, at + 1);
    const size_t bracket = authority.rfind(']');
    const size_t colon = authority.rfind(':');
    if (colon == std::string::npos || (bracket != std::string::npos && colon < bracket))
        authority += lower.compare(0, scheme, "https") == 0 ? ":443" : ":80";
    return lower.substr(0, start) + authority;
}

bool run(const std::vector<BatchItem>& items, int conc, const Callbacks* callbacks,
         const std::function<bool()>& cancel, int perHost, int maxRetries, HostBook* hosts)
{
    if (items.empty())
        return true;
    net::ensureCurl();
    HostBook ownBook;
    RunState state;
    state.hosts = hosts ? hosts : &ownBook;
    state.failuresSeen = state.hosts->failures();
    state.marksSeen = probe::markCount();
    state.multi = curl_multi_init();
    if (!state.multi)
        return false;
    state.callbacks = callbacks;
    state.conc = std::max(1, conc);
    state.hosts->attach(state.multi);
    curl_multi_setopt(state.multi, CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_MULTIPLEX));
    curl_multi_setopt(state.multi, CURLMOPT_MAX_HOST_CONNECTIONS, static_cast<long>(std::max(1, perHost)));
    curl_multi_setopt(state.multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, static_cast<long>(std::max(1, conc)));
    curl_multi_setopt(state.multi, CURLMOPT_MAXCONNECTS, static_cast<long>(std::max(4, 2 * perHost)));

    for (const BatchItem& item : items) {
        auto* t = new Transfer;
        t->url = item.url;
        t->dest = item.dest;
        t->sha1 = item.sha1;
        t->size = item.size;
        t->index = item.index;
        t->publicAddressesOnly = item.publicAddressesOnly;
        t->server = HostBook::serverOf(item.url);
        t->hosts = state.hosts;
        state.pending.push_back(t);
    }
    const bool debug = qEnvironmentVariableIsSet(envswitch::kDlDebug);
    int polls = 0;
    int peak = 0;
    long long pollMs = 0, performMs = 0, pumpMs = 0;

    startPending(state);
    Clock::time_point lastProgress = Clock::now();
    while (state.activeCount > 0 || !state.parked.empty()) {
        if (cancel && cancel()) {
            cancelRun(state);
            break;
        }
        Clock::time_point t0 = Clock::now();
        int running = 0;
        curl_multi_perform(state.multi, &running);
        performMs += msSince(t0);

        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(state.multi, &left)) {
            if (msg->msg != CURLMSG_DONE)
                continue;
            Transfer* t = nullptr;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&t));
            if (t)
                complete(state, t, msg->data.result, cancel, maxRetries);
        }

        endUnheardTransfers(state);
        t0 = Clock::now();
        startPending(state);
        pumpMs += msSince(t0);

        if (callbacks && callbacks->onProgress && msSince(lastProgress) >= 150) {
            for (const Transfer* t : state.active) {
                if (t->received > 0)
                    callbacks->onProgress(t->index, t->received);
            }
            lastProgress = Clock::now();
        }

        if (state.activeCount > 0 || !state.parked.empty()) {
            peak = std::max(peak, state.activeCount);
            t0 = Clock::now();
            curl_multi_poll(state.multi, nullptr, 0, 100, nullptr);
            ++polls;
            pollMs += msSince(t0);
        }
    }
    if (debug) {
        util::trace("[batch] stats polls=%d pollMs=%lld performMs=%lld pumpMs=%lld peak=%d conc=%d\n", polls,
                     pollMs, performMs, pumpMs, peak, conc);
    }
    const char* leftover = state.cancelled ? "已取消" : "未完成";
    for (auto* line : {&state.parked, &state.pending, &state.retry}) {
        while (!line->empty()) {
            Transfer* t = line->front();
            line->pop_front();
            finishTransfer(state, t, false, leftover);
        }
    }
    state.hosts->detach(state.multi);
    for (CURL* e : state.idleHandles)
        curl_easy_cleanup(e);
    curl_multi_cleanup(state.multi);
    return !state.cancelled;
}

} // namespace curlbatch
