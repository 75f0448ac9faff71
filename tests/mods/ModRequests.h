#pragma once

#include "net/Http.h"
#include "tests/support/FixtureServer.h"

#include <QStringList>
#include <QUrl>

// Reading the stand-ins' request logs.
namespace modrequests {

// The query items of a request, decoded, as "key=value" in the order sent.
inline QStringList items(const FixtureRequest& request)
{
    QStringList out;
    if (request.query.isEmpty())
        return out;
    for (const QString& pair : request.query.split(QLatin1Char('&'))) {
        const int eq = pair.indexOf(QLatin1Char('='));
        const QString key = QUrl::fromPercentEncoding(pair.left(eq).toUtf8());
        const QString value = QUrl::fromPercentEncoding(pair.mid(eq + 1).toUtf8());
        out.append(key + QLatin1Char('=') + value);
    }
    return out;
}

// Every request carries the launcher's user agent and never a token.
inline bool plainPlatformRequest(const FixtureRequest& request)
{
    return request.header("User-Agent") == net::userAgent().toUtf8() && !request.hasHeader("Authorization");
}

} // namespace modrequests
