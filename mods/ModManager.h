#pragma once

#include "mods/LocalMod.h"
#include "mods/ModFilter.h"
#include "mods/ModHit.h"
#include "mods/ModPackage.h"
#include "mods/UpdateItem.h"

#include <QHash>
#include <QJsonArray>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPixmap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <memory>
#include <vector>

class DownloadQueue;
class QNetworkAccessManager;
class QNetworkReply;
class QTemporaryDir;
struct DownloadJob;

// Everything the launcher does with the two mod platforms, Modrinth and a
// CurseForge mirror: searches, project versions, icons, the content folders
// of the game folder, installs with their dependencies, Modrinth modpacks
// and mod updates. Lives on the GUI thread; platform requests block global
// pool workers, which hand their answers back by queued calls, and the
// answers leave as signals. Settings a worker needs are copied on the GUI
// thread when the call starts.
class ModManager : public QObject {
    Q_OBJECT
public:
    // One install whose download runs (or whose pack is being unpacked).
    struct InstallJob {
        DownloadQueue* queue = nullptr;
        int taskId = 0;
        int fileCount = 0;
        QString title;
        QString kind;
        int unreachable = 0;   // required dependencies that could not be fetched
        bool replaceGameSettings = false;   // a pack may replace the player's options and server list
    };

    static ModManager* instance();
    ~ModManager() override;

    // --- search and project versions ---
    // Both return a request id (1, 2, ... per kind of request) that comes
    // back with the answer.
    int search(const QString& query, int offset, int limit, const QString& kind, const ModFilter& filter);
    int fetchVersions(const QString& projectId, const ModFilter& filter, bool shader);

    // --- icons (GUI thread) ---
    void requestIcon(const QString& url);
    void downloadIcon(const QString& url, const QString& fetchUrl, bool pngFallback);
    void clearIconCache();
    // An icon download that moves no bytes for this long is given up (30 s).
    void setIconTransferTimeout(int ms) { m_iconTimeoutMs = ms; }
    // Body bytes taken from icon replies since start: each is cut off at
    // the icon size cap.
    qint64 iconBytesRead() const { return m_iconBytesRead; }
    // True once neither the address nor its PNG fallback gave an image.
    bool iconFailed(const QString& url) const { return failedIcons.contains(url); }

    // --- content folders of the configured game folder ---
    static QString folderFor(const QString& kind);
    static QString modsDir();
    static QString shaderpacksDir();
    static QList<LocalMod> localMods();
    static QList<LocalMod> shaderPacks();
    static QList<LocalMod> localModsIn(const QString& modsFolder);
    // Changes whenever a file is added to, removed from or renamed in the
    // mods folder (or the folder itself is switched), so a listing can be
    // kept until then; it costs one stat, not a read of the folder.
    static QByteArray modsFolderStamp();
    bool setEnabled(const QString& fileName, bool enabled);
    void setAllEnabled(bool enabled);
    bool removeMod(const QString& fileName, QString* error);

    // --- installs ---
    // The token that every signal of the install of this title carries.
    static int installToken(const QString& title);
    // Download connections of one install: a quarter of threads, 1..16; a
    // modpack's files at least 2.
    static int installConcurrency(int threads);
    static int modpackConcurrency(int threads);

    // replaceGameSettings: a modpack's own options.txt and server list
    // replace the player's (backed up first); by default the player's stay.
    void install(const QStringList& ids, const QString& title, const QString& kind, const ModFilter& filter,
                 bool replaceGameSettings = false);
    void installVersion(const QString& projectId, const QString& versionId, const QString& title,
                        const QString& kind, const ModFilter& filter, bool replaceGameSettings = false);
    void installBySlug(const QString& slug);
    void resolveAsync(const QStringList& ids, const QString& title, const QString& kind, const ModFilter& filter,
                      bool replaceGameSettings = false);
    // unreachable: required dependencies that could not be fetched; they
    // count as failed files of the install.
    void startDownloads(const QList<ModPackage>& packages, const QString& title, const QString& kind,
                        int unreachable = 0, bool replaceGameSettings = false);
    // Ends the install's task with ok and message; the message stays on the
    // task either way, for the player to read again.
    void finishJob(InstallJob* job, bool ok, const QString& message);

    // --- modpacks ---
    // Unpacks the pack at path, lays its override folders over the game
    // folder (see ModpackOverrides) and fetches the files its index lists;
    // ends with modpackInstalled and the task's message, both the whole
    // outcome.
    void installModpack(const QString& path, const QString& title, InstallJob* job);

    // --- updates ---
    void checkUpdates();
    QVector<UpdateItem> pendingUpdates() const;
    void applyUpdates();

signals:
    void searchFinishedEx(int reqId, QList<ModHit> hits, int total);
    void searchFailedEx(int reqId, QString error);
    void searchFailed(QString error);
    // The project lookup of installBySlug ended: found (its install begins)
    // or not, with the Chinese reason.
    void slugLookedUp(QString slug, bool found, QString reason);
    void installStage(QString text, int token);
    void installProgress(int done, int total, qlonglong bytes, qlonglong totalBytes, int token);
    void installFinished(int ok, int failed, QString title, int token);
    void modpackInstalled(bool ok, QString message);
    void iconReady(QString url, QPixmap pixmap);
    void localModsChanged();
    void updateFound(QString fileName, QString latestVersion);
    void updateCheckFinished(int checked, int updatable);
    void updatesApplied(int ok, int failed);
    void versionsReady(QString projectId, QJsonArray versions, int reqId);

private:
    struct PackContext;
    ModManager();

    void onIconReply(QNetworkReply* reply, const QString& url, const QString& fetchUrl, bool pngFallback,
                     const std::shared_ptr<QByteArray>& body);
    void finishInstall(InstallJob* job, int failedCount);
    void onModpackDownloaded(InstallJob* job, const QString& path, int failedCount);
    void startPackFiles(const std::shared_ptr<PackContext>& context);
    void finishModpack(const std::shared_ptr<PackContext>& context, int failedCount);
    void failModpack(InstallJob* job, const QString& message);
    void runUpdateCheck(const QString& modsFolder, const QString& lastVersion);
    void swapInUpdates(const QVector<UpdateItem>& items, const QString& modsFolder);
    void watchProgress(DownloadQueue* queue, int taskId);

    std::vector<InstallJob*> jobs;
    std::atomic<int> searchSeq{0};
    std::atomic<int> versionsSeq{0};
    QNetworkAccessManager* network = nullptr;
    QHash<QString, QPixmap> iconCache;
    QSet<QString> failedIcons;
    mutable QMutex updateMutex;
    QVector<UpdateItem> m_pendingUpdates;
    std::atomic<int> updateChecking{0};

    int m_iconTimeoutMs = 30000;
    qint64 m_iconBytesRead = 0;
};
