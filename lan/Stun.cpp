/*
 * Builds a STUN binding request and reads the public IPv4 endpoint out of a reply. It keeps no
 * state and leaves sending and receiving to the caller.
 */
#include "lan/Stun.h"

#include "foundation/OutsideServices.h"

#include <QRandomGenerator>
#include <QtEndian>

namespace stun {
namespace {

constexpr quint32 kMagicCookie = 0x2112A442;

} // namespace

QByteArray bindingRequest()
{
    QByteArray out(20, '\0');
    uchar* p = reinterpret_cast<uchar*>(out.data());
    qToBigEndian<quint16>(0x0001, p);
    qToBigEndian<quint16>(0, p + 2);
    qToBigEndian<quint32>(kMagicCookie, p + 4);
    for (int i = 8; i < 20; ++i)
        p[i] = uchar(QRandomGenerator::global()->generate());
    return out;
}

bool parseBindingResponse(const QByteArray& datagram, QHostAddress* address, quint16* port)
{
    const uchar* p = reinterpret_cast<const uchar*>(datagram.constData());
    if (datagram.size() < 20 || p[0] != 0x01 || p[1] != 0x01 || qFromBigEndian<quint32>(p + 4) != kMagicCookie)
        return false;
    // The declared length excludes the 20-byte header. The smaller of it and the received size
    // bounds every read below.
    const int usable = qMin(datagram.size(), 20 + int(qFromBigEndian<quint16>(p + 2)));
    if (usable <= 23)
        return false;
    int offset = 20;
    while (offset + 4 <= usable) {
        const quint16 type = qFromBigEndian<quint16>(p + offset);
        const int length = qFromBigEndian<quint16>(p + offset + 2);
        const int value = offset + 4;
        if (value + length > usable)
            break;
        if ((type == 0x0020 || type == 0x0001) && length >= 8 && p[value + 1] == 0x01) {
            quint16 mappedPort = qFromBigEndian<quint16>(p + value + 2);
            quint32 mappedAddress = qFromBigEndian<quint32>(p + value + 4);
            // The XOR form hides the value under the cookie: port 0xA147 ^ 0x2112 is 0x8055, or
            // 32853, and address 0xE1BAA543 ^ 0x2112A442 is 0xC0A80101, or 192.168.1.1.
            if (type == 0x0020) {
                mappedPort ^= quint16(kMagicCookie >> 16);
                mappedAddress ^= kMagicCookie;
            }
            if (address)
                *address = QHostAddress(mappedAddress);
            if (port)
                *port = mappedPort;
            return true;
        }
        // Attribute values are padded to four bytes, so a length of 5 moves on by 8.
        offset = value + ((length + 3) & ~3);
    }
    return false;
}

QStringList servers()
{
    return services::values(services::Service::StunServers);
}

} // namespace stun
