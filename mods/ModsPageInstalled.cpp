// The mods page's installed view: one row per jar of the mods folder with
// its switch and delete button, the text filter, "全部启用" and the update
// check with its apply step.
#include "mods/ModsPage.h"

#include "foundation/Util.h"
#include "mods/ModManager.h"
#include "mods/ModsFolder.h"
#include "mods/ModsLook.h"
#include "ui/Badge.h"
#include "ui/LabelMaker.h"
#include "ui/LazyRowColumn.h"
#include "ui/LineIcon.h"
#include "ui/LineIconMaker.h"
#include "ui/MessageBox.h"
#include "ui/TesselButton.h"
#include "ui/Theme.h"
#include "ui/ThemeRoles.h"
#include "ui/ThemeStyleSheet.h"
#include "ui/Toast.h"
#include "ui/ToggleSwitch.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace {

// The file name itself carries the on/off state: "a.jar" is enabled and "a.jar.disabled" is not.
const QString kDisabled = QStringLiteral(".disabled");
// makeModRow also derives its vertical margins from this height, so the two change together.
constexpr int kRowHeight = 56;

// Used when a row is made and again when its switch is flipped, so a switched row looks the same
// as a newly made one.
QString nameColour(bool enabled)
{
    return enabled ? QStringLiteral("#E8E8E8") : QStringLiteral("#6E6E6E");
}

// The size comes first, with the disabled note after it. The switch handler calls this too, with
// the size it kept from when the row was made.
QString infoText(qint64 size, bool enabled)
{
    return util::formatBytes(size) + (enabled ? QString() : QStringLiteral("　·　已禁用"));
}

} // namespace

const QList<LocalMod>& ModsPage::folderListing()
{
    // The list belongs to ModsFolder and is not copied here, so callers fetch it again after a
    // change instead of holding on to it.
    return ModsFolder::instance()->listing();
}

QList<QWidget*> ModsPage::shownInstalledRows() const
{
    return installedColumn->placedRows();
}

void ModsPage::reloadInstalled()
{
    // Read before the rows are touched, because clearing or refilling the column can move the
    // scroll bar.
    const int kept = installedScroll->verticalScrollBar()->value();
    const QList<LocalMod>& all = folderListing();
    // Rows stand while the folder and the update findings are what they were
    // made from: a filter keystroke or another visit to the tab then only
    // places the ones in view.
    if (!installedEmpty || all != installedMadeFrom || updates != installedMadeWith)
        rebuildInstalledRows(all);
    // The needle is lower-cased like installedLowered, which makes the match ignore case: " Sodium
    // " finds "sodium-fabric.jar". A needle of blanks alone lets every file through.
    const QString needle = localFilter->text().trimmed().toLower();
    localList.clear();
    // The keys are positions in the full listing, not in localList. If the second and third of
    // three files match, they are 1 and 2.
    QVector<int> shown;
    shown.reserve(all.size());
    for (int i = 0; i < all.size(); ++i) {
        // The same index works for both lists because the rebuild above runs whenever the listing
        // differs from what the lower-cased names were made from.
        if (needle.isEmpty() || installedLowered.at(i).contains(needle)) {
            shown.append(i);
            localList.append(all.at(i));
        }
    }
    installedColumn->setKeys(shown);
    syncEnableAll();
    // The new scroll range may not be known until the layout has run, and a value set now could be
    // clamped. The timer puts it off to the next turn of the event loop, and the guard covers the
    // area being deleted by then.
    if (kept > 0) {
        QPointer<QScrollArea> area(installedScroll);
        QTimer::singleShot(0, this, [area, kept] {
            if (area)
                area->verticalScrollBar()->setValue(kept);
        });
    }
}

void ModsPage::rebuildInstalledRows(const QList<LocalMod>& all)
{
    // Drops the old rows without making new ones; reloadInstalled sets the keys afterwards.
    installedColumn->clear();
    // The label is made once and kept. reloadInstalled also takes a null here to mean that nothing
    // was built yet, so it is created even when the folder has files.
    if (!installedEmpty) {
        installedEmpty = new QLabel(QStringLiteral("mods 目录为空，可在模组页安装"), installedColumn);
        installedEmpty->setObjectName(QStringLiteral("modInstalledEmpty"));
        installedEmpty->setFont(uiFont(12, 50));
        installedEmpty->setStyleSheet(QStringLiteral("color:%1;padding:24px;").arg(themedTextColor(QStringLiteral("#8A8A8A")))
                                      + cssFont(12, 50));
        installedEmpty->setAlignment(Qt::AlignCenter);
        installedEmpty->hide();
        installedColumn->setEmptyWidget(installedEmpty);
    }
    // These two copies are what reloadInstalled compares against to decide whether the rows still
    // stand.
    installedMadeFrom = all;
    installedMadeWith = updates;
    // Entry i must stay the lower-cased name of entry i in installedMadeFrom, as the filter and
    // the switch handler index both lists alike.
    installedLowered.clear();
    installedLowered.reserve(all.size());
    for (const LocalMod& mod : all)
        installedLowered.append(mod.fileName.toLower());
}

void ModsPage::syncEnableAll()
{
    const QList<LocalMod>& all = folderListing();
    // An empty folder counts as off, and the switch is disabled below. Otherwise one disabled file
    // is enough: with 11 of 12 enabled the switch shows off.
    bool allOn = !all.isEmpty();
    for (const LocalMod& mod : all)
        allOn = allOn && mod.enabled;
    // setChecked emits toggled when the state changes. The flag makes onEnableAllToggled ignore
    // that, or showing the state would switch the whole folder.
    syncingEnableAll = true;
    enableAllSwitch->setChecked(allOn);
    enableAllSwitch->setEnabled(!all.isEmpty());
    syncingEnableAll = false;
}

QWidget* ModsPage::makeModRow(const LocalMod& mod)
{
    auto* row = new QFrame(installedColumn);
    row->setObjectName(QStringLiteral("subcard"));
    row->setAttribute(Qt::WA_StyledBackground, true);
    row->setFixedHeight(kRowHeight);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(14, 8, 12, 8);
    layout->setSpacing(10);

    // The label leaves out the suffix, so "a.jar.disabled" is shown as "a.jar"; the name's colour
    // and the info line tell that it is off.
    QString display = mod.fileName;
    if (display.endsWith(kDisabled))
        display.chop(kDisabled.size());

    auto* icon = new QLabel(row);
    icon->setPixmap(placeholderIcon(32));
    layout->addWidget(icon, 0, Qt::AlignVCenter);

    auto* middle = new QVBoxLayout;
    middle->setSpacing(2);
    auto* topLine = new QHBoxLayout;
    topLine->setSpacing(8);
    auto* name = makeLabel(display, 12, 63, nameColour(mod.enabled), LabelPlainText | LabelSheetFont, row);
    name->setObjectName(QStringLiteral("modRowName"));
    topLine->addWidget(name);
    // The findings are read just here, while the row is made, so a change in them needs a rebuild
    // before a badge appears or goes.
    if (updates.contains(mod.fileName)) {
        auto* badge = new Badge(QStringLiteral("可更新 ") + updates.value(mod.fileName), themeColor(ThemeRole::Warning), row);
        badge->setObjectName(QStringLiteral("modRowUpdate"));
        topLine->addWidget(badge);
    }
    topLine->addStretch();
    middle->addLayout(topLine);
    auto* info = makeLabel(infoText(mod.size, mod.enabled), 10, 50, QStringLiteral("#7C7C7C"), LabelPlainText | LabelSheetFont, row);
    info->setObjectName(QStringLiteral("modRowInfo"));
    middle->addWidget(info);
    layout->addLayout(middle, 1);
    // The two lines of the Chinese UI font need more than the 40 px the row's
    // 8 px margins leave; squeezed, their descenders were cut ("jar" read
    // "iar"), so the margins give way to the lines.
    name->ensurePolished();   // the style sheet's font sets the heights
    info->ensurePolished();
    const int lines = topLine->sizeHint().height() + middle->spacing() + info->sizeHint().height();
    row->ensurePolished();    // and the card's border takes its share
    // With a 1 px border and lines of 44 px, (56 - 2 - 44) / 2 gives margins of 5. Lines of 30 px
    // would give 12, capped at 8, and lines taller than the row give 0 instead of a negative
    // margin.
    const int vertical = std::max(0, std::min(8, (kRowHeight - 2 * row->frameWidth() - lines) / 2));
    layout->setContentsMargins(14, vertical, 12, vertical);

    auto* toggle = new ToggleSwitch(row);
    toggle->setObjectName(QStringLiteral("modRowSwitch"));
    // Set before the handler is connected, so that showing the initial state does not rename the
    // file.
    toggle->setChecked(mod.enabled);
    layout->addWidget(toggle, 0, Qt::AlignVCenter);

    auto* remove = new QPushButton(row);
    remove->setObjectName(QStringLiteral("modRowDelete"));
    remove->setProperty("kind", QStringLiteral("win"));
    remove->setFixedSize(30, 30);
    remove->setIcon(lineIcon(LineIcon::Trash, themeColor(ThemeRole::TextMuted), 15));
    remove->setIconSize(QSize(15, 15));
    remove->setCursor(Qt::PointingHandCursor);
    remove->setToolTip(QStringLiteral("删除"));
    layout->addWidget(remove, 0, Qt::AlignVCenter);

    // The row's current file name, shared by its two handlers, follows renames.
    auto current = std::make_shared<QString>(mod.fileName);
    const qint64 size = mod.size;
    // Renaming the file or emitting modsChanged may lead to the rows being rebuilt. The handler
    // belongs to the page and not to the row, so it checks that these widgets still exist before
    // using them.
    QPointer<ToggleSwitch> guard(toggle);
    QPointer<QLabel> nameGuard(name);
    QPointer<QLabel> infoGuard(info);
    connect(toggle, &QAbstractButton::toggled, this, [this, current, size, guard, nameGuard, infoGuard](bool on) {
        if (!ModManager::instance()->setEnabled(*current, on)) {
            if (guard) {
                // The rename failed, so the switch goes back. Without the blocker, setChecked
                // would emit toggled and run this handler again with the opposite state.
                const QSignalBlocker block(guard.data());
                guard->setChecked(!on);
            }
            return;
        }
        // The old name is needed to find the entry below, after the shared name has changed.
        const QString before = *current;
        // Mirrors the rename in the shared name: switching on turns "a.jar.disabled" into "a.jar",
        // and switching off does the reverse. A name already in the right form is left alone.
        if (on && current->endsWith(kDisabled))
            current->chop(kDisabled.size());
        else if (!on && !current->endsWith(kDisabled))
            current->append(kDisabled);
        // The rows stay what they are made from: the folder's report of this
        // rename then finds nothing to rebuild.
        for (int i = 0; i < installedMadeFrom.size(); ++i) {
            if (installedMadeFrom.at(i).fileName == before) {
                // Name, state and lower-cased name change together; if one were missed, the next
                // reload would rebuild every row or filter by an old name.
                installedMadeFrom[i].fileName = *current;
                installedMadeFrom[i].enabled = on;
                installedLowered[i] = current->toLower();
                break;
            }
        }
        // A new style sheet replaces the whole old one, so the font has to be given again along
        // with the colour.
        if (nameGuard)
            nameGuard->setStyleSheet(QStringLiteral("color:%1;").arg(themedTextColor(nameColour(on))) + cssFont(12, 63));
        if (infoGuard)
            infoGuard->setText(infoText(size, on));
        // One row can decide the state of the "全部启用" switch, so that is worked out again.
        syncEnableAll();
        emit modsChanged();
    });
    // The shared name makes this delete the file under its present name, even after the switch has
    // renamed it. The display name has no suffix and so stays right for the question.
    connect(remove, &QAbstractButton::clicked, this, [this, current, display] {
        if (!msg::confirm(this, QStringLiteral("删除模组"), QStringLiteral("确定删除 %1 吗？").arg(display),
                          QStringLiteral("只删 mods 目录里的这一个 jar，配置与存档不受影响。"), QStringLiteral("删除"),
                          QStringLiteral("取消"), true))
            return;
        QString error;
        if (!ModManager::instance()->removeMod(*current, &error))
            showToast(this, error, ToastError, 2800);
        // Runs after a failure too, so that the view shows what the folder holds now.
        reloadInstalled();
        emit modsChanged();
    });
    return row;
}

void ModsPage::onEnableAllToggled(bool on)
{
    if (syncingEnableAll)
        return;
    // The switch acts on the whole folder, rows the filter hides included:
    // when some of those would change, the player hears how many first.
    const QString needle = localFilter->text().trimmed().toLower();
    // Files already in the wanted state are not counted. If 4 of 10 files are off and the filter
    // shows 1 of those 4, switching on gives changing 4 and hidden 3.
    int changing = 0;
    int hidden = 0;
    for (const LocalMod& mod : folderListing()) {
        if (mod.enabled == on)
            continue;
        ++changing;
        if (!needle.isEmpty() && !mod.fileName.toLower().contains(needle))
            ++hidden;
    }
    // With no filter, or with every affected row matching it, the switch acts without a question.
    if (hidden > 0) {
        const QString verb = on ? QStringLiteral("启用") : QStringLiteral("禁用");
        if (!msg::confirm(this, QStringLiteral("全部") + verb,
                          QStringLiteral("将改变 %1 个模组（其中 %2 个被过滤隐藏）").arg(changing).arg(hidden),
                          QStringLiteral("「全部启用」作用于整个 mods 目录，过滤框隐藏的模组也会被%1。").arg(verb),
                          QStringLiteral("全部") + verb, QStringLiteral("取消"))) {
            // The click has already flipped the switch, so a refusal sets it back from the
            // folder's real state.
            syncEnableAll();
            return;
        }
    }
    ModManager::instance()->setAllEnabled(on);
    // Reloading compares the listing with what the rows were made from, so the changed files get
    // new rows.
    reloadInstalled();
    emit modsChanged();
}

void ModsPage::onUpdateCheckFinished(int checked, int updatable)
{
    checkUpdatesButton->setEnabled(true);
    checkUpdatesButton->setText(QStringLiteral("检查更新"));
    // The status label also serves the search view, so the count is written just while the
    // installed view is shown.
    if (viewStack->currentIndex() == 1)
        statusLabel->setText(installedCountText());
    // A negative updatable stands for a failed check. Otherwise checked 12 with updatable 3
    // announces updates, 12 with 0 says all are current, and 0 with 0 says there was nothing to
    // check.
    if (updatable < 0)
        showToast(this, QStringLiteral("检查失败：网络或 Modrinth 接口不可用"), ToastError, 2800);
    else if (updatable > 0)
        showToast(this, QStringLiteral("已检查 %1 个模组，%2 个可更新").arg(checked).arg(updatable), ToastInfo, 2800);
    else if (checked != 0)
        showToast(this, QStringLiteral("已检查 %1 个模组，全部是最新版").arg(checked), ToastInfo, 2800);
    else
        showToast(this, QStringLiteral("mods 目录里没有可检查的模组"), ToastInfo, 2800);
    // A failed check or one without findings also hides the button left from an earlier check.
    applyUpdatesButton->setVisible(updatable > 0);
    if (viewStack->currentIndex() == 1)
        reloadInstalled();
}

void ModsPage::onApplyUpdates()
{
    // ModManager's own list decides whether there is work, not the page's updates map, which feeds
    // the badges.
    if (ModManager::instance()->pendingUpdates().isEmpty()) {
        showToast(this, QStringLiteral("没有可更新的模组"), ToastInfo, 2800);
        return;
    }
    ModManager::instance()->applyUpdates();
}

void ModsPage::onUpdatesApplied(int ok, int failed)
{
    // Cleared before the reload below: the map then differs from the one the rows were made with,
    // so they are rebuilt without badges. This holds after failures as well.
    updates.clear();
    applyUpdatesButton->hide();
    // One failure is enough to turn the report into a warning that gives both counts.
    if (failed != 0)
        showToast(this, QStringLiteral("更新完成：成功 %1，失败 %2").arg(ok).arg(failed), ToastWarning, 2800);
    else
        showToast(this, QStringLiteral("已更新 %1 个模组").arg(ok), ToastSuccess, 2800);
    reloadInstalled();
}
