/*
 * Turns raw bytes from accepted sockets into requests, logs them and answers them, holding some
 * connections open as event streams. A connection gets a Client record whose buffer collects bytes
 * until a request is complete; handle() then either marks it as a stream by setting streamTopic or
 * answers it. A publish is cached by topic and written to the matching streams. Everything hangs
 * on socket signals and there are no locks, so the owning thread must run its event loop and make
 * the calls itself.
 */
#include "tests/support/NtfyRelay.h"

#include "tests/support/TestCa.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslKey>
#include <QSslSocket>
#include <QUrlQuery>

QByteArray NtfyRelay::Request::header(const QByteArray& name) const
{
    // The first match wins. A missing header and one sent with an empty value both compare equal
    // to an empty byte array.
    for (const auto& h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return QByteArray();
}

NtfyRelay::NtfyRelay(bool tls, const QString& address, QObject* parent, quint16 port)
    : QTcpServer(parent)
    , m_tls(tls)
{
    // With port 0 the system picks a free port, which origin() reads back through serverPort().
    listen(QHostAddress(address), port);
}

QString NtfyRelay::origin() const
{
    return QStringLiteral("%1://%2:%3")
        .arg(m_tls ? QStringLiteral("https") : QStringLiteral("http"), serverAddress().toString())
        .arg(serverPort());
}

QList<NtfyRelay::Request> NtfyRelay::requestsOf(const QByteArray& method) const
{
    QList<Request> out;
    for (const Request& r : m_requests) {
        if (r.method == method)
            out.append(r);
    }
    return out;
}

int NtfyRelay::openStreams() const
{
    int n = 0;
    for (const Client* c : m_clients) {
        // A refused stream has no topic, and a socket that is closing has left ConnectedState, so
        // neither is counted.
        if (c->socket && !c->streamTopic.isEmpty() && c->socket->state() == QAbstractSocket::ConnectedState)
            ++n;
    }
    return n;
}

// Replaces the base class handling, so connections do not show up in nextPendingConnection().
void NtfyRelay::incomingConnection(qintptr handle)
{
    QTcpSocket* socket = nullptr;
    if (m_tls) {
        auto* ssl = new QSslSocket(this);
        if (!ssl->setSocketDescriptor(handle)) {
            delete ssl;
            return;
        }
        // Certificate and key must be set before the handshake starts. The key is read as an EC
        // key; another type in the PEM would give a null key.
        ssl->setLocalCertificate(QSslCertificate(TestCa::serverCertificatePem()));
        ssl->setPrivateKey(QSslKey(TestCa::serverKeyPem(), QSsl::Ec));
        ssl->startServerEncryption();
        socket = ssl;
    } else {
        socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(handle)) {
            delete socket;
            return;
        }
    }
    // The list owns the record until the socket disconnects or the relay is destroyed.
    auto* c = new Client;
    c->socket = socket;
    m_clients.append(c);
    connect(socket, &QTcpSocket::readyRead, this, [this, c] { onData(c); });
    connect(socket, &QTcpSocket::disconnected, this, [this, c] {
        // Taken off the list before it is deleted, so the destructor does not delete it again. The
        // socket is deleted later because this runs inside its own signal.
        m_clients.removeOne(c);
        if (c->socket)
            c->socket->deleteLater();
        delete c;
    });
}

NtfyRelay::~NtfyRelay()
{
    // The sockets go with the server (its children); their records here too.
    qDeleteAll(m_clients);
    m_clients.clear();
}

void NtfyRelay::onData(Client* c)
{
    c->buffer += c->socket->readAll();
    // One read may bring part of a request or several at once, so the loop runs until the buffer
    // holds no complete one.
    while (true) {
        const int headEnd = c->buffer.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        Request r;
        // Splitting at the line feed leaves a carriage return on the lines, which trimmed()
        // removes.
        const QList<QByteArray> lines = c->buffer.left(headEnd).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        r.method = first.value(0);
        r.target = first.value(1);
        // Stays 0 without a readable Content-Length, and the request then has no body.
        int length = 0;
        for (int i = 1; i < lines.size(); ++i) {
            const int colon = lines.at(i).indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = lines.at(i).left(colon).trimmed();
            const QByteArray value = lines.at(i).mid(colon + 1).trimmed();
            r.headers.append({name, value});
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
                length = value.toInt();
        }
        // With the head ending at 60 and a length of 5, 69 bytes are needed. Until then the buffer
        // stays whole and the head is parsed again on the next read.
        if (c->buffer.size() < headEnd + 4 + length)
            return;
        r.body = c->buffer.mid(headEnd + 4, length);
        c->buffer.remove(0, headEnd + 4 + length);
        r.atMs = QDateTime::currentMSecsSinceEpoch();
        // Logged before it is answered, so requests that get an error status are in the log too.
        m_requests.append(r);
        handle(c, r);
        if (!c->streamTopic.isEmpty())
            return;
    }
}

QByteArray NtfyRelay::event(const QByteArray& type, const QByteArray& topic, const QByteArray& message, qint64 time)
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), QStringLiteral("m%1").arg(m_nextId++));
    o.insert(QStringLiteral("time"), double(time));
    o.insert(QStringLiteral("event"), QString::fromLatin1(type));
    o.insert(QStringLiteral("topic"), QString::fromLatin1(topic));
    if (type == "message")
        o.insert(QStringLiteral("message"), QString::fromUtf8(message));
    // Compact JSON escapes line breaks in the message, which keeps the data field on one line; the
    // blank line ends the event. "open" and "keepalive" events use up an id as well.
    return "event: " + type + "\ndata: " + QJsonDocument(o).toJson(QJsonDocument::Compact) + "\n\n";
}

void NtfyRelay::handle(Client* c, const Request& r)
{
    const int q = r.target.indexOf('?');
    const QByteArray path = q < 0 ? r.target : r.target.left(q);
    const QUrlQuery query(QString::fromLatin1(q < 0 ? QByteArray() : r.target.mid(q + 1)));
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    if (r.method == "GET" && path.endsWith("/sse")) {
        // Drops the leading slash and the "/sse" ending: "/abc/sse" has 8 characters, so 3 are
        // taken from position 1, giving "abc".
        const QByteArray topic = path.mid(1, path.size() - 5);
        c->socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n"
                         "Connection: close\r\n\r\n");
        if (m_closeStreams) {
            c->socket->disconnectFromHost();
            return;
        }
        // From here on publishes and sendRaw() reach this connection.
        c->streamTopic = topic;
        c->socket->write(event("open", topic, QByteArray(), now));
        // A missing or non-numeric value reads as 0 and replays the whole cache. The bound is
        // inclusive, so a message from that same second is sent again.
        const qint64 since = query.queryItemValue(QStringLiteral("since")).toLongLong();
        for (const Cached& m : m_cache.value(topic)) {
            if (m.time >= since)
                c->socket->write(m.event);
        }
        return;
    }
    if (r.method == "PUT" || r.method == "POST") {
        const QByteArray topic = path.mid(1);
        // A failed publish is neither cached nor delivered.
        if (m_publishStatus) {
            c->socket->write("HTTP/1.1 " + QByteArray::number(m_publishStatus)
                             + " Failed\r\nContent-Length: 0\r\nConnection: keep-alive\r\n\r\n");
            return;
        }
        // Built once, so live streams and later replays get the same id and time.
        const QByteArray e = event("message", topic, r.body, now);
        m_cache[topic].append({now, e});
        for (Client* other : qAsConst(m_clients)) {
            if (other->socket && other->streamTopic == topic)
                other->socket->write(e);
        }
        const QByteArray answer = "{\"event\":\"message\"}";
        c->socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                         + QByteArray::number(answer.size()) + "\r\nConnection: keep-alive\r\n\r\n" + answer);
        return;
    }
    c->socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
}

void NtfyRelay::sendRaw(const QByteArray& topic, const QByteArray& bytes)
{
    // Bypasses the cache, so a stream opened later does not get these bytes; that holds for
    // sendMessage() too, unlike a real publish.
    for (Client* c : qAsConst(m_clients)) {
        if (c->socket && c->streamTopic == topic)
            c->socket->write(bytes);
    }
}

void NtfyRelay::sendMessage(const QByteArray& topic, const QByteArray& message)
{
    sendRaw(topic, event("message", topic, message, QDateTime::currentSecsSinceEpoch()));
}

void NtfyRelay::sendKeepalive(const QByteArray& topic)
{
    sendRaw(topic, event("keepalive", topic, QByteArray(), QDateTime::currentSecsSinceEpoch()));
}

void NtfyRelay::closeAll()
{
    for (Client* c : qAsConst(m_clients)) {
        // Connections without a stream stay open, and the cache is kept for clients that come
        // back.
        if (c->socket && !c->streamTopic.isEmpty())
            c->socket->disconnectFromHost();
    }
}
