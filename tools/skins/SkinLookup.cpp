/*
 * Resolves a query to a UUID, fetches that UUID's profile, unpacks the texture addresses inside it
 * and downloads the skin. The requests run one after another on the calling thread, and the first
 * failure ends the chain with an "error" map. Every texture address has to pass textureUrl before
 * it is requested; the cape address is returned unchecked, so whoever fetches it must call
 * textureUrl first.
 */
#include "tools/skins/SkinLookup.h"

#include "foundation/OutsideServices.h"
#include "net/Http.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace skinlookup {

namespace {

// The requests follow each other, so these limits add up for one slow lookup.
constexpr int kNameTimeoutMs = 8000;
constexpr int kProfileTimeoutMs = 9000;
constexpr int kSkinTimeoutMs = 12000;

const QRegularExpression& uuidPattern()
{
    // Dashes must be all present or all absent; a partly dashed string does not match and is
    // looked up as a name.
    static const QRegularExpression pattern(QStringLiteral(
        "^[0-9a-fA-F]{32}$|^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
    return pattern;
}

const QRegularExpression& plainUuidPattern()
{
    // Lower case only, so the id is lowered before the test.
    static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{32}$"));
    return pattern;
}

QMap<QString, QVariant> failure(const QString& text)
{
    return {{QStringLiteral("error"), text}};
}

// A transfer failure: the Chinese sentence for the player, the network
// layer's own text as "detail" (the page's tool tip).
QMap<QString, QVariant> failure(const net::Reply& reply, const QString& fallback)
{
    QMap<QString, QVariant> out = failure(reply.message.isEmpty() ? fallback : reply.message);
    if (!reply.error.isEmpty())
        out.insert(QStringLiteral("detail"), reply.error);
    return out;
}

QJsonObject parseObject(const QByteArray& body)
{
    // Broken JSON and a root that is not an object both give an empty object, so callers check for
    // missing values instead of parse errors.
    return QJsonDocument::fromJson(body).object();
}

struct Textures {
    QString skin;
    QString cape;
    QString model = QStringLiteral("classic");
};

Textures readTextures(const QJsonObject& profile)
{
    Textures result;
    const QJsonArray properties = profile.value(QStringLiteral("properties")).toArray();
    for (const QJsonValue& element : properties) {
        const QJsonObject property = element.toObject();
        // The loop does not stop at a match: a later "textures" property would replace the values
        // of an earlier one.
        if (property.value(QStringLiteral("name")).toString() != QLatin1String("textures"))
            continue;
        // The value is Base64 text around a second JSON document. Without the abort flag, invalid
        // characters would be skipped and damaged data decoded anyway.
        const auto decoded = QByteArray::fromBase64Encoding(
            property.value(QStringLiteral("value")).toString().toUtf8(),
            QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
        // Stays empty when decoding fails; the addresses then come out empty and the caller
        // reports a profile without a skin.
        QJsonObject textures;
        if (decoded.decodingStatus == QByteArray::Base64DecodingStatus::Ok)
            textures = parseObject(decoded.decoded).value(QStringLiteral("textures")).toObject();
        const QJsonObject skin = textures.value(QStringLiteral("SKIN")).toObject();
        const QJsonObject cape = textures.value(QStringLiteral("CAPE")).toObject();
        result.skin = skin.value(QStringLiteral("url")).toString();
        result.cape = cape.value(QStringLiteral("url")).toString();
        const QString model =
            skin.value(QStringLiteral("metadata")).toObject().value(QStringLiteral("model")).toString();
        result.model = model.isEmpty() ? QStringLiteral("classic") : model;
    }
    return result;
}

} // namespace

QUrl textureUrl(const QString& address)
{
    // Strict mode rejects a malformed address where the default mode would try to repair it.
    const QUrl given(address, QUrl::StrictMode);
    const QUrl host(services::base(services::Service::TextureHost));
    if (!given.isValid() || !host.isValid() || host.host().isEmpty())
        return QUrl();
    const QString scheme = given.scheme();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return QUrl();
    // QUrl lowers the case of host names, so the comparison does not depend on how the profile
    // spells it.
    if (!given.userInfo().isEmpty() || given.host().isEmpty() || given.host() != host.host())
        return QUrl();
    // Profiles name http addresses; the file always comes over https from the
    // texture host itself.
    QUrl fetched = host;
    fetched.setScheme(QStringLiteral("https"));
    // Only path and query are taken over; a port or fragment in the given address is dropped. The
    // mode matters: setPath's default would read the percent sign literally and turn %2F into
    // %252F.
    fetched.setPath(given.path(QUrl::FullyEncoded), QUrl::TolerantMode);
    if (given.hasQuery())
        fetched.setQuery(given.query(QUrl::FullyEncoded), QUrl::TolerantMode);
    return fetched;
}

QMap<QString, QVariant> fetchSkinProfile(const QString& query)
{
    // A pool thread may still hold another task's token; none goes to these hosts.
    net::BearerScope noToken{QString()};

    QString uuid;
    QString carriedName;
    // A UUID skips the name request. carriedName is only a fallback for a profile that gives no
    // name.
    if (uuidPattern().match(query).hasMatch()) {
        uuid = query;
        uuid.remove(QLatin1Char('-'));
        uuid = uuid.toLower();
        carriedName = query;
    } else {
        // Encoding keeps the query inside one path segment: "a/b" is sent as "a%2Fb".
        const QUrl nameUrl(services::url(services::Service::MojangApi,
                                         QStringLiteral("/users/profiles/minecraft/") +
                                             QString::fromLatin1(QUrl::toPercentEncoding(query))));
        const net::Reply reply = net::get(nameUrl, kNameTimeoutMs, 0);
        const QString notFound = QStringLiteral("找不到名为「%1」的正版玩家").arg(query);
        // Tested before reply.ok, so that an unknown player is not reported as a network failure.
        if (reply.status == 404)
            return failure(notFound);
        if (!reply.ok)
            return failure(reply, QStringLiteral("查询失败，请检查网络"));
        // A successful answer with an empty body also means that no such player exists.
        if (reply.body.trimmed().isEmpty())
            return failure(notFound);
        const QJsonObject found = parseObject(reply.body);
        // The id goes into the session path: only a plain 32-digit UUID may.
        uuid = found.value(QStringLiteral("id")).toString().toLower();
        carriedName = found.value(QStringLiteral("name")).toString(query);
        if (!plainUuidPattern().match(uuid).hasMatch())
            return failure(QStringLiteral("接口返回里没有 UUID"));
    }

    const net::Reply session = net::get(
        QUrl(services::url(services::Service::SessionServer, QStringLiteral("/session/minecraft/profile/") + uuid)),
        kProfileTimeoutMs, 0);
    // 204 has no body to parse, so it is handled here together with 404.
    if (session.status == 204 || session.status == 404)
        return failure(QStringLiteral("该 UUID 没有公开档案（可能是离线账户）"));
    if (!session.ok)
        return failure(session, QStringLiteral("获取档案失败"));
    const QJsonObject profile = parseObject(session.body);
    // Covers unparsable bodies as well, since parseObject returns an empty object for them.
    if (profile.isEmpty())
        return failure(QStringLiteral("档案解析失败"));

    const Textures textures = readTextures(profile);
    if (textures.skin.isEmpty())
        return failure(QStringLiteral("这个档案没有皮肤（默认 Steve / Alex）"));

    const QUrl skinUrl = textureUrl(textures.skin);
    if (skinUrl.isEmpty())
        return failure(QStringLiteral("皮肤图片下载失败"));
    const net::Reply skin = net::get(skinUrl, kSkinTimeoutMs, 1);
    if (!skin.ok || skin.body.isEmpty())
        return failure(QStringLiteral("皮肤图片下载失败"));

    QString name = profile.value(QStringLiteral("name")).toString();
    QString id = profile.value(QStringLiteral("id")).toString();
    // The profile's own name and id win over the values used to find it. skinUrl is the address as
    // the profile states it, not the https one that was fetched.
    return {
        {QStringLiteral("name"), name.isEmpty() ? carriedName : name},
        {QStringLiteral("uuid"), id.isEmpty() ? uuid : id},
        {QStringLiteral("model"), textures.model},
        {QStringLiteral("skinUrl"), textures.skin},
        {QStringLiteral("capeUrl"), textures.cape},
        {QStringLiteral("pixels"), skin.body},
    };
}

} // namespace skinlookup
