/*
 * Checks the tunnel's datagram format at byte level, without a socket. A local helper builds
 * datagrams through build(), and the tests feed them, whole or damaged, to parse() and compare its
 * three answers: Valid, Dropped for something that carries the magic but is broken, and NotTunnel
 * for bytes that belong to another protocol. The checksum is compared with zlib first, since the
 * field and damage tests lean on it. The tests share no state and can run in any order.
 */
#include "lan/TunnelDatagram.h"
#include "tests/support/TestMain.h"

#include <QRandomGenerator>
#include <QtTest>
#include <zlib.h>

class TunnelDatagramTest : public QObject {
    Q_OBJECT
private slots:
    void sizes_data();
    void sizes();
    void crcMatchesZlib();
    void roundTripsFields();
    void everyBitFlipIsDropped();
    void wrongLengthsAreDropped();
    void notTunnelGoesElsewhere_data();
    void notTunnelGoesElsewhere();
};

// The header fields are fixed, so equal arguments give equal bytes and a test can vary just the
// type, payload size or stream.
static QByteArray datagram(TunnelPacketType type, int payloadSize, quint8 stream = 0)
{
    TunnelDatagram d;
    d.type = quint8(type);
    d.stream = stream;
    d.sequence = 77;
    d.ack = 5;
    d.window = 512;
    d.payload = QByteArray(payloadSize, 'p');
    return d.build();
}

void TunnelDatagramTest::sizes_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("payload");
    QTest::addColumn<int>("size");
    QTest::newRow("full Data") << int(TunnelPacketType::Data) << 1100 << 1120;
    QTest::newRow("Hello with token") << int(TunnelPacketType::Hello) << 8 << 28;
    QTest::newRow("Ack") << int(TunnelPacketType::Ack) << 0 << 20;
    // 65535 is the most the 16-bit length field can express. With 16 header bytes and 4 checksum
    // bytes that makes 65555, more than one IPv4 UDP datagram can carry, so this row concerns
    // building and parsing alone.
    QTest::newRow("largest") << int(TunnelPacketType::Data) << 65535 << 65555;
}

void TunnelDatagramTest::sizes()
{
    QFETCH(int, type);
    QFETCH(int, payload);
    QFETCH(int, size);
    const QByteArray bytes = datagram(TunnelPacketType(type), payload);
    QCOMPARE(bytes.size(), size);
    QCOMPARE(TunnelDatagram::parse(bytes, nullptr), TunnelDatagram::Check::Valid);
}

void TunnelDatagramTest::crcMatchesZlib()
{
    QCOMPARE(tunnelCrc32(QByteArray()), 0u);
    // 0xCBF43926 is the standard check value of CRC-32 for these nine digits; it pins polynomial,
    // reflection and final inversion without relying on zlib.
    QCOMPARE(tunnelCrc32(QByteArray("123456789")), 0xCBF43926u);
    auto* rng = QRandomGenerator::global();
    for (int i = 0; i < 500; ++i) {
        // bounded() excludes its upper end, so lengths run from 0 to 4999 and can include the
        // empty buffer.
        QByteArray buf(int(rng->bounded(0, 5000)), Qt::Uninitialized);
        for (char& c : buf)
            c = char(rng->bounded(256));
        const uLong expected = crc32(0L, reinterpret_cast<const Bytef*>(buf.constData()), uInt(buf.size()));
        QCOMPARE(tunnelCrc32(buf), quint32(expected));
    }
}

void TunnelDatagramTest::roundTripsFields()
{
    TunnelDatagram d;
    d.type = 200;
    d.stream = 254;
    d.sequence = 0xA1B2C3D4;
    d.ack = 0x01020304;
    d.window = 0xBEEF;
    d.payload = "payload bytes";
    const QByteArray bytes = d.build();
    // Little-endian fields at their offsets.
    QCOMPARE(bytes.left(4), QByteArray("KX\xC8\xFE", 4));
    QCOMPARE(bytes.mid(4, 4), QByteArray("\xD4\xC3\xB2\xA1", 4));
    QCOMPARE(bytes.mid(8, 4), QByteArray("\x04\x03\x02\x01", 4));
    QCOMPARE(bytes.mid(12, 2), QByteArray("\xEF\xBE", 2));
    // The payload is 13 bytes, hence 0D 00. The explicit size 2 is needed because the literal
    // contains a zero byte.
    QCOMPARE(bytes.mid(14, 2), QByteArray("\x0D\x00", 2));
    const quint32 crc = tunnelCrc32(bytes.left(bytes.size() - 4));
    // Copies the checksum in the machine's own byte order, so the comparison expects a
    // little-endian trailer only on a little-endian host.
    QCOMPARE(bytes.right(4), QByteArray(reinterpret_cast<const char*>(&crc), 4));
    TunnelDatagram back;
    QCOMPARE(TunnelDatagram::parse(bytes, &back), TunnelDatagram::Check::Valid);
    QCOMPARE(int(back.type), 200);
    QCOMPARE(int(back.stream), 254);
    QCOMPARE(back.sequence, d.sequence);
    QCOMPARE(back.ack, d.ack);
    QCOMPARE(back.window, d.window);
    QCOMPARE(back.payload, d.payload);
}

void TunnelDatagramTest::everyBitFlipIsDropped()
{
    const QByteArray bytes = datagram(TunnelPacketType::Data, 40, 2);
    // From byte 2 on (a flipped magic is no tunnel datagram at all).
    for (int bit = 16; bit < bytes.size() * 8; ++bit) {
        QByteArray flipped = bytes;
        // Bit 16 is bit 0 of byte 2, the type. A 40-byte payload gives 60 bytes, so the loop
        // covers bits 16 to 479, including the length field and the checksum itself.
        flipped[bit / 8] = char(flipped.at(bit / 8) ^ (1 << (bit % 8)));
        if (TunnelDatagram::parse(flipped, nullptr) != TunnelDatagram::Check::Dropped)
            QFAIL(qPrintable(QStringLiteral("bit %1 flipped was not dropped").arg(bit)));
    }
    for (int bit = 0; bit < 16; ++bit) {
        QByteArray flipped = bytes;
        flipped[bit / 8] = char(flipped.at(bit / 8) ^ (1 << (bit % 8)));
        QCOMPARE(TunnelDatagram::parse(flipped, nullptr), TunnelDatagram::Check::NotTunnel);
    }
}

void TunnelDatagramTest::wrongLengthsAreDropped()
{
    const QByteArray bytes = datagram(TunnelPacketType::Data, 40, 2);
    // Starts at 2 because a shorter prefix lacks the full magic and would be NotTunnel instead of
    // Dropped.
    for (int size = 2; size < bytes.size(); ++size)
        QCOMPARE(TunnelDatagram::parse(bytes.left(size), nullptr), TunnelDatagram::Check::Dropped);
    QCOMPARE(TunnelDatagram::parse(bytes + "x", nullptr), TunnelDatagram::Check::Dropped);
    // A valid datagram followed by more bytes whose length field claims only
    // the prefix: the total size no longer equals length + 20.
    QCOMPARE(TunnelDatagram::parse(bytes + datagram(TunnelPacketType::Ack, 0), nullptr),
             TunnelDatagram::Check::Dropped);
    // The length field claiming fewer bytes, with a checksum valid for that prefix.
    QByteArray shorter = datagram(TunnelPacketType::Data, 30, 2);
    // The datagram has 50 bytes and its length field says 30. Ten more make 60, which no longer
    // equals 30 + 20, although the checksum over the first 46 bytes still matches.
    shorter.append(QByteArray(10, 'p'));
    QCOMPARE(TunnelDatagram::parse(shorter, nullptr), TunnelDatagram::Check::Dropped);
}

void TunnelDatagramTest::notTunnelGoesElsewhere_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("one byte K") << QByteArray("K");
    // The size is given because of the embedded zero. The literal is split so that the letters
    // after \x42 are not read as further hex digits.
    QTest::newRow("STUN response") << QByteArray("\x01\x01\x00\x0C\x21\x12\xA4\x42" "abcdefghijkl", 20);
    // Everything after the second byte comes from a valid Hello, so the magic alone has to decide.
    QTest::newRow("KY") << QByteArray("KY") + datagram(TunnelPacketType::Hello, 8).mid(2);
}

void TunnelDatagramTest::notTunnelGoesElsewhere()
{
    QFETCH(QByteArray, bytes);
    TunnelDatagram d;
    // A marker value: parse() must leave the output object's type alone when it answers NotTunnel.
    d.type = 99;
    QCOMPARE(TunnelDatagram::parse(bytes, &d), TunnelDatagram::Check::NotTunnel);
    QCOMPARE(int(d.type), 99);
}

VR_TEST_MAIN(TunnelDatagramTest)
#include "tst_tunneldatagram.moc"
