#include "net/CurlTrust.h"

#include "foundation/ErrorText.h"
#include "foundation/OutsideServices.h"
#include "foundation/SafeRead.h"
#include "foundation/SafeWrite.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QStandardPaths>
#include <QUrl>

#include <cstdio>
#include <strings.h>
#include <mutex>

namespace net {
namespace {

// Where Linux distributions keep the system bundle; Debian's first.
const char* const kSystemBundles[] = {
    "/etc/ssl/certs/ca-certificates.crt",
    "/etc/pki/tls/certs/ca-bundle.crt",
    "/etc/ssl/cert.pem",
};

QByteArray readSystemBundle()
{
    for (const char* path : kSystemBundles) {
        QFile file(QString::fromLatin1(path));
        if (file.open(QIODevice::ReadOnly))
            return file.readAll();
    }
    std::fprintf(stderr, "[curl-trust] no system certificate bundle found\n");
    return {};
}

// The combined bundle lives in a file rather than a blob: libcurl then keeps
// one parsed certificate store per handle instead of parsing the whole
// system bundle again for every TLS connection.
struct Bundle {
    std::mutex mutex;
    QString extraPath;
    QDateTime extraModified;
    qint64 extraSize = -1;
    QByteArray bundlePath;   // system bundle + extra file; empty until built
    QByteArray defaultPath;  // libcurl's own bundle, for handles with no extra CA
    bool defaultKnown = false;
};

Bundle& bundle()
{
    static Bundle b;
    return b;
}

using util::setError;

} // namespace

void limitCurlSchemes(CURL* easy, const char* url)
{
    const bool secure = url && ::strncasecmp(url, "https://", 8) == 0;
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
}

bool isCertificateFailure(CURLcode code)
{
    return code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_PINNEDPUBKEYNOTMATCH;
}

QString certificateFailureText(CURL* easy, const QString& url)
{
    char* last = nullptr;
    const QString address =
        curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &last) == CURLE_OK && last ? QString::fromUtf8(last) : url;
    const QString host = QUrl(address).host();
    return QStringLiteral("证书校验失败：%1").arg(host.isEmpty() ? address : host);
}

QString refusedSchemeText(const QString& url)
{
    return QStringLiteral("不支持的下载地址或不安全的重定向：%1").arg(url);
}

bool applyCurlTrust(CURL* easy, QString* error)
{
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);

    Bundle& b = bundle();
    const QString extra = services::extraCaFile();
    QByteArray path;
    bool ok = true;
    {
        std::lock_guard<std::mutex> lock(b.mutex);
        if (!b.defaultKnown) {
            // A fresh handle reports the bundle libcurl was built to use.
            if (CURL* probe = curl_easy_init()) {
                char* builtIn = nullptr;
                if (curl_easy_getinfo(probe, CURLINFO_CAINFO, &builtIn) == CURLE_OK && builtIn)
                    b.defaultPath = builtIn;
                curl_easy_cleanup(probe);
            }
            b.defaultKnown = true;
        }
        path = b.defaultPath;
        if (!extra.isEmpty()) {
            const QFileInfo info(extra);
            // Rebuilt when the extra file changed or our copy vanished (a
            // temporary-folder clean-up, or a test's private folder ending).
            if (b.bundlePath.isEmpty() || b.extraPath != extra || b.extraModified != info.lastModified()
                || b.extraSize != info.size() || !QFile::exists(QFile::decodeName(b.bundlePath))) {
                QByteArray extraPem;
                util::readRegularFile(extra, util::kMaxSmallFileBytes * 16, &extraPem);
                if (!extraPem.contains("-----BEGIN CERTIFICATE-----")) {
                    setError(error, QStringLiteral("证书文件无法读取或不含证书：%1").arg(extra));
                    ok = false;
                } else {
                    // In the per-user cache, not the shared temporary folder; replaced
                    // atomically, so a handle that is connecting reads a whole file.
                    const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
                    const QString target = folder + QStringLiteral("/extra-trust.pem");
                    QDir().mkpath(folder);
                    const QByteArray pem = readSystemBundle() + '\n' + extraPem;
                    if (!folder.isEmpty()
                        && util::writeFileAtomically(target, pem,
                                                     QFileDevice::ReadOwner | QFileDevice::WriteOwner)
                               .ok) {
                        b.bundlePath = QFile::encodeName(target);
                        b.extraPath = extra;
                        b.extraModified = info.lastModified();
                        b.extraSize = info.size();
                    } else {
                        setError(error, QStringLiteral("无法设置受信任的证书"));
                        ok = false;
                    }
                }
            }
            if (ok)
                path = b.bundlePath;
        }
    }
    if (curl_easy_setopt(easy, CURLOPT_CAINFO, path.isEmpty() ? nullptr : path.constData()) != CURLE_OK) {
        setError(error, QStringLiteral("无法设置受信任的证书"));
        return false;
    }
    return ok;
}

} // namespace net
