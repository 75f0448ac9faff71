// The mod-loader operations of the version manager: version lists, profile
// installs of the Fabric family and the installer runs. The work itself lives
// in LoaderLists, LoaderProfileInstall and InstallerRun; these members add the
// install bookkeeping and the signals.
#include "game/VersionManager.h"

#include "foundation/RiviviziConfig.h"
#include "game/InstallerRun.h"
#include "game/LoaderLists.h"
#include "game/LoaderProfileInstall.h"

#include <QtConcurrent>

namespace {

using InstallerFn = InstallerOutcome (*)(const InstallerJob&, const installer::StageFn&);

// Body of the pool thread for both kinds of installer. The token comes from the planned id, even
// if the outcome names another one. endInstall runs before installFinished, so directly connected
// receivers find the count already lowered.
void runInstallerWorker(VersionManager* manager, const InstallerJob& job, InstallerFn body)
{
    VersionManager::setCurrentToken(VersionManager::requestToken(job.plan.versionId));
    // Copied into the lambda because currentToken() depends on the thread that asks; stage texts
    // keep this install's token wherever the body reports from.
    const int token = VersionManager::currentToken();
    const InstallerOutcome result =
        body(job, [manager, token](const QString& text) { emit manager->stageChanged(text, token); });
    manager->endInstall();
    emit manager->installFinished(result.ok, result.versionId, result.message, token);
}

// A refused plan ends at once, without touching the install count; any
// other starts the worker with the settings of this moment.
void startInstaller(VersionManager* manager, const InstallerPlan& plan, InstallerFn body)
{
    if (!plan.ok) {
        // Emitted on the calling thread before the function returns, with that thread's token and
        // not the hash of the planned id.
        emit manager->installFinished(false, plan.versionId, plan.error, VersionManager::currentToken());
        return;
    }
    // Raised before the worker is queued: an install that waits for a free pool thread already
    // counts as busy, and the worker's endInstall cannot come before its beginInstall.
    manager->beginInstall();
    const RiviviziConfig& config = RiviviziConfig::instance();
    InstallerJob job;
    job.plan = plan;
    // The job holds copies, so a change of game folder or thread count during the run does not
    // split one install over two settings.
    job.gameDir = config.gameDir;
    job.threads = config.threads;
    // Captured by value, since `job` is gone from this stack frame when the worker runs.
    QtConcurrent::run([manager, job, body] { runInstallerWorker(manager, job, body); });
}

} // namespace

QList<QPair<QString, QString>> VersionManager::loaderVersions(const QString& mcVersion, const QString& loader)
{
    return loaderlists::loaderVersions(mcVersion, loader);
}

QStringList VersionManager::fabricLoaderVersions(const QString& mcVersion, QString* error)
{
    // Same list as fabricFamilyVersions with the loader fixed to "fabric", but the reason for an
    // empty list is passed on; that member has no parameter for it.
    return loaderlists::fabricFamilyVersions(mcVersion, QStringLiteral("fabric"), error);
}

QString VersionManager::loaderMetaBase(const QString& loader)
{
    return loaderlists::metaBase(loader);
}

QStringList VersionManager::forgeVersions(const QString& mcVersion)
{
    return loaderlists::forgeVersions(mcVersion);
}

QStringList VersionManager::neoForgeVersions(const QString& mcVersion)
{
    return loaderlists::neoForgeVersions(mcVersion);
}

QStringList VersionManager::optiFineVersions(const QString& mcVersion)
{
    return loaderlists::optiFineVersions(mcVersion);
}

QStringList VersionManager::liteLoaderVersions(const QString& mcVersion)
{
    return loaderlists::liteLoaderVersions(mcVersion);
}

QStringList VersionManager::fabricFamilyVersions(const QString& mcVersion, const QString& loader)
{
    return loaderlists::fabricFamilyVersions(mcVersion, loader);
}

void VersionManager::installLoader(const QString& type, const QString& mc, const QString& ver)
{
    // No plan is checked on this path, so the count rises at once. loaderinstall::run gets the
    // manager and owes it the one endInstall or failInstall that balances this call.
    beginInstall();
    const RiviviziConfig& config = RiviviziConfig::instance();
    // Filled by position: type, game version, loader version, folder, threads. The first four are
    // all strings, so a swapped pair would still compile.
    const LoaderProfileJob job{type, mc, ver, config.gameDir, config.threads};
    QtConcurrent::run([this, job] { loaderinstall::run(this, job); });
}

void VersionManager::installFabric(const QString& mc, const QString& ver)
{
    installLoader(QStringLiteral("fabric"), mc, ver);
}

void VersionManager::installForge(const QString& mc, const QString& forgeVersion)
{
    const InstallerPlan plan = installer::forgePlan(mc, forgeVersion);
    // Only the name, address and id of this plan go on; installViaInstaller builds from them the
    // plan that startInstaller judges and runs.
    installViaInstaller(plan.name, mc, forgeVersion, plan.url, plan.versionId);
}

void VersionManager::installNeoForge(const QString& mc, const QString& version)
{
    const InstallerPlan plan = installer::neoForgePlan(mc, version);
    installViaInstaller(plan.name, mc, version, plan.url, plan.versionId);
}

void VersionManager::installOptiFine(const QString& mc, const QString& typeAndPatch)
{
    const InstallerPlan plan = installer::optiFinePlan(mc, typeAndPatch);
    // Refused here because installViaGuiInstaller takes no error text, and the reason held in this
    // plan would be lost.
    if (!plan.ok) {
        emit installFinished(false, plan.versionId, plan.error, currentToken());
        return;
    }
    installViaGuiInstaller(plan.name, mc, plan.url, plan.versionId);
}

void VersionManager::installLiteLoader(const QString& mc, const QString& installerUrl)
{
    // The target id is built here: "1.12.2" becomes "1.12.2-LiteLoader". The worker's token is the
    // hash of the id in the checked plan.
    installViaGuiInstaller(QStringLiteral("LiteLoader"), mc, installerUrl, mc + QStringLiteral("-LiteLoader"));
}

void VersionManager::installViaInstaller(const QString& name, const QString& mc, const QString& version,
                                         const QString& installerUrl, const QString& expectedId)
{
    // The last argument of checkedPlan and the function handed to startInstaller belong together:
    // true with runHeadlessInstall here, false with openForPlayer in installViaGuiInstaller.
    // Change them as a pair.
    startInstaller(this, installer::checkedPlan(name, mc, version, installerUrl, expectedId, true),
                   &installer::runHeadlessInstall);
}

void VersionManager::installViaGuiInstaller(const QString& name, const QString& mc, const QString& installerUrl,
                                            const QString& targetId)
{
    // The empty string stands in the place of the version, which this path does not receive
    // separately.
    startInstaller(this, installer::checkedPlan(name, mc, QString(), installerUrl, targetId, false),
                   &installer::openForPlayer);
}

QString VersionManager::installerJava()
{
    // Reads the game folder at the time of the call, unlike a running job, which keeps its copy.
    return installer::java(RiviviziConfig::instance().gameDir);
}
