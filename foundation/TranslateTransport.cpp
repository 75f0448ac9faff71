/*
 * Holds one process-wide pair of HTTP functions behind a mutex and sends requests through it.
 * setTransport() swaps the pair; httpGet() and httpPost() each take a copy and call it, or return
 * a failed reply when their function is unset. serviceUrl() uses none of this state.
 */
#include "foundation/TranslateTransport.h"

#include <QList>
#include <QPair>

#include <mutex>

namespace xlate {
namespace {

struct Installed {
    std::mutex mutex;
    Transport transport;
};

Installed& installed()
{
    static Installed s;
    return s;
}

// Returns a copy so that the lock is released before the blocking request starts, and
// setTransport() need not wait for it.
Transport current()
{
    Installed& s = installed();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.transport;
}

TransportReply notReady()
{
    TransportReply reply;
    reply.error = QStringLiteral("翻译所需的网络功能尚未就绪");
    return reply;
}

} // namespace

void setTransport(const Transport& transport)
{
    Installed& s = installed();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.transport = transport;
}

TransportReply httpGet(const QUrl& url, int timeoutMs)
{
    const Transport t = current();
    return t.get ? t.get(url, timeoutMs) : notReady();
}

TransportReply httpPost(const QUrl& url, const QByteArray& body, const QByteArray& contentType,
                        const QString& bearerToken, int timeoutMs)
{
    const Transport t = current();
    return t.post ? t.post(url, body, contentType, bearerToken, timeoutMs) : notReady();
}

QUrl serviceUrl(const QString& base, const QString& path, const QList<QPair<QString, QString>>& query)
{
    QByteArray encoded;
    for (const auto& item : query) {
        if (!encoded.isEmpty())
            encoded += '&';
        // A value "a+b&c" becomes "a%2Bb%26c", leaving bare "&" and "=" as separators only.
        encoded += QUrl::toPercentEncoding(item.first) + '=' + QUrl::toPercentEncoding(item.second);
    }
    QUrl url(base + path);
    if (!encoded.isEmpty())
        url.setQuery(QString::fromLatin1(encoded), QUrl::StrictMode);
    return url;
}

} // namespace xlate
