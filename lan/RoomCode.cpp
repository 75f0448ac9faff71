/*
 * Converts between a 40-bit value, the 32-bit id followed by its check byte, and eight characters
 * of five bits each. Typed text passes through compact() and then decode(). Only normalize()
 * compares the check byte; roomId(), and with it topic(), roomKey() and punchToken(), accepts any
 * text that decodes, so input from a user belongs in normalize() first.
 */
#include "lan/RoomCode.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

namespace roomcode {
namespace {

// A character's position is its digit value, so reordering would change the meaning of every code.
// I, L, O and U are left out.
const char kAlphabet[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
const char kTopicPrefix[] = "vorivizovirevo-p2p-";
const char kKeyPrefix[] = "vorivizi-room-key-v1:";
static_assert(sizeof(kKeyPrefix) - 1 == 21, "the room-key prefix is 21 bytes");

int digitOf(QChar c)
{
    const ushort u = c.toUpper().unicode();
    // Look-alikes are read as the digits they resemble; U has no such reading and ends in -1.
    if (u == 'I' || u == 'L')
        return 1;
    if (u == 'O')
        return 0;
    for (int i = 0; i < 32; ++i) {
        if (kAlphabet[i] == u)
            return i;
    }
    return -1;
}

QByteArray hexId(quint32 id)
{
    // Padding keeps the width fixed: id 0x2A gives "0000002a". Both the topic and the key digest
    // are built on this exact text.
    return QByteArray::number(id, 16).rightJustified(8, '0');
}

} // namespace

quint8 checkByte(const quint8* idBytes)
{
    quint8 crc = 0x5A;
    for (int i = 0; i < 4; ++i) {
        crc ^= idBytes[i];
        // The cast drops the bit shifted out. Starting from 0x5A with a zero byte, the first step
        // gives 0xB4; its top bit is set, so the next gives 0x68 ^ 0x1D = 0x75.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80) ? quint8((crc << 1) ^ 0x1D) : quint8(crc << 1);
    }
    return crc;
}

QString compact(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (u < 128) {
            if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9'))
                out.append(c.toUpper());
        } else if (c.isLetterOrNumber()) {
            // Letters outside ASCII are kept, so a stray one changes the length instead of
            // vanishing unnoticed.
            out.append(c.toUpper());
        }
    }
    return out;
}

bool decode(const QString& compacted, quint8* bytes5)
{
    if (compacted.size() < 8)
        return false;
    quint64 value = 0;
    for (int i = 0; i < 8; ++i) {
        const int digit = digitOf(compacted.at(i));
        if (digit < 0)
            return false;
        // Eight digits fill 40 bits, so the value cannot overflow. "28" at the start gives 2 * 32
        // + 8 = 72.
        value = value * 32 + quint64(digit);
    }
    // The lowest byte goes last, which puts the check byte in bytes5[4] and the id in front,
    // highest byte first.
    for (int i = 4; i >= 0; --i) {
        bytes5[i] = quint8(value & 0xFF);
        value >>= 8;
    }
    return true;
}

QString encode(const quint8* bytes5)
{
    quint64 value = 0;
    for (int i = 0; i < 5; ++i)
        value = (value << 8) | bytes5[i];
    QString out(8, QChar('0'));
    for (int i = 7; i >= 0; --i) {
        out[i] = QChar(kAlphabet[value & 31]);
        value >>= 5;
    }
    return out;
}

QString generate()
{
    const quint32 id = QRandomGenerator::global()->generate();
    quint8 bytes[5] = {quint8(id >> 24), quint8(id >> 16), quint8(id >> 8), quint8(id), 0};
    bytes[4] = checkByte(bytes);
    return display(encode(bytes));
}

bool normalize(const QString& text, QString* canonical)
{
    const QString c = compact(text);
    if (c.size() != 8)
        return false;
    quint8 bytes[5];
    if (!decode(c, bytes) || checkByte(bytes) != bytes[4])
        return false;
    // Encoding again replaces look-alikes, so a typed "O" comes back as "0".
    if (canonical)
        *canonical = encode(bytes);
    return true;
}

QString display(const QString& code)
{
    const QString c = compact(code);
    if (c.size() != 8)
        return c;
    return c.left(4) + QLatin1Char('-') + c.mid(4);
}

quint32 roomId(const QString& code)
{
    quint8 bytes[5];
    // Zero is also an id that generate() can draw, so this result alone does not prove a failure.
    if (!decode(compact(code), bytes))
        return 0;
    return (quint32(bytes[0]) << 24) | (quint32(bytes[1]) << 16) | (quint32(bytes[2]) << 8) | bytes[3];
}

QByteArray topic(const QString& code)
{
    return QByteArray(kTopicPrefix) + hexId(roomId(code));
}

QByteArray roomKey(const QString& code)
{
    // The digest covers the id rather than the typed text, so every spelling of a code leads to
    // the same key.
    const QByteArray digest = QCryptographicHash::hash(derivationPrefix() + hexId(roomId(code)),
                                                       QCryptographicHash::Sha1);
    return digest.left(16);
}

QByteArray punchToken(const QString& code)
{
    return roomKey(code).left(8);
}

QByteArray derivationPrefix()
{
    return QByteArray(kKeyPrefix);
}

} // namespace roomcode
