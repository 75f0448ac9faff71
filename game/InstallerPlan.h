#pragma once

#include <QString>

// What one loader installer run needs: where its jar comes from, the version
// id it is expected to create, and how it runs. Built from the page's values,
// which come from the loaders' services; values that would change a path or
// an address are refused here, before anything is fetched.
struct InstallerPlan {
    bool ok = false;
    QString error; // when not ok: the player's text
    QString name;  // "Forge", "NeoForge", "OptiFine", "LiteLoader"
    QString mcVersion;
    QString version;       // the loader version (headless runs name their jar after it)
    QString url;           // the installer jar
    QString versionId;     // the id the installer is expected to create
    bool headless = false; // run with --installClient; otherwise opened for the player
};

namespace installer {

// A plan of the given values, refused when the id, the game version or (for
// headless runs, whose jar is named after it) the version is not a single
// name, or when an unchecked installer would come from elsewhere.
InstallerPlan checkedPlan(const QString& name, const QString& mc, const QString& version, const QString& url,
                          const QString& versionId, bool headless);

InstallerPlan forgePlan(const QString& mc, const QString& forgeVersion);
InstallerPlan neoForgePlan(const QString& mc, const QString& version);
// typeAndPatch: type + "/" + patch, as the OptiFine list gives it.
InstallerPlan optiFinePlan(const QString& mc, const QString& typeAndPatch);
InstallerPlan liteLoaderPlan(const QString& mc, const QString& installerUrl);

// Installers that come without a checksum are fetched only over https from
// the hosts the outside-services table names for them.
bool isTrustedUncheckedSource(const QString& url, const QString& loaderName);

} // namespace installer
