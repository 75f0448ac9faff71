/*
 * Runs VersionManager::installLoader against local HTTP servers and checks the signals it sends,
 * the version description it saves and the libraries it downloads. Each service has a server on a
 * loopback address of its own, so request counts and the host named in an error tell which service
 * was asked. initTestCase points the services at them and writes the vanilla parent once; init
 * then clears routes, logs, downloaded libraries and the resolved cache before each test and data
 * row. Saved descriptions under versions are not cleared, so each test that saves one uses a
 * version id of its own.
 */
#include "foundation/RiviviziConfig.h"
#include "game/VersionManager.h"
#include "tests/support/FixtureServer.h"
#include "tests/game/LoaderFixtures.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QElapsedTimer>
#include <QSignalSpy>

namespace {

// A file that cannot be opened and content that is not a JSON object both give an empty object, so
// a missing description shows up in the caller as a failed field comparison.
QJsonObject readObject(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
}

// Each entry serves both as the path on the Maven server and as the path below the libraries
// folder. The order matters: failedLibrariesAreCountedAndTheProfileStays picks entries 0 and 3 by
// index.
const QStringList kLibraryPaths = {
    QStringLiteral("org/ow2/asm/asm/9.7.1/asm-9.7.1.jar"),
    QStringLiteral("net/fabricmc/sponge-mixin/0.15.4+mixin.0.8.7/sponge-mixin-0.15.4+mixin.0.8.7.jar"),
    QStringLiteral("net/fabricmc/intermediary/1.20.1/intermediary-1.20.1.jar"),
    QStringLiteral("net/fabricmc/fabric-loader/0.16.9/fabric-loader-0.16.9.jar"),
};

} // namespace

class LoaderProfileInstallTest : public QObject {
    Q_OBJECT

    TestEnv m_env;
    FixtureServer m_fabric{QStringLiteral("127.0.0.5")};
    FixtureServer m_quilt{QStringLiteral("127.0.0.6")};
    FixtureServer m_legacy{QStringLiteral("127.0.0.7")};
    FixtureServer m_mirror{QStringLiteral("127.0.0.8")};
    FixtureServer m_maven{QStringLiteral("127.0.0.9")};
    QString m_gameDir;

    // The fixture carries a placeholder for the library host, because the server's origin is only
    // known at run time. Every library address that used it then leads to m_maven.
    QByteArray profile() const
    {
        return loaderfixtures::read(QStringLiteral("fabric-profile-1.20.1-0.16.9.json"))
            .replace("@MAVEN@", m_maven.origin().toUtf8());
    }

    // Runs one install to its end; returns the installFinished arguments.
    QVariantList install(const QString& type, const QString& mc, const QString& version)
    {
        // A timeout returns an empty list. Callers that read it with value() get an invalid
        // QVariant instead of an index assertion, and their comparison of the message then fails.
        VersionManager* manager = VersionManager::instance();
        // The spy has to be connected before installLoader, or a signal sent from inside that call
        // would be lost.
        QSignalSpy finished(manager, &VersionManager::installFinished);
        manager->installLoader(type, mc, version);
        // A refusal may report before the wait begins.
        if (finished.isEmpty() && !finished.wait(60000))
            return {};
        // The count falls before the signal goes out.
        if (manager->busyCount() != 0)
            return {QStringLiteral("install count still raised")};
        return finished.first();
    }

    // The id names both the folder and the file: 1.20.1 gives versions/1.20.1/1.20.1.json. Both
    // arguments go into one arg() call, so a percent sign in the folder path is not taken for a
    // place marker.
    QString versionFile(const QString& id) const { return QStringLiteral("%1/versions/%2/%2.json").arg(m_gameDir, id); }

private slots:
    void initTestCase()
    {
        // If one of the addresses cannot be bound, QVERIFY leaves initTestCase here and Qt Test
        // runs none of the tests.
        for (FixtureServer* server : {&m_fabric, &m_quilt, &m_legacy, &m_mirror, &m_maven})
            QVERIFY(server->isListening());
        m_env.pointServices(QJsonObject{{QStringLiteral("fabricMeta"), m_fabric.origin()},
                                        {QStringLiteral("quiltMeta"), m_quilt.origin()},
                                        {QStringLiteral("legacyFabricMeta"), m_legacy.origin()},
                                        {QStringLiteral("bmclapi"), m_mirror.origin()},
                                        {QStringLiteral("gameLibraries"), m_maven.origin()}});
        // The manager learns the folder through the shared configuration; m_gameDir is the copy
        // from which this class builds the paths it expects.
        RiviviziConfig::instance().gameDir = m_env.gameDir();
        m_gameDir = m_env.gameDir();
        // The vanilla parent the loader versions inherit from.
        const QByteArray parent =
            "{\"id\":\"1.20.1\",\"type\":\"release\",\"mainClass\":\"net.minecraft.client.main.Main\","
            "\"libraries\":[{\"name\":\"com.mojang:brigadier:1.1.8\",\"downloads\":{\"artifact\":{"
            "\"path\":\"com/mojang/brigadier/1.1.8/brigadier-1.1.8.jar\",\"url\":\"" +
            m_maven.origin().toUtf8() + "/com/mojang/brigadier/1.1.8/brigadier-1.1.8.jar\",\"size\":5}}}]}";
        // QFile creates no folders, so the version folder has to exist before the open below.
        QDir().mkpath(m_gameDir + QStringLiteral("/versions/1.20.1"));
        QFile file(versionFile(QStringLiteral("1.20.1")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The file is flushed and closed when it goes out of scope, before the first test can read
        // it.
        file.write(parent);
    }

    void init()
    {
        for (FixtureServer* server : {&m_fabric, &m_quilt, &m_legacy, &m_mirror, &m_maven}) {
            server->clearRoutes();
            server->clearLog();
        }
        // With no jar left from an earlier test, every install has to fetch its own, which keeps
        // request and failure counts independent of the order of tests.
        QDir(m_gameDir + QStringLiteral("/libraries")).removeRecursively();
        VersionManager::instance()->clearResolvedCache();
    }

    // Follows one successful install from the signals through the saved file to the resolved
    // description and the jars on disk.
    void fabricInstallResolvesAlongItsParent()
    {
        m_fabric.route(QStringLiteral("/v2/versions/loader/1.20.1/0.16.9/profile/json"), FixtureRoute::json(profile()));
        for (const QString& path : kLibraryPaths)
            m_maven.route(QLatin1Char('/') + path, FixtureRoute::bytes("jar of " + path.toUtf8()));

        VersionManager* manager = VersionManager::instance();
        QSignalSpy stages(manager, &VersionManager::stageChanged);
        QSignalSpy progress(manager, &VersionManager::installProgress);
        const QString id = QStringLiteral("1.20.1-fabric-0.16.9");
        // The token comes from the id alone and is taken before the install, so it can be compared
        // with the one carried by the stage, progress and finish signals.
        const int token = VersionManager::requestToken(id);
        QCOMPARE(install(QStringLiteral("fabric"), QStringLiteral("1.20.1"), QStringLiteral("0.16.9")),
                 QVariantList({true, id, QStringLiteral("Fabric 加载器安装完成"), token}));
        QCOMPARE(stages.size(), 2);
        QCOMPARE(stages.at(0), QVariantList({QStringLiteral("正在获取 Fabric 配置…"), token}));
        QCOMPARE(stages.at(1), QVariantList({QStringLiteral("正在下载 Fabric 运行库…"), token}));
        // Turns the event loop until a progress signal has arrived; last() on an empty spy would
        // be invalid.
        QTRY_VERIFY(!progress.isEmpty());
        QCOMPARE(progress.last().at(1).toInt(), token);

        // The profile under the target id, whatever the service called it.
        const QJsonObject saved = readObject(versionFile(id));
        QCOMPARE(saved.value(QStringLiteral("id")).toString(), id);
        QCOMPARE(saved.value(QStringLiteral("inheritsFrom")).toString(), QStringLiteral("1.20.1"));
        QCOMPARE(saved.value(QStringLiteral("type")).toString(), QStringLiteral("fabric"));

        const QJsonObject resolved = manager->resolvedJson(id);
        // The resolved loader version takes its jar from the parent, so this holds 1.20.1 and not
        // the loader's own id.
        QCOMPARE(resolved.value(QStringLiteral("_jar")).toString(), QStringLiteral("1.20.1"));
        QCOMPARE(resolved.value(QStringLiteral("mainClass")).toString(),
                 QStringLiteral("net.fabricmc.loader.impl.launch.knot.KnotClient"));
        // Four libraries come from the profile and one, brigadier, from the parent: 4 + 1 = 5.
        QCOMPARE(resolved.value(QStringLiteral("libraries")).toArray().size(), 5);
        for (const QString& path : kLibraryPaths) {
            QFile library(m_gameDir + QStringLiteral("/libraries/") + path);
            QVERIFY2(library.open(QIODevice::ReadOnly), qPrintable(path));
            // The served bytes contain the path itself, so a jar saved under another library's
            // name fails here as well.
            QCOMPARE(library.readAll(), "jar of " + path.toUtf8());
        }
    }

    // The rows differ in answer and message only. All must end with a failed install, the target
    // id in the signal and no description on disk.
    void profileFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown loader version")
            << 404 << QByteArray("no loader version found") << "无法获取 Fabric 加载器信息：服务器返回 404：找不到 127.0.0.5";
        QTest::newRow("not json") << 200 << QByteArray("<html>maintenance</html>") << "Fabric 配置解析失败";
        QTest::newRow("json array") << 200 << QByteArray("[]") << "Fabric 配置解析失败";
        // This is valid JSON and an object, yet it has to be refused like text that does not
        // parse.
        QTest::newRow("empty object") << 200 << QByteArray("{}") << "Fabric 配置解析失败";
    }
    void profileFailures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        // Every body is sent as application/json, the HTML one included, so a refusal has to come
        // from the content and not from the declared type.
        m_fabric.route(QStringLiteral("/v2/versions/loader/1.20.1/0.99.0/profile/json"),
                       FixtureRoute::status(status, body, "application/json"));
        const QVariantList result =
            install(QStringLiteral("fabric"), QStringLiteral("1.20.1"), QStringLiteral("0.99.0"));
        QCOMPARE(result.value(0).toBool(), false);
        QCOMPARE(result.value(1).toString(), QStringLiteral("1.20.1-fabric-0.99.0"));
        QCOMPARE(result.value(2).toString(), message);
        // A refused profile must leave nothing behind, or the version would appear in the folder
        // without a usable description.
        QVERIFY(!QFile::exists(versionFile(QStringLiteral("1.20.1-fabric-0.99.0"))));
    }

    void failedLibrariesAreCountedAndTheProfileStays()
    {
        m_fabric.route(QStringLiteral("/v2/versions/loader/1.20.1/0.16.8/profile/json"), FixtureRoute::json(profile()));
        // Two of the four libraries are missing on the Maven host.
        m_maven.route(QLatin1Char('/') + kLibraryPaths.at(0), FixtureRoute::bytes("asm"));
        // Entries 1 and 2 stay without a route and so cannot be fetched; 4 - 2 = 2 is the number
        // in the expected message.
        m_maven.route(QLatin1Char('/') + kLibraryPaths.at(3), FixtureRoute::bytes("loader"));
        const QVariantList result =
            install(QStringLiteral("fabric"), QStringLiteral("1.20.1"), QStringLiteral("0.16.8"));
        QCOMPARE(result.value(0).toBool(), false);
        QCOMPARE(result.value(2).toString(), QStringLiteral("Fabric 安装失败：2 个运行库下载失败"));
        QVERIFY(QFile::exists(versionFile(QStringLiteral("1.20.1-fabric-0.16.8"))));
    }

    // An empty library list has to end in success at once, without waiting for a download. The
    // parent's brigadier jar is also absent at this point, yet nothing is requested: the install
    // fetches the profile's own libraries only.
    void profileWithoutLibrariesSucceeds()
    {
        m_fabric.route(QStringLiteral("/v2/versions/loader/1.20.1/0.16.7/profile/json"),
                       FixtureRoute::json("{\"id\":\"fabric-loader-0.16.7-1.20.1\",\"libraries\":[]}"));
        const QVariantList result =
            install(QStringLiteral("fabric"), QStringLiteral("1.20.1"), QStringLiteral("0.16.7"));
        QCOMPARE(result.value(0).toBool(), true);
        QCOMPARE(m_maven.requestCount(), 0);
    }

    void familyMembersAskTheirOwnService()
    {
        // Quilt is asked under /v3, while the Fabric and Legacy Fabric requests in this class use
        // /v2.
        m_quilt.route(
            QStringLiteral("/v3/versions/loader/1.20.1/0.27.1/profile/json"),
            FixtureRoute::json("{\"id\":\"quilt-loader-0.27.1-1.20.1\",\"type\":\"release\",\"libraries\":[]}"));
        QVariantList result = install(QStringLiteral("quilt"), QStringLiteral("1.20.1"), QStringLiteral("0.27.1"));
        QCOMPARE(result.value(2).toString(), QStringLiteral("Quilt 加载器安装完成"));
        // The service answered with type "release"; the saved description must carry the loader's
        // type instead.
        QCOMPARE(
            readObject(versionFile(QStringLiteral("1.20.1-quilt-0.27.1"))).value(QStringLiteral("type")).toString(),
            QStringLiteral("quilt"));

        result = install(QStringLiteral("legacyfabric"), QStringLiteral("1.8.9"), QStringLiteral("0.16.9"));
        QCOMPARE(result.value(2).toString(), QStringLiteral("无法获取 Legacy Fabric 加载器信息：服务器返回 404：找不到 127.0.0.7"));
        QCOMPARE(m_legacy.requests().first().path, QStringLiteral("/v2/versions/loader/1.8.9/0.16.9/profile/json"));
        QCOMPARE(m_legacy.requestCount(), 3); // two retries
        QCOMPARE(m_fabric.requestCount(), 0);
        QCOMPARE(m_mirror.requestCount(), 0);
    }

    // The version becomes part of a folder name and of a request path, so "../../x" has to be
    // turned down before either is built. The zero request count shows that the refusal comes
    // first.
    void versionsThatArePathsAreRefused()
    {
        const QVariantList result =
            install(QStringLiteral("fabric"), QStringLiteral("1.20.1"), QStringLiteral("../../x"));
        QCOMPARE(result.value(0).toBool(), false);
        QCOMPARE(result.value(2).toString(), QStringLiteral("Fabric 版本参数无效"));
        QCOMPARE(m_fabric.requestCount(), 0);
    }

    void cancelAllEndsTheInstall()
    {
        m_fabric.route(QStringLiteral("/v2/versions/loader/1.20.1/0.16.6/profile/json"), FixtureRoute::json(profile()));
        // The jars stall after their first bytes, so the install cannot finish by itself before
        // the cancel.
        for (const QString& path : kLibraryPaths)
            m_maven.route(QLatin1Char('/') + path, FixtureRoute::bytes(QByteArray(256 * 1024, 'x')).stall(1024, -1));
        VersionManager* manager = VersionManager::instance();
        QSignalSpy finished(manager, &VersionManager::installFinished);
        manager->installLoader(QStringLiteral("fabric"), QStringLiteral("1.20.1"), QStringLiteral("0.16.6"));
        // Waiting for a library request makes sure the cancel lands in the download stage and not
        // while the profile is still being fetched.
        QVERIFY(m_maven.waitForRequests(1, 20000));
        manager->cancelAll();
        // The signal may come inside cancelAll or later through the event loop; checking the spy
        // covers both.
        QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), 60000);
        QCOMPARE(finished.first().at(2).toString(), QStringLiteral("Fabric 安装已取消"));
        QTRY_COMPARE(manager->busyCount(), 0);
    }
};

VR_TEST_MAIN(LoaderProfileInstallTest)
#include "tst_loaderprofileinstall.moc"
