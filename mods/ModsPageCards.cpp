// The mods page's result cards and installs: the card of one hit with its
// icon, badge and counters, the detail and install dialogs, and how the
// page follows every install ModManager runs (sticky toasts, the status-row
// bar, the pressed install button, modpack endings).
#include "mods/ModsPage.h"

#include "foundation/Util.h"
#include "mods/ModDetailDialog.h"
#include "mods/ModInstallDialog.h"
#include "mods/ModLoaders.h"
#include "mods/ModManager.h"
#include "mods/ModsFolder.h"
#include "mods/ModsLook.h"
#include "ui/Badge.h"
#include "ui/Card.h"
#include "ui/LabelMaker.h"
#include "ui/LineIcon.h"
#include "ui/LineIconMaker.h"
#include "ui/MessageBox.h"
#include "ui/SmoothBar.h"
#include "ui/TesselButton.h"
#include "ui/TesselComboBox.h"
#include "ui/Theme.h"
#include "ui/ThemeRoles.h"
#include "ui/ThemeStyleSheet.h"
#include "ui/Toast.h"
#include "foundation/RiviviziConfig.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The placeholder in makeHitCard and the finished icon in onIconReady both use this side, because
// the icon label does not scale its contents and a pixmap of another size would be cropped or
// leave a gap.
constexpr int kIconSide = 56;

// At most one loader badge: Fabric wins over Forge; keys match exactly.
Badge* loaderBadge(const QStringList& categories, QWidget* parent)
{
    if (categories.contains(QStringLiteral("fabric")))
        return new Badge(QStringLiteral("FABRIC"), themeColor(ThemeRole::FabricText), parent);
    // Both loader keys lead to the same FORGE badge, and a hit that lists fabric as well never
    // gets this far.
    if (categories.contains(QStringLiteral("neoforge")) || categories.contains(QStringLiteral("forge")))
        return new Badge(QStringLiteral("FORGE"), themeColor(ThemeRole::Link), parent);
    // Null means no badge, so makeHitCard tests the result before it adds anything to the title
    // row.
    return nullptr;
}

// The height of two lines in the summary label, as the label lays them out.
int summaryHeight(QLabel* summary)
{
    // The label measures itself, so its own font and margins count. Its text is swapped for a
    // two-line sample and put back before returning, which leaves the caller's text unchanged.
    const QString kept = summary->text();
    summary->setText(QStringLiteral("一\n二"));
    // The same 330 px is used for the first elision in makeHitCard. One short character per line
    // cannot wrap at that width, so the result is the height of exactly two lines.
    const int height = summary->heightForWidth(330);
    summary->setText(kept);
    return height;
}

} // namespace

// Builds the card with its parent set but does not place it in the grid; that is left to the
// caller. The click handlers copy the hit, so they do not depend on the results list staying as it
// is.
QWidget* ModsPage::makeHitCard(const ModHit& hit)
{
    auto* card = new Card(resultsGrid->parentWidget());
    card->setObjectName(QStringLiteral("card"));
    card->setAttribute(Qt::WA_StyledBackground, true);
    card->setFixedHeight(124);
    card->setProperty("projectId", hit.id);
    auto* layout = new QHBoxLayout(card);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(12);

    auto* icon = new QLabel(card);
    icon->setObjectName(QStringLiteral("modIcon"));
    icon->setFixedSize(kIconSide, kIconSide);
    icon->setScaledContents(false);
    icon->setPixmap(placeholderIcon(kIconSide));
    layout->addWidget(icon, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    auto* title = new TesselButton(hit.title, TesselButton::Ghost, card);
    title->setObjectName(QStringLiteral("modTitleLink"));
    title->setFont(uiFont(13, 75));
    title->setStyleSheet(cssFont(13, 75));
    title->setCursor(Qt::PointingHandCursor);
    title->setToolTip(hit.title + QStringLiteral("（点击查看详情）"));
    titleRow->addWidget(title);
    if (Badge* badge = loaderBadge(hit.categories, card)) {
        badge->setObjectName(QStringLiteral("modLoaderBadge"));
        titleRow->addWidget(badge, 0, Qt::AlignVCenter);
    }
    titleRow->addStretch();
    column->addLayout(titleRow);

    // The card has no real width yet, so the text is first cut for an assumed 330 px. eventFilter
    // cuts it again once the layout gives the label its size.
    auto* summary = makeLabel(elideLines(hit.summary, uiFont(11, 50), 330, 2), 11, 50, QStringLiteral("#9A9A9A"), LabelPlainText | LabelSheetFont, card);
    summary->setObjectName(QStringLiteral("modSummary"));
    // The label holds just the cut text, so the whole summary is kept here. Without it a card that
    // grows wider could not show more words again.
    summary->setProperty("fullSummary", hit.summary);
    summary->setWordWrap(true);
    // Two whole lines of its font: 38 px cut the second line where the
    // font's lines are over 19 px apart.
    summary->setFixedHeight(std::max(38, summaryHeight(summary)));
    summary->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The filter recognises the label by its object name and reads the property, so both are set
    // before it is installed.
    summary->installEventFilter(this);
    column->addWidget(summary);
    column->addStretch();

    auto* meta = new QHBoxLayout;
    meta->setSpacing(4);
    auto* downloadIcon = new QLabel(card);
    downloadIcon->setPixmap(lineIcon(LineIcon::Download, mutedTextColor(), 12).pixmap(12, 12));
    meta->addWidget(downloadIcon);
    auto* downloads = makeLabel(util::formatCount(hit.downloads) + QStringLiteral(" 下载"), 10, 50, QStringLiteral("#8A8A8A"), LabelPlainText | LabelSheetFont, card);
    downloads->setObjectName(QStringLiteral("modDownloads"));
    meta->addWidget(downloads);
    if (!hit.author.isEmpty()) {
        meta->addSpacing(6);
        auto* author = makeLabel(QStringLiteral("by ") + hit.author, 10, 50, QStringLiteral("#8A8A8A"), LabelPlainText | LabelSheetFont, card);
        author->setObjectName(QStringLiteral("modAuthor"));
        meta->addWidget(author);
    }
    meta->addStretch();
    auto* install = new TesselButton(QStringLiteral("安装"), TesselButton::Tonal, card);
    install->setObjectName(QStringLiteral("installMod"));
    install->setFixedSize(76, 28);
    install->setIcon(lineIcon(LineIcon::Download, tonalText(), 13));
    install->setIconSize(QSize(13, 13));
    install->setStyleSheet(QStringLiteral("QPushButton{padding:0px;font-size:12px;border:0px;background:transparent;}"));
    // A mod already in the mods folder, whenever it came there.
    if (category == QLatin1String("mod") && ModsFolder::instance()->holdsModId(hit.slug)) {
        // Disabled, so that a click cannot start the same install again. The slug is what is
        // looked up, and the category is the one the page has while the card is being built.
        install->setText(QStringLiteral("已安装"));
        install->setEnabled(false);
    }
    meta->addWidget(install);
    column->addLayout(meta);
    layout->addLayout(column, 1);
    // Tall enough for the title, both summary lines and the counters; the
    // title link keeps the height the card always gave it.
    title->setMaximumHeight(32);
    // 124 is the lower limit: a layout that needs 118 px still gets 124, while one that needs 131
    // gets 131. The layout's minimum already includes the 12 px margins.
    card->setFixedHeight(std::max(124, layout->totalMinimumSize().height()));

    // The source and category are read when the title is clicked, not when the card is built. The
    // dialog is modal and lives on the stack until it closes.
    connect(title, &QAbstractButton::clicked, this, [this, hit] {
        ModDetailDialog dialog(this, hit, source, category);
        dialog.exec();
    });
    // The plain button pointer is enough here because the button is itself the sender, so it
    // exists when the handler starts. installFromHit guards it from then on.
    connect(install, &QAbstractButton::clicked, this, [this, hit, install] { installFromHit(hit, install); });

    // Registered before the request: a cached icon is answered at once.
    if (!hit.iconUrl.isEmpty()) {
        iconLabels.insert(hit.iconUrl, icon);
        ModManager::instance()->requestIcon(hit.iconUrl);
    }
    return card;
}

bool ModsPage::eventFilter(QObject* watched, QEvent* event)
{
    // The object name is what makes the cast to QLabel valid, so no other kind of widget with this
    // filter may be called modSummary.
    if (event->type() == QEvent::Resize && watched->objectName() == QLatin1String("modSummary")) {
        auto* summary = static_cast<QLabel*>(watched);
        const QString full = summary->property("fullSummary").toString();
        const int width = summary->contentsRect().width();
        // Before the first layout the label may have no usable width, and the text cut in
        // makeHitCard then stays.
        if (width > 0) {
            // The cut starts from the full summary each time, so widening brings words back. The
            // text is set again just when it differs, which spares the layout needless work.
            const QString shown = elideLines(full, summary->font(), width, 2);
            if (shown != summary->text())
                summary->setText(shown);
            // A cut summary ends in the ellipsis; the tool tip has it whole.
            const bool cut = shown.endsWith(QChar(0x2026)) && !full.endsWith(QChar(0x2026));
            // An empty string removes a tool tip left from a narrower width once the whole summary
            // fits.
            summary->setToolTip(cut ? full : QString());
        }
    }
    // The resize is not consumed here, so the label still handles it.
    return QWidget::eventFilter(watched, event);
}

void ModsPage::onIconReady(const QString& url, const QPixmap& pixmap)
{
    // A URL with no registered label gives null, and its icon is dropped.
    QLabel* label = iconLabels.value(url);
    if (!label)
        return;
    label->setPixmap(modslook::roundedIcon(pixmap, kIconSide, 10));
}

// A mod for another loader than the launch version's does not load: the
// player is told before anything is fetched.
bool ModsPage::confirmLoaderFits(const ModHit& hit)
{
    // The loader question applies to mods alone; packs and shaders pass without it.
    if (category != QLatin1String("mod"))
        return true;
    // The loader comes from the launch configuration and not from the page's loader filter, since
    // it decides what the game will run.
    const QString gameLoader = RiviviziConfig::instance().lastLoader;
    const QStringList loaders = modloaders::loadersOf(hit.categories);
    if (modloaders::runsOn(loaders, gameLoader))
        return true;
    QStringList names;
    for (const QString& key : loaders)
        names << modloaders::displayName(key);
    // The player's answer is the return value: true means install in spite of the mismatch.
    return msg::confirm(this, QStringLiteral("加载器不符"),
                        QStringLiteral("%1 只支持 %2，当前启动版本用的是 %3。")
                            .arg(hit.title, names.join(QStringLiteral(" / ")), modloaders::displayName(gameLoader)),
                        QStringLiteral("装进去后游戏不会加载它，甚至可能无法启动。仍要安装吗？"),
                        QStringLiteral("仍要安装"), QStringLiteral("取消"));
}

void ModsPage::installFromHit(const ModHit& hit, TesselButton* button)
{
    // The question below runs its own event loop, in which the card may be deleted. The pointer is
    // therefore tested after confirmLoaderFits returns, and the order of the two conditions
    // matters.
    QPointer<TesselButton> asked(button);
    if (!confirmLoaderFits(hit) || !asked)
        return;
    // The pending fields are set after the loader question, so a refusal leaves those of an
    // earlier install as they were.
    pendingProjectId = hit.id;
    pendingTitle = hit.title;
    pendingButton = button;
    QPointer<TesselButton> pressed(button);
    // The dialog starts from the game version and loader chosen in the page's filter boxes.
    ModInstallDialog dialog(this, hit.id, hit.title, category, gameVerCombo->currentData().toString(),
                            loaderCombo->currentData().toString(), source);
    const bool accepted = dialog.exec() == QDialog::Accepted;
    if (!pressed)
        return;   // the grid was rebuilt meanwhile
    if (accepted) {
        pressed->setEnabled(false);
        // The button keeps this text and stays disabled until settlePendingButton gives it its
        // final state.
        pressed->setText(QStringLiteral("解析中"));
        // installChosenVersion reads the project id and title from the pending fields, so it may
        // run just while those still belong to this button.
        if (pendingButton == pressed)
            installChosenVersion(dialog.selectedVersionId(), dialog.filter(), dialog.replaceGameSettings());
        return;
    }
    // After a cancel the button can be pressed again, and it is forgotten as pending so that the
    // end of another install does not relabel it.
    pressed->setEnabled(true);
    pressed->setText(QStringLiteral("安装"));
    if (pendingButton == pressed)
        pendingButton.clear();
}

void ModsPage::installChosenVersion(const QString& versionId, const ModFilter& filter, bool replaceGameSettings)
{
    // A pack install ends by modpackInstalled, which names no install: the
    // tokens are kept in order so that its end finds its own toast.
    if (category == QLatin1String("modpack"))
        packTokens.append(ModManager::installToken(pendingTitle));
    // The title must be the one the pack token was made from. The token is stored before this
    // call, so it is already in place whenever the pack's end is reported.
    ModManager::instance()->installVersion(pendingProjectId, versionId, pendingTitle, category, filter,
                                           replaceGameSettings);
}

void ModsPage::onInstallStage(const QString& text, int token)
{
    progressBar->show();
    // An unknown token yields 0, which stands for no toast. The first stage of an install
    // therefore opens a sticky toast, and later stages rewrite its text.
    const int id = installToasts.value(token);
    if (id != 0) {
        updateToast(id, text);
        return;
    }
    installToasts.insert(token, beginToast(this, text));
}

void ModsPage::onInstallProgress(int done, int all, qlonglong bytes, qlonglong totalBytes, int token)
{
    // A total of 0 becomes 1 so that the bar never has an empty range.
    progressBar->setMaximum(all > 0 ? all : 1);
    progressBar->setTarget(done);
    const int id = installToasts.value(token);
    // The bar moves even without a toast, but progress never opens one; that is left to
    // onInstallStage. With 3 of 12 files done the text begins "下载中 3 / 12", followed by the byte
    // counts.
    if (id != 0)
        updateToast(id, QStringLiteral("下载中 %1 / %2　%3 / %4")
                            .arg(done)
                            .arg(all)
                            .arg(util::formatBytes(bytes), util::formatBytes(totalBytes)));
}

void ModsPage::settlePendingButton(bool installed)
{
    // The pointer is null when the card has been deleted meanwhile, and then there is no button to
    // change. Success leaves the button disabled, while failure offers the install again.
    if (pendingButton) {
        pendingButton->setText(installed ? QStringLiteral("已安装") : QStringLiteral("安装"));
        pendingButton->setEnabled(!installed);
    }
    // Once this is cleared, a second end report for the same install changes no button.
    pendingButton.clear();
}

void ModsPage::onInstallFinished(int ok, int failed, const QString& title, int token)
{
    progressBar->hide();
    // A pack that ends here must not leave its token behind, or the next modpackInstalled report
    // would take it for its own. For other installs the call finds nothing to remove.
    packTokens.removeOne(token);
    const int id = installToasts.take(token);
    // Nothing downloaded and nothing failed: every file was already in place.
    const bool upToDate = ok <= 0 && failed == 0;
    // For example, ok 0 with failed 0 reads as up to date, ok 0 with failed 2 as an error, and ok
    // 5 as finished with 5 files.
    if (id != 0) {
        if (upToDate)
            finishToast(id, QStringLiteral("%1：文件已是最新").arg(title), ToastSuccess);
        else if (ok <= 0)
            finishToast(id, QStringLiteral("%1：没有可用的版本文件").arg(title), ToastError);
        else
            finishToast(id, QStringLiteral("%1 安装完成（%2 个文件）").arg(title).arg(ok), ToastSuccess);
    }
    settlePendingButton(ok > 0 || upToDate);
    // The page brings itself up to date before others hear of the change.
    refresh();
    emit modsChanged();
}

void ModsPage::onModpackInstalled(bool ok, const QString& message)
{
    // The oldest token is taken, which matches ends to packs in the order they were started. With
    // no token waiting, the pack was not started through installChosenVersion and id stays 0.
    const int id = packTokens.isEmpty() ? 0 : installToasts.take(packTokens.takeFirst());
    if (id != 0) {
        progressBar->hide();
        finishToast(id, message, ok ? ToastSuccess : ToastError);
        settlePendingButton(ok);
    } else {
        // Without a sticky toast the message gets one of its own, and a failure is given a longer
        // time than a success. The bar and the pending button are left alone, as they may belong
        // to another install.
        showToast(this, message, ok ? ToastSuccess : ToastError, ok ? 4200 : 6000);
    }
    // A failed pack brings no refresh here, unlike onInstallFinished, which refreshes after every
    // outcome.
    if (ok) {
        refresh();
        emit modsChanged();
    }
}
