/*
 * Turns a device code or a refresh token into a game profile through a chain of blocking web
 * requests. requestDeviceCode() gets a code and pollDeviceCode() waits for its approval, while
 * renewWithRefreshToken() needs neither; both ways of getting a Microsoft token end in
 * loginWithXbox(), which trades it step by step for a game token and the profile. Each step needs
 * the answer of the one before, so the first failure ends the chain with a text for the player.
 * Nothing is kept between calls.
 */
#include "accounts/MsSignIn.h"

#include "accounts/MsErrors.h"
#include "accounts/MsRequest.h"
#include "foundation/OutsideServices.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>
#include <QUrl>

namespace ms {

namespace {

const QByteArray kForm = QByteArrayLiteral("application/x-www-form-urlencoded");
const QByteArray kJson = QByteArrayLiteral("application/json");

QString loginUrl(const QString& path)
{
    return services::url(services::Service::MicrosoftLogin, path);
}

// A missing key and a value of another type both give an empty string, so callers need only test
// for empty.
QString stringOf(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? v.toString() : QString();
}

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// A service that echoes a token back in its error text must not get it
// shown to the player.
QString scrub(QString text, const QStringList& secrets)
{
    // Callers pass tokens that may be empty. Replacing an empty string would put the stars around
    // every character, and a very short one would mask ordinary words.
    for (const QString& secret : secrets) {
        if (secret.size() >= 4)
            text.replace(secret, QStringLiteral("***"));
    }
    return text;
}

Profile failed(const QString& error, const QStringList& secrets = QStringList())
{
    Profile p;
    p.error = scrub(error, secrets);
    return p;
}

// The first "xui" claim of an Xbox answer.
QJsonObject firstClaim(const QJsonObject& answer)
{
    // A level that is missing or of another type yields an empty value, so a malformed answer ends
    // as an empty object and the caller finds its claim empty.
    return answer.value(QStringLiteral("DisplayClaims")).toObject().value(QStringLiteral("xui")).toArray().first().toObject();
}

Response postJson(const QString& url, const QJsonObject& body)
{
    return request(QStringLiteral("POST"), url, QJsonDocument(body).toJson(QJsonDocument::Compact), kJson, xblHeaders);
}

// The description of an OAuth error answer, falling back to its error word.
QString oauthError(const QJsonObject& answer, const QString& errorWord)
{
    const QString description = stringOf(answer, "error_description");
    return friendlyError(description.isEmpty() ? errorWord : description);
}

} // namespace

QString defaultClientId()
{
    // Taken from a macro, so it is fixed when the program is built.
    return QStringLiteral(VR_MS_CLIENT_ID).trimmed();
}

DeviceCode requestDeviceCode(const QString& clientId)
{
    DeviceCode code;
    // The offline_access scope asks for a refresh token as well, which renewWithRefreshToken()
    // later depends on.
    const Response r = request(QStringLiteral("POST"), loginUrl(QStringLiteral("/consumers/oauth2/v2.0/devicecode")),
                               formBody({{QStringLiteral("client_id"), clientId},
                                         {QStringLiteral("scope"), QStringLiteral("XboxLive.signin offline_access")}}),
                               kForm, {});
    const QJsonObject o = parseObject(r.body);
    // Either sign is a failure. When no answer came, both texts are empty and friendlyError()
    // supplies the network text.
    if (r.status != 200 || o.contains(QStringLiteral("error"))) {
        const QJsonValue description = o.value(QStringLiteral("error_description"));
        code.error = friendlyError(description.isString() ? description.toString() : stringOf(o, "error"));
        return code;
    }
    code.userCode = stringOf(o, "user_code");
    code.deviceCode = stringOf(o, "device_code");
    code.verificationUri = stringOf(o, "verification_uri");
    if (code.verificationUri.isEmpty())
        code.verificationUri = services::url(services::Service::MicrosoftDeviceLogin, QStringLiteral("/link"));
    // Never less than five seconds between polls: 1 or a missing value becomes 5, while 10 stays
    // 10.
    code.interval = qMax(5, o.value(QStringLiteral("interval")).toInt(5));
    code.expiresIn = o.value(QStringLiteral("expires_in")).toInt(900);
    // Both are needed, one for the player to type in and the other for the poll.
    code.ok = !code.userCode.isEmpty() && !code.deviceCode.isEmpty();
    if (!code.ok)
        code.error = QStringLiteral("微软没返回可用的登录代码，稍后再试。");
    return code;
}

// Blocks until there is an approval, a refusal, a timeout or a cancel. A null `cancel` means the
// wait cannot be stopped; otherwise the flag must outlive the call.
Profile pollDeviceCode(const QString& clientId, const DeviceCode& code, const std::atomic<bool>* cancel)
{
    if (!code.ok)
        return failed(code.error);
    const auto cancelled = [cancel] { return cancel && cancel->load(); };
    // A longer lifetime from the service is cut to 900 seconds. The deadline is scaled like the
    // waits, so their ratio stays the same in tests.
    const qint64 deadline = nowMs() + scaledWaitMs(qint64(qMin(code.expiresIn, 900)) * 1000);
    int interval = code.interval;
    Response r;
    QJsonObject answer;
    QString err;
    for (;;) {
        // The interval is slept in steps of one second, so a cancel is noticed after one step and
        // not only after the whole interval.
        for (int step = 0; step < interval; ++step) {
            if (cancelled())
                return failed(QStringLiteral("已取消"));
            QThread::msleep(static_cast<unsigned long>(scaledWaitMs(1000)));
        }
        if (cancelled())
            return failed(QStringLiteral("已取消"));
        // Tested after the wait, so that no request goes out once the time is up.
        if (nowMs() > deadline)
            return failed(QStringLiteral("等了十五分钟还没等到授权，代码已经作废，重新登录一次吧。"));
        // The identity platform's token endpoint takes the device code under
        // "device_code", the key of the device authorisation standard.
        r = request(QStringLiteral("POST"), loginUrl(QStringLiteral("/consumers/oauth2/v2.0/token")),
                    formBody({{QStringLiteral("grant_type"), QStringLiteral("urn:ietf:params:oauth:grant-type:device_code")},
                              {QStringLiteral("device_code"), code.deviceCode},
                              {QStringLiteral("client_id"), clientId}}),
                    kForm, {});
        answer = parseObject(r.body);
        err = stringOf(answer, "error");
        if (err == QLatin1String("authorization_pending"))
            continue;
        if (err == QLatin1String("slow_down")) {
            // The longer gap stays for the rest of the loop: two such answers raise 5 seconds to
            // 15.
            interval += 5;
            continue;
        }
        // A token, any other error word and an unreadable answer all end the poll; the checks
        // below tell them apart.
        break;
    }
    const QString accessToken = stringOf(answer, "access_token");
    const QString refreshToken = stringOf(answer, "refresh_token");
    // Gathered before the first failure is reported, since the error text could repeat any of
    // them.
    const QStringList secrets{code.deviceCode, accessToken, refreshToken};
    if (!err.isEmpty())
        return failed(oauthError(answer, err), secrets);
    // With neither an error word nor a token, the transport error is the best explanation left.
    if (accessToken.isEmpty())
        return failed(friendlyError(r.error), secrets);
    // The last request may have taken a while; a cancel during it saves the four requests of the
    // Xbox login.
    if (cancelled())
        return failed(QStringLiteral("已取消"));
    return loginWithXbox(accessToken, refreshToken);
}

Profile renewWithRefreshToken(const QString& clientId, const QString& refreshToken)
{
    // A blank token is turned away without a request.
    if (refreshToken.trimmed().isEmpty())
        return failed(QStringLiteral("这个账号没有可用的刷新令牌，重新登录一次吧。"));
    const Response r = request(QStringLiteral("POST"), loginUrl(QStringLiteral("/consumers/oauth2/v2.0/token")),
                               formBody({{QStringLiteral("client_id"), clientId},
                                         {QStringLiteral("refresh_token"), refreshToken},
                                         {QStringLiteral("grant_type"), QStringLiteral("refresh_token")}}),
                               kForm, {});
    const QJsonObject answer = parseObject(r.body);
    const QString accessToken = stringOf(answer, "access_token");
    QString newRefresh = stringOf(answer, "refresh_token");
    const QStringList secrets{refreshToken, accessToken, newRefresh};
    const QString err = stringOf(answer, "error");
    if (!err.isEmpty())
        return failed(oauthError(answer, err), secrets);
    // An answer without a new refresh token leaves the old one in use. An empty one in the profile
    // would make the next renewal stop at the check above.
    if (newRefresh.isEmpty())
        newRefresh = refreshToken;
    if (accessToken.isEmpty())
        return failed(friendlyError(r.error), secrets);
    return loginWithXbox(accessToken, newRefresh);
}

// Four requests in a fixed order. The profile fills up along the way, so a failed one may already
// hold an xuid or an access token; callers must look at ok before they use the other fields.
Profile loginWithXbox(const QString& msAccessToken, const QString& refreshToken)
{
    Profile p;
    QStringList secrets{msAccessToken, refreshToken};
    // Captures the list by reference, so tokens added to it further down are masked as well.
    const auto stop = [&p, &secrets](const QString& error) {
        p.ok = false;
        p.error = scrub(error, secrets);
        return p;
    };

    // Xbox Live user authentication.
    const QJsonObject userBody{
        {QStringLiteral("Properties"),
         QJsonObject{{QStringLiteral("AuthMethod"), QStringLiteral("RPS")},
                     {QStringLiteral("SiteName"), QUrl(services::base(services::Service::XboxUserAuth)).host()},
                     {QStringLiteral("RpsTicket"), QStringLiteral("d=") + msAccessToken}}},
        {QStringLiteral("RelyingParty"), services::values(services::Service::XboxRelyingParty).value(0)},
        {QStringLiteral("TokenType"), QStringLiteral("JWT")}};
    const Response user = postJson(services::url(services::Service::XboxUserAuth, QStringLiteral("/user/authenticate")),
                                   userBody);
    const QJsonObject userAnswer = parseObject(user.body);
    const QString userToken = stringOf(userAnswer, "Token");
    // Needed again for the game login, where it is sent together with the XSTS token.
    const QString uhs = firstClaim(userAnswer).value(QStringLiteral("uhs")).toString();
    secrets << userToken;
    if (userToken.isEmpty() || uhs.isEmpty())
        return stop(user.status == 400 ? QStringLiteral("微软令牌没被 Xbox Live 接受，重新登录一次。") : friendlyError(user.error));

    // XSTS authorisation for the game services.
    const QJsonObject xstsBody{
        {QStringLiteral("Properties"), QJsonObject{{QStringLiteral("SandboxId"), QStringLiteral("RETAIL")},
                                                   {QStringLiteral("UserTokens"), QJsonArray{userToken}}}},
        {QStringLiteral("RelyingParty"), services::values(services::Service::GameRelyingParty).value(0)},
        {QStringLiteral("TokenType"), QStringLiteral("JWT")}};
    const Response xsts = postJson(services::url(services::Service::XboxXstsAuth, QStringLiteral("/xsts/authorize")),
                                   xstsBody);
    const QJsonObject xstsAnswer = parseObject(xsts.body);
    const QString xstsToken = stringOf(xstsAnswer, "Token");
    secrets << xstsToken;
    if (xsts.status != 200 || xstsToken.isEmpty()) {
        const QJsonValue xerr = xstsAnswer.value(QStringLiteral("XErr"));
        QString text = xerr.isString() ? xerr.toString() : QString();
        // The number can be too large for an int, and printed as a double it would lose digits:
        // 2148916233 would become "2.14892e+09", which friendlyError() could not match.
        if (xerr.isDouble())
            text = QString::number(static_cast<qint64>(xerr.toDouble()));
        return stop(friendlyError(text.isEmpty() ? xsts.error : text));
    }
    // Not required: without this claim the xuid stays empty and the login goes on.
    p.xuid = firstClaim(xstsAnswer).value(QStringLiteral("xid")).toString();

    // Game-services login.
    const QJsonObject loginBody{{QStringLiteral("identityToken"), QStringLiteral("XBL3.0 x=%1;%2").arg(uhs, xstsToken)}};
    const Response login = postJson(
        services::url(services::Service::MinecraftServices, QStringLiteral("/authentication/login_with_xbox")), loginBody);
    const QJsonObject loginAnswer = parseObject(login.body);
    p.accessToken = stringOf(loginAnswer, "access_token");
    secrets << p.accessToken;
    if (p.accessToken.isEmpty()) {
        // A newly registered application needs the game services' approval.
        if (login.status == 403)
            return stop(QStringLiteral("游戏服务拒绝了这个客户端 ID（新注册的应用需先获准使用游戏服务），请检查设置里的微软客户端 ID"));
        return stop(friendlyError(login.error));
    }
    // A missing lifetime counts as one day. The minute taken off makes the token count as expired
    // before the service drops it: 86400 seconds give now plus 86340000 ms.
    const qint64 expiresIn = loginAnswer.value(QStringLiteral("expires_in")).toInt(86400);
    p.expiresAt = nowMs() + expiresIn * 1000 - 60000;

    // The game profile.
    const Response profile =
        request(QStringLiteral("GET"), services::url(services::Service::MinecraftServices, QStringLiteral("/minecraft/profile")),
                QByteArray(), QByteArray(), {{"Authorization", "Bearer " + p.accessToken.toUtf8()}});
    // Tested before the fields, because the empty-name check below would give only a general error
    // text.
    if (profile.status == 404)
        return stop(QStringLiteral("这个微软账号下没有 Java 版角色，先在 %1 上创建或确认购买。")
                        .arg(QUrl(services::base(services::Service::MinecraftSite)).host()));
    const QJsonObject profileAnswer = parseObject(profile.body);
    p.name = stringOf(profileAnswer, "name");
    // Dashes are dropped so the id has one form however it was sent: "12ab-34cd" becomes
    // "12ab34cd".
    p.id = stringOf(profileAnswer, "id").remove(QLatin1Char('-'));
    if (p.name.isEmpty() || p.id.isEmpty())
        return stop(friendlyError(profile.error));
    // Set only after the last check, so a failed login hands back no refresh token.
    p.refreshToken = refreshToken;
    p.ok = true;
    return p;
}

} // namespace ms
