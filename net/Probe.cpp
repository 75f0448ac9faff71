/*
 * Ranks addresses by download speed and remembers which servers to avoid. rank() uses fresh cached
 * speeds and hands the other addresses to measure(), which runs one curl transfer per distinct
 * address, each on its own thread, and caches what it finds. Speeds are kept by host, unreachable
 * marks by host and port, and both lapse by the same adjustable clock. One mutex guards both
 * tables and is released during transfers, because the probing threads take it themselves.
 */
#include "net/Probe.h"

#include "foundation/ErrorText.h"
#include "foundation/Trace.h"
#include "net/CurlGlobal.h"
#include "net/CurlTrust.h"

#include <QDateTime>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include <curl/curl.h>

namespace probe {
namespace {

constexpr qint64 kFreshOkMs = 300000;
constexpr qint64 kFreshFailedMs = 90000;
// A smaller transfer counts as failed, even with a good status: too few bytes to judge a speed by.
constexpr qint64 kMinBytes = 16384;
constexpr qint64 kUnreachableMs = 600000;

struct Unreachable {
    qint64 untilMs = 0;
    QString reason;
};

struct Cache {
    std::mutex mutex;
    QHash<QString, CacheEntry> entries;
    QHash<QString, Unreachable> unreachable;   // by host and port
};

Cache& cache()
{
    static Cache instance;
    return instance;
}

// Grows with each new mark, so a waiting request can poll this number without the mutex and look
// up its server only after a change.
std::atomic<int>& marks()
{
    static std::atomic<int> count{0};
    return count;
}

std::atomic<qint64>& clockOffset()
{
    static std::atomic<qint64> offset{0};
    return offset;
}

qint64 nowMs()
{
    // Every expiry is reckoned from this sum, so moving the offset ages speeds and marks alike.
    return QDateTime::currentMSecsSinceEpoch() + clockOffset().load();
}

QString hostKey(const QUrl& url)
{
    return url.host(QUrl::FullyDecoded).toLower();
}

// Host and port, the port spelt out even when the scheme implies it: a
// refusal is a fact about one listening port, not about the whole host.
QString serverKey(const QUrl& url)
{
    const int fallback = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80;
    return hostKey(url) + QLatin1Char(':') + QString::number(url.port(fallback));
}

// Called with the mutex held.
bool unreachableLocked(Cache& c, const QUrl& url, QString* reason)
{
    const auto it = c.unreachable.constFind(serverKey(url));
    // An expired mark stays in the table but no longer counts; the next mark for that server
    // overwrites it.
    if (it == c.unreachable.constEnd() || it->untilMs < nowMs())
        return false;
    if (reason)
        *reason = it->reason;
    return true;
}

void sortFastestFirst(QList<Result>& results)
{
    std::sort(results.begin(), results.end(),
              [](const Result& a, const Result& b) { return a.bytesPerSecond > b.bytesPerSecond; });
}

struct Transfer {
    qint64 bytes = 0;
    qint64 limit = 0;
};

size_t countBytes(char*, size_t size, size_t count, void* user)
{
    static_cast<Transfer*>(user)->bytes += static_cast<qint64>(size * count);
    return size * count;
}

int stopAtLimit(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto* t = static_cast<Transfer*>(user);
    // Non-zero makes curl abort with CURLE_ABORTED_BY_CALLBACK, which measureOne() accepts as a
    // normal end.
    return t->bytes >= t->limit ? 1 : 0;
}

void measureOne(const QUrl& url, int timeoutMs, qint64 byteLimit, Result* slot)
{
    if (!url.isValid() || isUnreachable(url))
        return;
    CURL* curl = curl_easy_init();
    if (!curl)
        return;
    Transfer transfer;
    transfer.limit = byteLimit;
    const QByteArray address = url.toEncoded();
    // Ranges include both ends, so a limit of 65536 asks for 0-65535. A server may ignore the
    // range and send everything, hence the separate stop in stopAtLimit().
    const QByteArray range = "0-" + QByteArray::number(byteLimit - 1);
    curl_easy_setopt(curl, CURLOPT_URL, address.constData());
    net::limitCurlSchemes(curl, address.constData());
    curl_easy_setopt(curl, CURLOPT_RANGE, range.constData());
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 6L);
    // Probes run on several threads at once, where curl's signal-based time-outs must not be used.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::min(timeoutMs, 1200)));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeoutMs));
    // Below 16384 bytes a second for one second, curl gives up with CURLE_OPERATION_TIMEDOUT, so a
    // crawling server does not use up the whole time-out.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 16384L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 1L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "VelmarRivivizi/1.0 (probe)");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, countBytes);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, stopAtLimit);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    net::applyCurlTrust(curl);

    const CURLcode code = curl_easy_perform(curl);
    // Only a refused connection or a failed name lookup marks the server; a time-out merely
    // records a failed measurement.
    if (code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_HOST)
        markUnreachable(url, util::curlFailureText(static_cast<int>(code), 0, url.host()));
    long status = 0;
    double seconds = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(curl, CURLINFO_TOTAL_TIME, &seconds);
    curl_easy_cleanup(curl);

    // A transfer cut off by the limit or by time still yields a speed from the bytes that arrived.
    const bool endedWell = code == CURLE_OK || code == CURLE_WRITE_ERROR || code == CURLE_OPERATION_TIMEDOUT
                        || code == CURLE_ABORTED_BY_CALLBACK;
    slot->url = url;
    slot->bytes = transfer.bytes;
    slot->statusCode = static_cast<int>(status);
    if (endedWell && status >= 200 && status <= 399 && transfer.bytes >= kMinBytes) {
        // 1048576 bytes in 0.5 s give 2097152 bytes a second; the floor of 0.001 s prevents a
        // division by zero.
        slot->bytesPerSecond = static_cast<qint64>(static_cast<double>(transfer.bytes) / std::max(seconds, 0.001));
        slot->ok = true;
        storeSpeed(url, slot->bytesPerSecond, true);
    } else {
        slot->bytesPerSecond = 0;
        slot->ok = false;
        // Stored as 1, not 0, because cachedSpeed() treats 0 as unknown and the address would be
        // measured again at once.
        storeSpeed(url, 1, false);
    }
}

} // namespace

QList<Result> measure(const QList<QUrl>& urls, int timeoutMs, qint64 byteLimit)
{
    if (urls.isEmpty())
        return {};
    net::ensureCurl();

    QList<QUrl> distinct;
    QSet<QString> seen;
    for (const QUrl& url : urls) {
        const QString text = url.toString();
        if (text.isEmpty() || seen.contains(text))
            continue;
        seen.insert(text);
        distinct << url;
    }

    // Sized before the threads start and never resized, so each thread's slot pointer stays valid;
    // no two threads share a slot, so no lock is needed.
    std::vector<Result> outcomes(static_cast<size_t>(distinct.size()));
    std::vector<std::thread> threads;
    threads.reserve(outcomes.size());
    for (int i = 0; i < distinct.size(); ++i)
        threads.emplace_back(measureOne, distinct.at(i), timeoutMs, byteLimit, &outcomes[static_cast<size_t>(i)]);
    for (std::thread& t : threads)
        t.join();

    QList<Result> results;
    for (const Result& r : outcomes) {
        if (r.ok)
            results << r;
    }
    sortFastestFirst(results);
    return results;
}

QList<QUrl> rank(const QList<QUrl>& urls, int timeoutMs, qint64 byteLimit)
{
    QList<Result> results;
    QList<QUrl> toMeasure;
    for (const QUrl& url : urls) {
        qint64 speed = 0;
        // A cached failure also lands here, with speed 1, and sorts last. An address that fails in
        // measure() below is missing from the ranking instead.
        if (cachedSpeed(url, &speed)) {
            Result r;
            r.url = url;
            r.bytesPerSecond = speed;
            r.ok = true;
            results << r;
        } else {
            toMeasure << url;
        }
    }
    if (!toMeasure.isEmpty())
        results += measure(toMeasure, timeoutMs, byteLimit);
    sortFastestFirst(results);
    QList<QUrl> ranked;
    for (const Result& r : results)
        ranked << r.url;
    return ranked;
}

bool cachedSpeed(const QUrl& url, qint64* bytesPerSecond)
{
    Cache& c = cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    // Last place, and no new measurement, while the server stays marked.
    if (unreachableLocked(c, url, nullptr)) {
        if (bytesPerSecond)
            *bytesPerSecond = 1;
        return true;
    }
    const auto it = c.entries.constFind(hostKey(url));
    if (it == c.entries.constEnd())
        return false;
    const qint64 age = nowMs() - it->measuredAtMs;
    // A good speed holds for 300 s, a failure for only 90 s, so a host that recovers is soon
    // measured again.
    if (age > (it->ok ? kFreshOkMs : kFreshFailedMs))
        return false;
    if (it->bytesPerSecond <= 0)
        return false;
    if (bytesPerSecond)
        *bytesPerSecond = it->bytesPerSecond;
    return true;
}

void clearCache()
{
    Cache& c = cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    // The mark count is left alone, since waiting requests compare it with a value they read
    // earlier.
    c.entries = QHash<QString, CacheEntry>();
    c.unreachable = QHash<QString, Unreachable>();
}

void markUnreachable(const QUrl& url, const QString& reason)
{
    Cache& c = cache();
    bool first = false;
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        // Checked before the insert, which would make every mark look old. isUnreachable() cannot
        // be used here: it would lock the same mutex again.
        first = !unreachableLocked(c, url, nullptr);
        c.unreachable.insert(serverKey(url), Unreachable{nowMs() + kUnreachableMs, reason});
    }
    // Marking a server again only extends its time; the count and the log change once per spell.
    if (first) {
        marks().fetch_add(1);
        util::trace("[mirror] skipped %s for 10 min: %s\n", qPrintable(serverKey(url)),
                     qPrintable(reason));
    }
}

bool isUnreachable(const QUrl& url, QString* reason)
{
    Cache& c = cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    return unreachableLocked(c, url, reason);
}

int markCount()
{
    return marks().load();
}

QList<QUrl> reachableSources(const QList<QUrl>& urls)
{
    QList<QUrl> kept;
    for (const QUrl& url : urls) {
        if (!isUnreachable(url))
            kept << url;
    }
    // With every source marked, the full list comes back, so the caller still has something to
    // try.
    return kept.isEmpty() ? urls : kept;
}

void storeSpeed(const QUrl& url, qint64 bytesPerSecond, bool ok)
{
    Cache& c = cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    CacheEntry entry;
    entry.bytesPerSecond = std::max<qint64>(bytesPerSecond, 1);
    entry.measuredAtMs = nowMs();
    entry.ok = ok;
    // Replaces the host's earlier entry, so addresses on one host share the latest result.
    c.entries.insert(hostKey(url), entry);
}

void advanceClockForTesting(qint64 ms)
{
    clockOffset().fetch_add(ms);
}

} // namespace probe
