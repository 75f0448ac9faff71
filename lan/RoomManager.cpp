/*
 * Runs one room at a time by joining three helpers: the port mapper and the tunnel's discovery
 * supply a public endpoint, the signalling client swaps it with the other side, and the tunnel
 * punches towards whatever endpoint comes back. host() and join() both begin with reset(), then
 * set the role and raise m_generation, which delayed callbacks compare so that one armed for an
 * earlier room does nothing. m_natPublished tells whether discovery or the fallback timer still
 * has an endpoint to publish. A peer reported while a link is live is kept, and looked at again by
 * a timer and on tunnel state changes.
 */
#include "lan/RoomManager.h"

#include "foundation/RiviviziConfig.h"
#include "lan/RoomCode.h"
#include "lan/Signal.h"
#include "lan/Tunnel.h"
#include "lan/UpnpMapper.h"

#include <QNetworkInterface>
#include <QPointer>

namespace {

bool isPrivateIpv4(const QHostAddress& a)
{
    return a.isInSubnet(QHostAddress(QStringLiteral("10.0.0.0")), 8)
        || a.isInSubnet(QHostAddress(QStringLiteral("172.16.0.0")), 12)
        || a.isInSubnet(QHostAddress(QStringLiteral("192.168.0.0")), 16);
}

bool isUsable(const QNetworkInterface& iface)
{
    const QNetworkInterface::InterfaceFlags f = iface.flags();
    return f.testFlag(QNetworkInterface::IsUp) && !f.testFlag(QNetworkInterface::IsLoopBack);
}

QString endpointText(const QHostAddress& address, quint16 port)
{
    return QStringLiteral("%1:%2").arg(address.toString()).arg(port);
}

} // namespace

RoomManager& RoomManager::instance()
{
    static RoomManager manager;
    return manager;
}

RoomManager::RoomManager(QObject* parent)
    : QObject(parent)
    , m_tunnel(new Tunnel(this))
    , m_mapper(new upnp::Mapper(this))
    , m_signal(new Signal(this))
{
    connect(m_mapper, &upnp::Mapper::mapped, this,
            [this](ushort port, const QHostAddress& ip) { onUpnpMapped(port, ip); });
    connect(m_mapper, &upnp::Mapper::failed, this, &RoomManager::logLine);
    // A blank configured server changes nothing here, so the relay that Signal chose in its own
    // constructor stays.
    m_signal->setServer(RiviviziConfig::instance().signalServer);
    connect(m_tunnel, &Tunnel::logLine, this, &RoomManager::logLine);
    connect(m_tunnel, &Tunnel::hostGameProblemChanged, this, &RoomManager::changed);
    // Listeners hear of the new state first. When the link is no longer Connected, a kept report
    // is then looked at right away instead of at the next timer tick.
    connect(m_tunnel, &Tunnel::stateChanged, this, [this](int state) {
        emit changed();
        if (state != Tunnel::Connected)
            checkKeptReport();
    });
    connect(m_signal, &Signal::status, this, [this](const QString& text) {
        emit logLine(text);
        emit changed();
    });
    connect(m_signal, &Signal::peerFound, this,
            [this](const QHostAddress& address, ushort port, const QHostAddress& lanAddr, ushort lanPort,
                   const QString&, const QString& name) {
                emit logLine(QStringLiteral("房间成员「%1」已就位").arg(name));
                onPeerFound(address, port, lanAddr, lanPort);
            });
    connect(m_tunnel, &Tunnel::natReady, this,
            [this](const QHostAddress& address, ushort port) { onNatReady(address, port); });
    connect(m_tunnel, &Tunnel::failed, this, [this](const QString& reason) {
        emit logLine(reason);
        emit changed();
    });
    // A link can go quiet while it still counts as Connected, so silence has to be polled for. The
    // timer runs only while a report is kept.
    m_keptCheck.setInterval(1000);
    connect(&m_keptCheck, &QTimer::timeout, this, &RoomManager::checkKeptReport);
}

RoomManager::~RoomManager() = default;

QString RoomManager::signalServer() const
{
    return m_signal->server();
}

void RoomManager::setSignalServer(const QString& base)
{
    m_signal->setServer(base);
}

// Ends the present room. The role is read for the mapping before it is cleared, and m_generation
// is left alone, since host() and join() raise it. Code and names keep their old values, so role()
// has to be asked whether they still apply.
void RoomManager::reset()
{
    // The router would otherwise forward the room's port to this machine
    // long after the room is gone; the mapper knows whether it made one.
    if (m_role == Host)
        m_mapper->removeMapping();
    m_mapper->stop();
    m_signal->stop();
    // Should close() report its state change at once, a kept report could still be queued from
    // here. The role and generation tests in that queued call then drop it.
    m_tunnel->close();
    m_role = None;
    m_natPublished = false;
    m_kept = PeerReport();
    m_keptCheck.stop();
    emit changed();
}

bool RoomManager::host(const QString& roomName, quint16 gamePort, QString* error)
{
    // The old room ends before the new one is tried, so a failed open() leaves no room rather than
    // the previous one.
    reset();
    m_signal->setServer(RiviviziConfig::instance().signalServer);
    m_role = Host;
    m_gamePort = gamePort;
    m_roomName = roomName.isEmpty() ? QStringLiteral("联机房间") : roomName;
    const QString configured = RiviviziConfig::instance().playerName;
    m_playerName = configured.isEmpty() ? QStringLiteral("Steve") : configured;
    ++m_generation;
    m_natPublished = false;
    if (!m_tunnel->open(0, 0, error)) {
        m_role = None;
        emit changed();
        return false;
    }
    m_tunnel->setGamePort(gamePort);
    // The mapper needs the tunnel's local port, so open() has to come first.
    m_mapper->start(m_tunnel->localPort(), kUpnpLimitMs);
    m_roomCode = roomcode::generate();
    // From here on the relay is listened to. The own endpoint follows later through publishSelf(),
    // once discovery, the port mapping or the fallback timer calls it.
    m_signal->join(m_roomCode, QStringLiteral("host"), m_playerName);
    emit logLine(QStringLiteral("房间已创建：%1（游戏端口 %2）").arg(m_roomCode).arg(gamePort));
    emit changed();
    startPublishFallback();
    return true;
}

bool RoomManager::join(const QString& typedCode, const QString& playerName, QString* error)
{
    // The code is checked before reset(), so a mistyped one leaves a room that is already open
    // untouched.
    QString canonical;
    if (!roomcode::normalize(typedCode, &canonical)) {
        if (error)
            *error = QStringLiteral("房间码无效，请检查后重试");
        return false;
    }
    reset();
    m_signal->setServer(RiviviziConfig::instance().signalServer);
    m_role = Guest;
    m_roomCode = canonical;
    m_playerName = playerName.isEmpty() ? QStringLiteral("Steve") : playerName;
    ++m_generation;
    m_natPublished = false;
    if (!m_tunnel->open(1, 0, error)) {
        m_role = None;
        emit changed();
        return false;
    }
    m_signal->join(m_roomCode, QStringLiteral("guest"), m_playerName);
    emit logLine(QStringLiteral("正在加入房间 %1…").arg(roomcode::display(m_roomCode)));
    emit changed();
    startPublishFallback();
    return true;
}

void RoomManager::leave()
{
    reset();
}

// Sees to it that something is published even when no discovery result arrives. If discovery
// answers after 1.2 s, the timer finds m_natPublished true at 4 s and returns. If the user leaves
// and hosts again within those 4 s, the generation goes from 1 to 2, so the first timer, holding
// 1, returns and the second one decides.
void RoomManager::startPublishFallback()
{
    const int generation = m_generation;
    QTimer::singleShot(kPublishFallbackMs, this, [this, generation] {
        if (generation != m_generation || m_role == None || m_natPublished)
            return;
        m_natPublished = true;
        publishSelf();
    });
}

void RoomManager::publishSelf()
{
    if (m_role == None)
        return;
    // Before discovery answers the tunnel's public endpoint is 127.0.0.1
    // and its local port.
    m_signal->setEndpoints(m_tunnel->publicAddress(), m_tunnel->publicPort(), lanAddress(), m_tunnel->localPort());
    emit changed();
}

// The first usable result publishes and later ones are dropped, until onUpnpMapped() clears
// m_natPublished again. Port 0 is no endpoint and leaves the flag unset, so the fallback can still
// act.
void RoomManager::onNatReady(const QHostAddress& address, quint16 port)
{
    if (m_role == None || m_natPublished || port == 0)
        return;
    m_natPublished = true;
    emit logLine(QStringLiteral("NAT 映射：%1:%2").arg(address.toString()).arg(port));
    publishSelf();
}

void RoomManager::onUpnpMapped(quint16 externalPort, const QHostAddress& externalIp)
{
    if (m_role == None)
        return;
    // publishSelf() reads the public endpoint back from the tunnel, so it must be stored there
    // before the call below.
    m_tunnel->setPublicEndpoint(externalIp, externalPort);
    emit logLine(QStringLiteral("UPnP 已映射端口 %1（%2），公网可直接接入")
                     .arg(externalPort)
                     .arg(externalIp.isNull() ? QStringLiteral("外网地址未知") : externalIp.toString()));
    // A discovery result that comes later publishes once more.
    m_natPublished = false;
    publishSelf();
}

// Punches at once unless the tunnel is linked and heard its peer within kLiveLinkMs: 15000 ms of
// silence still holds the report back, 15001 does not. There is one slot, so a newer report
// replaces an older one.
void RoomManager::onPeerFound(const QHostAddress& address, quint16 port, const QHostAddress& lanAddr,
                              quint16 lanPort)
{
    if (m_role == None)
        return;
    PeerReport report{address, port, lanAddr, lanPort, true};
    if (m_tunnel->state() == Tunnel::Connected && m_tunnel->silentMs() <= kLiveLinkMs) {
        // Another guest or a re-publish must not cut off the one playing;
        // the latest report waits until that link goes quiet or ends.
        emit logLine(QStringLiteral("已连接，忽略新的房间成员 %1").arg(endpointText(address, port)));
        m_kept = report;
        m_keptCheck.start();
        return;
    }
    punch(report);
}

void RoomManager::checkKeptReport()
{
    if (!m_kept.valid) {
        m_keptCheck.stop();
        return;
    }
    if (m_role == None)
        return;
    if (m_tunnel->state() == Tunnel::Connected && m_tunnel->silentMs() <= kLiveLinkMs)
        return;
    // The slot is emptied before the call is queued, so the timer and a state change cannot both
    // act on the same report.
    const PeerReport report = m_kept;
    m_kept = PeerReport();
    m_keptCheck.stop();
    // Acting from inside the tunnel's own state signal would restart the
    // link while it is still reporting; the next turn of the loop is soon enough.
    QPointer<RoomManager> self(this);
    const int generation = m_generation;
    QTimer::singleShot(0, this, [self, report, generation] {
        if (!self || self->m_generation != generation || self->m_role == None)
            return;
        // The peer's own hello may have linked it meanwhile.
        Tunnel* t = self->m_tunnel;
        // Either reported endpoint counts, because the link may have come up over the LAN or the
        // public one. A link to a different endpoint does not count, and the punch goes ahead.
        const bool linked = t->state() == Tunnel::Connected
            && ((t->peerAddress().isEqual(report.address) && t->peerPort() == report.port)
                || (t->peerAddress().isEqual(report.lanAddress) && t->peerPort() == report.lanPort));
        if (!linked)
            self->punch(report);
    });
}

void RoomManager::punch(const PeerReport& peer)
{
    // The token is computed from the room code and is not part of the signalling message.
    const QByteArray token = roomcode::punchToken(m_roomCode);
    // Both of the peer's endpoints are tried at once: two homes on the same
    // private range need not share a segment, and the LAN answer takes over
    // when there is one.
    if (!peer.lanAddress.isNull() && peer.lanPort != 0 && sharesSegment(peer.lanAddress)) {
        emit logLine(QStringLiteral("检测到同网段，使用局域网直连 %1").arg(endpointText(peer.lanAddress, peer.lanPort)));
        emit logLine(QStringLiteral("尝试公网打洞 %1").arg(endpointText(peer.address, peer.port)));
        m_tunnel->connectPeer(peer.lanAddress, peer.lanPort, token);
        m_tunnel->addPunchTarget(peer.address, peer.port);
        return;
    }
    emit logLine(QStringLiteral("尝试公网打洞 %1").arg(endpointText(peer.address, peer.port)));
    m_tunnel->connectPeer(peer.address, peer.port, token);
}

// The first match wins, so on a machine with both a 10.x and a 192.168.x address the order of
// allInterfaces() decides.
QHostAddress RoomManager::lanAddress()
{
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
        if (!isUsable(iface) || iface.flags().testFlag(QNetworkInterface::IsPointToPoint))
            continue;
        for (const QNetworkAddressEntry& entry : iface.addressEntries()) {
            const QHostAddress a = entry.ip();
            if (a.protocol() == QAbstractSocket::IPv4Protocol && isPrivateIpv4(a))
                return a;
        }
    }
    return QHostAddress();
}

bool RoomManager::sharesSegment(const QHostAddress& peerLan)
{
    bool ok = false;
    const quint32 peer = peerLan.toIPv4Address(&ok);
    if (!ok)
        return false;
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
        if (!isUsable(iface))
            continue;
        for (const QNetworkAddressEntry& entry : iface.addressEntries()) {
            bool own = false;
            const quint32 mine = entry.ip().toIPv4Address(&own);
            if (own && (mine >> 16) == (peer >> 16))
                return true;
        }
    }
    return false;
}
