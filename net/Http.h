#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkRequest;

// Blocking HTTP for worker threads. Every call runs on the caller's thread
// with that thread's own network manager and a local event loop; failures
// come back in the reply, never as exceptions.
namespace net {

struct Reply {
    bool ok = false;   // no network error and a 2xx status
    int status = 0;    // 0 when no status arrived
    QByteArray body;   // only when ok
    QString error;     // "HTTP <status>", or the network layer's text: for the log
    QString message;   // the same failure as a Chinese sentence: for the player
};

// True for an http or https address with a host: the only kind any engine
// fetches. Anything else (file:, ftp:, gopher:, dict:...) is refused before a
// request with unsupportedAddressText().
bool isHttpAddress(const QUrl& url);
QString unsupportedAddressText(const QUrl& url);

// The largest reply body kept by default: room for the biggest JSON or XML
// the launcher fetches (asset indexes, loader lists). The limit counts the
// inflated bytes as they arrive; past it the request fails with
// "服务器回应过大" and what was read is released.
constexpr qint64 kDefaultMaxBodyBytes = 64LL * 1024 * 1024;

// Only http and https addresses are fetched; others fail at once.
Reply get(const QUrl& url, int timeoutMs, int retries, qint64 maxBodyBytes = kDefaultMaxBodyBytes);
Reply post(const QUrl& url, const QByteArray& body, const QByteArray& contentType, int timeoutMs, int retries,
           qint64 maxBodyBytes = kDefaultMaxBodyBytes);

// User agent, redirect policy, no cache, HTTP/2 allowed, and the thread's
// bearer token when one is set.
void applyDefaults(QNetworkRequest& request);

// The calling thread's manager, created on first use, deleted with the thread.
QNetworkAccessManager* threadManager();

QString userAgent();

// The bearer token of the calling thread only; blank switches it off.
// Prefer BearerScope, which restores the previous token.
void setBearerToken(const QString& token);
QByteArray bearerToken();

// Sets a token on this thread for the guard's lifetime, so that a pool
// thread never carries a token into an unrelated request.
class BearerScope {
public:
    explicit BearerScope(const QString& token);
    ~BearerScope();
    BearerScope(const BearerScope&) = delete;
    BearerScope& operator=(const BearerScope&) = delete;

private:
    QByteArray m_previous;
};

} // namespace net
