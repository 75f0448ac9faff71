#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>

// A loopback HTTP/1.1 (or HTTPS) server that stands in for outside services
// in tests. It runs on its own threads (one listener, one per connection), so
// the test's GUI thread may block in a client call, spin a local event loop
// or wait for a process while the server keeps answering.
//
//   FixtureServer files(QStringLiteral("127.0.0.2"));                 // http, ephemeral port
//   files.route("/v1.json", FixtureRoute::json("{\"id\":\"1.20\"}"));
//   files.route("/big.bin", FixtureRoute::bytes(blob).throttle(256 * 1024));
//   files.route("/flaky", FixtureRoute::bytes(blob).failFirst(2, 503));
//   files.route("/old", FixtureRoute::redirect(302, other.url("/new")));
//   files.routePrefix("/assets/", FixtureRoute::handler([](const FixtureRequest& r) {
//       return FixtureResponse::text(200, r.path.toUtf8());             // runs on a server thread
//   }));
//   env.pointServices({{"versionManifest", files.origin()}});          // "http://127.0.0.2:PORT"
//   ... run the code under test ...
//   QVERIFY(files.waitForRequests(1));
//   QCOMPARE(files.requests().first().header("Accept"), QByteArray("application/json"));
//
//   FixtureServer secure(QStringLiteral("127.0.0.3"), FixtureServer::Scheme::Https);
//   env.pointServices({...}, TestCa::caFile());                        // trust the test CA
//
// What it speaks: Content-Length or chunked responses, HEAD, keep-alive, one
// "Range: bytes=a-b" / "bytes=a-" / "bytes=-n" per request (206 with
// Content-Range, 416 with "bytes */size" when unsatisfiable; several ranges
// are answered with the whole body), request bodies by Content-Length or
// chunked, "Expect: 100-continue". TLS offers only "http/1.1" by ALPN; the
// certificate (see TestCa.h) covers localhost and 127.0.0.1 to 127.0.0.16.
// Unknown paths get 404. Paths are matched exactly as sent (still
// percent-encoded, query removed); prefix routes apply when no exact route
// matches, the longest prefix winning ("/" catches everything).
//
// Every request is logged before it is answered, so waitForRequests() returns
// even while the answer stalls. The byte counts of the faults are body bytes
// of the answer (after the range is cut out, without chunk framing).
//
// The destructor stops every thread, cutting off clients that are still
// connected, stalled or throttled. The first server makes the process ignore
// SIGPIPE, so that a client hanging up mid-answer cannot end the test.

// One request as the server received it.
struct FixtureRequest {
    QByteArray method;
    QString path;     // without the query, as sent
    QString query;    // after "?", as sent; empty when none
    QList<QPair<QByteArray, QByteArray>> headers;    // in order, names as sent
    QByteArray body;  // de-chunked
    int connectionId = 0;  // 1, 2, ... in order of acceptance on this server
    qint64 arrivalMs = 0;  // FixtureServer::nowMs() when the head was complete

    // First value of the header, name compared case-insensitively; empty when absent.
    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
};

// What a handler answers. Extra headers replace the server's own of the same
// name (Content-Type, Accept-Ranges, ...), except Content-Length,
// Transfer-Encoding and Connection, which follow from the body and the
// route's switches.
struct FixtureResponse {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/octet-stream";
    QList<QPair<QByteArray, QByteArray>> headers;

    static FixtureResponse json(const QByteArray& body, int status = 200);
    static FixtureResponse text(int status, const QByteArray& body);
};

// What a path serves, and how badly. Build one and hand it to route():
//   FixtureRoute::bytes(data).chunked().dropAfter(1000)
class FixtureRoute {
public:
    using Handler = std::function<FixtureResponse(const FixtureRequest&)>;

    static FixtureRoute bytes(const QByteArray& body, const QByteArray& contentType = "application/octet-stream");
    static FixtureRoute json(const QByteArray& body);
    // Read from disk at each request, streamed; 404 when the file is missing.
    static FixtureRoute file(const QString& path, const QByteArray& contentType = "application/octet-stream");
    // Called on a server thread, possibly on several at once; it must return
    // promptly and guard whatever it shares with the test.
    static FixtureRoute handler(Handler handler);
    // Any status with a body (ranges are only applied to 200 answers).
    static FixtureRoute status(int status, const QByteArray& body = QByteArray(),
                               const QByteArray& contentType = "text/plain");
    // 301/302/303/307/308 with this Location (a path on the same server, or
    // another server's url()).
    static FixtureRoute redirect(int status, const QString& location);

    // Faults and switches; each returns the route for chaining.
    FixtureRoute& header(const QByteArray& name, const QByteArray& value);   // extra response header
    FixtureRoute& chunked(bool on = true);                 // Transfer-Encoding: chunked
    FixtureRoute& throttle(qint64 bytesPerSecond);         // body rate per connection
    FixtureRoute& stall(qint64 afterBytes, int ms);        // ms < 0: until the client gives up
    FixtureRoute& dropAfter(qint64 bodyBytes);             // then close the connection
    FixtureRoute& announceLength(qint64 contentLength);    // lie in Content-Length; connection closes after
    FixtureRoute& ignoreRange(bool on = true);             // 200 with the whole body, no Accept-Ranges
    FixtureRoute& failFirst(int count, int status = 503);  // then serve normally
    FixtureRoute& delayHeaders(int ms);                    // wait before the status line

private:
    friend class FixtureServer;
    enum class Kind { Bytes, File, Handler };
    Kind m_kind = Kind::Bytes;
    FixtureResponse m_response;
    QString m_file;
    Handler m_handler;
    bool m_chunked = false;
    bool m_ignoreRange = false;
    qint64 m_throttle = 0;
    qint64 m_stallAfter = -1;
    int m_stallMs = 0;
    qint64 m_dropAfter = -1;
    qint64 m_announcedLength = -1;
    int m_failFirst = 0;
    int m_failStatus = 503;
    int m_headerDelayMs = 0;
};

class FixtureServer {
public:
    enum class Scheme { Http, Https };

    // Listens on address (a loopback IPv4 address) and port (0: ephemeral).
    explicit FixtureServer(const QString& address = QStringLiteral("127.0.0.1"), Scheme scheme = Scheme::Http,
                           quint16 port = 0);
    explicit FixtureServer(Scheme scheme);
    ~FixtureServer();
    FixtureServer(const FixtureServer&) = delete;
    FixtureServer& operator=(const FixtureServer&) = delete;

    bool isListening() const;
    QString errorString() const;
    QString address() const;
    quint16 port() const;
    QString origin() const;                          // "http://127.0.0.2:40123"
    QString url(const QString& pathAndQuery) const;  // origin() + pathAndQuery

    // Routes may be added or replaced at any time; replacing one restarts its failFirst count.
    void route(const QString& path, const FixtureRoute& route);
    void routePrefix(const QString& prefix, const FixtureRoute& route);
    void clearRoutes();

    // The request log, in order of arrival.
    QList<FixtureRequest> requests() const;
    int requestCount() const;
    // Connections accepted (TLS: before the handshake).
    int connectionCount() const;
    // TLS only: the next `count` connections begin their handshakes together,
    // once the last of them has come in (or after 10 s), so their clients
    // go on from the same moment.
    void holdHandshakes(int count);
    // Forgets the logged requests, sets connectionCount() back to 0 and drops a
    // hold on handshakes.
    void clearLog();
    // True once requestCount() >= count; keeps the calling thread's events
    // flowing while it waits.
    bool waitForRequests(int count, int timeoutMs = 5000) const;

    // Milliseconds on the monotonic clock that stamps FixtureRequest::arrivalMs.
    static qint64 nowMs();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
