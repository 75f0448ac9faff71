/*
 * Accepts loopback connections and serves them from signal handlers, so the owning thread has to
 * run its event loop. Each connection gets an index on acceptance that ties its socket to its
 * recorded bytes.
 */
#include "tests/support/TcpEchoServer.h"

TcpEchoServer::TcpEchoServer(QObject* parent)
    : QObject(parent)
{
    m_server.listen(QHostAddress(QHostAddress::LocalHost), 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* s = m_server.nextPendingConnection()) {
            const int index = m_accepted++;
            // Entries are added to both lists together and never removed, so `index` stays right
            // after a connection closes.
            m_connections.append(s);
            m_received.append(QByteArray());
            connect(s, &QTcpSocket::readyRead, this, [this, s, index] {
                const QByteArray bytes = s->readAll();
                const bool first = !s->property("answered").toBool();
                if (m_recording)
                    m_received[index].append(bytes);
                if (m_echo)
                    s->write(bytes);
                // The mark is set only when a reply goes out, so bytes that came before setReply
                // do not use it up. With echo on, the echo precedes the reply.
                if (first && !m_reply.isEmpty()) {
                    s->setProperty("answered", true);
                    s->write(m_reply);
                    if (m_closeAfter)
                        s->disconnectFromHost();
                }
            });
            // Deletion turns the QPointer in m_connections null.
            connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        }
    });
}

void TcpEchoServer::setReply(const QByteArray& bytes, bool closeAfter)
{
    m_reply = bytes;
    m_closeAfter = closeAfter;
}

int TcpEchoServer::openConnections() const
{
    int n = 0;
    for (const QPointer<QTcpSocket>& s : m_connections) {
        if (s && s->state() == QAbstractSocket::ConnectedState)
            ++n;
    }
    return n;
}
