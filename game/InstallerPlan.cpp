/*
 * Builds the description of one installer run for each of four loaders and decides whether it may
 * go ahead. The loader functions derive the jar address and the expected version id, then pass
 * them to a common check that sets the error text and the ok flag. OptiFine input that can't be
 * split into usable parts is refused before that check. Nothing is fetched or started here, so
 * callers must look at ok before using the other fields.
 */
#include "game/InstallerPlan.h"

#include "foundation/OutsideServices.h"
#include "foundation/SafePath.h"
#include "game/LoaderLists.h"
#include "game/VersionId.h"

#include <QUrl>

namespace installer {
namespace {

using services::Service;

// The ok flag keeps its default of false and the url stays empty, so a refused plan has nothing to
// download.
InstallerPlan refused(const QString& name, const QString& mc, const QString& error)
{
    InstallerPlan plan;
    plan.name = name;
    plan.mcVersion = mc;
    plan.versionId = mc;
    plan.error = error;
    return plan;
}

} // namespace

InstallerPlan checkedPlan(const QString& name, const QString& mc, const QString& version, const QString& url,
                          const QString& versionId, bool headless)
{
    InstallerPlan plan;
    plan.name = name;
    plan.mcVersion = mc;
    plan.version = version;
    plan.url = url;
    plan.versionId = versionId;
    plan.headless = headless;
    // The id and the file names built from the values must stay single names.
    if (!versionid::isValid(mc) || !versionid::isValid(versionId) || (headless && !versionid::isValid(version)))
        plan.error = QStringLiteral("%1 版本参数无效").arg(name);
    else if (!headless && !isTrustedUncheckedSource(url, name))
        plan.error = QStringLiteral("%1 安装器地址不在可信来源内：%2").arg(name, url);
    // Derived from the error alone, so the two can't disagree; a plan refused here still carries
    // its url and ids.
    plan.ok = plan.error.isEmpty();
    return plan;
}

InstallerPlan forgePlan(const QString& mc, const QString& forgeVersion)
{
    const QString path =
        QStringLiteral("/net/minecraftforge/forge/%1/forge-%1-installer.jar").arg(loaderlists::urlPart(forgeVersion));
    // The game version is cut off the front: "1.20.1-47.2.0" for game 1.20.1 gives
    // "1.20.1-forge-47.2.0". Without a dash indexOf returns -1, so mid(0) keeps the whole text.
    const QString id = mc + QStringLiteral("-forge-") + forgeVersion.mid(forgeVersion.indexOf(QLatin1Char('-')) + 1);
    return checkedPlan(QStringLiteral("Forge"), mc, forgeVersion, services::url(Service::ForgeMaven, path), id, true);
}

InstallerPlan neoForgePlan(const QString& mc, const QString& version)
{
    const QString path = QStringLiteral("/releases/net/neoforged/neoforge/%1/neoforge-%1-installer.jar")
                             .arg(loaderlists::urlPart(version));
    return checkedPlan(QStringLiteral("NeoForge"), mc, version, services::url(Service::NeoForgeMaven, path),
                       mc + QStringLiteral("-neoforge-") + version, true);
}

InstallerPlan optiFinePlan(const QString& mc, const QString& typeAndPatch)
{
    const QString name = QStringLiteral("OptiFine");
    const QStringList parts = typeAndPatch.split(QLatin1Char('/'));
    if (parts.size() < 2)
        return refused(name, mc, QStringLiteral("OptiFine 版本参数无效"));
    const QString type = parts.at(0);
    const QString patch = parts.at(1); // may be empty
    // Both parts are checked before they go into the address path and the id; an empty patch is
    // let through.
    if (!safepath::isSegment(type) || (!patch.isEmpty() && !safepath::isSegment(patch)))
        return refused(name, mc, QStringLiteral("OptiFine 版本参数无效"));
    const QString url = services::url(
        Service::Bmclapi, QStringLiteral("/optifine/%1/%2/%3")
                              .arg(loaderlists::urlPart(mc), loaderlists::urlPart(type), loaderlists::urlPart(patch)));
    // For game 1.20.1, "HD_U/I6" gives "1.20.1-OptiFine_HD_U_I6"; an empty patch leaves the
    // trailing underscore.
    return checkedPlan(name, mc, QString(), url, QStringLiteral("%1-OptiFine_%2_%3").arg(mc, type, patch), false);
}

InstallerPlan liteLoaderPlan(const QString& mc, const QString& installerUrl)
{
    return checkedPlan(QStringLiteral("LiteLoader"), mc, QString(), installerUrl, mc + QStringLiteral("-LiteLoader"),
                       false);
}

bool isTrustedUncheckedSource(const QString& url, const QString& loaderName)
{
    const QUrl address(url, QUrl::StrictMode);
    // User info is refused because text before an "@" can make an address look as if it belonged
    // to another host.
    if (!address.isValid() || address.scheme() != QLatin1String("https") || address.host().isEmpty() ||
        !address.userInfo().isEmpty())
        return false;
    QStringList origins = services::values(Service::Bmclapi);
    if (loaderName == QLatin1String("LiteLoader"))
        origins += services::values(Service::LiteLoader);
    for (const QString& origin : origins) {
        // A missing port counts as 443 on both sides, so an address that spells out ":443" still
        // matches an origin without it.
        const QUrl trusted(origin);
        if (trusted.scheme() == QLatin1String("https") &&
            trusted.host().compare(address.host(), Qt::CaseInsensitive) == 0 && trusted.port(443) == address.port(443))
            return true;
    }
    return false;
}

} // namespace installer
