#pragma once

#include "mods/LocalMod.h"
#include "mods/ModFilter.h"
#include "mods/ModHit.h"

#include <QHash>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QVector>
#include <QString>
#include <QWidget>

class LazyRowColumn;
class ModGraphDialog;
class ModTranslateDialog;
class QGridLayout;
class QLabel;
class QLineEdit;
class QScrollArea;
class QStackedWidget;
class QTimer;
class QVBoxLayout;
class SmoothBar;
class TesselButton;
class TesselComboBox;
class ToggleSwitch;

// The mods page: searches Modrinth or the CurseForge mirror for mods,
// modpacks, data packs, resource packs and shader packs, installs what the
// player picks, and manages the jars of the game folder's "mods" folder
// (switch on and off, delete, update). Network work is ModManager's; its
// reports are matched to this page's requests by request id and install
// token.
class ModsPage : public QWidget {
    Q_OBJECT
public:
    explicit ModsPage(QWidget* parent = nullptr);
    ~ModsPage() override;

    // 0 mod, 1 modpack, 2 datapack, 3 resourcepack, 4 shader, 5 installed.
    void setCategory(int index);
    void showMods() { setCategory(0); }
    void showModpacks() { setCategory(1); }
    // Filters again from the launch version, the warning bar, the installed
    // list, and a new search when the launch version changed.
    void refresh();

    void setSource(const QString& key);
    void search();
    void loadMore();
    void searchFor(const QString& text);
    ModFilter currentFilter() const;

    // The installed view.
    void reloadInstalled();
    void rebuildInstalledRows(const QList<LocalMod>& all);
    void syncEnableAll();
    // The mods folder's entries (ModsFolder's listing, which every count reads).
    const QList<LocalMod>& folderListing();
    // The rows in view, top to bottom (rows are made as they come into view).
    QList<QWidget*> shownInstalledRows() const;

    // Installs from a card.
    void installFromHit(const ModHit& hit, TesselButton* button);
    // False when the hit is a mod for another loader than the launch
    // version's and the player chose not to install it.
    bool confirmLoaderFits(const ModHit& hit);
    void installChosenVersion(const QString& versionId, const ModFilter& filter, bool replaceGameSettings);

    // --- search state ---
    QString category = QStringLiteral("mod");
    QString source = QStringLiteral("modrinth");
    QList<ModHit> results;
    int offset = 0;
    int total = 0;
    int reqId = 0;
    bool loading = false;
    bool hasMore = false;
    bool loadingMore = false;
    bool searched = false;
    QString searchedVersion;
    // The launch version and loader the filter combos were last set from.
    QString filtersLaunch;
    bool shownOnce = false;       // searches wait for the first show
    bool searchOnShow = false;
    QHash<QString, QLabel*> iconLabels;

    // --- installs ---
    QHash<int, int> installToasts;       // install token -> sticky toast id
    QList<int> packTokens;               // tokens of the pack installs started here, oldest first
    QString pendingProjectId;
    QString pendingTitle;
    QPointer<TesselButton> pendingButton;

    // --- installed view ---
    QList<LocalMod> localList;           // the rows the filter lets through
    QHash<QString, QString> updates;     // file name -> newer version number
    // What the rows were made from: one row per entry, in order, and the
    // update findings their badges show.
    QList<LocalMod> installedMadeFrom;
    QHash<QString, QString> installedMadeWith;
    QLabel* installedEmpty = nullptr;
    // The names of installedMadeFrom lower-cased, for the filter.
    QStringList installedLowered;
    bool syncingEnableAll = false;

    // --- widgets ---
    TesselComboBox* sourceCombo = nullptr;
    QLabel* filterSummary = nullptr;
    TesselButton* integrityButton = nullptr;
    QWidget* warnBar = nullptr;
    QLabel* warnLabel = nullptr;
    TesselButton* warnButton = nullptr;
    QList<TesselButton*> tabs;
    TesselComboBox* gameVerCombo = nullptr;
    TesselComboBox* loaderCombo = nullptr;
    TesselButton* graphButton = nullptr;
    TesselButton* translateButton = nullptr;
    TesselButton* folderButton = nullptr;
    QStackedWidget* viewStack = nullptr;
    QLineEdit* searchBox = nullptr;
    QScrollArea* resultsScroll = nullptr;
    QGridLayout* resultsGrid = nullptr;
    QLineEdit* localFilter = nullptr;
    ToggleSwitch* enableAllSwitch = nullptr;
    TesselButton* checkUpdatesButton = nullptr;
    TesselButton* applyUpdatesButton = nullptr;
    QScrollArea* installedScroll = nullptr;
    LazyRowColumn* installedColumn = nullptr;
    QLabel* statusLabel = nullptr;
    SmoothBar* progressBar = nullptr;
    QTimer* debounce = nullptr;
    // The last tool dialogs opened, while they are open.
    QPointer<ModGraphDialog> graphDialog;
    QPointer<ModTranslateDialog> translateDialog;

signals:
    void modsChanged();
    // "检测资源": the window runs the integrity check for the launch version.
    void integrityRequested();

protected:
    // Re-elides a result card's summary to the width its card gives it.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildUi();
    void buildResultsView();
    void buildInstalledView();
    void connectManager();
    void selectTab(int index);
    void showLoading(const QString& text);
    void clearGrid();
    void rebuildGrid();
    void appendCards(int from);
    void onLoadMoreTrigger(int value);
    void onSearchFinished(int id, const QList<ModHit>& hits, int tot);
    void onSearchFailed(int id, const QString& error);
    void updateInstalledCounts();
    void updateFilterSummary();
    void onModsFolderChanged();
    QString installedCountText();
    void updateVanillaWarning();
    void installFabricAndSwitch();
    void openGraph();
    void openTranslate();
    void openFolder();
    void centreOnActiveWindow(QWidget* dialog);

    QWidget* makeHitCard(const ModHit& hit);
    QWidget* makeModRow(const LocalMod& mod);
    void onIconReady(const QString& url, const QPixmap& pixmap);
    void onInstallStage(const QString& text, int token);
    void onInstallProgress(int done, int all, qlonglong bytes, qlonglong totalBytes, int token);
    void onInstallFinished(int ok, int failed, const QString& title, int token);
    void onModpackInstalled(bool ok, const QString& message);
    void settlePendingButton(bool installed);
    void onUpdateCheckFinished(int checked, int updatable);
    void onApplyUpdates();
    void onUpdatesApplied(int ok, int failed);
    void onEnableAllToggled(bool on);
};
