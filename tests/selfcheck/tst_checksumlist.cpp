/*
 * Feeds checksum lists to selfcheck::parseChecksumList as plain text and compares the entries that
 * come back. Each row of parse_data pairs a list with the expected entries in the short form made
 * by describe, so names, order and confinement are checked together. The hash is not part of that
 * form and has a test of its own.
 */
#include "selfcheck/ChecksumList.h"
#include "tests/support/TestMain.h"

class ChecksumListTest : public QObject {
    Q_OBJECT

    static QByteArray hashOf(char c) { return QByteArray(64, c); }

    // Entries as "name" (or "!name" when not confined), joined by "|".
    static QString describe(const std::vector<selfcheck::ChecksumEntry>& entries)
    {
        // For example, a confined "a" followed by an unconfined "../d" gives "a|!../d".
        QStringList out;
        for (const auto& e : entries)
            out << (e.confined ? QString() : QStringLiteral("!")) + QString::fromStdString(e.name);
        return out.join(QLatin1Char('|'));
    }

private slots:
    void parse_data()
    {
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<QString>("entries");
        const QByteArray h = hashOf('a');
        QTest::newRow("two spaces") << h + "  app.bin\n" << "app.bin";
        QTest::newRow("binary mark") << h + " *app.bin\n" << "app.bin";
        QTest::newRow("single space") << h + " app.bin\n" << "app.bin";
        QTest::newRow("crlf and no final newline") << h + "  a\r\n" + h + "  b" << "a|b";
        QTest::newRow("byte-order mark") << "\xEF\xBB\xBF" + h + "  first\n" + h + "  second\n" << "first|second";
        // Seven lines, one entry: two blank, one too short, one with "x" where the separator
        // belongs and two without a name come before "ok".
        QTest::newRow("blank, short and odd lines ignored")
            << "\n\r\nshort line\n" + h + "x name\n" + h + "  \n" + h + " \n" + h + "  ok\n" << "ok";
        // A hash one digit short still makes a line that counts; its digest
        // can never match, so the entry is reported rather than skipped.
        QTest::newRow("hash one digit short") << hashOf('b').left(63) + "  name\n" << "name";
        QTest::newRow("name with spaces kept whole") << h + "  my file .txt\n" << "my file .txt";
        QTest::newRow("backslashes become slashes") << h + "  platforms\\libqxcb.so\n" << "platforms/libqxcb.so";
        QTest::newRow("subfolder") << h + "  lib/sub/x.so\n" << "lib/sub/x.so";
        QTest::newRow("absolute") << h + "  /etc/passwd\n" << "!/etc/passwd";
        // The second name starts inside the folder but still counts as unconfined.
        QTest::newRow("parent segment") << h + "  ../outside\n" + h + "  a/../../b\n" << "!../outside|!a/../../b";
        QTest::newRow("windows parent segment") << h + "  ..\\outside\n" << "!../outside";
        QTest::newRow("dot segment") << h + "  a/./b\n" + h + "  a/.\n" << "!a/./b|!a/.";
        // What "find . -type f -exec sha256sum {} +" writes.
        QTest::newRow("leading ./ as find writes it")
            << h + "  ./a\n" + h + " *./lib/b.so\n" + h + "  ././c\n" + h + "  ./../d\n" << "a|lib/b.so|c|!../d";
        // The line has 64 + 2 + 5000 characters. It is dropped whole, and parsing resumes at the
        // next line.
        QTest::newRow("overlong line") << h + "  " + QByteArray(5000, 'n') + "\n" + h + "  ok\n" << "ok";
        QTest::newRow("dots inside names are fine") << h + "  ..hidden\n" + h + "  a..b/c.\n" << "..hidden|a..b/c.";
    }
    void parse()
    {
        QFETCH(QByteArray, list);
        QFETCH(QString, entries);
        QCOMPARE(describe(selfcheck::parseChecksumList(list.toStdString())), entries);
    }

    void hashIsKeptAsWritten()
    {
        // Upper-case digits come back unchanged, so code comparing them with a computed digest
        // cannot count on lower case.
        const QByteArray upper = "ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789";
        const auto entries = selfcheck::parseChecksumList((upper + "  x\n").toStdString());
        QCOMPARE(int(entries.size()), 1);
        QCOMPARE(QByteArray::fromStdString(entries[0].hash), upper);
    }
};

VR_TEST_MAIN(ChecksumListTest)
#include "tst_checksumlist.moc"
