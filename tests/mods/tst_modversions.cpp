#include "foundation/RiviviziConfig.h"
#include "mods/ModManager.h"
#include "mods/ModPlatform.h"
#include "net/Http.h"
#include "tests/mods/ModRequests.h"
#include "tests/support/ModPlatformStandIn.h"
#include "tests/support/TestMain.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QSignalSpy>

namespace {

// Fills in the three fields the tests vary. With the source left empty, the requests go to
// Modrinth.
ModFilter filter(const QString& gameVersion, const QString& loader, const QString& source = QString())
{
    ModFilter f;
    f.gameVersion = gameVersion;
    f.loader = loader;
    f.source = source;
    return f;
}

using Stand = ModPlatformStandIn;

} // namespace

class ModVersionsTest : public QObject {
    Q_OBJECT

    TestEnv m_env;
    Stand m_platforms;
    ModManager* m_manager = nullptr;

    // Fetches a list and waits for the answer that carries both the same request number and the
    // same project. In the signal the project comes first, the list second and the number third.
    QJsonArray fetchAndWait(const QString& projectId, const ModFilter& f, bool shader)
    {
        QSignalSpy ready(m_manager, &ModManager::versionsReady);
        const int id = m_manager->fetchVersions(projectId, f, shader);
        // A timeout or a foreign answer gives an array with one text in it. An empty array would
        // look like a valid empty list, which several tests expect.
        if (!ready.wait(30000) || ready.first().at(2).toInt() != id || ready.first().at(0).toString() != projectId)
            return QJsonArray{QStringLiteral("no answer")};
        return ready.first().at(1).toJsonArray();
    }

    // A project with Forge versions for 1.19.2 and 1.18.2 only. Filtering for Fabric or for 1.20.1
    // therefore finds nothing and brings on the second, unfiltered request.
    void addOldOnlyProject()
    {
        Stand::Project p{QStringLiteral("OLD1"), QStringLiteral("old"), QStringLiteral("Old")};
        p.versions << Stand::version(QStringLiteral("o2"), {"1.19.2"}, {"forge"}, QStringLiteral("old-2.jar"))
                   << Stand::version(QStringLiteral("o1"), {"1.18.2"}, {"forge"}, QStringLiteral("old-1.jar"));
        m_platforms.addProject(p);
    }

    // Four files for four cases: a normal Fabric release, a beta for two loaders on the second
    // download host, a file marked unavailable and a file whose address is null. The last two must
    // not reach the list.
    Stand::CurseForgeMod curseForgeCatalogue()
    {
        Stand::CurseForgeMod mod{238222, QStringLiteral("jei"), QStringLiteral("JEI")};
        Stand::CurseForgeFile a;
        a.id = 5101;
        a.name = QStringLiteral("jei-fabric-1.20.1.jar");
        a.bytes = Stand::filler(a.name, 3000);
        // CurseForge mixes game versions, loaders and sides in one list. The conversion has to
        // sort them apart, so each kind appears here.
        a.gameVersions = QStringList{"1.20.1", "Fabric", "Client"};
        Stand::CurseForgeFile beta;
        beta.id = 5102;
        beta.name = QStringLiteral("jei-forge-beta.jar");
        beta.bytes = Stand::filler(beta.name, 1000);
        // Type 3 is expected to come out as "beta", just like type 2 in conversionOfOddFiles().
        beta.releaseType = 3;
        beta.mediaHost = true;
        beta.gameVersions = QStringList{"1.20.1", "Forge", "NeoForge", "Server"};
        Stand::CurseForgeFile gone;
        gone.id = 5103;
        gone.name = QStringLiteral("gone.jar");
        gone.available = false;
        Stand::CurseForgeFile noUrl;
        noUrl.id = 5104;
        noUrl.name = QStringLiteral("nourl.jar");
        noUrl.nullUrl = true;
        mod.files << a << beta << gone << noUrl;
        return mod;
    }

private slots:
    void initTestCase()
    {
        m_env.pointServices(m_platforms.serviceEntries());
        RiviviziConfig::instance().load();
        m_manager = ModManager::instance();
    }

    // Also clears the request logs. Without that, the counts would include the requests of earlier
    // tests.
    void init() { m_platforms.reset(); }

    void modrinthFilteredRequestsAndFallback_data()
    {
        QTest::addColumn<QString>("gameVersion");
        QTest::addColumn<QString>("loader");
        QTest::addColumn<bool>("shader");
        QTest::addColumn<QStringList>("firstQuery");
        QTest::addColumn<int>("requests");
        QTest::newRow("version and loader")
            << "1.20.1" << "fabric" << false << QStringList{"game_versions=[\"1.20.1\"]", "loaders=[\"fabric\"]"} << 2;
        // The game version 26.1 is left out of the query, and only the loader is sent. No Fabric
        // version exists in the project, so a second request still follows.
        QTest::newRow("year-numbered version sends only the loader")
            << "26.1" << "fabric" << false << QStringList{"loaders=[\"fabric\"]"} << 2;
        // Unfiltered from the start, so the list is not empty and not asked again.
        QTest::newRow("shader sends no filter") << "1.20.1" << "fabric" << true << QStringList() << 1;
    }
    void modrinthFilteredRequestsAndFallback()
    {
        QFETCH(QString, gameVersion);
        QFETCH(QString, loader);
        QFETCH(bool, shader);
        QFETCH(QStringList, firstQuery);
        QFETCH(int, requests);
        addOldOnlyProject();
        const QJsonArray versions = fetchAndWait(QStringLiteral("OLD1"), filter(gameVersion, loader), shader);
        // Nothing fits the filter, so the whole list is delivered, unchanged.
        QCOMPARE(versions.size(), 2);
        QCOMPARE(versions.at(0).toObject().value("id").toString(), QStringLiteral("o2"));
        // The changelog is a field the manager has no need for when filtering. Finding it here
        // shows that the platform's objects are passed on as they came.
        QCOMPARE(versions.at(0).toObject().value("changelog").toString(), QStringLiteral("- fixes"));
        const QList<FixtureRequest> logged = m_platforms.modrinth.requests();
        QCOMPARE(logged.size(), requests);
        QCOMPARE(logged.at(0).path, QStringLiteral("/v2/project/OLD1/version"));
        QCOMPARE(modrequests::items(logged.at(0)), firstQuery);
        // With two requests the last must carry no filter at all. With one request the last is
        // also the first, so it is compared with the same expected query.
        QCOMPARE(modrequests::items(logged.last()), requests == 2 ? QStringList() : firstQuery);
        for (const FixtureRequest& r : logged)
            QVERIFY(modrequests::plainPlatformRequest(r));
    }

    // The second request depends on the list being empty, not on a filter having been sent. A
    // shader without versions is therefore asked for twice with the same bare address.
    void emptyShaderListIsAskedTwiceAlike()
    {
        m_platforms.addProject(Stand::Project(QStringLiteral("BARE"), QStringLiteral("bare"), QStringLiteral("Bare"), QStringLiteral("shader")));
        QCOMPARE(fetchAndWait(QStringLiteral("BARE"), filter("1.20.1", "fabric"), true), QJsonArray());
        const QList<FixtureRequest> logged = m_platforms.modrinth.requests();
        QCOMPARE(logged.size(), 2);
        QCOMPARE(logged.at(0).query, QString());
        QCOMPARE(logged.at(1).query, QString());
    }

    // The filter for 1.19.2 and Forge leaves one of the two versions. The list is not empty, so no
    // second request may follow.
    void modrinthFittingListNeedsOneRequest()
    {
        addOldOnlyProject();
        QCOMPARE(fetchAndWait(QStringLiteral("OLD1"), filter("1.19.2", "forge"), false).size(), 1);
        QCOMPARE(m_platforms.modrinth.requestCount(), 1);
    }

    // A failed list arrives as an empty array, so a caller waiting for the signal is not left
    // hanging. For Modrinth two addresses are tried twice each, which makes the four requests.
    void failedListsGiveEmptyArrays()
    {
        m_platforms.modrinth.route(QStringLiteral("/v2/project/X/version"), FixtureRoute::status(500));
        QCOMPARE(fetchAndWait(QStringLiteral("X"), filter("1.20.1", ""), false), QJsonArray());
        QCOMPARE(m_platforms.modrinth.requestCount(), 4);   // filtered and unfiltered, one retry each
        m_platforms.curseforge.route(QStringLiteral("/curseforge/v1/mods/9/files"), FixtureRoute::status(503));
        QCOMPARE(fetchAndWait(QStringLiteral("9"), filter("", "", "curseforge"), false), QJsonArray());
    }

    // The id contains slashes, dots and a question mark. It has to be encoded as one path segment,
    // with %2F for a slash and %3F for the question mark, or it would address another path and add
    // a query. The answer itself does not matter here.
    void idsStayOnePathSegment()
    {
        fetchAndWait(QStringLiteral("a/../b?x=1"), filter("", ""), false);
        QVERIFY(m_platforms.modrinth.requestCount() >= 1);
        QCOMPARE(m_platforms.modrinth.requests().first().path, QStringLiteral("/v2/project/a%2F..%2Fb%3Fx%3D1/version"));
        QCOMPARE(m_platforms.modrinth.requests().first().query, QString());
    }

    void curseForgeFilesTakeTheModrinthShape()
    {
        m_platforms.addCurseForgeMod(curseForgeCatalogue());
        // The source is written in capitals on purpose: it must select CurseForge whatever its
        // case.
        const QJsonArray versions = fetchAndWait(QStringLiteral("238222"), filter("1.20.1", "fabric", "CURSEFORGE"), false);
        // Filtered: only the Fabric file fits.
        QCOMPARE(versions.size(), 1);
        const QList<FixtureRequest> requests = m_platforms.curseforge.requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().path, QStringLiteral("/curseforge/v1/mods/238222/files"));
        // Fabric becomes loader type 4, the number checked in loaderCodesAndHelpers(). Paging is
        // sent along with the filter.
        QCOMPARE(modrequests::items(requests.first()),
                 QStringList({"pageSize=50", "index=0", "gameVersion=1.20.1", "modLoaderType=4"}));
        QVERIFY(modrequests::plainPlatformRequest(requests.first()));

        const QJsonObject v = versions.first().toObject();
        // The numeric file id becomes a text, as ids are in Modrinth's lists.
        QCOMPARE(v.value("id").toString(), QStringLiteral("5101"));
        QCOMPARE(v.value("version_number").toString(), QStringLiteral("jei-fabric-1.20.1.jar (release)"));
        QCOMPARE(v.value("name").toString(), QStringLiteral("jei-fabric-1.20.1.jar (release)"));
        QCOMPARE(v.value("date_published").toString(), QStringLiteral("2024-05-20T10:00:00.000Z"));
        QCOMPARE(v.value("version_type").toString(), QStringLiteral("release"));
        // The list "1.20.1", "Fabric", "Client" is split up: the version stays as it is, the
        // loader goes to its own list in lower case, and the side is dropped.
        QCOMPARE(v.value("game_versions").toArray(), QJsonArray({"1.20.1"}));
        QCOMPARE(v.value("loaders").toArray(), QJsonArray({"fabric"}));
        QCOMPARE(v.value("dependencies").toArray(), QJsonArray());
        const QJsonArray files = v.value("files").toArray();
        QCOMPARE(files.size(), 1);
        const QJsonObject file = files.first().toObject();
        QCOMPARE(file.value("filename").toString(), QStringLiteral("jei-fabric-1.20.1.jar"));
        QCOMPARE(file.value("size").toInt(), 3000);
        QCOMPARE(file.value("primary").toBool(), true);
        // The edge origin is rewritten to the mirror, which serves the file.
        const QString url = file.value("url").toString();
        QVERIFY2(url.startsWith(m_platforms.curseforge.origin() + QStringLiteral("/files/")), qPrintable(url));
        // Downloads the file from the rewritten address and compares its SHA-1 with the one in the
        // converted object. This shows that address and hash belong to the same file.
        const net::Reply got = net::get(QUrl(url), 10000, 0);
        QVERIFY(got.ok);
        QCOMPARE(QString::fromLatin1(QCryptographicHash::hash(got.body, QCryptographicHash::Sha1).toHex()),
                 file.value("hashes").toObject().value("sha1").toString());
    }

    void curseForgeUnfilteredListLeavesUnusableFilesOut()
    {
        m_platforms.addCurseForgeMod(curseForgeCatalogue());
        // No file names 1.12.2, so the unfiltered list of all four comes next.
        const QJsonArray versions = fetchAndWait(QStringLiteral("238222"), filter("1.12.2", "quilt", "curseforge"), false);
        QCOMPARE(m_platforms.curseforge.requestCount(), 2);
        QCOMPARE(modrequests::items(m_platforms.curseforge.requests().at(1)), QStringList({"pageSize=50", "index=0"}));
        // Four files are listed and two of them cannot be downloaded, so two remain. They keep
        // their order, which puts the beta at index 1.
        QCOMPARE(versions.size(), 2);   // unavailable and null address left out
        const QJsonObject beta = versions.at(1).toObject();
        QCOMPARE(beta.value("version_type").toString(), QStringLiteral("beta"));
        // One file may name several loaders. Both are kept, and "Server" is dropped as "Client" is
        // for the other file.
        QCOMPARE(beta.value("loaders").toArray(), QJsonArray({"forge", "neoforge"}));
        // The media-files origin is rewritten as well.
        const QString url = beta.value("files").toArray().first().toObject().value("url").toString();
        QVERIFY2(url.startsWith(m_platforms.curseforge.origin() + QStringLiteral("/files/")), qPrintable(url));
        QVERIFY(net::get(QUrl(url), 10000, 0).ok);
    }

    // The given version and loader are ignored for a shader. The first request already carries
    // nothing but the paging.
    void curseForgeShaderSendsNoFilter()
    {
        m_platforms.addCurseForgeMod(curseForgeCatalogue());
        fetchAndWait(QStringLiteral("238222"), filter("1.20.1", "fabric", "curseforge"), true);
        QCOMPARE(modrequests::items(m_platforms.curseforge.requests().first()), QStringList({"pageSize=50", "index=0"}));
    }

    // Feeds the conversion a file with gaps and odd values: no display name, a foreign download
    // host, a hash list without SHA-1 and version entries that are not plain release numbers.
    void conversionOfOddFiles()
    {
        const QJsonObject file = QJsonDocument::fromJson(
            "{\"id\":12,\"displayName\":\"\",\"fileName\":\"x.jar\",\"releaseType\":2,\"fileLength\":10,"
            "\"downloadUrl\":\"https://elsewhere.example/x.jar\",\"gameVersions\":[\"1.20\",\"1\",\"Quilt\",\"Client\",\"20w14a\"],"
            "\"hashes\":[{\"algo\":2,\"value\":\"md5\"}]}").object();
        ModPackage parsed;
        QVERIFY(modplatform::parseCurseForgePackage(file, &parsed));
        QCOMPARE(parsed.url, QStringLiteral("https://elsewhere.example/x.jar"));   // other hosts stay
        // The only hash is entered with algorithm 2, which is not the SHA-1 entry. The field stays
        // empty rather than taking a hash of another kind.
        QCOMPARE(parsed.sha1, QString());
        const QJsonObject v = modplatform::curseForgeFileAsVersion(file, parsed);
        // With an empty display name the version number falls back to the file name, while the
        // name stays empty.
        QCOMPARE(v.value("version_number").toString(), QStringLiteral("x.jar"));
        QCOMPARE(v.value("name").toString(), QString());
        QCOMPARE(v.value("version_type").toString(), QStringLiteral("beta"));
        // Of the five entries only "1.20" counts as a game version. "1" has no second part,
        // "20w14a" is a snapshot name, and the other two are a loader and a side.
        QCOMPARE(v.value("game_versions").toArray(), QJsonArray({"1.20"}));
        QCOMPARE(v.value("loaders").toArray(), QJsonArray({"quilt"}));
    }

    // The address begins with the same characters as the CDN origin but continues with a 0, so it
    // names a different origin. Comparing text prefixes would rewrite it, so it has to come back
    // unchanged.
    void cdnOriginIsRewrittenOnlyWhole()
    {
        ModPackage parsed;
        const QJsonObject file{{"fileName", "y.jar"}, {"downloadUrl", Stand::curseForgeEdge() + QStringLiteral("0/files/y.jar")}};
        QVERIFY(modplatform::parseCurseForgePackage(file, &parsed));
        QCOMPARE(parsed.url, Stand::curseForgeEdge() + QStringLiteral("0/files/y.jar"));
    }

    // Names that would leave the folder, name the folder itself or reach into another one are
    // refused, as are empty names. The same table serves both platforms.
    void fileNamesMustBeOneSegment_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("ok");
        QTest::newRow("plain") << "mod-1.0.jar" << true;
        QTest::newRow("parent") << "../x.jar" << false;
        QTest::newRow("folder") << "a/b.jar" << false;
        QTest::newRow("dot") << "." << false;
        QTest::newRow("dot dot") << ".." << false;
        QTest::newRow("backslash") << "a\\b.jar" << false;
        // The NUL is added as a QChar because a plain C string would end at it, and the row would
        // then test only "x".
        QTest::newRow("nul") << QStringLiteral("x") + QChar(0) + QStringLiteral(".jar") << false;
        QTest::newRow("empty") << "" << false;
    }
    // One rule is checked at three entry points: both single-file parsers and the list conversion.
    // A bad name makes the parsers return false, while the list drops that file and comes out with
    // 0 entries instead of 1.
    void fileNamesMustBeOneSegment()
    {
        QFETCH(QString, name);
        QFETCH(bool, ok);
        const QJsonObject version{{"project_id", "P"},
                                  {"files", QJsonArray{QJsonObject{{"filename", name}, {"url", "https://cdn/x"}, {"primary", true}}}}};
        ModPackage m;
        QString project;
        QCOMPARE(modplatform::parseModrinthPackage(version, &m, &project), ok);
        const QJsonObject file{{"fileName", name}, {"downloadUrl", "https://cdn/x"}};
        ModPackage c;
        QCOMPARE(modplatform::parseCurseForgePackage(file, &c), ok);
        QCOMPARE(modplatform::curseForgeFilesAsVersions(QJsonArray{file}).size(), ok ? 1 : 0);
    }

    // Covers the choice of the file in three steps: the one marked primary, then the first one if
    // none is marked, then failure if there are no files.
    void modrinthParserPicksThePrimaryFile()
    {
        const QJsonObject version = QJsonDocument::fromJson(
            "{\"project_id\":\"P9\",\"files\":["
            "{\"filename\":\"a-sources.jar\",\"url\":\"https://c/a-sources.jar\",\"primary\":false,\"size\":5,\"hashes\":{\"sha1\":\"aa\"}},"
            "{\"filename\":\"a.jar\",\"url\":\"https://c/a.jar\",\"primary\":true,\"size\":7.9,\"hashes\":{\"sha1\":\"bb\"}}]}").object();
        ModPackage p;
        QString project;
        QVERIFY(modplatform::parseModrinthPackage(version, &p, &project));
        QCOMPARE(p.fileName, QStringLiteral("a.jar"));
        QCOMPARE(p.sha1, QStringLiteral("bb"));
        // The size 7.9 is cut to 7, not rounded. A missing size, further down, becomes -1 and so
        // differs from a file of zero bytes.
        QCOMPARE(p.size, qint64(7));
        QCOMPARE(project, QStringLiteral("P9"));

        const QJsonObject noPrimary = QJsonDocument::fromJson(
            "{\"files\":[{\"filename\":\"first.jar\",\"url\":\"https://c/1\"},{\"filename\":\"second.jar\",\"url\":\"https://c/2\"}]}").object();
        QVERIFY(modplatform::parseModrinthPackage(noPrimary, &p, &project));
        QCOMPARE(p.fileName, QStringLiteral("first.jar"));
        QCOMPARE(p.size, qint64(-1));
        // A failed parse must not touch the package passed in, so a caller can keep its earlier
        // values.
        ModPackage untouched;
        untouched.fileName = QStringLiteral("keep");
        QVERIFY(!modplatform::parseModrinthPackage(QJsonObject{{"files", QJsonArray()}}, &untouched, &project));
        QCOMPARE(untouched.fileName, QStringLiteral("keep"));
    }

    void loaderCodesAndHelpers()
    {
        QCOMPARE(modplatform::curseForgeLoaderType("forge"), 1);
        QCOMPARE(modplatform::curseForgeLoaderType("fabric"), 4);
        QCOMPARE(modplatform::curseForgeLoaderType("quilt"), 5);
        QCOMPARE(modplatform::curseForgeLoaderType("neoforge"), 6);
        // Loader names are matched exactly in lower case. "Fabric" and an unknown loader both give
        // 0.
        QCOMPARE(modplatform::curseForgeLoaderType("Fabric"), 0);
        QCOMPARE(modplatform::curseForgeLoaderType("liteloader"), 0);
        QCOMPARE(modplatform::compactJson(QJsonArray{QJsonArray{"project_type:mod"}, QJsonArray{"versions:1.20.1"}}),
                 QStringLiteral("[[\"project_type:mod\"],[\"versions:1.20.1\"]]"));
        const QString cdn = m_platforms.cdn.origin();
        QCOMPARE(modplatform::modrinthPngIcon(cdn + "/data/AANobbMI/icon.webp"), cdn + "/data/AANobbMI/icon.png");
        // The PNG is looked for directly below the project's folder. The extra folder b1c2 is
        // dropped, so both addresses give the same result.
        QCOMPARE(modplatform::modrinthPngIcon(cdn + "/data/AANobbMI/b1c2/icon.webp"), cdn + "/data/AANobbMI/icon.png");
        // An empty project id, a path without an icon file and an address on another host have no
        // PNG counterpart. Each gives an empty string.
        QCOMPARE(modplatform::modrinthPngIcon(cdn + "/data//icon.webp"), QString());
        QCOMPARE(modplatform::modrinthPngIcon(cdn + "/data/x"), QString());
        QCOMPARE(modplatform::modrinthPngIcon(QStringLiteral("https://other.example/data/x/icon.webp")), QString());
    }
};

VR_TEST_MAIN(ModVersionsTest)
#include "tst_modversions.moc"
