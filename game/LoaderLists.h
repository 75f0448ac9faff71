#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// The version lists of the mod loaders for one game version, from the
// loaders' own services or the BMCLAPI mirror. The fetches block the calling
// thread (up to 20 s per attempt), so they run on workers; none keeps state.
// A failed request or an unreadable body only leaves entries out.
//
// Every value that an install later turns into a version id, a file name or
// a path part (loader versions, OptiFine type and patch, LiteLoader version
// and file) is a single path segment; entries with anything else are dropped.
namespace loaderlists {

// (label, value): an item holding a tab is split at its first tab into label
// and value; any other item is its own label and value.
using Entry = QPair<QString, QString>;
QList<Entry> toEntries(const QStringList& items);

// A text (a game or loader version) percent-encoded as one part of a request path.
QString urlPart(const QString& text);

// The meta service base of a Fabric-family loader: Quilt ("/v3") for
// "quilt", LegacyFabric ("/v2") for "legacyfabric", Fabric ("/v2") for
// anything else.
QString metaBase(const QString& loader);

// The entries for "forge", "neoforge", "optifine" or "liteloader" (exact
// names); any other name is a Fabric-family loader of that name.
QList<Entry> loaderVersions(const QString& mcVersion, const QString& loader);

QStringList forgeVersions(const QString& mcVersion);
QStringList neoForgeVersions(const QString& mcVersion);
QStringList optiFineVersions(const QString& mcVersion);
QStringList liteLoaderVersions(const QString& mcVersion);
// error (may be null) is set when no source answered, and stays empty when
// one answered, even with an empty list.
QStringList fabricFamilyVersions(const QString& mcVersion, const QString& loader, QString* error = nullptr);

// The readers of the services' bodies, exposed for the tests.
namespace parse {
// Maven metadata XML: the versions that start with mcVersion + "-", in document order.
QStringList forge(const QByteArray& xml, const QString& mcVersion);
// The mirror's JSON array of objects: each new non-empty "version".
QStringList neoForgeMirror(const QByteArray& json);
// The repository's metadata JSON, sorted: releases before pre-releases
// ("beta" or "rc" in the text), each group greatest first.
QStringList neoForgeRepository(const QByteArray& json);
// "type patch[（预览）]\ttype/patch" per usable object, in the mirror's order.
QStringList optiFine(const QByteArray& json);
// At most one "version\tinstaller address" for the game version.
QStringList liteLoader(const QByteArray& json, const QString& mcVersion);
// The loader versions of a Fabric-family meta reply, in the service's order.
QStringList fabricFamily(const QByteArray& json);
} // namespace parse

// Orders NeoForge versions: true when a is greater than b, comparing the
// number runs as numbers (21.1.10 > 21.1.9) and other runs as text.
bool versionGreater(const QString& a, const QString& b);

} // namespace loaderlists
