#pragma once

#include <QFutureWatcher>
#include <QList>
#include <QPair>
#include <QVector>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

struct JavaInfo;
class QLabel;
class QLineEdit;
class QTimer;
class SmoothBar;
class TesselButton;
class TesselComboBox;
class TesselSlider;
class ToggleSwitch;

// The editor of the launcher configuration: one scrolling column of nine
// groups of rows. There is no save button: every change reaches
// "config.json" by itself, through a writer of its own, the partial save or
// the full save 350 ms after the last change. settingsChanged() tells the
// main window to apply the configuration again.
class SettingsPage : public QWidget {
    Q_OBJECT
public:
    explicit SettingsPage(QWidget* parent = nullptr);
    ~SettingsPage() override;

    // Fills every control from the configuration; writes nothing.
    void loadFromConfig();
    // Scrolls the first widget of that object name into view.
    void scrollToNamed(const QString& name);
    // The full save (the save timer runs it).
    void save();
    // The partial save of the switches and combos that run it.
    void autoSave();

    void detectJava();
    void pickJavaFolder();
    void startJavaDownload();
    void refreshTranslationCard();
    void refreshBackgroundLabel();
    void cleanCache();
    void openIntegrityCheck();

    // The folder the clean-up works in: the download folder, else
    // <game folder>/downloads.
    static QString cacheFolder();
    // The diagnostics log beside the configuration.
    static QString diagLogPath();

    // The controls, for the main window, the developer harness and tests.
    QLabel* statusLabel = nullptr;
    QTimer* saveTimer = nullptr;
    QTimer* dimTimer = nullptr;
    QLineEdit* gameDirEdit = nullptr;
    QLineEdit* downloadDirEdit = nullptr;
    QLineEdit* titleEdit = nullptr;
    QLineEdit* playerEdit = nullptr;
    QLineEdit* clientIdEdit = nullptr;
    TesselButton* gameDirBrowse = nullptr;
    TesselButton* downloadDirBrowse = nullptr;
    TesselButton* addGameButton = nullptr;

    QLineEdit* javaPathEdit = nullptr;
    TesselButton* javaPickButton = nullptr;
    TesselButton* javaDetectButton = nullptr;
    TesselComboBox* javaMajorCombo = nullptr;
    TesselComboBox* javaVendorCombo = nullptr;
    TesselButton* javaDownloadButton = nullptr;
    SmoothBar* javaBar = nullptr;
    QLabel* javaDownloadLabel = nullptr;
    QLabel* javaStatusLabel = nullptr;

    TesselSlider* memorySlider = nullptr;
    QLabel* memoryLabel = nullptr;
    TesselSlider* threadsSlider = nullptr;
    QLabel* threadsLabel = nullptr;
    TesselComboBox* engineCombo = nullptr;
    ToggleSwitch* bmclapiSwitch = nullptr;
    ToggleSwitch* closeOnLaunchSwitch = nullptr;
    TesselButton* cleanCacheButton = nullptr;

    QLineEdit* widthEdit = nullptr;
    QLineEdit* heightEdit = nullptr;
    ToggleSwitch* fullscreenSwitch = nullptr;
    QLineEdit* jvmArgsEdit = nullptr;
    QLineEdit* gameArgsEdit = nullptr;
    QLineEdit* signalEdit = nullptr;
    TesselButton* integrityButton = nullptr;

    ToggleSwitch* simpleSwitch = nullptr; // hidden, without parent
    TesselComboBox* homeTypeCombo = nullptr;
    ToggleSwitch* animSwitch = nullptr;
    ToggleSwitch* navBlurSwitch = nullptr;
    ToggleSwitch* shadowsSwitch = nullptr;
    ToggleSwitch* splashSwitch = nullptr;
    ToggleSwitch* newsSwitch = nullptr;   // hidden
    ToggleSwitch* bubbleSwitch = nullptr;
    QLabel* backgroundLabel = nullptr;
    TesselButton* backgroundPick = nullptr;
    TesselButton* backgroundClear = nullptr;
    TesselSlider* dimSlider = nullptr;
    QLabel* dimLabel = nullptr;
    TesselComboBox* tabCombo = nullptr;
    TesselButton* lightButton = nullptr;
    TesselButton* darkButton = nullptr;
    QLabel* themeRestartHint = nullptr;
    QList<QWidget*> accentSwatches;
    QWidget* customAccentButton = nullptr;
    QLabel* accentLabel = nullptr;

    ToggleSwitch* aiTransSwitch = nullptr;
    TesselComboBox* backendCombo = nullptr;
    TesselComboBox* freeEngineCombo = nullptr;
    QLabel* backendHint = nullptr;
    QWidget* freeEngineRow = nullptr;
    QWidget* probeRow = nullptr;
    TesselButton* probeButton = nullptr;
    QLabel* probeResult = nullptr;
    QWidget* endpointRow = nullptr;
    QWidget* modelRow = nullptr;
    QWidget* keyRow = nullptr;
    QLineEdit* endpointEdit = nullptr;
    QLineEdit* modelEdit = nullptr;
    QLineEdit* keyEdit = nullptr;
    // One (working, text) line per engine probed.
    QFutureWatcher<QVector<QPair<bool, QString>>>* probeWatcher = nullptr;

    ToggleSwitch* debugSwitch = nullptr;
    QWidget* debugRow = nullptr;

    // Applies an accent colour (a swatch, the colour dialog): stored in upper
    // case, the application restyled; an invalid colour changes nothing.
    void applyAccent(const QColor& colour);
    void setDarkTheme(bool dark);

signals:
    void settingsChanged();
    void requestAddGame();
    void debugShot();
    void debugShotAll();
    void debugRecord();
    void debugTour();

private:
    struct JavaRun;

    void buildUi();
    QWidget* buildGameCard();
    QWidget* buildJavaCard();
    QWidget* buildPerformanceCard();
    QWidget* buildLaunchCard();
    QWidget* buildLanCard();
    QWidget* buildIntegrityCard();
    QWidget* buildInterfaceCard();
    QWidget* buildTranslationCard();
    QWidget* buildDeveloperCard();
    void wireAutoSave();
    void restartSaveTimer();
    void writeSharedKeys();
    bool writeFolderKey(const QString& text, bool absolute, QString* key, const QString& what);
    void afterWrite();
    void showSaveStatus(bool ok);
    void dumpLayout();

    void showJavaFound(const QList<JavaInfo>& found);
    void pickedJavaFolder(const QList<JavaInfo>& found, const QString& error);
    void onJavaProgress(qlonglong done, qlonglong total);
    void onJavaStage(const QString& text);
    void onJavaFinished(bool ok, const QString& path, const QString& message);
    void endJavaRun();

    void onBackendChanged(int index);
    void onFreeEngineChanged(int index);
    void onAiTranslateToggled(bool on);
    void startProbe();
    void onProbeFinished();

    void onDimChanged(int value);
    void onDebugToggled(bool on);
    void writeSwitch(bool* key, bool value, bool* live, bool signal);

    bool m_loading = false;
    std::shared_ptr<JavaRun> m_javaRun;
    std::shared_ptr<bool> m_alive;
};
