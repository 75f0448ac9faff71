#pragma once

#include "mods/ModFilter.h"
#include "mods/ModPackage.h"
#include "net/Http.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

// The conventions every request to the two mod platforms follows (bases,
// routes, query encoding, filters), the version-list fetches and the two
// file parsers. Free functions without shared state: any worker may call
// them, and the blocking ones block only their caller.
namespace modplatform {

using QueryItems = QList<QPair<QString, QString>>;

// "<modrinthApi>/v2" and "<curseforgeMirror>/curseforge/v1".
QString modrinthBase();
QString curseForgeBase();

// An id or slug as one percent-encoded path segment ("a/b" stays one segment).
QString segment(const QString& id);

// base + path (already built from segment()) with the query items in order;
// every value is percent-encoded, so a "+" travels as "%2B".
QUrl makeUrl(const QString& baseAndPath, const QueryItems& items = {});

// A JSON list as Modrinth's query parameters take it: compact UTF-8.
QString compactJson(const QJsonArray& list);

// "forge" 1, "fabric" 4, "quilt" 5, "neoforge" 6 (exact text); else 0: send none.
int curseForgeLoaderType(const QString& loader);
// The loader name of a CurseForge loader code; empty for codes that name none.
QString curseForgeLoaderName(int code);

// "curseforge" in any letter case.
bool isCurseForge(const QString& source);

// Only "1.x" versions are sent as filters; snapshots and year-numbered
// versions would match nothing.
bool sendsGameVersion(const QString& gameVersion);

// --- version lists ---
net::Reply requestModrinthVersions(const QString& projectId, bool shader, const QString& gameVersion,
                                   const QString& loader, bool filtered);
// Filtered first; an empty or failed filtered list is asked again without
// filters. ok is the last request's.
QJsonArray fetchModrinthVersions(const QString& projectId, bool* ok, bool shader, const QString& gameVersion,
                                 const QString& loader);

net::Reply requestCurseForgeFiles(const QString& projectId, bool shader, const ModFilter& filter, bool filtered);
QJsonArray fetchCurseForgeFiles(const QString& projectId, const ModFilter& filter, bool shader, bool* ok);

// --- file parsers ---
// The primary file of a Modrinth version (else its first). Fails, leaving
// out untouched, without files, name or address, or when the name is not
// one path segment. projectId receives the version's "project_id".
bool parseModrinthPackage(const QJsonObject& version, ModPackage* out, QString* projectId);
// A CurseForge file; fails when unavailable, without download address or
// name, or with a name that is not one path segment. The CDN origins are
// rewritten to the mirror.
bool parseCurseForgePackage(const QJsonObject& file, ModPackage* out);
// A parsed CurseForge file in the shape of a Modrinth version object.
QJsonObject curseForgeFileAsVersion(const QJsonObject& file, const ModPackage& parsed);

// The whole CurseForge list as Modrinth version objects, unusable files left out.
QJsonArray curseForgeFilesAsVersions(const QJsonArray& files);

// --- icons ---
// "<modrinthCdn>/data/<id>/icon.png" for an icon on the Modrinth CDN, else empty.
QString modrinthPngIcon(const QString& url);
// The disk-cache file name of an icon address: lowercase hex SHA-1 of its
// UTF-8 bytes + ".img".
QString iconCacheName(const QString& url);

} // namespace modplatform
