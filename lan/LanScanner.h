#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

class QUdpSocket;

// One world the game announces to the local network.
struct LanWorld {
    QString motd;      // as received, not trimmed
    QString host;      // sender's IPv4 address as text
    int port = 0;      // > 0, no upper bound applied
    qint64 lastSeen = 0;   // ms since the epoch
};

// Listens for the game's LAN world announcements ("[MOTD]…[/MOTD][AD]port[/AD]"
// on UDP 4445 and the multicast group 224.0.2.60) and keeps the worlds
// announced within the last 6 s, in the order first heard.
//
// Every announcement is outside input: the text ends at a NUL, markers may
// be missing or misplaced, and at most kMaxWorlds are kept so that a flood
// of announcements cannot grow the list; new ones wait until others age out.
//
// GUI thread only.
class LanScanner : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 kPort = 4445;
    static constexpr int kPruneIntervalMs = 3000;
    static constexpr qint64 kMaxAgeMs = 6000;
    static constexpr int kMaxWorlds = 64;
    static const QHostAddress& group();   // 224.0.2.60

    static LanScanner& instance();
    LanScanner();

    void start();
    void stop();

    QList<LanWorld> worlds;
    bool listening = false;
    QString lastError;

    // The world an announcement text describes; false when it is not one
    // (also when its port lies outside 1–65535).
    static bool parseAnnouncement(const QByteArray& payload, QString* motd, int* port);

signals:
    void changed();

private:
    void readDatagrams();
    void prune();

    QUdpSocket* m_socket = nullptr;
    QTimer* m_prune = nullptr;
};
