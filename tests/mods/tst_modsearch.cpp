#include "foundation/RiviviziConfig.h"
#include "mods/ModManager.h"
#include "mods/ModPlatform.h"
#include "mods/ModSearch.h"
#include "net/DownloadCenter.h"
#include "tests/mods/ModRequests.h"
#include "tests/support/ModPlatformStandIn.h"
#include "tests/support/TestMain.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QThread>

namespace {

// The three arguments are plain strings in the order version, loader, source, so a swapped pair
// still compiles and only shows up as wrong query items.
ModFilter filter(const QString& gameVersion, const QString& loader, const QString& source)
{
    ModFilter f;
    f.gameVersion = gameVersion;
    f.loader = loader;
    f.source = source;
    return f;
}

// The hits argument is spliced in raw: comma-joined JSON objects without the surrounding brackets.
// The total is independent of how many objects are given, which lets a test claim 77 matches while
// sending three. Offset and limit are fixed, whatever the request asked for.
QByteArray modrinthHits(const QByteArray& hits, int total)
{
    return "{\"hits\":[" + hits + "],\"offset\":0,\"limit\":24,\"total_hits\":" + QByteArray::number(total) + "}";
}

} // namespace

// Qt Test runs the private slots in declaration order, and a slot ending in _data supplies the
// rows for the slot of the same name. Moving a slot can therefore change which request ids it
// sees.
class ModSearchTest : public QObject {
    Q_OBJECT

    TestEnv m_env;
    // Declared after m_env, so the environment is built before the servers and destroyed after
    // them.
    ModPlatformStandIn m_platforms;
    // Borrowed from ModManager::instance() in initTestCase and not deleted here.
    ModManager* m_manager = nullptr;

    // Runs one search and waits for its one answer.
    QList<QVariant> searchAndWait(const QString& query, int offset, const QString& kind, const ModFilter& f,
                                  bool* failed = nullptr)
    {
        // Both spies are attached before the search starts, so an answer emitted at once would
        // still be counted.
        QSignalSpy done(m_manager, &ModManager::searchFinishedEx);
        QSignalSpy fail(m_manager, &ModManager::searchFailedEx);
        const int id = m_manager->search(query, offset, 24, kind, f);
        // Either signal ends the wait. After 30 seconds without one the result is an empty list,
        // which callers test with isEmpty(), and the failed flag is left unwritten.
        if (!QTest::qWaitFor([&] { return done.count() + fail.count() > 0; }, 30000))
            return {};
        // The argument layout depends on the outcome: a success carries id, hits and total, a
        // failure carries id and error text. Callers must know which one they have before reading
        // past the id.
        const QList<QVariant> args = done.isEmpty() ? fail.first() : done.first();
        if (failed)
            *failed = !fail.isEmpty();
        // A late answer from an earlier search would carry another id. It is reported as no
        // answer, so it cannot pass for this search's result.
        if (args.first().toInt() != id)
            return {};
        return args;
    }

private slots:
    void initTestCase()
    {
        // A failure here makes Qt Test skip the test functions, so a server that cannot listen is
        // reported once and not as a timeout in test after test.
        QVERIFY(m_platforms.modrinth.isListening() && m_platforms.curseforge.isListening() && m_platforms.cdn.isListening());
        // The local addresses are in place before the configuration is loaded and before this
        // class first asks for the manager. Keep that order, so that neither starts its work with
        // other addresses.
        m_env.pointServices(m_platforms.serviceEntries());
        RiviviziConfig::instance().load();
        m_manager = ModManager::instance();
    }

    // Qt Test calls init before each data row as well as each plain test, which is why the bodies
    // can expect exact request counts such as 1 or 2.
    void init() { m_platforms.reset(); }

    // Runs first: the two counters start at 0 and are independent.
    void requestIdsCountPerKindAndSurviveOutOfOrderReplies()
    {
        // The literal ids expected below, 1 and 2 for searches and 1 for versions, hold only while
        // the manager has issued none. A searching test placed above this one would shift them.
        m_platforms.modrinth.route(QStringLiteral("/v2/search"), FixtureRoute::handler([](const FixtureRequest& r) {
            // The second request has to be served while the handler for the first is asleep, or
            // the replies would not arrive in the swapped order that this test needs.
            const bool first = r.query.contains(QLatin1String("query=first"));
            if (first)
                QThread::msleep(1500);   // the first search answers last
            // The project id records which query was answered, so the payload can later be matched
            // with the request id it came under.
            return FixtureResponse::json(modrinthHits("{\"project_id\":\"" + QByteArray(first ? "one" : "two") + "\"}", 1));
        }));
        QSignalSpy done(m_manager, &ModManager::searchFinishedEx);
        QCOMPARE(m_manager->search(QStringLiteral("first"), 0, 24, QStringLiteral("mod"), ModFilter()), 1);
        QCOMPARE(m_manager->search(QStringLiteral("second"), 0, 24, QStringLiteral("mod"), ModFilter()), 2);
        // Only the returned id matters here. The versions answer is not awaited.
        QCOMPARE(m_manager->fetchVersions(QStringLiteral("none"), ModFilter(), false), 1);
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 2, 30000);
        // Spy entries stand in order of arrival: entry 0 has id 2 with hit "two", entry 1 has id 1
        // with hit "one". A manager that paired replies with ids by arrival would swap them and
        // fail.
        QCOMPARE(done.at(0).at(0).toInt(), 2);
        QCOMPARE(done.at(0).at(1).value<QList<ModHit>>().first().id, QStringLiteral("two"));
        QCOMPARE(done.at(1).at(0).toInt(), 1);
        QCOMPARE(done.at(1).at(1).value<QList<ModHit>>().first().id, QStringLiteral("one"));
    }

    void modrinthQueryItems_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("offset");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("gameVersion");
        QTest::addColumn<QString>("loader");
        QTest::addColumn<QString>("source");
        // Compared as a list, so the order of the query items counts as well as their values.
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("empty query sorts by downloads")
            << "" << 0 << "mod" << "" << "" << ""
            << QStringList{"query=", "limit=24", "offset=0", "index=downloads", "facets=[[\"project_type:mod\"]]"};
        // Text in the query moves the sort from downloads to relevance. Each facet has its own
        // inner array because Modrinth joins the outer entries with AND and the entries inside one
        // array with OR.
        QTest::newRow("text with version and loader")
            << "sodium" << 24 << "mod" << "1.20.1" << "fabric" << "modrinth"
            << QStringList{"query=sodium", "limit=24", "offset=24", "index=relevance",
                           "facets=[[\"project_type:mod\"],[\"versions:1.20.1\"],[\"categories:fabric\"]]"};
        // Modrinth gets -24 unchanged, whereas the CurseForge table below expects -5 to become 0.
        QTest::newRow("negative offset as is") << "a" << -24 << "mod" << "" << "" << ""
            << QStringList{"query=a", "limit=24", "offset=-24", "index=relevance", "facets=[[\"project_type:mod\"]]"};
        // In this row and the next a game version is set but dropped: "26.1" and "24w14a" leave
        // the project type as the sole facet, while "1.20.1" above gets its own.
        QTest::newRow("year-numbered version sends none") << "" << 0 << "mod" << "26.1" << "" << ""
            << QStringList{"query=", "limit=24", "offset=0", "index=downloads", "facets=[[\"project_type:mod\"]]"};
        QTest::newRow("snapshot sends none") << "" << 0 << "resourcepack" << "24w14a" << "" << ""
            << QStringList{"query=", "limit=24", "offset=0", "index=downloads", "facets=[[\"project_type:resourcepack\"]]"};
        // The version facet stays and the loader facet goes, so the two are decided separately for
        // shaders.
        QTest::newRow("shader ignores the loader") << "" << 0 << "shader" << "1.20.1" << "fabric" << ""
            << QStringList{"query=", "limit=24", "offset=0", "index=downloads",
                           "facets=[[\"project_type:shader\"],[\"versions:1.20.1\"]]"};
        // Modrinth takes the loader as text, so an unfamiliar name can pass. CurseForge needs a
        // number, and its table expects nothing to be sent for the same loader.
        QTest::newRow("unknown loader text passes unchanged") << "" << 0 << "mod" << "" << "liteloader" << ""
            << QStringList{"query=", "limit=24", "offset=0", "index=downloads",
                           "facets=[[\"project_type:mod\"],[\"categories:liteloader\"]]"};
        // The source "other" names neither platform and still ends at Modrinth. The body confirms
        // it by expecting no CurseForge request.
        QTest::newRow("plus and spaces survive") << "c++ mod" << 0 << "mod" << "" << "" << "other"
            << QStringList{"query=c++ mod", "limit=24", "offset=0", "index=relevance", "facets=[[\"project_type:mod\"]]"};
    }
    void modrinthQueryItems()
    {
        QFETCH(QString, query);
        QFETCH(int, offset);
        QFETCH(QString, kind);
        QFETCH(QString, gameVersion);
        QFETCH(QString, loader);
        QFETCH(QString, source);
        QFETCH(QStringList, expected);
        // A non-empty result proves that this search was answered, by success or by failure. The
        // hits themselves are checked in other tests.
        QVERIFY(!searchAndWait(query, offset, kind, filter(gameVersion, loader, source)).isEmpty());
        // Exactly one request means there was no retry and no second lookup, so first() below is
        // the search itself.
        QCOMPARE(m_platforms.modrinth.requestCount(), 1);
        const FixtureRequest request = m_platforms.modrinth.requests().first();
        QCOMPARE(request.path, QStringLiteral("/v2/search"));
        // The items are compared decoded, so "c++ mod" must come back intact here while the raw
        // query checked next holds no bare plus. Both pass only if the plus travels
        // percent-encoded.
        QCOMPARE(modrequests::items(request), expected);
        QVERIFY(!request.query.contains(QLatin1Char('+')));   // "+" would read as a space
        QVERIFY(modrequests::plainPlatformRequest(request));
        QCOMPARE(m_platforms.curseforge.requestCount(), 0);
    }

    void curseForgeQueryItems_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("offset");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("gameVersion");
        QTest::addColumn<QString>("loader");
        QTest::addColumn<QStringList>("expected");
        // Shared start of each row. As the comparison is ordered, gameId has to be the first item
        // sent.
        const QStringList head{"gameId=432"};
        // Two blanks are trimmed away, so no searchFilter item appears. Unlike Modrinth, the sort
        // stays the same in all rows, with or without text.
        QTest::newRow("blank query sends no filter") << "  " << 0 << "mod" << "" << ""
            << (head + QStringList{"classId=6", "index=0", "pageSize=24", "sortField=2", "sortOrder=desc"});
        // Three conversions in one row: " jei " is trimmed to "jei", offset -5 becomes index 0,
        // and forge becomes loader type 1.
        QTest::newRow("negative offset raised to 0") << " jei " << -5 << "mod" << "1.20.1" << "forge"
            << (head + QStringList{"classId=6", "index=0", "pageSize=24", "sortField=2", "sortOrder=desc",
                                   "searchFilter=jei", "gameVersion=1.20.1", "modLoaderType=1"});
        // The version is still sent for a modpack, but fabric adds no modLoaderType.
        QTest::newRow("modpack class, no loader code") << "" << 48 << "modpack" << "1.19.2" << "fabric"
            << (head + QStringList{"classId=4471", "index=48", "pageSize=24", "sortField=2", "sortOrder=desc",
                                   "gameVersion=1.19.2"});
        QTest::newRow("datapack") << "" << 0 << "datapack" << "" << "" << (head + QStringList{"classId=6945", "index=0", "pageSize=24", "sortField=2", "sortOrder=desc"});
        QTest::newRow("resourcepack") << "" << 0 << "resourcepack" << "" << "" << (head + QStringList{"classId=12", "index=0", "pageSize=24", "sortField=2", "sortOrder=desc"});
        // Two values are dropped at once: the version "26.1", as in the Modrinth table, and the
        // loader, because of the kind.
        QTest::newRow("shader with loader sends no code") << "" << 0 << "shader" << "26.1" << "fabric"
            << (head + QStringList{"classId=6552", "index=0", "pageSize=24", "sortField=2", "sortOrder=desc"});
        // The class falls back to 6 as for a mod, yet no modLoaderType is expected although
        // neoforge is set.
        QTest::newRow("unknown kind is a mod") << "" << 0 << "plugin" << "" << "neoforge"
            << (head + QStringList{"classId=6", "index=0", "pageSize=24", "sortField=2", "sortOrder=desc"});
        QTest::newRow("liteloader has no code") << "" << 0 << "mod" << "" << "liteloader"
            << (head + QStringList{"classId=6", "index=0", "pageSize=24", "sortField=2", "sortOrder=desc"});
        // The filter text is compared decoded as "a+b", and the body also requires that the raw
        // query has no bare plus.
        QTest::newRow("quilt code") << "a+b" << 0 << "mod" << "" << "quilt"
            << (head + QStringList{"classId=6", "index=0", "pageSize=24", "sortField=2", "sortOrder=desc",
                                   "searchFilter=a+b", "modLoaderType=5"});
    }
    void curseForgeQueryItems()
    {
        QFETCH(QString, query);
        QFETCH(int, offset);
        QFETCH(QString, kind);
        QFETCH(QString, gameVersion);
        QFETCH(QString, loader);
        QFETCH(QStringList, expected);
        // The source is spelled "CurseForge" here and "curseforge" in later tests. Both spellings
        // have to reach the CurseForge server.
        QVERIFY(!searchAndWait(query, offset, kind, filter(gameVersion, loader, QStringLiteral("CurseForge"))).isEmpty());
        QCOMPARE(m_platforms.curseforge.requestCount(), 1);
        const FixtureRequest request = m_platforms.curseforge.requests().first();
        QCOMPARE(request.path, QStringLiteral("/curseforge/v1/mods/search"));
        QCOMPARE(modrequests::items(request), expected);
        QVERIFY(!request.query.contains(QLatin1Char('+')));
        QVERIFY(modrequests::plainPlatformRequest(request));
        QCOMPARE(m_platforms.modrinth.requestCount(), 0);
    }

    void modrinthHitsFollowTheTable()
    {
        // Three hits of falling completeness: a full one, one with an id and a numeric colour, and
        // an empty object. Missing fields must turn into defaults without losing the hit.
        m_platforms.modrinth.route(QStringLiteral("/v2/search"), FixtureRoute::json(modrinthHits(
            "{\"project_id\":\"AANobbMI\",\"slug\":\"sodium\",\"title\":\"Sodium\",\"description\":\"fast\","
            "\"author\":\"jelly\",\"icon_url\":\"https://x/icon.webp\",\"color\":\"#4a9e3b\",\"downloads\":12345.9,"
            "\"display_categories\":[\"optimization\",\"fabric\"],\"categories\":[\"ignored\"],\"follows\":3},"
            "{\"project_id\":\"n\",\"color\":8703084},{}", 77)));
        const QList<QVariant> args = searchAndWait(QStringLiteral("s"), 0, QStringLiteral("mod"), ModFilter());
        QVERIFY(!args.isEmpty());
        // The total comes from total_hits, not from the three hits in the body.
        QCOMPARE(args.at(2).toInt(), 77);
        const QList<ModHit> hits = args.at(1).value<QList<ModHit>>();
        QCOMPARE(hits.size(), 3);   // a hit is never dropped
        QCOMPARE(hits[0].id, QStringLiteral("AANobbMI"));
        QCOMPARE(hits[0].slug, QStringLiteral("sodium"));
        QCOMPARE(hits[0].title, QStringLiteral("Sodium"));
        QCOMPARE(hits[0].summary, QStringLiteral("fast"));
        QCOMPARE(hits[0].author, QStringLiteral("jelly"));
        QCOMPARE(hits[0].iconUrl, QStringLiteral("https://x/icon.webp"));
        QCOMPARE(hits[0].color, QStringLiteral("#4a9e3b"));
        // The fraction is cut off, not rounded: 12345.9 becomes 12345.
        QCOMPARE(hits[0].downloads, qint64(12345));
        // display_categories is the list in use. The entry "ignored" under categories would show
        // up if the wrong key were read.
        QCOMPARE(hits[0].categories, QStringList({"optimization", "fabric"}));
        QCOMPARE(hits[1].color, QString());   // a numeric colour reads as empty
        QCOMPARE(hits[2].downloads, qint64(0));
        QVERIFY(hits[2].categories.isEmpty());
    }

    void curseForgeHitsListEachLoaderOnce()
    {
        m_platforms.curseforge.route(QStringLiteral("/curseforge/v1/mods/search"), FixtureRoute::json(
            "{\"data\":[{\"id\":238222,\"slug\":\"jei\",\"name\":\"JEI\",\"summary\":\"items\",\"downloadCount\":2.5e8,"
            "\"authors\":[{\"id\":1,\"name\":\"mezz\"},{\"id\":2,\"name\":\"other\"}],"
            "\"logo\":{\"id\":5,\"thumbnailUrl\":\"https://media/thumb.png\",\"url\":\"https://media/full.png\"},"
            "\"categories\":[{\"name\":\"API\"},{\"name\":\"fabric\"}],"
            "\"latestFilesIndexes\":[{\"modLoader\":4},{\"modLoader\":1},{\"modLoader\":4},{\"modLoader\":2},"
            "{\"modLoader\":0},{\"modLoader\":6},{\"modLoader\":9},{\"modLoader\":5}]},"
            "{\"id\":1,\"authors\":[]}],\"pagination\":{\"index\":0,\"pageSize\":24,\"totalCount\":4321}}"));
        const QList<QVariant> args = searchAndWait(QString(), 0, QStringLiteral("mod"), filter("", "", "curseforge"));
        QVERIFY(!args.isEmpty());
        QCOMPARE(args.at(2).toInt(), 4321);
        const QList<ModHit> hits = args.at(1).value<QList<ModHit>>();
        QCOMPARE(hits.size(), 2);
        // CurseForge sends the id as a JSON number, and the hit holds it as decimal text.
        QCOMPARE(hits[0].id, QStringLiteral("238222"));
        QCOMPARE(hits[0].title, QStringLiteral("JEI"));
        QCOMPARE(hits[0].summary, QStringLiteral("items"));
        // The first author wins, and for the icon the thumbnail is preferred to the full image.
        QCOMPARE(hits[0].author, QStringLiteral("mezz"));
        QCOMPARE(hits[0].iconUrl, QStringLiteral("https://media/thumb.png"));
        QCOMPARE(hits[0].color, QString());
        QCOMPARE(hits[0].downloads, qint64(250000000));
        // Categories come first, then loaders in order of first appearance. Codes run 4, 1, 4, 2,
        // 0, 6, 9, 5: 4 is fabric, already listed as a category, 1 adds forge, 6 neoforge and 5
        // quilt, while 2, 0 and 9 add nothing.
        QCOMPARE(hits[0].categories, QStringList({"API", "fabric", "forge", "neoforge", "quilt"}));
        QCOMPARE(hits[1].author, QString());
    }

    void failuresAndOddBodies_data()
    {
        QTest::addColumn<bool>("curseForge");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("failed");
        // Read only in rows where failed is true.
        QTest::addColumn<QString>("error");
        QTest::newRow("modrinth 503") << false << 503 << QByteArray("busy") << true
                                      << QStringLiteral("服务器返回 503：127.0.0.5 暂时不可用，请稍后重试");
        QTest::newRow("curseforge 503") << true << 503 << QByteArray("busy") << true
                                        << QStringLiteral("服务器返回 503：127.0.0.7 暂时不可用，请稍后重试");
        // A 200 with an unusable body counts as a success without hits, not as a failure.
        QTest::newRow("modrinth not json") << false << 200 << QByteArray("<html>") << false << QString();
        QTest::newRow("curseforge array body") << true << 200 << QByteArray("[1,2]") << false << QString();
    }
    void failuresAndOddBodies()
    {
        QFETCH(bool, curseForge);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, failed);
        QFETCH(QString, error);
        // Route and request count must refer to the same server, hence one reference for both.
        FixtureServer& server = curseForge ? m_platforms.curseforge : m_platforms.modrinth;
        server.route(curseForge ? QStringLiteral("/curseforge/v1/mods/search") : QStringLiteral("/v2/search"),
                     FixtureRoute::status(status, body, "text/html"));
        bool gotFailure = false;
        const QList<QVariant> args = searchAndWait(QStringLiteral("x"), 0, QStringLiteral("mod"),
                                                   filter("", "", curseForge ? "curseforge" : ""), &gotFailure);
        QVERIFY(!args.isEmpty());
        QCOMPARE(gotFailure, failed);
        if (failed) {
            QCOMPARE(args.at(1).toString(), error);
            QCOMPARE(server.requestCount(), 2);   // one retry
        } else {
            QVERIFY(args.at(1).value<QList<ModHit>>().isEmpty());
            QCOMPARE(args.at(2).toInt(), 0);
            // An odd body is not retried; only the 503 rows expect a second request.
            QCOMPARE(server.requestCount(), 1);
        }
    }

    void emptyErrorTextsFallBack()
    {
        // The flag picks a platform's wording only when there is no text. "HTTP 502" passes
        // through unchanged even with the flag set.
        QCOMPARE(modsearch::failureText(false, QString()), QStringLiteral("搜索失败"));
        QCOMPARE(modsearch::failureText(true, QString()), QStringLiteral("CurseForge 搜索失败（镜像可能繁忙，稍后重试）"));
        QCOMPARE(modsearch::failureText(true, QStringLiteral("HTTP 502")), QStringLiteral("HTTP 502"));
    }

    void installStageBecomesTheDownloadStage()
    {
        // The signal is emitted by hand, so no install has to run. The stage is read on the next
        // line without waiting, which means the connection must deliver directly and not through
        // the event loop.
        emit m_manager->installStage(QStringLiteral("正在解析依赖…"), 7);
        QCOMPARE(DownloadCenter::instance()->stage(), QStringLiteral("正在解析依赖…"));
    }

    // The end of an install, a mod's or a pack's, ends its stage.
    void installEndClearsTheStage_data()
    {
        QTest::addColumn<bool>("pack");
        QTest::newRow("mod") << false;
        QTest::newRow("modpack") << true;
    }

    void installEndClearsTheStage()
    {
        QFETCH(bool, pack);
        emit m_manager->installStage(QStringLiteral("正在安装整合包：1 个文件"), 7);
        // Confirms that a stage is set, so that the empty stage at the end proves it was cleared.
        QCOMPARE(DownloadCenter::instance()->stage(), QStringLiteral("正在安装整合包：1 个文件"));
        // A pack and a single mod end with different signals, and each has to clear the stage by
        // itself.
        if (pack)
            emit m_manager->modpackInstalled(true, QStringLiteral("整合包已安装"));
        else
            emit m_manager->installFinished(1, 0, QStringLiteral("t"), 7);
        QCOMPARE(DownloadCenter::instance()->stage(), QString());
    }

    // Many searches and version lists at once, each answered exactly once.
    void manyRequestsInFlight()
    {
        ModPlatformStandIn::Project p{QStringLiteral("P1"), QStringLiteral("p1"), QStringLiteral("P one")};
        // The one version matches both the game version and the loader asked for below, so each
        // versions answer must list exactly one entry.
        p.versions << ModPlatformStandIn::version(QStringLiteral("v1"), {"1.20.1"}, {"fabric"}, QStringLiteral("p1.jar"));
        m_platforms.addProject(p);
        QSignalSpy searches(m_manager, &ModManager::searchFinishedEx);
        QSignalSpy versions(m_manager, &ModManager::versionsReady);
        QSet<int> searchIds, versionIds;
        // 16 rounds of one search and one version list give the 32 answers awaited below. Odd
        // rounds go to CurseForge and even ones to Modrinth, eight searches each.
        for (int i = 0; i < 16; ++i) {
            searchIds.insert(m_manager->search(QString::number(i), 0, 24, QStringLiteral("mod"),
                                               filter("1.20.1", "fabric", i % 2 ? "curseforge" : "")));
            versionIds.insert(m_manager->fetchVersions(QStringLiteral("P1"), filter("1.20.1", "fabric", ""), false));
        }
        QTRY_COMPARE_WITH_TIMEOUT(searches.count() + versions.count(), 32, 60000);
        QSet<int> answeredSearches, answeredVersions;
        for (const QList<QVariant>& args : searches)
            answeredSearches.insert(args.at(0).toInt());
        for (const QList<QVariant>& args : versions) {
            // versionsReady has its id as the third argument, while the search signal has it
            // first.
            answeredVersions.insert(args.at(2).toInt());
            QCOMPARE(args.at(1).toJsonArray().size(), 1);
        }
        // With 32 answers in all, equal id sets rule out that one request was answered twice while
        // another went without.
        QCOMPARE(answeredSearches, searchIds);
        QCOMPARE(answeredVersions, versionIds);
        for (const FixtureRequest& r : m_platforms.allRequests())
            QVERIFY(modrequests::plainPlatformRequest(r));
    }
};

VR_TEST_MAIN(ModSearchTest)
#include "tst_modsearch.moc"
