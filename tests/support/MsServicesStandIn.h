/*
 * Answers a client's sign-in as a chain of four servers in which a step accepts just the
 * credential that the step before it handed out. The device code buys the Microsoft tokens, the
 * access token buys the user token, that one the XSTS token, and the XSTS token with the user hash
 * buys the game token that opens the profile. The constructor points the environment at the
 * servers and then installs the default routes. The handlers keep no record of earlier requests;
 * the queue of poll answers is the one piece of changing state, shared between the test and the
 * token route under a mutex.
 */
#pragma once

#include "tests/support/FixtureServer.h"
#include "tests/support/TestCa.h"
#include "tests/support/TestEnv.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QQueue>
#include <QUrlQuery>

// The Microsoft identity platform, the two Xbox Live services and the game
// services, each an HTTPS FixtureServer of its own on loopback, answering in
// their real wire formats (form posts, JSON answers, error statuses). By
// default a whole sign-in succeeds; tests replace single routes or queue
// answers for the token endpoint's device-code polls.
class MsServicesStandIn {
public:
    FixtureServer login{QStringLiteral("127.0.0.11"), FixtureServer::Scheme::Https};
    FixtureServer userAuth{QStringLiteral("127.0.0.12"), FixtureServer::Scheme::Https};
    FixtureServer xsts{QStringLiteral("127.0.0.13"), FixtureServer::Scheme::Https};
    FixtureServer game{QStringLiteral("127.0.0.14"), FixtureServer::Scheme::Https};

    // These values are both issued and expected: one route puts them in its answer and a later one
    // compares the request with the same constant, so changing a value here keeps the two sides in
    // step.
    static constexpr const char* kDeviceCode = "device-code-7f3a9c";
    static constexpr const char* kMsAccess = "ms-access-token-0a1b2c";
    static constexpr const char* kMsRefresh = "ms-refresh-token-3d4e5f";
    static constexpr const char* kUserToken = "xbl-user-token-6a7b8c";
    static constexpr const char* kUhs = "uhs12345";
    static constexpr const char* kXstsToken = "xsts-token-9d8e7f";
    static constexpr const char* kGameToken = "game-access-token-112233";

    explicit MsServicesStandIn(TestEnv& env)
    {
        // The servers are members and so are constructed before this body runs, which is why their
        // origins can be read here. The CA file goes along because the origins are https.
        env.pointServices(QJsonObject{{QStringLiteral("microsoftLogin"), login.origin()},
                                      {QStringLiteral("xboxUserAuth"), userAuth.origin()},
                                      {QStringLiteral("xboxXstsAuth"), xsts.origin()},
                                      {QStringLiteral("minecraftServices"), game.origin()}},
                          TestCa::caFile());
        serveDefaults();
    }

    // Values stay percent-encoded in the query object, so token() reads them with FullyDecoded; a
    // grant type sent with %3A for its colons would not match otherwise.
    static QUrlQuery form(const FixtureRequest& r) { return QUrlQuery(QString::fromUtf8(r.body)); }
    // A body that is not a JSON object gives an empty object, so it fails the credential check of
    // the route like a wrong token does.
    static QJsonObject json(const FixtureRequest& r) { return QJsonDocument::fromJson(r.body).object(); }
    static QByteArray jsonText(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }
    static FixtureResponse answer(const QJsonObject& o, int status = 200)
    {
        return FixtureResponse::json(QJsonDocument(o).toJson(QJsonDocument::Compact), status);
    }

    // Answers for the next device-code polls, in order; when none is left a
    // poll gets the tokens.
    void queuePolls(const QList<QJsonObject>& answers)
    {
        // One lock covers the whole list, so a poll cannot be answered between two entries of the
        // same call. A second call appends behind what is still queued.
        QMutexLocker lock(&m_mutex);
        for (const QJsonObject& a : answers)
            m_polls.enqueue(a);
    }

    // Leaves the poll queue alone: answers queued earlier still apply after the routes are
    // installed again.
    void serveDefaults()
    {
        // A fixed answer that does not look at the request. The code is stated to last 900
        // seconds, with 5 seconds between polls.
        login.route(QStringLiteral("/consumers/oauth2/v2.0/devicecode"),
                    FixtureRoute::json(QJsonDocument(QJsonObject{{"user_code", "ABCD-1234"},
                                                                 {"device_code", kDeviceCode},
                                                                 {"verification_uri", login.url("/link")},
                                                                 {"expires_in", 900},
                                                                 {"interval", 5}})
                                           .toJson(QJsonDocument::Compact)));
        // Captures this because token() needs the poll queue; the handlers below use static
        // members and capture nothing.
        login.route(QStringLiteral("/consumers/oauth2/v2.0/token"), FixtureRoute::handler([this](const FixtureRequest& r) {
                        return token(r);
                    }));
        userAuth.route(QStringLiteral("/user/authenticate"), FixtureRoute::handler([](const FixtureRequest& r) {
                           const QJsonObject p = json(r).value("Properties").toObject();
                           // The ticket has to be "d=ms-access-token-0a1b2c". The bare token, or a
                           // missing Properties object, which reads as an empty string, gets 400.
                           if (p.value("RpsTicket").toString() != QStringLiteral("d=") + kMsAccess)
                               return FixtureResponse::text(400, QByteArray());
                           return answer({{"Token", kUserToken},
                                          {"DisplayClaims", QJsonObject{{"xui", QJsonArray{QJsonObject{{"uhs", kUhs}}}}}}});
                       }));
        xsts.route(QStringLiteral("/xsts/authorize"), FixtureRoute::handler([](const FixtureRequest& r) {
                       const QJsonObject p = json(r).value("Properties").toObject();
                       // Looks at the first token of the array; an empty or missing array reads as
                       // an empty string and is refused. The error code is written as a double
                       // because it is above 2147483647, the largest 32-bit int.
                       if (p.value("UserTokens").toArray().first().toString() != QLatin1String(kUserToken))
                           return answer({{"XErr", 2148916233.0}}, 401);
                       return answer({{"Token", kXstsToken},
                                      {"DisplayClaims",
                                       QJsonObject{{"xui", QJsonArray{QJsonObject{{"uhs", kUhs}, {"xid", "2535400000001234"}}}}}}});
                   }));
        game.route(QStringLiteral("/authentication/login_with_xbox"), FixtureRoute::handler([](const FixtureRequest& r) {
                       // Expands to "XBL3.0 x=uhs12345;xsts-token-9d8e7f", so the client must join
                       // the user hash and the XSTS token in this order.
                       const QString expected = QStringLiteral("XBL3.0 x=%1;%2").arg(QLatin1String(kUhs), QLatin1String(kXstsToken));
                       if (json(r).value("identityToken").toString() != expected)
                           return FixtureResponse::text(401, QByteArray());
                       return answer({{"username", "someone"}, {"access_token", kGameToken}, {"expires_in", 3600},
                                      {"token_type", "Bearer"}});
                   }));
        game.route(QStringLiteral("/minecraft/profile"), FixtureRoute::handler([](const FixtureRequest& r) {
                       if (r.header("Authorization") != QByteArray("Bearer ") + kGameToken)
                           return FixtureResponse::text(401, QByteArray());
                       return answer({{"id", "069a79f4-44e9-4726-a5be-fca90e38aaf5"}, {"name", "Notch"}, {"skins", QJsonArray()}});
                   }));
    }

private:
    // Serves both grants of the endpoint. A refresh is answered before the queue is reached, so it
    // does not use up a queued poll answer.
    FixtureResponse token(const FixtureRequest& r)
    {
        const QUrlQuery f = form(r);
        const QString grant = f.queryItemValue(QStringLiteral("grant_type"), QUrl::FullyDecoded);
        if (grant == QLatin1String("refresh_token")) {
            if (f.queryItemValue(QStringLiteral("refresh_token"), QUrl::FullyDecoded) != QLatin1String(kMsRefresh))
                return answer({{"error", "invalid_grant"}, {"error_description", "AADSTS70000: refresh token revoked"}}, 400);
            // Carries no refresh token, so the client has to go on with the one it already holds.
            return answer({{"token_type", "Bearer"}, {"access_token", kMsAccess}, {"expires_in", 3600}});
        }
        // Checked before the queue is touched: a malformed poll gets 400 and leaves the next
        // queued answer in place.
        if (grant != QLatin1String("urn:ietf:params:oauth:grant-type:device_code") ||
            f.queryItemValue(QStringLiteral("device_code"), QUrl::FullyDecoded) != QLatin1String(kDeviceCode))
            return answer({{"error", "invalid_request"}, {"error_description", "AADSTS900144: device_code missing"}}, 400);
        QMutexLocker lock(&m_mutex);
        if (!m_polls.isEmpty()) {
            const QJsonObject next = m_polls.dequeue();
            // The status follows from the content: {"error": "authorization_pending"} goes out
            // with 400, an object without an "error" key with 200. With two answers queued, the
            // third poll gets the tokens below.
            return answer(next, next.contains(QStringLiteral("error")) ? 400 : 200);
        }
        return answer({{"token_type", "Bearer"}, {"access_token", kMsAccess}, {"refresh_token", kMsRefresh},
                       {"expires_in", 3600}});
    }

    // Guards m_polls, which queuePolls() fills and token() drains.
    QMutex m_mutex;
    QQueue<QJsonObject> m_polls;
};
