#pragma once

#include "game/InstallerPlan.h"

#include <QString>
#include <QStringList>

#include <functional>

// The installer runs of Forge and NeoForge (downloaded, checked against the
// checksum their Maven repository publishes, run without a window) and of
// OptiFine and LiteLoader (downloaded into the version folder they will fill
// and opened for the player). Both block the calling worker thread; neither
// touches the version manager, which wraps them with its bookkeeping.
struct InstallerJob {
    InstallerPlan plan;
    QString gameDir;
    int threads = 64;
    int startTimeoutMs = 20000;
    int runTimeoutMs = 300000;
};

struct InstallerOutcome {
    bool ok = false;
    QString versionId; // the version created (headless) or expected
    QString message;
};

namespace installer {

using StageFn = std::function<void(const QString& text)>;

InstallerOutcome runHeadlessInstall(const InstallerJob& job, const StageFn& stage);
InstallerOutcome openForPlayer(const InstallerJob& job, const StageFn& stage);

// The Java that runs installers, native separators, or empty: JAVA_HOME's,
// then a runtime the launcher installed under <gameDir>/runtime, then the
// one on the search path.
QString java(const QString& gameDir);

// True when the text at installerUrl + ".sha1" begins with the SHA-1 of the
// file (any letter case). A checksum that cannot be fetched counts as a
// mismatch.
bool matchesPublishedSha1(const QString& installerUrl, const QString& file);

// The folder names under <gameDir>/versions.
QStringList versionFolders(const QString& gameDir);

// The id an installer run created: expectedId when its description exists;
// otherwise the first folder (by name) that is not in `before` and whose
// description inherits from the game version; otherwise expectedId.
QString installedVersionId(const QString& gameDir, const QStringList& before, const QString& expectedId,
                           const QString& mcVersion);

} // namespace installer
