#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QTcpServer>

class QTcpSocket;

// A loopback stand-in for an ntfy-compatible publish/subscribe relay, on the
// thread that made it (HTTP/1.1, optionally TLS with the test CA):
//
//   GET  /<topic>/sse?since=<unix s>   a held-open event stream: an "open"
//                                      event, the cached messages of the
//                                      topic from `since` on, then every new
//                                      one, and "keepalive" events on request
//   PUT  /<topic>   (also POST)        publishes the body as a message to
//                                      every stream of the topic and caches it
//
// Events are written as real ntfy writes them:
//   event: message
//   data: {"id":"…","time":1700000000,"event":"message","topic":"…","message":"…"}
//
// Fault switches: refuse streams after their head (close at once), fail
// publishes with a status, and write any raw bytes to the open streams.
class NtfyRelay : public QTcpServer {
    Q_OBJECT
public:
    struct Request {
        QByteArray method;
        QByteArray target;    // path and query as sent
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        qint64 atMs = 0;      // when it arrived (ms since epoch)
        QByteArray header(const QByteArray& name) const;
    };

    explicit NtfyRelay(bool tls = false, const QString& address = QStringLiteral("127.0.0.1"),
                       QObject* parent = nullptr, quint16 port = 0);
    ~NtfyRelay() override;

    QString origin() const;   // "http://127.0.0.1:PORT" or "https://…"
    QList<Request> requests() const { return m_requests; }
    QList<Request> requestsOf(const QByteArray& method) const;
    int openStreams() const;

    // Streams are closed right after their head (the relay "drops" them).
    void setCloseStreams(bool on) { m_closeStreams = on; }
    // Publishes answer with this status instead of 200 (0 = normal).
    void setPublishStatus(int status) { m_publishStatus = status; }
    // Writes bytes to every open stream of the topic as they are.
    void sendRaw(const QByteArray& topic, const QByteArray& bytes);
    // A message event with the given body, as a publish would make it.
    void sendMessage(const QByteArray& topic, const QByteArray& message);
    void sendKeepalive(const QByteArray& topic);
    // Ends every open stream.
    void closeAll();

protected:
    void incomingConnection(qintptr handle) override;

private:
    struct Client {
        QPointer<QTcpSocket> socket;
        QByteArray buffer;
        QByteArray streamTopic;   // set once it holds an event stream
    };
    struct Cached {
        qint64 time;
        QByteArray event;
    };
    void onData(Client* c);
    void handle(Client* c, const Request& r);
    QByteArray event(const QByteArray& type, const QByteArray& topic, const QByteArray& message, qint64 time);

    bool m_tls = false;
    QList<Client*> m_clients;
    QList<Request> m_requests;
    QHash<QByteArray, QList<Cached>> m_cache;
    bool m_closeStreams = false;
    int m_publishStatus = 0;
    int m_nextId = 1;
};
