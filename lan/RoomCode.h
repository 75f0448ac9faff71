#pragma once

#include <QByteArray>
#include <QString>

// Room codes: a random 32-bit room id written as eight Crockford base32
// characters (XXXX-XXXX) with a CRC-8 check byte, and everything a room
// derives from the id alone (relay topic, room key, punch token). Stateless;
// every function that takes a code accepts any form of it (any case, with or
// without separators).
namespace roomcode {

// CRC-8 of the four id bytes: polynomial 0x1D, initial 0x5A, MSB first.
quint8 checkByte(const quint8* idBytes);

// A new random code in display form.
QString generate();
// True for a valid code (eight characters that decode and carry the right
// check byte); the canonical form ("28T5CY3W") goes to canonical only then.
bool normalize(const QString& text, QString* canonical = nullptr);
// "ABCD-EFGH" for eight compacted characters, else the compacted text.
QString display(const QString& code);
// Id held in the first four code bytes; 0 when the text does not decode.
quint32 roomId(const QString& code);
// "vorivizovirevo-p2p-" + the id as eight lower-case hex digits.
QByteArray topic(const QString& code);
// First 16 bytes of SHA-1(derivation prefix + eight hex digits of the id).
QByteArray roomKey(const QString& code);
// First eight bytes of the room key, exchanged in tunnel hellos.
QByteArray punchToken(const QString& code);
// Letters and digits only, upper-cased.
QString compact(const QString& text);
// Decodes the first eight characters into five bytes.
bool decode(const QString& compacted, quint8* bytes5);
// The eight characters of five code bytes.
QString encode(const quint8* bytes5);

// The fixed 21-byte text that starts the room-key digest; every copy that is
// to meet in rooms must use the same one.
QByteArray derivationPrefix();

} // namespace roomcode
