#include "net/Download.h"

#include "foundation/EnvSwitches.h"
#include "foundation/ErrorText.h"
#include "foundation/OutsideServices.h"
#include "foundation/Trace.h"
#include "foundation/Util.h"
#include "net/CurlGlobal.h"
#include "net/CurlTrust.h"
#include "net/DownloadSettings.h"
#include "net/DownloadTask.h"
#include "net/ExistingFile.h"
#include "net/FileReplace.h"
#include "net/Http.h"
#include "net/Probe.h"
#include "net/SegmentDownload.h"
#include "net/TesselTransport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <curl/curl.h>

#include <mutex>

namespace net {
namespace {

constexpr qint64 KiB = 1024;
constexpr qint64 MiB = 1024 * 1024;
constexpr int kBigSlots = 10;
constexpr qint64 kFastHost = 12 * MiB;

std::atomic<int> g_bigSlots{0};

const char* kUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 "
    "Safari/537.36 VelmarRivivizi/1.0";

bool containsAny(const QString& host, const QStringList& fragments)
{
    for (const QString& f : fragments) {
        if (!f.isEmpty() && host.contains(f, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

QString serviceHost(services::Service service)
{
    return QUrl(services::base(service)).host(QUrl::FullyDecoded);
}

qint64 cachedSpeedOf(const QUrl& url)
{
    qint64 speed = 0;
    return probe::cachedSpeed(url, &speed) ? speed : -1;
}

// Holds one big-download slot for the whole call.
class BigSlot {
public:
    bool take()
    {
        int current = g_bigSlots.load();
        while (current < kBigSlots) {
            if (g_bigSlots.compare_exchange_weak(current, current + 1)) {
                m_held = true;
                return true;
            }
        }
        return false;
    }
    ~BigSlot()
    {
        if (m_held)
            g_bigSlots.fetch_sub(1);
    }

private:
    bool m_held = false;
};

void setText(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

enum class Attempt { Done, Failed, Unreachable, MoveFailed, Cancelled };

// The last failure: the player's sentence, and what decides the next try.
struct Failure {
    QString text = QStringLiteral("未知错误");
    util::FailureCause cause;
    bool spoiled = false;   // bytes arrived but were not the file: wrong length or hash
};

// A certificate that does not verify, or a refused scheme, address or
// redirect, fails this source the same way on every try.
bool finalOnSource(const util::FailureCause& cause)
{
    const auto code = static_cast<CURLcode>(cause.curlCode);
    return isCertificateFailure(code) || code == CURLE_UNSUPPORTED_PROTOCOL || code == CURLE_URL_MALFORMAT;
}

// What every attempt at one file shares, whichever source it tries.
struct FileFetch {
    const QString& dest;
    const QString& temp;
    qint64 size;
    bool modCdn;
    const QString& sha1;
    const std::function<bool(const QUrl&)>& acceptFinalAddress;
    bool publicAddressesOnly;
    const std::function<void(const tesselhttp::Progress&)>& adapter;
    std::atomic<bool>* cancel;

    bool cancelled() const { return cancel && cancel->load(); }
};

// One engine run on one source; leaves no temporary file behind unless it
// became dest.
Attempt attempt(const QUrl& source, const FileFetch& fetch, int threads, Failure* last)
{
    const QString& temp = fetch.temp;
    tesselhttp::Options options = downloadOptions(threads, fetch.size, fetch.modCdn, fetch.sha1);
    options.publicAddressesOnly = fetch.publicAddressesOnly;
    if (fetch.acceptFinalAddress) {
        options.acceptFinalUrl = [accept = fetch.acceptFinalAddress](const std::string& address) {
            return accept(QUrl(QString::fromStdString(address), QUrl::StrictMode));
        };
    }
    tesselhttp::DownloadTask task(source.toString(QUrl::FullyEncoded).toStdString(),
                                  QFile::encodeName(temp).toStdString(), options, fetch.adapter);
    task.cancelFlag = fetch.cancel;
    if (task.run()) {
        if (replaceFile(temp, fetch.dest))
            return Attempt::Done;
        QFile::remove(temp);
        *last = Failure();
        last->text = QStringLiteral("重命名失败: ") + fetch.dest;
        return Attempt::MoveFailed;
    }
    // The player reads the sentence, the engine's own words go to the log,
    // and its codes tell the failures apart below.
    last->text = QString::fromStdString(task.message());
    const tesselhttp::FailureCodes codes = task.failureCodes();
    last->cause = util::FailureCause();
    last->cause.curlCode = codes.curlCode;
    last->cause.httpStatus = codes.httpStatus;
    last->cause.errnoValue = codes.errnoValue;
    last->cause.host = source.host(QUrl::FullyDecoded);
    last->spoiled = codes.spoiled;
    const QString raw = QString::fromStdString(task.error());
    if (raw != last->text)
        util::trace("[download] %s: %s\n", qUtf8Printable(source.toString()), qUtf8Printable(raw));
    QFile::remove(temp);
    if (fetch.cancelled())
        return Attempt::Cancelled;
    return task.unreachable() ? Attempt::Unreachable : Attempt::Failed;
}

} // namespace

HostClass classifyHost(const QUrl& url)
{
    const QString host = url.host(QUrl::FullyDecoded);
    HostClass c;
    c.modCdn = containsAny(host, services::values(services::Service::ModCdnFragments));
    c.mirror = containsAny(host, services::values(services::Service::MirrorFragments));
    return c;
}

int baseConnections(qint64 size, bool modCdn)
{
    if (modCdn)
        return size < 256 * KiB ? 8 : 24;
    if (size < 1 * MiB)
        return 1;
    if (size < 4 * MiB)
        return 4;
    if (size < 16 * MiB)
        return 6;
    if (size < 64 * MiB)
        return 8;
    return 12;
}

int tunedConnections(int count, qint64 size, bool mirror, qint64 speed)
{
    if (mirror)
        return size < 8 * MiB ? 1 : size < 32 * MiB ? 2 : 4;
    if (speed >= kFastHost)
        return size < 32 * MiB ? 2 : 4;
    return size >= 16 * MiB ? 12 : count;
}

QList<QUrl> downloadSources(const QUrl& url, bool allowMirror, bool useBmclapi)
{
    QList<QUrl> sources;
    if (allowMirror && useBmclapi) {
        const QString host = url.host(QUrl::FullyDecoded);
        const QString path = url.path(QUrl::FullyDecoded);
        const QString mirror = services::base(services::Service::Bmclapi);
        QUrl candidate;
        if (host.compare(serviceHost(services::Service::GameLibraries), Qt::CaseInsensitive) == 0 && path.size() >= 2)
            candidate = QUrl(mirror + QStringLiteral("/maven") + url.path(QUrl::FullyEncoded));
        else if (host.compare(serviceHost(services::Service::GameAssets), Qt::CaseInsensitive) == 0 && path.size() >= 4
                 && qEnvironmentVariableIsSet(envswitch::kMirrorAssets))
            candidate = QUrl(mirror + QStringLiteral("/assets") + url.path(QUrl::FullyEncoded));
        if (candidate.isValid() && !candidate.host().isEmpty())
            sources << candidate;
    }
    if (sources.isEmpty() || sources.first() != url)
        sources << url;
    return sources;
}

tesselhttp::Options downloadOptions(int threads, qint64 size, bool modCdn, const QString& sha1)
{
    tesselhttp::Options o;
    o.threads = threads;
    o.fixedChunk = 0;
    o.minChunk = 1 * MiB;
    o.maxChunk = 8 * MiB;
    o.rangeRetryLimit = 16;
    o.connectTimeoutS = 15;
    o.firstByteTimeoutS = probe::kFirstByteMs / 1000;
    o.totalTimeoutS = 120;
    o.lowSpeedLimit = 512;
    o.lowSpeedTimeS = 12;
    o.backoffCapMs = 3000;
    o.checkSize = true;
    o.verifyHash = !sha1.isEmpty();
    o.hashAlgorithm = sha1.isEmpty() ? "sha256" : "sha1";
    o.expectedHash = sha1.toStdString();
    o.sizeKnown = size > 0;
    o.expectedSize = size;
    const bool small = size >= 1 && size <= 1 * MiB - 1;
    o.minSpeed = small ? 8192 : modCdn ? 24576 : 49152;
    o.warmupS = small ? 10 : modCdn ? 4 : 6;
    o.keepPartial = false;
    o.userAgent = kUserAgent;
    o.progressIntervalMs = 120;
    return o;
}

bool isConfinedDestination(const QString& dest)
{
    if (dest.isEmpty() || !QDir::isAbsolutePath(dest) || QDir::cleanPath(dest) != dest || dest.endsWith(QLatin1Char('/')))
        return false;
    const QStringList parts = dest.split(QLatin1Char('/'));
    return !parts.contains(QStringLiteral("..")) && !parts.contains(QStringLiteral("."));
}

int bigDownloadSlotsInUse()
{
    return g_bigSlots.load();
}

namespace {

// The address and destination rules every fetch starts with.
bool acceptable(const QUrl& url, const QString& dest, QString* error)
{
    if (!isHttpAddress(url)) {
        setText(error, unsupportedAddressText(url));
        return false;
    }
    // Callers build destinations from remote data; nothing may leave the
    // folder the caller meant.
    if (!isConfinedDestination(dest)) {
        setText(error, QStringLiteral("下载目标路径无效: ") + dest);
        return false;
    }
    return true;
}

} // namespace

bool download(const QUrl& url, const QString& dest, const QString& sha1, qint64 size,
              const std::function<void(qint64 done, qint64 total)>& progress, QString* error, bool allowMirror,
              std::atomic<bool>* cancel, const std::function<bool(const QUrl&)>& acceptFinalAddress,
              bool publicAddressesOnly)
{
    if (!acceptable(url, dest, error))
        return false;
    if (inspectDestination(dest, sha1, size) == ExistingFile::Valid) {
        if (progress) {
            const qint64 n = size >= 1 ? size : QFileInfo(dest).size();
            progress(n, n);
        }
        return true;
    }
    return downloadAgain(url, dest, sha1, size, progress, error, allowMirror, cancel, acceptFinalAddress,
                         publicAddressesOnly);
}

namespace {

// Where one file is fetched from and over how many connections.
struct SourcePlan {
    HostClass host;
    QList<QUrl> sources;          // in the order they are tried
    int threads = 1;              // connections of the first attempt on each source
    qint64 firstSpeed = -1;       // cached speed of the first source; -1 when none
};

// The sources in the order they are tried: with a file large enough, the
// measured fastest first (the probe's requests would go out unjudged, so
// not for publicAddressesOnly); a server found unreachable in the last
// minutes is left out while another source remains.
QList<QUrl> orderedSources(QList<QUrl> sources, qint64 size, bool mayMeasure)
{
    if (size >= 8 * MiB && mayMeasure) {
        if (sources.size() == 1) {
            if (cachedSpeedOf(sources.first()) < 0)
                probe::measure(sources, 1500, 4 * MiB);
        } else {
            const QList<QUrl> ranked = probe::rank(sources, 1500, 4 * MiB);
            if (!ranked.isEmpty()) {
                QList<QUrl> ordered = ranked;
                for (const QUrl& s : sources) {
                    if (!ordered.contains(s))
                        ordered << s;
                }
                sources = ordered;
            }
        }
    }
    return probe::reachableSources(sources);
}

// Host class, connections by size, tuning by the official address's cached
// speed, the big-download slot, the sources and their order, and the count
// tuned again by the first source's speed, in that order.
SourcePlan planSources(const QUrl& url, qint64 size, bool allowMirror, const DownloadSettings& settings,
                       bool publicAddressesOnly, const std::atomic<bool>* cancel, BigSlot& slot)
{
    SourcePlan plan;
    plan.host = classifyHost(url);
    const bool tunable = !plan.host.modCdn;
    plan.threads = baseConnections(size, plan.host.modCdn);
    if (tunable && plan.threads >= 2)
        plan.threads = tunedConnections(plan.threads, size, plan.host.mirror, cachedSpeedOf(url));
    if (size >= 16 * MiB && !slot.take())
        plan.threads = 4;
    plan.sources = orderedSources(downloadSources(url, allowMirror, settings.useBmclapi), size,
                                  !publicAddressesOnly && !(cancel && cancel->load()));
    plan.firstSpeed = cachedSpeedOf(plan.sources.isEmpty() ? url : plan.sources.first());
    if (tunable && plan.threads >= 2 && !plan.sources.isEmpty())
        plan.threads = tunedConnections(plan.threads, size, plan.host.mirror, plan.firstSpeed);
    return plan;
}

void tracePlan(const QUrl& url, qint64 size, const SourcePlan& plan)
{
    if (!qEnvironmentVariableIsSet(envswitch::kTesselDlDiag))
        return;
    util::trace("[dl-plan] host=%s size=%lld threads=%d base=%lldKB/s perConn=%d sources=%d\n",
                url.host(QUrl::FullyDecoded).toLocal8Bit().constData(), static_cast<long long>(size), plan.threads,
                static_cast<long long>(plan.firstSpeed > 0 ? plan.firstSpeed / 1024 : 0), plan.host.modCdn ? 1 : 0,
                static_cast<int>(plan.sources.size()));
}

// The Qt segment engine's run: Done, Cancelled, or Failed, when its text is
// dropped and the own engine fetches the file after all.
Attempt segmentAttempt(const QUrl& url, const QString& dest, qint64 size, const QString& sha1,
                       const std::function<void(qint64 done, qint64 total)>& progress, std::atomic<bool>* cancel)
{
    QString text;
    if (downloadRanged(url, dest, size, sha1, progress, cancel, &text))
        return Attempt::Done;
    return cancel && cancel->load() ? Attempt::Cancelled : Attempt::Failed;
}

// The engine's snapshots as (done, total); a total not known yet reads as
// the bytes done.
std::function<void(const tesselhttp::Progress&)> engineProgress(
    const std::function<void(qint64 done, qint64 total)>& progress)
{
    if (!progress)
        return {};
    return [&progress](const tesselhttp::Progress& p) { progress(p.done, p.total > 0 ? p.total : p.done); };
}

// The attempts on one source: several connections first; after a failure
// other than a 404 (the file is not on this source) or a failed move, one
// connection on the same source. Done, Cancelled, or Failed for the next
// source.
Attempt trySource(const QUrl& source, const FileFetch& fetch, int threads, Failure* last)
{
    const int plan[2] = {threads, 1};
    bool spoiledRetried = false;
    for (int step = threads < 2 ? 1 : 0; step < 2; ++step) {
        const int connections = plan[step];
        const Attempt a = attempt(source, fetch, connections, last);
        if (a == Attempt::Done || a == Attempt::Cancelled)
            return a;
        // Refused, unknown or silent: the next source, and this one is
        // skipped by every download for a while.
        if (a == Attempt::Unreachable) {
            probe::markUnreachable(source, last->text);
            break;
        }
        if (finalOnSource(last->cause))
            break;
        if (connections > 1 && (a == Attempt::MoveFailed || last->cause.httpStatus == 404))
            break;
        // Bytes spoiled on the way (wrong length or hash) on the one
        // connection get one more try before the next source.
        if (step == 1 && !spoiledRetried && a == Attempt::Failed && last->spoiled) {
            spoiledRetried = true;
            step = 0;
        }
    }
    return Attempt::Failed;
}

} // namespace

bool downloadAgain(const QUrl& url, const QString& dest, const QString& sha1, qint64 size,
                   const std::function<void(qint64 done, qint64 total)>& progress, QString* error, bool allowMirror,
                   std::atomic<bool>* cancel, const std::function<bool(const QUrl&)>& acceptFinalAddress,
                   bool publicAddressesOnly)
{
    if (!acceptable(url, dest, error))
        return false;
    util::ensureDir(QFileInfo(dest).absolutePath());

    const DownloadSettings settings = downloadSettings();
    // The Qt segment engine does not report where redirects led nor which
    // address it connected to.
    if (settings.isSorviEngine() && size >= 1 * MiB && !acceptFinalAddress
        && !publicAddressesOnly) {
        const Attempt a = segmentAttempt(url, dest, size, sha1, progress, cancel);
        if (a == Attempt::Done)
            return true;
        if (a == Attempt::Cancelled) {
            setText(error, QStringLiteral("已取消"));
            return false;
        }
    }

    ensureCurl();

    BigSlot slot;
    const SourcePlan plan = planSources(url, size, allowMirror, settings, publicAddressesOnly, cancel, slot);
    tracePlan(url, size, plan);

    Failure last;
    // The engine makes the temporary file afresh (a stale one is replaced).
    const QString temp = dest + QStringLiteral(".tdl-part");

    const std::function<void(const tesselhttp::Progress&)> adapter = engineProgress(progress);
    const FileFetch fetch{dest, temp, size, plan.host.modCdn, sha1, acceptFinalAddress, publicAddressesOnly,
                          adapter, cancel};

    auto cancelled = [&] {
        QFile::remove(temp);
        setText(error, QStringLiteral("已取消"));
        return false;
    };

    for (const QUrl& source : plan.sources) {
        if (fetch.cancelled())
            return cancelled();
        const Attempt a = trySource(source, fetch, plan.threads, &last);
        if (a == Attempt::Done) {
            if (error)
                error->clear();
            return true;
        }
        if (a == Attempt::Cancelled)
            return cancelled();
    }
    QFile::remove(temp);
    setText(error, last.text);
    return false;
}

} // namespace net
