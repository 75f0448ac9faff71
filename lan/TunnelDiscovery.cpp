// The endpoint-discovery half of Tunnel: STUN binding requests sent from the
// tunnel's own socket to the listed servers, one after another.
#include "lan/Tunnel.h"

#include "lan/Stun.h"

#include <QHostInfo>
#include <QUdpSocket>

namespace {

constexpr int kStunWaitMs = 700;   // per server, at every time scale

} // namespace

// Tries the server at m_stunIndex. A literal address gets its request at once, a name only after
// an asynchronous lookup; a time-out or failed lookup advances the index and comes back here until
// the list runs out.
void Tunnel::queryStunServer()
{
    const QStringList list = stun::servers();
    if (!m_socket || m_stunIndex >= list.size()) {
        endDiscovery();
        return;
    }
    const QString server = list.at(m_stunIndex);
    const int colon = server.indexOf(QLatin1Char(':'));
    const QString host = colon < 0 ? server : server.left(colon);
    // "host:3478" gives port 3478; an entry without a colon, or with an unreadable number, gives
    // 0.
    const quint16 port = colon < 0 ? 0 : server.mid(colon + 1).section(QLatin1Char(':'), 0, 0).toUShort();
    QHostAddress literal;
    if (literal.setAddress(host)) {
        sendStunRequest(m_socket, literal, port);
        return;
    }
    if (!m_stunTimer) {
        m_stunTimer = new QTimer(this);
        m_stunTimer->setSingleShot(true);
        connect(m_stunTimer, &QTimer::timeout, this, &Tunnel::onStunTimeout);
    }
    // Covers the lookup alone. sendStunRequest restarts the timer, so a named server can take up
    // to 700 ms to resolve and another 700 ms to answer.
    m_stunTimer->start(kStunWaitMs);
    QPointer<QUdpSocket> socket(m_socket);
    const int index = m_stunIndex;
    QHostInfo::lookupHost(host, this, [this, socket, port, index](const QHostInfo& info) {
        // The result may arrive after a time-out moved on to the next server, or after the socket
        // changed or discovery ended. Using it then would skip a server or restart the timer.
        if (m_stunDone || !socket || socket != m_socket || index != m_stunIndex)
            return;
        if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
            onStunTimeout();
            return;
        }
        sendStunRequest(socket, info.addresses().first(), port);
    });
}

void Tunnel::sendStunRequest(QUdpSocket* socket, const QHostAddress& address, quint16 port)
{
    if (!socket || socket != m_socket || m_stunDone || address.isNull())
        return;
    if (!m_stunTimer) {
        m_stunTimer = new QTimer(this);
        m_stunTimer->setSingleShot(true);
        connect(m_stunTimer, &QTimer::timeout, this, &Tunnel::onStunTimeout);
    }
    m_stunTimer->start(kStunWaitMs);
    const QByteArray request = stun::bindingRequest();
    // Bytes 8 to 19 of a STUN message are its transaction id. Ids of earlier servers stay listed,
    // so their late answers still match.
    m_stunTransactions.append(request.mid(8, 12));
    socket->writeDatagram(request, address, port);
}

void Tunnel::onStunTimeout()
{
    if (m_stunDone)
        return;
    ++m_stunIndex;
    queryStunServer();
}

// Returns true only for an answer to one of our requests. A late one still updates the public
// endpoint, but natReady is emitted only if discovery was still running.
bool Tunnel::handleStunResponse(const QByteArray& bytes)
{
    QHostAddress address;
    quint16 port = 0;
    if (!stun::parseBindingResponse(bytes, &address, &port))
        return false;
    // Only answers to our own requests count, a late one included.
    if (!m_stunTransactions.contains(bytes.mid(8, 12)))
        return false;
    m_publicAddress = address;
    m_publicPort = port;
    if (!m_stunDone) {
        m_stunDone = true;
        if (m_stunTimer)
            m_stunTimer->stop();
        emit natReady(address, port);
    }
    return true;
}

void Tunnel::endDiscovery()
{
    // Keeps natReady from being emitted again once an answer has ended discovery.
    if (m_stunDone)
        return;
    m_stunDone = true;
    if (m_stunTimer)
        m_stunTimer->stop();
    // Without an answer this reports whatever endpoint is already held, which may be a null
    // address and port 0.
    emit natReady(m_publicAddress, m_publicPort);
}
