// The mods page's frame: the widget tree, categories, platform and filters,
// the search with its paging and stale-report handling, the warning bar for
// vanilla launch versions and the tool buttons.
#include "mods/ModsPage.h"

#include "foundation/EnvSwitches.h"
#include "foundation/RiviviziConfig.h"
#include "foundation/Util.h"
#include "mods/ModGraphDialog.h"
#include "mods/ModManager.h"
#include "mods/ModSupport.h"
#include "mods/ModTranslateDialog.h"
#include "mods/ModsFolder.h"
#include "mods/ModsLook.h"
#include "ui/DesktopOpen.h"
#include "ui/FlowRow.h"
#include "ui/LabelMaker.h"
#include "ui/LazyRowColumn.h"
#include "ui/LineIcon.h"
#include "ui/LineIconMaker.h"
#include "ui/LoadingBlock.h"
#include "ui/Motion.h"
#include "ui/SmoothBar.h"
#include "ui/StateNotice.h"
#include "ui/TesselButton.h"
#include "ui/TesselComboBox.h"
#include "ui/Theme.h"
#include "ui/ThemeRoles.h"
#include "ui/ThemeStyleSheet.h"
#include "ui/Toast.h"
#include "ui/ToggleSwitch.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Both the number of hits asked for in a search and the step by which loadMore moves the offset;
// the two must stay equal, or pages would overlap or leave gaps.
constexpr int kPageSize = 24;
// Index of the installed tab, which follows the category tabs. It must equal the number of rows in
// kCategories: buildUi and setCategory use any lower index to read that table, so a new category
// means raising this too.
constexpr int kInstalledTab = 5;

// What changes with the category tab. key is the value given to ModManager for searches and
// folders, and it is what rowOf matches; the shown texts are UTF-8, while key and objectName are
// read as Latin-1.
struct CategoryRow {
    const char* key;
    const char* tab;
    const char* objectName;
    const char* placeholder;
    const char* folderText;
    const char* word;
};

// The order is the tab order, and other code relies on it: row 0 is the fallback of rowOf and the
// target of searchFor, and setSource shuts tab 1 as the modpack tab. Moving a row means changing
// those places as well.
const CategoryRow kCategories[] = {
    {"mod", "模组", "modsTabMod", "搜索模组，例如 Sodium / JEI / 小地图", "打开 mods", "模组"},
    {"modpack", "整合包", "modsTabModpack", "搜索整合包，例如 Fabulously Optimized / Cobblemon", "打开 modpacks", "整合包"},
    {"datapack", "数据包", "modsTabDatapack", "搜索数据包，例如 Terralith / 更好的结构", "打开 datapacks", "数据包"},
    {"resourcepack", "资源包", "modsTabResource", "搜索资源包，例如 Bare Bones / Faithful", "打开 resourcepacks", "资源包"},
    {"shader", "光影", "modsTabShader", "搜索光影，例如 Complementary / BSL / SEUS", "打开 shaderpacks", "光影"},
};

struct LoaderItem {
    const char* text;
    const char* data;
};

// The second value is the combo's item data: it goes into the search filter and is compared with
// the configured loader in refresh. The entry with empty data has to stay first, because refresh
// falls back to index 0 when it finds no match.
const LoaderItem kLoaders[] = {
    {"全部加载器", ""},     {"Fabric", "fabric"},         {"Forge", "forge"},         {"Quilt", "quilt"},
    {"NeoForge", "neoforge"}, {"LiteLoader", "liteloader"}, {"Rift", "rift"},           {"ModLoader", "modloader"},
    {"Bukkit 插件", "bukkit"}, {"Spigot 插件", "spigot"},     {"Paper 插件", "paper"},     {"数据包", "datapack"},
};

// An unknown key gives the first row, so callers need no check. The reference points into the
// static table and stays valid.
const CategoryRow& rowOf(const QString& key)
{
    for (const CategoryRow& row : kCategories) {
        if (key == QLatin1String(row.key))
            return row;
    }
    return kCategories[0];
}

QColor iconTint() { return themeColor(ThemeRole::TextDim); }

// The comparison is exact and minds case. On -1 the callers differ: the constructor leaves the
// combo alone, while refresh turns it into index 0, the entry that filters nothing.
int indexOfData(const TesselComboBox* combo, const QString& data)
{
    for (int i = 0; i < combo->count(); ++i) {
        if (combo->itemData(i).toString() == data)
            return i;
    }
    return -1;
}

TesselButton* toolButton(const QString& text, const QString& tip, QWidget* parent)
{
    auto* b = new TesselButton(text, TesselButton::Ghost, parent);
    b->setFixedHeight(34);
    b->setCursor(Qt::PointingHandCursor);
    b->setToolTip(tip);
    return b;
}

} // namespace

// The order matters: the slots joined in connectManager and the code in refresh use the widgets
// that buildUi makes. The search that refresh ends in does not reach the network yet, since
// shownOnce is still false; it is only noted in searchOnShow.
ModsPage::ModsPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("page"));
    buildUi();
    connectManager();
    if (qEnvironmentVariableIsSet(envswitch::kModSource)) {
        const int at = indexOfData(sourceCombo, qEnvironmentVariable(envswitch::kModSource));
        // Goes through the combo's signal to setSource, so the modpack tab and source follow as
        // they do for a choice by the player. An unknown value is ignored.
        if (at >= 0)
            sourceCombo->setCurrentIndex(at);
    }
    refresh();
}

ModsPage::~ModsPage() = default;

void ModsPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Back on the page: the folder may have changed where no report reached.
    ModsFolder::instance()->recheck();
    if (shownOnce)
        return;
    // Set before the call below, because search() puts itself off for as long as this is false.
    shownOnce = true;
    if (searchOnShow) {
        searchOnShow = false;
        search();
    }
}

void ModsPage::buildUi()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(24, 20, 24, 16);
    root->setSpacing(12);

    // Top bar: platform, filter summary, integrity check.
    auto* top = new QHBoxLayout;
    top->addStretch();
    sourceCombo = new TesselComboBox(this);
    sourceCombo->setObjectName(QStringLiteral("modSource"));
    sourceCombo->setFixedSize(158, 30);
    sourceCombo->setCursor(Qt::PointingHandCursor);
    sourceCombo->addItem(QStringLiteral("Modrinth"), QStringLiteral("modrinth"));
    sourceCombo->addItem(QStringLiteral("CurseForge 镜像"), QStringLiteral("curseforge"));
    sourceCombo->setToolTip(QStringLiteral("CurseForge 通过 MCIM 镜像访问，无需 API key"));
    top->addWidget(sourceCombo);
    filterSummary = makeLabel(QString(), 11, 63, QStringLiteral("#B9B9B9"), LabelPlainText | LabelSheetFont, this);
    filterSummary->setObjectName(QStringLiteral("modFilterSummary"));
    top->addWidget(filterSummary);
    integrityButton = new TesselButton(QStringLiteral("检测资源"), TesselButton::Ghost, this);
    integrityButton->setObjectName(QStringLiteral("modsIntegrity"));
    integrityButton->setFixedHeight(32);
    integrityButton->setIcon(lineIcon(LineIcon::Check, iconTint(), 15));
    integrityButton->setIconSize(QSize(15, 15));
    top->addWidget(integrityButton);
    root->addLayout(top);

    // Warning bar for a vanilla launch version with mods.
    warnBar = new QWidget(this);
    warnBar->setObjectName(QStringLiteral("modWarn"));
    warnBar->setAttribute(Qt::WA_StyledBackground, true);
    warnBar->setFixedHeight(46);
    // The dark transform turned the light amber into plain grey: the dark
    // theme takes an amber-tinted surface of its own.
    warnBar->setStyleSheet(themedStyleSheet(
        QStringLiteral("QWidget#modWarn{background:%1;border:1px solid %2;border-radius:8px;}")
            .arg(themeDark ? fixedCssColour(QColor(QStringLiteral("#2E2716"))) : QStringLiteral("#FFF8E6"),
                 themeColorName(ThemeRole::Warning))));
    auto* warnRow = new QHBoxLayout(warnBar);
    warnRow->setContentsMargins(12, 6, 8, 6);
    warnRow->setSpacing(10);
    warnLabel = new QLabel(warnBar);
    warnLabel->setTextFormat(Qt::PlainText);
    warnLabel->setFont(uiFont(12, 63));
    warnLabel->setStyleSheet(QStringLiteral("color:%1;background:transparent;border:none;").arg(themeColorName(ThemeRole::TextPrimary))
                             + cssFont(12, 63));
    warnRow->addWidget(warnLabel, 1);
    warnButton = new TesselButton(QStringLiteral("安装 Fabric 并切换"), TesselButton::Primary, warnBar);
    warnButton->setObjectName(QStringLiteral("modWarnInstall"));
    warnButton->setFixedHeight(30);
    warnButton->setCursor(Qt::PointingHandCursor);
    warnRow->addWidget(warnButton);
    warnBar->hide();
    root->addWidget(warnBar);

    // Tab row: categories, filters, tools. On a narrow page the tools move
    // to a line of their own instead of pushing the tabs over each other.
    auto* tabRow = new FlowRow(nullptr, 10, 8);
    auto* strip = new QWidget(this);
    strip->setFixedHeight(30);
    auto* stripLayout = new QHBoxLayout(strip);
    stripLayout->setContentsMargins(0, 0, 0, 0);
    stripLayout->setSpacing(0);
    // Runs one past the categories: the last round makes the installed tab, which has no row in
    // kCategories, hence the test before each table access. The index captured for the click is
    // the one setCategory expects.
    for (int i = 0; i <= kInstalledTab; ++i) {
        const bool installed = i == kInstalledTab;
        auto* tab = new TesselButton(installed ? QStringLiteral("已安装") : QString::fromUtf8(kCategories[i].tab),
                                     TesselButton::Secondary, strip);
        tab->setObjectName(installed ? QStringLiteral("modsTabInstalled") : QString::fromLatin1(kCategories[i].objectName));
        tab->setKind(i == 0 ? TesselButton::SegOn : TesselButton::Seg);
        tab->setFixedHeight(30);
        tab->setMinimumWidth(64);
        tab->setCursor(Qt::PointingHandCursor);
        connect(tab, &QAbstractButton::clicked, this, [this, i] { setCategory(i); });
        stripLayout->addWidget(tab);
        tabs.append(tab);
    }
    tabRow->addLeading(strip);

    gameVerCombo = modslook::makeCombo(QStringLiteral("modGameVer"), QStringLiteral("2px 10px"), this);
    gameVerCombo->setFixedSize(150, 34);
    gameVerCombo->setToolTip(QStringLiteral("按游戏版本筛选"));
    gameVerCombo->addItem(QStringLiteral("全部版本"), QString());
    for (const QString& v : util::popularGameVersions())
        gameVerCombo->addItem(v, v);
    tabRow->addLeading(gameVerCombo);
    loaderCombo = modslook::makeCombo(QStringLiteral("modLoader"), QStringLiteral("2px 10px"), this);
    loaderCombo->setFixedSize(150, 34);
    loaderCombo->setToolTip(QStringLiteral("按加载器筛选"));
    for (const LoaderItem& item : kLoaders)
        loaderCombo->addItem(QString::fromUtf8(item.text), QString::fromLatin1(item.data));
    // Hidden for packs without loaders, it keeps its place, so the row does
    // not widen and narrow its tabs on every switch.
    QSizePolicy loaderPolicy = loaderCombo->sizePolicy();
    loaderPolicy.setRetainSizeWhenHidden(true);
    loaderCombo->setSizePolicy(loaderPolicy);
    tabRow->addLeading(loaderCombo);
    // The tools move as one group.
    auto* tools = new QHBoxLayout;
    tools->setSpacing(10);

    graphButton = toolButton(QStringLiteral("依赖图"), QStringLiteral("按前置关系排布已装模组，缺失依赖会标红"), this);
    graphButton->setObjectName(QStringLiteral("modsGraph"));
    tools->addWidget(graphButton);
    translateButton = toolButton(QStringLiteral("汉化"), QStringLiteral("提取模组语言文件，生成中文资源包"), this);
    translateButton->setObjectName(QStringLiteral("modsTranslate"));
    tools->addWidget(translateButton);
    folderButton = toolButton(QStringLiteral("打开 mods"), QString(), this);
    folderButton->setObjectName(QStringLiteral("modsFolder"));
    folderButton->setIcon(lineIcon(LineIcon::Folder, iconTint(), 15));
    folderButton->setIconSize(QSize(15, 15));
    // As wide as its longest text: a width that followed the category made
    // the whole row shift on every switch.
    int folderWidth = folderButton->sizeHint().width();
    for (const CategoryRow& row : kCategories) {
        folderButton->setText(QString::fromUtf8(row.folderText));
        folderWidth = std::max(folderWidth, folderButton->sizeHint().width());
    }
    // Measuring left the last category's text on the button, so the first is put back. From here
    // on setCategory changes the text alone and the width stays fixed.
    folderButton->setText(QString::fromUtf8(kCategories[0].folderText));
    folderButton->setFixedWidth(folderWidth);
    tools->addWidget(folderButton);
    tabRow->addTrailing(tools);
    root->addLayout(tabRow);

    viewStack = new QStackedWidget(this);
    viewStack->setObjectName(QStringLiteral("modsViews"));
    // The order of these two calls fixes the stack's indexes: 0 is the results view and 1 the
    // installed view, numbers that setCategory, setSource and the status line code test directly.
    buildResultsView();
    buildInstalledView();
    Motion::stackFade(viewStack, themeColor(ThemeRole::WindowBackground));
    root->addWidget(viewStack, 1);

    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(10);
    statusLabel = makeLabel(QStringLiteral("准备就绪"), 11, 50, QStringLiteral("#8A8A8A"), LabelPlainText | LabelSheetFont, this);
    statusLabel->setObjectName(QStringLiteral("modStatus"));
    statusRow->addWidget(statusLabel);
    statusRow->addStretch();
    progressBar = new SmoothBar(this);
    progressBar->setObjectName(QStringLiteral("modProgress"));
    progressBar->setMaximumWidth(200);
    progressBar->setFixedHeight(6);
    progressBar->hide();
    statusRow->addWidget(progressBar);
    root->addLayout(statusRow);

    // Restarted by each edit of the search box, so typing leads to one search 400 ms after the
    // last key instead of one per letter. Return searches without waiting.
    debounce = new QTimer(this);
    debounce->setSingleShot(true);
    debounce->setInterval(400);

    // Connected after the combos were filled: the first item added to an empty combo changes its
    // current index, which would otherwise run setSource or a search while the page is still being
    // built.
    connect(sourceCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int i) { setSource(sourceCombo->itemData(i).toString()); });
    // Shared by both filter combos. A changed filter starts again from the first page, since the
    // offsets of the old result list mean nothing in the new one.
    const auto filterChosen = [this] {
        updateFilterSummary();
        search();
    };
    connect(gameVerCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, filterChosen);
    connect(loaderCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, filterChosen);
    connect(searchBox, &QLineEdit::returnPressed, this, [this] { search(); });
    connect(searchBox, &QLineEdit::textChanged, debounce, [this] { debounce->start(); });
    connect(debounce, &QTimer::timeout, this, [this] { search(); });
    // Paging has no button: the scroll position reaching the bottom is what asks for the next
    // page.
    connect(resultsScroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &ModsPage::onLoadMoreTrigger);
    connect(integrityButton, &QAbstractButton::clicked, this, &ModsPage::integrityRequested);
    connect(warnButton, &QAbstractButton::clicked, this, &ModsPage::installFabricAndSwitch);
    connect(graphButton, &QAbstractButton::clicked, this, &ModsPage::openGraph);
    connect(translateButton, &QAbstractButton::clicked, this, &ModsPage::openTranslate);
    connect(folderButton, &QAbstractButton::clicked, this, &ModsPage::openFolder);
}

// Makes stack page 0. The two grid columns get equal stretch so that cards share the width evenly;
// the grid's parent widget, content, later serves as parent for the blocks and notices put in it.
void ModsPage::buildResultsView()
{
    auto* view = new QWidget(viewStack);
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    searchBox = new QLineEdit(view);
    searchBox->setObjectName(QStringLiteral("modSearch"));
    searchBox->setPlaceholderText(QString::fromUtf8(kCategories[0].placeholder));
    searchBox->setFixedHeight(38);
    searchBox->setClearButtonEnabled(true);
    searchBox->addAction(lineIcon(LineIcon::Search, themeColor(ThemeRole::TextMuted), 16), QLineEdit::LeadingPosition);
    row->addWidget(searchBox, 1);
    layout->addLayout(row);

    resultsScroll = new QScrollArea(view);
    resultsScroll->setObjectName(QStringLiteral("modResults"));
    resultsScroll->setWidgetResizable(true);
    resultsScroll->setFrameShape(QFrame::NoFrame);
    resultsScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(resultsScroll);
    content->setObjectName(QStringLiteral("modResultsContent"));
    resultsGrid = new QGridLayout(content);
    resultsGrid->setContentsMargins(0, 0, 6, 0);
    resultsGrid->setSpacing(10);
    resultsGrid->setColumnStretch(0, 1);
    resultsGrid->setColumnStretch(1, 1);
    // The content already has its layout here. QScrollArea needs that order: a layout added after
    // setWidget would leave the content unseen.
    resultsScroll->setWidget(content);
    layout->addWidget(resultsScroll, 1);
    viewStack->addWidget(view);
}

// Makes stack page 1. The apply button starts hidden, and a new check hides it again, so it never
// offers the result of an earlier check while another runs.
void ModsPage::buildInstalledView()
{
    auto* view = new QWidget(viewStack);
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto* bar = new QHBoxLayout;
    bar->setSpacing(8);
    localFilter = new QLineEdit(view);
    localFilter->setObjectName(QStringLiteral("modSearchLocal"));
    localFilter->setPlaceholderText(QStringLiteral("过滤已安装模组"));
    localFilter->setFixedHeight(32);
    localFilter->setClearButtonEnabled(true);
    localFilter->setMaximumWidth(260);
    bar->addWidget(localFilter);
    bar->addWidget(makeLabel(QStringLiteral("全部启用"), 12, 63, QStringLiteral("#B9B9B9"), LabelPlainText | LabelSheetFont, view));
    enableAllSwitch = new ToggleSwitch(view);
    enableAllSwitch->setObjectName(QStringLiteral("enableAll"));
    enableAllSwitch->setToolTip(QStringLiteral("一键打开 / 关闭 mods 目录里的所有模组"));
    bar->addWidget(enableAllSwitch);
    bar->addSpacing(6);
    checkUpdatesButton = new TesselButton(QStringLiteral("检查更新"), TesselButton::Ghost, view);
    checkUpdatesButton->setObjectName(QStringLiteral("checkUpdates"));
    checkUpdatesButton->setFixedHeight(32);
    bar->addWidget(checkUpdatesButton);
    applyUpdatesButton = new TesselButton(QStringLiteral("全部更新"), TesselButton::Primary, view);
    applyUpdatesButton->setObjectName(QStringLiteral("applyUpdates"));
    applyUpdatesButton->setFixedHeight(32);
    applyUpdatesButton->hide();
    bar->addWidget(applyUpdatesButton);
    bar->addStretch();
    layout->addLayout(bar);

    installedScroll = new QScrollArea(view);
    installedScroll->setObjectName(QStringLiteral("modInstalledList"));
    installedScroll->setWidgetResizable(true);
    installedScroll->setFrameShape(QFrame::NoFrame);
    installedScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Rows of 56 px, 8 apart, 6 px clear of the scroll bar; made as they
    // come into view, since a player's folder can hold thousands of jars.
    installedColumn = new LazyRowColumn(installedScroll, 56, 8, QMargins(0, 0, 6, 0));
    // Called later, when a row comes into view, not while the list is being set. installedMadeFrom
    // therefore has to stay in step with the rows the column counts, or the index would name
    // another jar or lie outside the list.
    installedColumn->setMaker([this](int index) { return makeModRow(installedMadeFrom.at(index)); });
    installedScroll->setWidget(installedColumn);
    layout->addWidget(installedScroll, 1);
    viewStack->addWidget(view);

    connect(localFilter, &QLineEdit::textChanged, this, [this] { reloadInstalled(); });
    // toggled is also emitted when code changes the switch with setChecked, not just on a click by
    // the player.
    connect(enableAllSwitch, &QAbstractButton::toggled, this, &ModsPage::onEnableAllToggled);
    connect(checkUpdatesButton, &QAbstractButton::clicked, this, [this] {
        // updateFound reports fill this map one jar at a time during the check; without clearing
        // it, entries from the previous check would mix with the new ones.
        updates.clear();
        applyUpdatesButton->hide();
        // The check asks the platform about every jar and takes seconds: the
        // page shows it is at work until the answer comes.
        checkUpdatesButton->setEnabled(false);
        checkUpdatesButton->setText(QStringLiteral("正在检查…"));
        // The status line is shared by both views, so this text is written only while the
        // installed view is the one on show.
        if (viewStack->currentIndex() == 1)
            statusLabel->setText(QStringLiteral("正在检查模组更新…"));
        ModManager::instance()->checkUpdates();
    });
    connect(applyUpdatesButton, &QAbstractButton::clicked, this, &ModsPage::onApplyUpdates);
}

// Joins the manager's and the folder's signals to the page. Search reports carry a request id that
// the slots compare with reqId, because an answer to a search given up meanwhile can still arrive.
void ModsPage::connectManager()
{
    ModManager* m = ModManager::instance();
    connect(m, &ModManager::modpackInstalled, this, &ModsPage::onModpackInstalled);
    connect(m, &ModManager::searchFinishedEx, this, &ModsPage::onSearchFinished);
    connect(m, &ModManager::searchFailedEx, this, &ModsPage::onSearchFailed);
    // Counts follow the folder: a delete, switch or install here changes them
    // at once (the folder, made first, has marked its listing stale by
    // then), and jars that arrive any other way (copied in by the player)
    // once the folder reports them.
    ModsFolder* folder = ModsFolder::instance();
    connect(m, &ModManager::localModsChanged, this, &ModsPage::updateInstalledCounts);
    connect(folder, &ModsFolder::changed, this, &ModsPage::onModsFolderChanged);
    connect(m, &ModManager::installStage, this, &ModsPage::onInstallStage);
    connect(m, &ModManager::installProgress, this, &ModsPage::onInstallProgress);
    connect(m, &ModManager::installFinished, this, &ModsPage::onInstallFinished);
    connect(m, &ModManager::iconReady, this, &ModsPage::onIconReady);
    // Gathers by file name, so a second report for the same jar replaces the first. The slot for
    // updateCheckFinished runs once the gathering is over.
    connect(m, &ModManager::updateFound, this,
            [this](const QString& fileName, const QString& version) { updates.insert(fileName, version); });
    connect(m, &ModManager::updateCheckFinished, this, &ModsPage::onUpdateCheckFinished);
    connect(m, &ModManager::updatesApplied, this, &ModsPage::onUpdatesApplied);
}

// Switches tab, and category with it when the tab stands for one. The installed tab leaves
// category, results and searched alone, so going from mods to installed and back to mods shows the
// same cards again without a new search.
void ModsPage::setCategory(int index)
{
    index = qBound(0, index, kInstalledTab);
    if (index < kInstalledTab && category != QLatin1String(kCategories[index].key)) {
        category = QString::fromLatin1(kCategories[index].key);
        // Cleared before rebuildGrid, which picks its text for an empty grid by this flag: the
        // list is then announced as being prepared, not as having no match.
        searched = false;
        results.clear();
        searchBox->clear();
        searchBox->setPlaceholderText(QString::fromUtf8(kCategories[index].placeholder));
        rebuildGrid();
    }
    // Taken from category, not from index, since the installed tab has no row in the table; there
    // the button keeps the folder of the category chosen last.
    folderButton->setText(QString::fromUtf8(rowOf(category).folderText));
    updateFilterSummary();
    loaderCombo->setVisible(category == QLatin1String("mod") || category == QLatin1String("modpack"));
    selectTab(index);
    if (index == kInstalledTab) {
        // Read first, so that the count and rows below come from the folder as it is now. If the
        // listing differs, changed is emitted inside this call and onModsFolderChanged runs while
        // the old view is still up; that is why the status text is set here as well.
        ModsFolder::instance()->recheck();
        statusLabel->setText(installedCountText());
        reloadInstalled();
        viewStack->setCurrentIndex(1);
        return;
    }
    // True results of this category are kept; a search runs for a new category, after a change of
    // platform, or when the first search failed.
    if (!searched)
        search();
    viewStack->setCurrentIndex(0);
}

void ModsPage::selectTab(int index)
{
    // Qt does not evaluate style sheet rules again when a widget's properties change, so each tab
    // is unpolished and polished to take on the look of its new kind.
    for (int i = 0; i < tabs.size(); ++i) {
        TesselButton* tab = tabs[i];
        tab->setKind(i == index ? TesselButton::SegOn : TesselButton::Seg);
        tab->style()->unpolish(tab);
        tab->style()->polish(tab);
        tab->update();
    }
}

void ModsPage::setSource(const QString& key)
{
    // Reduces the key to one of two spellings that the rest of the page compares exactly:
    // "CurseForge" becomes "curseforge", and anything else, an empty key included, becomes
    // "modrinth".
    const QString normal =
        key.compare(QLatin1String("curseforge"), Qt::CaseInsensitive) == 0 ? QStringLiteral("curseforge") : QStringLiteral("modrinth");
    if (normal == source)
        return;
    source = normal;
    const bool curse = source == QLatin1String("curseforge");
    // The mirror offers no modpack installs, so its modpack tab stays shut.
    tabs[1]->setEnabled(!curse);
    tabs[1]->setToolTip(curse ? QStringLiteral("CurseForge 整合包暂未接入，请切回 Modrinth") : QString());
    // The results belong to the platform just left. With this flag down, the next setCategory to a
    // category tab searches again even if the category is the same.
    searched = false;
    results.clear();
    total = 0;
    // The tab shut above cannot stay chosen. setCategory moves to mods and, with searched cleared,
    // starts the search itself; without the return a second one would follow.
    if (curse && category == QLatin1String("modpack")) {
        setCategory(0);
        return;
    }
    // While the installed view is up no search is made here; setCategory makes it when the player
    // goes back to a category tab.
    if (viewStack->currentIndex() == 0 && isVisible())
        search();
}

// Read afresh from the combos for each request and for the header text, so the filter shown and
// the filter sent come from the same place. Outside the mod category the loader stays unset,
// whatever the combo holds.
ModFilter ModsPage::currentFilter() const
{
    ModFilter f;
    f.gameVersion = gameVerCombo->currentData().toString();
    if (category == QLatin1String("mod"))
        f.loader = loaderCombo->currentData().toString();
    f.source = source;
    return f;
}

// Starts a new result list from its first page and replaces the grid with a loading block. It may
// be called while another search runs: the new reqId makes the slots drop the older answer, so
// nothing needs cancelling.
void ModsPage::search()
{
    // Network work waits for the page to be seen once.
    if (!shownOnce) {
        // However many calls come before the page is first shown, they leave this one flag, and
        // showEvent makes a single search with the filters as they are then.
        searchOnShow = true;
        return;
    }
    loadingMore = false;
    offset = 0;
    loading = true;
    // Stays false until an answer gives the new total, so scrolling cannot ask for a second page
    // before the first has come.
    hasMore = false;
    // Every tab names its own kind of content.
    const QString word = QString::fromUtf8(rowOf(category).word);
    statusLabel->setText(QStringLiteral("正在加载%1…").arg(word));
    showLoading(QStringLiteral("正在从 %1 拉取%2…")
                    .arg(source == QLatin1String("curseforge") ? QStringLiteral("CurseForge") : QStringLiteral("Modrinth"),
                         QString::fromUtf8(rowOf(category).word)));
    // Stored when the call returns; from then on only reports with this id are accepted by
    // onSearchFinished and onSearchFailed.
    reqId = ModManager::instance()->search(searchBox->text().trimmed(), 0, kPageSize, category, currentFilter());
}

// Empties the grid for the next content. takeAt hands over the layout item but not its widget, so
// both are disposed of separately.
void ModsPage::clearGrid()
{
    while (QLayoutItem* item = resultsGrid->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Hidden at once, deleted later: the call can come from a signal of one of these very
            // widgets, as when the retry button of the failure notice starts search(), and that
            // widget must outlive its own signal.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    // QGridLayout keeps its rows and their stretch after the items are gone. A stretch left on a
    // middle row would tear a gap into the next set of cards.
    for (int r = 0; r < resultsGrid->rowCount(); ++r)
        resultsGrid->setRowStretch(r, 0);
    iconLabels.clear();
}

void ModsPage::showLoading(const QString& text)
{
    clearGrid();
    auto* block = new LoadingBlock(text, 34, resultsGrid->parentWidget());
    block->setObjectName(QStringLiteral("modLoading"));
    resultsGrid->addWidget(block, 0, 0, 1, 2);
    // The empty row below takes the spare height, which keeps the block at the top of the page.
    resultsGrid->setRowStretch(1, 1);
}

void ModsPage::onLoadMoreTrigger(int value)
{
    QScrollBar* bar = resultsScroll->verticalScrollBar();
    // Fires within 24 px of the end: with a maximum of 1000, from 976 on. The first test is needed
    // because a grid that fits has a maximum of 0, and any position would then count as the end.
    if (bar->maximum() > 0 && value >= bar->maximum() - 24)
        loadMore();
}

// Asks for the next page below the cards on show. The guards matter because scrolling near the end
// calls this many times; one request at a time is let through.
void ModsPage::loadMore()
{
    if (loading || !hasMore || loadingMore)
        return;
    // Moved on before the answer is known, giving 24, 48 and so on. A failure needs no step back,
    // since its notice offers search(), which begins at 0 again.
    offset += kPageSize;
    loading = true;
    loadingMore = true;
    statusLabel->setText(QStringLiteral("正在加载更多%1…").arg(QString::fromUtf8(rowOf(category).word)));
    auto* block = new LoadingBlock(QStringLiteral("正在加载更多…"), 22, resultsGrid->parentWidget());
    block->setObjectName(QStringLiteral("modLoadingMore"));
    // The first free row below the cards, rounded up for an odd number: 24 cards fill rows 0 to 11
    // and the block goes to row 12, 25 cards put it in row 13. appendCards finds it again by the
    // object name set above.
    resultsGrid->addWidget(block, (results.size() + 1) / 2, 0, 1, 2);
    reqId = ModManager::instance()->search(searchBox->text().trimmed(), offset, kPageSize, category, currentFilter());
}

// Takes both first and further pages; loadingMore tells which one was asked for. A report whose id
// is not the latest is dropped before it can touch any state.
void ModsPage::onSearchFinished(int id, const QList<ModHit>& hits, int tot)
{
    if (id != reqId)
        return;
    total = tot;
    searched = true;
    loading = false;
    // Worked out before the list and the flag change below. before is the index of the first new
    // hit, where appendCards starts.
    const bool more = loadingMore && !results.isEmpty();
    const int before = results.size();
    if (loadingMore)
        results.append(hits);
    else
        results = hits;
    loadingMore = false;
    // Judged by the platform's total: with 60 hits, paging goes on after 24 and 48 and ends at 60.
    hasMore = results.size() < total;
    // 9999 is shown as it is; from 10000 on the text is "10000+".
    const QString count = total < 10000 ? QString::number(total) : QStringLiteral("10000+");
    statusLabel->setText(QStringLiteral("找到 %1 个%2").arg(count, QString::fromUtf8(rowOf(category).word)));
    if (more)
        appendCards(before);
    else
        rebuildGrid();
}

// A further page of hits: the cards already shown stay, the loading block
// goes and the new cards follow (rebuilding all of them cost more each page).
void ModsPage::appendCards(int from)
{
    // Runs backwards, because takeAt moves the later items down by one and a forward loop would
    // skip the next.
    for (int i = resultsGrid->count() - 1; i >= 0; --i) {
        QWidget* w = resultsGrid->itemAt(i)->widget();
        if (w && w->objectName() == QLatin1String("modLoadingMore")) {
            delete resultsGrid->takeAt(i);
            w->hide();
            w->deleteLater();
        }
    }
    // The row that held the spare height now lies among the cards: with 24 hits it was row 13, and
    // a second page fills rows 12 to 23.
    for (int r = 0; r < resultsGrid->rowCount(); ++r)
        resultsGrid->setRowStretch(r, 0);
    // Placement goes by the index in the whole list, not in the page, so an odd count is filled
    // up: if 25 cards were shown, the new card 25 goes to row 12, column 1, beside card 24.
    for (int i = from; i < results.size(); ++i)
        resultsGrid->addWidget(makeHitCard(results.at(i)), i / 2, i % 2);
    resultsGrid->setRowStretch(results.size() / 2 + 1, 1);
}

// Draws the whole grid from results. An empty list has two meanings, told apart by searched:
// nothing matched, or no answer has come yet.
void ModsPage::rebuildGrid()
{
    clearGrid();
    QWidget* host = resultsGrid->parentWidget();
    if (results.isEmpty()) {
        const QString word = QString::fromUtf8(rowOf(category).word);
        auto* empty = new QLabel(searched ? QStringLiteral("没有找到匹配的%1，换个关键词试试").arg(word)
                                          : QStringLiteral("正在准备%1列表…").arg(word),
                                 host);
        empty->setObjectName(QStringLiteral("modEmpty"));
        empty->setFont(uiFont(12, 50));
        empty->setStyleSheet(QStringLiteral("color:%1;padding:40px;").arg(themedTextColor(QStringLiteral("#8A8A8A")))
                             + cssFont(12, 50));
        empty->setAlignment(Qt::AlignCenter);
        resultsGrid->addWidget(empty, 0, 0, 1, 2);
        resultsGrid->setRowStretch(1, 1);
        return;
    }
    for (int i = 0; i < results.size(); ++i)
        resultsGrid->addWidget(makeHitCard(results.at(i)), i / 2, i % 2);
    // A row past the last card for odd and even counts alike: 5 cards end in row 2 and the stretch
    // goes to row 3, 6 cards also end in row 2 and it goes to row 4.
    resultsGrid->setRowStretch(results.size() / 2 + 1, 1);
}

// Ends the request without setting searched, so after a failed first search choosing the tab again
// tries anew. The id test keeps the failure of an abandoned search from wiping the results of the
// current one.
void ModsPage::onSearchFailed(int id, const QString& error)
{
    if (id != reqId)
        return;
    loading = false;
    loadingMore = false;
    // The search has ended: the status line says so, and the reason with a
    // way to try again stays on the page after the toast has gone.
    const QString word = QString::fromUtf8(rowOf(category).word);
    statusLabel->setText(QStringLiteral("%1加载失败").arg(word));
    showToast(this, QStringLiteral("搜索失败：") + error, ToastError, 2800);
    // Removes the loading block and, when a further page failed, the cards of the earlier pages
    // too; the retry starts from the first page, so nothing has to be joined to them.
    clearGrid();
    auto* notice = new StateNotice(QStringLiteral("没拉取到%1列表：%2").arg(word, error), QStringLiteral("重试"),
                                   StateNotice::Failure, resultsGrid->parentWidget());
    notice->setObjectName(QStringLiteral("modFailed"));
    notice->label()->setFont(uiFont(12, 50));
    connect(notice, &StateNotice::triggered, this, &ModsPage::search);
    resultsGrid->addWidget(notice, 0, 0, 1, 2);
    resultsGrid->setRowStretch(1, 1);
}

// Brings the page in line with the configured launch version: filters, warning bar, installed rows
// and results. Called on construction and after Fabric was installed from the warning bar.
void ModsPage::refresh()
{
    const RiviviziConfig& config = RiviviziConfig::instance();
    const QString lastVersion = config.lastVersion;
    // The filters follow a new launch version. Otherwise they stay as the
    // player set them: the results on show were searched with them, and a
    // refresh after an install that put the combos back would leave the
    // combos saying one thing and the results another.
    const QString launch = lastVersion + QLatin1Char('\n') + config.lastLoader;
    if (filtersLaunch != launch) {
        filtersLaunch = launch;
        // Without the blockers, each combo set here would run filterChosen and start a search of
        // its own, before the one this method may make at its end.
        const QSignalBlocker a(gameVerCombo);
        const QSignalBlocker b(loaderCombo);
        // A version the combo does not list gives -1, which qMax turns into 0, the entry for all
        // versions. The loader below works the same way.
        gameVerCombo->setCurrentIndex(qMax(0, indexOfData(gameVerCombo, util::baseVersionId(lastVersion))));
        loaderCombo->setCurrentIndex(qMax(0, indexOfData(loaderCombo, config.lastLoader)));
    }
    updateFilterSummary();
    updateVanillaWarning();
    reloadInstalled();
    // Results already fetched for this launch version are kept. After a failed search searched is
    // still false, so the next refresh searches again although the version is the same.
    if (searched && searchedVersion == lastVersion)
        return;
    searchedVersion = lastVersion;
    searched = false;
    results.clear();
    search();
}

// The header names the filter the results are searched with: the combos'
// choice, the loader only where the search uses it.
void ModsPage::updateFilterSummary()
{
    const ModFilter filter = currentFilter();
    filterSummary->setText(QStringLiteral("筛选：")
                           + (filter.gameVersion.isEmpty() ? QStringLiteral("全部版本") : filter.gameVersion)
                           + QStringLiteral(" · ")
                           + (filter.loader.isEmpty() ? QStringLiteral("全部加载器") : filter.loader.toUpper()));
}

// Shows the mods matching a text, as when a node of the dependency graph is clicked. The tab is
// changed first, because setCategory clears the search box when the category changes and would
// wipe the text.
void ModsPage::searchFor(const QString& text)
{
    setCategory(0);
    {
        // Keeps textChanged from starting the debounce timer, which would repeat the same search
        // 400 ms later. If setCategory has just begun a search, the call below replaces its reqId
        // and that answer is ignored.
        const QSignalBlocker block(searchBox);
        searchBox->setText(text);
    }
    search();
}

QString ModsPage::installedCountText()
{
    return QStringLiteral("已安装 %1 个模组").arg(folderListing().size());
}

void ModsPage::updateInstalledCounts()
{
    // In the results view the status line tells of the search, so the count is not written over
    // it. The warning bar sits above both views and is updated in either case.
    if (viewStack->currentIndex() == 1)
        statusLabel->setText(installedCountText());
    updateVanillaWarning();
}

// Counts and rows are refreshed together, so the status line and the installed list do not
// describe different states of the folder.
void ModsPage::onModsFolderChanged()
{
    updateInstalledCounts();
    reloadInstalled();
}

void ModsPage::updateVanillaWarning()
{
    const QString lastVersion = RiviviziConfig::instance().lastVersion;
    const int count = folderListing().size();
    // Needs both a launch version without a loader suffix and at least one mod in the folder.
    // Deleting the last mod or switching to a loader version therefore hides the bar at the next
    // update.
    const bool show = !util::hasLoaderSuffix(lastVersion) && count > 0;
    if (show) {
        warnLabel->setText(QStringLiteral("当前启动版本 %1 是原版，mods 里的 %2 个模组不会加载").arg(lastVersion).arg(count));
        warnLabel->setToolTip(QStringLiteral("点右侧安装 Fabric 后，启动版本会自动切到带加载器的版本"));
    }
    warnBar->setVisible(show);
}

void ModsPage::installFabricAndSwitch()
{
    const QString before = RiviviziConfig::instance().lastVersion;
    QString chosen;
    // Stops when ensure reports no success or the chosen version is the one already in use; there
    // is then nothing to refresh or announce.
    if (!modsupport::ensure(this, before, &chosen, modsupport::Purpose::Switch) || chosen == before)
        return;
    // Reads the launch version from the configuration again, so the filters and the warning bar
    // are up to date before modsChanged tells others.
    refresh();
    emit modsChanged();
    showToast(this, QStringLiteral("已切换到 %1，模组会被加载").arg(chosen), ToastSuccess, 2800);
}

// Has to run before the dialog is shown, while the window it was opened from is still the active
// one, and uses the size the dialog has by then. A frame at x = 100, 1200 wide, puts an 800 wide
// dialog at x = 300. With no active window the position is left alone.
void ModsPage::centreOnActiveWindow(QWidget* dialog)
{
    if (QWidget* active = QApplication::activeWindow()) {
        const QRect frame = active->frameGeometry();
        dialog->move(frame.x() + (frame.width() - dialog->width()) / 2, frame.y() + (frame.height() - dialog->height()) / 2);
    }
}

// The dialog has no parent, so WA_DeleteOnClose is what frees it. It is shown with show(), which
// returns at once, and the page stays usable beside it.
void ModsPage::openGraph()
{
    auto* dialog = new ModGraphDialog(ModManager::modsDir());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &ModGraphDialog::nodeClicked, this, [this, dialog](const QString& modid, const QString&) {
        // With WA_DeleteOnClose, close() deletes by deleteLater, so the dialog still exists until
        // this handler, run from its own signal, has returned.
        dialog->close();
        searchFor(modid);
    });
    centreOnActiveWindow(dialog);
    graphDialog = dialog;
    dialog->show();
    // Without a window manager to hand it the keyboard, Escape would still
    // go to the main window.
    dialog->raise();
    dialog->activateWindow();
}

void ModsPage::openTranslate()
{
    // Made without a parent like the graph dialog, and likewise freed by closing it.
    auto* dialog = new ModTranslateDialog(ModManager::modsDir());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    centreOnActiveWindow(dialog);
    translateDialog = dialog;
    dialog->show();
}

void ModsPage::openFolder()
{
    // Follows category, so on the installed tab it is the folder of the category chosen last, in
    // line with the button's text.
    const QString folder = ModManager::folderFor(category);
    util::ensureDir(folder);
    // The outcome of ensureDir is judged by looking at the path itself, so the desktop is asked to
    // open it only when a folder is really there.
    if (QFileInfo(folder).isDir()) {
        openWithDesktop(folder, this);
        return;
    }
    // Something else sits where the folder belongs (a file named "mods").
    showToast(this, QStringLiteral("无法打开 %1：同名的文件挡住了文件夹").arg(QDir::toNativeSeparators(folder)), ToastWarning,
              3600);
}
