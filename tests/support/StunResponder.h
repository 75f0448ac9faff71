#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QTemporaryDir>

class QUdpSocket;

// A loopback STUN server (RFC 5389 binding) for tests, with fault switches.
// By default it answers every binding request with XOR-MAPPED-ADDRESS set to
// the sender's address and port, as a real server does; setMapped() makes it
// report another endpoint instead (to show the answer moved something).
//
//   StunResponder stun;                                   // 127.0.0.1, any port
//   stun.setFault(StunResponder::Fault::Silent);
//   env.pointServices({{"stunServers", QJsonArray{stun.hostPort()}}});
//
// Runs on the thread that made it.
class StunResponder : public QObject {
    Q_OBJECT
public:
    enum class Fault {
        None,
        Silent,             // never answers
        MappedAddress,      // the old MAPPED-ADDRESS attribute instead
        OtherAttributeFirst,// a 5-byte SOFTWARE attribute (padded to 8) first
        Ipv6Only,           // only an XOR-MAPPED-ADDRESS of the IPv6 family
        WrongTransaction,   // a well-formed answer to another transaction id
        Truncated,          // the answer cut inside its attribute
        Junk,               // 1 KiB of random bytes
    };

    explicit StunResponder(const QString& address = QStringLiteral("127.0.0.1"), QObject* parent = nullptr);

    quint16 port() const;
    QString hostPort() const;   // "127.0.0.1:PORT"
    void setFault(Fault fault) { m_fault = fault; }
    void setDelayMs(int ms) { m_delayMs = ms; }   // answer this late
    void setMapped(const QHostAddress& address, quint16 port);
    int requests() const { return m_requests; }
    // Makes this the only STUN server of the outside-services table (an
    // override file of its own), so no request leaves the machine.
    bool pointServicesHere();

    // A binding success response for the transaction with the given mapped
    // endpoint and layout (the same bytes the server sends).
    static QByteArray response(const QByteArray& transactionId, const QHostAddress& address, quint16 port,
                               Fault layout = Fault::None);

private:
    void onReadyRead();

    QUdpSocket* m_socket = nullptr;
    Fault m_fault = Fault::None;
    int m_delayMs = 0;
    QHostAddress m_mappedAddress;
    quint16 m_mappedPort = 0;
    int m_requests = 0;
    QTemporaryDir m_overrideDir;
};
