#pragma once

#include "game/LibraryEntry.h"
#include "game/VersionInfo.h"
#include "net/DownloadJob.h"
#include "net/TransferFigures.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMetaObject>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVector>

#include <atomic>
#include <functional>
#include <memory>

namespace gamefiles {
struct Candidate;
}

class DownloadQueue;
struct DownloadQueueShared;

// Everything about game versions inside the game folder: the manifest, the
// resolved version descriptions, and the bookkeeping that all installs
// share (the count of installs in flight and its watchdog, one cancel flag,
// the running download queues). Pages call the entry points on the GUI
// thread; workers run on the global thread pool and report by signals that
// carry the request token of their thread.
class VersionManager : public QObject {
    Q_OBJECT
public:
    static VersionManager* instance();
    ~VersionManager() override;

    // --- request tokens ---
    // A stable hash of the id (h = 31 * h + each UTF-16 unit, modulo 2^32)
    // with the top bit cleared, so it is never negative.
    static int requestToken(const QString& id);
    // The calling thread's token (0 until a worker sets one).
    static int currentToken();
    static void setCurrentToken(int token);

    // --- install bookkeeping ---
    // Entry points call beginInstall on the manager's thread before they
    // start their worker; every worker ends with exactly one of endInstall
    // or failInstall.
    void beginInstall();
    void endInstall();
    void failInstall(const QString& versionId, int taskId, const QString& message);
    // The cancel handler of an install task: raises the cancel flag and
    // cancels every registered queue.
    void requestCancel();
    bool isCancelRequested() const { return cancelRequested.load(); }
    int busyCount() const { return busyInstalls.load(); }
    const QTimer& watchdog() const { return installWatchdog; }
    // Tests shorten the 25 minutes.
    void setWatchdogInterval(int ms) { installWatchdog.setInterval(ms); }
    // An install waiting out a pause of the downloads stops the watchdog;
    // its resume starts the 25 minutes again. Any thread.
    void holdWatchdog(bool held);

    // --- running queues (queues of install workers, for cancelAll) ---
    void registerQueue(DownloadQueue* queue);
    void unregisterQueue(DownloadQueue* queue);
    void cancelAll();
    // Forwards the queue's figures as installProgress with the token of
    // versionId, added to the figures of the install's earlier queues; with a
    // task id above 0 also the task's percentage.
    QMetaObject::Connection forwardProgress(DownloadQueue* queue, const QString& versionId, int taskId,
                                            const TransferFigures& earlier = {});

    // --- folders (from the current gameDir setting) ---
    static QString versionsDir();
    static QString librariesDir();
    static QString assetsDir();
    // <gameDir>/versions/<id>/<id>.json; empty for an id that is not a
    // single harmless path segment.
    static QString versionJsonPath(const QString& id);
    // The same below a game folder that a worker copied at its start.
    static QString versionDirIn(const QString& gameDir, const QString& id);
    static QString versionFileIn(const QString& gameDir, const QString& id, const QString& extension);

    // --- JSON files ---
    // The file's object; empty when it is missing, unreadable or no object.
    static QJsonObject readJson(const QString& path);
    // Indented, written atomically after its folder is made; false leaves
    // the previous file untouched.
    static bool writeJson(const QString& path, const QJsonObject& object);

    // --- version descriptions ---
    // The description merged along "inheritsFrom", with "_jar" (the version
    // whose client jar runs) and "_id" (the id asked for); empty when the
    // description is missing, unreadable, or an id on the chain is unusable
    // (then `error` says why). Any thread.
    QJsonObject resolvedJson(const QString& id, QString* error = nullptr);
    static bool rulesAllow(const QJsonArray& rules);
    // The description's libraries for this machine.
    static QList<LibraryEntry> libraries(const QJsonObject& description);
    void clearResolvedCache();

    // --- manifest and local versions ---
    // Fetches the manifest on the global thread pool; reports manifestReady
    // or manifestFailed.
    void fetchManifest();
    static QList<VersionInfo> cachedManifest();
    static QString manifestCachePath(const QString& gameDir);
    static QList<VersionInfo> localVersions();
    static bool isInstalled(const QString& id);
    static QString manifestUrl(const QJsonObject& manifest, const QString& id);

    // --- mod loaders (VersionManagerLoaders.cpp) ---
    // Version lists of one loader for a game version; they block while they
    // fetch, so callers run them on a worker. Entries are (label, value).
    static QList<QPair<QString, QString>> loaderVersions(const QString& mcVersion, const QString& loader);
    // error (may be null): why no list came; empty when the service answered.
    static QStringList fabricLoaderVersions(const QString& mcVersion, QString* error = nullptr);
    static QString loaderMetaBase(const QString& loader);
    static QStringList forgeVersions(const QString& mcVersion);
    static QStringList neoForgeVersions(const QString& mcVersion);
    static QStringList optiFineVersions(const QString& mcVersion);
    static QStringList liteLoaderVersions(const QString& mcVersion);
    static QStringList fabricFamilyVersions(const QString& mcVersion, const QString& loader);
    // Installs of the Fabric family from their meta services' profiles.
    void installLoader(const QString& type, const QString& mc, const QString& ver);
    void installFabric(const QString& mc, const QString& ver);
    // Installer runs: Forge and NeoForge headless, OptiFine and LiteLoader
    // opened for the player.
    void installForge(const QString& mc, const QString& forgeVersion);
    void installNeoForge(const QString& mc, const QString& version);
    void installOptiFine(const QString& mc, const QString& typeAndPatch);
    void installLiteLoader(const QString& mc, const QString& installerUrl);
    void installViaInstaller(const QString& name, const QString& mc, const QString& version,
                             const QString& installerUrl, const QString& expectedId);
    void installViaGuiInstaller(const QString& name, const QString& mc, const QString& installerUrl,
                                const QString& targetId);
    static QString installerJava();

    // --- vanilla install and repair ---
    // Installs a version of the official list on the global thread pool;
    // reports stageChanged, installProgress and installFinished.
    void installVanilla(const QString& versionId);
    // The files of a version that are missing or fail their checks, as
    // download jobs in candidate order. Quick mode tests asset objects by
    // size only, full mode by SHA-1 too; every other file is hashed in both.
    // progress gets the rising count of candidates checked, on this thread.
    // Empty, with `error` set, when the description does not resolve or
    // names a file outside the game folder.
    QList<DownloadJob> missingFiles(const QString& versionId, const QString& gameDir,
                                    const std::function<void(int checked)>& progress, bool full,
                                    QString* error = nullptr, const std::atomic<bool>* stop = nullptr);
    // Downloads what missingFiles (quick) lists, on the global thread pool;
    // reports repairStage, repairProgress and repairFinished. Returns the
    // repair's id (1, 2, ...) for cancelRepair.
    int repairVersion(const QString& versionId);
    // Ends that repair only, also while it still lists and hashes files; it
    // reports repairFinished(false, 0, "补全已取消"). Unknown or finished ids
    // are ignored. Any thread.
    void cancelRepair(int repairId);

signals:
    void manifestReady(QList<VersionInfo> versions);
    void manifestFailed(QString error);
    void stageChanged(QString text, int token);
    void installProgress(const TransferFigures& figures, int token);
    void installFinished(bool ok, QString versionId, QString message, int token);
    // Sent just before a successful installFinished whose install left files
    // it could not fetch; message is the same as installFinished's.
    void installIncomplete(QString versionId, QString message, int token);
    void repairStage(QString text);
    // The repair queue's figures; a file that could not be fetched counts as
    // failed, never as arrived.
    void repairProgress(const TransferFigures& figures);
    // Sent just before a repairFinished whose files did not all arrive: how
    // many of them the game cannot start without (client jar, libraries),
    // how many asset files (objects and their index), and the first
    // failure's reason.
    void repairShortfall(int requiredMissing, int assetsMissing, QString firstCause);
    void repairFinished(bool ok, int fixed, QString error);
    // The same end, with the id repairVersion returned, for a caller that
    // must tell its own repair from the launch's.
    void repairEnded(int repairId, bool ok, int fixed, QString error);

private:
    VersionManager();
    void onInstallTimeout();
    void stopWatchdogWhenIdle();
    void connectDownloadCenter();
    QJsonObject resolveLevel(const QString& id, QSet<QString>& visited, QString* rejected);
    void runManifestFetch(const QString& gameDir);

    QHash<QString, QJsonObject> resolvedCache;
    QMutex cacheMutex;
    std::atomic<int> busyInstalls{0};
    QMutex queueMutex;
    QVector<QPointer<DownloadQueue>> runningQueues;
    std::atomic<bool> cancelRequested{false};
    QTimer installWatchdog;

    // Running repairs by id: their cancel flag and, once downloading, their queue.
    struct RepairRun {
        std::atomic<bool> cancelled{false};
        std::shared_ptr<DownloadQueueShared> queue;   // under repairMutex
    };
    QList<gamefiles::Candidate> missingCandidates(const QString& versionId, const QString& gameDir,
                                                  const std::function<void(int)>& progress, bool full,
                                                  QString* error, const std::atomic<bool>* stop);
    void runRepair(int repairId, const std::shared_ptr<RepairRun>& run, const QString& versionId,
                   const QString& gameDir, int threads);
    QMutex repairMutex;
    QHash<int, std::shared_ptr<RepairRun>> repairRuns;
    int lastRepairId = 0;
};
