#pragma once

#include <QMap>
#include <QString>
#include <QUrl>
#include <QVariant>

// The skin lookup chain: a player name or UUID to the player's profile, its
// textures and the skin file, from the game publisher's profile, session
// and texture services.
namespace skinlookup {

// Blocking; call it on a worker thread only. The query is the trimmed text
// of 1 to 40 characters the page hands over. The result holds either the
// single key "error" (the Chinese text to show) or "name", "uuid", "model",
// "skinUrl", "capeUrl" (as the profile gives them) and "pixels" (the skin
// file's bytes as downloaded). Nothing is cached or written and no
// configuration is read; requests never carry a bearer token.
QMap<QString, QVariant> fetchSkinProfile(const QString& query);

// The address a texture named by a profile is fetched from: only http or
// https addresses on the texture host are accepted, without user
// information, and always fetched over https from that host. Any other
// address (a file, another host, an IP literal elsewhere) gives an empty
// URL, and nothing must be requested for it.
QUrl textureUrl(const QString& address);

} // namespace skinlookup
