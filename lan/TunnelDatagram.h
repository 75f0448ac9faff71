#pragma once

#include <QByteArray>

// The one datagram format of the UDP tunnel: a 16-byte little-endian header
// ("KX", type, stream, sequence, acknowledgement, window, length), the
// payload and a CRC-32 of everything before it.
//
//   magic(2) type(1) stream(1) seq(4) ack(4) window(2) length(2) payload(L) crc(4)

enum class TunnelPacketType : quint8 {
    Hello = 1,
    HelloAck = 2,
    Data = 3,
    Ack = 4,
    Close = 5,
    Reset = 6,
    Ping = 7,
    Pong = 8,
    RoomClosed = 9,
};

// Standard CRC-32 (reflected, polynomial 0xEDB88320, as zlib and PNG use).
quint32 tunnelCrc32(const char* data, int size);
inline quint32 tunnelCrc32(const QByteArray& bytes) { return tunnelCrc32(bytes.constData(), bytes.size()); }

struct TunnelDatagram {
    static constexpr int kHeaderSize = 16;
    static constexpr int kOverhead = 20;      // header + checksum
    static constexpr int kMaxPayload = 65535;
    static constexpr int kMaxData = 1100;     // payload of one Data datagram

    quint8 type = 0;
    quint8 stream = 0;
    quint32 sequence = 0;
    quint32 ack = 0;
    quint16 window = 0;
    QByteArray payload;

    enum class Check {
        NotTunnel,  // shorter than 2 bytes or without the magic: maybe STUN
        Dropped,    // has the magic but the size or checksum is wrong
        Valid,
    };

    // The datagram's bytes; a payload above 65535 bytes is cut to that size.
    QByteArray build() const;
    // Checks the bytes in the order the receiver must and fills out only
    // when they are a valid tunnel datagram.
    static Check parse(const QByteArray& bytes, TunnelDatagram* out);
};
