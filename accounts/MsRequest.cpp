/*
 * Makes Qt's asynchronous network calls usable as plain blocking ones on worker threads. request()
 * waits in a local event loop and packs status, body and error text into one Response; formBody()
 * prepares what is sent and parseObject() reads what came back. The two time factors are shared by
 * the whole process and atomic, because workers read them while another thread may set them.
 */
#include "accounts/MsRequest.h"

#include "foundation/ErrorText.h"
#include "foundation/Trace.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <climits>

namespace ms {

namespace {

constexpr int kRequestTimeoutMs = 25000;
std::atomic<double> g_waitScale{1.0};
std::atomic<double> g_timeoutScale{1.0};

int scaled(qint64 ms, double factor)
{
    // 25000 at a factor of 0.01 gives 250; a product a little above INT_MAX gives INT_MAX and does
    // not wrap to a negative time.
    return static_cast<int>(qBound<qint64>(0, static_cast<qint64>(ms * factor), INT_MAX));
}

} // namespace

const RawHeaders xblHeaders{{"Accept", "application/json"}, {"x-xbl-contract-version", "1"}};

void setTimeScaleForTesting(double factor, double timeoutFactor)
{
    // A factor that is not above zero counts as 1, and the timeout then falls back to this
    // corrected value.
    const double waits = factor > 0 ? factor : 1.0;
    g_waitScale.store(waits);
    g_timeoutScale.store(timeoutFactor > 0 ? timeoutFactor : waits);
}

int scaledWaitMs(qint64 ms)
{
    return scaled(ms, g_waitScale.load());
}

int scaledTimeoutMs(qint64 ms)
{
    return scaled(ms, g_timeoutScale.load());
}

Response request(const QString& method, const QString& url, const QByteArray& body,
                 const QByteArray& contentType, const RawHeaders& rawHeaders)
{
    // Created per call, because a manager must be used in the thread it lives in.
    QNetworkAccessManager manager;
    QNetworkRequest req(QUrl(url, QUrl::TolerantMode));
    req.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("VelmarRivivizi/1.0 (Qt)"));
    // Tokens and codes travel in every request: never to another origin, and
    // never from https down to http.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    if (!contentType.isEmpty())
        req.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    for (const auto& header : rawHeaders)
        req.setRawHeader(header.first, header.second);

    QNetworkReply* reply = method == QLatin1String("GET") ? manager.get(req) : manager.post(req, body);
    Response result;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The text is set before abort(), which makes the reply finish and ends the loop. Being
    // non-empty, it keeps the cancellation error from replacing it below.
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        result.error = QStringLiteral("连接超时");
        reply->abort();
    });
    timer.start(scaledTimeoutMs(kRequestTimeoutMs));
    // A reply that has already finished sends no further signal, and the loop would wait for it in
    // vain.
    if (!reply->isFinished())
        loop.exec();
    timer.stop();

    // 0 when no HTTP answer arrived at all.
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.body = reply->readAll();
    if (result.error.isEmpty() && reply->error() != QNetworkReply::NoError) {
        // The sign-in dialog shows this: the player's words, Qt's in the trace.
        util::trace("[accounts] %s: %s\n", qUtf8Printable(req.url().host()), qUtf8Printable(reply->errorString()));
        result.error = util::networkFailureText(reply->error(), result.status, req.url().host());
    }
    reply->deleteLater();
    return result;
}

QByteArray formBody(const QList<QPair<QString, QString>>& fields)
{
    // Every byte outside the unreserved set is escaped, so a "+", "&" or "="
    // inside a token or code arrives as it was (a space becomes "%20").
    QByteArray out;
    for (const auto& field : fields) {
        if (!out.isEmpty())
            out += '&';
        out += QUrl::toPercentEncoding(field.first) + '=' + QUrl::toPercentEncoding(field.second);
    }
    return out;
}

QJsonObject parseObject(const QByteArray& body)
{
    return QJsonDocument::fromJson(body).object();
}

} // namespace ms
