// The streams half of Tunnel: the guest's forward listener, the host's
// connections to the game port, stream ids, buffers and the pump.
#include "lan/Tunnel.h"

#include "foundation/ErrorText.h"

#include <QDateTime>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

// An id whose stream ended this recently is not dialled again: late Data for
// it belongs to the old connection (longer than the whole resend span).
constexpr qint64 kEndedIdMemoryMs = 60000;

quint8 nextId(quint8 id)
{
    return id == 255 ? quint8(1) : quint8(id + 1);
}

} // namespace

Tunnel::Stream* Tunnel::findStream(quint8 id, QTcpSocket* socket)
{
    const auto it = m_streams.find(id);
    if (it == m_streams.end())
        return nullptr;
    if (socket && it->second->socket != socket)
        return nullptr;
    return it->second.get();
}

void Tunnel::openListener()
{
    m_listener = new QTcpServer(this);
    if (!m_listener->listen(QHostAddress(QHostAddress::LocalHost), 0)) {
        // The failed listener stays, so later connectPeer calls do not retry.
        emit logLine(QStringLiteral("本地端口监听失败：") + util::socketFailureText(m_listener->serverError()));
        return;
    }
    m_forwardPort = m_listener->serverPort();
    connect(m_listener, &QTcpServer::newConnection, this, &Tunnel::onLocalConnection);
    emit logLine(QStringLiteral("本地转发端口 127.0.0.1:%1").arg(m_forwardPort));
}

void Tunnel::onLocalConnection()
{
    while (m_listener && m_listener->hasPendingConnections()) {
        QTcpSocket* socket = m_listener->nextPendingConnection();
        socket->setParent(this);
        quint8 id = m_lastStreamId;
        bool found = false;
        for (int probe = 0; probe < 255; ++probe) {
            id = nextId(id);
            if (m_streams.find(id) == m_streams.end()) {
                found = true;
                break;
            }
        }
        if (!found) {
            // Every id carries a live connection; none of them is cut for this one.
            emit logLine(QStringLiteral("本地连接过多（已有 255 条），已拒绝新的连接"));
            releaseSocket(socket, false);
            continue;
        }
        m_lastStreamId = nextId(id);
        addStream(id, socket);
        emit logLine(QStringLiteral("本地连接已接入，隧道流 #%1").arg(id));
    }
}

Tunnel::Stream* Tunnel::addStream(quint8 id, QTcpSocket* socket)
{
    if (m_streams.find(id) != m_streams.end())
        removeStream(id, true);
    auto stream = std::make_unique<Stream>();
    stream->id = id;
    stream->serial = m_nextSerial++;
    stream->socket = socket;
    if (!socket && m_mode == 0 && m_gamePort != 0) {
        stream->socket = new QTcpSocket(this);
        stream->dialled = true;
    }
    Stream* raw = stream.get();
    m_streams[id] = std::move(stream);
    if (raw->socket) {
        raw->socket->setReadBufferSize(kSocketReadChunk);
        watchSocket(*raw);
        if (raw->dialled)
            raw->socket->connectToHost(QHostAddress(QHostAddress::LocalHost), m_gamePort);
    }
    return raw;
}

void Tunnel::watchSocket(Stream& stream)
{
    QTcpSocket* socket = stream.socket;
    const quint8 id = stream.id;
    connect(socket, &QTcpSocket::readyRead, this, [this, id, socket] { onLocalReadyRead(id, socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, id, socket] { onLocalDisconnected(id, socket); });
    if (stream.dialled) {
        connect(socket, &QTcpSocket::connected, this, [this, id, socket] { onDialConnected(id, socket); });
        connect(socket, &QAbstractSocket::errorOccurred, this, [this, id, socket] { onDialError(id, socket); });
    }
}

void Tunnel::onDialConnected(quint8 id, QTcpSocket* socket)
{
    Stream* s = findStream(id, socket);
    if (!s)
        return;
    s->dialUp = true;
    if (!s->inbound.isEmpty()) {
        socket->write(s->inbound);
        s->inbound.clear();
    }
    emit logLine(QStringLiteral("已连入游戏端口 %1").arg(m_gamePort));
    if (s->peerEnded)
        removeStream(id, false);
}

void Tunnel::onDialError(quint8 id, QTcpSocket* socket)
{
    Stream* s = findStream(id, socket);
    // Errors after the connection was made end it through disconnected.
    if (!s || s->dialUp)
        return;
    emit logLine(QStringLiteral("连不上本地游戏端口 %1，请确认已在游戏内「对局域网开放」").arg(m_gamePort));
    removeStream(id, true);
}

void Tunnel::appendOutbound(Stream& s)
{
    const QByteArray bytes = s.socket->readAll();
    if (bytes.isEmpty())
        return;
    if (s.outPos > 0 && s.outPos >= s.outbound.size() / 2) {
        s.outbound.remove(0, s.outPos);
        s.outPos = 0;
    }
    s.outbound.append(bytes);
    m_peakOutbound = qMax(m_peakOutbound, s.outboundSize());
}

void Tunnel::onLocalReadyRead(quint8 id, QTcpSocket* socket)
{
    Stream* s = findStream(id, socket);
    if (!s || s->localEnded)
        return;
    // A full buffer leaves the bytes in the socket; TCP slows the game down.
    if (s->outboundSize() < kReadPauseBytes)
        appendOutbound(*s);
    if (m_state == Connected)
        pump();
}

void Tunnel::onLocalDisconnected(quint8 id, QTcpSocket* socket)
{
    Stream* s = findStream(id, socket);
    if (!s)
        return;
    // The connection's tail still goes out; Close follows once it is acknowledged.
    appendOutbound(*s);
    s->localEnded = true;
    if (m_state != Connected) {
        removeStream(id, true);
        return;
    }
    pump();
    finishTails();
}

void Tunnel::readLocalSockets()
{
    for (auto& entry : m_streams) {
        Stream& s = *entry.second;
        if (s.socket && !s.localEnded && s.outboundSize() <= kTickReadBytes && s.socket->bytesAvailable() > 0)
            appendOutbound(s);
    }
}

void Tunnel::pump()
{
    if (m_peerWindow == 0 && !m_unacked.empty())
        return;
    for (auto& entry : m_streams) {
        Stream& s = *entry.second;
        while (s.outboundSize() > 0 && int(m_unacked.size()) < kMaxInFlight) {
            const int n = qMin(s.outboundSize(), TunnelDatagram::kMaxData);
            sendData(s, s.outbound.mid(s.outPos, n));
            s.outPos += n;
        }
        if (s.outboundSize() == 0) {
            s.outbound.clear();
            s.outPos = 0;
        }
    }
}

void Tunnel::finishTails()
{
    QList<quint8> done;
    for (const auto& entry : m_streams) {
        const Stream& s = *entry.second;
        if (s.localEnded && (m_state != Connected || (s.outboundSize() == 0 && s.unacked == 0)))
            done.append(s.id);
    }
    for (quint8 id : qAsConst(done))
        removeStream(id, true);
}

void Tunnel::deliver(quint8 id, const QByteArray& bytes)
{
    if (id == 0)
        return;
    Stream* s = findStream(id);
    if (!s) {
        // No stream without a socket: only a host with a game port dials,
        // and not for an id whose stream has just ended.
        if (m_mode != 0 || m_gamePort == 0)
            return;
        const auto ended = m_endedAt.constFind(id);
        if (ended != m_endedAt.constEnd() && QDateTime::currentMSecsSinceEpoch() - *ended < scaled(kEndedIdMemoryMs)) {
            sendCloseTimes3(id);
            return;
        }
        s = addStream(id, nullptr);
    }
    s->crossed = true;
    if (!bytes.isEmpty()) {
        s->answered = true;
        if (m_mode == 1)
            setHostGameProblem(QString());   // the host's game answers
    }
    if (s->localEnded)
        return;   // the local end is gone; its Close is on the way
    if (s->socket && s->socket->state() == QAbstractSocket::ConnectedState)
        s->socket->write(bytes);
    else
        s->inbound.append(bytes);
}

void Tunnel::onPeerEndedStream(quint8 id)
{
    // A host ends a stream without a byte of its game when it cannot reach
    // the game's port; the Close carries no reason, so the guest says what
    // it saw. Three copies of the Close come: only the first finds the stream.
    const Stream* s = findStream(id);
    if (s && m_mode == 1 && !s->answered && !s->localEnded) {
        const QString text = QStringLiteral("到房主游戏的连接被房主一方立即关闭：请让房主确认已在游戏内「对局域网开放」");
        emit logLine(text);
        setHostGameProblem(text);
    }
    removeStream(id, false);
}

void Tunnel::setHostGameProblem(const QString& text)
{
    if (text == m_hostGameProblem)
        return;
    m_hostGameProblem = text;
    emit hostGameProblemChanged();
}

void Tunnel::sendCloseTimes3(quint8 id)
{
    if (m_state != Connected)
        return;
    for (int i = 0; i < 3; ++i)
        sendControl(PacketType::Close, id);
}

void Tunnel::releaseSocket(QTcpSocket* socket, bool graceful)
{
    if (!socket)
        return;
    socket->disconnect(this);
    if (!graceful || socket->state() != QAbstractSocket::ConnectedState) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    // Bytes already written still reach the local program before it goes.
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    m_closing.append(socket);
    socket->disconnectFromHost();
    if (socket->state() == QAbstractSocket::UnconnectedState)
        socket->deleteLater();
    for (int i = m_closing.size() - 1; i >= 0; --i) {
        if (!m_closing.at(i))
            m_closing.removeAt(i);
    }
}

void Tunnel::removeStream(quint8 id, bool tellPeer)
{
    const auto it = m_streams.find(id);
    if (it == m_streams.end())
        return;
    std::unique_ptr<Stream> s = std::move(it->second);
    m_streams.erase(it);
    m_endedAt.insert(id, QDateTime::currentMSecsSinceEpoch());
    if (s->dialled && !s->dialUp && !s->inbound.isEmpty() && !tellPeer) {
        // The peer finished while the game connection was still being made:
        // keep the stream until its bytes are written.
        s->peerEnded = true;
        m_streams[id] = std::move(s);
        m_endedAt.remove(id);
        return;
    }
    releaseSocket(s->socket, true);
    if (tellPeer)
        sendCloseTimes3(id);
}

void Tunnel::dropStreams(bool crossedOnly)
{
    QList<quint8> ids;
    for (const auto& entry : m_streams) {
        if (!crossedOnly || entry.second->crossed)
            ids.append(entry.first);
    }
    for (quint8 id : qAsConst(ids)) {
        auto it = m_streams.find(id);
        std::unique_ptr<Stream> s = std::move(it->second);
        m_streams.erase(it);
        releaseSocket(s->socket, false);
    }
}
