// The value types of FixtureServer.h: requests, responses and routes.
#include "tests/support/FixtureServer.h"

#include "tests/support/FixtureWire.h"

#include <algorithm>

QByteArray FixtureRequest::header(const QByteArray& name) const { return fixturewire::findHeader(headers, name); }

bool FixtureRequest::hasHeader(const QByteArray& name) const { return fixturewire::hasHeader(headers, name); }

FixtureResponse FixtureResponse::json(const QByteArray& body, int status)
{
    FixtureResponse r;
    r.status = status;
    r.body = body;
    r.contentType = "application/json";
    return r;
}

FixtureResponse FixtureResponse::text(int status, const QByteArray& body)
{
    FixtureResponse r;
    r.status = status;
    r.body = body;
    r.contentType = "text/plain; charset=utf-8";
    return r;
}

FixtureRoute FixtureRoute::bytes(const QByteArray& body, const QByteArray& contentType)
{
    FixtureRoute r;
    r.m_response.body = body;
    r.m_response.contentType = contentType;
    return r;
}

FixtureRoute FixtureRoute::json(const QByteArray& body) { return bytes(body, "application/json"); }

FixtureRoute FixtureRoute::file(const QString& path, const QByteArray& contentType)
{
    // The body stays empty because the file is opened anew for each request; a file changed or
    // removed between two requests changes the answer.
    FixtureRoute r = bytes(QByteArray(), contentType);
    r.m_kind = Kind::File;
    r.m_file = path;
    return r;
}

FixtureRoute FixtureRoute::handler(Handler handler)
{
    FixtureRoute r;
    r.m_kind = Kind::Handler;
    r.m_handler = std::move(handler);
    // The handler's own response brings the content type. Of this route's stored response only the
    // headers are used, and they go ahead of those the handler returns.
    r.m_response.contentType.clear();
    return r;
}

FixtureRoute FixtureRoute::status(int status, const QByteArray& body, const QByteArray& contentType)
{
    FixtureRoute r = bytes(body, contentType);
    r.m_response.status = status;
    return r;
}

FixtureRoute FixtureRoute::redirect(int status, const QString& location)
{
    // The qualified name is needed: the parameter called status hides the static function here.
    FixtureRoute r = FixtureRoute::status(status, "redirecting\n");
    r.header("Location", location.toUtf8());
    return r;
}

FixtureRoute& FixtureRoute::header(const QByteArray& name, const QByteArray& value)
{
    // Headers are appended, not replaced, so one name can be sent several times.
    m_response.headers.append(qMakePair(name, value));
    return *this;
}

FixtureRoute& FixtureRoute::chunked(bool on)
{
    m_chunked = on;
    return *this;
}

FixtureRoute& FixtureRoute::throttle(qint64 bytesPerSecond)
{
    // Zero means full speed, and negative rates are folded into it.
    m_throttle = std::max<qint64>(0, bytesPerSecond);
    return *this;
}

FixtureRoute& FixtureRoute::stall(qint64 afterBytes, int ms)
{
    // The count covers body bytes only, before chunk framing. A negative ms stalls until the
    // client or the server ends the connection.
    m_stallAfter = afterBytes;
    m_stallMs = ms;
    return *this;
}

FixtureRoute& FixtureRoute::dropAfter(qint64 bodyBytes)
{
    m_dropAfter = bodyBytes;
    return *this;
}

FixtureRoute& FixtureRoute::announceLength(qint64 contentLength)
{
    // Any value from 0 up overrides the true length and switches chunked framing off, since a
    // chunked response carries no Content-Length.
    m_announcedLength = contentLength;
    return *this;
}

FixtureRoute& FixtureRoute::ignoreRange(bool on)
{
    m_ignoreRange = on;
    return *this;
}

FixtureRoute& FixtureRoute::failFirst(int count, int status)
{
    // The count belongs to the registered route, not to a client or connection; registering the
    // route again starts it over.
    m_failFirst = count;
    m_failStatus = status;
    return *this;
}

FixtureRoute& FixtureRoute::delayHeaders(int ms)
{
    m_headerDelayMs = ms;
    return *this;
}
