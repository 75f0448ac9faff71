/*
 * Turns a tunnel datagram into bytes and back. build lays out header, payload and trailing
 * checksum; parse tests magic, size and checksum, and copies the fields out only once all of them
 * hold. Both run tunnelCrc32 over header plus payload, so a change to the layout has to be made in
 * both.
 */
#include "lan/TunnelDatagram.h"

#include <QtEndian>

namespace {

const quint32* crcTable()
{
    // Filled on the first call and only read afterwards; the language makes this initialisation
    // run once even with several threads.
    static const auto table = [] {
        struct Table {
            quint32 v[256];
        } t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t.v[n] = c;
        }
        return t;
    }();
    return table.v;
}

} // namespace

quint32 tunnelCrc32(const char* data, int size)
{
    const quint32* table = crcTable();
    quint32 c = 0xFFFFFFFFu;
    for (int i = 0; i < size; ++i)
        c = table[(c ^ quint8(data[i])) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

QByteArray TunnelDatagram::build() const
{
    // The header's length field has 16 bits, so the cut keeps it equal to the bytes that follow.
    const int length = qMin(payload.size(), kMaxPayload);
    QByteArray out(kOverhead + length, Qt::Uninitialized);
    uchar* p = reinterpret_cast<uchar*>(out.data());
    p[0] = 'K';
    p[1] = 'X';
    p[2] = type;
    p[3] = stream;
    qToLittleEndian<quint32>(sequence, p + 4);
    qToLittleEndian<quint32>(ack, p + 8);
    qToLittleEndian<quint16>(window, p + 12);
    qToLittleEndian<quint16>(quint16(length), p + 14);
    if (length > 0)
        memcpy(p + kHeaderSize, payload.constData(), size_t(length));
    qToLittleEndian<quint32>(tunnelCrc32(out.constData(), kHeaderSize + length), p + kHeaderSize + length);
    return out;
}

TunnelDatagram::Check TunnelDatagram::parse(const QByteArray& bytes, TunnelDatagram* out)
{
    if (bytes.size() < 2 || bytes.at(0) != 'K' || bytes.at(1) != 'X')
        return Check::NotTunnel;
    // From here on the header can be read without running past the end.
    if (bytes.size() < kOverhead)
        return Check::Dropped;
    const uchar* p = reinterpret_cast<const uchar*>(bytes.constData());
    const int length = qFromLittleEndian<quint16>(p + 14);
    // The sizes must match exactly: a length of 5 needs 25 bytes. This also keeps the checksum
    // read below inside the buffer.
    if (bytes.size() != length + kOverhead)
        return Check::Dropped;
    if (qFromLittleEndian<quint32>(p + kHeaderSize + length) != tunnelCrc32(bytes.constData(), kHeaderSize + length))
        return Check::Dropped;
    if (out) {
        out->type = p[2];
        out->stream = p[3];
        out->sequence = qFromLittleEndian<quint32>(p + 4);
        out->ack = qFromLittleEndian<quint32>(p + 8);
        out->window = qFromLittleEndian<quint16>(p + 12);
        out->payload = bytes.mid(kHeaderSize, length);
    }
    return Check::Valid;
}
