/*
 * Answers STUN binding requests on one loopback UDP socket and bends the answer by the chosen
 * fault. A datagram passes a header check, gets its endpoint from the sender or from setMapped,
 * and is laid out by `response`. Faults of layout are applied there; silence, a wrong id,
 * truncation and junk are applied around it in onReadyRead. The settings are read as each request
 * is handled, so set them before it arrives, and keep the owning thread's event loop running.
 */
#include "tests/support/StunResponder.h"

#include "foundation/OutsideServices.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkDatagram>
#include <QRandomGenerator>
#include <QTimer>
#include <QUdpSocket>
#include <QtEndian>

namespace {

// Sent as it stands in the header and XORed over an IPv4 address; its upper half, 0x2112, is XORed
// over the port.
constexpr quint32 kCookie = 0x2112A442;

void put16(QByteArray& b, quint16 v)
{
    char x[2];
    qToBigEndian<quint16>(v, x);
    b.append(x, 2);
}

void put32(QByteArray& b, quint32 v)
{
    char x[4];
    qToBigEndian<quint32>(v, x);
    b.append(x, 4);
}

} // namespace

StunResponder::StunResponder(const QString& address, QObject* parent)
    : QObject(parent)
    , m_socket(new QUdpSocket(this))
{
    m_socket->bind(QHostAddress(address), 0);
    connect(m_socket, &QUdpSocket::readyRead, this, &StunResponder::onReadyRead);
}

quint16 StunResponder::port() const
{
    return m_socket->localPort();
}

QString StunResponder::hostPort() const
{
    return QStringLiteral("%1:%2").arg(m_socket->localAddress().toString()).arg(port());
}

// Port 0 means no override: the address is then ignored and the sender's endpoint is reported.
void StunResponder::setMapped(const QHostAddress& address, quint16 port)
{
    m_mappedAddress = address;
    m_mappedPort = port;
}

// The attributes are built first because the header carries their total size: a plain IPv4 answer
// has 12 bytes of them after the 20-byte header, 32 in all. The id has to be 12 bytes long, as a
// shorter one would shorten the header.
QByteArray StunResponder::response(const QByteArray& transactionId, const QHostAddress& address, quint16 port,
                                   Fault layout)
{
    QByteArray attrs;
    if (layout == Fault::OtherAttributeFirst) {
        put16(attrs, 0x8022);   // SOFTWARE, 5 bytes, padded to 8
        // The length leaves out the padding, so a reader has to round 5 up to 8 to find the next
        // attribute.
        put16(attrs, 5);
        attrs.append("stand", 5);
        attrs.append(3, '\0');
    }
    if (layout == Fault::Ipv6Only) {
        put16(attrs, 0x0020);
        // One zero byte, the family, two port bytes and a 16-byte address, which is filler:
        // `address` is not used here.
        put16(attrs, 20);
        attrs.append('\0');
        attrs.append('\x02');
        put16(attrs, port ^ 0x2112);
        attrs.append(16, '\x01');
    } else {
        const bool xored = layout != Fault::MappedAddress;
        put16(attrs, xored ? 0x0020 : 0x0001);
        put16(attrs, 8);
        attrs.append('\0');
        attrs.append('\x01');
        put16(attrs, xored ? quint16(port ^ 0x2112) : port);
        put32(attrs, xored ? address.toIPv4Address() ^ kCookie : address.toIPv4Address());
    }
    QByteArray out;
    put16(out, 0x0101);
    put16(out, quint16(attrs.size()));
    put32(out, kCookie);
    out.append(transactionId.left(12));
    out.append(attrs);
    return out;
}

void StunResponder::onReadyRead()
{
    while (m_socket->hasPendingDatagrams()) {
        const QNetworkDatagram d = m_socket->receiveDatagram();
        const QByteArray request = d.data();
        // Anything shorter than a STUN header or of a type other than 0x0001 is dropped uncounted.
        if (request.size() < 20 || request.at(0) != 0 || request.at(1) != 1)
            continue;
        // Counted before the fault is looked at, so a test can see that a silent server was asked.
        ++m_requests;
        if (m_fault == Fault::Silent)
            continue;
        QByteArray transaction = request.mid(8, 12);
        if (m_fault == Fault::WrongTransaction)
            transaction[0] = char(transaction.at(0) ^ 0x5A);
        const QHostAddress mapped = m_mappedPort ? m_mappedAddress : QHostAddress(d.senderAddress().toIPv4Address());
        const quint16 mappedPort = m_mappedPort ? m_mappedPort : quint16(d.senderPort());
        QByteArray answer = response(transaction, mapped, mappedPort, m_fault);
        // The length fields stay as they were: a 32-byte answer shrinks to 29 but still announces
        // 12 bytes of attributes.
        if (m_fault == Fault::Truncated)
            answer.chop(3);
        if (m_fault == Fault::Junk) {
            answer = QByteArray(1024, Qt::Uninitialized);
            for (char& c : answer)
                c = char(QRandomGenerator::global()->bounded(256));
        }
        const QHostAddress to = d.senderAddress();
        const quint16 toPort = quint16(d.senderPort());
        if (m_delayMs > 0) {
            // The answer and target are copied, so later requests or settings do not change a
            // waiting answer; destroying the responder cancels it.
            QTimer::singleShot(m_delayMs, this, [this, answer, to, toPort] { m_socket->writeDatagram(answer, to, toPort); });
        } else {
            m_socket->writeDatagram(answer, to, toPort);
        }
    }
}

bool StunResponder::pointServicesHere()
{
    const QString path = m_overrideDir.filePath(QStringLiteral("services.json"));
    QFile file(path);
    const QJsonObject entries{{QStringLiteral("stunServers"), QJsonArray{hostPort()}}};
    if (!file.open(QIODevice::WriteOnly)
        || file.write(QJsonDocument(QJsonObject{{QStringLiteral("entries"), entries}}).toJson()) <= 0)
        return false;
    // Closed first so that the buffered JSON is in the file when loadOverrides reads it. The
    // folder goes away with this object, so the path in the environment is good only while the
    // responder lives.
    file.close();
    qputenv(services::kOverrideEnv, path.toLocal8Bit());
    return services::loadOverrides(path);
}
