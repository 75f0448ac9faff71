#include "net/Http.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThreadStorage>
#include <QTimer>

#ifndef VR_PROJECT_PAGE
#define VR_PROJECT_PAGE "https://velmarrivivizi.example"
#endif

namespace net {
namespace {

// Qt follows at most this many redirects on its own; the manual path below
// (used while a token is set) keeps the same bound.
constexpr int kMaxRedirects = 50;

QThreadStorage<QNetworkAccessManager*>& managers()
{
    static QThreadStorage<QNetworkAccessManager*> storage;
    return storage;
}

QThreadStorage<QByteArray>& tokens()
{
    static QThreadStorage<QByteArray> storage;
    return storage;
}

bool sameOrigin(const QUrl& a, const QUrl& b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
        && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
        && a.port(a.scheme() == QLatin1String("https") ? 443 : 80) == b.port(b.scheme() == QLatin1String("https") ? 443 : 80);
}

struct Hop {
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorText;
    int status = 0;
    QByteArray body;
    QUrl location;   // set when a redirect is to be followed by hand
    bool tooLarge = false;
};

// One request/response exchange bounded by the attempt's deadline timer.
Hop exchange(const QByteArray& verb, const QUrl& url, const QByteArray& body, const QByteArray& contentType,
             bool withToken, qint64 maxBytes, QTimer& deadline, QEventLoop& loop)
{
    QNetworkRequest request(url);
    applyDefaults(request);
    if (!withToken)
        request.setRawHeader("Authorization", QByteArray());
    const bool manual = !bearerToken().isEmpty();
    if (manual)
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (!contentType.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);

    QNetworkReply* reply = verb == "POST" ? threadManager()->post(request, body) : threadManager()->get(request);
    bool timedOut = false;
    bool tooLarge = false;
    QMetaObject::Connection limit;
    if (maxBytes > 0) {
        limit = QObject::connect(reply, &QNetworkReply::downloadProgress, &loop, [&](qint64 received, qint64 total) {
            if (tooLarge || (received <= maxBytes && total <= maxBytes))
                return;
            tooLarge = true;
            reply->abort();
            loop.quit();
        });
    }
    const auto finished = QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    const auto expired = QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        reply->abort();
        loop.quit();
    });
    if (deadline.isActive() && !reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    QObject::disconnect(finished);
    QObject::disconnect(expired);
    QObject::disconnect(limit);
    if (!reply->isFinished() && !timedOut)
        reply->abort();

    Hop hop;
    hop.error = reply->error();
    hop.errorText = reply->errorString();
    hop.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (tooLarge || (maxBytes > 0 && reply->bytesAvailable() > maxBytes)) {
        hop.error = QNetworkReply::OperationCanceledError;
        hop.tooLarge = true;
    } else if (timedOut || !deadline.isActive()) {
        hop.error = QNetworkReply::OperationCanceledError;
        hop.status = 0;
    } else if (manual && hop.status >= 300 && hop.status < 400) {
        const QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
        if (target.isValid())
            hop.location = url.resolved(target);
    }
    if (hop.error == QNetworkReply::NoError && hop.location.isEmpty())
        hop.body = reply->readAll();
    reply->deleteLater();
    return hop;
}

Reply send(const QByteArray& verb, const QUrl& url, const QByteArray& body, const QByteArray& contentType,
           int timeoutMs, int retries, qint64 maxBytes)
{
    Reply result;
    for (int attempt = 0; attempt <= retries; ++attempt) {
        result = Reply();
        QEventLoop loop;
        QTimer deadline;
        deadline.setSingleShot(true);
        deadline.start(timeoutMs);

        QUrl current = url;
        QByteArray currentVerb = verb;
        QByteArray currentBody = body;
        QByteArray currentType = contentType;
        bool withToken = true;
        Hop hop;
        for (int hops = 0;; ++hops) {
            hop = exchange(currentVerb, current, currentBody, currentType, withToken, maxBytes, deadline, loop);
            if (hop.location.isEmpty())
                break;
            // Followed by hand only while a token is set: the token goes to
            // the origin it was meant for and nowhere else.
            const bool downgrade = current.scheme() == QLatin1String("https") && hop.location.scheme() != QLatin1String("https");
            if (downgrade || hops >= kMaxRedirects)
                break;
            if (!sameOrigin(current, hop.location))
                withToken = false;
            if (hop.status != 307 && hop.status != 308 && currentVerb == "POST") {
                currentVerb = "GET";
                currentBody.clear();
                currentType.clear();
            }
            current = hop.location;
        }

        result.status = hop.status;
        if (hop.tooLarge) {
            result.tooLarge = true;
            result.error = maxBytes >= 1024 * 1024
                ? QStringLiteral("响应超过 %1 MiB，已拒收").arg(maxBytes / (1024 * 1024))
                : QStringLiteral("响应超过 %1 字节，已拒收").arg(maxBytes);
            return result;
        }
        if (hop.error == QNetworkReply::NoError && hop.location.isEmpty() && hop.status >= 200 && hop.status <= 299) {
            result.ok = true;
            result.body = hop.body;
            return result;
        }
        result.error = hop.status > 0 ? QStringLiteral("HTTP %1").arg(hop.status) : hop.errorText;
    }
    return result;
}

} // namespace

QString userAgent()
{
    return QStringLiteral("VelmarRivivizi/1.0 (Qt; +%1)").arg(QStringLiteral(VR_PROJECT_PAGE));
}

void applyDefaults(QNetworkRequest& request)
{
    request.setHeader(QNetworkRequest::UserAgentHeader, userAgent());
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, true);
    const QByteArray token = bearerToken();
    if (!token.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + token);
}

QNetworkAccessManager* threadManager()
{
    auto& storage = managers();
    if (!storage.hasLocalData()) {
        auto* manager = new QNetworkAccessManager;
        manager->setTransferTimeout(120000);
        storage.setLocalData(manager);
    }
    return storage.localData();
}

void setBearerToken(const QString& token)
{
    tokens().setLocalData(token.trimmed().toUtf8());
}

QByteArray bearerToken()
{
    auto& storage = tokens();
    return storage.hasLocalData() ? storage.localData() : QByteArray();
}

BearerScope::BearerScope(const QString& token)
    : m_previous(bearerToken())
{
    setBearerToken(token);
}

BearerScope::~BearerScope()
{
    tokens().setLocalData(m_previous);
}

Reply get(const QUrl& url, int timeoutMs, int retries, qint64 maxBytes)
{
    return send("GET", url, QByteArray(), QByteArray(), timeoutMs, retries, maxBytes);
}

Reply post(const QUrl& url, const QByteArray& body, const QByteArray& contentType, int timeoutMs, int retries)
{
    return send("POST", url, body, contentType, timeoutMs, retries, 0);
}

} // namespace net
