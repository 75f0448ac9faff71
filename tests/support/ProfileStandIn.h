#pragma once

#include "tests/support/FixtureServer.h"

#include <QJsonObject>
#include <QList>
#include <QString>

// The game publisher's profile, session and texture services on loopback
// HTTPS (trusting TestCa), answering in their real JSON shapes:
//
//   GET /users/profiles/minecraft/<name>        {"id":"<32 hex>","name":"<name>"}
//   GET /session/minecraft/profile/<32 hex>     {"id","name","properties":[{"name":"textures","value":<Base64>}]}
//   GET /texture/<hash>                         the PNG bytes
//
//   ProfileStandIn mojang;
//   env.pointServices(mojang.serviceEntries(), TestCa::caFile());
//   mojang.addPlayer("Notch", uuid, {ProfileStandIn::texturesValue(mojang.textureAddress("/texture/ab"), {}, "slim")});
//   mojang.textures.route("/texture/ab", FixtureRoute::bytes(png, "image/png"));
class ProfileStandIn {
public:
    ProfileStandIn();

    FixtureServer names;      // api.mojang.com
    FixtureServer sessions;   // sessionserver.mojang.com
    FixtureServer textures;   // textures.minecraft.net

    // mojangApi, sessionServer and textureHost pointed at the three servers.
    QJsonObject serviceEntries() const;

    // An address on the texture server as profiles give it: plain http.
    QString textureAddress(const QString& path) const;

    // The Base64 value of a textures property.
    static QString texturesValue(const QString& skinUrl, const QString& capeUrl, const QString& model);

    // A session profile with one "textures" property per value (in order).
    static QByteArray profileJson(const QString& uuid, const QString& name, const QList<QString>& texturesValues);

    // Routes a name lookup and a session profile for one player.
    void addPlayer(const QString& name, const QString& uuid, const QList<QString>& texturesValues);
};
