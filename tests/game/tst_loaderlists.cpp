/*
 * Checks the loaderlists functions, which list the loader versions on offer for a game version.
 * The readers come first and are given sample bodies directly, with no request sent. The fetching
 * functions then run against seven local servers, one for each service, and the request counts
 * show who was asked and when the mirror stepped in. initTestCase points the services at the
 * servers once, and init empties routes and logs, so a test sees only what it set up itself.
 * Readers return plain versions or lines with a label, a tab and a value, which loaderVersions
 * hands out as pairs.
 */
#include "game/LoaderLists.h"
#include "tests/support/FixtureServer.h"
#include "tests/game/LoaderFixtures.h"
#include "tests/support/TestMain.h"

#include <QFile>
#include <QJsonObject>

namespace {

QStringList paths(const FixtureServer& server)
{
    QStringList list;
    // A const copy of the log, so the loop runs over a list that stays alive and is not detached.
    const QList<FixtureRequest> requests = server.requests();
    for (const FixtureRequest& request : requests)
        list.append(request.path);
    return list;
}

} // namespace

// The servers live as long as the test object, because their origins are handed out only once.
// Just their routes and logs are renewed between tests.
class LoaderListsTest : public QObject {
    Q_OBJECT

    TestEnv m_env;
    // One server per service, so each test sees who was asked.
    FixtureServer m_fabric{QStringLiteral("127.0.0.5")};
    FixtureServer m_quilt{QStringLiteral("127.0.0.6")};
    FixtureServer m_legacy{QStringLiteral("127.0.0.7")};
    FixtureServer m_mirror{QStringLiteral("127.0.0.8")};
    FixtureServer m_forge{QStringLiteral("127.0.0.9")};
    FixtureServer m_neoforge{QStringLiteral("127.0.0.10")};
    FixtureServer m_liteloader{QStringLiteral("127.0.0.11")};

    // initTestCase and init both go through this list. A server left out of it would not be
    // checked for listening and would keep its routes and log from one test to the next.
    QList<FixtureServer*> all()
    {
        return {&m_fabric, &m_quilt, &m_legacy, &m_mirror, &m_forge, &m_neoforge, &m_liteloader};
    }

private slots:
    void initTestCase()
    {
        // Comes before the origins are used. When a check in initTestCase fails, Qt Test does not
        // run the test functions, so a server that did not start is reported once and not as a
        // string of odd failures.
        for (FixtureServer* server : all())
            QVERIFY(server->isListening());
        m_env.pointServices(QJsonObject{
            {QStringLiteral("fabricMeta"), m_fabric.origin()},
            {QStringLiteral("quiltMeta"), m_quilt.origin()},
            {QStringLiteral("legacyFabricMeta"), m_legacy.origin()},
            {QStringLiteral("bmclapi"), m_mirror.origin()},
            {QStringLiteral("forgeMaven"), m_forge.origin()},
            {QStringLiteral("neoforgeMaven"), m_neoforge.origin()},
            {QStringLiteral("liteloader"), m_liteloader.origin()},
        });
    }

    // The logs matter as much as the routes: many tests compare exact request counts, which a
    // leftover entry would spoil.
    void init()
    {
        for (FixtureServer* server : all()) {
            server->clearRoutes();
            server->clearLog();
        }
    }

    // --- readers of the services' bodies ---

    void forgeKeepsOnlyTheGameVersionsOwn()
    {
        const QByteArray xml = loaderfixtures::read("forge-maven-metadata.xml");
        // An unreadable sample would give empty lists everywhere, and the last check below would
        // then pass for the wrong reason.
        QVERIFY(!xml.isEmpty());
        // Not 1.20.1's, not the element outside <versions>, not a path; order
        // and repeats as listed.
        QCOMPARE(loaderlists::parse::forge(xml, QStringLiteral("1.20")),
                 QStringList({"1.20-46.0.14", "1.20-46.0.1", "1.20-46.0.14"}));
        // "1.20" is also how "1.20.1" begins, so the game version must match up to the dash:
        // 1.20-46.0.1 belongs to 1.20, and 1.20.1-47.2.0 does not.
        QCOMPARE(loaderlists::parse::forge(xml, QStringLiteral("1.20.1")),
                 QStringList({"1.20.1-47.2.0", "1.20.1-47.1.0"}));
        // Whatever follows the build number stays in the entry, here the game version a second
        // time.
        QCOMPARE(loaderlists::parse::forge(xml, QStringLiteral("1.7.10")),
                 QStringList({"1.7.10-10.13.4.1614-1.7.10"}));
        QVERIFY(loaderlists::parse::forge(xml, QStringLiteral("1.21")).isEmpty());
    }

    // Repeats are removed here, unlike in parse::forge, which returns them as listed. Betas stay
    // in the list.
    void neoForgeMirrorShowsEachVersionOnce()
    {
        QCOMPARE(loaderlists::parse::neoForgeMirror(loaderfixtures::read("neoforge-mirror-1.21.1.json")),
                 QStringList({"21.1.10", "21.1.9", "21.1.1-beta"}));
    }

    // Two rules apply in turn. Versions without a suffix come before those with one, and within
    // each group the greatest is first. That is why 20.2.88 stands before 21.0.10-rc1 in spite of
    // its smaller major number.
    void neoForgeRepositorySortsReleasesFirstGreatestFirst()
    {
        QCOMPARE(loaderlists::parse::neoForgeRepository(loaderfixtures::read("neoforge-maven-metadata.json")),
                 QStringList({"21.1.100", "21.1.10", "21.1.9", "20.4.237", "20.2.88", "21.0.10-rc1", "21.0.0-beta",
                              "20.2.3-beta"}));
        // A short case of the same order: 21.1.10 moves ahead of 21.1.9 because ten is more than
        // nine, and the beta, listed second, goes last.
        QCOMPARE(loaderlists::parse::neoForgeRepository(
                     "{\"versioning\":{\"versions\":[\"21.1.9\",\"21.0.0-beta\",\"21.1.10\"]}}"),
                 QStringList({"21.1.10", "21.1.9", "21.0.0-beta"}));
        // An empty "versioning" list falls back to the top-level one.
        QCOMPARE(loaderlists::parse::neoForgeRepository(
                     "{\"versioning\":{\"versions\":[]},\"isSnapshot\":false,\"versions\":[\"20.2.3-beta\",\"20.4.1\"]}"),
                 QStringList({"20.4.1", "20.2.3-beta"}));
    }

    void versionOrder_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("greater");
        // As text "10" would sort before "9"; the parts have to be compared by their numeric
        // value.
        QTest::newRow("numbers, not text") << "21.1.10" << "21.1.9" << true;
        QTest::newRow("reverse") << "21.1.9" << "21.1.10" << false;
        QTest::newRow("major wins") << "21.0.0" << "20.99.99" << true;
        // All shared parts are equal, so the additional part decides.
        QTest::newRow("longer is greater") << "21.1.1" << "21.1" << true;
        // "010" counts as ten. Comparing by the number of digits is only right once leading zeros
        // are ignored.
        QTest::newRow("leading zeros") << "21.1.010" << "21.1.9" << true;
        // The first number has 21 digits and fits no 64-bit integer, so a conversion to one would
        // fail. Text order would be wrong too, as "1" sorts before "9".
        QTest::newRow("huge numbers") << "21.1.123456789012345678901" << "21.1.99999999999999999999" << true;
        // Equal versions must give false. Sorting functions need a strict order, and a comparison
        // that is true for equal items breaks them.
        QTest::newRow("equal") << "21.1.9" << "21.1.9" << false;
        QTest::newRow("pre-release numbers") << "21.0.10-beta" << "21.0.9-beta" << true;
    }
    void versionOrder()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, greater);
        QCOMPARE(loaderlists::versionGreater(a, b), greater);
    }

    void optiFineLabelsAndValues()
    {
        // The two parts are joined by a space in the label and by a slash in the value. The mark
        // for a preview is put in the label only, so the value remains HD_U/I7_pre1.
        QCOMPARE(loaderlists::parse::optiFine(loaderfixtures::read("optifine-1.20.1.json")),
                 QStringList({QStringLiteral("HD_U I6\tHD_U/I6"), QStringLiteral("HD_U I7_pre1（预览）\tHD_U/I7_pre1"),
                              QStringLiteral("HD_U I5\tHD_U/I5")}));
    }

    void liteLoaderGivesAtMostOneEntry_data()
    {
        // The reader is given only a body and a game version, yet returns full links. It builds
        // them on the mirror's origin, so these expected values rely on the pointServices call in
        // initTestCase.
        const QString installers = m_mirror.origin() + QStringLiteral("/maven/com/mumfrey/liteloader/");
        QTest::addColumn<QString>("mc");
        QTest::addColumn<QStringList>("expected");
        // Folder and file name differ: the folder and the label say 1.12.2-SNAPSHOT, while the jar
        // has -00- in its name.
        QTest::newRow("latest") << "1.12.2"
                                << QStringList{QStringLiteral("1.12.2-SNAPSHOT\t") + installers +
                                               QStringLiteral("1.12.2-SNAPSHOT/liteloader-1.12.2-00-SNAPSHOT.jar")};
        QTest::newRow("first member in key order, skipping unusable ones")
            << "1.11.2"
            << QStringList{QStringLiteral("1.11.2-00-SNAPSHOT\t") + installers +
                           QStringLiteral("1.11.2-00-SNAPSHOT/liteloader-1.11.2-00-SNAPSHOT.jar")};
        // A release alone is not enough; without snapshots the result is empty.
        QTest::newRow("release only, no snapshots") << "1.10.2" << QStringList();
        QTest::newRow("file name that is a path") << "1.9" << QStringList();
        QTest::newRow("unknown game version") << "1.8" << QStringList();
    }
    void liteLoaderGivesAtMostOneEntry()
    {
        QFETCH(QString, mc);
        QFETCH(QStringList, expected);
        QCOMPARE(loaderlists::parse::liteLoader(loaderfixtures::read("liteloader-versions.json"), mc), expected);
    }

    // Takes the loader's version from each element and keeps the order of the body. A suffix such
    // as +build.1 is part of the version and stays.
    void fabricFamilyReadsLoaderVersions()
    {
        QCOMPARE(loaderlists::parse::fabricFamily(loaderfixtures::read("fabric-loader-1.20.1.json")),
                 QStringList({"0.16.9", "0.16.8", "0.14.0+build.1"}));
    }

    void unreadableBodiesGiveNothing_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("blank") << QByteArray(" \r\n\t");
        QTest::newRow("html error page") << QByteArray("<html><body>502 Bad Gateway</body></html>");
        // The text breaks off after a complete version string. JSON is parsed as a whole, so even
        // that version is not returned, unlike with the broken XML further below.
        QTest::newRow("truncated json") << QByteArray("[{\"loader\":{\"version\":\"0.16.9\"");
        QTest::newRow("json object") << QByteArray("{\"error\":\"not found\"}");
        // This is valid JSON and even an array, but none of its elements is an object. Readers
        // have to check each element before they look inside.
        QTest::newRow("json of the wrong shape") << QByteArray("[1,2,\"x\",null,[]]");
    }
    // Each reader gets each body, so the XML reader is also handed JSON. None has another way to
    // report failure: an empty list is the whole answer.
    void unreadableBodiesGiveNothing()
    {
        QFETCH(QByteArray, body);
        QVERIFY(loaderlists::parse::forge(body, QStringLiteral("1.20.1")).isEmpty());
        QVERIFY(loaderlists::parse::neoForgeMirror(body).isEmpty());
        QVERIFY(loaderlists::parse::neoForgeRepository(body).isEmpty());
        QVERIFY(loaderlists::parse::optiFine(body).isEmpty());
        QVERIFY(loaderlists::parse::liteLoader(body, QStringLiteral("1.12.2")).isEmpty());
        QVERIFY(loaderlists::parse::fabricFamily(body).isEmpty());
    }

    // The body ends in the middle of the second version. The finished element before it is kept,
    // and the fragment 1.20.1-4 must not show up as a version.
    void brokenForgeXmlKeepsWhatCameBefore()
    {
        const QByteArray xml = "<metadata><versioning><versions><version>1.20.1-47.2.0</version><version>1.20.1-4";
        QCOMPARE(loaderlists::parse::forge(xml, QStringLiteral("1.20.1")), QStringList({"1.20.1-47.2.0"}));
    }

    // Further tabs belong to the value, so "a\tb\tc" gives "a" and "b\tc". Text without a tab
    // serves as both label and value, and a leading tab gives an empty label.
    void entriesSplitAtTheFirstTab()
    {
        const QList<loaderlists::Entry> entries =
            loaderlists::toEntries({QStringLiteral("a\tb\tc"), QStringLiteral("plain"), QStringLiteral("\tv")});
        QCOMPARE(entries.size(), 3);
        QCOMPARE(entries.at(0), loaderlists::Entry(QStringLiteral("a"), QStringLiteral("b\tc")));
        QCOMPARE(entries.at(1), loaderlists::Entry(QStringLiteral("plain"), QStringLiteral("plain")));
        QCOMPARE(entries.at(2), loaderlists::Entry(QString(), QStringLiteral("v")));
    }

    // --- fetching from the services ---

    void metaBases()
    {
        // Quilt's interface is at v3, while the two others are at v2.
        QCOMPARE(loaderlists::metaBase(QStringLiteral("quilt")), m_quilt.origin() + QStringLiteral("/v3"));
        QCOMPARE(loaderlists::metaBase(QStringLiteral("legacyfabric")), m_legacy.origin() + QStringLiteral("/v2"));
        QCOMPARE(loaderlists::metaBase(QStringLiteral("fabric")), m_fabric.origin() + QStringLiteral("/v2"));
        // Names are compared with their letter case, and one that is not recognised gets Fabric's
        // address.
        QCOMPARE(loaderlists::metaBase(QStringLiteral("Quilt")), m_fabric.origin() + QStringLiteral("/v2"));
    }

    void quiltAsksOnlyTheQuiltService()
    {
        m_quilt.route(QStringLiteral("/v3/versions/loader/1.20.1"), FixtureRoute::status(503));
        // The mirror could answer this request. The empty result therefore shows that Quilt has no
        // fallback, and not merely that the fallback failed too.
        m_mirror.route(QStringLiteral("/fabric-meta/v2/versions/loader/1.20.1"),
                       FixtureRoute::json(loaderfixtures::read("fabric-loader-1.20.1.json")));
        QVERIFY(loaderlists::loaderVersions(QStringLiteral("1.20.1"), QStringLiteral("quilt")).isEmpty());
        QCOMPARE(m_quilt.requestCount(), 2);  // one retry
        QCOMPARE(m_mirror.requestCount(), 0);
        QCOMPARE(m_fabric.requestCount(), 0);
    }

    void blankReplyFallsBackToTheMirror()
    {
        // The reply arrives with a success status but holds only white space. It is not asked for
        // again, as the single logged path below shows; the mirror is tried next.
        m_legacy.route(QStringLiteral("/v2/versions/loader/1.8.9"), FixtureRoute::json("  \n"));
        m_mirror.route(QStringLiteral("/fabric-meta/v2/versions/loader/1.8.9"),
                       FixtureRoute::json(loaderfixtures::read("fabric-loader-1.20.1.json")));
        const QList<loaderlists::Entry> entries =
            loaderlists::loaderVersions(QStringLiteral("1.8.9"), QStringLiteral("legacyfabric"));
        QCOMPARE(entries.size(), 3);
        // A plain version has no tab, so label and value are the same.
        QCOMPARE(entries.first(), loaderlists::Entry(QStringLiteral("0.16.9"), QStringLiteral("0.16.9")));
        QCOMPARE(paths(m_legacy), QStringList{QStringLiteral("/v2/versions/loader/1.8.9")});
        QCOMPARE(paths(m_mirror), QStringList{QStringLiteral("/fabric-meta/v2/versions/loader/1.8.9")});
        QCOMPARE(m_fabric.requestCount(), 0);
    }

    // The capital letter does not prevent an answer: "Fabric" is not a known special name and so
    // ends at the Fabric service. As that reply is usable, the mirror is left alone.
    void otherLetterCaseIsFabric()
    {
        m_fabric.route(QStringLiteral("/v2/versions/loader/1.20.1"),
                       FixtureRoute::json(loaderfixtures::read("fabric-loader-1.20.1.json")));
        QCOMPARE(loaderlists::fabricFamilyVersions(QStringLiteral("1.20.1"), QStringLiteral("Fabric")),
                 QStringList({"0.16.9", "0.16.8", "0.14.0+build.1"}));
        QCOMPARE(m_mirror.requestCount(), 0);
    }

    void forgeFromTheRepositoryMetadata()
    {
        m_forge.route(QStringLiteral("/net/minecraftforge/forge/maven-metadata.xml"),
                      FixtureRoute::bytes(loaderfixtures::read("forge-maven-metadata.xml"), "text/xml"));
        const QList<loaderlists::Entry> entries =
            loaderlists::loaderVersions(QStringLiteral("1.20.1"), QStringLiteral("forge"));
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries.at(0), loaderlists::Entry(QStringLiteral("1.20.1-47.2.0"), QStringLiteral("1.20.1-47.2.0")));
        // Names compare exactly: "Forge" is a Fabric-family name.
        loaderlists::loaderVersions(QStringLiteral("1.20.1"), QStringLiteral("Forge"));
        // The one request is from the first call; asking for "Forge" added none.
        QCOMPARE(m_forge.requestCount(), 1);
        // Nothing is routed on this server, so the request may be repeated. The check therefore
        // asks for some requests and not for an exact count.
        QVERIFY(m_fabric.requestCount() > 0);
    }

    void neoForgeMirrorFirstThenRepository()
    {
        m_mirror.route(QStringLiteral("/neoforge/list/1.21.1"), FixtureRoute::json(loaderfixtures::read("neoforge-mirror-1.21.1.json")));
        // This is a readable reply, but a list without entries counts as no answer, and the
        // repository is asked next.
        m_mirror.route(QStringLiteral("/neoforge/list/1.21"), FixtureRoute::json("[]"));
        m_neoforge.route(QStringLiteral("/releases/net/neoforged/neoforge/maven-metadata.json"),
                         FixtureRoute::json(loaderfixtures::read("neoforge-maven-metadata.json")));

        QCOMPARE(loaderlists::neoForgeVersions(QStringLiteral("1.21.1")),
                 QStringList({"21.1.10", "21.1.9", "21.1.1-beta"}));
        QCOMPARE(m_neoforge.requestCount(), 0);

        // No entries on the mirror: the whole repository list, not narrowed.
        QCOMPARE(loaderlists::neoForgeVersions(QStringLiteral("1.21")).size(), 8);
        // Still one request in total, as the first call was answered by the mirror alone. The
        // eight versions are the full sorted list, including those of the 20.x line.
        QCOMPARE(m_neoforge.requestCount(), 1);

        // No game version: the mirror is not asked at all.
        m_mirror.clearLog();
        // The mirror's log had to be emptied just before, since the two calls above had already
        // asked it.
        QCOMPARE(loaderlists::neoForgeVersions(QString()).first(), QStringLiteral("21.1.100"));
        QCOMPARE(m_mirror.requestCount(), 0);
    }

    void optiFineEntriesFromTheMirror()
    {
        m_mirror.route(QStringLiteral("/optifine/1.20.1"), FixtureRoute::json(loaderfixtures::read("optifine-1.20.1.json")));
        const QList<loaderlists::Entry> entries =
            loaderlists::loaderVersions(QStringLiteral("1.20.1"), QStringLiteral("optifine"));
        QCOMPARE(entries.size(), 3);
        // What stood before the tab is the label with its preview mark, and what stood after it is
        // the value to pass on.
        QCOMPARE(entries.at(1), loaderlists::Entry(QStringLiteral("HD_U I7_pre1（预览）"), QStringLiteral("HD_U/I7_pre1")));
    }

    void liteLoaderFallsBackToTheMirrorCopy()
    {
        // An error status is tried once more before the mirror's copy is used, which gives the two
        // requests counted below.
        m_liteloader.route(QStringLiteral("/versions/versions.json"), FixtureRoute::status(404));
        m_mirror.route(QStringLiteral("/maven/com/mumfrey/liteloader/versions.json"),
                       FixtureRoute::json(loaderfixtures::read("liteloader-versions.json")));
        const QList<loaderlists::Entry> entries =
            loaderlists::loaderVersions(QStringLiteral("1.12.2"), QStringLiteral("liteloader"));
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries.first().first, QStringLiteral("1.12.2-SNAPSHOT"));
        QCOMPARE(entries.first().second,
                 m_mirror.url(QStringLiteral(
                     "/maven/com/mumfrey/liteloader/1.12.2-SNAPSHOT/liteloader-1.12.2-00-SNAPSHOT.jar")));
        QCOMPARE(m_liteloader.requestCount(), 2);

        // The first usable reply decides, even when it has nothing for the version.
        m_liteloader.route(QStringLiteral("/versions/versions.json"), FixtureRoute::json(loaderfixtures::read("liteloader-versions.json")));
        m_mirror.clearLog();
        // The sample has only a release for this game version, so the list is empty although the
        // reply itself was usable. Falling back here would ask for the same data again.
        QVERIFY(liteLoaderEmpty(QStringLiteral("1.10.2")));
        QCOMPARE(m_mirror.requestCount(), 0);
    }

private:
    // Kept out of the slots section because Qt Test runs private slots as tests; a plain private
    // function is not taken for one.
    static bool liteLoaderEmpty(const QString& mc) { return loaderlists::liteLoaderVersions(mc).isEmpty(); }
};

VR_TEST_MAIN(LoaderListsTest)
#include "tst_loaderlists.moc"
