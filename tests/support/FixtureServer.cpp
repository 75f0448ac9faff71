/*
 * Serves canned HTTP/1.x responses over plain TCP or TLS, including deliberately slow, cut or
 * misannounced ones. The constructor binds the socket and starts a listener thread, which gives
 * each accepted connection a thread of its own. That thread reads a request, logs it, picks a
 * route in respond() and sends the body through sendBody(), again and again while the connection
 * may stay open. Routes, log and connection list are shared with the test's thread under one
 * mutex. Shutdown wakes all waiting threads and joins them before anything they use is released.
 */
#include "tests/support/FixtureServer.h"

#include "tests/support/FixtureWire.h"
#include "tests/support/TestCa.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <list>
#include <map>
#include <mutex>
#include <thread>

using namespace fixturewire;

namespace {

// Upper bound for one body write. Stall, drop and throttle are decided between such pieces.
constexpr qint64 kSendChunk = 16 * 1024;

// OpenSSL writes to the socket with write(); a client that hangs up must not
// end the test process with SIGPIPE.
void ignoreSigpipe()
{
    // The signal disposition belongs to the whole process, so setting it once serves all servers,
    // even when several are made at the same time.
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

// ALPN callback that picks http/1.1 from the client's list, where each name follows a byte with
// its length. For 2 "h2" 8 "http/1.1" the walk reads length 2 at index 0, moves on to index 3,
// finds length 8 and matches. The result points into the client's list, so nothing has to be
// allocated.
int selectHttp11(SSL*, const unsigned char** out, unsigned char* outLen, const unsigned char* in, unsigned int inLen,
                 void*)
{
    static const unsigned char kHttp11[] = {'h', 't', 't', 'p', '/', '1', '.', '1'};
    for (unsigned int i = 0; i < inLen;) {
        const unsigned int len = in[i];
        // An entry that claims to reach past the end of the list stops the walk before it is
        // compared.
        if (i + 1 + len > inLen)
            break;
        if (len == sizeof kHttp11 && std::equal(kHttp11, kHttp11 + len, in + i + 1)) {
            *out = in + i + 1;
            *outLen = static_cast<unsigned char>(len);
            return SSL_TLSEXT_ERR_OK;
        }
        i += 1 + len;
    }
    // Without a match the handshake goes on with no protocol agreed, so clients that offer only
    // others still connect.
    return SSL_TLSEXT_ERR_NOACK;
}

SSL_CTX* makeTlsContext(QString* error)
{
    if (!TestCa::isValid()) {
        *error = TestCa::errorString();
        return nullptr;
    }
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    const QByteArray certPem = TestCa::serverCertificatePem();
    const QByteArray keyPem = TestCa::serverKeyPem();
    BIO* certBio = BIO_new_mem_buf(certPem.constData(), certPem.size());
    BIO* keyBio = BIO_new_mem_buf(keyPem.constData(), keyPem.size());
    X509* cert = certBio ? PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr) : nullptr;
    EVP_PKEY* key = keyBio ? PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr) : nullptr;
    // The chain stops at the first failure, so the later calls never see a null context,
    // certificate or key.
    const bool ok = ctx && cert && key && SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) == 1
                    && SSL_CTX_use_certificate(ctx, cert) == 1 && SSL_CTX_use_PrivateKey(ctx, key) == 1
                    && SSL_CTX_check_private_key(ctx) == 1;
    // The context holds its own references to the certificate and key, so the local ones are
    // released on success and on failure alike.
    X509_free(cert);
    EVP_PKEY_free(key);
    BIO_free(certBio);
    BIO_free(keyBio);
    if (!ok) {
        SSL_CTX_free(ctx);
        // OpenSSL's error queue belongs to the thread; leftovers could be taken for the failure of
        // a later call.
        ERR_clear_error();
        *error = QStringLiteral("cannot set up the TLS context");
        return nullptr;
    }
    SSL_CTX_set_alpn_select_cb(ctx, selectHttp11, nullptr);
    return ctx;
}

} // namespace

struct FixtureServer::Impl {
    // A registered route with the number of requests it has matched. Requests hold it by shared
    // pointer, so replacing or clearing routes does not pull it away from one in progress.
    struct RouteEntry {
        FixtureRoute route;
        int served = 0;
    };
    struct Connection {
        std::thread thread;
        int fd = -1;    // -1 once the connection's own thread closed it
        bool done = false;
    };
    // Dropped is a cut the route asked for; Aborted means a failed write or read, a client that
    // left, or a stopping server. Only Complete lets the connection serve another request.
    enum class Sent { Complete, Dropped, Aborted };

    QString address;
    Scheme scheme = Scheme::Http;
    quint16 port = 0;
    QString error;
    int listenFd = -1;
    int wakeRead = -1;
    int wakeWrite = -1;
    SSL_CTX* tls = nullptr;
    std::thread listener;

    // Guards the fields from here to the end of the list. Those above are set in start() before
    // the listener thread exists and stay unchanged until the threads are joined.
    mutable std::mutex mutex;
    mutable std::condition_variable logChanged;
    std::condition_variable stopRequested;
    bool stopping = false;
    std::map<QString, std::shared_ptr<RouteEntry>> exactRoutes;
    std::map<QString, std::shared_ptr<RouteEntry>> prefixRoutes;
    QList<FixtureRequest> log;
    int connectionsAccepted = 0;
    int nextConnectionId = 0;
    // holdHandshakes(): TLS handshakes wait until this many connections
    // have come in since gateBase was taken.
    int gateCount = 0;
    int gateBase = 0;
    std::condition_variable gateChanged;
    std::list<std::unique_ptr<Connection>> connections;

    bool start(quint16 wantedPort);
    void stop();
    void acceptLoop();
    void serve(Connection* connection, int fd, int id);
    bool respond(Wire& wire, const FixtureRequest& request, bool keepAlive);
    Sent sendBody(Wire& wire, const FixtureRoute& route, QByteArray head, const QByteArray& bytes, QFile* file,
                  qint64 offset, qint64 length, bool chunked);
    bool pause(int ms);
    bool stall(Wire& wire, int ms);
};

// Acquires everything in turn and starts the listener last. On failure it returns at once and
// leaves what it has in the members, where stop() finds and releases it.
bool FixtureServer::Impl::start(quint16 wantedPort)
{
    ignoreSigpipe();
    if (scheme == Scheme::Https && !(tls = makeTlsContext(&error)))
        return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(wantedPort);
    if (inet_pton(AF_INET, address.toLatin1().constData(), &addr.sin_addr) != 1) {
        error = QStringLiteral("not an IPv4 address: %1").arg(address);
        return false;
    }
    // Closing or stopping elsewhere would not reliably wake a thread in poll(), so a pipe is
    // watched along with the socket and a byte in it means stop.
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        error = QStringLiteral("pipe: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    wakeRead = pipeFds[0];
    wakeWrite = pipeFds[1];
    listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    if (listenFd < 0 || ::setsockopt(listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0
        || ::bind(listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd, 512) != 0) {
        error = QStringLiteral("cannot listen on %1:%2: %3")
                    .arg(address)
                    .arg(wantedPort)
                    .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    socklen_t len = sizeof addr;
    ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
    // With a wanted port of 0 the kernel has chosen one; the address read back from the socket
    // holds the real number.
    port = ntohs(addr.sin_port);
    // Started only now because the thread reads the descriptors and the TLS context without a
    // lock.
    listener = std::thread(&Impl::acceptLoop, this);
    return true;
}

// Ends the threads before freeing what they use: flag and socket shutdown first, then the
// wake-ups, the listener, the connections, and finally descriptors and TLS context. It also copes
// with a start() that failed halfway.
void FixtureServer::Impl::stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Set under the same lock that acceptLoop() takes before it registers a connection. A
        // connection is thus either in the list and shut down below, or sees the flag and is
        // closed there.
        stopping = true;
        // Unblocks every read and write of the connection threads.
        for (const auto& c : connections) {
            // A closed descriptor's number may already belong to some other file, so only
            // connections that still own theirs are shut down.
            if (c->fd >= 0)
                ::shutdown(c->fd, SHUT_RDWR);
        }
    }
    stopRequested.notify_all();
    gateChanged.notify_all();
    if (wakeWrite >= 0) {
        const char byte = 'x';
        while (::write(wakeWrite, &byte, 1) < 0 && errno == EINTR) {
        }
    }
    // Once the listener has ended, nothing else changes the connection list and it can be walked
    // without the mutex. Holding the mutex here would deadlock, because each connection thread
    // takes it once more before it ends.
    if (listener.joinable())
        listener.join();
    for (const auto& c : connections)
        c->thread.join();
    connections.clear();
    for (int fd : {listenFd, wakeRead, wakeWrite}) {
        if (fd >= 0)
            ::close(fd);
    }
    SSL_CTX_free(tls);
}

void FixtureServer::Impl::acceptLoop()
{
    for (;;) {
        pollfd fds[2] = {{listenFd, POLLIN, 0}, {wakeRead, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // The wake pipe is looked at before the socket, so a steady flow of new connections cannot
        // delay the stop.
        if (fds[1].revents)
            return;
        if (!(fds[0].revents & POLLIN))
            continue;
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // Small pieces go out at once instead of being held back to be merged, which keeps the
        // timing of throttled bodies close to plan.
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

        // Held to the end of the round, so that entering the connection in the list and starting
        // its thread are one step for other threads.
        std::lock_guard<std::mutex> lock(mutex);
        if (stopping) {
            ::close(fd);
            return;
        }
        // Finished threads are joined as new connections arrive, so the list does not grow with
        // every connection ever made. The join is short even under the lock: a thread sets done in
        // its last locked section and then only closes its socket.
        for (auto it = connections.begin(); it != connections.end();) {
            if ((*it)->done) {
                (*it)->thread.join();
                it = connections.erase(it);
            } else {
                ++it;
            }
        }
        ++connectionsAccepted;
        gateChanged.notify_all();
        auto connection = std::make_unique<Connection>();
        connection->fd = fd;
        Connection* raw = connection.get();
        connections.push_back(std::move(connection));
        // Ids start at 1 and are not reset by clearLog(), so they stay distinct for the server's
        // whole life.
        raw->thread = std::thread(&Impl::serve, this, raw, fd, ++nextConnectionId);
    }
}

// Carries one connection from handshake to close. Whatever ends the loop, the cleanup below it
// runs, and a failed handshake merely skips the loop.
void FixtureServer::Impl::serve(Connection* connection, int fd, int id)
{
    SSL* ssl = nullptr;
    bool usable = true;
    if (tls) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            // The wait is capped at ten seconds: if too few connections arrive, the handshake goes
            // on anyway instead of hanging the test.
            gateChanged.wait_for(lock, std::chrono::seconds(10), [this] {
                return stopping || connectionsAccepted - gateBase >= gateCount;
            });
        }
        ssl = SSL_new(tls);
        usable = ssl && SSL_set_fd(ssl, fd) == 1 && SSL_accept(ssl) == 1;
        if (!usable)
            ERR_clear_error();
    }
    Wire wire(fd, ssl);
    Reader reader(wire);
    while (usable) {
        QByteArray head;
        bool tooLarge = false;
        if (!reader.readHead(&head, &tooLarge)) {
            if (tooLarge)
                wire.write("HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            break;
        }
        const QList<QByteArray> lines = head.split('\n');
        const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
        // Exactly three parts separated by single spaces are accepted; a doubled space makes an
        // empty part and so a 400.
        if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.")) {
            wire.write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            break;
        }
        FixtureRequest request;
        request.method = requestLine[0];
        request.connectionId = id;
        request.arrivalMs = FixtureServer::nowMs();
        const QByteArray target = requestLine[1];
        // "/a%20b?x=1" becomes path "/a%20b" and query "x=1". Nothing is percent-decoded, so
        // routes must be registered in the encoded form.
        const int question = target.indexOf('?');
        request.path = QString::fromUtf8(question >= 0 ? target.left(question) : target);
        request.query = question >= 0 ? QString::fromUtf8(target.mid(question + 1)) : QString();
        for (int i = 1; i < lines.size(); ++i) {
            // A line without a colon, or with nothing before it, is skipped rather than refused.
            const int colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers.append({lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
        }

        const bool chunkedBody = request.header("Transfer-Encoding").toLower().contains("chunked");
        const QByteArray lengthHeader = request.header("Content-Length");
        if (!chunkedBody && !lengthHeader.isEmpty()
            && (!allDigits(lengthHeader) || lengthHeader.toLongLong() > kMaxBodyBytes)) {
            wire.write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            break;
        }
        // A missing length reads as 0 and thus as no body. The -1 for chunked bodies is merely
        // nonzero, so that the 100 Continue below is sent for them too.
        const qint64 bodyLength = chunkedBody ? -1 : lengthHeader.toLongLong();
        if (request.header("Expect").compare("100-continue", Qt::CaseInsensitive) == 0 && bodyLength != 0)
            wire.write("HTTP/1.1 100 Continue\r\n\r\n");
        // The body is taken in full even if no route looks at it; otherwise its rest would be read
        // as the next request's head.
        if (chunkedBody ? !reader.readChunkedBody(&request.body) : !reader.readExact(bodyLength, &request.body))
            break;

        // HTTP/1.1 connections stay open unless the client says close, older ones only when it
        // asks for keep-alive.
        const QByteArray connectionHeader = request.header("Connection").toLower();
        const bool keepAlive = requestLine[2] == "HTTP/1.1" ? !connectionHeader.contains("close")
                                                            : connectionHeader.contains("keep-alive");
        {
            // Logged before the answer goes out, so a test that has received its response finds
            // the request in requests().
            std::lock_guard<std::mutex> lock(mutex);
            log.append(request);
        }
        logChanged.notify_all();
        if (!respond(wire, request, keepAlive))
            break;
    }
    if (ssl && usable)
        SSL_shutdown(ssl);
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Given up before the descriptor is closed, both seen under the lock, so stop() cannot
        // shut down a number that has been reused.
        connection->fd = -1;
        connection->done = true;
    }
    ::close(fd);
    SSL_free(ssl);
}

// Answers one request; false when the connection must close afterwards.
bool FixtureServer::Impl::respond(Wire& wire, const FixtureRequest& request, bool keepAlive)
{
    std::shared_ptr<RouteEntry> entry;
    FixtureRoute route;
    bool plannedFailure = false;
    {
        // The lock covers only the lookup and the copy. Handlers, delays and sending run without
        // it and leave other connections free to go on.
        std::lock_guard<std::mutex> lock(mutex);
        auto exact = exactRoutes.find(request.path);
        if (exact != exactRoutes.end()) {
            entry = exact->second;
        } else {
            // Reverse key order meets a longer matching prefix before its own prefixes.
            for (auto it = prefixRoutes.rbegin(); it != prefixRoutes.rend(); ++it) {
                // For "/a/b/c" with prefixes "/a" and "/a/b", the reverse walk meets "/a/b" first
                // and stops there.
                if (request.path.startsWith(it->first)) {
                    entry = it->second;
                    break;
                }
            }
        }
        if (entry) {
            route = entry->route;
            // With failFirst(2, 503) the first two matching requests count to 1 and 2 and fail;
            // the third counts to 3 and gets the real response.
            plannedFailure = ++entry->served <= route.m_failFirst;
        }
    }

    FixtureResponse response;
    QFile file;
    qint64 total = 0;
    if (!entry) {
        response = FixtureResponse::text(404, "no route\n");
        // A default route takes the place of the matched one here and in the failure cases below,
        // so error answers carry none of its delays, cuts or false lengths.
        route = FixtureRoute();
    } else if (plannedFailure) {
        response = FixtureResponse::text(route.m_failStatus, "planned failure\n");
        route = FixtureRoute();
    } else if (route.m_kind == FixtureRoute::Kind::Handler) {
        // Runs on the connection's thread without the mutex, so a handler may call the server's
        // own methods. Several requests can be in the same handler at once, and state it shares
        // needs its own protection.
        response = route.m_handler ? route.m_handler(request) : FixtureResponse::text(500, "no handler\n");
        response.headers = route.m_response.headers + response.headers;
    } else {
        response = route.m_response;
        if (route.m_kind == FixtureRoute::Kind::File) {
            file.setFileName(route.m_file);
            if (!file.open(QIODevice::ReadOnly)) {
                response = FixtureResponse::text(404, "no such file\n");
                route = FixtureRoute();
            }
        }
    }
    total = file.isOpen() ? file.size() : response.body.size();

    int status = response.status;
    qint64 offset = 0;
    qint64 length = total;
    QByteArray contentRange;
    const bool rangeable = (request.method == "GET" || request.method == "HEAD") && status == 200;
    if (rangeable && !route.m_ignoreRange && request.hasHeader("Range")) {
        qint64 first = 0;
        qint64 last = 0;
        // For a body of 1000 bytes, "bytes=200-299" gives offset 200, length 100 and "bytes
        // 200-299/1000". A range that cannot be met gives 416 with no body, and a result of None
        // sends the whole body with 200.
        switch (parseRange(request.header("Range"), total, &first, &last)) {
        case RangeResult::Partial:
            status = 206;
            offset = first;
            length = last - first + 1;
            contentRange = "bytes " + QByteArray::number(first) + '-' + QByteArray::number(last) + '/'
                           + QByteArray::number(total);
            break;
        case RangeResult::Unsatisfiable:
            status = 416;
            length = 0;
            contentRange = "bytes */" + QByteArray::number(total);
            break;
        case RangeResult::None:
            break;
        }
    }

    const bool lies = route.m_announcedLength >= 0;
    const bool chunked = route.m_chunked && !lies;
    // HEAD still announces the length that GET would send, but the head is all that goes out.
    const bool noBody = request.method == "HEAD" || status == 204 || status == 304;
    Headers headers;
    if (!response.contentType.isEmpty())
        headers.append(qMakePair(QByteArray("Content-Type"), response.contentType));
    if ((status == 200 || status == 206) && rangeable && !route.m_ignoreRange)
        headers.append(qMakePair(QByteArray("Accept-Ranges"), QByteArray("bytes")));
    if (!contentRange.isEmpty())
        headers.append(qMakePair(QByteArray("Content-Range"), contentRange));
    // Headers of the route or handler replace the generated ones of the same name. Removal is a
    // pass of its own: combined with the appending below, the second of two Set-Cookie headers
    // would delete the first.
    for (const auto& extra : response.headers) {
        headers.erase(std::remove_if(headers.begin(), headers.end(),
                                     [&](const auto& h) { return h.first.compare(extra.first, Qt::CaseInsensitive) == 0; }),
                      headers.end());
    }
    for (const auto& extra : response.headers) {
        // These three describe how the body is framed and whether the connection stays open, so
        // they are set here alone. A false length is requested through announceLength() instead.
        const QByteArray name = extra.first.toLower();
        if (name != "content-length" && name != "transfer-encoding" && name != "connection")
            headers.append(extra);
    }
    if (chunked)
        headers.append(qMakePair(QByteArray("Transfer-Encoding"), QByteArray("chunked")));
    else
        headers.append(qMakePair(QByteArray("Content-Length"), QByteArray::number(lies ? route.m_announcedLength : length)));
    // After a false length or a planned cut the client cannot tell where the next response would
    // begin, so the connection is closed.
    const bool keepOpen = keepAlive && !lies && route.m_dropAfter < 0;
    headers.append(qMakePair(QByteArray("Connection"), QByteArray(keepOpen ? "keep-alive" : "close")));

    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    for (const auto& h : headers)
        head += h.first + ": " + h.second + "\r\n";
    head += "\r\n";

    if (route.m_headerDelayMs > 0 && !pause(route.m_headerDelayMs))
        return false;
    if (noBody)
        return wire.write(head) && keepOpen;
    const Sent sent =
        sendBody(wire, route, head, response.body, file.isOpen() ? &file : nullptr, offset, length, chunked);
    return sent == Sent::Complete && keepOpen;
}

// Sends the head with the first piece of the body, as servers usually do:
// clients then never see a status line whose body is still on its way.
FixtureServer::Impl::Sent FixtureServer::Impl::sendBody(Wire& wire, const FixtureRoute& route, QByteArray head,
                                                        const QByteArray& bytes, QFile* file, qint64 offset,
                                                        qint64 length, bool chunked)
{
    // Sends the head alone when a stall or cut comes before any body byte; once sent it is empty
    // and this does nothing.
    const auto flush = [&] {
        const bool ok = head.isEmpty() || wire.write(head);
        head.clear();
        return ok;
    };
    const auto started = std::chrono::steady_clock::now();
    bool stalled = false;
    qint64 sent = 0;
    if (file && !file->seek(offset))
        return Sent::Aborted;
    while (sent < length) {
        // Happens once per response, and only while body bytes remain: a stall point at or past
        // the end is not reached.
        if (route.m_stallAfter >= 0 && !stalled && sent >= route.m_stallAfter) {
            stalled = true;
            if (!flush() || !stall(wire, route.m_stallMs))
                return Sent::Aborted;
        }
        if (route.m_dropAfter >= 0 && sent >= route.m_dropAfter)
            return flush() ? Sent::Dropped : Sent::Aborted;
        qint64 step = std::min(length - sent, kSendChunk);
        // About twenty pieces a second: at 1000 bytes per second each holds up to 50 bytes. Rates
        // below 20 would round down to nothing, hence the minimum of 1.
        if (route.m_throttle > 0)
            step = std::min(step, std::max<qint64>(1, route.m_throttle / 20));
        // Shortens the piece to end exactly at the stall point. A stall after 20000 bytes sends
        // 16384, then 3616, and then waits; the drop point below works the same way.
        if (route.m_stallAfter >= 0 && !stalled)
            step = std::min(step, route.m_stallAfter - sent);
        if (route.m_dropAfter >= 0)
            step = std::min(step, route.m_dropAfter - sent);
        const QByteArray data = file ? file->read(step) : bytes.mid(static_cast<int>(offset + sent), static_cast<int>(step));
        // A file that shrank or failed while being sent cannot fill the announced length, so the
        // connection is given up.
        if (data.size() != step)
            return Sent::Aborted;
        // The size is in hex, so a full piece starts with "4000". It is at least 1 here, which
        // matters because a chunk of size 0 would end the body.
        const QByteArray framed = chunked ? QByteArray::number(step, 16) + "\r\n" + data + "\r\n" : data;
        if (!wire.write(head + framed))
            return Sent::Aborted;
        head.clear();
        sent += step;
        if (route.m_throttle > 0) {
            // Measured from the start of the body rather than from the last piece, so late
            // wake-ups do not add up. At 1000 bytes per second, 150 bytes are due at 150 ms.
            const auto due = started + std::chrono::milliseconds(sent * 1000 / route.m_throttle);
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
            if (wait.count() > 0 && !pause(static_cast<int>(wait.count())))
                return Sent::Aborted;
        }
    }
    // An empty body never enters the loop, so its head is still waiting and goes out here, with
    // the closing chunk if chunked.
    if (!wire.write(chunked ? head + "0\r\n\r\n" : head))
        return Sent::Aborted;
    return Sent::Complete;
}

// Sleeps unless the server stops first; false when it stops.
bool FixtureServer::Impl::pause(int ms)
{
    std::unique_lock<std::mutex> lock(mutex);
    // The timed wait returns the predicate's value, true when stopping, so it is negated. The
    // predicate also absorbs spurious wake-ups.
    return !stopRequested.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping; });
}

// Sends nothing for ms (ms < 0: for ever) or until the client hangs up or
// the server stops; false unless the full time passed.
bool FixtureServer::Impl::stall(Wire& wire, int ms)
{
    const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(ms, 0));
    for (;;) {
        // A client hanging up does not signal the condition variable, so the wait is cut into
        // slices of at most 20 ms with a look at the socket after each.
        int slice = 20;
        if (ms >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return true;
            slice = static_cast<int>(std::min<qint64>(slice, left.count()));
        }
        if (!pause(slice) || wire.peerClosed())
            return false;
    }
}

// Failure does not throw: the reason goes to stderr and errorString(), and isListening() is then
// false.
FixtureServer::FixtureServer(const QString& address, Scheme scheme, quint16 port)
    : d(std::make_unique<Impl>())
{
    d->address = address;
    d->scheme = scheme;
    if (!d->start(port))
        std::fprintf(stderr, "[fixture] %s\n", qPrintable(d->error));
}

FixtureServer::FixtureServer(Scheme scheme)
    : FixtureServer(QStringLiteral("127.0.0.1"), scheme)
{
}

// The threads must be joined before Impl goes away, since destroying a joinable std::thread ends
// the process.
FixtureServer::~FixtureServer() { d->stop(); }

qint64 FixtureServer::nowMs()
{
    QElapsedTimer clock;
    clock.start();
    // Milliseconds on the timer's own reference clock, good for differences and not as a time of
    // day.
    return clock.msecsSinceReference();
}

bool FixtureServer::isListening() const { return d->listener.joinable(); }
QString FixtureServer::errorString() const { return d->error; }
QString FixtureServer::address() const { return d->address; }
quint16 FixtureServer::port() const { return d->port; }

QString FixtureServer::origin() const
{
    return (d->scheme == Scheme::Https ? QStringLiteral("https://") : QStringLiteral("http://")) + d->address
           + QLatin1Char(':') + QString::number(d->port);
}

QString FixtureServer::url(const QString& pathAndQuery) const { return origin() + pathAndQuery; }

void FixtureServer::route(const QString& path, const FixtureRoute& route)
{
    // A fresh entry starts its served count at 0, so registering a path again also restarts
    // failFirst().
    auto entry = std::make_shared<Impl::RouteEntry>();
    entry->route = route;
    std::lock_guard<std::mutex> lock(d->mutex);
    d->exactRoutes[path] = entry;
}

void FixtureServer::routePrefix(const QString& prefix, const FixtureRoute& route)
{
    auto entry = std::make_shared<Impl::RouteEntry>();
    entry->route = route;
    std::lock_guard<std::mutex> lock(d->mutex);
    d->prefixRoutes[prefix] = entry;
}

void FixtureServer::clearRoutes()
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->exactRoutes.clear();
    d->prefixRoutes.clear();
}

QList<FixtureRequest> FixtureServer::requests() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->log;
}

int FixtureServer::requestCount() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->log.size();
}

int FixtureServer::connectionCount() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->connectionsAccepted;
}

void FixtureServer::holdHandshakes(int count)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->gateCount = count;
    // Only connections from now on count: with 5 accepted so far and a count of 3, handshakes wait
    // for the eighth.
    d->gateBase = d->connectionsAccepted;
}

void FixtureServer::clearLog()
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->log.clear();
    d->connectionsAccepted = 0;
    d->gateCount = 0;
}

// Counts requests since the last clearLog(). The log is looked at before the deadline, so a
// timeout of 0 still succeeds when enough are there.
bool FixtureServer::waitForRequests(int count, int timeoutMs) const
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(d->mutex);
            if (d->log.size() >= count)
                return true;
            if (deadline.hasExpired())
                return false;
            // Waits at most 10 ms at a time so that this thread gets back to its events below.
            d->logChanged.wait_for(lock, std::chrono::milliseconds(std::min<qint64>(10, deadline.remainingTime())));
            if (d->log.size() >= count)
                return true;
        }
        // The client under test may live in this thread and need its event loop to send anything.
        // The lock is released by now, because a slot that runs here may call requests() and the
        // mutex is not recursive.
        if (QAbstractEventDispatcher::instance())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}
