// The seed field's text to a world seed, against the real Java String.trim,
// Long.parseLong and String.hashCode.
#include "tests/support/TestMain.h"
#include "tools/seedmap/SeedMapSeed.h"

#include <QProcess>
#include <QtTest>

// Checks the conversion three ways: a table of edge cases, a large set of answers from a Java
// helper process, and texts of 10,000 characters. The rule they pin down is to trim, read a signed
// 64-bit number if possible, and otherwise take the 32-bit string hash, sign-extended. Seeds are
// held as quint64, so negative values appear as their two's complement.
class TestSeedText : public QObject {
    Q_OBJECT

private slots:
    void seeds_data();
    void seeds();
    void matchesJava();
    void longTextIsHashed();
};

void TestSeedText::seeds_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<quint64>("seed");
    QTest::newRow("number") << QStringLiteral("114514") << quint64(114514);
    QTest::newRow("spaces around") << QStringLiteral("  42 ") << quint64(42);
    QTest::newRow("tabs and newlines around") << QStringLiteral("\t\n 99\r\n") << quint64(99);
    // The literal is split because "\x017" would be read as one hex escape.
    QTest::newRow("control characters trimmed") << QStringLiteral("\x01" "7\x1f") << quint64(7);
    QTest::newRow("empty") << QString() << quint64(0);
    QTest::newRow("only spaces") << QStringLiteral("   ") << quint64(0);
    // -5 wraps to 2^64 - 5.
    QTest::newRow("negative") << QStringLiteral("-5") << quint64(18446744073709551611ULL);
    QTest::newRow("plus sign") << QStringLiteral("+5") << quint64(5);
    QTest::newRow("minus zero") << QStringLiteral("-0") << quint64(0);
    QTest::newRow("sign alone is hashed") << QStringLiteral("-") << quint64(45);
    // 97 * 961 + 98 * 31 + 99 = 96354.
    QTest::newRow("word") << QStringLiteral("abc") << quint64(96354);
    QTest::newRow("two words") << QStringLiteral("hello world") << quint64(1794106052);
    // The hash is -2147483648; sign extension makes it 2^64 - 2^31.
    QTest::newRow("hash of int min") << QStringLiteral("polygenelubricants") << quint64(18446744071562067968ULL);
    QTest::newRow("long max") << QStringLiteral("9223372036854775807") << quint64(0x7FFFFFFFFFFFFFFFULL);
    QTest::newRow("beyond long, hashed") << QStringLiteral("9223372036854775808") << quint64(qint64(-1773151197));
    QTest::newRow("long min") << QStringLiteral("-9223372036854775808") << quint64(0x8000000000000000ULL);
    QTest::newRow("full-width digits") << QStringLiteral("１２３") << quint64(123);
    // The space stays in the text and spoils the number, so it is hashed: 52 * 961 + 50 * 31 +
    // 0x3000 = 63810.
    QTest::newRow("ideographic space is not trimmed") << QStringLiteral("42\u3000") << quint64(63810);
    QTest::newRow("no-break space is not trimmed") << QStringLiteral("\u00A012") << quint64(155329);
    QTest::newRow("chinese") << QStringLiteral("种子") << quint64(989987);
    QTest::newRow("lone high surrogate") << QString(QChar(0xD800)) << quint64(0xD800);
    QTest::newRow("lone low surrogate after a digit") << QStringLiteral("1") + QChar(0xDC00)
                                                       << quint64(49 * 31 + 0xDC00);
    // The hash runs over UTF-16 units, not code points: 0xD83D * 31 + 0xDE00 = 1772899.
    QTest::newRow("surrogate pair") << QStringLiteral("\U0001F600") << quint64(1772899);
}

void TestSeedText::seeds()
{
    QFETCH(QString, text);
    QFETCH(quint64, seed);
    QCOMPARE(SeedMap::parseSeed(text), seed);
    QCOMPARE(SeedMap::seedFromText(text), seed);
}

// The reference helper prints its seed texts (UTF-8 hex) with the seed the
// real Java methods make of them.
void TestSeedText::matchesJava()
{
    QProcess java;
    java.start(QStringLiteral(VR_JAVA_EXECUTABLE), {QStringLiteral("-jar"), QStringLiteral(VR_WORLDGEN_CHECK_JAR)});
    QVERIFY2(java.waitForFinished(300000), qPrintable(java.errorString()));
    QCOMPARE(java.exitCode(), 0);
    int compared = 0;
    QStringList mismatches;
    for (const QByteArray& line : java.readAllStandardOutput().split('\n')) {
        if (!line.startsWith("S "))
            continue;
        const QList<QByteArray> f = line.split(' ');
        QCOMPARE(f.size(), 3);
        // A lone "-" in the hex field stands for the empty text.
        const QString text = f[1] == "-" ? QString() : QString::fromUtf8(QByteArray::fromHex(f[1]));
        const quint64 expected = quint64(f[2].toLongLong());
        ++compared;
        // The list stops at 20 entries to keep the failure message readable; counting goes on.
        if (SeedMap::parseSeed(text) != expected && mismatches.size() < 20)
            mismatches << QString::fromLatin1(line);
    }
    // Without this minimum, a helper that printed no "S " lines would pass with nothing compared.
    QVERIFY(compared >= 2000);
    QVERIFY2(mismatches.isEmpty(), qPrintable(mismatches.join(QLatin1Char('\n'))));
}

void TestSeedText::longTextIsHashed()
{
    // 10,000 digits overflow a long: hashed like any other text.
    const QString digits(10000, QLatin1Char('7'));
    // The product is computed unsigned because signed overflow is undefined in C++; the cast back
    // gives Java's wrapped int.
    qint32 h = 0;
    for (QChar c : digits)
        h = qint32(quint32(h) * 31u + c.unicode());
    QCOMPARE(SeedMap::parseSeed(digits), quint64(qint64(h)));
    // A run of unpaired high surrogates must be hashed unit by unit, without being replaced or
    // dropped.
    const QString surrogates(10000, QChar(0xDBFF));
    h = 0;
    for (QChar c : surrogates)
        h = qint32(quint32(h) * 31u + c.unicode());
    QCOMPARE(SeedMap::parseSeed(surrogates), quint64(qint64(h)));
}

VR_TEST_MAIN(TestSeedText)
#include "tst_seedtext.moc"
