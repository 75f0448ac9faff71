/*
 * Declares a page widget that shares its state between two halves, the display of versions,
 * statistics and log, and the stages of a launch. The two halves meet in the private fields below.
 * The public actions return nothing, so a caller learns what came of them through the signals or
 * the read accessors. Launch state is kept as a number plus flags and repair figures, while the
 * widgets are held as plain pointers that start null.
 */
#pragma once

#include "net/TransferFigures.h"

#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

// Only pointers to these types appear below, so their headers stay out of this one. Code that
// calls through one of the accessors must include the header of the type it gets back.
class Card;
class HomeNews;
class LaunchOverlay;
class QGraphicsOpacityEffect;
class QHBoxLayout;
class QLabel;
class QPlainTextEdit;
class QPropertyAnimation;
class QSpacerItem;
class QVBoxLayout;
class QuickHero;
class SteveAvatar;
class TesselButton;
class TesselComboBox;
class TesselPill;
class ToolDialog;

// The first page of the main window: the current account and version, the
// play button, the news panel or an inline run log depending on the
// homeType setting, and the launch of the chosen version from the play
// button to a running game behind the launch overlay. It keeps the run log,
// reports installs, and frees process memory on request. Owns no back-end
// object; GUI thread only.
class HomePage : public QWidget {
    Q_OBJECT
public:
    explicit HomePage(QWidget* parent = nullptr);
    ~HomePage() override;

    void reloadVersions();
    void updateHero();
    void refreshStats();
    void appendLog(const QString& text);
    void reclaimMemory();
    void showRunLog();
    void openAccounts();
    void startLaunch();

    // Read access for the page's tests.
    const QString& currentVersionId() const { return currentVersion; }
    // The reference is to the live field, so a caller that holds it sees later changes. Copy the
    // string to compare before with after, or to keep it beyond the life of the page.
    const QString& status() const { return statusText; }
    const QStringList& logLineList() const { return logLines; }
    int launchGeneration() const { return launchToken; }
    // Const covers the page here, not the widget: callers get a pointer through which they can
    // change it. The fields behind these accessors start null, so a part that has not been built
    // comes back as null.
    LaunchOverlay* overlay() const { return m_overlay; }
    TesselButton* playButton() const { return m_playButton; }
    TesselButton* versionButton() const { return m_versionButton; }
    TesselButton* accountButton() const { return m_accountButton; }
    QWidget* content() const { return m_content; }
    QWidget* rightColumn() const { return m_rightColumn; }
    QWidget* versionInfo() const { return m_versionInfo; }
    HomeNews* news() const { return m_news; }
    Card* runLogCard() const { return m_runLogCard; }
    QPlainTextEdit* inlineLog() const { return m_inlineLog; }
    ToolDialog* runLogDialog() const { return m_runLogDialog; }
    QPlainTextEdit* runLogView() const { return m_runLogView; }
    QuickHero* hero() const { return m_hero; }
    TesselPill* onlinePill() const { return m_onlinePill; }
    TesselPill* offlinePill() const { return m_offlinePill; }
    QLabel* accountLine() const { return m_accountLine; }
    QLabel* versionValue() const { return m_versionValue; }
    QLabel* modCountValue() const { return m_modValue; }
    QLabel* modMiniValue() const { return m_modMiniValue; }
    QLabel* playTimeValue() const { return m_playTimeValue; }
    QLabel* lastPlayLabel() const { return m_lastPlayLabel; }
    QLabel* summaryLabel() const { return m_summaryLabel; }
    TesselComboBox* versionCombo() const { return m_versionCombo; }
    bool isReclaiming() const { return reclaimBusy; }

signals:
    void gotoVersions();
    void gotoMods();
    void gotoLan();
    void accountChanged();
    // Carries the new state, so a receiver can set its controls from the argument instead of
    // toggling them and drifting out of step.
    void launchBusyChanged(bool busy);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildUi();
    void buildAccountCard(QVBoxLayout* column);
    void buildLaunchCard(QVBoxLayout* column);
    void buildRightColumn();
    void applyHomeType();
    void updatePlayButtonText();
    void setStatusText(const QString& text);
    void onVersionPicked();
    void elideGameDir();
    // The earlier reading comes in as an argument; no field here keeps it, so whoever starts the
    // work has to carry it to this call.
    void finishReclaim(qint64 before);
    void onInstallProgress(const TransferFigures& figures);
    void onInstallFinished(bool ok, const QString& versionId, const QString& message);
    void onModsInstalled(int ok, int failed, const QString& title);
    int modCount() const;

    // The launch sequence (HomeLaunch.cpp).
    void connectLaunchSignals();
    // This check and the next give their verdict as a return value. The steps after them are void,
    // so how those went can be seen only in fields, widgets and signals.
    bool renewSignIn();
    bool ensureModLoader();
    void beginLaunch();
    void onRepairFinished(bool ok, int fixed, const QString& error);
    // The number is passed by value, so a delayed call still holds the one it was queued with and
    // can be compared with launchToken, which may have moved on.
    void launchStep(int token);
    void stopWithoutAssets();
    void cancelLaunch();
    void finishLaunchUi();
    void onGameStarted();
    void onWindowReady();
    void onGameExited();
    void armFade(int ms);
    bool overlayLive() const;
    void closeAfterLaunch();

    QString currentVersion;
    QString statusText;
    // Plain strings held apart from the two text views, so lines can be kept while neither view
    // exists.
    QStringList logLines;
    bool reclaimBusy = false;
    QString gameDirText;

    // Starts at 0 while m_fadeForRunningGame starts at -1, so the two do not match before a launch
    // has set them.
    int launchToken = 0;
    bool launchCancelled = false;
    // A handle to one connection, so it can be cut with QObject::disconnect without touching the
    // others. It starts unconnected, and disconnecting it in that state only returns false.
    QMetaObject::Connection repairConnection;
    int m_repairId = 0;
    // What the launch's repair could not fetch (repairShortfall).
    int m_repairRequiredMissing = 0;
    int m_repairAssetsMissing = 0;
    QString m_repairCause;
    // The launch whose overlay fade ends with the game running: only then
    // may the launcher let the game go and close.
    int m_fadeForRunningGame = -1;
    bool m_inLaunchCall = false;
    // Qt may delete an effect when its widget gets another one, and an animation when it stops. A
    // QPointer then reads as null instead of dangling, so test both before use.
    QPointer<QGraphicsOpacityEffect> m_contentEffect;
    QPointer<QPropertyAnimation> m_contentFade;
    bool m_newsActivated = false;

    // Unlike the guarded pointers above, these are not cleared when their widget is deleted. Code
    // that deletes one early must also null its field.
    QWidget* m_content = nullptr;
    QHBoxLayout* m_row = nullptr;
    QVBoxLayout* m_leftColumn = nullptr;
    // A spacer item is no QObject and has no parent: the layout it is added to owns it, and taking
    // it out hands that ownership to the caller.
    QSpacerItem* m_leftSpacer = nullptr;
    Card* m_accountCard = nullptr;
    QVBoxLayout* m_accountLayout = nullptr;
    TesselPill* m_onlinePill = nullptr;
    TesselPill* m_offlinePill = nullptr;
    SteveAvatar* m_avatar = nullptr;
    TesselButton* m_accountButton = nullptr;
    QLabel* m_nameLabel = nullptr;
    QLabel* m_accountLine = nullptr;
    QWidget* m_versionInfo = nullptr;
    QLabel* m_versionValue = nullptr;
    QLabel* m_modValue = nullptr;
    QLabel* m_modMiniValue = nullptr;
    TesselComboBox* m_versionCombo = nullptr;
    QWidget* m_statsRow = nullptr;
    QLabel* m_playTimeValue = nullptr;
    QLabel* m_memoryValue = nullptr;
    QLabel* m_gameDirLabel = nullptr;
    QLabel* m_lastPlayLabel = nullptr;
    Card* m_launchCard = nullptr;
    QLabel* m_summaryLabel = nullptr;
    TesselButton* m_playButton = nullptr;
    TesselButton* m_versionButton = nullptr;
    QWidget* m_rightColumn = nullptr;
    Card* m_heroCard = nullptr;
    QuickHero* m_hero = nullptr;
    HomeNews* m_news = nullptr;
    Card* m_runLogCard = nullptr;
    QPlainTextEdit* m_inlineLog = nullptr;
    ToolDialog* m_runLogDialog = nullptr;
    QPlainTextEdit* m_runLogView = nullptr;
    LaunchOverlay* m_overlay = nullptr;
};
