/*
 * Checks two VersionManager queries against game folders written to disk: localVersions, which
 * lists the usable version descriptions, and isInstalled, which follows inheritsFrom to the base
 * version and looks for its jar. Each test and each data row builds a GameFolder of its own, so
 * nothing carries over between them. The chain test reads its folder layout from a small step
 * language in the data table.
 */
#include "game/VersionManager.h"
#include "tests/game/GameFolder.h"
#include "tests/support/TestMain.h"

namespace {

// Keeps the order of the list, so one comparison checks the sorting as well as which versions are
// present.
QStringList ids(const QList<VersionInfo>& list)
{
    QStringList out;
    for (const VersionInfo& v : list)
        out << v.id;
    return out;
}

} // namespace

class LocalVersionsTest : public QObject {
    Q_OBJECT

private slots:
    void listsFoldersWithAUsableDescription()
    {
        GameFolder game;
        QVERIFY(VersionManager::localVersions().isEmpty()); // no versions folder at all

        game.copyFixture("1.20.1");
        game.copyFixture("fabric-loader-0.14.21-1.20.1");
        game.write("renamed", "renamed.json", "{\"id\": \"1.19.4\", \"type\": \"snapshot\"}");
        // An id that is not a string counts as none, and the folder name takes its place. The bare
        // {} below has no id either but is left out of the list altogether.
        game.write("no-id", "no-id.json", "{\"id\": 42, \"mainClass\": \"x.Main\"}");
        game.write("broken", "broken.json", "{\"id\": \"broken\",");
        game.write("array", "array.json", "[1, 2]");
        game.write("empty", "empty.json", "{}");
        game.write("jar-only", "jar-only.jar", "PK");
        // Folder and id agree here, so the entry is dropped because of the colon in the name and
        // not because of a mismatch.
        game.write("bad:name", "bad:name.json", "{\"id\": \"bad:name\"}");
        game.write("escape", "escape.json", "{\"id\": \"../../escape\"}");
        game.write("slash", "slash.json", "{\"id\": \"a/b\"}");
        // An empty string is an id that is present but unusable: the entry is dropped and does not
        // fall back to the folder name as "no-id" does.
        game.write("blank", "blank.json", "{\"id\": \"\"}");
        QDir().mkpath(game.path() + "/versions/other"); // description named after something else
        game.write("other", "wrong.json", "{\"id\": \"other\"}");

        const QList<VersionInfo> list = VersionManager::localVersions();
        // Sorted by folder name; a description's own id wins over the folder's.
        QCOMPARE(ids(list), (QStringList{"1.20.1", "fabric-loader-0.14.21-1.20.1", "no-id", "1.19.4"}));
        QCOMPARE(list.at(0).type, QStringLiteral("release"));
        QCOMPARE(list.at(0).releaseTime, QDateTime(QDate(2023, 6, 12), QTime(13, 25, 51), Qt::UTC));
        QVERIFY(list.at(1).releaseTime.isValid()); // "+0000" without a colon
        QCOMPARE(list.at(2).type, QStringLiteral("release")); // no type given
        QVERIFY(!list.at(2).releaseTime.isValid());
        QCOMPARE(list.at(3).type, QStringLiteral("snapshot"));
    }

    void installedFollowsTheChain_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("installed");
        // setup: space-separated steps; "json:X" writes X's description,
        // "json:X>Y" one that inherits from Y, "jar:X" its jar; "outside" a
        // description and jar where <gameDir>/versions/../outside/../outside.*
        // would find them if ids were joined unchecked.
        QTest::newRow("vanilla with jar") << "json:1.20.1 jar:1.20.1" << "1.20.1" << true;
        QTest::newRow("vanilla without jar") << "json:1.20.1" << "1.20.1" << false;
        QTest::newRow("jar without description") << "jar:1.20.1" << "1.20.1" << false;
        QTest::newRow("missing") << "" << "1.20.1" << false;
        QTest::newRow("loader, base has jar") << "json:fabric>1.20.1 json:1.20.1 jar:1.20.1" << "fabric" << true;
        // The loader's own jar does not count; only the jar of the version at the end of the chain
        // does.
        QTest::newRow("loader, base without jar") << "json:fabric>1.20.1 json:1.20.1 jar:fabric" << "fabric" << false;
        QTest::newRow("loader, base missing") << "json:fabric>1.20.1 jar:fabric" << "fabric" << false;
        QTest::newRow("three levels") << "json:of>forge json:forge>1.12.2 json:1.12.2 jar:1.12.2" << "of" << true;
        // Both jars exist, so only noticing the repeated id can give false here; following the
        // chain unchecked would never end.
        QTest::newRow("cycle") << "json:a>b json:b>a jar:a jar:b" << "a" << false;
        QTest::newRow("self cycle") << "json:a>a jar:a" << "a" << false;
        QTest::newRow("parent escapes") << "json:fabric>../outside outside" << "fabric" << false;
        QTest::newRow("unusable id") << "outside" << "../outside" << false;
    }
    // Carries out the steps from left to right and then asks about the one id. An empty setup
    // yields no steps and so leaves the folder without any version.
    void installedFollowsTheChain()
    {
        QFETCH(QString, setup);
        QFETCH(QString, id);
        QFETCH(bool, installed);
        GameFolder game;
        for (const QString& step : setup.split(' ', Qt::SkipEmptyParts)) {
            // Everything after the first colon: "json:fabric>1.20.1" gives "fabric>1.20.1". For
            // "outside" it is empty and not used.
            const QString what = step.section(':', 1);
            if (step == "outside") {
                // These files lie beside the versions folder, where "../outside" would lead. They
                // really exist, so the expected false comes from refusing the id and not from a
                // missing file.
                QDir().mkpath(game.path());
                for (const char* name : {"/outside.json", "/outside.jar"}) {
                    QFile f(game.path() + QLatin1String(name));
                    QVERIFY(f.open(QIODevice::WriteOnly));
                    f.write("{\"id\": \"outside\"}");
                }
                continue;
            }
            if (step.startsWith("jar:")) {
                game.writeJar(what);
                continue;
            }
            // "fabric>../outside" gives "fabric" as the version's own id and "../outside" as its
            // parent; without a ">" the whole text is the id.
            const QString own = what.section('>', 0, 0);
            QJsonObject json{{"id", own}};
            if (what.contains('>'))
                json.insert("inheritsFrom", what.section('>', 1));
            game.writeDescription(own, json);
        }
        QCOMPARE(VersionManager::isInstalled(id), installed);
    }
};

VR_TEST_MAIN(LocalVersionsTest)
#include "tst_localversions.moc"
