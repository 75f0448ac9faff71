#pragma once

#include "accounts/MsTypes.h"

#include <QJsonObject>
#include <QList>
#include <QPair>

namespace ms {

using RawHeaders = QList<QPair<QByteArray, QByteArray>>;

// The headers of the three JSON requests to the Xbox Live and game services.
extern const RawHeaders xblHeaders;

// One blocking exchange on a network manager of its own, bounded to 25 s
// from sending to the last byte. "GET" sends a GET, anything else a POST
// with `body`. Redirects stay on the request's own origin (every request of
// the sign-in carries a token or code). An error status still delivers its
// body. Runs a local event loop: never call it on the GUI thread.
Response request(const QString& method, const QString& url, const QByteArray& body,
                 const QByteArray& contentType, const RawHeaders& rawHeaders);

// The fields as an "application/x-www-form-urlencoded" body.
QByteArray formBody(const QList<QPair<QString, QString>>& fields);

// The body as a JSON object; anything else gives an empty object.
QJsonObject parseObject(const QByteArray& body);

// Tests run the waits of the sign-in faster: every poll wait is multiplied
// by `factor`, the 25 s bound of a request by `timeoutFactor` (the same
// factor when negative). Both are 1 in the program.
void setTimeScaleForTesting(double factor, double timeoutFactor = -1);
// A poll wait or a request bound in milliseconds, scaled.
int scaledWaitMs(qint64 ms);
int scaledTimeoutMs(qint64 ms);

} // namespace ms
