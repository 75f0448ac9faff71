#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QTimer>

#include <functional>

class QUdpSocket;

// A loopback UDP middlebox between two endpoints A and B, standing in for the
// internet between two launchers. A sends to portForA() and the datagram
// leaves portForB() towards B; B sends to portForB() and it reaches A from
// portForA(). Per direction it can drop, duplicate, hold back (reorder) and
// delay datagrams, or block them all; it can also inject junk datagrams that
// appear to come from the other side. It counts what it sees, by the tunnel
// datagram type (byte 2 of datagrams that start with "KX").
//
//   UdpMiddlebox box;
//   box.setEndpointA(QHostAddress::LocalHost, a.localPort());
//   box.setEndpointB(QHostAddress::LocalHost, b.localPort());
//   box.from(UdpMiddlebox::FromA).dropPercent = 10;
//   a.connectPeer(box.address(), box.portForA(), token);
//
// Runs on the thread that made it (the test's GUI thread).
class UdpMiddlebox : public QObject {
    Q_OBJECT
public:
    enum Side { FromA = 0, FromB = 1 };

    struct Switches {
        int dropPercent = 0;
        int duplicatePercent = 0;
        int reorderPercent = 0;   // held back until the next datagram (or 50 ms)
        int minDelayMs = 0;
        int maxDelayMs = 0;       // uniform delay in [min, max]
        bool blocked = false;     // drop everything
    };
    struct Counters {
        int received = 0;
        int forwarded = 0;
        int dropped = 0;
        int duplicated = 0;
        int byType[256] = {};
    };

    explicit UdpMiddlebox(const QString& address = QStringLiteral("127.0.0.1"), QObject* parent = nullptr);
    ~UdpMiddlebox() override;

    bool isValid() const;
    QHostAddress address() const { return m_address; }
    quint16 portForA() const;
    quint16 portForB() const;
    void setEndpointA(const QHostAddress& address, quint16 port);
    void setEndpointB(const QHostAddress& address, quint16 port);

    Switches& from(Side side) { return m_switches[side]; }
    const Counters& counters(Side side) const { return m_counters[side]; }
    void resetCounters();

    // Decides per datagram, before the switches: false drops it.
    void setFilter(std::function<bool(Side, const QByteArray&)> keep) { m_filter = std::move(keep); }
    // Sees every datagram as it arrives, before any switch.
    void setObserver(std::function<void(Side, const QByteArray&)> see) { m_observer = std::move(see); }

    // Sends count junk datagrams towards the endpoint opposite `side`, from
    // the port that side's traffic leaves by. Half of them start with "KX".
    void sendJunk(Side side, int count);
    // Keeps sending a few junk datagrams both ways every interval (0 = off).
    void setJunkEvery(int intervalMs);

private:
    void onReadyRead(Side side);
    void forward(Side side, const QByteArray& bytes);
    void emitNow(Side side, const QByteArray& bytes);

    QHostAddress m_address;
    QUdpSocket* m_sockets[2] = {nullptr, nullptr};
    QHostAddress m_endpointAddress[2];
    quint16 m_endpointPort[2] = {0, 0};
    Switches m_switches[2];
    Counters m_counters[2];
    QByteArray m_held[2];
    QTimer m_junkTimer;
    std::function<bool(Side, const QByteArray&)> m_filter;
    std::function<void(Side, const QByteArray&)> m_observer;
};
