/*
 * Turns UDP announcements into a bounded list of worlds that observers read directly from the
 * public field. start() binds the socket and starts the prune timer. From then on readDatagrams()
 * adds or refreshes entries as packets arrive, and prune() drops those that have gone quiet. The
 * signal changed() carries no data, so a receiver has to look at the list and the state fields
 * again. stop() empties the list, and start() may be called again afterwards.
 */
#include "lan/LanScanner.h"

#include <QDateTime>
#include <QNetworkDatagram>
#include <QUdpSocket>

namespace {

const QHostAddress kGroup(QStringLiteral("224.0.2.60"));

// The text between the first open marker and the first close marker; when
// the close marker starts before the open marker ends, all text after it.
QString between(const QString& text, int open, int openLength, int close)
{
    const int start = open + openLength;
    // For "[AD]25565[/AD]" start is 4 and close is 9, which gives the five characters "25565". For
    // "[/AD][AD]7" close is 0 and start is 9, so a length of close - start would be negative.
    if (close < start)
        return text.mid(start);
    return text.mid(start, close - start);
}

} // namespace

const QHostAddress& LanScanner::group()
{
    return kGroup;
}

LanScanner& LanScanner::instance()
{
    static LanScanner scanner;
    return scanner;
}

LanScanner::LanScanner()
    : m_prune(new QTimer(this))
{
    m_prune->setInterval(kPruneIntervalMs);
    connect(m_prune, &QTimer::timeout, this, &LanScanner::prune);
}

void LanScanner::start()
{
    if (listening)
        return;
    lastError.clear();
    m_socket = new QUdpSocket(this);
    // The socket is bound to IPv4 only, because Qt cannot join an IPv4 group on a dual-mode
    // socket. The share flags let other programs on this machine bind the same port.
    if (m_socket->bind(QHostAddress(QHostAddress::AnyIPv4), kPort,
                       QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint)) {
        m_socket->joinMulticastGroup(kGroup);   // without it only unicast arrives
        connect(m_socket, &QUdpSocket::readyRead, this, &LanScanner::readDatagrams);
        listening = true;
        m_prune->start();
    } else {
        lastError = QStringLiteral("无法监听局域网发现端口 4445");
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    emit changed();
}

void LanScanner::stop()
{
    m_prune->stop();
    if (m_socket) {
        m_socket->close();
        // A slot on changed() may call stop() while this socket's readyRead is still being
        // delivered, so deletion is left to the event loop.
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    listening = false;
    worlds.clear();
    emit changed();
}

bool LanScanner::parseAnnouncement(const QByteArray& payload, QString* motd, int* port)
{
    const int nul = payload.indexOf('\0');
    const QString text = QString::fromUtf8(nul < 0 ? payload : payload.left(nul));
    static const QString motdOpen = QStringLiteral("[MOTD]");
    static const QString motdClose = QStringLiteral("[/MOTD]");
    static const QString adOpen = QStringLiteral("[AD]");
    static const QString adClose = QStringLiteral("[/AD]");
    const int mo = text.indexOf(motdOpen);
    const int mc = text.indexOf(motdClose);
    const int ao = text.indexOf(adOpen);
    const int ac = text.indexOf(adClose);
    if (mo < 0 || mc < 0 || ao < 0 || ac < 0)
        return false;
    // Text that is not a number makes toInt() return 0, so the range check below rejects it too.
    // The outputs are written only on success.
    const int p = between(text, ao, adOpen.size(), ac).toInt();
    if (p <= 0 || p > 65535)
        return false;   // no such port: listing it would offer a world no one can reach
    *motd = between(text, mo, motdOpen.size(), mc);
    *port = p;
    return true;
}

void LanScanner::readDatagrams()
{
    // Read until nothing is pending, since Qt does not emit readyRead again for datagrams left
    // unread.
    while (m_socket && m_socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_socket->receiveDatagram();
        QString motd;
        int port = 0;
        if (!parseAnnouncement(datagram.data(), &motd, &port))
            continue;
        QHostAddress sender = datagram.senderAddress();
        bool ok = false;
        const quint32 v4 = sender.toIPv4Address(&ok);
        if (ok)
            sender = QHostAddress(v4);   // dotted text also for mapped senders
        const QString host = sender.toString();
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        bool known = false;
        // Host and port together identify a world; a changed motd updates its entry in place and
        // keeps its position.
        for (LanWorld& w : worlds) {
            if (w.port == port && w.host == host) {
                w.motd = motd;
                w.lastSeen = now;
                known = true;
                break;
            }
        }
        // The limit is tested after the search, so known worlds are still refreshed when the list
        // is full.
        if (!known && worlds.size() < kMaxWorlds)
            worlds.append({motd, host, port, now});
    }
    emit changed();
}

void LanScanner::prune()
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const int before = worlds.size();
    // Going backwards keeps the indexes still to be visited valid after a removal.
    for (int i = worlds.size() - 1; i >= 0; --i) {
        if (now - worlds.at(i).lastSeen > kMaxAgeMs)
            worlds.removeAt(i);
    }
    if (worlds.size() != before)
        emit changed();
}
