// The Microsoft sign-in chain against HTTPS stand-ins of the identity
// platform, Xbox Live and the game services.
#include "accounts/MsErrors.h"
#include "accounts/MsRequest.h"
#include "accounts/MsSignIn.h"
#include "tests/support/MsServicesStandIn.h"
#include "tests/support/TestMain.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QTest>
#include <QtConcurrent>

#include <atomic>
#include <thread>

namespace {

using S = MsServicesStandIn;

const QStringList kTokens{S::kDeviceCode, S::kMsAccess, S::kMsRefresh, S::kUserToken, S::kXstsToken, S::kGameToken};

bool holdsToken(const QString& text)
{
    // The search is for a substring, because a leak would most likely be a server reply or request
    // quoted inside a longer message.
    for (const QString& token : kTokens) {
        if (text.contains(token))
            return true;
    }
    return false;
}

ms::DeviceCode readyCode(int interval = 5, int expiresIn = 900)
{
    ms::DeviceCode code;
    code.ok = true;
    code.userCode = QStringLiteral("ABCD-1234");
    code.deviceCode = QString::fromLatin1(S::kDeviceCode);
    code.interval = interval;
    code.expiresIn = expiresIn;
    return code;
}

} // namespace

// Each test function, and each row of its _data() function, runs between its own init() and
// cleanup(). A row therefore starts with fresh routes, an empty request log and unscaled time.
class MsSignInTest : public QObject {
    Q_OBJECT

    TestEnv m_env;
    // Declared after m_env, which it is built from, so it is destroyed first.
    std::unique_ptr<S> m_s;

private slots:
    void init()
    {
        // The scale is set through a free function and not held by this object, so it is put back
        // to 1.0 here and in cleanup(). QTest runs cleanup() even after a failed check has left
        // the test early.
        ms::setTimeScaleForTesting(1.0);
        m_s = std::make_unique<S>(m_env);
    }

    void cleanup()
    {
        m_s.reset();
        ms::setTimeScaleForTesting(1.0);
    }

    void friendlyError_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("text");
        // An XErr number is recognised with the "XErr " prefix, as here, and as a bare number, as
        // in the next three rows.
        QTest::newRow("no xbox profile") << "XErr 2148916233" << "这个微软账号还没建 Xbox 档案，先去 www.xbox.com 登录一次，再回来重试。";
        QTest::newRow("minor") << "2148916238" << "未成年账号要挂到微软家庭组里，让家长在 account.microsoft.com/family 添加后再试。";
        QTest::newRow("region") << "2148916235" << "当前地区暂时用不了 Xbox Live，换个网络环境再试。";
        QTest::newRow("banned") << "2148916227" << "这个账号被 Xbox Live 停用了。";
        QTest::newRow("client id first") << "AADSTS700016: app not found" << "登录用的客户端 ID 不被微软认可，换一个再试。";
        QTest::newRow("unauthorized client") << "unauthorized_client" << "登录用的客户端 ID 不被微软认可，换一个再试。";
        // Both numbers begin with the digits 70000 and the expired-grant text is expected.
        // AADSTS700016 above shares only 7000 with them and must give the client ID text instead.
        QTest::newRow("grant expired") << "AADSTS700003 x AADSTS70000123" << "授权已过期，重新走一遍登录就好。";
        QTest::newRow("invalid grant") << "invalid_grant" << "授权已过期，重新走一遍登录就好。";
        QTest::newRow("expired token") << "expired_token" << "这串代码过期了，重新点一次登录拿个新代码。";
        QTest::newRow("declined") << "authorization_declined" << "你在网页上点了拒绝，这次登录取消了。";
        // Matching respects case: the same word in lower case gives the expired-code text two rows
        // up, while this spelling falls through to the general refusal.
        QTest::newRow("case matters") << "Expired_Token" << "微软拒绝了这次登录，请稍后重试。";
        // An English service message with no known code is replaced by the general refusal,
        // whereas the Chinese transport text in the next row is passed on as it is.
        QTest::newRow("service English") << "AADSTS9002313: Invalid request." << "微软拒绝了这次登录，请稍后重试。";
        QTest::newRow("transport text unchanged") << "服务器返回 500：login.example 内部出错，请稍后重试"
                                                  << "服务器返回 500：login.example 内部出错，请稍后重试";
        // Having no text at all counts as not reaching the service. Later tests expect this same
        // message wherever a reply carries neither usable data nor an error word.
        QTest::newRow("empty") << "" << "连不上微软的认证服务器，检查网络后重试。";
    }

    void friendlyError()
    {
        QFETCH(QString, raw);
        QFETCH(QString, text);
        QCOMPARE(ms::friendlyError(raw), text);
    }

    void formBodyEscapesEverything()
    {
        // Names and values are both escaped and pairs keep their order. A space becomes %20 and
        // not a plus sign, + & = / are escaped so they cannot split a field, and the Chinese
        // character becomes its three UTF-8 bytes.
        QCOMPARE(ms::formBody({{"a b", "x+y&z=1/2"}, {"k", "中"}}), QByteArray("a%20b=x%2By%26z%3D1%2F2&k=%E4%B8%AD"));
    }

    // Failing rows expect 5 and 900 as well, so the result has to carry usable defaults even when
    // no code was granted.
    void deviceCode_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("interval");
        QTest::addColumn<int>("expiresIn");
        QTest::addColumn<QString>("error");
        // 5 is a lower limit for the interval: the 2 sent by the server is raised to it, while
        // expires_in is taken over as the 600 it sent.
        QTest::newRow("interval raised to 5") << 200 << QByteArray("{\"user_code\":\"U\",\"device_code\":\"D\",\"interval\":2,\"expires_in\":600}")
                                              << true << 5 << 600 << "";
        QTest::newRow("defaults") << 200 << QByteArray("{\"user_code\":\"U\",\"device_code\":\"D\"}") << true << 5 << 900 << "";
        QTest::newRow("no user code") << 200 << QByteArray("{\"device_code\":\"D\"}") << false << 5 << 900
                                      << "微软没返回可用的登录代码，稍后再试。";
        QTest::newRow("html page") << 200 << QByteArray("<html>maintenance</html>") << false << 5 << 900
                                   << "微软没返回可用的登录代码，稍后再试。";
        // A number or an array where a string belongs counts as missing. The 7 must not turn into
        // a user code of "7".
        QTest::newRow("wrong types") << 200 << QByteArray("{\"user_code\":7,\"device_code\":[1]}") << false << 5 << 900
                                     << "微软没返回可用的登录代码，稍后再试。";
        QTest::newRow("client id refused") << 400
                                           << QByteArray("{\"error\":\"unauthorized_client\",\"error_description\":\"AADSTS700016: nope\"}")
                                           << false << 5 << 900 << "登录用的客户端 ID 不被微软认可，换一个再试。";
        // The description is a number, so the error word has to be used in its place. Dropping
        // both would leave an empty text and give the connection message instead of the refusal.
        QTest::newRow("error word only") << 400 << QByteArray("{\"error\":\"invalid_scope\",\"error_description\":5}") << false << 5
                                         << 900 << "微软拒绝了这次登录，请稍后重试。";
        // An HTML page has no error word or description to translate, so the result is the message
        // for an empty text, as in friendlyError_data().
        QTest::newRow("server error page") << 503 << QByteArray("<h1>busy</h1>") << false << 5 << 900
                                           << "连不上微软的认证服务器，检查网络后重试。";
    }

    void deviceCode()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, ok);
        QFETCH(int, interval);
        QFETCH(int, expiresIn);
        QFETCH(QString, error);
        m_s->login.route(QStringLiteral("/consumers/oauth2/v2.0/devicecode"), FixtureRoute::status(status, body, "application/json"));
        const ms::DeviceCode code = ms::requestDeviceCode(QStringLiteral("client-id-1"));
        QCOMPARE(code.ok, ok);
        QCOMPARE(code.error, error);
        QCOMPARE(code.interval, interval);
        QCOMPARE(code.expiresIn, expiresIn);
        // None of the rows sends a verification address, so a granted code must come with this
        // default.
        if (ok)
            QCOMPARE(code.verificationUri, QStringLiteral("https://www.microsoft.com/link"));
        // The request is checked for failing rows too, since what is sent does not depend on the
        // answer. The scope offline_access is what asks for a refresh token, which renewal needs
        // later.
        const FixtureRequest sent = m_s->login.requests().first();
        QCOMPARE(sent.method, QByteArray("POST"));
        QCOMPARE(sent.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
        QCOMPARE(sent.body, QByteArray("client_id=client-id-1&scope=XboxLive.signin%20offline_access"));
    }

    // Pending, slow_down, then the tokens: the waits follow the interval,
    // the code travels as "device_code", and the chain ends in a profile.
    void pollThenWholeChain()
    {
        ms::setTimeScaleForTesting(0.05);   // 1 s -> 50 ms
        m_s->queuePolls({QJsonObject{{"error", "authorization_pending"}}, QJsonObject{{"error", "slow_down"}}});
        QElapsedTimer clock;
        clock.start();
        // Read before the call so that expiresAt can be bracketed: it must lie 3540000 ms, which
        // is 59 minutes, after some moment between this reading and the one taken after the call.
        // The time scale does not shrink that span.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        const ms::Profile p = ms::pollDeviceCode(QStringLiteral("client-id-1"), readyCode(), nullptr);
        QVERIFY2(p.ok, qPrintable(p.error));
        QCOMPARE(p.name, QStringLiteral("Notch"));
        QCOMPARE(p.id, QStringLiteral("069a79f444e94726a5befca90e38aaf5"));
        QCOMPARE(p.xuid, QStringLiteral("2535400000001234"));
        QCOMPARE(p.accessToken, QString::fromLatin1(S::kGameToken));
        QCOMPARE(p.refreshToken, QString::fromLatin1(S::kMsRefresh));
        QVERIFY(p.expiresAt >= before + 3540000 && p.expiresAt <= QDateTime::currentMSecsSinceEpoch() + 3540000);

        const QList<FixtureRequest> polls = m_s->login.requests();
        QCOMPARE(polls.size(), 3);
        // 5, 5 and then 10 intervals of 50 ms; coarse timers may fire up
        // to 5 % early.
        QVERIFY(polls.at(1).arrivalMs - polls.at(0).arrivalMs >= 225);
        // slow_down lengthens the interval from 5 to 10, so this gap is 10 x 50 = 500 ms, and 450
        // allows 10 % off. The gap before it is 5 x 50 = 250 ms, with 225 as its limit.
        QVERIFY(polls.at(2).arrivalMs - polls.at(1).arrivalMs >= 450);
        // Arrival times cannot show the wait before the first poll, but the total can: 250 + 250 +
        // 500 = 1000 ms, less 10 %.
        QVERIFY(clock.elapsed() >= 900);
        QCOMPARE(polls.first().body, QByteArray("grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Adevice_code&device_code=")
                                         + S::kDeviceCode + "&client_id=client-id-1");
        const FixtureRequest user = m_s->userAuth.requests().first();
        QCOMPARE(user.header("x-xbl-contract-version"), QByteArray("1"));
        QCOMPARE(user.header("Accept"), QByteArray("application/json"));
        const QJsonObject userBody = S::json(user);
        QCOMPARE(userBody.value("RelyingParty").toString(), QStringLiteral("http://auth.xboxlive.com"));
        // The expected site name is a loopback address, so a request with a fixed Xbox host name
        // in it would fail here.
        QCOMPARE(userBody.value("Properties").toObject().value("SiteName").toString(), QStringLiteral("127.0.0.12"));
        QCOMPARE(S::json(m_s->xsts.requests().first()).value("RelyingParty").toString(),
                 QStringLiteral("rp://api.minecraftservices.com/"));
        const FixtureRequest profile = m_s->game.requests().last();
        QCOMPARE(profile.method, QByteArray("GET"));
        QVERIFY(!profile.hasHeader("x-xbl-contract-version"));
    }

    // The poller must notice the flag while it is waiting. Sleeping through the whole 2.5 s would
    // overrun the 1.5 s limit below, although the flag is set after only 300 ms.
    void cancelDuringWait()
    {
        ms::setTimeScaleForTesting(0.5);   // a 2.5 s wait
        std::atomic<bool> cancel{false};
        std::thread setter([&cancel] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            cancel.store(true);
        });
        QElapsedTimer clock;
        clock.start();
        const ms::Profile p = ms::pollDeviceCode(QStringLiteral("c"), readyCode(), &cancel);
        // The thread holds a reference to the local flag, and destroying a joinable std::thread
        // ends the program. The join therefore comes before the checks, which return from the
        // function when they fail.
        setter.join();
        QCOMPARE(p.error, QStringLiteral("已取消"));
        QVERIFY(clock.elapsed() < 1500);
        // The first wait comes before the first poll, so a cancel during it means that nothing was
        // sent.
        QCOMPARE(m_s->login.requestCount(), 0);
    }

    void deadline_data()
    {
        QTest::addColumn<int>("expiresIn");
        QTest::addColumn<int>("atLeastMs");
        QTest::addColumn<int>("atMostMs");
        // At 1 ms for each second, the 900 s limit ends after about 900 ms, and 850 leaves room
        // for timers that fire early.
        QTest::newRow("granted 1800 s, waits 900") << 1800 << 850 << 2500;
        // 60 s becomes about 60 ms. The upper limit of 700 lies below 900, so a poller that used
        // the fixed limit and ignored the shorter grant would fail.
        QTest::newRow("granted 60 s") << 60 << 55 << 700;
    }

    void deadline()
    {
        QFETCH(int, expiresIn);
        QFETCH(int, atLeastMs);
        QFETCH(int, atMostMs);
        ms::setTimeScaleForTesting(0.001, 1.0);   // waits: 1 s -> 1 ms
        QList<QJsonObject> pending;
        for (int i = 0; i < 400; ++i)
            pending << QJsonObject{{"error", "authorization_pending"}};
        m_s->queuePolls(pending);
        QElapsedTimer clock;
        clock.start();
        const ms::Profile p = ms::pollDeviceCode(QStringLiteral("c"), readyCode(5, expiresIn), nullptr);
        QCOMPARE(p.error, QStringLiteral("等了十五分钟还没等到授权，代码已经作废，重新登录一次吧。"));
        QVERIFY2(clock.elapsed() >= atLeastMs && clock.elapsed() <= atMostMs, qPrintable(QString::number(clock.elapsed())));
    }

    void pollErrors_data()
    {
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<QString>("error");
        // The description is translated in preference to the error word. AADSTS7000222 is not a
        // known code, so the general refusal appears although expired_token alone has its own text
        // in the next row.
        QTest::newRow("expired, description wins") << QJsonObject{{"error", "expired_token"}, {"error_description", "AADSTS7000222: gone"}}
                                                   << "微软拒绝了这次登录，请稍后重试。";
        QTest::newRow("expired, word only") << QJsonObject{{"error", "expired_token"}} << "这串代码过期了，重新点一次登录拿个新代码。";
        QTest::newRow("declined") << QJsonObject{{"error", "authorization_declined"}} << "你在网页上点了拒绝，这次登录取消了。";
        // A reply with neither an error nor an access token must end the polling; it is not
        // treated as still pending.
        QTest::newRow("no token at all") << QJsonObject{{"token_type", "Bearer"}} << "连不上微软的认证服务器，检查网络后重试。";
    }

    void pollErrors()
    {
        QFETCH(QJsonObject, answer);
        QFETCH(QString, error);
        ms::setTimeScaleForTesting(0.01);
        // Only one answer is queued. If the poller carried on after it, the next poll would
        // receive tokens and p.ok would be true, so the test also shows that these answers are
        // final.
        m_s->queuePolls({answer});
        const ms::Profile p = ms::pollDeviceCode(QStringLiteral("c"), readyCode(), nullptr);
        QVERIFY(!p.ok);
        QCOMPARE(p.error, error);
        // The chain must not start without a Microsoft token, so Xbox Live hears nothing.
        QCOMPARE(m_s->userAuth.requestCount(), 0);
    }

    void renewal()
    {
        // No new refresh token in the answer: the old one is kept.
        const ms::Profile p = ms::renewWithRefreshToken(QStringLiteral("c"), QString::fromLatin1(S::kMsRefresh));
        QVERIFY2(p.ok, qPrintable(p.error));
        QCOMPARE(p.refreshToken, QString::fromLatin1(S::kMsRefresh));
        QCOMPARE(m_s->login.requests().first().body,
                 QByteArray("client_id=c&refresh_token=") + S::kMsRefresh + "&grant_type=refresh_token");

        const ms::Profile revoked = ms::renewWithRefreshToken(QStringLiteral("c"), QStringLiteral("revoked-token"));
        QCOMPARE(revoked.error, QStringLiteral("授权已过期，重新走一遍登录就好。"));

        // Empties the log of the two renewals above, so that the count of 0 below speaks for the
        // blank token alone.
        m_s->login.clearLog();
        // A token made only of spaces counts as no token and is turned down before a request is
        // made.
        const ms::Profile blank = ms::renewWithRefreshToken(QStringLiteral("c"), QStringLiteral("   "));
        QCOMPARE(blank.error, QStringLiteral("这个账号没有可用的刷新令牌，重新登录一次吧。"));
        QCOMPARE(m_s->login.requestCount(), 0);
    }

    // Each broken step of the chain stops it with its own text and leaks no token.
    void chainFailures_data()
    {
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");
        const QString ua = QStringLiteral("/user/authenticate");
        const QString xs = QStringLiteral("/xsts/authorize");
        const QString lg = QStringLiteral("/authentication/login_with_xbox");
        const QString pr = QStringLiteral("/minecraft/profile");
        QTest::newRow("user auth 400") << "user" << ua << 400 << QByteArray() << "微软令牌没被 Xbox Live 接受，重新登录一次。";
        QTest::newRow("user auth html") << "user" << ua << 200 << QByteArray("<html/>") << "连不上微软的认证服务器，检查网络后重试。";
        // The token is there but the xui list is empty, and the claims are needed for the later
        // steps, so a 200 status alone does not count as success.
        QTest::newRow("user auth no claims") << "user" << ua << 200 << QByteArray("{\"Token\":\"t\",\"DisplayClaims\":{\"xui\":[]}}")
                                             << "连不上微软的认证服务器，检查网络后重试。";
        // XErr arrives as a number here and as a string in the next row, and both must be
        // understood. 2148916233 is larger than a signed 32-bit integer can hold, so it cannot be
        // read as an int.
        QTest::newRow("xsts xerr number") << "xsts" << xs << 401 << QByteArray("{\"XErr\":2148916233,\"Message\":\"\"}")
                                          << "这个微软账号还没建 Xbox 档案，先去 www.xbox.com 登录一次，再回来重试。";
        QTest::newRow("xsts xerr string") << "xsts" << xs << 401 << QByteArray("{\"XErr\":\"2148916227\"}") << "这个账号被 Xbox Live 停用了。";
        // Without an XErr to translate, the message falls back to the one for the HTTP status.
        QTest::newRow("xsts 401 bare") << "xsts" << xs << 401 << QByteArray() << "服务器返回 401：需要登录或密钥无效";
        QTest::newRow("login 403") << "game" << lg << 403 << QByteArray("{\"error\":\"forbidden\"}")
                                   << "游戏服务拒绝了这个客户端 ID（新注册的应用需先获准使用游戏服务），请检查设置里的微软客户端 ID";
        QTest::newRow("login wrong type") << "game" << lg << 200 << QByteArray("{\"access_token\":42}")
                                          << "连不上微软的认证服务器，检查网络后重试。";
        // A 404 from the profile path means that the account has no Java character, so it gets its
        // own text and not the one for a missing page.
        QTest::newRow("profile 404") << "game" << pr << 404 << QByteArray("{\"error\":\"NOT_FOUND\"}")
                                     << "这个微软账号下没有 Java 版角色，先在 www.minecraft.net 上创建或确认购买。";
        QTest::newRow("profile without id") << "game" << pr << 200 << QByteArray("{\"name\":\"Notch\"}")
                                            << "连不上微软的认证服务器，检查网络后重试。";
    }

    void chainFailures()
    {
        QFETCH(QString, service);
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        // A name other than "user" or "xsts" selects the game server, which serves both the login
        // and the profile path. Only the path of the row is overridden; the remaining steps keep
        // their good answers, so the failure comes from that step.
        FixtureServer& server = service == QLatin1String("user") ? m_s->userAuth
                                : service == QLatin1String("xsts") ? m_s->xsts : m_s->game;
        server.route(path, FixtureRoute::status(status, body, "application/json"));
        // Enters the chain with a Microsoft token already in hand, so the login server plays no
        // part in these rows.
        const ms::Profile p = ms::loginWithXbox(QString::fromLatin1(S::kMsAccess), QString::fromLatin1(S::kMsRefresh));
        QVERIFY(!p.ok);
        QCOMPARE(p.error, error);
        QVERIFY(!holdsToken(p.error));
    }

    void transportFailures_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("dropped") << "drop";
        QTest::newRow("stalled") << "stall";
        QTest::newRow("redirect elsewhere") << "redirect";
        QTest::newRow("redirect to http") << "http";
    }

    void transportFailures()
    {
        QFETCH(QString, fault);
        ms::setTimeScaleForTesting(0.08);   // the 25 s bound -> 2 s
        // Two other hosts that a redirect can point to. They answer every path with a token, so a
        // client that followed the redirect would get a believable reply as well as leave a
        // request in their logs.
        FixtureServer elsewhere(QStringLiteral("127.0.0.15"), FixtureServer::Scheme::Https);
        FixtureServer plain(QStringLiteral("127.0.0.16"));
        elsewhere.routePrefix(QStringLiteral("/"), FixtureRoute::json("{\"access_token\":\"stolen\"}"));
        plain.routePrefix(QStringLiteral("/"), FixtureRoute::json("{\"access_token\":\"stolen\"}"));
        const QString path = QStringLiteral("/authentication/login_with_xbox");
        // Trailing spaces are valid in JSON, so the padded body would parse if it arrived whole.
        // The row fails only because the connection is dropped early.
        const QByteArray big(4096, ' ');
        if (fault == QLatin1String("drop"))
            m_s->game.route(path, FixtureRoute::bytes("{\"access_token\":\"x\"}" + big, "application/json").dropAfter(10));
        else if (fault == QLatin1String("stall"))
            m_s->game.route(path, FixtureRoute::bytes("{\"access_token\":\"x\"}", "application/json").stall(0, -1));
        else if (fault == QLatin1String("redirect"))
            m_s->game.route(path, FixtureRoute::redirect(307, elsewhere.url(path)));
        else
            m_s->game.route(path, FixtureRoute::redirect(307, plain.url(path)));
        QElapsedTimer clock;
        clock.start();
        const ms::Profile p = ms::loginWithXbox(QString::fromLatin1(S::kMsAccess), QString::fromLatin1(S::kMsRefresh));
        QVERIFY(!p.ok);
        QVERIFY(!p.error.isEmpty());
        QVERIFY(!holdsToken(p.error));
        // Only the stall has a fixed text and a minimum time: 25 s x 0.08 = 2 s, with 100 ms
        // allowed for early timers. The other faults need only give some message that holds no
        // token.
        if (fault == QLatin1String("stall")) {
            QCOMPARE(p.error, QStringLiteral("连接超时"));
            QVERIFY(clock.elapsed() >= 1900);
        }
        // Status 307 keeps the method and the body, so following it would send the sign-in data to
        // another host. Neither host may see a request.
        QCOMPARE(elsewhere.requestCount(), 0);
        QCOMPARE(plain.requestCount(), 0);
    }

    // The calls are made for worker threads.
    void runsOnAWorker()
    {
        // The call runs on a pool thread while the main thread is blocked in waitForFinished(), so
        // it must not need the main thread's event loop; if it did, the test would hang.
        QFuture<ms::Profile> f = QtConcurrent::run([] {
            return ms::renewWithRefreshToken(QStringLiteral("c"), QString::fromLatin1(S::kMsRefresh));
        });
        f.waitForFinished();
        QVERIFY2(f.result().ok, qPrintable(f.result().error));
    }
};

// The class has Q_OBJECT inside a .cpp file, so its moc output is included below, after the full
// class definition.
VR_TEST_MAIN(MsSignInTest)
#include "tst_mssignin.moc"
