/*
 * Builds the launcher's window and keeps its frame, navigation and shadows in step with the
 * configuration, the window state and the size. The constructor builds the widgets once; later
 * events and applySettings re-run the small layout methods layoutNav, layoutShadows and
 * placeHandles. Those methods read shared state such as m_narrow, m_maximizedLayout and
 * themeShadows, so a caller must update that state first. Settings are applied by comparing the
 * configuration with the snapshot in m_applied, which is renewed once the changed parts are done.
 * Closing with animations on takes a detour: the close event is refused, a farewell animation
 * plays, and its end quits the application.
 */
#include "app/MainWindow.h"
#include "accounts/MsLoginDialog.h"
#include "foundation/EnvSwitches.h"
#include "foundation/Trace.h"
#include "pages/FilesPage.h"
#include "pages/MorePage.h"
#include "pages/SettingsPage.h"
#include "pages/VersionsPage.h"

#include "app/CloseWatchdog.h"
#include "app/CrashDialog.h"
#include "app/HomePage.h"
#include "lan/LanPage.h"
#include "lan/RoomManager.h"
#include "lan/Terracotta.h"
#include "mods/ModsPage.h"
#include "pages/DownloadBubble.h"
#include "pages/DownloadPage.h"
#include "pages/GameDataBuilds.h"
#include "pages/IntegrityDialog.h"

#include "foundation/RiviviziConfig.h"
#include "game/CrashAnalysis.h"
#include "game/GameRivivizi.h"
#include "game/VersionManager.h"
#include "net/DownloadCenter.h"
#include "ui/BarBlock.h"
#include "ui/Card.h"
#include "ui/EdgeHandle.h"
#include "ui/EdgeShadow.h"
#include "ui/GameDataNotice.h"
#include "ui/LineIcon.h"
#include "ui/Motion.h"
#include "ui/NavButton.h"
#include "ui/PageHost.h"
#include "ui/PageSwap.h"
#include "ui/QuickTheme.h"
#include "ui/Theme.h"
#include "ui/ThemeRoles.h"
#include "ui/TitleBar.h"
#include "ui/Toast.h"
#include "ui/WinFrame.h"
#include "ui/WindowMargins.h"

#include <QPointer>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFrame>
#include <QGraphicsEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// The space kept free around the card in a normal window; margin() turns it into 0 when the window
// is maximized or window margins are disabled.
constexpr int kCardMargin = 10;
constexpr int kCardRadius = 22;
// Below this width the navigation moves to the rail whatever the configured position. The minimum
// width is 920, so this covers widths from 920 to 939.
constexpr int kNarrowWidth = 940;

struct NavEntry {
    int icon;
    const char* label;
};

// The position in this table is the page index: it is also the button's group id, the place in the
// page stack, the argument of switchPage and, plus one, the digit of the Ctrl shortcut. Reordering
// it means changing the page list in buildUi and the fixed indexes passed to switchPage.
const NavEntry kNavEntries[] = {
    {LineIcon::Home, "启动"},    {LineIcon::Box, "版本"},  {LineIcon::Grid, "模组"},    {LineIcon::Download, "下载"},
    {LineIcon::Link, "联机"},    {LineIcon::Folder, "文件"}, {LineIcon::Sliders, "更多"},
};

// The variable's presence counts, not its value, so setting it to 0 switches the output on as
// well.
bool debugEnabled(const char* name)
{
    return qEnvironmentVariableIsSet(name);
}

} // namespace

// Takes 1200 x 780 or 92 % of the available area, whichever is smaller on each side. An area of
// 1280 x 720 gives 1177 x 662. An invalid size, as passed when there is no primary screen, keeps
// 1200 x 780.
QSize MainWindow::initialSize(const QSize& available)
{
    QSize size(1200, 780);
    if (available.isValid()) {
        size.setWidth(std::min(size.width(), int(available.width() * 0.92)));
        size.setHeight(std::min(size.height(), int(available.height() * 0.92)));
    }
    // The minimum wins over the screen: an area of 960 x 600 first gives 883 x 552 and ends as 920
    // x 620, the same minimum the constructor sets.
    return size.expandedTo(QSize(920, 620));
}

MainWindow::MainWindow(QWidget* parent)
    : QWidget(parent)
{
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    // With a translucent background, what the window does not paint stays see-through, which the
    // free margin and the card's rounded corners rely on.
    setAttribute(Qt::WA_TranslucentBackground, true);
    setAttribute(Qt::WA_StyledBackground, false);
    setObjectName(QStringLiteral("root"));
    setMinimumSize(920, 620);
    const QScreen* screen = QGuiApplication::primaryScreen();
    resize(initialSize(screen ? screen->availableGeometry().size() : QSize()));
    // The system appends the application's display name ("Velmar Rivivizi")
    // to every window title; naming it here too showed it twice.
    setWindowTitle(QStringLiteral("Minecraft Java Edition"));
    setAcceptDrops(true);

    // closeEvent tests both callbacks before calling them, so an empty function is allowed and
    // skips that step.
    startCloseWatchdog = [] { startDetachedCloseWatchdog(); };
    quitApplication = [] { QApplication::quit(); };

    // Must follow resize and precede buildUi: layoutNav, called from there, reads m_narrow to
    // choose between rail and tabs.
    m_narrow = width() < kNarrowWidth;
    buildUi();

    m_tourCaption = new QLabel(this);
    m_tourCaption->setObjectName(QStringLiteral("tour"));
    m_tourCaption->setStyleSheet(QStringLiteral("QLabel#tour{background:rgba(12,12,12,232);color:#F2F2F2;border:1px solid "
                                                "%1;padding:7px 16px;font-size:12px;font-weight:600;}")
                                     .arg(accent().name()));
    m_tourCaption->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_tourCaption->hide();
}

MainWindow::~MainWindow() = default;

int MainWindow::margin() const
{
    // Reads m_maximizedLayout instead of isMaximized(), so margin, corner radius and handles
    // change together once onWindowStateChanged has set the flag.
    return (m_maximizedLayout || !windowMarginsEnabled()) ? 0 : kCardMargin;
}

int MainWindow::cornerRadius() const
{
    // Without a margin the card fills the window, and rounded corners would leave see-through gaps
    // at the screen's corners.
    return margin() == 0 ? 0 : kCardRadius;
}

void MainWindow::buildUi()
{
    RiviviziConfig& config = RiviviziConfig::instance();
    // These globals are set before the child widgets are built, because layoutShadows, reached
    // through layoutNav further down, already reads themeShadows.
    themeNavBlur = config.navBlur;
    themeShadows = config.shadows;

    auto* outer = new QVBoxLayout(this);
    const int m = margin();
    outer->setContentsMargins(m, m, m, m);
    outer->setSpacing(0);

    m_card = new QWidget(this);
    m_card->setObjectName(QStringLiteral("card"));
    m_card->setAttribute(Qt::WA_StyledBackground, false);
    outer->addWidget(m_card, 0);
    auto* cardLayout = new QVBoxLayout(m_card);
    cardLayout->setContentsMargins(0, 0, 0, 0);
    cardLayout->setSpacing(0);
    if (debugEnabled(envswitch::kShowDebug))
        util::trace("[card] margin=%d outerMargins=%d,%d\n", kCardMargin, outer->contentsMargins().left(),
                     outer->contentsMargins().top());

    m_titleBar = new TitleBar(m_card);
    m_titleBar->setTitle(config.titleText);
    m_titleBar->setCornerRadius(cornerRadius());
    cardLayout->addWidget(m_titleBar);

    m_body = new QWidget(m_card);
    auto* bodyLayout = new QHBoxLayout(m_body);
    bodyLayout->setContentsMargins(14, 14, 14, 14);
    bodyLayout->setSpacing(0);

    auto* group = new QButtonGroup(this);
    group->setExclusive(true);
    // The buttons start out in the title bar; layoutNav moves them to the rail if needed. The
    // index is captured by value, so each click keeps its own page number.
    for (int i = 0; i < 7; ++i) {
        const QString label = QString::fromUtf8(kNavEntries[i].label);
        auto* button = new NavButton(kNavEntries[i].icon, label, m_titleBar);
        button->setObjectName(QStringLiteral("tab%1").arg(i));
        button->setProperty("navText", label);
        m_titleBar->centreSlot()->addWidget(button, 1);
        group->addButton(button, i);
        m_navButtons.append(button);
        connect(button, &QAbstractButton::clicked, this, [this, i] { switchPage(i); });
    }
    m_titleBar->centreSlot()->setSpacing(0);

    m_pageStack = new QStackedWidget(m_body);
    m_pageStack->setObjectName(QStringLiteral("pageStack"));
    m_pageSwap = new PageSwap(m_body);
    m_pageSwap->setObjectName(QStringLiteral("pageSwap"));
    m_pageSwap->hide();
    connect(m_pageSwap, &PageSwap::finished, this, &MainWindow::onSwapFinished);

    m_homePage = new HomePage(m_pageStack);
    m_versionsPage = new VersionsPage(m_pageStack);
    m_modsPage = new ModsPage(m_pageStack);
    m_downloadPage = new DownloadPage(m_pageStack);
    m_lanPage = new LanPage(m_pageStack);
    m_filesPage = new FilesPage(m_pageStack);
    m_morePage = new MorePage(m_pageStack);
    // The settings page lives inside the More page and has no place of its own in the stack.
    m_settingsPage = m_morePage->settingsPage();
    // This order must match kNavEntries, since switchPage, the buttons and m_pageHosts share the
    // same indexes.
    const QList<QWidget*> pages = {m_homePage, m_versionsPage, m_modsPage, m_downloadPage,
                                   m_lanPage,  m_filesPage,    m_morePage};
    for (QWidget* page : pages) {
        auto* host = new PageHost(page, m_pageStack);
        // Ignored size policies keep a page's size hint from dictating the size of the stack, so a
        // wide page cannot push the window's layout apart.
        host->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        m_pageHosts.append(host);
        m_pageStack->addWidget(host);
    }
    bodyLayout->addWidget(m_pageStack, 1);
    m_pageStack->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    cardLayout->addWidget(m_body, 1);

    m_topShadow = new EdgeShadow(0, m_body);
    m_topShadow->hide();
    m_railShadow = new EdgeShadow(2, m_body);
    m_railShadow->hide();

    // Needs the buttons, the body's layout and both shadows to exist; its first call also creates
    // the rail.
    layoutNav();

    connect(m_settingsPage, &SettingsPage::requestAddGame, this, [this] { switchPage(1); });
    connect(m_settingsPage, &SettingsPage::debugShot, this, &MainWindow::takeScreenshot);
    connect(m_settingsPage, &SettingsPage::debugShotAll, this, &MainWindow::exportAllPageShots);
    connect(m_settingsPage, &SettingsPage::debugRecord, this, &MainWindow::onDebugRecord);
    connect(m_settingsPage, &SettingsPage::debugTour, this, &MainWindow::onDebugTour);
    connect(m_titleBar, &TitleBar::maximizeClicked, this, [this] {
        if (isMaximized())
            showNormal();
        else
            showMaximized();
        m_titleBar->setMaximized(isMaximized());
    });

    m_downloadBubble = new DownloadBubble(m_card);
    m_downloadBubble->setParent(m_card);
    // The bubble is a child of the card outside its layout; the title bar's download button is its
    // anchor and also opens and closes it.
    m_downloadBubble->anchorButton = m_titleBar->downloadButton();
    connect(m_titleBar, &TitleBar::downloadClicked, this, [this] {
        if (m_downloadBubble->isOpen())
            m_downloadBubble->dismiss();
        else
            m_downloadBubble->showAt(m_titleBar->downloadAnchor());
    });
    connect(m_downloadBubble, &DownloadBubble::openDownloadPage, this, [this] {
        m_downloadBubble->dismiss();
        switchPage(3);
    });
    applyDownloadEntry();

    connect(m_homePage, &HomePage::gotoVersions, this, [this] { switchPage(1); });
    startGameDataBuilds();
    // A tool without game data leads here to install a vanilla version.
    GameDataNotice::setVersionsPageOpener([self = QPointer<MainWindow>(this)] {
        // The opener is stored outside the window and may be called after the window is gone; the
        // QPointer is null by then and the call does nothing.
        if (self)
            self->switchPage(1);
    });
    connect(m_homePage, &HomePage::gotoMods, this, [this] { switchPage(2); });
    connect(m_homePage, &HomePage::gotoLan, this, [this] { switchPage(4); });
    connect(m_homePage, &HomePage::launchBusyChanged, this, [this](bool busy) {
        for (NavButton* button : qAsConst(m_navButtons))
            button->setEnabled(!busy);
    });
    connect(m_homePage, &HomePage::accountChanged, m_settingsPage, &SettingsPage::loadFromConfig);
    connect(m_versionsPage, &VersionsPage::versionChanged, this, [this] {
        m_homePage->reloadVersions();
        // The mods page is just marked as outdated here, while a change of the game directory
        // further down refreshes it at once.
        m_modsPageStale = true;
    });
    connect(m_modsPage, &ModsPage::modsChanged, m_homePage, &HomePage::reloadVersions);
    connect(m_modsPage, &ModsPage::integrityRequested, this, [this] {
        IntegrityDialog dialog(m_modsPage, RiviviziConfig::instance().lastVersion);
        dialog.exec();
    });
    connect(m_morePage, &MorePage::accountChanged, m_homePage, &HomePage::reloadVersions);
    connect(m_filesPage, &FilesPage::gameDirChanged, this, [this] {
        m_homePage->reloadVersions();
        m_versionsPage->refresh();
        m_modsPage->refresh();
        m_filesPage->refresh();
        showToast(this, QStringLiteral("游戏目录已切换"), ToastSuccess, 2800);
    });
    connect(m_settingsPage, &SettingsPage::settingsChanged, this, &MainWindow::applySettings);
    // A sign-in without a client id leads here, to the setting that has it.
    MsLoginDialog::setSettingsOpener([window = QPointer<MainWindow>(this)] {
        if (window)
            window->showSetting(QStringLiteral("msClientId"));
    });
    // Taken after the widgets were built from the configuration, so the first applySettings acts
    // on later changes alone.
    snapshotSettings();
    connect(GameRivivizi::instance(), &GameRivivizi::crashed, this, &MainWindow::onGameCrashed);

    // One bit per side: 1 top, 2 bottom, 4 left, 8 right; 5 is top left, 9 top right, 6 bottom
    // left and 10 bottom right. The order must match the rectangles in placeHandles. The corners
    // come last, so raise() puts them above the sides they overlap.
    const int masks[] = {1, 2, 4, 8, 5, 9, 6, 10};
    for (int edges : masks) {
        auto* handle = new EdgeHandle(edges, this);
        handle->raise();
        m_edgeHandles.append(handle);
    }

    emit QuickTheme::instance()->changed();

    for (int i = 0; i < m_navButtons.size(); ++i) {
        auto* shortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+%1").arg(i + 1)), this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, i] { switchPage(i); });
    }

    // setChecked does not emit clicked, so switchPage does not run here; the first page is set
    // directly in the stack.
    m_navButtons.first()->setChecked(true);
    m_pageStack->setCurrentIndex(0);
    if (qEnvironmentVariableIsSet(envswitch::kStartPage)) {
        bool ok = false;
        const int start = qEnvironmentVariableIntValue(envswitch::kStartPage, &ok);
        // A value that is not a number or lies outside 0 to 6 leaves the home page in front.
        if (ok && start >= 0 && start <= 6)
            m_pageStack->setCurrentIndex(start);
    }
    m_versionsPage->ensureManifest();
    // One of these variables is enough to open the More page, and it overrides the start page
    // chosen above because it is handled later.
    if (qEnvironmentVariableIsSet(envswitch::kMoreTools) || qEnvironmentVariableIsSet(envswitch::kMoreSettings)
        || qEnvironmentVariableIsSet(envswitch::kMoreTutorial))
        switchPage(6);
}

// Puts the navigation buttons into the rail or the title bar and can be called again at any time
// after the build. The rail is used for the "left" setting and for a narrow window, so with
// another setting it appears at 939 px and goes at 940 px.
void MainWindow::layoutNav()
{
    m_tabPosition = RiviviziConfig::instance().tabPosition;
    const bool rail = m_tabPosition == QLatin1String("left") || m_narrow;
    auto* bodyLayout = static_cast<QHBoxLayout*>(m_body->layout());
    if (!m_navRail) {
        m_navRail = new QFrame(m_body);
        m_navRail->setObjectName(QStringLiteral("navRail"));
        m_railLayout = new QVBoxLayout(m_navRail);
        m_railLayout->setContentsMargins(8, 12, 8, 12);
        m_railLayout->setSpacing(6);
        // The stretch stays the last item and holds the buttons at the top of the rail.
        m_railLayout->addStretch(1);
        m_navRail->hide();
        styleNavRail();
    }
    // Taking the buttons out of both layouts first makes repeated calls harmless; removing a
    // widget from a layout that does not hold it does nothing.
    for (NavButton* button : qAsConst(m_navButtons)) {
        m_titleBar->centreSlot()->removeWidget(button);
        m_railLayout->removeWidget(button);
    }
    if (rail) {
        for (NavButton* button : qAsConst(m_navButtons)) {
            button->setParent(m_navRail);
            button->setCompact(true);
            // Inserts before the closing stretch: with the stretch alone count is 1 and the first
            // button goes to 0, the next one to 1, which keeps the table's order.
            m_railLayout->insertWidget(m_railLayout->count() - 1, button, 0, Qt::AlignHCenter);
            // setParent hides a widget, so it has to be shown again after the move.
            button->show();
        }
        m_navRail->setFixedWidth(62);
        // The rail may already be in the layout from an earlier call and must not be added twice.
        if (bodyLayout->indexOf(m_navRail) < 0)
            bodyLayout->insertWidget(0, m_navRail);
        m_navRail->show();
    } else {
        for (NavButton* button : qAsConst(m_navButtons)) {
            button->setParent(m_titleBar);
            button->setCompact(false);
            m_titleBar->centreSlot()->addWidget(button, 1);
            button->show();
        }
        // Removing the rail from the layout neither hides nor deletes it; it is hidden separately
        // and kept for the next switch.
        bodyLayout->removeWidget(m_navRail);
        m_navRail->hide();
    }
    // The loops above have shown every button, including the download one, so its visibility has
    // to be settled again.
    updateDownloadNavButton();
    if (m_body && m_topShadow)
        layoutShadows();
    update();
}

void MainWindow::styleNavRail()
{
    if (!m_navRail)
        return;
    m_navRail->setObjectName(QStringLiteral("navRail"));
    // The object name selector limits the background and border to the rail itself, so the buttons
    // inside do not inherit them.
    m_navRail->setStyleSheet(QStringLiteral("QFrame#navRail{background:%1;border:1px solid %2;border-radius:20px;}")
                                 .arg(themeColor(ThemeRole::PopupBackground).name(), themeColor(ThemeRole::Border).name()));
    m_navRail->setGraphicsEffect(nullptr);
    if (m_railShadow)
        m_railShadow->stackUnder(m_navRail);
    m_navRail->update();
}

// Downloads have two alternative entries: the title bar's button with its bubble, or the tab in
// the navigation. The setting shows one and hides the other, and an open bubble is dismissed when
// its button goes.
void MainWindow::applyDownloadEntry()
{
    const bool bubble = RiviviziConfig::instance().showDownloadBubble;
    m_titleBar->downloadButton()->setVisible(bubble);
    updateDownloadNavButton();
    if (!bubble && m_downloadBubble)
        m_downloadBubble->dismiss();
}

void MainWindow::updateDownloadNavButton()
{
    const bool bubble = RiviviziConfig::instance().showDownloadBubble;
    for (NavButton* button : qAsConst(m_navButtons)) {
        // The button is found by the label stored in its navText property, so this text must stay
        // equal to the one in kNavEntries.
        if (button->property("navText").toString() == QStringLiteral("下载")) {
            button->setVisible(!bubble);
            break;
        }
    }
}

// Places the shadows by hand, since no layout manages them. Coordinates are those of m_body, so it
// must run again after the body or the rail has moved.
void MainWindow::layoutShadows()
{
    if (!themeShadows) {
        m_topShadow->hide();
        m_railShadow->hide();
        return;
    }
    m_topShadow->setGeometry(0, 0, m_body->width(), 18);
    m_topShadow->show();
    m_topShadow->raise();
    if (debugEnabled(envswitch::kShowDebug))
        util::trace("[shadow] body=%dx%d top=%d,%d %dx%d vis=%d nav=%d\n", m_body->width(), m_body->height(),
                     m_topShadow->x(), m_topShadow->y(), m_topShadow->width(), m_topShadow->height(),
                     int(m_topShadow->isVisible()), int(m_tabPosition == QLatin1String("left")));
    if (m_tabPosition == QLatin1String("left") && m_navRail && m_navRail->isVisible()) {
        const QRect railRect(m_navRail->mapTo(m_body, QPoint(0, 0)), m_navRail->size());
        // The shadow reaches 14 px beyond the rail on each side: a rail at 14,14 of 62 x 500 gives
        // a shadow at 0,0 of 90 x 528.
        m_railShadow->setGeometry(railRect.adjusted(-14, -14, 14, 14));
        m_railShadow->stackUnder(m_navRail);
        m_railShadow->show();
        // The order matters: the shadow is raised over the page first, then the rail over the
        // shadow, otherwise the shadow would cover the buttons.
        m_railShadow->raise();
        m_navRail->raise();
    } else {
        m_railShadow->hide();
    }
}

// Every field applySettings compares has to be copied here; one left out would count as changed on
// each call and repeat its step.
void MainWindow::snapshotSettings()
{
    const RiviviziConfig& c = RiviviziConfig::instance();
    m_applied.titleText = c.titleText;
    m_applied.tabPosition = c.tabPosition;
    m_applied.navBlur = c.navBlur;
    m_applied.shadows = c.shadows;
    m_applied.simplifiedUi = c.simplifiedUi;
    m_applied.homeType = c.homeType;
    m_applied.animations = c.animations;
    m_applied.showNews = c.showNews;
    m_applied.showDownloadBubble = c.showDownloadBubble;
    m_applied.darkTheme = c.darkTheme;
    m_applied.accentColor = c.accentColor;
    m_applied.backgroundImage = c.backgroundImage;
    m_applied.backgroundDim = c.backgroundDim;
}

void MainWindow::restoreElevatedShadows()
{
    const QList<QWidget*> widgets = findChildren<QWidget*>();
    for (QWidget* w : widgets) {
        // Widgets carry the "elevated" property as a mark, so they are found at any depth without
        // a list of them.
        if (w->property("elevated").toBool())
            setElevated(w, true); // adds or removes the shadow by themeShadows
    }
}

// Runs just the steps whose settings differ from m_applied and records their names in
// m_applySteps. With nothing changed the list ends empty and the window is merely repainted.
void MainWindow::applySettings()
{
    const RiviviziConfig& c = RiviviziConfig::instance();
    const AppliedSettings& a = m_applied;
    m_applySteps.clear();
    if (c.titleText != a.titleText) {
        m_titleBar->setTitle(c.titleText);
        m_applySteps << QStringLiteral("title");
    }
    if (c.tabPosition != a.tabPosition) {
        layoutNav();
        styleNavRail();
        layoutShadows();
        m_applySteps << QStringLiteral("navigation");
    }
    if (c.navBlur != a.navBlur) {
        themeNavBlur = c.navBlur;
        styleNavRail();
        rebuildBackground(true);
        m_applySteps << QStringLiteral("navBlur");
    }
    if (c.shadows != a.shadows) {
        // Must be set before the calls below, because layoutShadows and restoreElevatedShadows
        // read it to decide whether shadows are shown.
        themeShadows = c.shadows;
        styleNavRail();
        layoutShadows();
        restoreElevatedShadows();
        rebuildBackground(true);
        m_applySteps << QStringLiteral("shadows");
    }
    if (c.simplifiedUi != a.simplifiedUi || c.homeType != a.homeType || c.showNews != a.showNews
        || c.animations != a.animations) {
        m_homePage->reloadVersions();
        m_applySteps << QStringLiteral("reloadVersions");
    }
    if (c.showDownloadBubble != a.showDownloadBubble) {
        applyDownloadEntry();
        m_applySteps << QStringLiteral("downloadEntry");
    }
    if (c.darkTheme != a.darkTheme || c.accentColor != a.accentColor || c.backgroundImage != a.backgroundImage
        || c.backgroundDim != a.backgroundDim) {
        emit QuickTheme::instance()->changed();
        rebuildBackground(true);
        styleNavRail();
        m_homePage->updateHero();
        m_applySteps << QStringLiteral("theme");
    }
    // Comes last because the comparisons above read m_applied through a reference; renewed
    // earlier, it would make the remaining settings look unchanged.
    snapshotSettings();
    update();
}

QRect MainWindow::contentRect() const
{
    if (!m_pageStack)
        return {};
    // Mapped to window coordinates, as the stack's own position is relative to the body.
    return QRect(m_pageStack->mapTo(this, QPoint(0, 0)), m_pageStack->size());
}

QRect MainWindow::navAreaRect() const
{
    if (m_tabPosition == QLatin1String("left") && m_navRail && m_navRail->isVisible())
        return QRect(m_navRail->mapTo(this, QPoint(0, 0)), m_navRail->size());
    if (m_titleBar)
        return QRect(m_titleBar->mapTo(this, QPoint(0, 0)), m_titleBar->size());
    return {};
}

void MainWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        onWindowStateChanged();
}

void MainWindow::onWindowStateChanged()
{
    // Minimizing brings the same event; margins and corners need work only when the maximized
    // state itself has changed.
    if (isMaximized() == m_maximizedLayout)
        return;
    // Set before margin(), cornerRadius() and placeHandles() are called, since they derive their
    // values from this flag.
    m_maximizedLayout = isMaximized();
    const int m = margin();
    layout()->setContentsMargins(m, m, m, m);
    m_titleBar->setCornerRadius(cornerRadius());
    placeHandles(); // a maximize does not always resize the window
    if (debugEnabled(envswitch::kShowDebug))
        util::trace("[state] max=%d win=%dx%d card=%dx%d\n", int(m_maximizedLayout), width(), height(),
                     m_card ? m_card->width() : -1, m_card ? m_card->height() : -1);
    update();
    // Lays out and paints once more after the state change has had time to settle. With the window
    // as context, the timer's call is dropped if the window is destroyed first.
    QTimer::singleShot(30, this, [this] {
        layout()->activate();
        update();
    });
}

void MainWindow::placeHandles()
{
    // Resize and state events can arrive before buildUi has created the eight handles.
    if (m_edgeHandles.size() != 8)
        return;
    const int W = width();
    const int H = height();
    const int m = margin();
    // The handles lie along the card's edge, inside the free margin. At 1200 x 780 with margin 10
    // the top one is 10,10 with 1180 x 5 and the bottom right corner 1180,760 with 10 x 10. The
    // order follows the masks in buildUi.
    const QRect rects[] = {
        {m, m, W - 2 * m, 5},         {m, H - m - 5, W - 2 * m, 5}, {m, m, 5, H - 2 * m},
        {W - m - 5, m, 5, H - 2 * m}, {m, m, 10, 10},               {W - m - 10, m, 10, 10},
        {m, H - m - 10, 10, 10},      {W - m - 10, H - m - 10, 10, 10},
    };
    for (int i = 0; i < 8; ++i)
        m_edgeHandles[i]->setGeometry(rects[i]);
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A running page swap was set up for the old size, so it is ended instead of being stretched.
    if (m_pageSwap)
        m_pageSwap->stop();
    const bool narrow = width() < kNarrowWidth;
    // The navigation is rebuilt only when the width crosses the limit, not on each step of a drag.
    if (narrow != m_narrow) {
        m_narrow = narrow;
        if (m_titleBar)
            layoutNav();
    }
    if (debugEnabled(envswitch::kShowDebug) && m_card)
        util::trace("[card] geo=%d,%d %dx%d  win=%dx%d\n", m_card->x(), m_card->y(), m_card->width(),
                     m_card->height(), width(), height());
    if (m_titleBar)
        m_titleBar->setMaximized(isMaximized());
    placeHandles();
    const int W = width();
    const int H = height();
    if (m_dropHint && m_dropHint->isVisible()) {
        const int inset = isMaximized() ? 0 : 10;
        m_dropHint->setGeometry(rect().adjusted(inset, inset, -inset, -inset));
    }
    if (m_tourCaption && m_tourCaption->isVisible()) {
        m_tourCaption->adjustSize();
        m_tourCaption->move((W - m_tourCaption->width()) / 2, H - m_tourCaption->height() - 28);
    }
    // layoutNav may just have moved the rail, and Qt carries out such layout changes later in the
    // event loop. The shadows therefore wait one pass before they read the new positions.
    QTimer::singleShot(0, this, [this] {
        if (m_body && m_topShadow)
            layoutShadows();
    });
}

bool MainWindow::nativeEvent(const QByteArray& eventType, void* message, long* result)
{
    qintptr answer = 0;
    // Returning true tells Qt that the message is answered and that *result holds the reply; other
    // messages go on to the base class.
    if (WinFrame::handleNcCalcSize(message, &answer)) {
        if (result)
            *result = long(answer);
        return true;
    }
    return QWidget::nativeEvent(eventType, message, result);
}

void MainWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Runs on each show, whereas the part after the check runs once, until clearFirstShown resets
    // the flag.
    WinFrame::restoreCaption(this);
    if (m_firstShowDone)
        return;
    m_firstShowDone = true;
    if (m_harness)
        m_harness->windowFirstShown();
    playShowAnimation();
    layoutShadows();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // An open room is left and the outside tool ended before anything else,
    // even when the close is then only animated.
    if (RoomManager::instance().role() != RoomManager::None)
        RoomManager::instance().leave();
    if (Terracotta::instance().isRunning())
        Terracotta::instance().stopNow();
    if (m_harness)
        m_harness->stopRecordingWhole();   // the video ends playable
    // The first close request cancels running work. A second one during the animation finds
    // m_closing set, skips this block and is accepted at once.
    if (!m_closing) {
        VersionManager::instance()->cancelAll();
        DownloadCenter::instance()->cancelAll();
        if (RiviviziConfig::instance().animations) {
            m_closing = true;
            // Refusing the event keeps the window open while the animation plays; the application
            // then ends through quitApplication.
            event->ignore();
            // The picture has to be taken before the children are hidden, or it would show an
            // empty window.
            const QPixmap snapshot = grab();
            m_paintSuppressed = true;
            for (QObject* child : children()) {
                // Dialogs are children too but windows of their own, so they are left as they are.
                // The veil is created after this loop and so is not hidden by it.
                if (auto* w = qobject_cast<QWidget*>(child); w && w->isWindow() == false)
                    w->hide();
            }
            update();
            Motion::exitVeil(this, snapshot, 300, [this] {
                // The watchdog starts before the quit, so it is already running while the
                // application shuts down.
                if (startCloseWatchdog)
                    startCloseWatchdog();
                if (quitApplication)
                    quitApplication();
            }, margin());
            return;
        }
    }
    // Reached with animations off or on a repeated close; the watchdog is started here as well,
    // then the window closes directly.
    if (startCloseWatchdog)
        startCloseWatchdog();
    event->accept();
}

void MainWindow::onGameCrashed(const CrashAnalysis& analysis)
{
    // exec blocks until the dialog is closed while events keep being handled, so the analysis
    // passed by the signal must stay valid that long.
    CrashDialog dialog(analysis, this);
    dialog.exec();
}

void MainWindow::showDownloadPageLater()
{
    // Switches at once, without a delay of its own; 3 is the index of the download page.
    switchPage(3);
}

void MainWindow::testQuitClose()
{
    // Goes through closeEvent like a user's close, including the animation and the replaceable
    // callbacks.
    close();
}
