// Game releases as the command tools tell their syntax apart: ids of
// releases, loader versions and snapshots, and the ranges of templates.
#include "tests/support/TestMain.h"
#include "tools/GameVersion.h"

#include <QtTest>

// Checks how GameVersion reads a release out of a version id, how releases compare, and which ids
// the target list offers. parse() runs once for each row of parse_data(), where an empty release
// stands for an id that must come out invalid. targetList() builds on the other two, since it
// parses the listed ids and compares neighbours.
class TestGameVersion : public QObject {
    Q_OBJECT

private slots:
    void parse_data()
    {
        // A version id and the game release it names (empty: none).
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("release");
        QTest::newRow("release") << "1.20.4" << "1.20.4";
        QTest::newRow("two parts") << "1.21" << "1.21";
        // Ids that differ only in a zero patch have to give the same text, so the 0 is dropped.
        QTest::newRow("patch zero is the same release") << "1.21.0" << "1.21";
        QTest::newRow("year release") << "26.1" << "26.1";
        QTest::newRow("year release patch") << "26.1.2" << "26.1.2";
        QTest::newRow("forge") << "1.20.1-forge-47.2.0" << "1.20.1";
        // The loader's own number comes first in the id, so taking the first dotted number would
        // give 0.16.9.
        QTest::newRow("fabric") << "fabric-loader-0.16.9-1.21.4" << "1.21.4";
        QTest::newRow("quilt") << "quilt-loader-0.26.4-1.20.1" << "1.20.1";
        QTest::newRow("optifine") << "1.21.4-OptiFine_HD_U_J3" << "1.21.4";
        // A dotted number is not enough: 21.1.77 belongs to the loader, although 26.1 above counts
        // as a release.
        QTest::newRow("neoforge alone") << "neoforge-21.1.77" << "";
        QTest::newRow("forge alone") << "forge-47.2.0" << "";
        QTest::newRow("snapshot") << "24w14a" << "";
        QTest::newRow("pre-release") << "1.21-pre1" << "1.21";
        QTest::newRow("name") << "我的整合包" << "";
        QTest::newRow("empty") << "" << "";
    }

    void parse()
    {
        QFETCH(QString, id);
        QFETCH(QString, release);
        const GameVersion v = GameVersion::parse(id);
        QCOMPARE(v.isValid(), !release.isEmpty());
        // An invalid version has no text to compare, so rows with an empty release end with the
        // validity check.
        if (v.isValid())
            QCOMPARE(v.text(), release);
    }

    void orderAndRanges()
    {
        // Parts compare as numbers; as text, "1.9" would come after "1.13".
        QVERIFY(gameVersion(1, 9) < gameVersion(1, 13));
        QVERIFY(gameVersion(1, 20, 4) < gameVersion(1, 20, 5));
        QVERIFY(gameVersion(1, 21, 11) < gameVersion(26, 1));
        // A default upper end means no limit, so even 26.1 is inside, and the text ends in a plus
        // sign. Both ends belong to the range when they are set.
        const VersionRange open{gameVersion(1, 19, 4), {}};
        QVERIFY(!open.contains(gameVersion(1, 19, 3)));
        QVERIFY(open.contains(gameVersion(1, 19, 4)));
        QVERIFY(open.contains(gameVersion(26, 1)));
        QCOMPARE(open.text(), QStringLiteral("Java 1.19.4+"));
        const VersionRange closed{gameVersion(1, 13), gameVersion(1, 21, 10)};
        QVERIFY(closed.contains(gameVersion(1, 21, 10)));
        QVERIFY(!closed.contains(gameVersion(1, 21, 11)));
        QCOMPARE(closed.text(), QStringLiteral("Java 1.13–1.21.10"));
    }

    void targetList()
    {
        // Every release from 1.21.11 down to 1.13, each once, newest first.
        const QStringList ids = targetVersionIds();
        QCOMPARE(ids.first(), QStringLiteral("1.21.11"));
        QCOMPARE(ids.last(), QStringLiteral("1.13"));
        // One term for each minor release from 1.21 down to 1.13, counting the one without a
        // patch: 1.21 to 1.21.11 are 12, 1.20 to 1.20.6 are 7, and so on to 46.
        QCOMPARE(ids.size(), 12 + 7 + 5 + 3 + 2 + 6 + 3 + 5 + 3);
        // Each id must be strictly older than the one before it, which rules out duplicates as
        // well as a wrong order.
        for (int i = 0; i + 1 < ids.size(); ++i)
            QVERIFY2(GameVersion::parse(ids.at(i + 1)) < GameVersion::parse(ids.at(i)), qPrintable(ids.at(i)));
        QVERIFY(ids.contains(QStringLiteral("1.20.5")));
        QVERIFY(ids.contains(QStringLiteral("1.16.5")));
        QVERIFY(!ids.contains(QStringLiteral("1.16.6")));
    }
};

VR_TEST_MAIN(TestGameVersion)
#include "tst_gameversion.moc"
