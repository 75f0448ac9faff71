#pragma once

#include "game/VersionInfo.h"
#include "net/TransferFigures.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QWidget>

class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;
class SmoothBar;
class TesselButton;
class TesselComboBox;

// The versions page: the installed versions and the version manifest in one
// scrolling list (search, type filter, paged), vanilla installs, the current
// version, single and batch deletes, and the progress of every install the
// version manager runs. It also holds the mod-loader card
// (VersionsPageLoaders.cpp) and the server-core card (VersionsPageServer.cpp).
// GUI thread only; it owns no manager.
class VersionsPage : public QWidget {
    Q_OBJECT
public:
    explicit VersionsPage(QWidget* parent = nullptr);

    // Loads the cached manifest, or asks for it once while none is known.
    void ensureManifest();
    // Rebuilds the list and the loader card's game versions.
    void refresh();

    // lastLoader for a version that becomes current ("" for vanilla).
    static QString loaderForVersion(const QString& id, const QString& type);
    // How a version type is shown in a row.
    static QString typeLabel(const QString& type);

signals:
    // Installed versions or the current version changed.
    void versionChanged();

private:
    struct RowEntry {
        QString id;
        QPointer<QLabel> currentPill;
        QPointer<TesselButton> setCurrentButton;
    };

    // The application style sheet gives inputs a minimum height; the page's
    // fixed heights (32/34 px) hold against it.
    static void keepFixedHeight(QWidget* input);

    void buildUi();
    void buildLoaderCard(QVBoxLayout* root);
    void buildServerCard(QVBoxLayout* root);
    void rebuildList();
    // missing: files the launch needs that an installed row lacks; such a
    // row offers to fetch them instead of being made current.
    QWidget* makeVersionRow(const VersionInfo& info, bool installed, int missing = 0);
    QLabel* makeCurrentPill(const QString& id, QWidget* row);
    void markCurrentVersion();
    void setBatchMode(bool on);
    void updateBatchBar();
    void selectAll();
    void deleteSelected();
    void deleteOne(const VersionInfo& info);
    void setCurrent(const VersionInfo& info);
    void installFromRow(TesselButton* button, const QString& id);
    void completeFromRow(TesselButton* button, const QString& id);
    void onRepairEnded(int repairId, bool ok, int fixed, const QString& error);
    void reloadManifest();
    void setServerStatus(const QString& text, bool failed);
    void openVersionsFolder();
    void openIntegrityCheck();

    void onManifestReady(const QList<VersionInfo>& versions);
    void onManifestFailed(const QString& error);
    void onStageChanged(const QString& text, int token);
    void onInstallProgress(const TransferFigures& figures, int token);
    void onInstallFinished(bool ok, const QString& versionId, const QString& message, int token);

    // Loader card.
    void rebuildLoaderGameVersions();
    void reloadFabricLoaders();
    void applyLoaderVersions(int token, const QList<QPair<QString, QString>>& versions);
    void installSelectedLoader();
    void runLoaderInstall(const QString& type, const QString& mc, const QString& loaderVersion);
    void continuePendingLoader(bool ok, const QString& versionId);

    // Server-core card.
    void onServerCoreChanged();
    void fillServerVersions(const QStringList& versions, const QString& error);
    void startServerDownload();
    void onServerResolved(bool ok, const QStringList& list, const QString& error);
    void onServerDownloadEnded(const QString& name, const QString& temporary, const QString& dest, qint64 size,
                               const QString& sha256, int taskId, int toastId, int failedCount, bool cancelled);

    QLineEdit* search = nullptr;
    TesselComboBox* typeFilter = nullptr;
    QLabel* countLabel = nullptr;
    QVBoxLayout* listLayout = nullptr;
    QWidget* listContainer = nullptr;
    QScrollArea* scroll = nullptr;
    QString lastQuery;
    QVector<RowEntry> rows;
    TesselComboBox* loaderMcCombo = nullptr;
    TesselComboBox* loaderVersionCombo = nullptr;
    TesselComboBox* loaderTypeCombo = nullptr;
    TesselButton* loaderInstallButton = nullptr;
    QWidget* batchBar = nullptr;
    QLabel* batchLabel = nullptr;
    TesselButton* batchButton = nullptr;
    TesselButton* deleteSelectedButton = nullptr;
    bool batchMode = false;
    QSet<QString> selected;
    SmoothBar* progressBar = nullptr;
    TesselComboBox* serverCoreCombo = nullptr;
    TesselComboBox* serverVersionCombo = nullptr;
    TesselButton* serverDownloadButton = nullptr;
    QLabel* serverStatusLabel = nullptr;
    TesselButton* serverRetryButton = nullptr;
    int serverToken = 0;
    QList<VersionInfo> manifest;
    QString pendingMc;
    QString pendingLoaderVersion;
    QString pendingLoaderType;
    bool manifestLoading = false;
    // Why the last manifest fetch failed; empty once one succeeds or another starts.
    QString manifestError;
    int visibleLimit = 60;
    QHash<int, int> installToasts;
    // Repairs started by the rows' "补全": repair id to version id.
    QHash<int, QString> repairs;
    int loaderToken = 0;
    // Destinations of the server jars being downloaded now.
    QSet<QString> serverDownloads;
};
