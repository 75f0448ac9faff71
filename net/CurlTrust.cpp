#include "net/CurlTrust.h"

#include "foundation/OutsideServices.h"

#include <QByteArray>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>

#include <curl/curl.h>

namespace net {
namespace {

struct Bundle {
    QMutex mutex;
    QString caFile;
    QByteArray pem;
};

// System bundle followed by the extra file, built again only when the extra
// file changes (tests point the table elsewhere at run time).
QByteArray trustedPem(QString* caFileOut)
{
    static Bundle bundle;
    const QString caFile = services::extraCaFile();
    QMutexLocker lock(&bundle.mutex);
    if (bundle.pem.isEmpty() || bundle.caFile != caFile) {
        QByteArray pem;
        QFile system(QStringLiteral("/etc/ssl/certs/ca-certificates.crt"));
        if (system.open(QIODevice::ReadOnly))
            pem = system.readAll();
        if (!caFile.isEmpty()) {
            QFile extra(caFile);
            if (extra.open(QIODevice::ReadOnly))
                pem += "\n" + extra.readAll();
        }
        bundle.pem = pem;
        bundle.caFile = caFile;
    }
    *caFileOut = caFile;
    return bundle.pem;
}

} // namespace

void applyCurlTrust(CURL* curl)
{
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    QString caFile;
    const QByteArray pem = trustedPem(&caFile);
    if (caFile.isEmpty() || pem.isEmpty())
        return; // the system's default store, as libcurl was built
    curl_blob blob;
    blob.data = const_cast<char*>(pem.constData());
    blob.len = static_cast<size_t>(pem.size());
    blob.flags = CURL_BLOB_COPY;
    curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &blob);
}

} // namespace net
