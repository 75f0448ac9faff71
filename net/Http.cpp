#include "net/Http.h"

#include "foundation/ErrorText.h"
#include "foundation/OutsideServices.h"
#include "net/CurlTrust.h"
#include "net/Probe.h"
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

// How often a request still waiting for its first byte looks whether another
// request has meanwhile found its server silent.
constexpr int kMarkLookMs = 200;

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
    QString unreachable;   // the server is marked unreachable: why (a sentence for the player)
};

// A server every request to which has another source to go to: the public
// mirror, whose files all come from their official hosts as well. Only such
// a server is refused once it is marked unreachable, and a silent attempt at
// it is not retried, so a silent mirror costs one time-out. A service with
// no other source is asked again: a server that stalled once may answer the
// next request, and refusing it would leave the player nothing to retry.
bool hasOtherSource(const QUrl& url)
{
    return services::isOriginOf(services::Service::Bmclapi, url);
}

// What one exchange has heard from the server that holds its request now.
// A server that sends nothing within the first-byte limit is marked
// unreachable for every engine; one that another request marked meanwhile
// is given up at once.
class FirstByteWait {
public:
    FirstByteWait(const QUrl& server, QEventLoop& loop, QNetworkReply* reply)
        : m_server(server), m_marksSeen(probe::markCount())
    {
        m_limit.setSingleShot(true);
        QObject::connect(&m_limit, &QTimer::timeout, &loop, [this, &loop, reply] {
            const QString reason = net::silentServerText(m_server.toString());
            probe::markUnreachable(m_server, reason);
            giveUp(reason, loop, reply);
        });
        m_look.setInterval(kMarkLookMs);
        QObject::connect(&m_look, &QTimer::timeout, &loop, [this, &loop, reply] {
            if (probe::markCount() == m_marksSeen || !hasOtherSource(m_server))
                return;
            m_marksSeen = probe::markCount();
            QString reason;
            if (probe::isUnreachable(m_server, &reason))
                giveUp(reason, loop, reply);
        });
        restart();
    }
    void heard()
    {
        m_limit.stop();
        m_look.stop();
    }
    // A redirect hands the request to another server, which gets its own wait.
    void movedTo(const QUrl& server)
    {
        m_server = server;
        restart();
    }
    QString reason() const { return m_reason; }

private:
    void restart()
    {
        m_limit.start(probe::kFirstByteMs);
        m_look.start();
    }
    void giveUp(const QString& reason, QEventLoop& loop, QNetworkReply* reply)
    {
        heard();
        m_reason = reason;
        reply->abort();
        loop.quit();
    }

    QUrl m_server;
    int m_marksSeen;
    QTimer m_limit;
    QTimer m_look;
    QString m_reason;
};

// One request/response exchange bounded by the attempt's deadline timer.
Hop exchange(const QByteArray& verb, const QUrl& url, const QByteArray& body, const QByteArray& contentType,
             bool withToken, qint64 maxBodyBytes, QTimer& deadline, QEventLoop& loop)
{
    Hop hop;
    // No connection to a mirror found unreachable a moment ago.
    if (hasOtherSource(url) && probe::isUnreachable(url, &hop.unreachable)) {
        hop.error = QNetworkReply::OperationCanceledError;
        hop.errorText = hop.unreachable;
        return hop;
    }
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
    FirstByteWait wait(url, loop, reply);
    const auto answering = QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, [&] { wait.heard(); });
    const auto moving = QObject::connect(reply, &QNetworkReply::redirected, &loop,
                                         [&](const QUrl& to) { wait.movedTo(url.resolved(to)); });
    // Taken as it arrives, so a body that inflates without end is stopped
    // at the limit instead of filling memory.
    const auto arriving = QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        wait.heard();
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
    QObject::disconnect(answering);
    QObject::disconnect(moving);
    QObject::disconnect(arriving);
    QObject::disconnect(finished);
    QObject::disconnect(expired);
    if (!reply->isFinished() && !timedOut)
        reply->abort();
    wait.heard();
    reader.take(*reply);

    hop.unreachable = wait.reason();
    hop.error = reply->error();
    hop.errorText = reply->errorString();
    hop.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reader.tooLarge()) {
        hop.tooLarge = true;
        hop.error = QNetworkReply::OperationCanceledError;
        hop.errorText = QStringLiteral("服务器回应过大");
        hop.status = 0;
    } else if (!hop.unreachable.isEmpty()) {
        hop.error = QNetworkReply::OperationCanceledError;
        hop.errorText = hop.unreachable;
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
        result.message = hop.tooLarge || !hop.unreachable.isEmpty()
                           ? hop.errorText
                           : util::networkFailureText(hop.error, hop.status, current.host());
        // The same server would send the same again; a marked mirror gets
        // no further request.
        if (hop.tooLarge || (!hop.unreachable.isEmpty() && hasOtherSource(current)))
            break;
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
