/*
 * Checks how serverjar turns a build service's JSON into project ids, version lists and one chosen
 * build, using a local fixture server instead of the network. The paperApi service entry is
 * pointed at that server once, and before each test its routes and request log are emptied, so a
 * test registers the routes it needs and its request counts start at zero. The data-driven tests
 * pair a response body with the exact error text or build fields expected from it.
 */
#include "foundation/RiviviziConfig.h"
#include "game/ServerJar.h"
#include "tests/support/FixtureServer.h"
#include "tests/game/LoaderFixtures.h"
#include "tests/support/TestMain.h"

#include <QFile>
#include <QJsonObject>

namespace {

// One build of the builds array, shaped like the service's.
QByteArray build(int id, const char* channel, const QByteArray& download)
{
    // The download text is spliced in raw, so it must be a complete member with its key, such as
    // the result of serverDefault(). Nothing is escaped, which lets a test shape the JSON freely.
    return "{\"id\":" + QByteArray::number(id) + ",\"time\":\"2024-11-12T08:20:05Z\",\"channel\":\"" + channel +
           "\",\"commits\":[],\"downloads\":{" + download + "}}";
}

QByteArray serverDefault(const QByteArray& members)
{
    // Members are joined by the caller with commas and no trailing one; leaving a member out is
    // how the cases below model a missing name or checksum.
    return "\"server:default\":{" + members + "}";
}

} // namespace

class ServerJarTest : public QObject {
    Q_OBJECT

    TestEnv m_env;
    FixtureServer m_server{QStringLiteral("127.0.0.4")};

private slots:
    void initTestCase()
    {
        QVERIFY(m_server.isListening());
        m_env.pointServices(QJsonObject{{QStringLiteral("paperApi"), m_server.origin()}});
    }

    void init()
    {
        // QtTest runs init() before each data row as well, so a route from one row cannot answer
        // for the next.
        m_server.clearRoutes();
        m_server.clearLog();
    }

    void projectsAndIds()
    {
        QCOMPARE(serverjar::projects(),
                 QStringList({QStringLiteral("Paper"), QStringLiteral("Purpur"), QStringLiteral("Folia")}));
        QCOMPARE(serverjar::projectId(QStringLiteral("Paper")), QStringLiteral("paper"));
        QCOMPARE(serverjar::projectId(QStringLiteral("Purpur")), QStringLiteral("purpur"));
        QCOMPARE(serverjar::projectId(QStringLiteral("Folia")), QStringLiteral("folia"));
        // Only the exact display names are mapped.
        QCOMPARE(serverjar::projectId(QStringLiteral("folia")), QStringLiteral("paper"));
        // An unknown name falls back to "paper" instead of giving an empty id.
        QCOMPARE(serverjar::projectId(QStringLiteral("Velocity")), QStringLiteral("paper"));
        QCOMPARE(serverjar::serversDir(), RiviviziConfig::instance().gameDir + QStringLiteral("/servers"));
    }

    void versionsWalkGroupsInKeyOrder()
    {
        // The Paper fixture is served under the purpur path: the project decides the URL, and the
        // body is parsed the same way.
        m_server.route(QStringLiteral("/v3/projects/purpur"), FixtureRoute::json(loaderfixtures::read("paper-project.json")));
        // Preset to a non-empty text, so the later comparison shows that success neither writes
        // nor clears the error.
        QString error = QStringLiteral("untouched");
        const QStringList list = serverjar::versions(QStringLiteral("Purpur"), &error);
        // "1.20" < "1.21" < "1.8" as strings; inside a group the service's order;
        // 1.21.4 is listed once, where it first appears.
        QCOMPARE(list, QStringList({"1.20.6", "1.20.4", "1.20.1", "1.21.4", "1.21.3", "1.21.1", "1.21", "1.8.8"}));
        QCOMPARE(error, QStringLiteral("untouched"));
        // All groups come from a single document, so one request has to be enough.
        QCOMPARE(m_server.requestCount(), 1);
    }

    void versionsFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");
        QTest::newRow("ok false without message") << 200 << QByteArray("{\"ok\":false}")
                                                  << QStringLiteral("服务端 API 返回错误");
        // The service's own message is not passed on; the text is the same fixed one as in the row
        // above.
        QTest::newRow("ok false with message")
            << 200 << QByteArray("{\"ok\":false,\"message\":\"Project not found\"}") << QStringLiteral("服务端 API 返回错误");
        QTest::newRow("array body") << 200 << QByteArray("[\"1.21\"]") << QStringLiteral("版本清单解析失败");
        QTest::newRow("broken json") << 200 << QByteArray("{\"versions\":") << QStringLiteral("版本清单解析失败");
        // A body of nothing but whitespace counts as a failed request, not as a parse error.
        QTest::newRow("blank body") << 200 << QByteArray(" \n ") << QStringLiteral("网络请求失败");
        // The HTTP status decides before the body does: the same ok:false with status 200 gives
        // the API error instead.
        QTest::newRow("not found") << 404 << QByteArray("{\"ok\":false}") << QStringLiteral("服务器返回 404：找不到 127.0.0.4");
        // The group exists but its only version is an empty string, which is dropped, so the list
        // ends up empty and gets its own message.
        QTest::newRow("no versions") << 200 << QByteArray("{\"versions\":{\"1.21\":[\"\"]}}")
                                     << QStringLiteral("该核心暂无可用版本");
    }
    void versionsFailures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        m_server.route(QStringLiteral("/v3/projects/paper"), FixtureRoute::status(status, body, "application/json"));
        QString got;
        QVERIFY(serverjar::versions(QStringLiteral("Paper"), &got).isEmpty());
        QCOMPARE(got, error);
        // A null error pointer only drops the text.
        QVERIFY(serverjar::versions(QStringLiteral("Paper"), nullptr).isEmpty());
    }

    void latestStableIsTheFirstStableBuild()
    {
        m_server.route(QStringLiteral("/v3/projects/paper/versions/1.21.1/builds"),
                       FixtureRoute::json(loaderfixtures::read("paper-builds.json")));
        ServerBuild out;
        QString error;
        QVERIFY2(serverjar::latestStableBuild(QStringLiteral("Paper"), QStringLiteral("1.21.1"), &out, &error),
                 qPrintable(error));
        QCOMPARE(out.build, 129);
        QCOMPARE(out.channel, QStringLiteral("STABLE"));
        QCOMPARE(out.fileName, QStringLiteral("paper-1.21.1-129.jar"));
        QCOMPARE(out.url, QStringLiteral("https://fill-data.papermc.io/v1/objects/a41b7d5e3c2f1a0b/paper-1.21.1-129.jar"));
        // The comparison is case sensitive, so the digest has to come out in upper case here.
        QCOMPARE(out.sha256, QStringLiteral("A41B7D5E3C2F1A0B9C8D7E6F5A4B3C2D1E0F9A8B7C6D5E4F3A2B1C0D9E8F7A6B"));
        QCOMPARE(out.size, qint64(49570122));
    }

    void latestStableBuildCases_data()
    {
        // 64 hex digits form a well-formed SHA-256; the failing rows below break either the length
        // or the alphabet.
        const QByteArray goodSha = "\"checksums\":{\"sha256\":\"" + QByteArray(64, 'c') + "\"}";
        // The last URL segment, paper.jar, differs from every expected file name, so a name taken
        // from the URL would be noticed.
        const QByteArray url = "\"url\":\"https://fill-data.papermc.io/v1/objects/x/paper.jar\"";
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ok");
        // Holds the file name when ok is true and the error text when it is false. The build
        // columns that follow are compared only on success, so failing rows fill them with 0 and
        // empty strings.
        QTest::addColumn<QString>("errorOrFile");
        QTest::addColumn<int>("buildId");
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QString>("sha256");

        QTest::newRow("no stable build takes the first")
            << "[" + build(7, "BETA", serverDefault("\"name\":\"a.jar\"," + goodSha + "," + url)) + "," +
                   build(6, "ALPHA", serverDefault("\"name\":\"b.jar\"," + url)) + "]"
            << true << QStringLiteral("a.jar") << 7 << QStringLiteral("BETA") << QString(64, 'c');
        // The default name is made of project and version without the build number: build 3 gives
        // paper-1.21.1.jar.
        QTest::newRow("missing name gets the default")
            << "[" + build(3, "STABLE", serverDefault(goodSha + "," + url)) + "]" << true
            << QStringLiteral("paper-1.21.1.jar") << 3 << QStringLiteral("STABLE") << QString(64, 'c');
        // An absent digest is accepted and leaves sha256 empty, whereas a malformed one is refused
        // further down.
        QTest::newRow("empty sha256 is carried")
            << "[" + build(4, "STABLE", serverDefault("\"name\":\"p.jar\",\"checksums\":{}," + url)) + "]" << true
            << QStringLiteral("p.jar") << 4 << QStringLiteral("STABLE") << QString();
        // Another download does not stand in for server:default, even when it has a usable URL.
        QTest::newRow("no server:default download")
            << "[" + build(5, "STABLE", "\"server:mojmap\":{\"name\":\"m.jar\"," + url + "}") + "]" << false
            << QStringLiteral("构建缺少下载地址") << 0 << QString() << QString();
        QTest::newRow("empty url") << "[" + build(5, "STABLE", serverDefault("\"name\":\"m.jar\",\"url\":\"\"")) + "]"
                                   << false << QStringLiteral("构建缺少下载地址") << 0 << QString() << QString();
        // 63 valid digits and a "z" give the right length, so only the hex check can refuse this
        // one.
        QTest::newRow("sha256 not hex")
            << "[" + build(5, "STABLE", serverDefault("\"name\":\"m.jar\",\"checksums\":{\"sha256\":\"" +
                                                      QByteArray(63, 'a') + "z\"}," + url)) + "]"
            << false << QStringLiteral("构建的 SHA-256 校验值无效") << 0 << QString() << QString();
        // "abc" is valid hex, so here only the length check can refuse it.
        QTest::newRow("sha256 too short")
            << "[" + build(5, "STABLE", serverDefault("\"name\":\"m.jar\",\"checksums\":{\"sha256\":\"abc\"}," + url)) +
                   "]"
            << false << QStringLiteral("构建的 SHA-256 校验值无效") << 0 << QString() << QString();
        QTest::newRow("file name leaving the folder")
            << "[" + build(5, "STABLE", serverDefault("\"name\":\"../../.bashrc\"," + goodSha + "," + url)) + "]"
            << false << QStringLiteral("构建的文件名无效：../../.bashrc") << 0 << QString() << QString();
        // An empty array is a well-formed answer and is told apart from a list that cannot be
        // parsed.
        QTest::newRow("empty array") << QByteArray("[]") << false << QStringLiteral("该 MC 版本没有可用构建") << 0
                                     << QString() << QString();
        QTest::newRow("object instead of array")
            << QByteArray("{\"ok\":false,\"message\":\"Version not found\"}") << false
            << QStringLiteral("构建列表解析失败") << 0 << QString() << QString();
        QTest::newRow("truncated json") << QByteArray("[{\"id\":1,") << false << QStringLiteral("构建列表解析失败")
                                        << 0 << QString() << QString();
        QTest::newRow("blank body") << QByteArray("   ") << false << QStringLiteral("网络请求失败") << 0 << QString()
                                    << QString();
    }
    void latestStableBuildCases()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, ok);
        QFETCH(QString, errorOrFile);
        QFETCH(int, buildId);
        QFETCH(QString, channel);
        QFETCH(QString, sha256);
        m_server.route(QStringLiteral("/v3/projects/paper/versions/1.21.1/builds"), FixtureRoute::json(body));
        ServerBuild out;
        // A marker value that shows whether a failing call wrote to the output.
        out.fileName = QStringLiteral("before");
        QString error;
        QCOMPARE(serverjar::latestStableBuild(QStringLiteral("Paper"), QStringLiteral("1.21.1"), &out, &error), ok);
        if (ok) {
            QCOMPARE(out.fileName, errorOrFile);
            QCOMPARE(out.build, buildId);
            QCOMPARE(out.channel, channel);
            QCOMPARE(out.sha256, sha256);
        } else {
            QCOMPARE(error, errorOrFile);
            QCOMPARE(out.fileName, QStringLiteral("before"));  // untouched on failure
        }
    }

    void latestStableBuildRequestFailures()
    {
        m_server.route(QStringLiteral("/v3/projects/folia/versions/1.20.4/builds"),
                       FixtureRoute::status(404, "{\"ok\":false,\"message\":\"Version not found\"}", "application/json"));
        ServerBuild out;
        QString error;
        QVERIFY(!serverjar::latestStableBuild(QStringLiteral("Folia"), QStringLiteral("1.20.4"), &out, &error));
        QCOMPARE(error, QStringLiteral("服务器返回 404：找不到 127.0.0.4"));
        // 1 try + 2 retries.
        QCOMPARE(m_server.requestCount(), 3);

        // Cleared so that the zero count below belongs to the null-output call alone, not to the
        // three requests before it.
        m_server.clearLog();
        // A null output is refused before any request goes out, and the reason replaces the 404
        // text still held in error.
        QVERIFY(!serverjar::latestStableBuild(QStringLiteral("Paper"), QStringLiteral("1.21.1"), nullptr, &error));
        QCOMPARE(error, QStringLiteral("内部错误：输出参数为空"));
        QCOMPARE(m_server.requestCount(), 0);
    }
};

VR_TEST_MAIN(ServerJarTest)
#include "tst_serverjar.moc"
