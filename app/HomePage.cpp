/*
 * Builds the launcher's home page and keeps its account card, launch card and optional right
 * column in step with the configuration, the installed versions and the mod folder. The
 * constructor builds the widgets first, then connects the manager signals, and finally calls
 * reloadVersions, which settles currentVersion. From there updateHero and refreshStats copy
 * currentVersion and the configuration into the labels, and they run again after a version,
 * account, install or mod change. applyHomeType decides which parts are visible. Log lines from
 * the launcher and the game meet in appendLog, which stores them in logLines and passes them to
 * the log views.
 */
#include "app/HomePage.h"

#include "accounts/AccountDialog.h"
#include "app/HomeNews.h"
#include "app/LaunchOverlay.h"
#include "app/PlayTimeText.h"
#include "foundation/EnvSwitches.h"
#include "foundation/MemTrim.h"
#include "foundation/RiviviziConfig.h"
#include "foundation/Util.h"
#include "game/GameRivivizi.h"
#include "game/VersionCompleteness.h"
#include "game/VersionManager.h"
#include "mods/ModManager.h"
#include "mods/ModsFolder.h"
#include "pages/TransferText.h"
#include "ui/Card.h"
#include "ui/LabelMaker.h"
#include "ui/LineIcon.h"
#include "ui/LineIconMaker.h"
#include "ui/QuickHero.h"
#include "ui/SteveAvatar.h"
#include "ui/TesselButton.h"
#include "ui/TesselComboBox.h"
#include "ui/TesselPill.h"
#include "ui/Theme.h"
#include "ui/ThemeRoles.h"
#include "ui/ThemeStyleSheet.h"
#include "ui/Toast.h"
#include "ui/ToolDialog.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSpacerItem>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Upper bound on the lines held in logLines; appendLog drops the oldest beyond it.
constexpr int kLogLimit = 400;
// Shared by the account and the launch card, so that the left column keeps one width whatever home
// type is chosen.
constexpr int kColumnWidth = 320;

// Ideographic space, middle dot, ideographic space.
const QString kSeparator = QStringLiteral("\u3000\u00B7\u3000");

// The theme is read at the moment of the call, so the result is a fixed colour string that the
// caller puts into a style sheet.
QString colourPair(const char* dark, const char* light)
{
    return QLatin1String(themeDark ? dark : light);
}

// A plain-text label in the UI font; the size goes into the label's own
// style sheet because the application sheet sets one for every widget.
QLabel* makeHomeLabel(const QString& text, const QString& objectName, int pointSize, int weight,
                      const QString& style, QWidget* parent)
{
    QLabel* label = makeLabel(text, pointSize, weight, QString(), LabelPlainText | LabelSheetFont, parent, style);
    label->setObjectName(objectName);
    return label;
}

QString greyStyle()
{
    return QStringLiteral("color:%1;").arg(themeColorName(ThemeRole::TextMuted));
}

// A caption over a value, added to the row with stretch 1; returns the value.
QLabel* makeStatBlock(QHBoxLayout* row, QWidget* parent, const QString& caption, const QString& valueColour)
{
    auto* block = new QWidget(parent);
    block->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(makeHomeLabel(caption, QStringLiteral("tiny"), 12, 50, greyStyle(), block));
    auto* value = new QLabel(QStringLiteral("-"), block);
    value->setObjectName(QStringLiteral("statVal"));
    value->setTextFormat(Qt::PlainText);
    value->setFont(uiFont(15, 63));
    value->setStyleSheet(QStringLiteral("color:%1;background:transparent;font-size:15px;font-weight:600;").arg(valueColour));
    layout->addWidget(value);
    row->addWidget(block, 1);
    return value;
}

// Stacks the value above its caption, the reverse of makeStatBlock. The returned label belongs to
// the block, which belongs to parent, so callers keep the pointer only to change the text and must
// not delete it.
QLabel* makeMiniStat(QHBoxLayout* row, QWidget* parent, const QString& caption)
{
    auto* block = new QWidget(parent);
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    auto* value = new QLabel(QStringLiteral("—"), block);
    value->setTextFormat(Qt::PlainText);
    value->setStyleSheet(QStringLiteral("color:%1;font-size:20px;font-weight:700;").arg(themeColorName(ThemeRole::TextPrimary)));
    auto* label = new QLabel(caption, block);
    label->setStyleSheet(QStringLiteral("color:%1;font-size:11px;").arg(themeColorName(ThemeRole::TextMuted)));
    layout->addWidget(value);
    layout->addWidget(label);
    row->addWidget(block, 1);
    return value;
}

// Cuts text to width pixels from the middle, which leaves both ends readable: the start and the
// last folder of a path, or the start and the end of a version id. The measuring uses the label's
// own font, so pass the label that will show the result.
QString elideMiddle(const QLabel* label, const QString& text, int width)
{
    return label->fontMetrics().elidedText(text, Qt::ElideMiddle, width);
}

// Divides by 1024.0 rather than 1024 to keep the fraction, then rounds to one decimal: 4096 gives
// "4.0" and 2560 gives "2.5".
QString memoryGb(int megabytes)
{
    return QString::number(megabytes / 1024.0, 'f', 1);
}

// Accepts a null view because the dialog's log view does not exist until showRunLog has run once,
// while appendLog hands it every line from the start.
void appendToView(QPlainTextEdit* view, const QString& line)
{
    if (!view)
        return;
    view->appendPlainText(line);
    // Appending alone follows the text only when the view already stands at its end; moving the
    // bar brings the newest line into view even after the reader has scrolled up.
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
}

} // namespace

// The order matters: the slots connected below and reloadVersions at the end use widgets that
// buildUi creates. The page itself is the context of these connections, so they end when it is
// destroyed.
HomePage::HomePage(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("page"));
    buildUi();
    VersionManager* versions = VersionManager::instance();
    // A stage has a text but no figures, so the fraction is passed as 0; onInstallProgress
    // supplies a real one when transfer figures arrive.
    connect(versions, &VersionManager::stageChanged, this, [this](const QString& text, int) {
        if (m_hero)
            m_hero->setInstallState(text, true, 0);
    });
    connect(versions, &VersionManager::installProgress, this,
            [this](const TransferFigures& figures, int) { onInstallProgress(figures); });
    connect(versions, &VersionManager::installFinished, this,
            [this](bool ok, const QString& versionId, const QString& message, int) {
                onInstallFinished(ok, versionId, message);
            });
    connect(ModManager::instance(), &ModManager::installFinished, this,
            [this](int ok, int failed, const QString& title, int) { onModsInstalled(ok, failed, title); });
    // Jars copied into the folder by hand count as soon as the folder says so.
    connect(ModsFolder::instance(), &ModsFolder::changed, this, [this] {
        updateHero();
        refreshStats();
    });
    connect(GameRivivizi::instance(), &GameRivivizi::logLine, this, &HomePage::appendLog);
    connectLaunchSignals();
    reloadVersions();
}

HomePage::~HomePage() = default;

// Places everything in m_content and lays the overlay over it. Neither is in a layout of the page,
// so both get their geometry by hand, here and again in resizeEvent.
void HomePage::buildUi()
{
    m_content = new QWidget(this);
    auto* contentLayout = new QVBoxLayout(m_content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(12);
    m_row = new QHBoxLayout;
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(14);
    contentLayout->addLayout(m_row, 1);

    m_leftColumn = new QVBoxLayout;
    m_leftColumn->setContentsMargins(0, 0, 0, 0);
    m_leftColumn->setSpacing(14);
    buildAccountCard(m_leftColumn);
    // The expanding spacer pushes the account card to the top and the launch card to the bottom.
    // The layout owns it; the pointer is kept so that applyHomeType can collapse it for home type
    // 2.
    m_leftSpacer = new QSpacerItem(0, 40, QSizePolicy::Minimum, QSizePolicy::Expanding);
    m_leftColumn->addItem(m_leftSpacer);
    buildLaunchCard(m_leftColumn);
    buildRightColumn();

    // The order of these four items is relied on elsewhere: applyHomeType addresses them by index,
    // with 0 and 3 the outer stretches, 1 the left column and 2 the right column. Inserting an
    // item means changing those indexes too.
    m_row->addStretch(0);
    m_row->addLayout(m_leftColumn);
    m_row->addWidget(m_rightColumn, 1);
    m_row->addStretch(0);

    applyHomeType();
    // Has to follow buildRightColumn, which creates the inline log that appendLog writes to.
    appendLog(QStringLiteral("[启动器] 已就绪"));
    m_content->setGeometry(rect());

    // Created after m_content, so as the later sibling it is stacked above the page's content when
    // it is shown.
    m_overlay = new LaunchOverlay(this);
    m_overlay->setGeometry(rect());
    m_overlay->hide();
    connect(m_overlay, &LaunchOverlay::fadeFinished, this, &HomePage::finishLaunchUi);
    // Going back ends the game and then runs the same finishing step as a completed fade.
    connect(m_overlay, &LaunchOverlay::backRequested, this, [this] {
        GameRivivizi::instance()->stop();
        finishLaunchUi();
    });
    connect(m_overlay, &LaunchOverlay::cancelRequested, this, &HomePage::cancelLaunch);

    // The delay lets construction finish and the event loop start before a modal dialog is opened
    // from this environment switch.
    if (qEnvironmentVariableIsSet(envswitch::kAccdl))
        QTimer::singleShot(400, this, &HomePage::openAccounts);
    // Brings up the overlay with sample values, without starting a game. The geometry is set again
    // because the page may have been given its real size in the meantime.
    if (qEnvironmentVariableIsSet(envswitch::kOverlayTest))
        QTimer::singleShot(400, this, [this] {
            m_overlay->setGeometry(rect());
            m_overlay->begin(QStringLiteral("1.21.4"), QStringLiteral("离线"), 4096, 32);
        });
}

// Builds the account card from top to bottom. Some of its widgets start hidden, such as the name
// label, the small statistics row, the folder and the last-play line; updateHero and refreshStats
// write to them regardless, so their pointers must stay valid.
void HomePage::buildAccountCard(QVBoxLayout* column)
{
    m_accountCard = new Card(m_content);
    m_accountCard->setObjectName(QStringLiteral("card"));
    setElevated(m_accountCard, true);
    m_accountCard->setFixedWidth(kColumnWidth);
    m_accountLayout = new QVBoxLayout(m_accountCard);
    m_accountLayout->setContentsMargins(18, 16, 18, 18);
    m_accountLayout->setSpacing(0);

    auto* pills = new QWidget(m_accountCard);
    auto* pillRow = new QHBoxLayout(pills);
    pillRow->setContentsMargins(0, 0, 0, 0);
    pillRow->setSpacing(8);
    m_onlinePill = new TesselPill(QStringLiteral("正版"), false, pills);
    m_offlinePill = new TesselPill(QStringLiteral("离线"), true, pills);
    for (TesselPill* pill : {m_onlinePill, m_offlinePill}) {
        pill->setFixedHeight(26);
        pill->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        pillRow->addWidget(pill);
    }
    pillRow->addStretch(1);
    m_accountLayout->addWidget(pills);
    m_accountLayout->addSpacing(20);

    m_avatar = new SteveAvatar(64, m_accountCard);
    auto* avatarRow = new QHBoxLayout;
    avatarRow->addStretch(1);
    avatarRow->addWidget(m_avatar);
    avatarRow->addStretch(1);
    m_accountLayout->addLayout(avatarRow);
    m_accountLayout->addSpacing(14);
    // The avatar and the account button below are two ways into the same dialog.
    connect(m_avatar, &SteveAvatar::clicked, this, &HomePage::openAccounts);

    m_accountButton = new TesselButton(QString(), TesselButton::Secondary, m_accountCard);
    m_accountButton->setObjectName(QStringLiteral("userCombo"));
    m_accountButton->setFixedHeight(38);
    m_accountButton->textAlign = Qt::AlignLeft | Qt::AlignVCenter;
    connect(m_accountButton, &QAbstractButton::clicked, this, &HomePage::openAccounts);
    m_accountLayout->addWidget(m_accountButton);

    m_nameLabel = makeHomeLabel(QString(), QStringLiteral("h2"), 17, 75, QString(), m_accountCard);
    m_nameLabel->hide();
    m_accountLayout->addWidget(m_nameLabel);
    m_accountLine = makeHomeLabel(QStringLiteral("离线登录"), QStringLiteral("tiny"), 11, 50, greyStyle(), m_accountCard);
    m_accountLine->setAlignment(Qt::AlignCenter);
    m_accountLayout->addWidget(m_accountLine);
    m_accountLayout->addSpacing(6);

    m_versionInfo = new QWidget(m_accountCard);
    m_versionInfo->setObjectName(QStringLiteral("versionInfoWrap"));
    m_versionInfo->setAttribute(Qt::WA_StyledBackground);
    m_versionInfo->setStyleSheet(QString());
    auto* infoRow = new QHBoxLayout(m_versionInfo);
    infoRow->setContentsMargins(2, 14, 2, 4);
    infoRow->setSpacing(12);
    m_versionValue = makeStatBlock(infoRow, m_versionInfo, QStringLiteral("游戏版本"), colourPair("#7EA8FF", "#167cd6"));
    m_modValue = makeStatBlock(infoRow, m_versionInfo, QStringLiteral("模组数量"), themeColorName(ThemeRole::TextPrimary));
    m_accountLayout->addWidget(m_versionInfo);

    // Kept for the installed list behind the current version; never shown.
    m_versionCombo = new TesselComboBox(m_accountCard);
    m_versionCombo->setObjectName(QStringLiteral("verCombo"));
    m_versionCombo->setFixedHeight(40);
    m_versionCombo->hide();
    m_accountLayout->addWidget(m_versionCombo);

    // Hidden from the start, yet refreshStats keeps its mod count, play time and memory values
    // current.
    m_statsRow = new QWidget(m_accountCard);
    auto* statsLayout = new QHBoxLayout(m_statsRow);
    statsLayout->setContentsMargins(0, 0, 0, 0);
    statsLayout->setSpacing(0);
    makeMiniStat(statsLayout, m_statsRow, QStringLiteral("版本"));
    m_modMiniValue = makeMiniStat(statsLayout, m_statsRow, QStringLiteral("模组"));
    m_playTimeValue = makeMiniStat(statsLayout, m_statsRow, QStringLiteral("游戏时长"));
    m_memoryValue = makeMiniStat(statsLayout, m_statsRow, QStringLiteral("内存 GB"));
    m_statsRow->hide();
    m_accountLayout->addWidget(m_statsRow);

    m_gameDirLabel = makeHomeLabel(QStringLiteral("-"), QStringLiteral("tiny"), 11, 50, greyStyle(), m_accountCard);
    m_gameDirLabel->setWordWrap(false);
    m_gameDirLabel->setFixedHeight(20);
    m_gameDirLabel->hide();
    m_accountLayout->addWidget(m_gameDirLabel);
    m_lastPlayLabel = makeHomeLabel(QString(), QStringLiteral("tiny"), 11, 50, greyStyle(), m_accountCard);
    m_lastPlayLabel->setFixedHeight(20);
    m_lastPlayLabel->hide();
    m_accountLayout->addWidget(m_lastPlayLabel);

    column->addWidget(m_accountCard);
}

// Builds the card with the play and version buttons. The play button's text, icon and enabled
// state set here are only a beginning; updateHero replaces them according to currentVersion and
// whether a game is running.
void HomePage::buildLaunchCard(QVBoxLayout* column)
{
    m_launchCard = new Card(m_content);
    m_launchCard->setObjectName(QStringLiteral("card"));
    setElevated(m_launchCard, true);
    m_launchCard->setFixedWidth(kColumnWidth);
    auto* layout = new QVBoxLayout(m_launchCard);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(8);

    m_summaryLabel = makeHomeLabel(QString(), QStringLiteral("tiny"), 11, 50, greyStyle(), m_launchCard);
    m_summaryLabel->setAlignment(Qt::AlignCenter);
    m_summaryLabel->hide();
    layout->addWidget(m_summaryLabel);

    m_playButton = new TesselButton(QStringLiteral("启动游戏"), TesselButton::Primary, m_launchCard);
    m_playButton->setObjectName(QStringLiteral("playGame"));
    m_playButton->setFixedHeight(50);
    m_playButton->setFont(uiFont(16, 75));
    // The size is repeated in the button's own style sheet for the reason given at makeHomeLabel:
    // the application sheet would otherwise override the font set above.
    m_playButton->setStyleSheet(cssFont(16, 75));
    m_playButton->setIcon(lineIcon(LineIcon::Play, Qt::white, 18));
    m_playButton->setIconSize(QSize(18, 18));
    connect(m_playButton, &QAbstractButton::clicked, this, &HomePage::startLaunch);
    layout->addWidget(m_playButton);

    m_versionButton = new TesselButton(QStringLiteral("版本选择"), TesselButton::Secondary, m_launchCard);
    m_versionButton->setObjectName(QStringLiteral("verSelBtn"));
    m_versionButton->setFixedHeight(38);
    connect(m_versionButton, &QAbstractButton::clicked, this, &HomePage::gotoVersions);
    layout->addWidget(m_versionButton);

    column->addWidget(m_launchCard);
}

// Stacks the hero card, the news and the run log in one column. All three start hidden, and
// applyHomeType then shows the news for type 1 or the log for type 4.
void HomePage::buildRightColumn()
{
    m_rightColumn = new QWidget(m_content);
    auto* layout = new QVBoxLayout(m_rightColumn);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);

    m_heroCard = new Card(m_rightColumn);
    m_heroCard->setObjectName(QStringLiteral("card"));
    m_heroCard->setFixedHeight(196);
    auto* heroLayout = new QHBoxLayout(m_heroCard);
    heroLayout->setContentsMargins(24, 18, 20, 18);
    m_hero = new QuickHero(m_heroCard);
    heroLayout->addWidget(m_hero);
    connect(m_hero, &QuickHero::logClicked, this, &HomePage::showRunLog);
    // Slots run in the order they were connected, so showRunLog has already created, filled and
    // shown the view when this one runs. Scrolling again here uses the range the view has after
    // being shown.
    connect(m_hero, &QuickHero::logClicked, this, [this] {
        if (m_runLogView)
            m_runLogView->verticalScrollBar()->setValue(m_runLogView->verticalScrollBar()->maximum());
    });
    connect(m_hero, &QuickHero::memClicked, this, &HomePage::reclaimMemory);
    m_heroCard->hide();
    layout->addWidget(m_heroCard);

    // The feed is switched on when the page is first shown, so building the
    // window starts no network work.
    m_news = new HomeNews(m_rightColumn);
    m_news->hide();
    layout->addWidget(m_news, 1);

    m_runLogCard = new Card(m_rightColumn);
    m_runLogCard->setObjectName(QStringLiteral("card"));
    auto* logLayout = new QVBoxLayout(m_runLogCard);
    logLayout->setContentsMargins(16, 14, 16, 14);
    logLayout->setSpacing(8);
    logLayout->addWidget(makeHomeLabel(QStringLiteral("运行日志"), QStringLiteral("h2"), 15, 75, QString(), m_runLogCard));
    m_inlineLog = new QPlainTextEdit(m_runLogCard);
    m_inlineLog->setReadOnly(true);
    m_inlineLog->setFrameShape(QFrame::NoFrame);
    m_inlineLog->setFont(QFont(monoFontFamily(), 10));
    m_inlineLog->setStyleSheet(QStringLiteral("QPlainTextEdit{background:transparent;color:%1;font-size:10pt;font-family:\"%2\";}")
                                   .arg(themeColorName(ThemeRole::TextPrimary), monoFontFamily()));
    logLayout->addWidget(m_inlineLog, 1);
    m_runLogCard->hide();
    layout->addWidget(m_runLogCard, 1);
}

// Arranges the page for the configured home type: 1 has the news on the right, 2 is a compact
// centred column without version details, 3 is the left column alone, and 4 has the run log on the
// right. Every property is set in both directions, so it can be called repeatedly and can switch
// from any type to any other.
void HomePage::applyHomeType()
{
    const RiviviziConfig& config = RiviviziConfig::instance();
    // Keeps out-of-range settings usable: 0 is treated as 1 and 9 as 4.
    const int type = std::clamp(config.homeType, 1, 4);
    const bool right = type == 1 || type == 4;
    m_rightColumn->setVisible(right);
    m_news->setVisible(type == 1 && config.showNews);
    m_runLogCard->setVisible(type == 4);
    m_versionInfo->setVisible(type != 2);

    // The outer stretches place the left column when there is no right one. Type 2 gets 1 on both
    // sides and is centred; type 3 gets 0 before and 1 after and so stays at the left. Types 1 and
    // 4 get 0 on both sides, leaving the spare width to the right column.
    const int outer = type == 1 || type == 4 ? 0 : 1;
    m_row->setStretch(0, type == 2 ? 1 : 0);
    m_row->setStretch(2, right ? 1 : 0);
    m_row->setStretch(3, outer);
    // An empty alignment undoes the centring, so the column fills the full height again after a
    // change away from type 2.
    m_row->setAlignment(m_leftColumn, type == 2 ? Qt::AlignVCenter : Qt::Alignment());
    if (type == 2)
        m_accountLayout->setContentsMargins(18, 8, 18, 8);
    else
        m_accountLayout->setContentsMargins(18, 16, 18, 18);
    if (type == 2)
        m_leftSpacer->changeSize(0, 0, QSizePolicy::Fixed, QSizePolicy::Fixed);
    else
        m_leftSpacer->changeSize(0, 40, QSizePolicy::Minimum, QSizePolicy::Expanding);
    // Changing a spacer that is already in a layout has no effect on the cached sizes; the layout
    // must be invalidated before it takes the new size into account.
    m_leftColumn->invalidate();
    m_leftColumn->activate();
    // Fixed holds the cards at their hinted height in the compact type, instead of letting them
    // grow with the window.
    const QSizePolicy::Policy vertical = type == 2 ? QSizePolicy::Fixed : QSizePolicy::Preferred;
    m_accountCard->setSizePolicy(QSizePolicy::Expanding, vertical);
    m_launchCard->setSizePolicy(QSizePolicy::Expanding, vertical);

    updatePlayButtonText();
    // appendLog writes to the inline view as well, so the stored lines are copied only into an
    // empty document; otherwise they would appear twice.
    if (type == 4 && m_inlineLog->document()->isEmpty() && !logLines.isEmpty())
        m_inlineLog->setPlainText(logLines.join(QLatin1Char('\n')));
}

// Leaves the text alone during a game, so that a reload or a change of home type does not replace
// what the button shows at that time.
void HomePage::updatePlayButtonText()
{
    if (GameRivivizi::instance()->isRunning())
        return;
    m_playButton->setText(RiviviziConfig::instance().homeType == 2 ? QStringLiteral("开始游戏")
                                                                   : QStringLiteral("启动游戏"));
}

// Rereads the installed versions, settles which one is current and refreshes the whole page. It
// runs at construction, after the account dialog was saved and after every install, successful or
// not. The hidden combo box is filled in the same order as the sorted list, so an index into one
// is valid for the other.
void HomePage::reloadVersions()
{
    RiviviziConfig& config = RiviviziConfig::instance();
    QList<VersionInfo> installed = VersionManager::localVersions();
    // Newest release first; versions with equal release times keep the order in which they were
    // listed.
    std::stable_sort(installed.begin(), installed.end(), [](const VersionInfo& a, const VersionInfo& b) {
        return a.releaseTime > b.releaseTime;
    });

    // Pairs with the connect further down. Without it each reload would add another connection,
    // and a single pick would run onVersionPicked several times.
    m_versionCombo->disconnect(this);
    {
        const QSignalBlocker block(m_versionCombo);
        m_versionCombo->clear();
        for (const VersionInfo& v : installed)
            m_versionCombo->addItem(v.id);
        if (installed.isEmpty())
            m_versionCombo->addItem(QStringLiteral("未安装版本"));
    }
    // A single entry, be it one version or the placeholder, offers nothing to choose.
    m_versionCombo->setEnabled(m_versionCombo->count() > 1);

    currentVersion = config.lastVersion;
    // An empty list is ruled out before the search, so that the placeholder entry can never count
    // as an installed version.
    const int found = installed.isEmpty() ? -1 : m_versionCombo->findText(currentVersion, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // When the chosen version is gone, the newest one with every file its
    // launch needs takes its place; a folder an install left half done is
    // never picked. (A chosen version that lost a file stays: the repair
    // before its launch fetches it.)
    int firstComplete = -1;
    // The loop body is skipped altogether when the chosen version was found, and it ends at the
    // first complete one, so no more folders are checked than needed. With the chosen version gone
    // and a list of incomplete, complete, complete, it stops with index 1.
    for (int i = 0; found < 0 && firstComplete < 0 && i < installed.size(); ++i) {
        if (versioncompleteness::check(installed.at(i).id).complete())
            firstComplete = i;
    }
    if (found >= 0) {
        const QSignalBlocker block(m_versionCombo);
        m_versionCombo->setCurrentIndex(found);
    } else if (firstComplete >= 0) {
        // The replacement is saved at once, so the next start finds it as the chosen version and
        // does not search again.
        currentVersion = installed.at(firstComplete).id;
        config.lastVersion = currentVersion;
        config.save();
        const QSignalBlocker block(m_versionCombo);
        m_versionCombo->setCurrentIndex(firstComplete);
    }
    connect(m_versionCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &HomePage::onVersionPicked);
    // The loader is derived from the id alone: "1.21.4-fabric-0.16.9" gives "fabric", while
    // "1.21.4" gives an empty string. onVersionPicked uses the same test, and updateHero looks for
    // the same part of the id, so the three have to change together.
    config.lastLoader = currentVersion.contains(QLatin1String("-fabric-")) ? QStringLiteral("fabric") : QString();

    // Must come before updateHero. It sets the ordinary play text, which updateHero then replaces
    // with the install text when there is no current version.
    applyHomeType();
    if (m_hero)
        m_hero->setWatermarkVisible(!config.simplifiedUi);
    updateHero();
    refreshStats();
}

// Reacts to a change of the combo box's index. The reloads change the index behind signal
// blockers, so they do not arrive here and cause a save of their own.
void HomePage::onVersionPicked()
{
    RiviviziConfig& config = RiviviziConfig::instance();
    currentVersion = m_versionCombo->currentText();
    config.lastVersion = currentVersion;
    config.lastLoader = currentVersion.contains(QLatin1String("-fabric-")) ? QStringLiteral("fabric") : QString();
    config.save();
    updateHero();
    refreshStats();
}

// Writes the current version, the play button's state and the account to the page. With no version
// the button turns into an install button and stays enabled; otherwise it is disabled for as long
// as a game runs.
void HomePage::updateHero()
{
    if (!m_hero)
        return;
    RiviviziConfig& config = RiviviziConfig::instance();
    const bool running = GameRivivizi::instance()->isRunning();
    const QColor grey = themeColor(ThemeRole::TextMuted);
    if (!currentVersion.isEmpty()) {
        updatePlayButtonText();
        m_playButton->setIcon(lineIcon(LineIcon::Play, Qt::white, 19));
        m_playButton->setEnabled(!running);
        const QColor typeColour = themeColor(ThemeRole::TextDim);
        if (currentVersion.contains(QLatin1String("-fabric-")))
            m_hero->setVersionInfo(currentVersion, QStringLiteral("FABRIC"), themeColor(ThemeRole::FabricText),
                                   QStringLiteral("Minecraft ") + util::baseVersionId(currentVersion), typeColour, true);
        else
            m_hero->setVersionInfo(currentVersion, QStringLiteral("VANILLA"), accent(),
                                   currentVersion.contains(QLatin1String("snapshot")) ? QStringLiteral("快照")
                                                                                      : QStringLiteral("正式版"),
                                   typeColour, true);
    } else {
        m_hero->setVersionInfo(QStringLiteral("尚未安装任何版本"), QStringLiteral("未安装"), grey, QString(), grey, false);
        setStatusText(QStringLiteral("在版本页安装一个版本后即可启动"));
        m_playButton->setEnabled(true);
        m_playButton->setText(QStringLiteral("安装游戏版本"));
        m_playButton->setIcon(lineIcon(LineIcon::Download, Qt::white, 19));
    }

    // Has to precede currentAccount, whose result is used down to the end of the method.
    config.ensureAccount();
    const Account& account = config.currentAccount();
    m_onlinePill->setOn(!account.offline);
    m_offlinePill->setOn(account.offline);
    m_nameLabel->setText(account.name);
    m_accountButton->setText(account.name);
    // Without the explicit clearing, an account that has no skin would keep showing the one of the
    // account before it.
    if (account.skin.isEmpty())
        m_avatar->clearSkin();
    else
        m_avatar->setSkin(account.skin);
    // Shows just the first eight characters in capitals: a UUID beginning "1a2b3c4d" appears as
    // "1A2B3C4D".
    m_accountLine->setText(QStringLiteral("%1 · UUID %2")
                               .arg(account.offline ? QStringLiteral("离线登录") : QStringLiteral("微软正版"),
                                    config.currentUuid().left(8).toUpper()));
    // Left out when there is no version, so that the hint to install one, set above, remains in
    // place.
    if (!currentVersion.isEmpty())
        setStatusText(QStringLiteral("%1 %2　·　%3 个模组　·　目录 %4")
                          .arg(account.offline ? QStringLiteral("离线账号") : QStringLiteral("正版账号"), account.name,
                               QString::number(modCount()), config.gameDir));
}

int HomePage::modCount() const
{
    return ModsFolder::instance()->count();
}

// Refills the figures from currentVersion, the configuration and the mod folder. Shortened texts
// get the full text as a tooltip. It changes no settings, so it may be called whenever one of its
// sources changes.
void HomePage::refreshStats()
{
    const RiviviziConfig& config = RiviviziConfig::instance();
    const QString version = currentVersion.isEmpty() ? QStringLiteral("未安装") : currentVersion;
    m_versionValue->setText(elideMiddle(m_versionValue, version, 190));
    m_versionValue->setToolTip(version);
    const QString mods = QString::number(modCount());
    m_modValue->setText(mods);
    m_modMiniValue->setText(mods);
    m_memoryValue->setText(memoryGb(config.maxMemory));
    m_playTimeValue->setText(formatPlayTime(config.playSeconds));
    // Whole hours, then the minutes left over: 7500 seconds give 2 hours and 5 minutes, since 7500
    // % 3600 is 300. Remaining seconds are dropped.
    m_playTimeValue->setToolTip(config.playSeconds > 0 ? QStringLiteral("累计游玩 %1 小时 %2 分钟")
                                                             .arg(config.playSeconds / 3600)
                                                             .arg((config.playSeconds % 3600) / 60)
                                                       : QStringLiteral("还没有游玩记录"));
    // Zero or less means that no game was played yet. With a last play recorded, the launch number
    // shown is at least 1, even if the counter holds 0.
    if (config.lastPlayAt <= 0)
        m_lastPlayLabel->setText(QStringLiteral("还没有启动过游戏"));
    else
        m_lastPlayLabel->setText(QStringLiteral("上次游玩 %1　·　第 %2 次启动")
                                     .arg(formatLastPlayed(config.lastPlayAt))
                                     .arg(config.launchCount > 0 ? config.launchCount : 1));
    // The full path is kept apart from the label, whose text may already be shortened;
    // elideGameDir needs the original to show more of it when the label grows.
    gameDirText = config.gameDir;
    m_gameDirLabel->setToolTip(config.gameDir);
    elideGameDir();
    // Falls back from the current version to the configured one, and then to a text saying that
    // none is chosen.
    const QString chosen = !currentVersion.isEmpty() ? currentVersion
                         : !config.lastVersion.isEmpty() ? config.lastVersion
                                                         : QStringLiteral("未选择版本");
    const QString summary = QStringLiteral("%1　·　%2 GB 内存").arg(chosen, memoryGb(config.maxMemory));
    // The card is 320 wide with margins of 16 on each side, which leaves 288; limiting the text to
    // 268 keeps it clear of the edges.
    m_summaryLabel->setText(elideMiddle(m_summaryLabel, summary, 268));
    m_summaryLabel->setToolTip(summary);
}

void HomePage::elideGameDir()
{
    if (!m_gameDirLabel || gameDirText.isEmpty())
        return;
    // A label of 40 pixels or less would leave hardly any text, so 200 is assumed instead; from 41
    // on the real width is used.
    const int width = m_gameDirLabel->width() < 41 ? 200 : m_gameDirLabel->width();
    m_gameDirLabel->setText(elideMiddle(m_gameDirLabel, gameDirText, width));
}

void HomePage::setStatusText(const QString& text)
{
    statusText = text;
    if (m_hero)
        m_hero->setStatus(text);
}

// Single entry point for log text: stamps the line with the local time, stores it and adds it to
// both views. The dialog's view receives lines even while it is closed, once it has been built.
void HomePage::appendLog(const QString& text)
{
    const QString line = QStringLiteral("[%1] %2").arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")), text);
    logLines.append(line);
    // At 401 lines the oldest is dropped. The limit applies to the stored lines, from which
    // showRunLog refills its view.
    while (logLines.size() > kLogLimit)
        logLines.removeFirst();
    appendToView(m_runLogView, line);
    appendToView(m_inlineLog, line);
}

// Builds the dialog on the first call and reuses it afterwards. Later calls only refill the view,
// scroll to the end and bring the window to the front.
void HomePage::showRunLog()
{
    if (!m_runLogDialog) {
        m_runLogDialog = new ToolDialog(QStringLiteral("运行日志"), this);
        m_runLogDialog->resize(780, 540);
        m_runLogDialog->setMinimumSize(560, 380);
        auto* layout = new QVBoxLayout(m_runLogDialog->content());
        layout->setContentsMargins(18, 14, 18, 14);
        layout->setSpacing(10);
        m_runLogView = new QPlainTextEdit(m_runLogDialog->content());
        m_runLogView->setReadOnly(true);
        m_runLogView->setFrameShape(QFrame::NoFrame);
        m_runLogView->setFont(QFont(monoFontFamily(), 10));
        m_runLogView->setStyleSheet(
            QStringLiteral("QPlainTextEdit{background:%1;border:1px solid %2;border-radius:8px;padding:10px;color:%3;"
                           "font-size:10pt;font-family:\"%4\";}")
                .arg(QStringLiteral("#F8FBFF"), QStringLiteral("#C9D5E8"), QStringLiteral("#5A677D"), monoFontFamily()));
        layout->addWidget(m_runLogView, 1);
        auto* buttons = new QHBoxLayout;
        auto* clear = new TesselButton(QStringLiteral("清空"), TesselButton::Ghost, m_runLogDialog->content());
        clear->setFixedSize(76, 30);
        auto* close = new TesselButton(QStringLiteral("关闭"), TesselButton::Primary, m_runLogDialog->content());
        close->setFixedSize(76, 30);
        buttons->addWidget(clear);
        buttons->addStretch(1);
        buttons->addWidget(close);
        layout->addLayout(buttons);
        // The stored lines must go as well as the visible ones, because the next showRunLog fills
        // the view from logLines.
        connect(clear, &QAbstractButton::clicked, this, [this] {
            logLines.clear();
            m_runLogView->clear();
        });
        connect(close, &QAbstractButton::clicked, m_runLogDialog, &QDialog::close);
    }
    // Replaces the whole text instead of adding to it, since the view may already hold lines that
    // appendLog wrote to it.
    m_runLogView->setPlainText(logLines.join(QLatin1Char('\n')));
    m_runLogView->verticalScrollBar()->setValue(m_runLogView->verticalScrollBar()->maximum());
    m_runLogDialog->show();
    m_runLogDialog->raise();
    m_runLogDialog->activateWindow();
}

// First half of the memory clean-up: measures, drops the icon cache and trims, then leaves the
// second trim and the result to finishReclaim. reclaimBusy stays set across both halves, so
// further clicks in between are ignored.
void HomePage::reclaimMemory()
{
    if (!m_hero || reclaimBusy)
        return;
    reclaimBusy = true;
    // Measured before the cache is cleared, so that the memory it gives back is part of the
    // reported gain.
    const qint64 before = memtrim::workingSetBytes();
    ModManager::instance()->clearIconCache();
    memtrim::deepTrim();
    m_hero->setMemStatus(QStringLiteral("正在回收…"));
    // Returning to the event loop for 90 ms lets the status text be painted before the second
    // trim. With the page as context, the call is dropped if the page is destroyed first.
    QTimer::singleShot(90, this, [this, before] { finishReclaim(before); });
}

// Trims once more, compares with the figure taken by reclaimMemory and reports in three places:
// the hero, the log and a toast. The working set may have grown meanwhile; freed is then negative
// and takes the branch for nothing gained.
void HomePage::finishReclaim(qint64 before)
{
    memtrim::trimWorkingSet();
    const qint64 after = memtrim::workingSetBytes();
    const qint64 freed = before - after;
    // The check avoids a division by zero. Multiplying first keeps the integer division
    // meaningful: 400 MB before and 300 MB after give 100 * 100 / 400, which is 25.
    const int percent = before <= 0 ? 0 : int(freed * 100 / before);
    // Less than 1 MiB (1024 * 1024 bytes) is not reported as a gain.
    if (freed >= 1048576) {
        // The first arg call fills places 1 to 3 in one pass and the second fills place 4; the
        // percent sign after it is literal text.
        const QString figures = QStringLiteral("%1（%2 → %3，%4%）")
                                    .arg(util::formatBytes(freed), util::formatBytes(before), util::formatBytes(after))
                                    .arg(percent);
        m_hero->setMemStatus(QStringLiteral("已释放 ") + figures);
        appendLog(QStringLiteral("[内存] 优化完成，释放 ") + figures);
        showToast(this, QStringLiteral("已释放 %1 内存").arg(util::formatBytes(freed)), ToastSuccess, 2800);
    } else {
        m_hero->setMemStatus(QStringLiteral("已是最省状态（已用 %1）").arg(util::formatBytes(after)));
        appendLog(QStringLiteral("[内存] 优化完成，当前已很宽裕（%1），无需回收").arg(util::formatBytes(after)));
        showToast(this, QStringLiteral("内存还够用，不用清"), ToastInfo, 2800);
    }
    const QString shown = m_hero->memStatus();
    // After eight seconds the message is cleared only if it is still the one shown, so a newer
    // status is not wiped by an older timer.
    QTimer::singleShot(8000, this, [this, shown] {
        if (m_hero && m_hero->memStatus() == shown)
            m_hero->setMemStatus(QString());
    });
    reclaimBusy = false;
}

// Does nothing while a game runs. exec blocks until the dialog closes, and only a saved change has
// consequences: reloadVersions brings this page up to date before accountChanged tells others.
void HomePage::openAccounts()
{
    if (GameRivivizi::instance()->isRunning())
        return;
    QWidget* top = window();
    AccountDialog dialog(top);
    // Centres the dialog on the window: for a window of 1100 by 700 and a dialog of 500 by 400 the
    // offset is 300, 150, which is then mapped to screen coordinates.
    dialog.move(top->mapToGlobal(QPoint((top->width() - dialog.width()) / 2, (top->height() - dialog.height()) / 2)));
    dialog.exec();
    if (dialog.saved) {
        reloadVersions();
        emit accountChanged();
    }
}

void HomePage::onInstallProgress(const TransferFigures& figures)
{
    if (!m_hero)
        return;
    QString text = QStringLiteral("下载中 ") + transfertext::files(figures);
    // With no known byte total, only the file count and the percentage are shown.
    if (figures.bytesNeeded > 0)
        text += QStringLiteral("　") + transfertext::bytes(figures);
    text += QStringLiteral("　") + transfertext::percent(figures);
    // The hero takes a fraction where the figures hold thousandths: 425 becomes 0.425.
    m_hero->setInstallState(text, true, figures.permille() / 1000.0);
}

// Ends the progress display, logs the outcome and reloads the versions. The reload also follows a
// failure, so the page reflects whatever is on the disk by then.
void HomePage::onInstallFinished(bool ok, const QString& versionId, const QString& message)
{
    if (m_hero)
        m_hero->setInstallState(message, false, 0);
    appendLog(QStringLiteral("[启动器] %1：%2").arg(versionId, message));
    // An install that ended with files missing does not become current.
    if (ok && versioncompleteness::check(versionId).complete()) {
        // Has to be written before reloadVersions, which takes the current version from the
        // configuration. After an incomplete install the previous choice stands.
        RiviviziConfig::instance().lastVersion = versionId;
        RiviviziConfig::instance().save();
    }
    reloadVersions();
}

void HomePage::onModsInstalled(int ok, int failed, const QString& title)
{
    appendLog(QStringLiteral("[模组] %1 安装完成：成功 %2，失败 %3").arg(title, QString::number(ok), QString::number(failed)));
    refreshStats();
}

// Paints the diagonal background for the light theme only; in the dark theme nothing is drawn
// here.
void HomePage::paintEvent(QPaintEvent*)
{
    if (themeDark)
        return;
    QPainter painter(this);
    QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
    gradient.setColorAt(0, QColor("#EAF2FF"));
    gradient.setColorAt(0.55, QColor("#EFF6FB"));
    gradient.setColorAt(1, QColor("#EAF7F5"));
    painter.fillRect(rect(), gradient);
}

void HomePage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_content->setGeometry(rect());
    m_overlay->setGeometry(rect());
    // Postponed until the pending layout work has given the label its new width; measured right
    // away, the text would be cut to the old one.
    QTimer::singleShot(0, this, &HomePage::elideGameDir);
}

// Starts the news on the first show only. The flag is set before the panel is switched on, and
// later shows return early, so coming back to the page does not fetch again.
void HomePage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_newsActivated)
        return;
    m_newsActivated = true;
    const RiviviziConfig& config = RiviviziConfig::instance();
    m_news->setActive(config.showNews);
    // setActive may make the panel visible by itself, so the home type is applied after it: the
    // news stays hidden for types 2 to 4 even when it is switched on.
    m_news->setVisible(config.showNews && std::clamp(config.homeType, 1, 4) == 1);
}
