/*
 * Builds the JSON that three loopback HTTPS servers answer with and registers it as fixed routes.
 * Adding a player writes a name lookup on `names` and a session profile on `sessions`; the profile
 * carries Base64 values made by the static builders, and those hold addresses on `textures`. No
 * image is routed here, so a test adds the bytes behind each texture address itself.
 */
#include "tests/support/ProfileStandIn.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

ProfileStandIn::ProfileStandIn()
    : names(QStringLiteral("127.0.0.3"), FixtureServer::Scheme::Https)
    , sessions(QStringLiteral("127.0.0.4"), FixtureServer::Scheme::Https)
    , textures(QStringLiteral("127.0.0.5"), FixtureServer::Scheme::Https)
{
}

QJsonObject ProfileStandIn::serviceEntries() const
{
    return QJsonObject{{QStringLiteral("mojangApi"), names.origin()},
                       {QStringLiteral("sessionServer"), sessions.origin()},
                       {QStringLiteral("textureHost"), textures.origin()}};
}

QString ProfileStandIn::textureAddress(const QString& path) const
{
    // The port belongs to the HTTPS server, so a reader has to switch the scheme before fetching.
    // The path is filled in last, so an escape such as %20 in it is not taken for a placeholder.
    return QStringLiteral("http://%1:%2%3").arg(textures.address()).arg(textures.port()).arg(path);
}

QString ProfileStandIn::texturesValue(const QString& skinUrl, const QString& capeUrl, const QString& model)
{
    QJsonObject texturesObject;
    if (!skinUrl.isEmpty()) {
        QJsonObject skin{{QStringLiteral("url"), skinUrl}};
        // The model has its place inside SKIN, so it is dropped when there is no skin address.
        if (!model.isEmpty())
            skin.insert(QStringLiteral("metadata"), QJsonObject{{QStringLiteral("model"), model}});
        texturesObject.insert(QStringLiteral("SKIN"), skin);
    }
    if (!capeUrl.isEmpty())
        texturesObject.insert(QStringLiteral("CAPE"), QJsonObject{{QStringLiteral("url"), capeUrl}});
    // The id and name are fixed: a value given to addPlayer for another player still carries
    // these.
    const QJsonObject value{{QStringLiteral("timestamp"), 1734567890123.0},
                            {QStringLiteral("profileId"), QStringLiteral("069a79f444e94726a5befca90e38aaf5")},
                            {QStringLiteral("profileName"), QStringLiteral("Notch")},
                            {QStringLiteral("textures"), texturesObject}};
    return QString::fromLatin1(QJsonDocument(value).toJson(QJsonDocument::Compact).toBase64());
}

QByteArray ProfileStandIn::profileJson(const QString& uuid, const QString& name, const QList<QString>& texturesValues)
{
    QJsonArray properties;
    for (const QString& value : texturesValues)
        properties.append(QJsonObject{{QStringLiteral("name"), QStringLiteral("textures")},
                                      {QStringLiteral("value"), value}});
    QJsonObject profile{{QStringLiteral("properties"), properties},
                        {QStringLiteral("profileActions"), QJsonArray()}};
    // An empty id or name leaves its key out, which gives a test an incomplete profile.
    if (!uuid.isEmpty())
        profile.insert(QStringLiteral("id"), uuid);
    if (!name.isEmpty())
        profile.insert(QStringLiteral("name"), name);
    return QJsonDocument(profile).toJson(QJsonDocument::Compact);
}

void ProfileStandIn::addPlayer(const QString& name, const QString& uuid, const QList<QString>& texturesValues)
{
    const QByteArray lookup = QJsonDocument(QJsonObject{{QStringLiteral("id"), uuid}, {QStringLiteral("name"), name}})
                                  .toJson(QJsonDocument::Compact);
    // The route is registered in its encoded form: "a b" becomes "a%20b".
    names.route(QStringLiteral("/users/profiles/minecraft/") + QString::fromLatin1(QUrl::toPercentEncoding(name)),
                FixtureRoute::json(lookup));
    sessions.route(QStringLiteral("/session/minecraft/profile/") + uuid,
                   FixtureRoute::json(profileJson(uuid, name, texturesValues)));
}
