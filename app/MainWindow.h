#pragma once

#include "app/WindowHarness.h"

#include <QImage>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QStringList>
#include <QWidget>
#include <functional>

class QFrame;
class QLabel;
class QMimeData;
class QStackedWidget;
class QTimer;
class QVBoxLayout;
class DownloadBubble;
class DownloadPage;
class EdgeHandle;
class EdgeShadow;
class FilesPage;
class HomePage;
class LanPage;
class ModsPage;
class MorePage;
class NavButton;
class PageHost;
class PageSwap;
class SettingsPage;
class TitleBar;
class VersionsPage;
class TesselSlider;
struct CrashAnalysis;

// The local files a drag carries, in URL order; other URLs are skipped.
QStringList localFilePaths(const QMimeData* mime);

// A picture of a page on the card's base colour; null for a missing page or
// one of 15 px or less on a side.
QPixmap pageSnapshot(QWidget* page);

// The launcher's one top-level window: a frameless, translucent window that
// paints its own rounded card and shadow, with the title bar, the seven
// navigation buttons (a rail on the left, or tabs in the title bar on wide
// windows) and the page stack. Every page change goes through switchPage.
class MainWindow : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double shadowGrow READ shadowGrowValue WRITE setShadowGrow)
public:
    // The configuration values the window last applied.
    struct AppliedSettings {
        QString titleText;
        QString tabPosition;
        bool navBlur = true;
        bool shadows = true;
        bool simplifiedUi = true;
        int homeType = 1;
        bool animations = true;
        bool showNews = true;
        bool showDownloadBubble = false;
        bool darkTheme = false;
        QString accentColor;
        QString backgroundImage;
        int backgroundDim = 55;
    };

    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    void switchPage(int index);
    // The settings page with the setting of that object name scrolled into
    // view and given the keyboard focus.
    void showSetting(const QString& name);
    void applySettings();
    Q_INVOKABLE QRect contentRect() const;
    QRect navAreaRect() const;

    double shadowGrowValue() const { return m_shadowGrow; }
    void setShadowGrow(double value);
    void rebuildBackground(bool force);
    void onGameCrashed(const CrashAnalysis& analysis);

    // The first-show size on a screen with this available area.
    static QSize initialSize(const QSize& available);
    // The old page's element rectangles the page swap animates one by one.
    static QVector<QRect> pageSlices(QWidget* page);
    // The alpha of the white veil over a background picture.
    static int veilAlpha(int backgroundDim);

    // Files dragged onto the window: the hint over the window while they
    // hover, and the import with its report when they are dropped.
    void showDropHint(const QString& text);
    void hideDropHint();
    void importDroppedPaths(const QStringList& paths);
    QLabel* dropHintLabel() const { return m_dropHint; }

    // The developer harness's window entries: each forwards to the harness
    // handed in with setHarness (nothing happens without one).
    void setHarness(WindowHarness* harness);
    WindowHarness* harness() const { return m_harness.data(); }
    void takeScreenshot();
    void showDownloadPageLater();
    void testQuitClose();
    void showTourCaption(const QString& text);
    QLabel* tourCaptionLabel() const { return m_tourCaption; }

    // Pictures of the window: each series blocks while the event loop keeps
    // running and returns when its last picture is saved.
    void exportAllPageShots();
    // Each returns the number of pictures it could save.
    int savePageShots(const QString& dir);
    int saveHomeTypeShots(const QString& dir);
    int saveSchematicShot(const QString& dir, const QString& file);

    // Screen recording of the window through ffmpeg.
    void startScreenRecording(int seconds);
    void onDebugRecord();

    // The captioned feature tour.
    void startFeatureTour(bool quick);
    void onDebugTour();
    void runTourStep(const TourStep& step);
    // One of the 24 steps of a tour's slider drag.
    static void tourSliderStep(TesselSlider* slider, int from, int to, int step);
    // The silent page cycle and the window actions its steps take.
    void runDemo();
    void demoOpenRoom();
    void onPageRequest(int page, bool flag);
    void leaveRoomAndClose();
    // The real end-to-end tour.
    void runRealTour(bool launchOnly);

    // The window shows again with its first-show work repeated.
    void clearFirstShown() { m_firstShowDone = false; }

    // What the close ends with: the close watchdog and the quit of the
    // application. Tests replace them so the test process lives on.
    std::function<void()> startCloseWatchdog;
    std::function<void()> quitApplication;

    // Read access for the window's tests.
    TitleBar* titleBarWidget() const { return m_titleBar; }
    QWidget* cardWidget() const { return m_card; }
    QWidget* bodyWidget() const { return m_body; }
    QFrame* navRailWidget() const { return m_navRail; }
    EdgeShadow* topShadowWidget() const { return m_topShadow; }
    EdgeShadow* railShadowWidget() const { return m_railShadow; }
    QStackedWidget* stack() const { return m_pageStack; }
    PageSwap* swap() const { return m_pageSwap; }
    const QList<NavButton*>& navigation() const { return m_navButtons; }
    const QList<EdgeHandle*>& handles() const { return m_edgeHandles; }
    const QList<PageHost*>& hosts() const { return m_pageHosts; }
    HomePage* home() const { return m_homePage; }
    VersionsPage* versions() const { return m_versionsPage; }
    ModsPage* mods() const { return m_modsPage; }
    FilesPage* files() const { return m_filesPage; }
    LanPage* lan() const { return m_lanPage; }
    MorePage* more() const { return m_morePage; }
    SettingsPage* settings() const { return m_settingsPage; }
    DownloadBubble* bubble() const { return m_downloadBubble; }
    QTimer* refreshTimer() const { return m_pageRefreshTimer; }
    const QImage& backgroundImage() const { return m_background; }
    bool isNarrow() const { return m_narrow; }
    bool isClosing() const { return m_closing; }
    bool isPaintSuppressed() const { return m_paintSuppressed; }
    int margin() const;
    // The pages refreshed so far, in order, and the steps of the last
    // applySettings.
    const QList<int>& refreshedPages() const { return m_refreshedPages; }
    const QStringList& lastApplySteps() const { return m_applySteps; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool nativeEvent(const QByteArray& eventType, void* message, long* result) override;
    void changeEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void buildUi();
    void layoutNav();
    void styleNavRail();
    void applyDownloadEntry();
    void updateDownloadNavButton();
    void layoutShadows();
    void placeHandles();
    void snapshotSettings();
    void onWindowStateChanged();
    void playShowAnimation();
    void refreshCurrentPage();
    void onSwapFinished();
    void restoreElevatedShadows();
    int cornerRadius() const;

    AppliedSettings m_applied;
    TitleBar* m_titleBar = nullptr;
    DownloadBubble* m_downloadBubble = nullptr;
    QStackedWidget* m_pageStack = nullptr;
    QList<NavButton*> m_navButtons;
    HomePage* m_homePage = nullptr;
    VersionsPage* m_versionsPage = nullptr;
    ModsPage* m_modsPage = nullptr;
    DownloadPage* m_downloadPage = nullptr;
    LanPage* m_lanPage = nullptr;
    FilesPage* m_filesPage = nullptr;
    SettingsPage* m_settingsPage = nullptr;
    MorePage* m_morePage = nullptr;
    QLabel* m_tourCaption = nullptr;
    QLabel* m_dropHint = nullptr;
    QWidget* m_card = nullptr;
    PageSwap* m_pageSwap = nullptr;
    double m_shadowGrow = 1.0;
    QList<EdgeHandle*> m_edgeHandles;
    QWidget* m_body = nullptr;
    QFrame* m_navRail = nullptr;
    QVBoxLayout* m_railLayout = nullptr;
    EdgeShadow* m_topShadow = nullptr;
    EdgeShadow* m_railShadow = nullptr;
    QList<PageHost*> m_pageHosts;
    QString m_tabPosition;
    bool m_narrow = false;
    QImage m_background;
    QImage m_backgroundBlur;
    QString m_backgroundKey;
    bool m_firstShowDone = false;
    bool m_closing = false;
    bool m_paintSuppressed = false;
    bool m_showAnimationDone = false;
    bool m_modsPageStale = false;
    QTimer* m_pageRefreshTimer = nullptr;
    bool m_maximizedLayout = false;
    QList<int> m_refreshedPages;
    QStringList m_applySteps;
    QPointer<WindowHarness> m_harness;
};
