#include "net/CurlTrust.h"

#include "foundation/OutsideServices.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <mutex>


#include <cstdio>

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

struct Bundle {
    std::mutex mutex;
    QString extraPath;
    QDateTime extraModified;
    qint64 extraSize = -1;
    QByteArray pem;    // system bundle + extra file; empty until built
};

Bundle& bundle()
{
    static Bundle b;
    return b;
}

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

} // namespace

bool applyCurlTrust(CURL* easy, QString* error)
{
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, nullptr);    // back to curl's own system bundle

    const QString extra = services::extraCaFile();
    if (extra.isEmpty())
        return true;

    const QFileInfo info(extra);
    QByteArray pem;
    {
        Bundle& b = bundle();
        std::lock_guard<std::mutex> lock(b.mutex);
        if (b.pem.isEmpty() || b.extraPath != extra || b.extraModified != info.lastModified()
            || b.extraSize != info.size()) {
            QFile file(extra);
            const QByteArray extraPem = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            if (!extraPem.contains("-----BEGIN CERTIFICATE-----")) {
                setError(error, QStringLiteral("证书文件无法读取或不含证书：%1").arg(extra));
                return false;
            }
            b.pem = readSystemBundle() + '\n' + extraPem;
            b.extraPath = extra;
            b.extraModified = info.lastModified();
            b.extraSize = info.size();
        }
        pem = b.pem;
    }
    curl_blob blob;
    blob.data = pem.data();
    blob.len = static_cast<size_t>(pem.size());
    blob.flags = CURL_BLOB_COPY;
    if (curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob) != CURLE_OK) {
        setError(error, QStringLiteral("无法设置受信任的证书"));
        return false;
    }
    return true;
}

} // namespace net
