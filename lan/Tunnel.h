#pragma once

#include "lan/HostAddressMetaType.h"
#include "lan/TunnelDatagram.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <map>
#include <memory>

class QTcpServer;
class QTcpSocket;
class QUdpSocket;

// The UDP tunnel between a host's and a guest's launcher: one UDP socket per
// side, hole punching with hello datagrams carrying the room's punch token,
// and a small reliable ordered transport (sequenced Data, cumulative Acks,
// resends with growing intervals, a 512-slot reorder buffer, Ping/Pong
// keep-alive) that carries the game's TCP connections as streams.
//
// On the guest, the game connects to a forward port on 127.0.0.1; each
// connection becomes a stream with an 8-bit id. On the host, the first Data
// of an unknown id dials the game's LAN port on 127.0.0.1.
//
// Everything runs on the owning (GUI) thread, driven by socket signals and a
// 20 ms timer. Every datagram from the network is outside input: sizes, ids
// and counts are checked before use, and nothing a peer sends grows memory
// past the fixed limits below.
class Tunnel : public QObject {
    Q_OBJECT
public:
    using PacketType = TunnelPacketType;
    enum State { Ready = 0, Punching = 1, Connected = 2, Failed = 3, Closed = 4 };

    // Limits of the transport.
    static constexpr int kReorderSlots = 512;
    static constexpr int kMaxInFlight = 256;
    static constexpr int kReadPauseBytes = 512 * 1024;   // readyRead stops topping up
    static constexpr int kTickReadBytes = 256 * 1024;    // the tick tops up below this
    static constexpr int kSocketReadChunk = 64 * 1024;   // one read of a local socket

    explicit Tunnel(QObject* parent = nullptr);
    ~Tunnel() override;

    // Binds the UDP socket (0 = any port) and starts endpoint discovery.
    // mode: 0 host, 1 guest.
    bool open(int mode, quint16 localPort = 0, QString* error = nullptr);
    // Starts punching towards the peer with the room's 8-byte token.
    void connectPeer(const QHostAddress& address, quint16 port, const QByteArray& token);
    // Another endpoint of the same peer that gets the same hellos while punching.
    void addPunchTarget(const QHostAddress& address, quint16 port);
    // Tells a connected peer, drops streams and sockets; Closed unless Ready.
    void close();

    int state() const { return m_state; }
    QString stateText() const { return m_stateText; }
    int mode() const { return m_mode; }
    quint16 localPort() const;
    QString peerText() const;
    QHostAddress peerAddress() const { return m_peerAddress; }
    quint16 peerPort() const { return m_peerPort; }
    // Milliseconds since the last accepted datagram of the current peer.
    qint64 silentMs() const;

    QHostAddress publicAddress() const { return m_publicAddress; }
    quint16 publicPort() const { return m_publicPort; }
    // After a port mapping: port 0 is ignored, a null address keeps the old one.
    void setPublicEndpoint(const QHostAddress& address, quint16 port);

    quint16 forwardPort() const { return m_forwardPort; }
    // Guest: why the host's game did not take the last connection (the host
    // ended a stream before any byte of its game came back); empty once the
    // game answers, and at the start of every room.
    QString hostGameProblem() const { return m_hostGameProblem; }
    quint16 gamePort() const { return m_gamePort; }
    void setGamePort(quint16 port) { m_gamePort = port; }

    // Simulated loss of first transmissions, in percent (self-test).
    int lossPercent() const { return m_lossPercent; }
    void setLossPercent(int percent) { m_lossPercent = qBound(0, percent, 100); }

    // For tests: one factor for every duration of the link (hellos, time-outs,
    // resends, pings, stats, the tick), set before open().
    void setTimeScale(double factor);
    // For tests: live streams, Data awaiting acknowledgement, and the largest
    // outbound buffer any stream has held.
    int streamCount() const { return int(m_streams.size()); }
    int unackedCount() const { return int(m_unacked.size()); }
    int peakOutbound() const { return m_peakOutbound; }

signals:
    void stateChanged(int state, QString text);
    void stats(qulonglong up, qulonglong down, int rttMs);
    void logLine(QString text);
    void natReady(QHostAddress address, ushort port);
    void failed(QString reason);
    void hostGameProblemChanged();

private:
    struct Stream {
        QTcpSocket* socket = nullptr;
        quint8 id = 0;
        quint64 serial = 0;       // tells apart streams that reuse an id
        QByteArray outbound;      // bytes from the local socket, from outPos on
        int outPos = 0;
        QByteArray inbound;       // bytes from the peer while the dial connects
        bool dialled = false;     // the host's connection to the game port
        bool dialUp = false;      // ... and it has connected
        bool localEnded = false;  // local socket gone: send the tail, then Close
        bool peerEnded = false;   // peer closed while the dial was connecting
        bool crossed = false;     // bytes of it travelled over the link
        bool answered = false;    // bytes of it came from the peer
        int unacked = 0;          // its Data awaiting acknowledgement

        int outboundSize() const { return outbound.size() - outPos; }
    };
    struct Unacked {
        QByteArray bytes;
        qint64 lastSend = 0;
        int tries = 0;
        quint8 stream = 0;
        quint64 serial = 0;
    };
    struct Endpoint {
        QHostAddress address;
        quint16 port = 0;
    };

    // Link
    void setState(int state, const QString& text);
    void onDatagrams();
    void handlePacket(const TunnelDatagram& d, const QHostAddress& from, quint16 fromPort);
    void handleHello(const TunnelDatagram& d, const QHostAddress& from, quint16 fromPort);
    void handleData(const TunnelDatagram& d);
    void handleAck(const TunnelDatagram& d);
    void startOver(const QHostAddress& address, quint16 port);
    void resetLink();
    void becomeConnected();
    void tick();
    bool resend(qint64 now);
    void sendControl(PacketType type, quint8 stream, const QByteArray& payload = QByteArray());
    void sendData(Stream& stream, const QByteArray& payload);
    void sendAck() { sendControl(PacketType::Ack, 0); }
    void sendHellos();
    QByteArray buildDatagram(PacketType type, quint8 stream, quint32 sequence, const QByteArray& payload) const;
    bool writeDatagram(const QByteArray& bytes, const QHostAddress& address, quint16 port, bool simulateLoss);
    bool isPeer(const QHostAddress& address, quint16 port) const;
    qint64 scaled(qint64 ms) const;
    static qint64 nowMs();

    // Endpoint discovery
    void queryStunServer();
    void sendStunRequest(QUdpSocket* socket, const QHostAddress& address, quint16 port);
    void onStunTimeout();
    bool handleStunResponse(const QByteArray& bytes);
    void endDiscovery();

    // Streams
    void openListener();
    void onLocalConnection();
    Stream* addStream(quint8 id, QTcpSocket* socket);
    void removeStream(quint8 id, bool tellPeer);
    void dropStreams(bool crossedOnly);
    void releaseSocket(QTcpSocket* socket, bool graceful);
    void watchSocket(Stream& stream);
    void onLocalReadyRead(quint8 id, QTcpSocket* socket);
    void onLocalDisconnected(quint8 id, QTcpSocket* socket);
    void onDialConnected(quint8 id, QTcpSocket* socket);
    void onDialError(quint8 id, QTcpSocket* socket);
    void readLocalSockets();
    void appendOutbound(Stream& stream);
    void pump();
    void finishTails();
    void deliver(quint8 id, const QByteArray& bytes);
    void onPeerEndedStream(quint8 id);
    void setHostGameProblem(const QString& text);
    void sendCloseTimes3(quint8 id);
    Stream* findStream(quint8 id, QTcpSocket* socket = nullptr);

    int m_mode = 1;
    int m_state = Ready;
    QString m_stateText;
    QUdpSocket* m_socket = nullptr;
    QTimer m_tick;
    double m_timeScale = 1.0;

    QHostAddress m_publicAddress;
    quint16 m_publicPort = 0;
    QHostAddress m_peerAddress;
    quint16 m_peerPort = 0;
    Endpoint m_target;                 // connectPeer's own target
    QList<Endpoint> m_extraTargets;    // addPunchTarget
    QByteArray m_token;

    quint32 m_nextSend = 0;
    std::map<quint32, Unacked> m_unacked;
    quint32 m_highestAck = 0;
    int m_duplicateAcks = 0;
    quint16 m_peerWindow = 256;
    quint32 m_receiveNext = 0;
    std::map<quint32, QByteArray> m_outOfOrder;
    qint64 m_lastReceive = 0;
    qint64 m_lastPing = 0;
    qint64 m_pingSent = 0;
    qint64 m_rtt = 0;
    int m_helloCount = 0;
    qint64 m_punchStart = 0;
    quint64 m_bytesUp = 0;
    quint64 m_bytesDown = 0;
    qint64 m_lastStats = 0;
    int m_lossPercent = 0;

    std::map<quint8, std::unique_ptr<Stream>> m_streams;
    QHash<quint8, qint64> m_endedAt;   // id -> when its stream ended
    quint64 m_nextSerial = 1;
    quint8 m_lastStreamId = 1;
    QTcpServer* m_listener = nullptr;
    quint16 m_forwardPort = 0;
    quint16 m_gamePort = 25565;
    QList<QPointer<QTcpSocket>> m_closing;   // flushing before they go
    int m_peakOutbound = 0;
    QString m_hostGameProblem;

    int m_stunIndex = 0;
    bool m_stunDone = true;
    QTimer* m_stunTimer = nullptr;
    QList<QByteArray> m_stunTransactions;
};
