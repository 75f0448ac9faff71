/*
 * Builds the request addresses for Modrinth and the CurseForge mirror, fetches version lists and
 * turns the JSON of either platform into ModPackage values. An id goes through segment and makeUrl
 * into net::get; the caller then picks an element of the returned array and hands it to the
 * matching parser. CurseForge files can also be recast as Modrinth version objects, so that code
 * written for the Modrinth shape can read both. Apart from constant regular expressions nothing is
 * kept between calls, so the only order that matters is fetching before parsing.
 */
#include "mods/ModPlatform.h"

#include "foundation/OutsideServices.h"
#include "foundation/SafePath.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonValue>
#include <QRegularExpression>

namespace modplatform {
namespace {

constexpr int kVersionsTimeoutMs = 20000;

// Replaces the first CDN origin that matches with the mirror's base and keeps the rest: with
// origin O and mirror M, "O/files/1/a.jar" becomes "M/files/1/a.jar". An address under none of the
// origins comes back unchanged.
QString rewriteCdnOrigin(const QString& url)
{
    const QString mirror = services::base(services::Service::CurseForgeMirror);
    for (QString origin : services::values(services::Service::CurseForgeCdn)) {
        // With the trailing slashes gone, the character after the origin is the path's own slash.
        // The boundary check below tests for it, and mid() carries it over to the mirror address.
        while (origin.endsWith(QLatin1Char('/')))
            origin.chop(1);
        // startsWith() is true for an empty prefix, so an origin that is empty, or was nothing but
        // slashes, has to be skipped explicitly.
        if (origin.isEmpty() || !url.startsWith(origin))
            continue;
        // Only the whole origin: "https://edge.forgecdn.net.example" is another host.
        if (url.size() > origin.size() && url.at(origin.size()) != QLatin1Char('/'))
            continue;
        return mirror + url.mid(origin.size());
    }
    return url;
}

// JSON numbers arrive as doubles. Going through qint64 prints 1234567 as "1234567", while
// formatting the double directly would give "1.23457e+06". A value that is not a number yields
// "0".
QString digitsOf(const QJsonValue& value)
{
    return QString::number(static_cast<qint64>(value.toDouble()));
}

} // namespace

QString modrinthBase()
{
    return services::base(services::Service::ModrinthApi) + QStringLiteral("/v2");
}

QString curseForgeBase()
{
    return services::base(services::Service::CurseForgeMirror) + QStringLiteral("/curseforge/v1");
}

QString segment(const QString& id)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

QUrl makeUrl(const QString& baseAndPath, const QueryItems& items)
{
    QByteArray text = baseAndPath.toUtf8();
    for (int i = 0; i < items.size(); ++i) {
        // The separator is added with each item, so an empty list leaves the address without a
        // "?".
        text += i == 0 ? '?' : '&';
        text += QUrl::toPercentEncoding(items.at(i).first) + '=' + QUrl::toPercentEncoding(items.at(i).second);
    }
    // The text is already percent-encoded and must be parsed as such, or the escapes would be
    // encoded a second time. Strict mode gives an invalid QUrl for malformed text instead of
    // repairing it.
    return QUrl::fromEncoded(text, QUrl::StrictMode);
}

QString compactJson(const QJsonArray& list)
{
    return QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
}

int curseForgeLoaderType(const QString& loader)
{
    if (loader == QLatin1String("forge"))
        return 1;
    if (loader == QLatin1String("fabric"))
        return 4;
    if (loader == QLatin1String("quilt"))
        return 5;
    if (loader == QLatin1String("neoforge"))
        return 6;
    return 0;
}

// The inverse of curseForgeLoaderType: the two tables must change together, or a loader could be
// filtered by but not shown, or the reverse.
QString curseForgeLoaderName(int code)
{
    switch (code) {
    case 1: return QStringLiteral("forge");
    case 4: return QStringLiteral("fabric");
    case 5: return QStringLiteral("quilt");
    case 6: return QStringLiteral("neoforge");
    default: return QString();
    }
}

bool isCurseForge(const QString& source)
{
    return source.compare(QLatin1String("curseforge"), Qt::CaseInsensitive) == 0;
}

// The dot belongs to the prefix: "1.20.1" passes, while "10.0", "24w14a" and an empty version do
// not and simply lead to a request without a version filter.
bool sendsGameVersion(const QString& gameVersion)
{
    return gameVersion.startsWith(QLatin1String("1."));
}

// Each filter is left out on its own when its value is unusable; for shaders, or with filtered
// false, the request has no query at all. For "1.20.1" and "fabric" the decoded query is
// game_versions=["1.20.1"]&loaders=["fabric"].
net::Reply requestModrinthVersions(const QString& projectId, bool shader, const QString& gameVersion,
                                   const QString& loader, bool filtered)
{
    QueryItems items;
    if (filtered && !shader) {
        if (sendsGameVersion(gameVersion))
            items.append({QStringLiteral("game_versions"), compactJson(QJsonArray{gameVersion})});
        if (!loader.isEmpty())
            items.append({QStringLiteral("loaders"), compactJson(QJsonArray{loader})});
    }
    // The arg() overload with several strings fills the markers in one pass. Chained calls could
    // mistake a percent escape inside an inserted id for another marker.
    const QString path = QStringLiteral("%1/project/%2/version").arg(modrinthBase(), segment(projectId));
    return net::get(makeUrl(path, items), kVersionsTimeoutMs, 1);
}

QJsonArray fetchModrinthVersions(const QString& projectId, bool* ok, bool shader, const QString& gameVersion,
                                 const QString& loader)
{
    net::Reply reply = requestModrinthVersions(projectId, shader, gameVersion, loader, true);
    QJsonArray list = reply.ok ? QJsonDocument::fromJson(reply.body).array() : QJsonArray();
    if (list.isEmpty()) {
        // A body that is not a JSON array also ends up here, because it parses to an empty list.
        // What this request returns may belong to another game version or loader than the one
        // asked for.
        reply = requestModrinthVersions(projectId, shader, gameVersion, loader, false);
        list = reply.ok ? QJsonDocument::fromJson(reply.body).array() : QJsonArray();
    }
    // This reports only whether the last request went through. It can be true with an empty list,
    // so callers have to test both.
    if (ok)
        *ok = reply.ok;
    return list;
}

// Paging is sent even without filters: one page of at most 50 files from index 0, and no further
// page is requested. The filters follow the same rules as in requestModrinthVersions.
net::Reply requestCurseForgeFiles(const QString& projectId, bool shader, const ModFilter& filter, bool filtered)
{
    QueryItems items{{QStringLiteral("pageSize"), QStringLiteral("50")}, {QStringLiteral("index"), QStringLiteral("0")}};
    if (filtered && !shader) {
        if (sendsGameVersion(filter.gameVersion))
            items.append({QStringLiteral("gameVersion"), filter.gameVersion});
        // A loader that is empty or not in the table, such as "Fabric" with a capital, maps to 0
        // and is not sent.
        const int code = curseForgeLoaderType(filter.loader);
        if (code > 0)
            items.append({QStringLiteral("modLoaderType"), QString::number(code)});
    }
    const QString path = QStringLiteral("%1/mods/%2/files").arg(curseForgeBase(), segment(projectId));
    return net::get(makeUrl(path, items), kVersionsTimeoutMs, 1);
}

QJsonArray fetchCurseForgeFiles(const QString& projectId, const ModFilter& filter, bool shader, bool* ok)
{
    // The list sits under "data". A failed reply, an unreadable body and a missing key all become
    // an empty array, which is what triggers the unfiltered request below.
    const auto dataOf = [](const net::Reply& reply) {
        return reply.ok ? QJsonDocument::fromJson(reply.body).object().value(QLatin1String("data")).toArray()
                        : QJsonArray();
    };
    net::Reply reply = requestCurseForgeFiles(projectId, shader, filter, true);
    QJsonArray list = dataOf(reply);
    if (list.isEmpty()) {
        reply = requestCurseForgeFiles(projectId, shader, filter, false);
        list = dataOf(reply);
    }
    if (ok)
        *ok = reply.ok;
    return list;
}

bool parseModrinthPackage(const QJsonObject& version, ModPackage* out, QString* projectId)
{
    const QJsonArray files = version.value(QLatin1String("files")).toArray();
    if (files.isEmpty() || !out)
        return false;
    QJsonObject chosen = files.first().toObject();
    // The first file stays chosen unless one is flagged; a missing or non-boolean "primary" reads
    // as false.
    for (const QJsonValue& value : files) {
        if (value.toObject().value(QLatin1String("primary")).toBool()) {
            chosen = value.toObject();
            break;
        }
    }
    // Working on a copy means that fields not read here, such as projectId, keep the caller's
    // values, and that a failed check below changes nothing.
    ModPackage package = *out;
    package.fileName = chosen.value(QLatin1String("filename")).toString();
    package.url = chosen.value(QLatin1String("url")).toString();
    package.sha1 = chosen.value(QLatin1String("hashes")).toObject().value(QLatin1String("sha1")).toString();
    package.size = static_cast<qint64>(chosen.value(QLatin1String("size")).toDouble(-1));
    // The name later serves as a file name in the target folder, so one containing a path must not
    // get through.
    if (package.fileName.isEmpty() || package.url.isEmpty() || !safepath::isSegment(package.fileName))
        return false;
    *out = package;
    if (projectId)
        *projectId = version.value(QLatin1String("project_id")).toString();
    return true;
}

// A missing "isAvailable" counts as available. All checks come before the first write, so a
// failure leaves out as it was; projectId is not set here and remains the caller's job.
bool parseCurseForgePackage(const QJsonObject& file, ModPackage* out)
{
    if (!out || !file.value(QLatin1String("isAvailable")).toBool(true))
        return false;
    const QString downloadUrl = file.value(QLatin1String("downloadUrl")).toString();
    if (downloadUrl.isEmpty())
        return false;
    const QString fileName = file.value(QLatin1String("fileName")).toString();
    if (fileName.isEmpty() || !safepath::isSegment(fileName))
        return false;
    out->fileName = fileName;
    out->url = rewriteCdnOrigin(downloadUrl);
    // A missing length becomes -1, the "not given" value of ModPackage.
    out->size = static_cast<qint64>(file.value(QLatin1String("fileLength")).toDouble(-1));
    // Clearing first keeps a hash from an earlier use of out from surviving when this file has no
    // entry with algo 1.
    out->sha1.clear();
    for (const QJsonValue& hash : file.value(QLatin1String("hashes")).toArray()) {
        const QJsonObject entry = hash.toObject();
        if (entry.value(QLatin1String("algo")).toInt() == 1) {
            out->sha1 = entry.value(QLatin1String("value")).toString();
            break;
        }
    }
    return true;
}

QJsonObject curseForgeFileAsVersion(const QJsonObject& file, const ModPackage& parsed)
{
    const QString displayName = file.value(QLatin1String("displayName")).toString();
    QJsonArray gameVersions;
    QJsonArray loaders;
    // A digit at the start and a dot somewhere after it: "1.20.1" matches, "Fabric" and "24w14a"
    // do not.
    static const QRegularExpression numbered(QStringLiteral("^[0-9].*\\."));
    // CurseForge mixes game versions, loaders and other tags in one list. This loop separates the
    // first two, lowercases the loaders and drops the rest.
    for (const QJsonValue& value : file.value(QLatin1String("gameVersions")).toArray()) {
        const QString text = value.toString();
        const QString lower = text.toLower();
        if (numbered.match(text).hasMatch())
            gameVersions.append(text);
        else if (lower == QLatin1String("fabric") || lower == QLatin1String("forge")
                 || lower == QLatin1String("neoforge") || lower == QLatin1String("quilt"))
            loaders.append(lower);
    }
    // Built from the parsed package, so the address is the rewritten one. Being the only file and
    // flagged primary, it is what parseModrinthPackage would choose.
    const QJsonObject entry{{QStringLiteral("url"), parsed.url},
                            {QStringLiteral("filename"), parsed.fileName},
                            {QStringLiteral("size"), static_cast<double>(parsed.size)},
                            {QStringLiteral("hashes"), QJsonObject{{QStringLiteral("sha1"), parsed.sha1}}},
                            {QStringLiteral("primary"), true}};
    // "dependencies" is deliberately empty in this shape, so walking it finds none; CurseForge
    // dependencies have to be read from the original file object. A release type other than 1, or
    // none, becomes "beta", and an empty display name is replaced by the file name in
    // "version_number" only.
    return QJsonObject{
        {QStringLiteral("id"), digitsOf(file.value(QLatin1String("id")))},
        {QStringLiteral("version_number"), displayName.isEmpty() ? parsed.fileName : displayName},
        {QStringLiteral("name"), displayName},
        {QStringLiteral("date_published"), file.value(QLatin1String("fileDate")).toString()},
        {QStringLiteral("version_type"),
         file.value(QLatin1String("releaseType")).toInt() == 1 ? QStringLiteral("release") : QStringLiteral("beta")},
        {QStringLiteral("game_versions"), gameVersions},
        {QStringLiteral("loaders"), loaders},
        {QStringLiteral("dependencies"), QJsonArray()},
        {QStringLiteral("files"), QJsonArray{entry}},
    };
}

QJsonArray curseForgeFilesAsVersions(const QJsonArray& files)
{
    QJsonArray out;
    for (const QJsonValue& value : files) {
        const QJsonObject file = value.toObject();
        ModPackage parsed;
        if (!file.value(QLatin1String("isAvailable")).toBool(true) || !parseCurseForgePackage(file, &parsed))
            continue;
        out.append(curseForgeFileAsVersion(file, parsed));
    }
    return out;
}

// Takes the path segment after "/data/" and points to the PNG beside the given icon: with origin
// O, "O/data/AAbb/icon.webp" gives "O/data/AAbb/icon.png".
QString modrinthPngIcon(const QString& url)
{
    const QString origin = services::base(services::Service::ModrinthCdn);
    if (origin.isEmpty() || !url.startsWith(origin))
        return QString();
    // The anchored slash also guards the end of the origin: a longer host that merely begins with
    // the same text does not match.
    static const QRegularExpression pattern(QStringLiteral("^/data/([^/]+)/"));
    const QRegularExpressionMatch match = pattern.match(url.mid(origin.size()));
    if (!match.hasMatch())
        return QString();
    return origin + QStringLiteral("/data/") + match.captured(1) + QStringLiteral("/icon.png");
}

// Hashing turns an address of any length into 44 characters that are valid in a file name. The
// whole address counts, so a different query string means a different cache entry.
QString iconCacheName(const QString& url)
{
    return QString::fromLatin1(QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha1).toHex())
        + QStringLiteral(".img");
}

} // namespace modplatform
