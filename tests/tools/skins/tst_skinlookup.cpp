// The skin lookup chain against loopback stand-ins of the profile, session
// and texture services.
#include "foundation/OutsideServices.h"
#include "net/Http.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/ProfileStandIn.h"
#include "tests/support/TestCa.h"
#include "tests/support/TestMain.h"
#include "tools/skins/SkinLookup.h"

#include <QtConcurrent>
#include <QtTest>

namespace {

// The form the session path and the results use: 32 lower-case hex digits without dashes. Tests
// type it in other forms and expect this one back.
const QString kUuid = QStringLiteral("069a79f444e94726a5befca90e38aaf5");
// Built from kUuid during static initialisation, which runs in order of definition within a file,
// so it has to stay below it.
const QString kProfilePath = QStringLiteral("/session/minecraft/profile/") + kUuid;

// Only the signature is that of a PNG; the rest is filler that no decoder would take. The lookup
// must hand the bytes on as they came. The filler begins with a zero byte and another ends the
// data, so handling it as a C string would cut it short and fail the comparison.
QByteArray skinBytes()
{
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    for (int i = 0; i < 4096; ++i)
        png.append(char((i * 37) & 0xFF));
    png.append('\0');
    return png;
}

// Paths are compared as the server recorded them, with percent escapes still in place, so the
// encoding of a name is tested along with the routing.
QStringList paths(const FixtureServer& server)
{
    QStringList out;
    for (const FixtureRequest& r : server.requests())
        out << r.path;
    return out;
}

} // namespace

// The tests that look up a player create a TestEnv and the loopback servers, point the services at
// them, set the routes and only then call fetchSkinProfile(). Results are checked together with
// the request counts, which show how far along the chain of name, session and texture the lookup
// went.
class TestSkinLookup : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void failureTable_data();
    void failureTable();
    void unreachableNameServiceGivesItsText();
    void queryRouting_data();
    void queryRouting();
    void nameServiceIdChecked_data();
    void nameServiceIdChecked();
    void successShapes_data();
    void successShapes();
    void textureAddressesChecked_data();
    void textureAddressesChecked();
    void skinTimeoutThenRetry();
    void realTextureHostAddresses_data();
    void realTextureHostAddresses();
};

void TestSkinLookup::initTestCase()
{
    // Qt Test runs this slot first and skips the others if it fails, so a missing test certificate
    // authority is reported once with its reason, not as a failed connection in test after test.
    QVERIFY2(TestCa::isValid(), qPrintable(TestCa::errorString()));
}

// Each row sets the answers of all three services, then the error expected and the requests each
// should have received. Services after the failing one mostly get an answer that would let the
// lookup go on, so it is the counts that prove it stopped: {1, 0, 0} means that the session
// service was never asked.
void TestSkinLookup::failureTable_data()
{
    QTest::addColumn<int>("nameStatus");
    QTest::addColumn<QByteArray>("nameBody");
    QTest::addColumn<int>("sessionStatus");
    QTest::addColumn<QByteArray>("sessionBody");
    QTest::addColumn<int>("skinStatus");
    QTest::addColumn<QByteArray>("skinBody");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QList<int>>("requests");   // names, sessions, textures

    const QByteArray found = "{\"id\":\"" + kUuid.toLatin1() + "\",\"name\":\"Steve\"}";
    // The profile has to contain the address of the texture server, whose port is known only once
    // the server runs. The row therefore carries a marker, and failureTable() swaps in the real
    // body.
    const QByteArray profile = "@PROFILE@";
    const QString notFound = QStringLiteral("找不到名为「Steve」的正版玩家");
    const QString noProfile = QStringLiteral("该 UUID 没有公开档案（可能是离线账户）");
    const QString noSkin = QStringLiteral("这个档案没有皮肤（默认 Steve / Alex）");
    const QString skinFailed = QStringLiteral("皮肤图片下载失败");

    QTest::newRow("name 404") << 404 << QByteArray("{\"error\":\"NOT_FOUND\"}") << 200 << profile << 200 << QByteArray()
                              << notFound << QList<int>{1, 0, 0};
    // An empty or blank answer to a name means the same as a 404: no such player. It is not
    // reported as a malformed reply.
    QTest::newRow("name 204 empty") << 204 << QByteArray() << 200 << profile << 200 << QByteArray() << notFound
                                    << QList<int>{1, 0, 0};
    QTest::newRow("name 200 blank") << 200 << QByteArray(" \n ") << 200 << profile << 200 << QByteArray() << notFound
                                    << QList<int>{1, 0, 0};
    QTest::newRow("name 500") << 500 << QByteArray("oops") << 200 << profile << 200 << QByteArray()
                              << QStringLiteral("服务器返回 500：127.0.0.3 内部出错，请稍后重试") << QList<int>{1, 0, 0};
    // Valid JSON without an id is a fault of the reply, so it gets a text of its own and not the
    // one for an unknown player.
    QTest::newRow("name {}") << 200 << QByteArray("{}") << 200 << profile << 200 << QByteArray()
                             << QStringLiteral("接口返回里没有 UUID") << QList<int>{1, 0, 0};
    // Status 204 and 404 from the session service both mean that the UUID has no public profile.
    QTest::newRow("session 204") << 200 << found << 204 << QByteArray() << 200 << QByteArray() << noProfile
                                 << QList<int>{1, 1, 0};
    QTest::newRow("session 404") << 200 << found << 404 << QByteArray("{}") << 200 << QByteArray() << noProfile
                                 << QList<int>{1, 1, 0};
    QTest::newRow("session 500") << 200 << found << 500 << QByteArray() << 200 << QByteArray()
                                 << QStringLiteral("服务器返回 500：127.0.0.4 内部出错，请稍后重试") << QList<int>{1, 1, 0};
    QTest::newRow("profile not json") << 200 << found << 200 << QByteArray("<html>busy</html>") << 200 << QByteArray()
                                      << QStringLiteral("档案解析失败") << QList<int>{1, 1, 0};
    // An empty object counts as unreadable, just like the HTML page above. The next row has an id
    // and a name but no properties, and that is a real profile without a skin.
    QTest::newRow("profile {}") << 200 << found << 200 << QByteArray("{}") << 200 << QByteArray()
                                << QStringLiteral("档案解析失败") << QList<int>{1, 1, 0};
    QTest::newRow("no properties") << 200 << found << 200 << QByteArray("{\"id\":\"x\",\"name\":\"Steve\"}") << 200
                                   << QByteArray() << noSkin << QList<int>{1, 1, 0};
    // Textures are present but hold no skin entry. The cape must not be taken for one, nor be
    // downloaded.
    QTest::newRow("cape only") << 200 << found << 200 << QByteArray("@CAPEONLY@") << 200 << QByteArray() << noSkin
                               << QList<int>{1, 1, 0};
    // A textures value that cannot be decoded is treated as absent, so the player is told there is
    // no skin and not that the profile is unreadable.
    QTest::newRow("undecodable textures") << 200 << found << 200 << QByteArray("@BROKEN@") << 200 << QByteArray()
                                          << noSkin << QList<int>{1, 1, 0};
    // A failed download is tried once more, hence two texture requests. An empty 200 in the row
    // below fails at once, with a single request.
    QTest::newRow("skin fails twice") << 200 << found << 200 << profile << 503 << QByteArray("busy") << skinFailed
                                      << QList<int>{1, 1, 2};
    QTest::newRow("skin empty") << 200 << found << 200 << profile << 200 << QByteArray() << skinFailed
                                << QList<int>{1, 1, 1};
}

void TestSkinLookup::failureTable()
{
    QFETCH(int, nameStatus);
    QFETCH(QByteArray, nameBody);
    QFETCH(int, sessionStatus);
    QFETCH(QByteArray, sessionBody);
    QFETCH(int, skinStatus);
    QFETCH(QByteArray, skinBody);
    QFETCH(QString, error);
    QFETCH(QList<int>, requests);

    TestEnv env;
    ProfileStandIn mojang;
    env.pointServices(mojang.serviceEntries(), TestCa::caFile());
    const QString skinAddress = mojang.textureAddress(QStringLiteral("/texture/s1"));
    // QFETCH makes local copies, so the marker can be replaced without touching the table. Bodies
    // that are not markers go to the server as the row gave them.
    if (sessionBody == "@PROFILE@")
        sessionBody = ProfileStandIn::profileJson(kUuid, QStringLiteral("Steve"),
                                                  {ProfileStandIn::texturesValue(skinAddress, QString(), QString())});
    else if (sessionBody == "@CAPEONLY@")
        sessionBody = ProfileStandIn::profileJson(
            kUuid, QStringLiteral("Steve"),
            {ProfileStandIn::texturesValue(QString(), mojang.textureAddress(QStringLiteral("/texture/c")), QString())});
    else if (sessionBody == "@BROKEN@")
        sessionBody = ProfileStandIn::profileJson(kUuid, QStringLiteral("Steve"), {QStringLiteral("!!not*base64!!")});

    mojang.names.route(QStringLiteral("/users/profiles/minecraft/Steve"),
                       FixtureRoute::status(nameStatus, nameBody, "application/json"));
    mojang.sessions.route(kProfilePath, FixtureRoute::status(sessionStatus, sessionBody, "application/json"));
    // The same path as in skinAddress, so each request that follows the profile is counted here
    // with the status of the row.
    mojang.textures.route(QStringLiteral("/texture/s1"), FixtureRoute::status(skinStatus, skinBody, "image/png"));

    const QMap<QString, QVariant> result = skinlookup::fetchSkinProfile(QStringLiteral("Steve"));
    // A transfer failure carries the network layer's own text apart, for
    // the tool tip; the text shown is the Chinese sentence.
    const bool transfer = error.startsWith(QStringLiteral("服务器返回"));
    // QMap returns its keys sorted, so "detail" comes before "error". Comparing the whole key list
    // also proves that a failure leaves no partial name, uuid or pixels in the result.
    QCOMPARE(result.keys(), transfer ? (QStringList{QStringLiteral("detail"), QStringLiteral("error")})
                                     : QStringList{QStringLiteral("error")});
    if (transfer)
        QCOMPARE(result.value(QStringLiteral("detail")).toString(), QStringLiteral("HTTP 500"));
    QCOMPARE(result.value(QStringLiteral("error")).toString(), error);
    QCOMPARE(mojang.names.requestCount(), requests[0]);
    QCOMPARE(mojang.sessions.requestCount(), requests[1]);
    QCOMPARE(mojang.textures.requestCount(), requests[2]);
}

// With the connection refused there is no HTTP status at all. The lookup must still give a
// readable sentence with the host in it, and keep the network layer's text under "detail".
void TestSkinLookup::unreachableNameServiceGivesItsText()
{
    TestEnv env;
    quint16 closedPort = 0;
    {
        // The server lives only in this block: it takes a free port, and its destructor closes it,
        // which leaves a port number where nothing listens.
        FixtureServer gone(QStringLiteral("127.0.0.7"), FixtureServer::Scheme::Https);
        closedPort = gone.port();
    }
    // Only the name service is redirected, which is enough because the lookup ends there.
    env.pointServices({{QStringLiteral("mojangApi"), QStringLiteral("https://127.0.0.7:%1").arg(closedPort)}},
                      TestCa::caFile());
    const QMap<QString, QVariant> result = skinlookup::fetchSkinProfile(QStringLiteral("Steve"));
    const QString error = result.value(QStringLiteral("error")).toString();
    QCOMPARE(result.keys(), (QStringList{QStringLiteral("detail"), QStringLiteral("error")}));
    QCOMPARE(error, QStringLiteral("无法连接 127.0.0.7：连接被拒绝"));
    QVERIFY(!result.value(QStringLiteral("detail")).toString().isEmpty());
    // Neither a raw status text nor the sentence for an unknown player may appear, since a failed
    // connection says nothing about whether the name exists.
    QVERIFY2(!error.startsWith(QLatin1String("HTTP")) && !error.contains(QStringLiteral("正版玩家")), qPrintable(error));
}

void TestSkinLookup::queryRouting_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("namePath");   // empty: no name request
    // A typed UUID skips the name service. Dashes and capitals are removed before the session path
    // is built, so this row and the next request the same path.
    QTest::newRow("dashed upper-case uuid") << QStringLiteral("069A79F4-44E9-4726-A5BE-FCA90E38AAF5") << QString();
    QTest::newRow("plain uuid") << QStringLiteral("069a79f444e94726a5befca90e38aaf5") << QString();
    // Names are sent as UTF-8 and percent-encoded: the space becomes %20 and 中 its three bytes,
    // %E4%B8%AD.
    QTest::newRow("spaces and chinese") << QStringLiteral("a b中") << QStringLiteral("/users/profiles/minecraft/a%20b%E4%B8%AD");
    // The last group has 11 digits instead of 12, so this is no UUID and goes out as a name, with
    // its dashes.
    QTest::newRow("wrong group lengths") << QStringLiteral("069a79f4-44e9-4726-a5be-fca90e38aaf")
                                         << QStringLiteral("/users/profiles/minecraft/069a79f4-44e9-4726-a5be-fca90e38aaf");
    // The slash must become %2F, or it would split the name into two path segments, and the
    // percent sign %25, or it would read as the start of an escape.
    QTest::newRow("slash and percent") << QStringLiteral("a/b%c") << QStringLiteral("/users/profiles/minecraft/a%2Fb%25c");
}

void TestSkinLookup::queryRouting()
{
    QFETCH(QString, query);
    QFETCH(QString, namePath);
    TestEnv env;
    ProfileStandIn mojang;
    env.pointServices(mojang.serviceEntries(), TestCa::caFile());
    // The prefix answers whichever name arrives, so a wrongly encoded one is still recorded and
    // shows up in the comparison below instead of as a failed lookup.
    mojang.names.routePrefix(QStringLiteral("/users/profiles/minecraft/"),
                             FixtureRoute::json("{\"id\":\"" + kUuid.toLatin1() + "\",\"name\":\"Found\"}"));
    mojang.sessions.route(kProfilePath, FixtureRoute::status(204));
    // The result is ignored. The 204 from the session service ends the lookup right after the
    // paths of interest were requested.
    skinlookup::fetchSkinProfile(query);
    QCOMPARE(paths(mojang.names), namePath.isEmpty() ? QStringList() : QStringList{namePath});
    QCOMPARE(paths(mojang.sessions), QStringList{kProfilePath});
}

void TestSkinLookup::nameServiceIdChecked_data()
{
    // Raw JSON, quotes included, so that a row can also send a number.
    QTest::addColumn<QByteArray>("id");
    QTest::addColumn<bool>("accepted");
    // The id becomes part of the session path, where "../x" would lead to another resource. It
    // therefore has to be checked before any session request is made.
    QTest::newRow("path climb") << QByteArray("\"../x\"") << false;
    QTest::newRow("31 digits") << QByteArray("\"069a79f444e94726a5befca90e38aaf\"") << false;
    // 32 digits, but as a JSON number; only a string is accepted.
    QTest::newRow("number") << QByteArray("12345678901234567890123456789012") << false;
    // Dashes are accepted in what the user types but not in what the name service returns.
    // Capitals are accepted from both and lowered, as the next row shows.
    QTest::newRow("dashed") << QByteArray("\"069a79f4-44e9-4726-a5be-fca90e38aaf5\"") << false;
    QTest::newRow("upper case") << QByteArray("\"069A79F444E94726A5BEFCA90E38AAF5\"") << true;
}

void TestSkinLookup::nameServiceIdChecked()
{
    QFETCH(QByteArray, id);
    QFETCH(bool, accepted);
    TestEnv env;
    ProfileStandIn mojang;
    env.pointServices(mojang.serviceEntries(), TestCa::caFile());
    mojang.names.route(QStringLiteral("/users/profiles/minecraft/Steve"),
                       FixtureRoute::json("{\"id\":" + id + ",\"name\":\"Steve\"}"));
    // Every session path gets a 404, so an id that slipped through would be counted whatever path
    // it produced. For the accepted id only the requested path matters, not the error that
    // follows.
    mojang.sessions.routePrefix(QStringLiteral("/"), FixtureRoute::status(404));
    const QString error = skinlookup::fetchSkinProfile(QStringLiteral("Steve")).value(QStringLiteral("error")).toString();
    if (accepted) {
        QCOMPARE(paths(mojang.sessions), QStringList{kProfilePath});
    } else {
        QCOMPARE(error, QStringLiteral("接口返回里没有 UUID"));
        QCOMPARE(mojang.sessions.requestCount(), 0);
    }
}

void TestSkinLookup::successShapes_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("profileNamed");   // the session profile carries "id" and "name"
    // Each entry becomes one textures property. Empty parts mean no cape or no model, so
    // "/texture/a||" is a skin alone.
    QTest::addColumn<QStringList>("textures"); // "skinPath|capePath|model" per property
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("uuid");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("skinPath");
    QTest::addColumn<QString>("capePath");

    QTest::newRow("slim with cape") << QStringLiteral("Steve") << true << QStringList{QStringLiteral("/texture/a|/texture/c|slim")}
                                    << QStringLiteral("Steve") << kUuid << QStringLiteral("slim")
                                    << QStringLiteral("/texture/a") << QStringLiteral("/texture/c");
    // A profile that names no model gives "classic".
    QTest::newRow("no model, no cape") << QStringLiteral("Steve") << true << QStringList{QStringLiteral("/texture/a||")}
                                       << QStringLiteral("Steve") << kUuid << QStringLiteral("classic")
                                       << QStringLiteral("/texture/a") << QString();
    // The last property replaces the first as a whole: its missing cape and model are not filled
    // in from the earlier one, so the result is classic without a cape.
    QTest::newRow("last textures wins") << QStringLiteral("Steve") << true
                                        << QStringList{QStringLiteral("/texture/a|/texture/c|slim"), QStringLiteral("/texture/b||")}
                                        << QStringLiteral("Steve") << kUuid << QStringLiteral("classic")
                                        << QStringLiteral("/texture/b") << QString();
    // With no name in the profile, the query stands in exactly as typed, dashes and mixed case
    // included. The uuid is still the normalised one.
    QTest::newRow("fallbacks from a typed uuid")
        << QStringLiteral("069A79F4-44e9-4726-A5BE-fca90e38aaf5") << false << QStringList{QStringLiteral("/texture/a||slim")}
        << QStringLiteral("069A79F4-44e9-4726-A5BE-fca90e38aaf5") << kUuid << QStringLiteral("slim")
        << QStringLiteral("/texture/a") << QString();
    // Here the name service has answered, and its spelling "Steve" is preferred to the typed
    // "steve".
    QTest::newRow("fallbacks from the name lookup")
        << QStringLiteral("steve") << false << QStringList{QStringLiteral("/texture/a||")}
        << QStringLiteral("Steve") << kUuid << QStringLiteral("classic") << QStringLiteral("/texture/a") << QString();
}

void TestSkinLookup::successShapes()
{
    QFETCH(QString, query);
    QFETCH(bool, profileNamed);
    QFETCH(QStringList, textures);
    QFETCH(QString, name);
    QFETCH(QString, uuid);
    QFETCH(QString, model);
    QFETCH(QString, skinPath);
    QFETCH(QString, capePath);

    TestEnv env;
    ProfileStandIn mojang;
    env.pointServices(mojang.serviceEntries(), TestCa::caFile());
    QList<QString> values;
    for (const QString& t : textures) {
        // split() keeps empty parts, so there are always three to index, even for "/texture/b||".
        const QStringList parts = t.split(QLatin1Char('|'));
        values << ProfileStandIn::texturesValue(mojang.textureAddress(parts[0]),
                                                parts[1].isEmpty() ? QString() : mojang.textureAddress(parts[1]),
                                                parts[2]);
    }
    mojang.names.route(QStringLiteral("/users/profiles/minecraft/") + query,
                       FixtureRoute::json("{\"id\":\"" + kUuid.toLatin1() + "\",\"name\":\"Steve\"}"));
    // Null strings for id and name make the profile that the fallback rows need.
    mojang.sessions.route(kProfilePath,
                          FixtureRoute::json(profileNamed ? ProfileStandIn::profileJson(kUuid, QStringLiteral("Steve"), values)
                                                          : ProfileStandIn::profileJson(QString(), QString(), values)));
    const QByteArray png = skinBytes();
    // Only the expected skin has a route. A lookup that chose the earlier property or fetched the
    // cape would ask for another path and fail the path check below.
    mojang.textures.route(skinPath, FixtureRoute::bytes(png, "image/png"));

    // A token set on this thread must not travel to any of the three hosts.
    net::BearerScope token(QStringLiteral("secret-token"));
    const QMap<QString, QVariant> result = skinlookup::fetchSkinProfile(query);
    QVERIFY2(!result.contains(QStringLiteral("error")), qPrintable(result.value(QStringLiteral("error")).toString()));
    QCOMPARE(result.value(QStringLiteral("name")).toString(), name);
    QCOMPARE(result.value(QStringLiteral("uuid")).toString(), uuid);
    QCOMPARE(result.value(QStringLiteral("model")).toString(), model);
    // The result keeps the address as the profile gave it; the change to https affects the
    // download alone.
    QCOMPARE(result.value(QStringLiteral("skinUrl")).toString(), mojang.textureAddress(skinPath));
    QCOMPARE(result.value(QStringLiteral("capeUrl")).toString(),
             capePath.isEmpty() ? QString() : mojang.textureAddress(capePath));
    QCOMPARE(result.value(QStringLiteral("pixels")).toByteArray(), png);
    // The six are those checked above. capeUrl is among them even without a cape, then as an empty
    // string, so callers find the same keys in each success.
    QCOMPARE(result.size(), 6);
    // The http address came over https from the texture host (it speaks nothing else).
    QCOMPARE(paths(mojang.textures), QStringList{skinPath});
    for (const FixtureServer* server : {&mojang.names, &mojang.sessions, &mojang.textures}) {
        for (const FixtureRequest& r : server->requests())
            QVERIFY(!r.hasHeader("Authorization"));
    }
}

void TestSkinLookup::textureAddressesChecked_data()
{
    QTest::addColumn<QString>("address");   // @T@ = texture host:port, @E@ = elsewhere host:port
    QTest::addColumn<QString>("fetched");   // empty: refused
    // Profiles give http addresses. The scheme is changed to https while host, port and path stay
    // as they are.
    QTest::newRow("http upgraded") << QStringLiteral("http://@T@/texture/a") << QStringLiteral("https://@T@/texture/a");
    QTest::newRow("https kept") << QStringLiteral("https://@T@/texture/a") << QStringLiteral("https://@T@/texture/a");
    QTest::newRow("file") << QStringLiteral("file:///etc/passwd") << QString();
    // The right host is not enough; the scheme has to be http or https as well.
    QTest::newRow("file on the host") << QStringLiteral("file://@T@/texture/a") << QString();
    QTest::newRow("another ip literal") << QStringLiteral("http://@E@/texture/a") << QString();
    // The host is compared as written, without resolving it: localhost is a loopback name too, yet
    // it is not the configured texture host.
    QTest::newRow("another host name") << QStringLiteral("https://localhost/texture/a") << QString();
    // Only the second @ begins the @T@ marker; the first one ends the user part. After replacement
    // the host is the right one, but an address with credentials is still refused.
    QTest::newRow("userinfo") << QStringLiteral("http://user:pw@@T@/texture/a") << QString();
    QTest::newRow("ftp") << QStringLiteral("ftp://@T@/texture/a") << QString();
    QTest::newRow("no host") << QStringLiteral("/texture/a") << QString();
    // It names the right host but no scheme, and none is assumed for it.
    QTest::newRow("scheme-relative") << QStringLiteral("//@T@/texture/a") << QString();
}

void TestSkinLookup::textureAddressesChecked()
{
    QFETCH(QString, address);
    QFETCH(QString, fetched);
    TestEnv env;
    ProfileStandIn mojang;
    // This server answers every path with a valid skin. If the lookup followed an address to it,
    // the download would succeed, and the count at the end would give it away.
    FixtureServer elsewhere(QStringLiteral("127.0.0.6"), FixtureServer::Scheme::Https);
    env.pointServices(mojang.serviceEntries(), TestCa::caFile());
    const QString texture = QStringLiteral("%1:%2").arg(mojang.textures.address()).arg(mojang.textures.port());
    const QString other = QStringLiteral("%1:%2").arg(elsewhere.address()).arg(elsewhere.port());
    // Done after the servers have started, because their ports are chosen at run time. replace()
    // changes the local copy in place, so the calls can be chained.
    address.replace(QLatin1String("@T@"), texture).replace(QLatin1String("@E@"), other);
    fetched.replace(QLatin1String("@T@"), texture);

    // The address check is tested by itself first, where a refusal is an empty QUrl. The full
    // lookup below then shows that the download really goes through it.
    QCOMPARE(skinlookup::textureUrl(address), fetched.isEmpty() ? QUrl() : QUrl(fetched));

    mojang.addPlayer(QStringLiteral("Steve"), kUuid, {ProfileStandIn::texturesValue(address, QString(), QString())});
    mojang.textures.routePrefix(QStringLiteral("/"), FixtureRoute::bytes(skinBytes(), "image/png"));
    elsewhere.routePrefix(QStringLiteral("/"), FixtureRoute::bytes(skinBytes(), "image/png"));
    const QMap<QString, QVariant> result = skinlookup::fetchSkinProfile(QStringLiteral("Steve"));
    if (fetched.isEmpty()) {
        // A refused address reads like a failed download to the user; the request count of 0 is
        // what tells the two apart.
        QCOMPARE(result.value(QStringLiteral("error")).toString(), QStringLiteral("皮肤图片下载失败"));
        QCOMPARE(mojang.textures.requestCount(), 0);
    } else {
        QCOMPARE(result.value(QStringLiteral("pixels")).toByteArray(), skinBytes());
        QCOMPARE(mojang.textures.requestCount(), 1);
    }
    QCOMPARE(elsewhere.requestCount(), 0);
}

void TestSkinLookup::skinTimeoutThenRetry()
{
    TestEnv env;
    ProfileStandIn mojang;
    env.pointServices(mojang.serviceEntries(), TestCa::caFile());
    const QString skinAddress = mojang.textureAddress(QStringLiteral("/texture/slow"));
    mojang.addPlayer(QStringLiteral("Steve"), kUuid, {ProfileStandIn::texturesValue(skinAddress, QString(), QString())});
    // The first answer never comes: its handler (run before the stalled
    // head) already routes the path to a prompt answer for the retry.
    FixtureServer* textures = &mojang.textures;
    // The handler captures a plain pointer to a server owned by mojang, which outlives the
    // requests because it is destroyed only at the end of the test.
    mojang.textures.route(QStringLiteral("/texture/slow"),
                          FixtureRoute::handler([textures](const FixtureRequest&) {
                              textures->route(QStringLiteral("/texture/slow"), FixtureRoute::bytes(skinBytes(), "image/png"));
                              FixtureResponse late;
                              late.body = skinBytes();
                              // This answer is held back for 60 seconds, as long as the whole wait
                              // below. The lookup can finish in time only if its own timeout gives
                              // up on the first request.
                              return late;
                          }).delayHeaders(60000));
    // fetchSkinProfile() blocks until it has a result. On a worker thread it leaves this one free
    // to process events while QTRY_VERIFY_WITH_TIMEOUT polls.
    QFuture<QMap<QString, QVariant>> lookup =
        QtConcurrent::run([] { return skinlookup::fetchSkinProfile(QStringLiteral("Steve")); });
    QTRY_VERIFY_WITH_TIMEOUT(lookup.isFinished(), 60000);
    const QMap<QString, QVariant> result = lookup.result();
    QVERIFY2(!result.contains(QStringLiteral("error")), qPrintable(result.value(QStringLiteral("error")).toString()));
    QCOMPARE(result.value(QStringLiteral("pixels")).toByteArray(), skinBytes());
    // The stalled request and its one retry. The pixels alone would not show that a retry took
    // place.
    QCOMPARE(mojang.textures.requestCount(), 2);
}

void TestSkinLookup::realTextureHostAddresses_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("fetched");
    const QString hash = QStringLiteral("/texture/292009a4925b58f02c77dadc3ecef07ea4c7472f64e0fdc32ce5522489362680");
    QTest::newRow("as profiles give it") << QStringLiteral("http://textures.minecraft.net") + hash
                                         << QStringLiteral("https://textures.minecraft.net") + hash;
    // Scheme and host are matched without regard to case and come back in lower case; the path is
    // unchanged.
    QTest::newRow("host in capitals") << QStringLiteral("HTTP://Textures.Minecraft.NET") + hash
                                      << QStringLiteral("https://textures.minecraft.net") + hash;
    // The given port is dropped rather than refused, so the download goes to the default https
    // port. In the loopback tests the port is kept because it is part of the configured address.
    QTest::newRow("odd port goes to the host itself") << QStringLiteral("http://textures.minecraft.net:8080") + hash
                                                      << QStringLiteral("https://textures.minecraft.net") + hash;
    // The real host is only the beginning of this one. A comparison by prefix would let it
    // through, so the whole host name has to match.
    QTest::newRow("look-alike host") << QStringLiteral("http://textures.minecraft.net.example.com") + hash << QString();
    // In DNS the final dot names the same host, but the comparison is of the text and refuses it.
    QTest::newRow("trailing dot") << QStringLiteral("http://textures.minecraft.net.") + hash << QString();
    QTest::newRow("empty") << QString() << QString();
}

void TestSkinLookup::realTextureHostAddresses()
{
    QFETCH(QString, address);
    QFETCH(QString, fetched);
    // The other tests point the services at loopback addresses; these rows need the built-in
    // texture host. Only textureUrl() is called, so nothing goes out to the network.
    services::resetToDefaults();
    QCOMPARE(skinlookup::textureUrl(address), fetched.isEmpty() ? QUrl() : QUrl(fetched));
}

VR_TEST_MAIN(TestSkinLookup)
#include "tst_skinlookup.moc"
