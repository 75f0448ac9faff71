/*
 * Feeds good and bad names to the version id check and to the builder of asset index paths. A
 * refused version id must come with a message that is fit to show, while a refused index id must
 * give an empty path and an error text. Both tables try hidden characters, path separators and
 * excessive length.
 */
#include "game/GameFiles.h"
#include "game/VersionId.h"
#include "tests/support/TestMain.h"

// Ids from folders, descriptions and the manifest become folder and file
// names, and the player reads them in lists: they must be one harmless name
// that shows as what it is.
class VersionIdTest : public QObject {
    Q_OBJECT

private slots:
    void ids_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("valid");
        QTest::newRow("release") << QStringLiteral("1.20.1") << true;
        QTest::newRow("loader") << QStringLiteral("1.20.1-forge-47.2.0") << true;
        QTest::newRow("chinese") << QStringLiteral("生存 1.20") << true;
        // The limit counts UTF-8 bytes, not characters: 85 characters of three bytes make 255 and
        // pass, while 86 make 258 and fail, although 86 plain letters would fit.
        QTest::newRow("255 bytes") << QString(255, QLatin1Char('a')) << true;
        QTest::newRow("85 three-byte characters") << QString(85, QChar(0x4E2D)) << true;
        QTest::newRow("256 bytes") << QString(256, QLatin1Char('a')) << false;
        QTest::newRow("86 three-byte characters") << QString(86, QChar(0x4E2D)) << false;
        // From here to the soft hyphen the characters are invisible format characters; the
        // override also reverses how the text after it is displayed, which disguises the ending.
        QTest::newRow("right-to-left override") << QStringLiteral("gpj\u202E.exe") << false;
        QTest::newRow("zero-width joiner") << QStringLiteral("1.20\u200D") << false;
        QTest::newRow("byte-order mark inside") << QStringLiteral("1.\uFEFF20") << false;
        QTest::newRow("soft hyphen") << QStringLiteral("1.20\u00AD") << false;
        QTest::newRow("line feed") << QStringLiteral("1.20\n") << false;
        QTest::newRow("delete") << QStringLiteral("1.20\u007F") << false;
        QTest::newRow("slash") << QStringLiteral("a/b") << false;
        QTest::newRow("parent") << QStringLiteral("..") << false;
    }

    void ids()
    {
        QFETCH(QString, id);
        QFETCH(bool, valid);
        QCOMPARE(versionid::isValid(id), valid);
        if (valid) {
            QVERIFY(versionid::problem(id).isEmpty());
        } else {
            // A message that quoted the id unchanged would fail the loop below, for instance with
            // the line feed, which is a control character.
            const QString problem = versionid::problem(id);
            QVERIFY(problem.startsWith(QStringLiteral("版本名称无效：")));
            // The message never carries the hidden character itself.
            for (const QChar c : problem)
                QVERIFY(c.category() != QChar::Other_Format && c.category() != QChar::Other_Control);
        }
    }

    void assetIndexIds_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain") << QStringLiteral("17") << true;
        QTest::newRow("legacy") << QStringLiteral("pre-1.6") << true;
        QTest::newRow("right-to-left override") << QStringLiteral("17\u202Enosj") << false;
        QTest::newRow("control") << QStringLiteral("17\u0001") << false;
        QTest::newRow("too long") << QString(300, QLatin1Char('i')) << false;
        // Joined unchecked, this would give /g/assets/indexes/../17.json, which is
        // /g/assets/17.json and outside the index folder.
        QTest::newRow("slash") << QStringLiteral("../17") << false;
    }

    void assetIndexIds()
    {
        QFETCH(QString, id);
        QFETCH(bool, valid);
        QString error;
        // The empty path is the sign of refusal; the error text is looked at only in that case.
        const QString path = gamefiles::assetIndexPath(QStringLiteral("/g"), id, &error);
        QCOMPARE(!path.isEmpty(), valid);
        if (valid)
            QCOMPARE(path, QStringLiteral("/g/assets/indexes/") + id + QStringLiteral(".json"));
        else
            QVERIFY2(error.contains(QStringLiteral("资源索引名")), qPrintable(error));
    }
};

VR_TEST_MAIN(VersionIdTest)
#include "tst_versionid.moc"
