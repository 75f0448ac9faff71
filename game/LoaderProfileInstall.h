#pragma once

#include <QString>

class VersionManager;

// Installs a Fabric-family loader (Fabric, Quilt, LegacyFabric) as a new
// version folder: the meta service's ready profile, given the target id and
// the game version as parent, then its libraries.
struct LoaderProfileJob {
    QString type; // "fabric", "quilt", "legacyfabric" (as the caller passed it)
    QString mcVersion;
    QString loaderVersion;
    QString gameDir;
    int threads = 64;
};

namespace loaderinstall {

// "Quilt", "Legacy Fabric", or "Fabric" for any other type.
QString displayName(const QString& type);
// game version + "-" + type + "-" + loader version.
QString targetId(const LoaderProfileJob& job);

// The worker: runs on a pool thread, reports through the manager's signals
// with the target id's token, ends the manager's bookkeeping on every path.
void run(VersionManager* manager, const LoaderProfileJob& job);

} // namespace loaderinstall
