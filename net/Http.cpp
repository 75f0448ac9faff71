#include "net/Http.h"

#include "foundation/ErrorText.h"
#include "net/ReplyBody.h"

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
             bool withToken, qint64 maxBodyBytes, QTimer& deadline, QEventLoop& loop)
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
    request.setRawHeader("Accept-Encoding", ReplyBody::acceptedEncodings());

    QNetworkReply* reply = verb == "POST" ? threadManager()->post(request, body) : threadManager()->get(request);
    bool timedOut = false;
    ReplyBody reader(maxBodyBytes);
    // Taken as it arrives, so a body that inflates without end is stopped
    // at the limit instead of filling memory.
    const auto arriving = QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        if (!reader.take(*reply)) {
            reply->abort();
            loop.quit();
        }
    });
    const auto finished = QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    const auto expired = QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        reply->abort();
        loop.quit();
    });
    if (deadline.isActive() && !reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    QObject::disconnect(arriving);
    QObject::disconnect(finished);
    QObject::disconnect(expired);
    if (!reply->isFinished() && !timedOut)
        reply->abort();
    reader.take(*reply);

    Hop hop;
    hop.error = reply->error();
    hop.errorText = reply->errorString();
    hop.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reader.tooLarge()) {
        hop.tooLarge = true;
        hop.error = QNetworkReply::OperationCanceledError;
        hop.errorText = QStringLiteral("服务器回应过大");
        hop.status = 0;
    } else if (timedOut || !deadline.isActive()) {
        hop.error = QNetworkReply::OperationCanceledError;
        hop.status = 0;
    } else if (manual && hop.status >= 300 && hop.status < 400) {
        const QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
        if (target.isValid())
            hop.location = url.resolved(target);
    } else if (hop.error == QNetworkReply::NoError && !reader.complete()) {
        // Cut short or not what its encoding says: the body is not whole.
        hop.error = QNetworkReply::ProtocolFailure;
        hop.errorText = QStringLiteral("回应内容无法解压");
        hop.status = 0;
    }
    if (hop.error == QNetworkReply::NoError && hop.location.isEmpty())
        hop.body = reader.takeBody();
    reply->deleteLater();
    return hop;
}

Reply send(const QByteArray& verb, const QUrl& url, const QByteArray& body, const QByteArray& contentType,
           int timeoutMs, int retries, qint64 maxBodyBytes)
{
    Reply result;
    if (!isHttpAddress(url)) {
        result.error = unsupportedAddressText(url);
        result.message = result.error;
        return result;
    }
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
            hop = exchange(currentVerb, current, currentBody, currentType, withToken, maxBodyBytes, deadline, loop);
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
        if (hop.error == QNetworkReply::NoError && hop.location.isEmpty() && hop.status >= 200 && hop.status <= 299) {
            result.ok = true;
            result.body = hop.body;
            return result;
        }
        result.error = hop.status > 0 ? QStringLiteral("HTTP %1").arg(hop.status) : hop.errorText;
        result.message = hop.tooLarge ? hop.errorText : util::networkFailureText(hop.error, hop.status, current.host());
        if (hop.tooLarge)
            break; // the same server would send the same again
    }
    return result;
}

} // namespace

bool isHttpAddress(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !url.host().isEmpty();
}

QString unsupportedAddressText(const QUrl& url)
{
    return QStringLiteral("不支持的下载地址：%1").arg(url.toDisplayString());
}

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

Reply get(const QUrl& url, int timeoutMs, int retries, qint64 maxBodyBytes)
{
    return send("GET", url, QByteArray(), QByteArray(), timeoutMs, retries, maxBodyBytes);
}

Reply post(const QUrl& url, const QByteArray& body, const QByteArray& contentType, int timeoutMs, int retries,
           qint64 maxBodyBytes)
{
    return send("POST", url, body, contentType, timeoutMs, retries, maxBodyBytes);
}

} // namespace net
