/*
 * Checks the room code functions against fixed tables and generated codes. A 32-bit room id plus
 * one check byte makes 40 bits, written as eight characters of five bits each and shown in two
 * groups of four. From a code the functions go back to the id, and on to a topic name, a room key
 * and a punch token. normalize is the strict entry that tests length, characters and check byte;
 * roomId and topic accept texts that it refuses.
 */
#include "lan/RoomCode.h"
#include "tests/support/TestMain.h"

#include <QtTest>

class RoomCodeTest : public QObject {
    Q_OBJECT
private slots:
    void encodesIds_data();
    void encodesIds();
    void normalizes_data();
    void normalizes();
    void displayForms_data();
    void displayForms();
    void idTopicAndKeyOfLongOrBadTexts();
    void keyVectors_data();
    void keyVectors();
    void generatedCodesRoundTrip();
};

// Builds the shown code for an id: the id goes in highest byte first, then the check byte over
// those four. For 0x12345678 the check is 0x7C, and the 40 bits split into 2, 8, 26, 5, 12, 30, 3,
// 28, which read 28T5CY3W.
static QString codeOf(quint32 id)
{
    quint8 bytes[5] = {quint8(id >> 24), quint8(id >> 16), quint8(id >> 8), quint8(id), 0};
    bytes[4] = roomcode::checkByte(bytes);
    return roomcode::display(roomcode::encode(bytes));
}

void RoomCodeTest::encodesIds_data()
{
    QTest::addColumn<quint32>("id");
    // -1 means the check byte is not compared by itself; it is still covered through the code's
    // last two characters.
    QTest::addColumn<int>("check");
    QTest::addColumn<QString>("code");
    QTest::newRow("12345678") << 0x12345678u << 0x7C << "28T5-CY3W";
    QTest::newRow("zero") << 0u << -1 << "0000-000A";
    QTest::newRow("all ones") << 0xFFFFFFFFu << -1 << "ZZZZ-ZZS7";
    // The seventh character mixes the id's last two bits with the top three of the check byte:
    // here 01 and 000 make 8.
    QTest::newRow("one") << 1u << -1 << "0000-008Q";
    QTest::newRow("80F1") << 0x80F1u << -1 << "0008-1WD1";
}

void RoomCodeTest::encodesIds()
{
    QFETCH(quint32, id);
    QFETCH(int, check);
    QFETCH(QString, code);
    const quint8 bytes[4] = {quint8(id >> 24), quint8(id >> 16), quint8(id >> 8), quint8(id)};
    if (check >= 0)
        QCOMPARE(int(roomcode::checkByte(bytes)), check);
    QCOMPARE(codeOf(id), code);
    QCOMPARE(roomcode::roomId(code), id);
    QVERIFY(roomcode::normalize(code));
}

void RoomCodeTest::normalizes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("canonical");
    QTest::newRow("spaced lower case") << "28t5 cy3w" << true << "28T5CY3W";
    QTest::newRow("display") << "28T5-CY3W" << true << "28T5CY3W";
    QTest::newRow("compact") << "28T5CY3W" << true << "28T5CY3W";
    QTest::newRow("punctuation") << " 28.t5/cy_3w! " << true << "28T5CY3W";
    // 0000-008Q holds digits 0 and 1 that may be typed as letters.
    QTest::newRow("O for 0") << "OOOO-008Q" << true << "0000008Q";
    // 0008-1WD1 is room id 80F1.
    QTest::newRow("I and L for 1") << "OOO8-IWDL" << true << "00081WD1";
    QTest::newRow("lower-case l and o") << "ooo8 lwdi" << true << "00081WD1";
    // U is not in the alphabet and stands for no other character, so it makes the code invalid
    // instead of being dropped like punctuation.
    QTest::newRow("letter U") << "28T5-CU3W" << false << "";
    // X is 29 where W is 28, so the check byte reads 0x7D instead of 0x7C and no longer fits the
    // id.
    QTest::newRow("last character mistyped") << "28T5-CY3X" << false << "";
    QTest::newRow("nine characters") << "28T5-CY3W0" << false << "";
    QTest::newRow("seven characters") << "28T5-CY3" << false << "";
    QTest::newRow("empty") << "" << false << "";
    QTest::newRow("full-width digit") << QString::fromUtf8("２8T5-CY3W") << false << "";
    QTest::newRow("accented letter") << QString::fromUtf8("28T5-CÝ3W") << false << "";
}

void RoomCodeTest::normalizes()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(QString, canonical);
    // A marker value shows that a refused text leaves the output as it was.
    QString out = QStringLiteral("untouched");
    QCOMPARE(roomcode::normalize(text, &out), valid);
    QCOMPARE(out, valid ? canonical : QStringLiteral("untouched"));
    QCOMPARE(roomcode::normalize(text, nullptr), valid);
}

// display only tidies and does not validate. The hyphen goes in when exactly eight characters
// remain, so three or nine come out unbroken.
void RoomCodeTest::displayForms_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("lower case") << "28t5cy3w" << "28T5-CY3W";
    QTest::newRow("short") << "ab-c" << "ABC";
    QTest::newRow("long") << "abcd-efgh-j" << "ABCDEFGHJ";
    QTest::newRow("accented letter stays") << QString::fromUtf8("éabc-defg") << QString::fromUtf8("ÉABC-DEFG");
    QTest::newRow("symbols dropped") << QString::fromUtf8("28t5→cy3w") << "28T5-CY3W";
}

void RoomCodeTest::displayForms()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(roomcode::display(text), shown);
}

void RoomCodeTest::idTopicAndKeyOfLongOrBadTexts()
{
    // The check byte is not tested by roomId: a mistyped last character still gives the id.
    QCOMPARE(roomcode::roomId("28T5-CY3X"), 0x12345678u);
    // Nine or more characters: the first eight count.
    QCOMPARE(roomcode::roomId("28T5-CY3W-77"), 0x12345678u);
    QCOMPARE(roomcode::topic("28T5CY3W77"), QByteArray("vorivizovirevo-p2p-12345678"));
    // Empty or unreadable text gives id 0, which is also the id of the valid code 0000-000A. Only
    // normalize can tell these apart.
    QCOMPARE(roomcode::roomId(""), 0u);
    QCOMPARE(roomcode::roomId("28T5-CU3W"), 0u);
    QCOMPARE(roomcode::topic(""), QByteArray("vorivizovirevo-p2p-00000000"));
    // 19 characters of prefix and eight hex digits; the id is padded with zeros, so the length
    // does not depend on its value.
    QCOMPARE(roomcode::topic("0000-00ZZ").size(), 27);
    QCOMPARE(roomcode::topic(codeOf(0x00ABCDEF)), QByteArray("vorivizovirevo-p2p-00abcdef"));
}

// Fixed results pin the derivation: a change to the prefix, the id's form or the hashing would
// give other keys for the same code.
void RoomCodeTest::keyVectors_data()
{
    QTest::addColumn<quint32>("id");
    QTest::addColumn<QByteArray>("keyHex");
    QTest::newRow("12345678") << 0x12345678u << QByteArray("bb60456be6e8a29674a618982e8496ad");
    QTest::newRow("zero") << 0u << QByteArray("60a391609e574790cf0ed773a8ccc6f2");
    QTest::newRow("all ones") << 0xFFFFFFFFu << QByteArray("7166157a7dba4039319e085162834716");
}

void RoomCodeTest::keyVectors()
{
    QFETCH(quint32, id);
    QFETCH(QByteArray, keyHex);
    QCOMPARE(roomcode::derivationPrefix().size(), 21);
    QCOMPARE(roomcode::derivationPrefix(), QByteArray("vorivizi-room-key-v1:"));
    const QString code = codeOf(id);
    QCOMPARE(roomcode::roomKey(code).toHex(), keyHex);
    // 16 hex digits are eight bytes, so the token is the first half of the 16-byte room key.
    QCOMPARE(roomcode::punchToken(code).toHex(), keyHex.left(16));
    // Any form of the code gives the same key.
    QCOMPARE(roomcode::roomKey(roomcode::compact(code).toLower()), roomcode::roomKey(code));
}

void RoomCodeTest::generatedCodesRoundTrip()
{
    for (int i = 0; i < 100000; ++i) {
        const QString code = roomcode::generate();
        QString canonical;
        // Nine characters are the eight of the code plus the hyphen at index 4. Displaying the
        // canonical form must give back exactly what generate returned.
        if (!roomcode::normalize(code, &canonical) || roomcode::display(canonical) != code
            || code.size() != 9 || code.at(4) != QLatin1Char('-'))
            QFAIL(qPrintable(QStringLiteral("generated code %1 does not round-trip").arg(code)));
    }
}

VR_TEST_MAIN(RoomCodeTest)
#include "tst_roomcode.moc"
