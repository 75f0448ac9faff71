#pragma once

#include "lan/HostAddressMetaType.h"

#include <QByteArray>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QTimer>

class QNetworkReply;

// The room's signalling client: both sides of a room meet on a topic of an
// ntfy-compatible relay (an event stream to read, PUT to publish). Each
// publishes its public and LAN endpoints as a small JSON message scrambled
// with the room key, repeats it a few times, and reports every new peer of
// the other role with peerFound.
//
// The relay is unauthenticated by design: the room key derives from the id
// that the topic carries, so the scrambling only keeps casual readers out.
// Everything a message says is checked before it is believed.
//
// Runs on the owning (GUI) thread with asynchronous requests.
class Signal : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxLineBytes = 64 * 1024;   // a message is under 1 KiB

    explicit Signal(QObject* parent = nullptr);
    ~Signal() override;

    // Trimmed, trailing "/" removed; a blank text keeps the current server.
    void setServer(const QString& base);
    QString server() const { return m_server; }

    // Enters the room's topic with role "host" or "guest".
    void join(const QString& code, const QString& role, const QString& name);
    // Stores the endpoints to publish and starts publishing when the port is not 0.
    void setEndpoints(const QHostAddress& address, quint16 port, const QHostAddress& lanAddress, quint16 lanPort);
    void stop();

    bool isActive() const { return m_active; }
    qint64 since() const { return m_since; }
    bool peerSeen() const { return m_peerSeen; }
    QString lastPeerKey() const { return m_lastPeerKey; }
    int backoffMs() const { return m_backoff; }
    int bufferedBytes() const { return m_lineBuffer.size(); }   // for tests

    // XOR with a position byte (a fixed linear function of the index) and
    // the room key; applying it twice gives the input back.
    static QByteArray scramble(const QByteArray& bytes, const QByteArray& roomKey);
    // "o1:" + base64url(scramble(compact JSON)), the body of one publish.
    static QByteArray encodeMessage(const QByteArray& json, const QByteArray& roomKey);

signals:
    void peerFound(QHostAddress address, ushort port, QHostAddress lanAddress, ushort lanPort, QString role,
                   QString name);
    void status(QString text);

private:
    void subscribe();
    void dropStream();
    void onStreamData();
    void onStreamFinished();
    void handleLine(const QByteArray& line);
    void publish();
    void onRepublishTimer();
    QNetworkRequest request(const QUrl& url) const;

    QNetworkAccessManager m_network;
    QNetworkReply* m_stream = nullptr;
    QTimer m_republish;
    QTimer m_reconnect;
    QString m_server;
    QString m_code;
    QByteArray m_topic;
    QString m_role;
    QString m_name;
    QByteArray m_roomKey;
    QByteArray m_lineBuffer;
    bool m_skippingLine = false;   // inside an over-long line, until its newline
    QHostAddress m_ownAddress;
    quint16 m_ownPort = 0;
    QHostAddress m_lanAddress;
    quint16 m_lanPort = 0;
    qint64 m_since = 0;
    int m_remainingRepublishes = 0;
    int m_backoff = 1500;
    bool m_active = false;
    bool m_peerSeen = false;
    QString m_lastPeerKey;
};
