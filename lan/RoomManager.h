#pragma once

#include "lan/HostAddressMetaType.h"

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTimer>

class Signal;
class Tunnel;
namespace upnp {
class Mapper;
}

// The process-wide owner of the built-in rooms: one tunnel, one signalling
// client and one port mapper for the life of the process. A host opens a
// room for the game's LAN world and gets a code to share; a guest joins by
// that code. The manager decides when the own endpoint is published and
// which of the peer's endpoints the tunnel punches towards, and reports
// everything through changed() and logLine().
//
// GUI thread only.
class RoomManager : public QObject {
    Q_OBJECT
public:
    enum Role { None = 0, Host = 1, Guest = 2 };

    // A live link keeps its peer while the peer was heard this recently.
    static constexpr qint64 kLiveLinkMs = 15000;
    static constexpr int kPublishFallbackMs = 4000;
    static constexpr int kUpnpLimitMs = 4500;

    // Every test and the program use the one instance; a test may build its
    // own manager as the other side of a room.
    static RoomManager& instance();
    explicit RoomManager(QObject* parent = nullptr);
    ~RoomManager() override;

    bool host(const QString& roomName, quint16 gamePort, QString* error = nullptr);
    bool join(const QString& typedCode, const QString& playerName, QString* error = nullptr);
    void leave();

    QString signalServer() const;
    void setSignalServer(const QString& base);

    int role() const { return m_role; }
    // Host: display form (XXXX-XXXX); guest: canonical form (8 characters).
    QString roomCode() const { return m_roomCode; }
    QString roomName() const { return m_roomName; }
    QString playerName() const { return m_playerName; }
    quint16 gamePort() const { return m_gamePort; }
    bool natPublished() const { return m_natPublished; }
    int generation() const { return m_generation; }
    Tunnel* tunnel() const { return m_tunnel; }
    Signal* signalClient() const { return m_signal; }
    upnp::Mapper* mapper() const { return m_mapper; }

    // The first private IPv4 address of an up, non-loopback, non-point-to-
    // point interface; null when there is none.
    static QHostAddress lanAddress();
    // An address of an up, non-loopback interface in the same /16 as peer.
    static bool sharesSegment(const QHostAddress& peerLan);

signals:
    void changed();
    void logLine(QString text);

private:
    struct PeerReport {
        QHostAddress address;
        quint16 port = 0;
        QHostAddress lanAddress;
        quint16 lanPort = 0;
        bool valid = false;
    };

    void reset();
    void publishSelf();
    void onNatReady(const QHostAddress& address, quint16 port);
    void onUpnpMapped(quint16 externalPort, const QHostAddress& externalIp);
    void onPeerFound(const QHostAddress& address, quint16 port, const QHostAddress& lanAddr, quint16 lanPort);
    void punch(const PeerReport& peer);
    void checkKeptReport();
    void startPublishFallback();

    Tunnel* m_tunnel = nullptr;
    upnp::Mapper* m_mapper = nullptr;
    Signal* m_signal = nullptr;
    int m_role = None;
    QString m_roomCode;
    QString m_roomName;
    QString m_playerName = QStringLiteral("Steve");
    quint16 m_gamePort = 0;
    bool m_natPublished = false;
    int m_generation = 0;
    PeerReport m_kept;       // a report held back while a live link plays
    QTimer m_keptCheck;
};
