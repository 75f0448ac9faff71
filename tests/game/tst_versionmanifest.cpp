/*
 * Drives the version manager's manifest fetch against two local HTTP servers, one for the mirror
 * and one for the official source, and checks which is asked, what is delivered and what the cache
 * file holds. Before each test init() empties the speed cache and the recorded results, starts
 * both servers and loads their origins as overrides. A test then sets routes and, where it wants a
 * known ranking, stores speeds before the fetch starts. The outcome returns through two signals
 * recorded in m_ready and m_failed.
 */
#include "foundation/OutsideServices.h"
#include "game/VersionManager.h"
#include "net/Probe.h"
#include "tests/game/GameFolder.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/TestMain.h"

#include <QJsonArray>
#include <QTemporaryDir>

#include <memory>

namespace {

const QString kPath = QStringLiteral("/mc/game/version_manifest_v2.json");

// A manifest shaped like the official one; `count` entries make it large
// enough (past 16 KiB) for the mirror probe to measure.
QByteArray manifest(const QString& firstId, int count)
{
    QJsonArray versions;
    versions.append(QJsonObject{{"id", firstId},
                                {"type", "release"},
                                {"url", "https://meta.example.invalid/v1/packages/4c1f/" + firstId + ".json"},
                                {"time", "2023-06-12T13:25:51+00:00"},
                                {"releaseTime", "2023-06-12T13:25:51+00:00"},
                                {"sha1", "4c1f4c1f4c1f4c1f4c1f4c1f4c1f4c1f4c1f4c1f"},
                                {"complianceLevel", 1}});
    // This id would climb out of the versions folder. It is in the JSON but must not reach the
    // parsed list, so a count of 200 gives 201 entries here and 200 versions there.
    versions.append(QJsonObject{{"id", "../../outside"}, {"type", "release"}, {"url", "https://meta.example.invalid/x.json"}});
    for (int i = 1; i < count; ++i) {
        // Two digits are only the minimum width: 1 gives 23w01a and 199 gives 23w199a, so the ids
        // stay distinct.
        const QString id = QStringLiteral("23w%1a").arg(i, 2, 10, QLatin1Char('0'));
        versions.append(QJsonObject{{"id", id},
                                    {"type", "snapshot"},
                                    {"url", "https://meta.example.invalid/v1/packages/9e3a/" + id + ".json"},
                                    {"time", "2023-01-01T10:00:00+00:00"},
                                    {"releaseTime", "2023-01-01T10:00:00+00:00"},
                                    {"sha1", "9e3a9e3a9e3a9e3a9e3a9e3a9e3a9e3a9e3a9e3a"},
                                    {"complianceLevel", 1}});
    }
    return QJsonDocument(QJsonObject{{"latest", QJsonObject{{"release", firstId}, {"snapshot", "23w01a"}}},
                                     {"versions", versions}})
        .toJson(QJsonDocument::Compact);
}

// Counts full requests. The speed probe sends a Range header and the fetch itself does not, which
// tells a source that was only measured from one that was asked for the manifest.
int gets(const FixtureServer& server)
{
    int n = 0;
    for (const FixtureRequest& r : server.requests())
        n += r.hasHeader("Range") ? 0 : 1;
    return n;
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    // The text equals no manifest, so comparing with an old cache also fails when the file is
    // gone.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

class VersionManifestTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_overrides;
    std::unique_ptr<FixtureServer> m_mirror;
    std::unique_ptr<FixtureServer> m_official;
    // One element per signal, not per version, so the two sizes add up to the number of outcomes
    // so far.
    QList<QList<VersionInfo>> m_ready;
    QStringList m_failed;

    void point(const QString& mirror, const QString& official)
    {
        const QString path = m_overrides.path() + "/services.json";
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QJsonDocument(QJsonObject{{"entries", QJsonObject{{"bmclapi", mirror}, {"versionManifest", official}}}}).toJson());
        f.close();
        QString error;
        QVERIFY2(services::loadOverrides(path, &error), qPrintable(error));
    }
    QUrl mirrorUrl() const { return QUrl(m_mirror->url(kPath)); }
    QUrl officialUrl() const { return QUrl(m_official->url(kPath)); }

    // Waits for one outcome of either kind; a sum of 2 would time out. Check m_failed before
    // reading m_ready.first(), which needs a non-empty list.
    void fetchAndWait()
    {
        VersionManager::instance()->fetchManifest();
        QTRY_VERIFY_WITH_TIMEOUT(m_ready.size() + m_failed.size() == 1, 30000);
    }

private slots:
    void initTestCase()
    {
        // The manager is a singleton, so one connection serves all tests; connecting in init()
        // would record each signal several times.
        VersionManager* vm = VersionManager::instance();
        connect(vm, &VersionManager::manifestReady, this, [this](const QList<VersionInfo>& list) { m_ready << list; });
        connect(vm, &VersionManager::manifestFailed, this, [this](const QString& error) { m_failed << error; });
    }

    void init()
    {
        // Speeds outlive a fetch, so those stored by one test would otherwise decide the ranking
        // in the next.
        probe::clearCache();
        m_ready.clear();
        m_failed.clear();
        m_mirror = std::make_unique<FixtureServer>(QStringLiteral("127.0.0.2"));
        m_official = std::make_unique<FixtureServer>(QStringLiteral("127.0.0.3"));
        point(m_mirror->origin(), m_official->origin());
    }

    void cleanup()
    {
        m_mirror.reset();
        m_official.reset();
        services::resetToDefaults();
    }

    void fasterMirrorAnswersAloneAndLandsInTheCache()
    {
        GameFolder game;
        const QByteArray body = manifest("1.20.1", 200);
        m_mirror->route(kPath, FixtureRoute::json(body));
        m_official->route(kPath, FixtureRoute::json(manifest("official-only", 200)));
        // 50 << 20 is 52428800 against 1000, so the mirror ranks first. With both speeds known
        // nothing has to be probed, and the official server sees no request at all.
        probe::storeSpeed(mirrorUrl(), 50 << 20, true);
        probe::storeSpeed(officialUrl(), 1000, true);

        VersionManager::instance()->fetchManifest();
        // The worker took its game folder when the fetch started.
        GameFolder elsewhere;
        QTRY_VERIFY_WITH_TIMEOUT(m_ready.size() + m_failed.size() == 1, 30000);
        QVERIFY2(m_failed.isEmpty(), qPrintable(m_failed.join(' ')));

        const QList<VersionInfo> list = m_ready.first();
        QCOMPARE(list.size(), 200); // the entry with an unusable id is left out
        QCOMPARE(list.first().id, QStringLiteral("1.20.1"));
        QCOMPARE(list.first().type, QStringLiteral("release"));
        QCOMPARE(list.first().releaseTime, QDateTime(QDate(2023, 6, 12), QTime(13, 25, 51), Qt::UTC));
        QCOMPARE(list.at(1).id, QStringLiteral("23w01a"));
        QCOMPARE(gets(*m_mirror), 1);
        QCOMPARE(m_official->requestCount(), 0);

        const QString cache = VersionManager::manifestCachePath(game.path());
        // The cache keeps the manifest as it was sent, unusable entry included. cachedManifest()
        // filters again on reading, hence 200 below.
        QCOMPARE(VersionManager::readJson(cache), QJsonDocument::fromJson(body).object());
        QCOMPARE(QDir(game.path() + "/versions").entryList(QDir::Files | QDir::Hidden), QStringList{"version_manifest_v2.json"});
        QVERIFY(!QFile::exists(VersionManager::manifestCachePath(elsewhere.path())));

        // The second GameFolder became the current one, so the setting must go back before the
        // cache is read.
        RiviviziConfig::instance().gameDir = game.path();
        const QList<VersionInfo> cached = VersionManager::cachedManifest();
        QCOMPARE(cached.size(), 200);
        QCOMPARE(cached.first().id, QStringLiteral("1.20.1"));
        QCOMPARE(cached.last().id, list.last().id);
    }

    void probeRanksTheSources()
    {
        GameFolder game;
        // No speed is stored, so both sources get measured. The throttle of 65536 makes the mirror
        // the slower one.
        m_mirror->route(kPath, FixtureRoute::json(manifest("slow-mirror", 300)).throttle(64 << 10));
        m_official->route(kPath, FixtureRoute::json(manifest("fast-official", 300)));
        fetchAndWait();
        QVERIFY2(m_failed.isEmpty(), qPrintable(m_failed.join(' ')));
        QCOMPARE(m_ready.first().first().id, QStringLiteral("fast-official"));
        QCOMPARE(gets(*m_official), 1);
        QCOMPARE(gets(*m_mirror), 0); // measured, never asked for the manifest itself
        QVERIFY(m_mirror->requests().first().hasHeader("Range"));
    }

    void failingRankedSourceLeavesTheUnmeasuredOnesToTry()
    {
        GameFolder game;
        // Too small to be measured, so the probe drops the mirror from its ranking.
        m_mirror->route(kPath, FixtureRoute::json(manifest("small-mirror", 3)));
        m_official->route(kPath, FixtureRoute::status(503, "busy"));
        // Only the official source is ranked, so it goes first and answers 503 twice. The mirror
        // then gets its full request, after the Range request of the probe.
        probe::storeSpeed(officialUrl(), 50 << 20, true);
        fetchAndWait();
        QVERIFY2(m_failed.isEmpty(), qPrintable(m_failed.join(' ')));
        QCOMPARE(m_ready.first().first().id, QStringLiteral("small-mirror"));
        QCOMPARE(m_official->requestCount(), 2); // one retry
        QCOMPARE(gets(*m_mirror), 1);
        QVERIFY(m_mirror->requests().first().hasHeader("Range"));
    }

    void bodyWithoutVersionsMovesOn()
    {
        GameFolder game;
        // Valid JSON with no versions in it. Blanks may follow a JSON value, and 20000 of them
        // keep the body large, so its size is not what rules it out.
        m_mirror->route(kPath, FixtureRoute::json(QByteArray("{\"error\": \"maintenance\"}") + QByteArray(20000, ' ')));
        m_official->route(kPath, FixtureRoute::json(manifest("1.20.1", 200)));
        probe::storeSpeed(mirrorUrl(), 50 << 20, true);
        probe::storeSpeed(officialUrl(), 1000, true);
        fetchAndWait();
        QVERIFY2(m_failed.isEmpty(), qPrintable(m_failed.join(' ')));
        QCOMPARE(m_ready.first().first().id, QStringLiteral("1.20.1"));
        QCOMPARE(gets(*m_mirror), 1);
        QCOMPARE(gets(*m_official), 1);
    }

    void unusableBodiesFailAndKeepTheCache_data()
    {
        QTest::addColumn<QByteArray>("last");
        QTest::newRow("no versions key") << QByteArray("{\"latest\": {}}");
        // This row and the next contain the quoted word, so a text search would accept them. Only
        // parsing and looking for the key turns them down.
        QTest::newRow("key but no JSON") << QByteArray("<html>\"versions\"</html>");
        QTest::newRow("word as a value") << QByteArray("{\"kind\": \"versions\"}");
    }
    void unusableBodiesFailAndKeepTheCache()
    {
        QFETCH(QByteArray, last);
        GameFolder game;
        const QByteArray old = manifest("cached", 2);
        // The folder "." puts the file straight into versions/, where manifestCachePath() looks.
        game.write(".", "version_manifest_v2.json", old);
        m_mirror->route(kPath, FixtureRoute::json("{}"));
        m_official->route(kPath, FixtureRoute::json(last));
        probe::storeSpeed(mirrorUrl(), 50 << 20, true);
        probe::storeSpeed(officialUrl(), 1000, true);
        fetchAndWait();
        QCOMPARE(m_failed, QStringList{QStringLiteral("版本清单解析失败")});
        QCOMPARE(readAll(VersionManager::manifestCachePath(game.path())), old);
    }

    void bothHostsDown()
    {
        GameFolder game;
        const QByteArray old = manifest("cached", 2);
        game.write(".", "version_manifest_v2.json", old);
        // Copied while the servers exist, because the resets leave null pointers behind.
        const QString mirror = m_mirror->origin();
        const QString official = m_official->origin();
        m_mirror.reset();
        m_official.reset();
        point(mirror, official);

        fetchAndWait();
        QCOMPARE(m_ready.size(), 0);
        QCOMPARE(m_failed.size(), 1);
        QVERIFY(!m_failed.first().isEmpty());
        QCOMPARE(readAll(VersionManager::manifestCachePath(game.path())), old);
        const QList<VersionInfo> cached = VersionManager::cachedManifest();
        QCOMPARE(cached.size(), 2);
        QCOMPARE(cached.first().id, QStringLiteral("cached"));
    }

    void cachedManifestAndLookUps()
    {
        GameFolder game;
        QVERIFY(VersionManager::cachedManifest().isEmpty());
        // Cut off after the key. A cache that can't be parsed gives the same empty list as no
        // cache.
        game.write(".", "version_manifest_v2.json", "{\"versions\": ");
        QVERIFY(VersionManager::cachedManifest().isEmpty());

        const QJsonObject m = QJsonDocument::fromJson(manifest("1.20.1", 3)).object();
        QCOMPARE(VersionManager::manifestUrl(m, "1.20.1"), QStringLiteral("https://meta.example.invalid/v1/packages/4c1f/1.20.1.json"));
        // A count of 3 yields 23w01a and 23w02a. An unlisted id or an empty manifest gives an
        // empty string.
        QCOMPARE(VersionManager::manifestUrl(m, "23w02a"), QStringLiteral("https://meta.example.invalid/v1/packages/9e3a/23w02a.json"));
        QCOMPARE(VersionManager::manifestUrl(m, "1.19"), QString());
        QCOMPARE(VersionManager::manifestUrl(QJsonObject(), "1.20.1"), QString());
    }
};

VR_TEST_MAIN(VersionManifestTest)
#include "tst_versionmanifest.moc"
