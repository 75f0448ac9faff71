/*
 * Fetches the list of game versions from one of two sources, caches it in the game folder and
 * turns it into VersionInfo entries. fetchManifest copies the folder setting and hands over to
 * runManifestFetch on a pool thread, which ranks the sources, tries them in turn and ends with
 * either manifestReady or manifestFailed. cachedManifest reads the stored file through the same
 * filter, so fetched and cached lists follow the same rules. manifestUrl searches the raw
 * manifest, because the entries built here carry no address.
 */
#include "game/VersionManager.h"

#include "foundation/GameFolderLayout.h"
#include "foundation/OutsideServices.h"
#include "foundation/RiviviziConfig.h"
#include "foundation/Trace.h"
#include "game/VersionId.h"
#include "net/Http.h"
#include "net/Probe.h"

#include <QJsonDocument>
#include <QtConcurrent>

namespace {

const QString kManifestPath = QStringLiteral("/mc/game/version_manifest_v2.json");
constexpr int kRankTimeoutMs = 1800;
constexpr qint64 kRankBytes = 4194304;
constexpr int kFetchTimeoutMs = 20000;

// The manifest's versions in their order; entries whose id could not be a
// folder name are left out, so nothing downstream ever builds a path from them.
QList<VersionInfo> versionsOf(const QJsonObject& manifest)
{
    QList<VersionInfo> out;
    const QJsonArray versions = manifest.value(QLatin1String("versions")).toArray();
    for (const QJsonValue& value : versions) {
        const QJsonObject v = value.toObject();
        VersionInfo info;
        info.id = v.value(QLatin1String("id")).toString();
        if (!versionid::isValid(info.id)) {
            util::trace("[versions] manifest entry skipped: %s\n", qUtf8Printable(versionid::problem(info.id)));
            continue;
        }
        info.type = v.value(QLatin1String("type")).toString();
        // A missing or malformed date gives an invalid QDateTime; the entry is kept all the same.
        info.releaseTime = QDateTime::fromString(v.value(QLatin1String("releaseTime")).toString(), Qt::ISODate);
        out.append(info);
    }
    return out;
}

// The measured sources fastest first, then those that could not be measured
// in their given order, so one ranked source that fails never ends the fetch
// while others are untried.
QList<QUrl> tryOrder(const QList<QUrl>& sources, const QList<QUrl>& ranked)
{
    // With sources A and B and only B ranked, the order is B, A; with nothing ranked it stays A,
    // B. The contains test keeps a source from being tried twice.
    QList<QUrl> order = ranked;
    for (const QUrl& source : sources) {
        if (!order.contains(source))
            order.append(source);
    }
    return order;
}

} // namespace

QString VersionManager::manifestCachePath(const QString& gameDir)
{
    return GameFolderLayout(gameDir).versionManifest();
}

void VersionManager::fetchManifest()
{
    const QString gameDir = RiviviziConfig::instance().gameDir;
    QtConcurrent::run([this, gameDir] { runManifestFetch(gameDir); });
}

void VersionManager::runManifestFetch(const QString& gameDir)
{
    const QList<QUrl> sources{QUrl(services::url(services::Service::Bmclapi, kManifestPath)),
                              QUrl(services::url(services::Service::VersionManifest, kManifestPath))};
    const QList<QUrl> order = tryOrder(sources, probe::rank(sources, kRankTimeoutMs, kRankBytes));

    net::Reply reply;
    for (const QUrl& source : order) {
        reply = net::get(source, kFetchTimeoutMs, 1);
        // A successful reply can still be some other page, so the text must mention "versions"
        // before the search stops; otherwise the next source gets its turn.
        if (reply.ok && reply.body.contains("\"versions\""))
            break;
    }
    // `reply` is now the accepted answer or, if none was accepted, that of the last source tried.
    // A last reply that succeeded without "versions" passes here and is caught by the check after
    // parsing.
    if (!reply.ok) {
        emit manifestFailed(reply.message.isEmpty() ? QStringLiteral("网络请求失败") : reply.message);
        return;
    }
    const QJsonObject manifest = QJsonDocument::fromJson(reply.body).object();
    if (manifest.isEmpty() || !manifest.contains(QLatin1String("versions"))) {
        emit manifestFailed(QStringLiteral("版本清单解析失败"));
        return;
    }
    // A failed write costs only the cache; the fetched list still goes out. The whole manifest is
    // stored, including entries that versionsOf skips.
    if (!writeJson(manifestCachePath(gameDir), manifest))
        util::trace("[versions] manifest cache could not be written below %s\n", qUtf8Printable(gameDir));
    emit manifestReady(versionsOf(manifest));
}

QList<VersionInfo> VersionManager::cachedManifest()
{
    return versionsOf(readJson(manifestCachePath(RiviviziConfig::instance().gameDir)));
}

QString VersionManager::manifestUrl(const QJsonObject& manifest, const QString& id)
{
    const QJsonArray versions = manifest.value(QLatin1String("versions")).toArray();
    for (const QJsonValue& value : versions) {
        const QJsonObject v = value.toObject();
        // Ids are compared exactly, case included, and the first match wins; an unknown id gives
        // an empty string.
        if (v.value(QLatin1String("id")).toString() == id)
            return v.value(QLatin1String("url")).toString();
    }
    return QString();
}
