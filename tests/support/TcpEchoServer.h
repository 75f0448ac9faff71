#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

// A loopback TCP server that plays a game's LAN port in tunnel tests: it
// echoes every byte back on the connection it came from, or, with a reply,
// answers the first bytes of a connection with it (and then closes when
// asked to, as a server that answers one request).
// Runs on the thread that made it.
class TcpEchoServer : public QObject {
    Q_OBJECT
public:
    explicit TcpEchoServer(QObject* parent = nullptr);

    bool isListening() const { return m_server.isListening(); }
    quint16 port() const { return m_server.serverPort(); }
    // Sent once on each connection when its first bytes arrive; with
    // closeAfter the connection then ends.
    void setReply(const QByteArray& bytes, bool closeAfter);
    void setEcho(bool on) { m_echo = on; }
    // Off: received() stays empty (long benchmarks).
    void setRecording(bool on) { m_recording = on; }

    int accepted() const { return m_accepted; }
    // Connections still open, in order of acceptance (closed ones are null).
    QList<QPointer<QTcpSocket>> connections() const { return m_connections; }
    int openConnections() const;
    // Bytes received on each connection, in order of acceptance.
    QList<QByteArray> received() const { return m_received; }

private:
    QTcpServer m_server;
    QByteArray m_reply;
    bool m_closeAfter = false;
    bool m_echo = true;
    bool m_recording = true;
    int m_accepted = 0;
    QList<QPointer<QTcpSocket>> m_connections;
    QList<QByteArray> m_received;
};
