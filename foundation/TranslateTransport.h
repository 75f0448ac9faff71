#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <functional>

// Machine translation lives below the HTTP layer, so it reaches the network
// through functions that the HTTP layer hands it at start-up
// (net::installTranslationTransport). Every call is blocking and runs on the
// caller's thread with no retries: the next engine in line is the retry.
namespace xlate {

struct TransportReply {
    bool ok = false;   // a 2xx answer arrived
    int status = 0;    // HTTP status, 0 when none arrived
    QByteArray body;   // only when ok
    QString error;     // why it failed, in Chinese; empty when ok
    QString detail;    // the network layer's own text, for the log
};

struct Transport {
    std::function<TransportReply(const QUrl& url, int timeoutMs)> get;
    // bearerToken is sent as "Authorization: Bearer ..." for this one request
    // only; blank sends no Authorization header.
    std::function<TransportReply(const QUrl& url, const QByteArray& body, const QByteArray& contentType,
                                 const QString& bearerToken, int timeoutMs)>
        post;
};

// Replaces the process-wide transport; any thread may call it.
void setTransport(const Transport& transport);

// The requests every engine makes. Without an installed transport they fail
// with an error text and send nothing.
TransportReply httpGet(const QUrl& url, int timeoutMs);
TransportReply httpPost(const QUrl& url, const QByteArray& body, const QByteArray& contentType,
                        const QString& bearerToken, int timeoutMs);

// base + path with the query items percent-encoded one by one, so that "+",
// "&", "=" and "|" inside a value reach the service unchanged.
QUrl serviceUrl(const QString& base, const QString& path, const QList<QPair<QString, QString>>& query);

} // namespace xlate
