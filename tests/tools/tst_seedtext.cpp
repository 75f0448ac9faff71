// The seed field's text to a world seed.
#include "tests/support/TestMain.h"
#include "tools/SeedMapSeed.h"

#include <QtTest>

// Checks SeedMap::seedFromText one table row at a time: the _data slot pairs a text with the
// 64-bit seed it must give, and Qt Test runs seeds() once per row. Numbers that fit a signed
// 64-bit integer are taken as they are, and other text is hashed.
class TestSeedText : public QObject {
    Q_OBJECT

private slots:
    void seeds_data();
    void seeds();
};

void TestSeedText::seeds_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<quint64>("seed");
    QTest::newRow("number") << QStringLiteral("114514") << quint64(114514);
    QTest::newRow("spaces around") << QStringLiteral("  42 ") << quint64(42);
    QTest::newRow("empty") << QString() << quint64(0);
    QTest::newRow("negative") << QStringLiteral("-5") << quint64(18446744073709551611ULL);
    // The hash multiplies by 31 per character: 97 * 961 + 98 * 31 + 99 = 96354.
    QTest::newRow("word") << QStringLiteral("abc") << quint64(96354);
    QTest::newRow("two words") << QStringLiteral("hello world") << quint64(1794106052);
    // The 32-bit hash is -2147483648, sign-extended to 2^64 - 2^31.
    QTest::newRow("hash of int min") << QStringLiteral("polygenelubricants") << quint64(18446744071562067968ULL);
    QTest::newRow("beyond long, hashed") << QStringLiteral("9223372036854775808") << quint64(qint64(-1773151197));
    QTest::newRow("long min") << QStringLiteral("-9223372036854775808") << quint64(0x8000000000000000ULL);
    QTest::newRow("full-width digits") << QStringLiteral("１２３") << quint64(123);
    QTest::newRow("chinese") << QStringLiteral("种子") << quint64(989987);
}

void TestSeedText::seeds()
{
    QFETCH(QString, text);
    QFETCH(quint64, seed);
    QCOMPARE(SeedMap::seedFromText(text), seed);
}

VR_TEST_MAIN(TestSeedText)
#include "tst_seedtext.moc"
