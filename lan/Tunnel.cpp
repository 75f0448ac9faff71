#include "lan/Tunnel.h"

#include "foundation/ErrorText.h"

#include <QDateTime>
#include <QNetworkDatagram>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QtEndian>

namespace {

// Durations of the link, in ms at time scale 1.
constexpr qint64 kTickMs = 20;
constexpr qint64 kHelloEveryMs = 250;
constexpr qint64 kPunchTimeoutMs = 22000;
constexpr qint64 kSilenceMs = 40000;
constexpr qint64 kPingEveryMs = 10000;
constexpr qint64 kStatsEveryMs = 500;
constexpr qint64 kTakeoverSilenceMs = 15000;   // one ping interval plus slack
constexpr int kMaxResends = 40;

qint64 resendAfterMs(int tries)
{
    return qMin<qint64>(150 * qint64(tries) + 200, 1500);
}

} // namespace

Tunnel::Tunnel(QObject* parent)
    : QObject(parent)
{
    qRegisterMetaType<QHostAddress>("QHostAddress");
    m_tick.setInterval(int(kTickMs));
    connect(&m_tick, &QTimer::timeout, this, &Tunnel::tick);
}

Tunnel::~Tunnel()
{
    close();
}

qint64 Tunnel::nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

qint64 Tunnel::scaled(qint64 ms) const
{
    return qMax<qint64>(1, qRound64(double(ms) * m_timeScale));
}

void Tunnel::setTimeScale(double factor)
{
    m_timeScale = factor > 0 ? factor : 1.0;
    m_tick.setInterval(int(scaled(kTickMs)));
}

quint16 Tunnel::localPort() const
{
    return m_socket ? m_socket->localPort() : 0;
}

QString Tunnel::peerText() const
{
    if (m_peerPort == 0)
        return QStringLiteral("-");
    return QStringLiteral("%1:%2").arg(m_peerAddress.toString()).arg(m_peerPort);
}

qint64 Tunnel::silentMs() const
{
    return nowMs() - m_lastReceive;
}

void Tunnel::setPublicEndpoint(const QHostAddress& address, quint16 port)
{
    if (port == 0)
        return;
    m_publicPort = port;
    if (!address.isNull())
        m_publicAddress = address;
}

bool Tunnel::open(int mode, quint16 localPort, QString* error)
{
    close();
    m_mode = mode;
    // A bound tunnel has no room until connectPeer names one.
    m_token.clear();
    m_socket = new QUdpSocket(this);
    if (!m_socket->bind(QHostAddress::AnyIPv4, localPort, QAbstractSocket::DontShareAddress)) {
        if (error)
            *error = QStringLiteral("无法绑定 UDP 端口：%1").arg(util::socketFailureText(m_socket->error()));
        delete m_socket;
        m_socket = nullptr;
        return false;
    }
    // Room for a full send window of the peer, so bursts are not lost in the kernel.
    m_socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 1 << 20);
    m_publicAddress = QHostAddress(QHostAddress::LocalHost);
    m_publicPort = m_socket->localPort();
    // A new room counts its own traffic and delay, and measures the delay at once.
    m_bytesUp = m_bytesDown = 0;
    m_rtt = m_lastPing = m_pingSent = m_lastStats = 0;
    setHostGameProblem(QString());
    connect(m_socket, &QUdpSocket::readyRead, this, &Tunnel::onDatagrams);
    m_tick.start();
    setState(Ready, QStringLiteral("UDP 端口 %1 已就绪").arg(m_socket->localPort()));
    m_stunDone = false;
    m_stunIndex = 0;
    m_stunTransactions.clear();
    queryStunServer();
    return true;
}

void Tunnel::resetLink()
{
    m_punchStart = nowMs();
    m_helloCount = 0;
    m_receiveNext = 0;
    m_nextSend = 0;
    m_unacked.clear();
    m_outOfOrder.clear();
    m_highestAck = 0;
    m_duplicateAcks = 0;
    m_lastReceive = m_punchStart;
    setHostGameProblem(QString());
    // Streams whose bytes crossed the old link cannot continue on a new one.
    dropStreams(true);
    m_endedAt.clear();
    if (m_streams.empty())
        m_lastStreamId = 1;
    for (auto& entry : m_streams)
        entry.second->unacked = 0;
}

void Tunnel::connectPeer(const QHostAddress& address, quint16 port, const QByteArray& token)
{
    if (!m_socket)
        return;
    m_peerAddress = address;
    m_peerPort = port;
    m_target = {address, port};
    m_extraTargets.clear();
    m_token = token;
    resetLink();
    if (m_mode == 1 && !m_listener)
        openListener();
    setState(Punching, QStringLiteral("正在穿透 NAT（目标 %1）").arg(peerText()));
    m_lastReceive = nowMs();
    sendHellos();
    m_helloCount = 1;
}

void Tunnel::addPunchTarget(const QHostAddress& address, quint16 port)
{
    if (port == 0 || address.isNull())
        return;
    if (address.isEqual(m_target.address) && port == m_target.port)
        return;
    for (const Endpoint& e : qAsConst(m_extraTargets)) {
        if (e.address.isEqual(address) && e.port == port)
            return;
    }
    m_extraTargets.append({address, port});
    if (m_state == Punching && !m_token.isEmpty())
        writeDatagram(buildDatagram(PacketType::Hello, 0, 0, m_token), address, port, true);
}

void Tunnel::startOver(const QHostAddress& address, quint16 port)
{
    // The sender becomes the peer and the link starts again from sequence 0;
    // the other side did the same when it sent this hello.
    m_peerAddress = address;
    m_peerPort = port;
    resetLink();
}

void Tunnel::close()
{
    m_tick.stop();
    if (m_stunTimer)
        m_stunTimer->stop();
    m_stunDone = true;
    if (m_socket && m_peerPort != 0 && m_state == Connected)
        sendControl(PacketType::RoomClosed, 0);
    dropStreams(false);
    for (const QPointer<QTcpSocket>& s : qAsConst(m_closing)) {
        if (s) {
            s->disconnect(this);
            s->abort();
            s->deleteLater();
        }
    }
    m_closing.clear();
    if (m_listener) {
        m_listener->close();
        m_listener->deleteLater();
        m_listener = nullptr;
    }
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->close();
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    m_unacked.clear();
    m_outOfOrder.clear();
    m_forwardPort = 0;
    if (m_state != Ready)
        setState(Closed, QStringLiteral("已断开"));
}

void Tunnel::setState(int state, const QString& text)
{
    const bool leftConnected = m_state == Connected && state != Connected;
    m_state = state;
    m_stateText = text;
    if (leftConnected)
        finishTails();   // nothing more will be acknowledged: ended streams go now
    emit stateChanged(state, text);
    if (state == Failed)
        emit failed(text);
}

void Tunnel::becomeConnected()
{
    setState(Connected, QStringLiteral("已通过 UDP 打洞直连（%1）").arg(peerText()));
}

bool Tunnel::isPeer(const QHostAddress& address, quint16 port) const
{
    return m_peerPort != 0 && port == m_peerPort && address.isEqual(m_peerAddress);
}

QByteArray Tunnel::buildDatagram(PacketType type, quint8 stream, quint32 sequence, const QByteArray& payload) const
{
    TunnelDatagram d;
    d.type = quint8(type);
    d.stream = stream;
    d.sequence = sequence;
    d.ack = m_receiveNext;
    d.window = quint16(qMax(0, kReorderSlots - int(m_outOfOrder.size())));
    d.payload = payload;
    return d.build();
}

bool Tunnel::writeDatagram(const QByteArray& bytes, const QHostAddress& address, quint16 port, bool simulateLoss)
{
    if (!m_socket || port == 0)
        return false;
    if (simulateLoss && m_lossPercent > 0) {
        const quint64 r = QRandomGenerator::global()->generate();
        if (int((r * 100) >> 32) < m_lossPercent)
            return false;
    }
    m_socket->writeDatagram(bytes, address, port);
    m_bytesUp += quint64(bytes.size());
    return true;
}

void Tunnel::sendControl(PacketType type, quint8 stream, const QByteArray& payload)
{
    if (!m_socket || m_peerPort == 0)
        return;
    writeDatagram(buildDatagram(type, stream, 0, payload), m_peerAddress, m_peerPort, true);
}

void Tunnel::sendData(Stream& stream, const QByteArray& payload)
{
    if (!m_socket || m_peerPort == 0)
        return;
    const quint32 sequence = m_nextSend++;
    Unacked entry;
    entry.bytes = buildDatagram(PacketType::Data, stream.id, sequence, payload);
    entry.lastSend = nowMs();
    entry.stream = stream.id;
    entry.serial = stream.serial;
    const QByteArray bytes = entry.bytes;
    m_unacked[sequence] = std::move(entry);
    ++stream.unacked;
    stream.crossed = true;
    writeDatagram(bytes, m_peerAddress, m_peerPort, true);
}

void Tunnel::sendHellos()
{
    const QByteArray hello = buildDatagram(PacketType::Hello, 0, 0, m_token);
    writeDatagram(hello, m_target.address, m_target.port, true);
    for (const Endpoint& e : qAsConst(m_extraTargets))
        writeDatagram(hello, e.address, e.port, true);
}

void Tunnel::onDatagrams()
{
    bool handled = false;
    while (m_socket && m_socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_socket->receiveDatagram();
        const QByteArray bytes = datagram.data();
        TunnelDatagram d;
        switch (TunnelDatagram::parse(bytes, &d)) {
        case TunnelDatagram::Check::NotTunnel:
            handleStunResponse(bytes);
            break;
        case TunnelDatagram::Check::Dropped:
            break;
        case TunnelDatagram::Check::Valid: {
            QHostAddress from = datagram.senderAddress();
            bool isV4 = false;
            const quint32 v4 = from.toIPv4Address(&isV4);
            if (isV4)
                from = QHostAddress(v4);
            handlePacket(d, from, quint16(datagram.senderPort()));
            handled = true;
            break;
        }
        }
    }
    // Acknowledged slots are refilled at once rather than on the next tick.
    if (handled && m_state == Connected) {
        finishTails();
        pump();
    }
}

void Tunnel::handlePacket(const TunnelDatagram& d, const QHostAddress& from, quint16 fromPort)
{
    const auto type = PacketType(d.type);
    if (type == PacketType::Hello || type == PacketType::HelloAck) {
        handleHello(d, from, fromPort);
        return;
    }
    if (!isPeer(from, fromPort))
        return;
    m_lastReceive = nowMs();
    switch (type) {
    case PacketType::Data:
        handleData(d);
        break;
    case PacketType::Ack:
        handleAck(d);
        break;
    case PacketType::Close:
    case PacketType::Reset:
        if (d.stream != 0)
            onPeerEndedStream(d.stream);
        break;
    case PacketType::Ping:
        sendControl(PacketType::Pong, 0, d.payload);
        break;
    case PacketType::Pong:
        if (m_pingSent > 0) {
            m_rtt = nowMs() - m_pingSent;
            m_pingSent = 0;
        }
        break;
    case PacketType::RoomClosed:
        setState(Closed, QStringLiteral("对方已关闭房间"));
        break;
    default:
        break;   // unknown types are only a sign of life
    }
}

void Tunnel::handleHello(const TunnelDatagram& d, const QHostAddress& from, quint16 fromPort)
{
    // Tokens match only as the same eight bytes.
    if (m_token.isEmpty() || d.payload != m_token)
        return;
    const bool isHello = PacketType(d.type) == PacketType::Hello;
    const bool fromPeer = isPeer(from, fromPort);
    const bool fromTarget = fromPort == m_target.port && from.isEqual(m_target.address);

    switch (m_state) {
    case Punching:
        // Any of the peer's endpoints that answers first carries the link.
        m_peerAddress = from;
        m_peerPort = fromPort;
        m_lastReceive = nowMs();
        if (isHello)
            sendControl(PacketType::HelloAck, 0, m_token);
        becomeConnected();
        return;
    case Connected:
        if (fromPeer || fromTarget) {
            // connectPeer's own target wins over another path, so both
            // sides settle on one path without starting over.
            m_peerAddress = from;
            m_peerPort = fromPort;
            m_lastReceive = nowMs();
            if (isHello)
                sendControl(PacketType::HelloAck, 0, m_token);
            return;
        }
        // A live link is never taken over; a peer silent past one ping
        // interval plus slack is taken to be gone.
        if (!isHello || silentMs() <= scaled(kTakeoverSilenceMs))
            return;
        break;
    case Failed:
    case Closed:
        break;
    default:
        return;   // Ready: no room yet
    }
    startOver(from, fromPort);
    m_lastReceive = nowMs();
    if (isHello)
        sendControl(PacketType::HelloAck, 0, m_token);
    becomeConnected();
}

void Tunnel::handleData(const TunnelDatagram& d)
{
    if (m_state != Connected)
        becomeConnected();
    m_peerWindow = d.window;
    m_bytesDown += quint64(d.payload.size());
    if (d.sequence == m_receiveNext) {
        deliver(d.stream, d.payload);
        ++m_receiveNext;
        for (auto it = m_outOfOrder.find(m_receiveNext); it != m_outOfOrder.end();
             it = m_outOfOrder.find(m_receiveNext)) {
            const QByteArray held = std::move(it->second);
            m_outOfOrder.erase(it);
            deliver(quint8(held.at(0)), held.mid(1));
            ++m_receiveNext;
        }
    } else if (d.sequence > m_receiveNext) {
        auto it = m_outOfOrder.find(d.sequence);
        if (it != m_outOfOrder.end())
            it->second = char(d.stream) + d.payload;
        else if (int(m_outOfOrder.size()) < kReorderSlots)
            m_outOfOrder.emplace(d.sequence, char(d.stream) + d.payload);
    }
    sendAck();
}

void Tunnel::handleAck(const TunnelDatagram& d)
{
    m_peerWindow = d.window;
    if (d.ack <= m_highestAck) {
        // The same acknowledgement three more times: the datagram it waits
        // for was lost; send it again now rather than when its timer is due.
        if (d.ack == m_highestAck && ++m_duplicateAcks == 3 && !m_unacked.empty()
            && m_unacked.begin()->first == d.ack) {
            Unacked& first = m_unacked.begin()->second;
            writeDatagram(first.bytes, m_peerAddress, m_peerPort, false);
            first.lastSend = nowMs();
        }
        return;
    }
    m_highestAck = d.ack;
    m_duplicateAcks = 0;
    while (!m_unacked.empty() && m_unacked.begin()->first < d.ack) {
        const Unacked& entry = m_unacked.begin()->second;
        if (Stream* s = findStream(entry.stream)) {
            if (s->serial == entry.serial && s->unacked > 0)
                --s->unacked;
        }
        m_unacked.erase(m_unacked.begin());
    }
}

bool Tunnel::resend(qint64 now)
{
    for (auto& [sequence, entry] : m_unacked) {
        Q_UNUSED(sequence);
        if (now - entry.lastSend < scaled(resendAfterMs(entry.tries)))
            continue;
        writeDatagram(entry.bytes, m_peerAddress, m_peerPort, false);
        entry.lastSend = now;
        if (++entry.tries > kMaxResends) {
            setState(Failed, QStringLiteral("链路质量过差，已停止重传"));
            return false;
        }
    }
    return true;
}

void Tunnel::tick()
{
    const qint64 now = nowMs();
    if (m_state == Punching) {
        const qint64 elapsed = now - m_punchStart;
        if (elapsed > scaled(kPunchTimeoutMs)) {
            setState(Failed, QStringLiteral("打洞超时：双方网络均为对称 NAT，建议开启 UPnP 或改用中继"));
        } else if (elapsed >= qint64(m_helloCount) * scaled(kHelloEveryMs)) {
            sendHellos();
            ++m_helloCount;
        }
        return;
    }
    if (m_state != Connected)
        return;
    if (!resend(now))
        return;
    if (now - m_lastReceive > scaled(kSilenceMs)) {
        setState(Failed, QStringLiteral("对端长时间无响应，连接已中断"));
        return;
    }
    if (now - m_lastPing > scaled(kPingEveryMs)) {
        m_lastPing = m_pingSent = now;
        QByteArray payload(4, Qt::Uninitialized);
        qToLittleEndian<quint32>(quint32(now & 0xFFFFFFFF), reinterpret_cast<uchar*>(payload.data()));
        sendControl(PacketType::Ping, 0, payload);
    }
    readLocalSockets();
    finishTails();
    pump();
    if (now - m_lastStats >= scaled(kStatsEveryMs)) {
        m_lastStats = now;
        emit stats(m_bytesUp, m_bytesDown, int(m_rtt));
    }
}
