// STAND-IN for the single-file download front; see DownloadFrontStandIn.h.
#include "net/DownloadFrontStandIn.h"

#include "net/CurlTrust.h"
#include "foundation/Util.h"

#include <QFile>
#include <QFileInfo>

#include <curl/curl.h>

#include <cstdio>
#include <mutex>

namespace net {
namespace {

// What the libcurl callbacks share during one transfer. It lives on the stack of download(), which
// works because curl_easy_perform returns only when the transfer is over; download() also opens
// and closes the file.
struct Fetch {
    FILE* file = nullptr;
    const std::function<void(qint64, qint64)>* progress = nullptr;
    std::atomic<bool>* cancel = nullptr;
    qint64 size = 0;
    qint64 received = 0;
};

// libcurl takes any return value other than size * count as a write error and ends the transfer,
// so returning 0 is how a cancel or a short write stops it.
size_t writeBody(char* data, size_t size, size_t count, void* user)
{
    auto* fetch = static_cast<Fetch*>(user);
    const size_t n = size * count;
    if (n == 0 || (fetch->cancel && fetch->cancel->load()))
        return 0;
    if (std::fwrite(data, 1, n, fetch->file) != n)
        return 0;
    fetch->received += static_cast<qint64>(n);
    // A size that was not given is reported as a total of 0.
    if (fetch->progress && *fetch->progress)
        (*fetch->progress)(fetch->received, fetch->size > 0 ? fetch->size : 0);
    return n;
}

// A nonzero result aborts the transfer. libcurl calls this even while no data arrives, so a cancel
// also takes effect during a connect or a stall, when writeBody is not running.
int onXfer(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto* fetch = static_cast<Fetch*>(user);
    return fetch->cancel && fetch->cancel->load() ? 1 : 0;
}

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

} // namespace

bool download(QUrl const& url, QString const& dest, QString const& sha1, qint64 size,
              std::function<void(qint64 done, qint64 total)> const& progress, QString* error,
              bool /*allowMirror*/, std::atomic<bool>* cancel)
{
    if (util::verifyFile(dest, sha1, size)) {
        if (progress) {
            const qint64 n = size >= 1 ? size : QFileInfo(dest).size();
            progress(n, n);
        }
        return true;
    }
    util::ensureDir(QFileInfo(dest).absolutePath());
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });

    // The part file sits beside dest, so the final rename stays within one folder.
    const QString part = dest + QStringLiteral(".tdl-part");
    QFile::remove(part);
    if (cancel && cancel->load()) {
        setError(error, QStringLiteral("已取消"));
        return false;
    }
    Fetch fetch;
    fetch.progress = &progress;
    fetch.cancel = cancel;
    fetch.size = size;
    fetch.file = std::fopen(QFile::encodeName(part).constData(), "wb");
    if (!fetch.file) {
        setError(error, QStringLiteral("无法写入文件: ") + part);
        return false;
    }
    CURL* curl = curl_easy_init();
    if (!curl) {
        std::fclose(fetch.file);
        QFile::remove(part);
        setError(error, QStringLiteral("无法创建下载连接"));
        return false;
    }
    const QByteArray address = url.toString().toUtf8();
    curl_easy_setopt(curl, CURLOPT_URL, address.constData());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &fetch);
    // Without this, libcurl leaves its progress callback off and onXfer would not be called.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onXfer);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &fetch);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 8L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
    // Under 128 bytes per second for 45 seconds ends the transfer. No total time limit is set, so
    // a large file may take as long as it needs while data flows.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 128L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 45L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "VelmarRivivizi/1.0 (Qt)");
    applyCurlTrust(curl);
    const CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    // Buffered bytes may reach the disk only at this close, so its result counts as a write
    // result, and it must come before the size and hash are read from the part file.
    const bool flushed = std::fclose(fetch.file) == 0;

    QString failure;
    // The first matching case gives the message. Cancel leads because an aborted transfer also
    // shows up as a curl error. The status is checked since an error page such as a 404 still
    // arrives with CURLE_OK. The rename is the last condition, so dest is touched only once every
    // check has passed.
    if (cancel && cancel->load())
        failure = QStringLiteral("已取消");
    else if (rc != CURLE_OK)
        failure = QStringLiteral("下载失败: ") + QString::fromUtf8(curl_easy_strerror(rc));
    else if (status != 200 && status != 206)
        failure = QStringLiteral("HTTP %1").arg(status);
    else if (!flushed)
        failure = QStringLiteral("无法写入文件: ") + part;
    else if (size >= 1 && QFileInfo(part).size() != size)
        failure = QStringLiteral("大小不符（%1/%2）").arg(QFileInfo(part).size()).arg(size);
    else if (!sha1.isEmpty() && util::fileSha1(part).compare(sha1, Qt::CaseInsensitive) != 0)
        failure = QStringLiteral("SHA1 校验失败");
    else if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(dest).constData()) != 0)
        failure = QStringLiteral("重命名失败: ") + dest;
    if (!failure.isEmpty()) {
        QFile::remove(part);
        setError(error, failure);
        return false;
    }
    if (error)
        error->clear();
    return true;
}

} // namespace net
