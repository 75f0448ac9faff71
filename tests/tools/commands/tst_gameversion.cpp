// Game releases as the command tools tell their syntax apart: ids of
// releases, loader versions and snapshots, and the ranges of templates.
#include "tests/support/TestMain.h"
#include "foundation/RiviviziConfig.h"
#include "tools/commands/GameVersion.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

// Fixes the rules that decide which command syntax applies to a version. Ids are parsed into
// comparable versions, versions are compared and tested against ranges, and the target list is
// built from known releases together with what the game folder holds. The list tests use the
// process-wide gameDir setting, so each sets it before asking for the list and none relies on the
// value an earlier test left.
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
        // The text form drops a patch of zero, so both spellings of a release give one text.
        QTest::newRow("patch zero is the same release") << "1.21.0" << "1.21";
        QTest::newRow("year release") << "26.1" << "26.1";
        QTest::newRow("year release patch") << "26.1.2" << "26.1.2";
        QTest::newRow("forge") << "1.20.1-forge-47.2.0" << "1.20.1";
        // The loader's own number comes first here and last in the forge id above, so position
        // alone cannot tell which number is the game's.
        QTest::newRow("fabric") << "fabric-loader-0.16.9-1.21.4" << "1.21.4";
        QTest::newRow("quilt") << "quilt-loader-0.26.4-1.20.1" << "1.20.1";
        QTest::newRow("optifine") << "1.21.4-OptiFine_HD_U_J3" << "1.21.4";
        // 21.1.77 has the form of a release, but without a game version beside it the id names
        // none.
        QTest::newRow("neoforge alone") << "neoforge-21.1.77" << "";
        QTest::newRow("forge alone") << "forge-47.2.0" << "";
        QTest::newRow("snapshot") << "24w14a" << "";
        QTest::newRow("pre-release") << "1.21-pre1" << "1.21-pre1";
        QTest::newRow("release candidate") << "1.20.5-rc2" << "1.20.5-rc2";
        // The older long spelling is brought to the short one, so 1.14 Pre-Release 3 and 1.14-pre3
        // have the same text.
        QTest::newRow("old pre-release") << "1.14 Pre-Release 3" << "1.14-pre3";
        QTest::newRow("old release candidate") << "1.16 Release Candidate 1" << "1.16-rc1";
        QTest::newRow("pre-release under a loader") << "fabric-loader-0.16.9-1.21-pre2" << "1.21-pre2";
        // A number too large for int makes the id invalid; it is not cut down to 1.21, which would
        // name another version.
        QTest::newRow("patch past int range") << "1.21.99999999999999999999" << "";
        QTest::newRow("minor past int range") << "1.99999999999999999999" << "";
        QTest::newRow("pre-release past int range") << "1.21-pre99999999999" << "";
        // The oversized number belongs to the loader, so the game version after it still counts.
        QTest::newRow("loader number past int range") << "fabric-loader-0.99999999999-1.21.4" << "1.21.4";
        QTest::newRow("name") << "我的整合包" << "";
        QTest::newRow("empty") << "" << "";
    }

    void parse()
    {
        QFETCH(QString, id);
        QFETCH(QString, release);
        const GameVersion v = GameVersion::parse(id);
        // Checks both directions: an id with an expected release must parse, and one without must
        // not.
        QCOMPARE(v.isValid(), !release.isEmpty());
        if (v.isValid())
            QCOMPARE(v.text(), release);
    }

    void order_data()
    {
        // Two ids, the first naming the earlier version.
        QTest::addColumn<QString>("earlier");
        QTest::addColumn<QString>("later");
        QTest::newRow("pre-release before its release") << "1.21-pre1" << "1.21";
        // A pre-release belongs after every earlier release, not merely before its own.
        QTest::newRow("pre-release after the release before") << "1.20.6" << "1.21-pre1";
        QTest::newRow("pre-releases in turn") << "1.21-pre1" << "1.21-pre2";
        // Compared as text, pre10 would come before pre2.
        QTest::newRow("pre-release numbers as numbers") << "1.21-pre2" << "1.21-pre10";
        QTest::newRow("candidate after pre-releases") << "1.21-pre4" << "1.21-rc1";
        QTest::newRow("candidate before its release") << "1.20.5-rc1" << "1.20.5";
        // Both spellings have to land on one scale: the long form is pre-release 5, which comes
        // before candidate 1.
        QTest::newRow("old form with the new") << "1.14 Pre-Release 5" << "1.14-rc1";
    }

    void order()
    {
        QFETCH(QString, earlier);
        QFETCH(QString, later);
        const GameVersion a = GameVersion::parse(earlier);
        const GameVersion b = GameVersion::parse(later);
        QVERIFY(a.isValid() && b.isValid());
        QVERIFY(a < b);
        // The operators are checked against one another, so that one of them cannot disagree with
        // the rest about the same pair.
        QVERIFY(!(b < a));
        QVERIFY(a != b);
        QVERIFY(a <= b && b >= a);
        // The text form must lose nothing: 1.14 Pre-Release 5 becomes 1.14-pre5, which parses back
        // to an equal version.
        QVERIFY(GameVersion::parse(a.text()) == a);
    }

    void preReleaseIsNotInsideARangeFromItsRelease()
    {
        // A 1.20.5 pre-release comes after 1.20.4 and before 1.20.5: past a
        // range that ended at 1.20.4, and not yet in one from 1.20.5.
        const GameVersion pre = GameVersion::parse(QStringLiteral("1.20.5-pre1"));
        // The three numbers are equal, so only the pre-release part keeps the two apart.
        QVERIFY(pre != gameVersion(1, 20, 5));
        // An empty second bound leaves the range open upwards.
        const VersionRange components{gameVersion(1, 20, 5), {}};
        const VersionRange tags{gameVersion(1, 13), gameVersion(1, 20, 4)};
        const VersionRange all{gameVersion(1, 13), {}};
        // The version falls into the gap between two neighbouring ranges, so code that chooses
        // between them must expect neither to match. The open range from 1.13 still holds it,
        // which shows that pre-releases are not shut out as such.
        QVERIFY(!components.contains(pre));
        QVERIFY(!tags.contains(pre));
        QVERIFY(all.contains(pre));
    }

    void orderAndRanges()
    {
        // Parts are compared as numbers: as text, 1.9 would come after 1.13.
        QVERIFY(gameVersion(1, 9) < gameVersion(1, 13));
        QVERIFY(gameVersion(1, 20, 4) < gameVersion(1, 20, 5));
        // The first number decides before the others, so year releases follow all 1.x ones.
        QVERIFY(gameVersion(1, 21, 11) < gameVersion(26, 1));
        const VersionRange open{gameVersion(1, 19, 4), {}};
        // Both bounds belong to the range: 1.19.3 is outside and 1.19.4 inside, and below 1.21.10
        // is inside and 1.21.11 outside.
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
        // Every release from 26.2 down to 1.13, each once, newest first.
        RiviviziConfig::instance().gameDir.clear();
        const QStringList ids = targetVersionIds();
        QCOMPARE(ids.first(), QStringLiteral("26.2"));
        QCOMPARE(ids.last(), QStringLiteral("1.13"));
        // One term for each release line, newest first: 26.2 alone, three of 26.1, twelve of 1.21
        // (1.21 to 1.21.11), and so on down to three of 1.13, 50 in all. A new built-in release
        // changes a term here and the expected first id above.
        QCOMPARE(ids.size(), 1 + 3 + 12 + 7 + 5 + 3 + 2 + 6 + 3 + 5 + 3);
        // Each id must be strictly older than the one before it, which rules out duplicates as
        // well as a wrong order.
        for (int i = 0; i + 1 < ids.size(); ++i)
            QVERIFY2(GameVersion::parse(ids.at(i + 1)) < GameVersion::parse(ids.at(i)), qPrintable(ids.at(i)));
        for (const char* id : {"26.1", "26.1.1", "26.1.2", "1.21.11", "1.20.5", "1.16.5"})
            QVERIFY2(ids.contains(QLatin1String(id)), id);
        QVERIFY(!ids.contains(QStringLiteral("1.16.6")));
        // This version may lie below the newest target: here the list reaches 26.2.
        QCOMPARE(newestKnownFormsVersion().text(), QStringLiteral("1.21.11"));
    }

    void targetsFromTheGameFolder_data()
    {
        // What the game folder holds (the launcher's cached version manifest
        // or an installed version's description) and whether the version
        // becomes a target.
        QTest::addColumn<QString>("manifestType"); // empty: not in the manifest
        QTest::addColumn<QString>("folder");       // empty: not installed
        QTest::addColumn<QJsonObject>("description");
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("offered");
        const QJsonObject none;
        // The ids expected to be offered are newer than the built-in 26.2, so they can only come
        // from the game folder.
        QTest::newRow("manifest release") << "release" << "" << none << "26.3" << true;
        QTest::newRow("manifest snapshot") << "snapshot" << "" << none << "26.4-snapshot-1" << false;
        QTest::newRow("manifest pre-release") << "snapshot" << "" << none << "26.4-pre1" << false;
        QTest::newRow("manifest release before 1.13") << "release" << "" << none << "1.12.2" << false;
        QTest::newRow("installed release") << "" << "26.5" << QJsonObject{{"id", "26.5"}, {"type", "release"}} << "26.5"
                                           << true;
        // The folder name holds no version; the release comes from inheritsFrom.
        QTest::newRow("installed loader") << "" << "我的整合包" << QJsonObject{{"id", "我的整合包"}, {"inheritsFrom", "26.6"}}
                                          << "26.6" << true;
        // The id looked for is the plain release: an installed snapshot of 26.7 must not make 26.7
        // itself a target.
        QTest::newRow("installed snapshot") << "" << "26.7-snapshot-1"
                                            << QJsonObject{{"id", "26.7-snapshot-1"}, {"type", "snapshot"}} << "26.7" << false;
    }

    void targetsFromTheGameFolder()
    {
        QFETCH(QString, manifestType);
        QFETCH(QString, folder);
        QFETCH(QJsonObject, description);
        QFETCH(QString, id);
        QFETCH(bool, offered);
        QTemporaryDir game;
        QVERIFY(QDir().mkpath(game.filePath(QStringLiteral("versions"))));
        // The id also stands as the latest snapshot, which must not decide whether it is offered.
        // The second entry, 1.21.11, is built in already and must not appear twice.
        if (!manifestType.isEmpty()) {
            // The shape of the game's version_manifest_v2.json.
            const QJsonObject manifest{
                {"latest", QJsonObject{{"release", "26.2"}, {"snapshot", id}}},
                {"versions", QJsonArray{QJsonObject{{"id", id}, {"type", manifestType},
                                                    {"url", "https://piston-meta.mojang.com/v1/packages/0/x.json"},
                                                    {"time", "2026-01-01T00:00:00+00:00"},
                                                    {"releaseTime", "2026-01-01T00:00:00+00:00"}},
                                        QJsonObject{{"id", "1.21.11"}, {"type", "release"}}}}};
            // The file closes at the end of this block, so its contents are on disk before the
            // list is read.
            QFile file(game.filePath(QStringLiteral("versions/version_manifest_v2.json")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QJsonDocument(manifest).toJson());
        }
        if (!folder.isEmpty()) {
            QVERIFY(QDir().mkpath(game.filePath(QStringLiteral("versions/%1").arg(folder))));
            // arg() replaces both places, so folder 26.5 gives versions/26.5/26.5.json.
            QFile file(game.filePath(QStringLiteral("versions/%1/%1.json").arg(folder)));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QJsonDocument(description).toJson());
        }
        RiviviziConfig::instance().gameDir = game.path();
        QStringList ids = targetVersionIds();
        // Reset before the comparisons, because a failing one returns at once and would leave the
        // setting on a deleted folder.
        RiviviziConfig::instance().gameDir.clear();
        QCOMPARE(ids.contains(id), offered);
        // Each offered id is above 26.2 and must lead the list; otherwise the built-in newest
        // stays first.
        QCOMPARE(ids.first(), offered ? id : QStringLiteral("26.2"));
        // removeDuplicates returns how many entries it took out, so 0 means that each was there
        // once.
        QCOMPARE(ids.removeDuplicates(), 0);
    }
};

VR_TEST_MAIN(TestGameVersion)
#include "tst_gameversion.moc"
