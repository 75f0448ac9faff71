#include "net/CurlBatch.h"

#include "net/CurlTrust.h"
#include "foundation/Util.h"

#include <QFile>
#include <QFileInfo>
#include <QString>

#include <curl/curl.h>
#include <openssl/evp.h>

#include <algorithm>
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

void globalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

// DNS answers and TLS sessions shared by every batch transfer of the process.
CURLSH* shareHandle()
{
    static CURLSH* share = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        globalInit();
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
    t->startedAt = Clock::now();
    CURL* e = t->easy;
    curl_easy_setopt(e, CURLOPT_URL, t->url.c_str());
    net::limitCurlSchemes(e, t->url.c_str());
    curl_easy_setopt(e, CURLOPT_WRITEDATA, t);
    // Waiting for a connection to offer multiplexing only makes sense where
    // HTTP/2 can be negotiated; over plain HTTP it would put every transfer
    // of a host behind the first one.
    curl_easy_setopt(e, CURLOPT_PIPEWAIT, t->url.compare(0, 8, "https://") == 0 ? 1L : 0L);
    curl_easy_setopt(e, CURLOPT_PRIVATE, t);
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

void startPending(RunState& run)
{
    if (run.cancelled)
        return;
    while (run.activeCount < run.conc) {
        Transfer* t = nullptr;
        if (!run.pending.empty()) {
            t = run.pending.front();
            run.pending.pop_front();
        } else if (!run.retry.empty()) {
            t = run.retry.front();
            run.retry.pop_front();
        } else {
            break;
        }
        if (!launch(run, t))
            finishTransfer(run, t, false, "无法写入文件");
    }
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
    for (auto* line : {&run.pending, &run.retry}) {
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

    if (qEnvironmentVariableIsSet("MARROW_DL_DEBUG") && debugLines().fetch_add(1) < 24) {
        long version = 0;
        long connects = 0;
        curl_easy_getinfo(t->easy, CURLINFO_HTTP_VERSION, &version);
        curl_easy_getinfo(t->easy, CURLINFO_NUM_CONNECTS, &connects);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t->startedAt).count();
        std::fprintf(stderr, "[batch] done ok=%d h=%ld new=%ld %.0fms %s%s%s\n", ok ? 1 : 0, version, connects, ms,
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
    if (!stop && !certificate && result != CURLE_UNSUPPORTED_PROTOCOL && t->attempts < maxRetries) {
        ++t->attempts;
        t->received = 0;
        run.retry.push_back(t);
        return;
    }
    finishTransfer(run, t, false, error.empty() ? std::string("下载失败") : error);
}

} // namespace

bool run(const std::vector<BatchItem>& items, int conc, const Callbacks* callbacks,
         const std::function<bool()>& cancel, int perHost, int maxRetries)
{
    if (items.empty())
        return true;
    globalInit();
    RunState state;
    state.multi = curl_multi_init();
    if (!state.multi)
        return false;
    state.callbacks = callbacks;
    state.conc = std::max(1, conc);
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
        state.pending.push_back(t);
    }
    const bool debug = qEnvironmentVariableIsSet("MARROW_DL_DEBUG");
    int polls = 0;
    int peak = 0;
    long long pollMs = 0, performMs = 0, pumpMs = 0;

    startPending(state);
    Clock::time_point lastProgress = Clock::now();
    while (state.activeCount > 0) {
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

        if (state.activeCount > 0) {
            peak = std::max(peak, state.activeCount);
            t0 = Clock::now();
            curl_multi_poll(state.multi, nullptr, 0, 100, nullptr);
            ++polls;
            pollMs += msSince(t0);
        }
    }
    if (debug) {
        std::fprintf(stderr, "[batch] stats polls=%d pollMs=%lld performMs=%lld pumpMs=%lld peak=%d conc=%d\n", polls,
                     pollMs, performMs, pumpMs, peak, conc);
    }
    const char* leftover = state.cancelled ? "已取消" : "未完成";
    for (auto* line : {&state.pending, &state.retry}) {
        while (!line->empty()) {
            Transfer* t = line->front();
            line->pop_front();
            finishTransfer(state, t, false, leftover);
        }
    }
    for (CURL* e : state.idleHandles)
        curl_easy_cleanup(e);
    curl_multi_cleanup(state.multi);
    return !state.cancelled;
}

} // namespace curlbatch
