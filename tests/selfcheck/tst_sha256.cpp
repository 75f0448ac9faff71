/*
 * Checks the Sha256 class and sha256File() against known digests, Qt's own hash and the sha256sum
 * tool. The in-memory tests cover one-call hashing and feeding in pieces, and the file tests cover
 * sizes around 64 KiB and paths that cannot be read.
 */
#include "selfcheck/Sha256.h"
#include "tests/selfcheck/SelfcheckFixtures.h"
#include "tests/support/TestMain.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QTemporaryDir>

using selfcheck::Sha256;

class Sha256Test : public QObject {
    Q_OBJECT

    static QByteArray randomBytes(int size, quint32 seed)
    {
        QByteArray bytes(size, Qt::Uninitialized);
        // The seed is fixed by the caller, so a failing length or size gives the same bytes again
        // on the next run.
        QRandomGenerator gen(seed);
        for (int i = 0; i < size; ++i)
            bytes[i] = char(gen.bounded(256));
        return bytes;
    }

private slots:
    void standardVectors_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QString>("digest");
        QTest::newRow("empty") << QByteArray()
                               << "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
        QTest::newRow("abc") << QByteArray("abc")
                             << "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
        // These 56 bytes plus at least 9 bytes of padding make 65, one more than a block holds, so
        // the padding spills into a second block.
        QTest::newRow("448 bits")
            << QByteArray("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")
            << "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1";
        QTest::newRow("896 bits")
            << QByteArray("abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqr"
                          "lmnopqrsmnopqrstnopqrstu")
            << "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1";
        // 1000000 is 15625 * 64, so the message ends exactly on a block boundary and the padding
        // fills a block of its own.
        QTest::newRow("million a") << QByteArray(1000000, 'a')
                                   << "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0";
    }
    void standardVectors()
    {
        QFETCH(QByteArray, message);
        QFETCH(QString, digest);
        QCOMPARE(QString::fromStdString(Sha256::hexOf(message.constData(), std::size_t(message.size()))), digest);
    }

    // Every length around the padding boundaries, fed whole and in uneven
    // pieces, against Qt's own digest.
    void piecesAndLengthsAgree()
    {
        const QByteArray data = randomBytes(300, 7);
        for (int length = 0; length <= data.size(); ++length) {
            const QByteArray part = data.left(length);
            const std::string expected = QCryptographicHash::hash(part, QCryptographicHash::Sha256).toHex().toStdString();
            QCOMPARE(Sha256::hexOf(part.constData(), std::size_t(length)), expected);
            // 55 is the longest message whose padding still fits in one block, and 63 to 65 lie
            // around the block size. With length 130 and piece 63 the updates are 63, 63 and 4
            // bytes, so blocks are completed in the middle of a piece.
            for (int piece : {1, 7, 55, 63, 64, 65}) {
                Sha256 sha;
                // The last piece is cut to what is left. For length 0 the loop does not run, so
                // finish() is also tested without any update().
                for (int at = 0; at < length; at += piece)
                    sha.update(part.constData() + at, std::size_t(qMin(piece, length - at)));
                std::uint8_t digest[32];
                sha.finish(digest);
                QVERIFY2(Sha256::toHex(digest) == expected, qPrintable(QStringLiteral("length %1 piece %2").arg(length).arg(piece)));
            }
        }
    }

    void filesMatchSha256sum_data()
    {
        QTest::addColumn<int>("size");
        // One byte below, at and above 64 KiB, then three times that plus a short rest of 17
        // bytes.
        for (int size : {0, 1, 65535, 65536, 65537, 3 * 65536 + 17})
            QTest::newRow(qPrintable(QString::number(size))) << size;
    }
    void filesMatchSha256sum()
    {
        QFETCH(int, size);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("data.bin"));
        QVERIFY(selfcheckfixtures::writeFile(path, randomBytes(size, quint32(size))));

        QProcess sum;
        sum.start(QStringLiteral("sha256sum"), {path});
        QVERIFY(sum.waitForFinished(30000));
        // sha256sum prints 64 hex digits and then the file name. The size check below catches a
        // run that printed no digest.
        const QByteArray expected = sum.readAllStandardOutput().left(64);
        QCOMPARE(expected.size(), 64);

        std::string digest, error;
        QVERIFY(selfcheck::sha256File(path.toStdString(), &digest, &error));
        QCOMPARE(QByteArray::fromStdString(digest), expected);
    }

    void unreadableFilesGiveNoDigest()
    {
        QTemporaryDir dir;
        // The starting text must still be there at the end: a failed call sets the error and
        // leaves the digest alone.
        std::string digest = "untouched", error;
        QVERIFY(!selfcheck::sha256File(dir.filePath(QStringLiteral("absent")).toStdString(), &digest, &error));
        QVERIFY(!error.empty());
        // Cleared so that the second check cannot pass on the message from the first.
        error.clear();
        // A folder opens, but reading it fails: no digest either.
        QVERIFY(!selfcheck::sha256File(dir.path().toStdString(), &digest, &error));
        QVERIFY(!error.empty());
        QCOMPARE(digest, std::string("untouched"));
    }
};

VR_TEST_MAIN(Sha256Test)
#include "tst_sha256.moc"
