// The mod-loader card of the versions page: loader type, game version and
// loader version, the version lists fetched on the thread pool, and the
// install that waits for its vanilla version.

#include "pages/VersionsPage.h"

#include "foundation/RiviviziConfig.h"
#include "game/VersionManager.h"
#include "ui/Card.h"
#include "ui/LabelMaker.h"
#include "ui/LineIcon.h"
#include "ui/LineIconMaker.h"
#include "ui/TesselButton.h"
#include "ui/TesselComboBox.h"
#include "ui/Theme.h"
#include "ui/ThemeRoles.h"
#include "ui/Toast.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QPointer>
#include <QVBoxLayout>
#include <QtConcurrent>

namespace {

// Both placeholder texts also work as markers: installSelectedLoader compares the shown text with
// these constants, so the combo has to be filled from them and not from a retyped literal.
const char* const kLoading = "加载中…";
const char* const kFailed = "获取失败";

// Builds one caption-over-combo column. The caption arrives without a parent and gets one here;
// adding the combo to the layout moves it from the card to this field, so the field owns both
// afterwards.
QWidget* loaderField(const QString& caption, QLabel* captionLabel, TesselComboBox* combo, QWidget* parent)
{
    auto* field = new QWidget(parent);
    auto* layout = new QVBoxLayout(field);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(3);
    captionLabel->setParent(field);
    captionLabel->setText(caption);
    layout->addWidget(captionLabel);
    layout->addWidget(combo);
    return field;
}

} // namespace

// Lays out the card from left to right and wires it up. The game version combo stays empty here:
// its entries come from the manifest through rebuildLoaderGameVersions, and the loader versions
// follow from the chosen type and game version.
void VersionsPage::buildLoaderCard(QVBoxLayout* root)
{
    auto* card = new Card(this);
    card->setProperty("versionsCard", QStringLiteral("loader"));
    setElevated(card, true);
    auto* layout = new QHBoxLayout(card);
    layout->setContentsMargins(18, 14, 18, 14);
    layout->setSpacing(12);

    auto* tile = new QWidget(card);
    tile->setFixedSize(38, 38);
    tile->setAttribute(Qt::WA_StyledBackground, true);
    tile->setStyleSheet(QStringLiteral("background:#E3ECFD;border-radius:9px;"));
    auto* tileLayout = new QVBoxLayout(tile);
    tileLayout->setContentsMargins(0, 0, 0, 0);
    auto* tileIcon = new QLabel(tile);
    tileIcon->setAlignment(Qt::AlignCenter);
    tileIcon->setStyleSheet(QStringLiteral("background:transparent;"));
    tileIcon->setPixmap(lineIcon(LineIcon::Grid, QColor(QStringLiteral("#C4871A")), 19).pixmap(19, 19));
    tileLayout->addWidget(tileIcon, 0, Qt::AlignCenter);
    layout->addWidget(tile);

    auto* titles = new QVBoxLayout;
    titles->setSpacing(1);
    titles->addWidget(makeLabel(QStringLiteral("模组加载器"), 10, 63, QStringLiteral("#C4871A")));
    titles->addWidget(makeLabel(QStringLiteral("与原版并列安装"), 12, 50, QStringLiteral("#B9B9B9")));
    layout->addLayout(titles);
    layout->addStretch();

    loaderTypeCombo = new TesselComboBox(card);
    loaderTypeCombo->setObjectName(QStringLiteral("loaderType"));
    loaderTypeCombo->setFixedSize(110, 32);
    loaderTypeCombo->setToolTip(QStringLiteral("加载器类型"));
    keepFixedHeight(loaderTypeCombo);
    // The first text is shown, the second is stored as item data and is what the fetch and the
    // install work with. A new type that needs its own installer also needs a branch in
    // runLoaderInstall, or it ends in the generic one.
    const QList<QPair<QString, QString>> types{
        {QStringLiteral("Fabric"), QStringLiteral("fabric")},     {QStringLiteral("Quilt"), QStringLiteral("quilt")},
        {QStringLiteral("Legacy Fabric"), QStringLiteral("legacyfabric")},
        {QStringLiteral("Forge"), QStringLiteral("forge")},       {QStringLiteral("NeoForge"), QStringLiteral("neoforge")},
        {QStringLiteral("OptiFine"), QStringLiteral("optifine")}, {QStringLiteral("LiteLoader"), QStringLiteral("liteloader")},
    };
    for (const auto& type : types)
        loaderTypeCombo->addItem(type.first, type.second);

    loaderMcCombo = new TesselComboBox(card);
    loaderMcCombo->setObjectName(QStringLiteral("loaderMc"));
    loaderMcCombo->setFixedSize(130, 32);
    loaderMcCombo->setToolTip(QStringLiteral("Minecraft 版本"));
    keepFixedHeight(loaderMcCombo);

    loaderVersionCombo = new TesselComboBox(card);
    loaderVersionCombo->setObjectName(QStringLiteral("loaderVersion"));
    loaderVersionCombo->setFixedSize(170, 32);
    loaderVersionCombo->setToolTip(QStringLiteral("加载器版本"));
    keepFixedHeight(loaderVersionCombo);

    const QString grey = QStringLiteral("#8A8A8A");
    layout->addWidget(loaderField(QStringLiteral("加载器"), makeLabel(QString(), 10, 63, grey), loaderTypeCombo, card));
    layout->addWidget(loaderField(QStringLiteral("游戏版本"), makeLabel(QString(), 10, 63, grey), loaderMcCombo, card));
    layout->addWidget(
        loaderField(QStringLiteral("加载器版本"), makeLabel(QString(), 10, 63, grey), loaderVersionCombo, card));
    layout->addSpacing(4);

    loaderInstallButton = new TesselButton(QStringLiteral("安装"), TesselButton::Secondary, card);
    loaderInstallButton->setObjectName(QStringLiteral("loaderInstall"));
    loaderInstallButton->setFixedHeight(32);
    loaderInstallButton->setIcon(lineIcon(LineIcon::Download, themeColor(ThemeRole::TextPrimary), 15));
    loaderInstallButton->setIconSize(QSize(15, 15));
    // Bottom alignment puts the button level with the combos instead of centring it against
    // caption and combo together.
    layout->addWidget(loaderInstallButton, 0, Qt::AlignBottom);
    root->addWidget(card);

    // Connected after the types were added, because the first item added to an empty combo changes
    // the current index and would start a fetch while the card is still being built.
    connect(loaderTypeCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &VersionsPage::reloadFabricLoaders);
    connect(loaderMcCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &VersionsPage::reloadFabricLoaders);
    connect(loaderInstallButton, &QAbstractButton::clicked, this, &VersionsPage::installSelectedLoader);
}

// Refills the game versions from the manifest and tries to keep the selection: first the version
// shown before, then the configured last version, then the first entry.
void VersionsPage::rebuildLoaderGameVersions()
{
    if (!loaderMcCombo)
        return;
    const QString previous = loaderMcCombo->currentText();
    // Clearing and refilling move the current index. With signals on, these passing states would
    // each run reloadFabricLoaders and send a request for a version nobody picked.
    loaderMcCombo->blockSignals(true);
    loaderMcCombo->clear();
    for (const VersionInfo& v : qAsConst(manifest)) {
        // The limit counts added releases, not manifest entries, so other types in between use up
        // none of the 40 places.
        if (loaderMcCombo->count() >= 40)
            break;
        if (v.type == QLatin1String("release"))
            loaderMcCombo->addItem(v.id);
    }
    loaderMcCombo->blockSignals(false);
    int index = loaderMcCombo->findText(previous, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // This finds nothing when the last version is not one of the listed releases, for example a
    // snapshot; the first entry is then taken.
    if (index < 0)
        index = loaderMcCombo->findText(RiviviziConfig::instance().lastVersion, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0)
        index = 0;
    if (loaderMcCombo->count() > 0)
        loaderMcCombo->setCurrentIndex(index);
}

// Fetches the loader versions for the selected type and game version, whatever the type, not just
// Fabric. The combos are read here on the GUI thread; the worker gets plain copies and touches no
// widget.
void VersionsPage::reloadFabricLoaders()
{
    if (!loaderMcCombo || !loaderVersionCombo)
        return;
    const QString mc = loaderMcCombo->currentText();
    if (mc.isEmpty())
        return;
    const QString type = loaderTypeCombo ? loaderTypeCombo->currentData().toString() : QStringLiteral("fabric");
    // The placeholder carries no item data, so installSelectedLoader refuses it even apart from
    // its text.
    loaderVersionCombo->clear();
    loaderVersionCombo->addItem(QString::fromUtf8(kLoading));
    loaderVersionCombo->setEnabled(false);
    // Each fetch takes a new number, which makes the earlier ones stale. If Fabric was asked for
    // with 4 and the user switches to Forge with 5, a late answer for 4 is dropped by
    // applyLoaderVersions.
    const int token = ++loaderToken;
    // The page can be destroyed while the worker still runs, so the worker carries a guarded
    // pointer and not this.
    QPointer<VersionsPage> page(this);
    QtConcurrent::run([page, token, mc, type] {
        const QList<QPair<QString, QString>> versions = VersionManager::loaderVersions(mc, type);
        // Posting to the application object brings the result back to the GUI thread. The pointer
        // is tested there, on the thread that also destroys the page, so the page cannot vanish
        // between test and call.
        QMetaObject::invokeMethod(
            qApp,
            [page, token, versions] {
                if (page)
                    page->applyLoaderVersions(token, versions);
            },
            Qt::QueuedConnection);
    });
}

void VersionsPage::applyLoaderVersions(int token, const QList<QPair<QString, QString>>& versions)
{
    if (token != loaderToken || !loaderVersionCombo)
        return;
    loaderVersionCombo->clear();
    // An empty answer is treated as a failed fetch, as the list carries no reason. The combo stays
    // disabled until a change of type or game version starts another fetch.
    if (versions.isEmpty()) {
        loaderVersionCombo->addItem(QString::fromUtf8(kFailed));
    } else {
        for (const auto& version : versions)
            loaderVersionCombo->addItem(version.first, version.second);
    }
    loaderVersionCombo->setEnabled(!versions.isEmpty());
}

// Starts the install at once, or first installs the vanilla version and leaves the loader request
// in the pending fields for continuePendingLoader.
void VersionsPage::installSelectedLoader()
{
    const QString type = loaderTypeCombo ? loaderTypeCombo->currentData().toString() : QStringLiteral("fabric");
    const QString mc = loaderMcCombo ? loaderMcCombo->currentText() : QString();
    const QString loaderVersion = loaderVersionCombo ? loaderVersionCombo->currentData().toString() : QString();
    const QString shown = loaderVersionCombo ? loaderVersionCombo->currentText() : QString();
    if (mc.isEmpty() || loaderVersion.isEmpty() || shown == QString::fromUtf8(kLoading) ||
        shown == QString::fromUtf8(kFailed)) {
        showToast(this, QStringLiteral("请选择版本"), ToastWarning, 2800);
        return;
    }
    // These two types skip the check for an installed vanilla version and go straight to their
    // installer.
    const bool standalone = type == QLatin1String("optifine") || type == QLatin1String("liteloader");
    if (!standalone && !VersionManager::isInstalled(mc)) {
        // There is one pending request, so a later choice replaces an earlier one. Choosing Fabric
        // for 1.20.1 without that version stores "1.20.1", the loader version and "fabric", then
        // installs vanilla. The fields are set before the call so that they are in place whenever
        // its end is reported.
        pendingMc = mc;
        pendingLoaderVersion = loaderVersion;
        pendingLoaderType = type;
        VersionManager::instance()->installVanilla(mc);
        return;
    }
    // A direct install also drops a request still waiting, so a vanilla install that ends later
    // starts no loader from an older choice.
    pendingMc.clear();
    pendingLoaderVersion.clear();
    pendingLoaderType.clear();
    runLoaderInstall(type, mc, loaderVersion);
}

// Forge, NeoForge, OptiFine and LiteLoader have their own installers. Fabric, Quilt and Legacy
// Fabric share installLoader, which is told the type by its key.
void VersionsPage::runLoaderInstall(const QString& type, const QString& mc, const QString& loaderVersion)
{
    VersionManager* vm = VersionManager::instance();
    if (type == QLatin1String("forge"))
        vm->installForge(mc, loaderVersion);
    else if (type == QLatin1String("neoforge"))
        vm->installNeoForge(mc, loaderVersion);
    else if (type == QLatin1String("optifine"))
        vm->installOptiFine(mc, loaderVersion);
    else if (type == QLatin1String("liteloader"))
        vm->installLiteLoader(mc, loaderVersion);
    else
        vm->installLoader(type, mc, loaderVersion);
}

void VersionsPage::continuePendingLoader(bool ok, const QString& versionId)
{
    // Installs of other versions leave the request waiting. The second test is needed because an
    // empty id would equal an empty pendingMc when nothing is pending.
    if (versionId != pendingMc || pendingLoaderVersion.isEmpty())
        return;
    // Copied first, since the fields are cleared before the install starts. Clearing on failure
    // too means that a later, separate install of the same vanilla version does not bring the old
    // request back.
    const QString mc = pendingMc;
    const QString loaderVersion = pendingLoaderVersion;
    const QString type = pendingLoaderType.isEmpty() ? QStringLiteral("fabric") : pendingLoaderType;
    pendingMc.clear();
    pendingLoaderVersion.clear();
    pendingLoaderType.clear();
    // A failed vanilla install already shows its failure in its own toast.
    if (ok)
        runLoaderInstall(type, mc, loaderVersion);
}
