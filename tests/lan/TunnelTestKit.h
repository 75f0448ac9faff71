#pragma once

// Helpers shared by the tunnel tests: a raw UDP peer that speaks the tunnel
// datagram format by hand, and waiting helpers. Everything on 127.0.0.1.

#include "lan/Tunnel.h"
#include "lan/TunnelDatagram.h"
#include "tests/support/StunResponder.h"
#include "tests/support/UdpMiddlebox.h"

#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QUdpSocket>

#include <functional>
#include <memory>

inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 10000)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

inline QByteArray testToken()
{
    return QByteArray("\x11\x22\x33\x44\x55\x66\x77\x88", 8);
}

inline QHostAddress loopback()
{
    return QHostAddress(QHostAddress::LocalHost);
}

// A silent STUN server on loopback that the tunnels of a test ask instead of
// the public ones: a member of every tunnel test object.
class StunStaysHome {
public:
    StunStaysHome()
    {
        m_server.setFault(StunResponder::Fault::Silent);
        m_ok = m_server.pointServicesHere();
    }
    bool isValid() const { return m_ok; }

private:
    StunResponder m_server;
    bool m_ok = false;
};

// A hand-driven tunnel endpoint on 127.0.0.1.
class RawPeer {
public:
    struct Received {
        TunnelDatagram d;
        QByteArray bytes;
    };

    RawPeer() { m_socket.bind(loopback(), 0); QObject::connect(&m_socket, &QUdpSocket::readyRead, [this] { drain(); }); }

    quint16 port() const { return m_socket.localPort(); }
    void setTarget(quint16 port) { m_target = port; }

    void sendRaw(const QByteArray& bytes) { m_socket.writeDatagram(bytes, loopback(), m_target); }
    void send(TunnelPacketType type, quint8 stream = 0, quint32 sequence = 0, const QByteArray& payload = QByteArray(),
              quint32 ack = 0, quint16 window = 512)
    {
        TunnelDatagram d;
        d.type = quint8(type);
        d.stream = stream;
        d.sequence = sequence;
        d.ack = ack;
        d.window = window;
        d.payload = payload;
        sendRaw(d.build());
    }
    void hello(const QByteArray& token = testToken()) { send(TunnelPacketType::Hello, 0, 0, token); }

    QList<Received>& received() { return m_received; }
    QList<TunnelDatagram> ofType(TunnelPacketType type) const
    {
        QList<TunnelDatagram> out;
        for (const Received& r : m_received) {
            if (r.d.type == quint8(type))
                out.append(r.d);
        }
        return out;
    }
    int count(TunnelPacketType type) const { return ofType(type).size(); }
    int junk() const { return m_junk; }
    void clear() { m_received.clear(); m_junk = 0; }
    bool waitFor(TunnelPacketType type, int n = 1, int timeoutMs = 10000)
    {
        return waitUntil([&] { return count(type) >= n; }, timeoutMs);
    }

private:
    void drain()
    {
        while (m_socket.hasPendingDatagrams()) {
            const QByteArray bytes = m_socket.receiveDatagram().data();
            Received r;
            r.bytes = bytes;
            if (TunnelDatagram::parse(bytes, &r.d) == TunnelDatagram::Check::Valid)
                m_received.append(r);
            else
                ++m_junk;
        }
    }

    QUdpSocket m_socket;
    quint16 m_target = 0;
    QList<Received> m_received;
    int m_junk = 0;
};

// A tunnel connected to a raw peer: the peer says Hello with the token and
// the tunnel answers. Returns false when the link did not come up.
inline bool connectToRaw(Tunnel& tunnel, RawPeer& raw, int mode)
{
    if (!tunnel.open(mode, 0))
        return false;
    raw.setTarget(tunnel.localPort());
    tunnel.connectPeer(loopback(), raw.port(), testToken());
    raw.hello();
    return waitUntil([&] { return tunnel.state() == Tunnel::Connected && raw.count(TunnelPacketType::HelloAck) > 0; });
}

// Opens both tunnels (when not yet open) and joins them through the
// middlebox: a is its side A, b its side B.
inline bool joinThrough(UdpMiddlebox& box, Tunnel& a, int modeA, Tunnel& b, int modeB)
{
    if ((a.localPort() == 0 && !a.open(modeA, 0)) || (b.localPort() == 0 && !b.open(modeB, 0)))
        return false;
    box.setEndpointA(loopback(), a.localPort());
    box.setEndpointB(loopback(), b.localPort());
    a.connectPeer(box.address(), box.portForA(), testToken());
    b.connectPeer(box.address(), box.portForB(), testToken());
    return waitUntil([&] { return a.state() == Tunnel::Connected && b.state() == Tunnel::Connected; });
}

// Writes the bytes and waits for the same bytes to come back.
inline bool echoes(QTcpSocket& s, const QByteArray& bytes, int timeoutMs = 20000)
{
    s.write(bytes);
    QByteArray got;
    const bool ok = waitUntil([&] {
        got += s.readAll();
        return got.size() >= bytes.size();
    }, timeoutMs);
    return ok && got == bytes;
}

// A local connection to the guest's forward port, or null.
inline std::unique_ptr<QTcpSocket> localTo(Tunnel& guest)
{
    auto s = std::make_unique<QTcpSocket>();
    s->connectToHost(loopback(), guest.forwardPort());
    if (!s->waitForConnected(5000))
        return nullptr;
    return s;
}
