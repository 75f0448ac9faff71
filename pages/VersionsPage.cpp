/*
 * Shows the installed and the downloadable game versions as rows and lets the player install,
 * complete, select and delete them. Filters, batch mode and the ends of installs and repairs lead
 * to rebuildList, which throws the rows away and makes new ones from the manifest and the folders
 * on disk. State that must outlive a row is therefore kept in members such as selected, repairs
 * and visibleLimit, not in widgets. An install is followed through a token that maps to its toast,
 * a repair through an id that maps to its version. Changes to the current version or to the files
 * are announced with versionChanged.
 */
#include "pages/VersionsPage.h"

#include "foundation/RiviviziConfig.h"
#include "foundation/Util.h"
#include "game/VersionCompleteness.h"
#include "game/VersionManager.h"
#include "pages/IntegrityDialog.h"
#include "pages/TransferText.h"
#include "pages/VersionFolderRemoval.h"
#include "ui/Badge.h"
#include "ui/Card.h"
#include "ui/LabelMaker.h"
#include "ui/LineIcon.h"
#include "ui/LineIconMaker.h"
#include "ui/MessageBox.h"
#include "ui/LoadingBlock.h"
#include "ui/SmoothBar.h"
#include "ui/StateNotice.h"
#include "ui/TesselButton.h"
#include "ui/TesselCheck.h"
#include "ui/TesselComboBox.h"
#include "ui/Theme.h"
#include "ui/ThemeRoles.h"
#include "ui/Toast.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace {

TesselButton* headerButton(const QString& text, int icon, QWidget* parent)
{
    auto* button = new TesselButton(text, TesselButton::Ghost, parent);
    button->setFixedHeight(32);
    button->setIcon(lineIcon(icon, themeColor(ThemeRole::TextDim), 15));
    button->setIconSize(QSize(15, 15));
    return button;
}

} // namespace

// inherits also matches subclasses, so a TesselComboBox gets the QComboBox selector; other inputs
// are treated as line edits. A widget's own sheet outranks those of its ancestors and the
// application, so a min-height set there can't stretch an input past its fixed height.
void VersionsPage::keepFixedHeight(QWidget* input)
{
    const char* type = input->inherits("QComboBox") ? "QComboBox" : "QLineEdit";
    input->setStyleSheet(QStringLiteral("%1{min-height:0px;}").arg(QLatin1String(type)));
}

// buildUi comes first because refresh and the connected slots use its widgets. refresh comes last
// because it may start a manifest fetch, whose result signals need their slots connected by then.
VersionsPage::VersionsPage(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("page"));
    buildUi();
    VersionManager* vm = VersionManager::instance();
    connect(vm, &VersionManager::manifestReady, this, &VersionsPage::onManifestReady);
    connect(vm, &VersionManager::manifestFailed, this, &VersionsPage::onManifestFailed);
    connect(vm, &VersionManager::stageChanged, this, &VersionsPage::onStageChanged);
    connect(vm, &VersionManager::installProgress, this, &VersionsPage::onInstallProgress);
    // An install that left files behind ends as a warning, not a success;
    // its installFinished then finds the toast already finished.
    connect(vm, &VersionManager::installIncomplete, this, [this](const QString&, const QString& message, int token) {
        if (const int toast = installToasts.take(token))
            finishToast(toast, message, ToastWarning);
    });
    connect(vm, &VersionManager::installFinished, this, &VersionsPage::onInstallFinished);
    connect(vm, &VersionManager::repairEnded, this, &VersionsPage::onRepairEnded);
    refresh();
}

QString VersionsPage::typeLabel(const QString& type)
{
    static const QHash<QString, QString> names{
        {QStringLiteral("release"), QStringLiteral("正式版")},
        {QStringLiteral("snapshot"), QStringLiteral("快照")},
        {QStringLiteral("old_beta"), QStringLiteral("远古 Beta")},
        {QStringLiteral("old_alpha"), QStringLiteral("远古 Alpha")},
        {QStringLiteral("fabric"), QStringLiteral("Fabric")},
        {QStringLiteral("quilt"), QStringLiteral("Quilt")},
        {QStringLiteral("legacyfabric"), QStringLiteral("Legacy Fabric")},
        {QStringLiteral("forge"), QStringLiteral("Forge")},
        {QStringLiteral("neoforge"), QStringLiteral("NeoForge")},
        {QStringLiteral("optifine"), QStringLiteral("OptiFine")},
        {QStringLiteral("liteloader"), QStringLiteral("LiteLoader")},
    };
    // A type without an entry is shown as its raw string, so a new kind of version still gets a
    // label.
    return names.value(type, type);
}

// The id is looked at as well as the type: one containing "-fabric-" gives "fabric" even if its
// type is "release". The type test is a substring match, so "legacyfabric" also becomes "fabric".
// A version without a known loader gives a null string.
QString VersionsPage::loaderForVersion(const QString& id, const QString& type)
{
    if (id.contains(QLatin1String("-fabric-")) || type.contains(QLatin1String("fabric")))
        return QStringLiteral("fabric");
    if (id.contains(QLatin1String("-quilt-")) || type == QLatin1String("quilt"))
        return QStringLiteral("quilt");
    static const QStringList named{QStringLiteral("forge"), QStringLiteral("neoforge"), QStringLiteral("optifine"),
                                   QStringLiteral("liteloader")};
    return named.contains(type) ? type : QString();
}

void VersionsPage::buildUi()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(24, 20, 24, 18);
    root->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->addStretch();
    batchButton = headerButton(QStringLiteral("批量管理"), LineIcon::Grid, this);
    batchButton->setObjectName(QStringLiteral("versionsBatch"));
    auto* integrityButton = headerButton(QStringLiteral("检测完整性"), LineIcon::Check, this);
    integrityButton->setObjectName(QStringLiteral("versionsIntegrity"));
    auto* openButton = headerButton(QStringLiteral("打开目录"), LineIcon::Folder, this);
    openButton->setObjectName(QStringLiteral("versionsOpenFolder"));
    auto* reloadButton = headerButton(QStringLiteral("刷新清单"), LineIcon::Refresh, this);
    reloadButton->setObjectName(QStringLiteral("versionsReload"));
    header->addWidget(batchButton);
    header->addWidget(integrityButton);
    header->addWidget(openButton);
    header->addSpacing(8);
    header->addWidget(reloadButton);
    root->addLayout(header);

    auto* filters = new QHBoxLayout;
    filters->setSpacing(10);
    search = new QLineEdit(this);
    search->setObjectName(QStringLiteral("verSearch"));
    search->setFixedHeight(34);
    search->setClearButtonEnabled(true);
    search->setMaximumWidth(300);
    search->setTextMargins(4, 0, 4, 0);
    search->setPlaceholderText(QStringLiteral("搜索版本号，例如 1.20.1"));
    keepFixedHeight(search);
    typeFilter = new TesselComboBox(this);
    typeFilter->setObjectName(QStringLiteral("verTypeFilter"));
    typeFilter->setFixedSize(120, 34);
    keepFixedHeight(typeFilter);
    typeFilter->addItems({QStringLiteral("全部版本"), QStringLiteral("正式版"), QStringLiteral("快照")});
    countLabel = makeLabel(QString(), 11, 50, QStringLiteral("#8A8A8A"));
    countLabel->setObjectName(QStringLiteral("tiny"));
    filters->addWidget(search);
    filters->addWidget(typeFilter);
    filters->addStretch();
    filters->addWidget(countLabel);
    root->addLayout(filters);

    batchBar = new QWidget(this);
    batchBar->setObjectName(QStringLiteral("versionsBatchBar"));
    batchBar->setAttribute(Qt::WA_StyledBackground, true);
    batchBar->setStyleSheet(QStringLiteral("QWidget{background:%1;border-radius:12px;}").arg(tonalFill().name()));
    auto* batchLayout = new QHBoxLayout(batchBar);
    batchLayout->setContentsMargins(14, 8, 10, 8);
    batchLayout->setSpacing(10);
    batchLabel = new QLabel(batchBar);
    batchLabel->setFont(uiFont(12, 63));
    const QColor batchText = themeDark ? mixColor(accent(), QColor(QStringLiteral("#FFFFFF")), 0.55) : accent().darker(165);
    batchLabel->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(batchText.name()));
    auto* allButton = new TesselButton(QStringLiteral("全选"), TesselButton::Ghost, batchBar);
    allButton->setObjectName(QStringLiteral("versionsSelectAll"));
    allButton->setFixedHeight(28);
    deleteSelectedButton = new TesselButton(QStringLiteral("删除所选"), TesselButton::Danger, batchBar);
    deleteSelectedButton->setObjectName(QStringLiteral("versionsDeleteSelected"));
    deleteSelectedButton->setFixedHeight(28);
    auto* leaveButton = new TesselButton(QStringLiteral("退出批量"), TesselButton::Ghost, batchBar);
    leaveButton->setObjectName(QStringLiteral("versionsLeaveBatch"));
    leaveButton->setFixedHeight(28);
    batchLayout->addWidget(batchLabel);
    batchLayout->addStretch(1);
    batchLayout->addWidget(allButton);
    batchLayout->addWidget(deleteSelectedButton);
    batchLayout->addWidget(leaveButton);
    batchBar->hide();
    root->addWidget(batchBar);

    progressBar = new SmoothBar(this);
    progressBar->setObjectName(QStringLiteral("versionsProgress"));
    progressBar->hide();
    root->addWidget(progressBar);

    buildLoaderCard(root);
    buildServerCard(root);

    scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("versionsScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Created without a parent because setWidget below hands it to the scroll area, which then
    // owns it.
    listContainer = new QWidget;
    listContainer->setObjectName(QStringLiteral("versionsList"));
    listLayout = new QVBoxLayout(listContainer);
    listLayout->setContentsMargins(0, 0, 6, 0);
    listLayout->setSpacing(5);
    listLayout->addStretch();
    scroll->setWidget(listContainer);
    root->addWidget(scroll, 1);

    // A new query or type starts again at 60 rows, so a limit raised by the load-more button
    // doesn't carry over to another search. The connections are made after addItems, so the combo
    // box choosing its first entry while it is filled doesn't cause a rebuild.
    auto resetLimit = [this] {
        visibleLimit = 60;
        rebuildList();
    };
    connect(search, &QLineEdit::textChanged, this, resetLimit);
    connect(typeFilter, QOverload<int>::of(&QComboBox::currentIndexChanged), this, resetLimit);
    connect(batchButton, &QAbstractButton::clicked, this, [this] { setBatchMode(!batchMode); });
    connect(allButton, &QAbstractButton::clicked, this, &VersionsPage::selectAll);
    connect(deleteSelectedButton, &QAbstractButton::clicked, this, &VersionsPage::deleteSelected);
    connect(leaveButton, &QAbstractButton::clicked, this, [this] { setBatchMode(false); });
    connect(integrityButton, &QAbstractButton::clicked, this, &VersionsPage::openIntegrityCheck);
    connect(openButton, &QAbstractButton::clicked, this, &VersionsPage::openVersionsFolder);
    connect(reloadButton, &QAbstractButton::clicked, this, &VersionsPage::reloadManifest);
}

// Writes the list in a fixed order: installed rows, manifest rows that aren't installed, the
// load-more button, then a failure or loading block. The search text applies to both kinds of row,
// the type filter only to manifest rows, so an installed version stays listed under any type.
void VersionsPage::rebuildList()
{
    if (!listLayout)
        return;
    const QString query = search ? search->text().trimmed() : QString();
    // The scroll position is kept only while the query is the same, as after an install or a
    // change of type. Results of a new search start at the top.
    const int keepScroll = (query == lastQuery && scroll) ? scroll->verticalScrollBar()->value() : 0;
    lastQuery = query;

    // takeAt gives up the layout item but not its widget, so both need freeing. The widget goes
    // through deleteLater because a button inside the list may be the one whose click started this
    // rebuild; hiding it keeps it off the screen until the event loop deletes it.
    while (QLayoutItem* item = listLayout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    // The entries point into the widgets just scheduled for deletion. They have to go before
    // makeVersionRow appends new ones and before markCurrentVersion walks the list again.
    rows.clear();

    // The numbers follow the order of addItems in buildUi: 0 is everything, 1 releases, 2
    // snapshots. Reordering the entries there means changing the tests here. Old beta and alpha
    // versions pass only under 0.
    const int filter = typeFilter ? typeFilter->currentIndex() : 0;
    QList<VersionInfo> filtered;
    for (const VersionInfo& v : manifest) {
        if (!query.isEmpty() && !v.id.contains(query, Qt::CaseInsensitive))
            continue;
        if (filter == 1 && v.type != QLatin1String("release"))
            continue;
        if (filter == 2 && v.type != QLatin1String("snapshot"))
            continue;
        filtered.append(v);
    }

    // Every listed folder gets a row; only those with every file the launch
    // needs count as installed.
    const QList<VersionInfo> installed = VersionManager::localVersions();
    // These are keyed by id, so two folders with the same id share one entry here although each
    // gets its own row below.
    QSet<QString> installedIds;
    QSet<QString> completeIds;
    QHash<QString, int> missing;
    for (const VersionInfo& v : installed) {
        installedIds.insert(v.id);
        const int lacking = versioncompleteness::check(v.id).missingCount();
        missing.insert(v.id, lacking);
        if (lacking == 0)
            completeIds.insert(v.id);
    }

    if (countLabel)
        countLabel->setText(QStringLiteral("共 %1 个版本 · 已安装 %2 个").arg(filtered.size()).arg(completeIds.size()));

    // Installed rows are never cut off but do use up the limit. With a limit of 60 and 12 of them
    // shown, 48 manifest rows follow; with 60 or more shown, none do.
    int shownInstalled = 0;
    for (const VersionInfo& v : installed) {
        if (!query.isEmpty() && !v.id.contains(query, Qt::CaseInsensitive))
            continue;
        listLayout->addWidget(makeVersionRow(v, true, missing.value(v.id)));
        ++shownInstalled;
    }
    int shownManifest = 0;
    for (const VersionInfo& v : filtered) {
        if (installedIds.contains(v.id))
            continue;
        if (shownInstalled + shownManifest >= visibleLimit)
            break;
        listLayout->addWidget(makeVersionRow(v, false));
        ++shownManifest;
    }
    if (shownManifest + installed.size() < filtered.size()) {
        auto* more = new TesselButton(QStringLiteral("加载更多版本"), TesselButton::Ghost, listContainer);
        more->setObjectName(QStringLiteral("versionsLoadMore"));
        more->setFixedHeight(34);
        connect(more, &QAbstractButton::clicked, this, [this] {
            // The query is unchanged, so the rebuild restores the scroll position and the extra
            // rows appear below what the player was looking at. The first click raises the limit
            // from 60 to 120.
            visibleLimit += 60;
            rebuildList();
        });
        listLayout->addWidget(more);
    }
    // Without a manifest the list below the installed rows is empty for a
    // reason: say it, and let the player ask again.
    if (manifest.isEmpty() && !manifestError.isEmpty()) {
        auto* notice = new StateNotice(QStringLiteral("版本清单获取失败：") + manifestError, QStringLiteral("重试"),
                                       StateNotice::Failure, listContainer);
        notice->setObjectName(QStringLiteral("versionsFailed"));
        connect(notice, &StateNotice::triggered, this, &VersionsPage::reloadManifest);
        listLayout->addWidget(notice);
    } else if (manifest.isEmpty() && manifestLoading) {
        // Starting a fetch clears manifestError, so during a retry this branch replaces the
        // failure notice above. Both are shown only while there is no manifest at all; an older
        // one stays listed instead.
        auto* block = new LoadingBlock(QStringLiteral("正在获取版本清单…"), 28, listContainer);
        block->setObjectName(QStringLiteral("versionsLoading"));
        listLayout->addWidget(block);
    }
    listLayout->addStretch();

    if (keepScroll > 0) {
        // The new rows aren't laid out yet, so the scroll bar's range is still out of date and
        // setValue would clamp to it. A zero timer waits for the event loop; the QPointer covers a
        // scroll area destroyed in the meantime.
        QPointer<QScrollArea> area = scroll;
        QTimer::singleShot(0, this, [area, keepScroll] {
            if (area)
                area->verticalScrollBar()->setValue(keepScroll);
        });
    }
}

// Makes one of three rows: installed with files missing, installed and complete, or available for
// download. The count in missing matters only for an installed version. Outside batch mode an
// installed row also registers its pill in rows, which lets markCurrentVersion update it later
// without a rebuild.
QWidget* VersionsPage::makeVersionRow(const VersionInfo& info, bool installed, int missing)
{
    auto* row = new QFrame(listContainer);
    row->setObjectName(QStringLiteral("subcard"));
    row->setAttribute(Qt::WA_StyledBackground, true);
    row->setFixedHeight(68);
    row->setProperty("versionId", info.id);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(14, 11, 14, 11);
    layout->setSpacing(12);

    if (batchMode && installed) {
        auto* check = new TesselCheck(row);
        check->setObjectName(QStringLiteral("verCheck_") + info.id);
        // The tick is restored from selected before the signal is connected, so a rebuild in batch
        // mode doesn't report it back as a choice by the player.
        check->setChecked(selected.contains(info.id));
        const QString id = info.id;
        connect(check, &QAbstractButton::toggled, this, [this, id](bool on) {
            if (on)
                selected.insert(id);
            else
                selected.remove(id);
            updateBatchBar();
        });
        layout->addWidget(check);
    }

    // The substring match gives "legacyfabric" the same icon and colour as "fabric". Quilt shares
    // the icon but has its own colour.
    const bool fabricLike = info.type.contains(QLatin1String("fabric")) || info.type == QLatin1String("quilt");
    const QString tileColour = info.type.contains(QLatin1String("fabric")) ? QStringLiteral("#6B3FB0")
                               : info.type == QLatin1String("quilt")      ? QStringLiteral("#8A5A2B")
                                                                          : QStringLiteral("#3E7F21");
    auto* tile = new QLabel(row);
    tile->setFixedSize(36, 36);
    tile->setAlignment(Qt::AlignCenter);
    tile->setStyleSheet(QStringLiteral("background:%1;border:1px solid %2;border-radius:9px;")
                            .arg(tileColour, QStringLiteral("rgba(255,255,255,0.75)")));
    tile->setPixmap(lineIcon(fabricLike ? LineIcon::Grid : LineIcon::Box, QColor(Qt::white), 18).pixmap(18, 18));
    layout->addWidget(tile);

    auto* texts = new QWidget(row);
    texts->setFixedWidth(252);
    auto* textLayout = new QVBoxLayout(texts);
    textLayout->setContentsMargins(0, 0, 0, 0);
    textLayout->setSpacing(3);
    // Cutting in the middle keeps both ends of a long id readable, where the game version and the
    // loader version tend to stand. The width must match that of texts above.
    const QString elided = QFontMetrics(uiFont(14, 63)).elidedText(info.id, Qt::ElideMiddle, 252);
    QLabel* title = makeLabel(elided, 14, 63, QStringLiteral("#FFFFFF"));
    title->setTextFormat(Qt::PlainText);
    // Tool tips switch to rich text when a string looks like markup, so the id is escaped here.
    // The label is set to plain text for the same reason.
    title->setToolTip(info.id.toHtmlEscaped());
    title->setObjectName(QStringLiteral("versionTitle"));
    const QString date = info.releaseTime.isValid() ? info.releaseTime.toString(QStringLiteral("yyyy-MM-dd"))
                                                    : QStringLiteral("未知日期");
    QLabel* sub = makeLabel(QStringLiteral("%1　·　%2").arg(typeLabel(info.type), date), 12, 50,
                            QStringLiteral("#8A8A8A"));
    sub->setTextFormat(Qt::PlainText);
    textLayout->addWidget(title);
    textLayout->addWidget(sub);
    layout->addWidget(texts);

    if (installed && missing > 0) {
        auto* badge = new Badge(QStringLiteral("未完成 · 缺 %1 个文件").arg(missing), themeColor(ThemeRole::Warning), row);
        badge->setObjectName(QStringLiteral("verIncomplete_") + info.id);
        layout->addWidget(badge);
        layout->addStretch();
        if (!batchMode) {
            // Chosen before it lost files: still what home starts, after the
            // repair its launch runs. Never offered as a choice.
            QLabel* pill = makeCurrentPill(info.id, row);
            // The null stands for the missing set-current button; markCurrentVersion checks for it
            // and switches only the pill.
            rows.append(RowEntry{info.id, pill, nullptr});
            pill->setVisible(info.id == RiviviziConfig::instance().lastVersion);
            layout->addWidget(pill);
        }
        auto* complete = new TesselButton(QStringLiteral("补全"), TesselButton::Secondary, row);
        complete->setObjectName(QStringLiteral("verComplete_") + info.id);
        complete->setFixedSize(82, 28);
        complete->setToolTip(QStringLiteral("下载这个版本缺少的文件"));
        const QString id = info.id;
        // A rebuild during a running repair creates a fresh button. Without this look into repairs
        // it would be enabled again and could start a second repair of the same version.
        if (std::find(repairs.cbegin(), repairs.cend(), id) != repairs.cend()) {
            complete->setEnabled(false);
            complete->setText(QStringLiteral("补全中"));
        }
        connect(complete, &QAbstractButton::clicked, this, [this, complete, id] { completeFromRow(complete, id); });
        layout->addWidget(complete);
    } else if (installed) {
        // This is an exact match, unlike the one for the tile: a "legacyfabric" version has the
        // fabric tile but the general installed badge.
        const bool fabricBadge = info.type == QLatin1String("fabric") || info.type == QLatin1String("quilt");
        auto* badge = fabricBadge ? new Badge(info.type.toUpper(), themeColor(ThemeRole::FabricText), row)
                                  : new Badge(QStringLiteral("已安装"), accent(), row);
        layout->addWidget(badge);
        layout->addStretch();

        QLabel* pill = makeCurrentPill(info.id, row);
        auto* setButton = new TesselButton(QStringLiteral("设为当前"), TesselButton::Secondary, row);
        setButton->setObjectName(QStringLiteral("verSetCurrent_") + info.id);
        setButton->setFixedSize(82, 28);
        setButton->setToolTip(QStringLiteral("把这一条设为当前版本"));
        connect(setButton, &QAbstractButton::clicked, this, [this, info] { setCurrent(info); });
        if (!batchMode) {
            // Both widgets are created and exactly one is visible, so changing the current version
            // only swaps visibility in the existing rows.
            rows.append(RowEntry{info.id, pill, setButton});
            const bool current = info.id == RiviviziConfig::instance().lastVersion;
            pill->setVisible(current);
            setButton->setVisible(!current);
            layout->addWidget(pill);
            layout->addWidget(setButton);
        } else {
            // Both are already children of the row but not in its layout. Left alone they would
            // appear with the row, unplaced in its top left corner.
            pill->hide();
            setButton->hide();
        }

    } else {
        layout->addStretch();
        auto* install = new TesselButton(QStringLiteral("安装"), TesselButton::Secondary, row);
        // onInstallProgress finds the button by this prefix and cuts the id back out of the name,
        // so the two places have to change together.
        install->setObjectName(QStringLiteral("installVer_") + info.id);
        install->setFixedSize(82, 30);
        install->setIcon(lineIcon(LineIcon::Download, themeColor(ThemeRole::TextPrimary), 13));
        install->setIconSize(QSize(13, 13));
        install->setStyleSheet(
            QStringLiteral("QPushButton{padding:0px;font-size:12px;border:0px;background:transparent;}"));
        const QString id = info.id;
        connect(install, &QAbstractButton::clicked, this, [this, install, id] { installFromRow(install, id); });
        layout->addWidget(install);
    }
    // Complete and incomplete versions alike can be deleted, in batch mode as well. Only a row for
    // a version that isn't installed goes without the button.
    if (installed) {
        auto* remove = new QPushButton(row);
        remove->setObjectName(QStringLiteral("verDelete_") + info.id);
        remove->setProperty("kind", QStringLiteral("win"));
        remove->setFixedSize(30, 30);
        remove->setIcon(lineIcon(LineIcon::Trash, themeColor(ThemeRole::TextMuted), 15));
        remove->setIconSize(QSize(15, 15));
        remove->setCursor(Qt::PointingHandCursor);
        remove->setToolTip(QStringLiteral("删除该版本"));
        connect(remove, &QAbstractButton::clicked, this, [this, info] { deleteOne(info); });
        layout->addWidget(remove);
    }
    return row;
}

QLabel* VersionsPage::makeCurrentPill(const QString& id, QWidget* row)
{
    auto* pill = new QLabel(QStringLiteral("当前版本"), row);
    pill->setObjectName(QStringLiteral("verCurrent_") + id);
    pill->setFont(uiFont(11, 63));
    pill->setAlignment(Qt::AlignCenter);
    // The same size as the set-current button it trades places with, so the rest of the row
    // doesn't shift.
    pill->setFixedSize(82, 28);
    pill->setStyleSheet(QStringLiteral("background:%1;color:%2;border-radius:13px;")
                            .arg(tonalFill().name(), tonalText().name()));
    pill->setToolTip(QStringLiteral("主界面的「启动游戏」启动的就是这个版本"));
    return pill;
}

// Brings the existing rows in line with the configured version without a rebuild, which leaves the
// scroll position and the clicked button alone. In batch mode rows is empty and nothing happens.
void VersionsPage::markCurrentVersion()
{
    const QString current = RiviviziConfig::instance().lastVersion;
    for (const RowEntry& entry : qAsConst(rows)) {
        if (entry.id.isEmpty())
            continue;
        const bool isCurrent = entry.id == current;
        if (entry.currentPill)
            entry.currentPill->setVisible(isCurrent);
        if (entry.setCurrentButton) {
            entry.setCurrentButton->setVisible(!isCurrent);
            entry.setCurrentButton->setEnabled(!isCurrent);
        }
    }
}

// Tries the manifest in memory, then the cached one, and goes to the network only when both are
// empty. manifestLoading stops repeated calls from starting a second fetch. A cached list counts
// as sufficient here; reloadManifest is the way to ask for a newer one.
void VersionsPage::ensureManifest()
{
    if (!manifest.isEmpty())
        return;
    manifest = VersionManager::cachedManifest();
    if (!manifest.isEmpty()) {
        rebuildList();
    } else if (!manifestLoading) {
        manifestLoading = true;
        manifestError.clear();
        VersionManager::instance()->fetchManifest();
    }
}

// The list is rebuilt even when the manifest hasn't changed, because the folders on disk may have.
// The loader versions are requested only while their combo box is empty, so frequent calls don't
// repeat that request.
void VersionsPage::refresh()
{
    ensureManifest();
    rebuildList();
    rebuildLoaderGameVersions();
    if (loaderVersionCombo && loaderVersionCombo->count() == 0)
        reloadFabricLoaders();
}

void VersionsPage::onManifestReady(const QList<VersionInfo>& versions)
{
    // The flags are settled before rebuildList because it reads them to choose between the loading
    // block and the failure notice.
    manifest = versions;
    manifestLoading = false;
    manifestError.clear();
    rebuildList();
}

void VersionsPage::onManifestFailed(const QString& error)
{
    manifestLoading = false;
    manifestError = error;
    showToast(this, QStringLiteral("版本清单获取失败：") + error, ToastError, 2800);
    // With an older manifest at hand its rows stay usable and the toast alone reports the error.
    // The list needs rebuilding only when it has to show the notice with the retry button.
    if (manifest.isEmpty())
        rebuildList();
}

// Fetches even if a manifest is loaded, and keeps the old one until the new one arrives. The
// rebuild at the end is for the empty list only, where the loading block takes the place of the
// failure notice.
void VersionsPage::reloadManifest()
{
    manifestLoading = true;
    manifestError.clear();
    showToast(this, QStringLiteral("正在获取版本清单…"), ToastInfo, 1800);
    VersionManager::instance()->fetchManifest();
    if (manifest.isEmpty())
        rebuildList();
}

void VersionsPage::openVersionsFolder()
{
    const QString dir = VersionManager::versionsDir();
    // The desktop can't open a folder that doesn't exist, so this has to come before openUrl.
    util::ensureDir(dir);
    QDesktopServices::openUrl(QUrl::fromLocalFile(dir));
}

void VersionsPage::openIntegrityCheck()
{
    IntegrityDialog dialog(this, RiviviziConfig::instance().lastVersion);
    dialog.exec();
}

// The button is changed at once so that a second click can't request the same install. It reads as
// queued until onInstallProgress sees the first data for this id's token.
void VersionsPage::installFromRow(TesselButton* button, const QString& id)
{
    if (button) {
        button->setEnabled(false);
        button->setText(QStringLiteral("排队中"));
    }
    VersionManager::instance()->installVanilla(id);
}

void VersionsPage::completeFromRow(TesselButton* button, const QString& id)
{
    if (button) {
        button->setEnabled(false);
        button->setText(QStringLiteral("补全中"));
    }
    // While the entry is stored, makeVersionRow draws the button for this version as busy.
    // onRepairEnded takes it out again under the same id.
    repairs.insert(VersionManager::instance()->repairVersion(id), id);
}

void VersionsPage::onRepairEnded(int repairId, bool ok, int, const QString& error)
{
    // take also ends the busy state, so it has to come before rebuildList. A repair id that wasn't
    // started from this page has no entry and is ignored.
    const QString id = repairs.take(repairId);
    if (id.isEmpty())
        return;
    // What the folder holds now decides, not what the repair listed: it
    // fetches a missing asset index, for one, but not a jar that a missing
    // parent description never named.
    const int lacking = versioncompleteness::check(id).missingCount();
    // An empty missing count wins over the reported result: a repair that ended with ok false
    // still counts as a success if nothing is lacking. Otherwise a failure with an error text is
    // shown as an error, and the remaining cases as a warning with the number of files left.
    if (lacking == 0)
        showToast(this, QStringLiteral("%1 已补全，可以启动了").arg(id), ToastSuccess, 2800);
    else if (!ok && !error.isEmpty())
        showToast(this, QStringLiteral("%1 补全未完成：%2（仍缺 %3 个文件）").arg(id, error).arg(lacking), ToastError, 4000);
    else
        showToast(this, QStringLiteral("%1 补全后仍缺 %2 个文件：版本描述里没有它们的下载地址").arg(id).arg(lacking), ToastWarning, 4000);
    rebuildList();
    emit versionChanged();
}

// The version and its loader are saved together, before versionChanged goes out, so a listener
// that reads the config finds the new pair. Choosing the version that is already current does
// nothing, not even a toast.
void VersionsPage::setCurrent(const VersionInfo& info)
{
    RiviviziConfig& config = RiviviziConfig::instance();
    if (config.lastVersion == info.id)
        return;
    config.lastVersion = info.id;
    config.lastLoader = loaderForVersion(info.id, info.type);
    config.save();
    showToast(this, QStringLiteral("当前版本已切换为 ") + info.id, ToastSuccess, 2800);
    markCurrentVersion();
    emit versionChanged();
}

void VersionsPage::deleteOne(const VersionInfo& info)
{
    if (!msg::confirm(this, QStringLiteral("删除版本"), QStringLiteral("确定删除版本 %1 吗？").arg(info.id),
                      QStringLiteral("版本目录会被整个删掉，存档和配置不受影响。"), QStringLiteral("删除"),
                      QStringLiteral("取消"), true))
        return;
    // A manifest row has no folder; the id then names the folder.
    const QString folder = info.folder.isEmpty() ? info.id : info.folder;
    // A failed removal doesn't end the method, since part of the folder may be gone already. The
    // cache and the list are renewed either way.
    if (!removeVersionFolder(VersionManager::versionsDir(), folder))
        showToast(this, QStringLiteral("删除失败：%1 的目录没能删掉").arg(info.id), ToastWarning, 2800);
    VersionManager::instance()->clearResolvedCache();
    // The call comes from a button in the row being deleted. Waiting for the event loop lets its
    // click handler finish before the list is rebuilt.
    QTimer::singleShot(0, this, &VersionsPage::refresh);
    emit versionChanged();
}

// batchMode is set before rebuildList because makeVersionRow reads it to decide between check
// boxes and the pill with its button. Leaving the mode drops the selection, so the next batch
// starts empty.
void VersionsPage::setBatchMode(bool on)
{
    batchMode = on;
    if (!on)
        selected.clear();
    if (batchButton)
        batchButton->setKind(on ? TesselButton::Secondary : TesselButton::Ghost);
    if (batchBar)
        batchBar->setVisible(on);
    rebuildList();
    updateBatchBar();
}

void VersionsPage::updateBatchBar()
{
    // The label and the delete button are created together with the bar, so this one check covers
    // all three.
    if (!batchBar)
        return;
    const int count = selected.size();
    batchLabel->setText(count > 0 ? QStringLiteral("已选 %1 个实例").arg(count) : QStringLiteral("勾选要删除的实例"));
    deleteSelectedButton->setEnabled(count > 0);
}

// Works as a toggle on distinct ids: with 5 installed and 2 selected the first click selects all
// 5, the next clears them. It takes the installed versions from disk, so those hidden by the
// current search are selected too.
void VersionsPage::selectAll()
{
    const QList<VersionInfo> installed = VersionManager::localVersions();
    QSet<QString> ids;
    for (const VersionInfo& v : installed)
        ids.insert(v.id);
    if (selected.size() == ids.size())
        selected.clear();
    else
        selected.unite(ids);
    rebuildList();
    updateBatchBar();
}

void VersionsPage::deleteSelected()
{
    if (selected.isEmpty())
        return;
    QStringList names = selected.values();
    // A set has no fixed order, so the names are sorted for a stable dialog. It lists at most 8:
    // with 11 selected, 8 names are followed by a line saying that 3 more exist.
    std::sort(names.begin(), names.end());
    QString detail = names.mid(0, 8).join(QLatin1Char('\n'));
    if (names.size() > 8)
        detail += QStringLiteral("\n… 还有 %1 个").arg(names.size() - 8);
    if (!msg::confirm(this, QStringLiteral("删除 %1 个实例").arg(names.size()),
                      QStringLiteral("这些版本目录会被整个删掉，存档与配置不受影响。"), detail,
                      QStringLiteral("全部删除"), QStringLiteral("取消"), true))
        return;

    // Each selected id removes the folders whose description carries it, and
    // nothing else; a selected id without a folder counts as a failure.
    QHash<QString, QStringList> foldersById;
    // The ids are matched to folders before anything is deleted, since afterwards the descriptions
    // that carry them are gone.
    for (const VersionInfo& v : VersionManager::localVersions())
        foldersById[v.id].append(v.folder);
    const QString versionsDir = VersionManager::versionsDir();
    int deleted = 0;
    int failed = 0;
    for (const QString& name : qAsConst(names)) {
        const QStringList folders = foldersById.value(name, QStringList{name});
        bool ok = true;
        // The call stands left of && so the remaining folders are still tried after a failure. An
        // id with two folders, one of which stays, counts as one failure and not as a half
        // success.
        for (const QString& folder : folders)
            ok = removeVersionFolder(versionsDir, folder) && ok;
        ok ? ++deleted : ++failed;
    }
    VersionManager::instance()->clearResolvedCache();

    RiviviziConfig& config = RiviviziConfig::instance();
    if (selected.contains(config.lastVersion)) {
        // The current version is one the launch can start.
        config.lastVersion.clear();
        // Read again after the removals, so only folders still on disk are candidates. The first
        // complete one is taken; if there is none, lastVersion stays empty and is saved that way.
        for (const VersionInfo& v : VersionManager::localVersions()) {
            if (versioncompleteness::check(v.id).complete()) {
                config.lastVersion = v.id;
                break;
            }
        }
        config.save();
    }
    // Cleared only now because the check of the current version above still needs it, and before
    // rebuildList, which would otherwise restore the ticks.
    selected.clear();
    if (failed > 0)
        showToast(this, QStringLiteral("已删除 %1 个（%2 个失败）").arg(deleted).arg(failed), ToastWarning, 2800);
    else
        showToast(this, QStringLiteral("已删除 %1 个实例").arg(deleted), ToastSuccess, 2800);
    emit versionChanged();
    // Called directly, unlike in deleteOne: the button behind this call sits in the batch bar,
    // which a rebuild doesn't delete.
    rebuildList();
    updateBatchBar();
}

// The first stage reported for a token opens its toast and later ones change the text, so parallel
// installs each have their own. A toast number of 0 means that none is open.
void VersionsPage::onStageChanged(const QString& text, int token)
{
    progressBar->show();
    const int toast = installToasts.value(token, 0);
    if (toast != 0)
        updateToast(toast, text);
    else
        installToasts.insert(token, beginToast(this, text));
}

void VersionsPage::onInstallProgress(const TransferFigures& figures, int token)
{
    // The bar counts in thousandths to match permille: 437 of 1000 is 43.7 percent. It is shared,
    // so with several installs it shows whichever reported last, while the toasts stay separate.
    progressBar->setMaximum(1000);
    progressBar->setTarget(figures.permille());
    QString text = QStringLiteral("多线程下载中 ") + transfertext::files(figures);
    // The byte part is left out as long as the total isn't known. Unlike onStageChanged, this
    // method only updates a toast and never opens one.
    if (figures.bytesNeeded > 0)
        text += QStringLiteral("　") + transfertext::bytes(figures);
    text += QStringLiteral("　") + transfertext::percent(figures);
    const int toast = installToasts.value(token, 0);
    if (toast != 0)
        updateToast(toast, text);
    // The row's button leaves "排队中" once files of its install move.
    if ((figures.ended() > 0 || figures.bytesDone > 0) && listContainer) {
        const QString prefix = QStringLiteral("installVer_");
        // The buttons are searched for anew because a rebuild may have replaced the clicked one.
        // The name "installVer_1.20.1" gives the id "1.20.1", whose token must equal the one
        // reported, so other queued installs keep their text. Comparing the text last avoids
        // setting it again on each progress signal.
        for (TesselButton* button : listContainer->findChildren<TesselButton*>()) {
            const QString name = button->objectName();
            if (name.startsWith(prefix) && !button->isEnabled()
                && VersionManager::requestToken(name.mid(prefix.size())) == token
                && button->text() != QLatin1String("下载中"))
                button->setText(QStringLiteral("下载中"));
        }
    }
}

void VersionsPage::onInstallFinished(bool ok, const QString& versionId, const QString& message, int token)
{
    progressBar->hide();
    // take gives 0 when installIncomplete has already closed the toast, which keeps its warning
    // from being overwritten here. An empty message is replaced by the version id.
    const int toast = installToasts.take(token);
    if (toast != 0)
        finishToast(toast, message.isEmpty() ? versionId : message, ok ? ToastSuccess : ToastError);
    // Runs before continuePendingLoader, so the rows and the loader's game versions already
    // reflect the finished install when the pending step gets its turn.
    refresh();
    emit versionChanged();
    continuePendingLoader(ok, versionId);
}
