/*
 * Relays datagrams between two endpoints through a pair of UDP sockets, one facing each endpoint.
 * An arriving datagram is counted, shown to the observer, judged by the filter, and then dropped,
 * doubled, held or delayed by the switches of its direction before it leaves through the other
 * socket. Junk skips all of that and goes straight to the sending step. Delays run on timers, so
 * the owning thread needs a running event loop.
 */
#include "tests/support/UdpMiddlebox.h"

#include <QNetworkDatagram>
#include <QRandomGenerator>
#include <QUdpSocket>

namespace {

bool chance(int percent)
{
    // bounded(100) yields 0 to 99, so 100 percent always hits, and 0 returns before a random
    // number is drawn.
    return percent > 0 && int(QRandomGenerator::global()->bounded(100)) < percent;
}

} // namespace

UdpMiddlebox::UdpMiddlebox(const QString& address, QObject* parent)
    : QObject(parent)
    , m_address(address)
{
    for (int side = 0; side < 2; ++side) {
        m_sockets[side] = new QUdpSocket(this);
        // Port 0 lets the system choose a free port. After a failed bind localPort() stays 0,
        // which is what isValid() tests.
        if (!m_sockets[side]->bind(m_address, 0))
            continue;
        m_sockets[side]->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 1 << 20);
        connect(m_sockets[side], &QUdpSocket::readyRead, this, [this, side] { onReadyRead(Side(side)); });
    }
    connect(&m_junkTimer, &QTimer::timeout, this, [this] {
        sendJunk(FromA, 3);
        sendJunk(FromB, 3);
    });
}

UdpMiddlebox::~UdpMiddlebox() = default;

bool UdpMiddlebox::isValid() const
{
    return m_sockets[0]->localPort() != 0 && m_sockets[1]->localPort() != 0;
}

quint16 UdpMiddlebox::portForA() const
{
    return m_sockets[FromA]->localPort();
}

quint16 UdpMiddlebox::portForB() const
{
    return m_sockets[FromB]->localPort();
}

void UdpMiddlebox::setEndpointA(const QHostAddress& address, quint16 port)
{
    m_endpointAddress[FromA] = address;
    m_endpointPort[FromA] = port;
}

void UdpMiddlebox::setEndpointB(const QHostAddress& address, quint16 port)
{
    m_endpointAddress[FromB] = address;
    m_endpointPort[FromB] = port;
}

void UdpMiddlebox::resetCounters()
{
    m_counters[0] = Counters();
    m_counters[1] = Counters();
}

void UdpMiddlebox::setJunkEvery(int intervalMs)
{
    if (intervalMs <= 0)
        m_junkTimer.stop();
    else
        m_junkTimer.start(intervalMs);
}

void UdpMiddlebox::onReadyRead(Side side)
{
    QUdpSocket* socket = m_sockets[side];
    // Drains the socket completely, since readyRead is not emitted again while datagrams are left
    // unread.
    while (socket->hasPendingDatagrams()) {
        const QNetworkDatagram d = socket->receiveDatagram();
        const QByteArray bytes = d.data();
        Counters& c = m_counters[side];
        ++c.received;
        // The cast to quint8 keeps type bytes of 0x80 and above from becoming negative indexes.
        if (bytes.size() >= 3 && bytes.at(0) == 'K' && bytes.at(1) == 'X')
            ++c.byType[quint8(bytes.at(2))];
        if (m_observer)
            m_observer(side, bytes);
        if (m_filter && !m_filter(side, bytes)) {
            ++c.dropped;
            continue;
        }
        forward(side, bytes);
    }
}

void UdpMiddlebox::forward(Side side, const QByteArray& bytes)
{
    const Switches& s = m_switches[side];
    Counters& c = m_counters[side];
    if (s.blocked || chance(s.dropPercent)) {
        ++c.dropped;
        return;
    }
    const int copies = chance(s.duplicatePercent) ? 2 : 1;
    if (copies == 2)
        ++c.duplicated;
    for (int i = 0; i < copies; ++i) {
        // One datagram per direction can be held. When the first of two copies is held, the second
        // finds the slot taken, goes out and then releases the first.
        if (chance(s.reorderPercent) && m_held[side].isNull()) {
            m_held[side] = bytes;
            QTimer::singleShot(50, this, [this, side] {
                if (!m_held[side].isNull()) {
                    emitNow(side, m_held[side]);
                    m_held[side] = QByteArray();
                }
            });
            continue;
        }
        const int span = s.maxDelayMs - s.minDelayMs;
        // With 10 and 30 ms the span is 20, bounded(21) adds 0 to 20, and the delay is 10 to 30
        // ms. A maximum below the minimum leaves just the minimum.
        const int delay = s.minDelayMs + (span > 0 ? int(QRandomGenerator::global()->bounded(span + 1)) : 0);
        if (delay > 0)
            QTimer::singleShot(delay, this, [this, side, bytes] { emitNow(side, bytes); });
        else
            emitNow(side, bytes);
        if (!m_held[side].isNull()) {
            emitNow(side, m_held[side]);
            m_held[side] = QByteArray();
        }
    }
}

void UdpMiddlebox::emitNow(Side side, const QByteArray& bytes)
{
    // Traffic from A leaves by B's port towards B, and the other way round.
    const int to = side == FromA ? FromB : FromA;
    // Port 0 means that the endpoint was not set yet; the datagram vanishes without counting as
    // forwarded.
    if (m_endpointPort[to] == 0)
        return;
    m_sockets[to]->writeDatagram(bytes, m_endpointAddress[to], m_endpointPort[to]);
    ++m_counters[side].forwarded;
}

void UdpMiddlebox::sendJunk(Side side, int count)
{
    auto* rng = QRandomGenerator::global();
    for (int i = 0; i < count; ++i) {
        QByteArray junk(int(rng->bounded(1, 1400)), Qt::Uninitialized);
        for (char& ch : junk)
            ch = char(rng->bounded(256));
        if (i % 2 == 0 && junk.size() >= 2) {
            junk[0] = 'K';
            junk[1] = 'X';
            // For a datagram of 320 bytes the length is 300, or 0x012C, stored low byte first as
            // 0x2C and 0x01.
            if (junk.size() >= 20 && i % 4 == 0) {
                // A plausible header: the length field matches, only the checksum is wrong.
                const int length = junk.size() - 20;
                junk[14] = char(length & 0xFF);
                junk[15] = char(length >> 8);
            }
        }
        emitNow(side, junk);
    }
}
