/*
 * Lets the player pick a game version, a mod version and a loader for one project, and holds the
 * choice for the caller to read; it installs nothing itself. Each change of game version or loader
 * runs loadVersions, which locks the install button and asks ModManager for a new list. The answer
 * comes back through onVersionsReady, which drops stale replies, fills the version box and unlocks
 * the button only if a row can be installed. versionCombo and versionIds are kept row for row in
 * step, and requestId ties an answer to the latest request.
 */
#include "mods/ModInstallDialog.h"

#include "foundation/Util.h"
#include "mods/ModManager.h"
#include "mods/ModPlatform.h"
#include "mods/ModsLook.h"
#include "ui/TesselButton.h"
#include "ui/TesselCheck.h"
#include "ui/TesselComboBox.h"
#include "ui/Theme.h"
#include "ui/ThemeRoles.h"
#include "ui/ThemeStyleSheet.h"
#include "ui/LabelMaker.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QVBoxLayout>

namespace {

constexpr int kContentW = 560;
constexpr int kContentH = 400;
constexpr int kSettingsRowH = 64;   // the modpack's settings choice
// Limits the rows added to the version box, not the entries looked at: entries skipped for lack of
// an id don't use it up.
constexpr int kMaxRows = 30;

// text is shown in the box; id is the row's data, which findData matches and filter() passes on.
// An empty id means no loader restriction.
struct LoaderItem {
    const char* text;
    const char* id;
};

const LoaderItem kLoaders[] = {
    {"全部加载器", ""}, {"Fabric", "fabric"}, {"Forge", "forge"}, {"Quilt", "quilt"}, {"NeoForge", "neoforge"},
};

TesselComboBox* makeChoice(const QString& objectName, int minWidth, QWidget* parent)
{
    auto* combo = modslook::makeCombo(objectName, QStringLiteral("2px 8px"), parent);
    combo->setFixedHeight(34);
    combo->setMinimumWidth(minWidth);
    return combo;
}

} // namespace

// Builds the whole dialog, then fills the boxes, then connects them, and last requests the first
// list. gameVersion and loader only preselect rows; an unknown loader falls back to the first row.
ModInstallDialog::ModInstallDialog(QWidget* parent, const QString& project, const QString& title, const QString& kind_,
                                   const QString& gameVersion, const QString& loader, const QString& source_)
    : TesselDialog(parent), projectId(project), kind(kind_), source(source_)
{
    const bool pack = kind == QLatin1String("modpack");
    baseW = kContentW;
    // A modpack has one more row, so its content is 464 high instead of 400.
    baseH = kContentH + (pack ? kSettingsRowH : 0);
    setWindowTitle(QStringLiteral("安装 ") + title);
    // The window is larger than the content by the shadow margin on both sides, hence twice in
    // each direction.
    const QSize full(baseW + 2 * shadowMargin, baseH + 2 * shadowMargin);
    setMinimumSize(full);
    resize(full);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 18);
    layout->setSpacing(12);

    auto* heading = new QLabel(QStringLiteral("安装 ") + title, this);
    heading->setObjectName(QStringLiteral("h1"));
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(uiFont(20, 75));
    heading->setStyleSheet(cssFont(20, 75));
    // A very long title is cut at the card's edge rather than widening it.
    heading->setMinimumWidth(1);
    heading->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(heading);
    layout->addWidget(makeLabel(QStringLiteral("选择游戏版本、模组版本与加载器后开始安装"), 11, 50, QStringLiteral("#8A8A8A"), LabelPlainText | LabelSheetFont, this));

    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("card"));
    card->setAttribute(Qt::WA_StyledBackground, true);
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(14, 6, 14, 6);
    cardLayout->setSpacing(0);
    gameVerCombo = makeChoice(QStringLiteral("installGameVer"), 150, card);
    versionCombo = makeChoice(QStringLiteral("installVer"), 200, card);
    loaderCombo = makeChoice(QStringLiteral("installLoader"), 150, card);
    cardLayout->addWidget(settingRow(QStringLiteral("游戏版本"), QStringLiteral("按目标版本筛出兼容的模组版本"), gameVerCombo, card));
    cardLayout->addWidget(settingRow(QStringLiteral("模组版本"), QStringLiteral("可选的具体版本号，默认选第一个"), versionCombo, card));
    loaderRow = settingRow(QStringLiteral("加载器"), QStringLiteral("Fabric / Forge / Quilt 等"), loaderCombo, card);
    cardLayout->addWidget(loaderRow);
    if (pack) {
        replaceSettingsCheck = new TesselCheck(card);
        replaceSettingsCheck->setObjectName(QStringLiteral("packReplaceSettings"));
        replaceSettingsCheck->setChecked(false);
        cardLayout->addWidget(settingRow(QStringLiteral("用整合包的游戏设置替换我的"),
                                         QStringLiteral("默认保留你的 options.txt 与服务器列表；替换前先备份到 backups"),
                                         replaceSettingsCheck, card));
    }
    layout->addWidget(card);

    statusLabel = makeLabel(QString(), 11, 50, QStringLiteral("#8A8A8A"), LabelPlainText | LabelSheetFont, this);
    statusLabel->setObjectName(QStringLiteral("installStatus"));
    layout->addWidget(statusLabel);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch();
    auto* cancel = new TesselButton(QStringLiteral("取消"), TesselButton::Ghost, this);
    cancel->setObjectName(QStringLiteral("cancelInstall"));
    cancel->setFixedSize(96, 34);
    buttons->addWidget(cancel);
    installButton = new TesselButton(QStringLiteral("安装"), TesselButton::Primary, this);
    installButton->setObjectName(QStringLiteral("confirmInstall"));
    installButton->setFixedSize(120, 34);
    // Stays disabled until onVersionsReady has put at least one installable version in the box.
    installButton->setEnabled(false);
    buttons->addWidget(installButton);
    layout->addLayout(buttons);
    layout->addStretch();
    connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    // Accepting only closes the dialog with its accepted result; the choice is then available from
    // selectedVersionId(), filter() and replaceGameSettings().
    connect(installButton, &QAbstractButton::clicked, this, &QDialog::accept);

    // The empty data makes filter() leave the game version open.
    gameVerCombo->addItem(QStringLiteral("全部版本"), QString());
    QStringList versions = util::popularGameVersions();
    const QString base = util::baseVersionId(gameVersion);
    // A base version missing from the popular list is put in front of it, so the findData below is
    // sure to find a row. Without this it would return -1 and leave the box with no selection.
    if (!base.isEmpty() && !versions.contains(base))
        versions.prepend(base);
    for (const QString& v : qAsConst(versions))
        gameVerCombo->addItem(v, v);
    if (!base.isEmpty())
        gameVerCombo->setCurrentIndex(gameVerCombo->findData(base));
    for (const LoaderItem& item : kLoaders)
        loaderCombo->addItem(QString::fromUtf8(item.text), QString::fromLatin1(item.id));
    // findData gives -1 for a loader not in the table; qMax turns that into row 0, all loaders.
    loaderCombo->setCurrentIndex(qMax(0, loaderCombo->findData(loader)));
    if (kind == QLatin1String("shader"))
        loaderRow->hide();

    // Connected only after the boxes are filled: the first addItem and setCurrentIndex emit
    // currentIndexChanged, and each would otherwise start a request of its own. The single call at
    // the end makes the first one.
    connect(ModManager::instance(), &ModManager::versionsReady, this, &ModInstallDialog::onVersionsReady);
    connect(gameVerCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &ModInstallDialog::loadVersions);
    connect(loaderCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &ModInstallDialog::loadVersions);
    // A version row names every game version it supports and is cut at the
    // box's edge: the box tells its whole text when pointed at.
    connect(versionCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this] { versionCombo->setToolTip(versionCombo->currentText()); });
    loadVersions();
}

// Lays out one row of the card: title and optional description on the left take the spare width,
// the control keeps its size on the right. The control is reparented to the row, so hiding or
// deleting the row takes the control with it.
QWidget* ModInstallDialog::settingRow(const QString& title, const QString& description, QWidget* control, QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("settingRow"));
    // A plain QWidget subclass or instance may not paint style sheet borders unless this is set;
    // the row's dividing line relies on it.
    row->setAttribute(Qt::WA_StyledBackground, true);
    // The selector names the row by its object name, so the border isn't inherited by the labels
    // and control inside.
    row->setStyleSheet(QStringLiteral("QWidget#settingRow{border-bottom:1px solid %1;}").arg(themeColorName(ThemeRole::Border)));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(2, 8, 2, 8);
    layout->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(makeLabel(title, 12, 63, QStringLiteral("#E8E8E8"), LabelPlainText | LabelSheetFont, row));
    if (!description.isEmpty()) {
        auto* desc = makeLabel(description, 10, 50, QStringLiteral("#8A8A8A"), LabelPlainText | LabelSheetFont, row);
        desc->setWordWrap(true);
        desc->setMinimumWidth(150);
        texts->addWidget(desc);
    }
    layout->addLayout(texts, 1);
    control->setParent(row);
    layout->addWidget(control, 0, Qt::AlignRight | Qt::AlignVCenter);
    return row;
}

// Replaces the label's entire style sheet, so the font has to be given again along with the
// colour.
void ModInstallDialog::setStatus(const QString& text, const QColor& colour)
{
    statusLabel->setText(text);
    statusLabel->setStyleSheet(QStringLiteral("color:%1;").arg(fixedCssColour(colour)) + cssFont(11, 50));
}

// Looks the row up in versionIds. While a placeholder row such as the loading text is shown,
// versionIds is empty and the fallback reads that row's data; placeholders are added without data,
// so the result is an empty string.
QString ModInstallDialog::selectedVersionId() const
{
    const int row = versionCombo->currentIndex();
    if (row >= 0 && row < versionIds.size())
        return versionIds.at(row);
    return versionCombo->currentData().toString();
}

// Builds the request from the current rows. The loader is set for the kind "mod" alone; for other
// kinds the field keeps its default.
ModFilter ModInstallDialog::filter() const
{
    ModFilter f;
    f.gameVersion = gameVerCombo->currentData().toString();
    if (kind == QLatin1String("mod"))
        f.loader = loaderCombo->currentData().toString();
    f.source = source;
    return f;
}

bool ModInstallDialog::replaceGameSettings() const
{
    // The check box is created for modpacks only, so the pointer is tested first and other kinds
    // give false.
    return replaceSettingsCheck && replaceSettingsCheck->isChecked();
}

// Returns the dialog to its waiting state before asking again, so an id from the previous filter
// can't be accepted while the new list is on its way.
void ModInstallDialog::loadVersions()
{
    installButton->setEnabled(false);
    {
        // Blocks the box's signals while it is refilled, so the tooltip handler doesn't run for
        // the placeholder; the tooltip is therefore cleared by hand.
        const QSignalBlocker block(versionCombo);
        versionCombo->clear();
        versionCombo->addItem(QStringLiteral("加载版本中…"));
        versionCombo->setToolTip(QString());
    }
    versionIds.clear();
    setStatus(QStringLiteral("正在从 %1 拉取可装版本…")
                  .arg(modplatform::isCurseForge(source) ? QStringLiteral("CurseForge") : QStringLiteral("Modrinth")),
              QColor(themedTextColor(QStringLiteral("#8A8A8A"))));
    // Overwrites the previous token, which makes answers to earlier requests stale.
    requestId = ModManager::instance()->fetchVersions(projectId, filter(), kind == QLatin1String("shader"));
}

void ModInstallDialog::onVersionsReady(const QString& project, const QJsonArray& versions, int token)
{
    // The signal comes from a shared manager and may belong to another project or an earlier
    // filter. If the player switches loader twice quickly, only the answer carrying the last token
    // passes.
    if (project != projectId || token != requestId)
        return;
    versionIds.clear();
    const QSignalBlocker block(versionCombo);
    versionCombo->clear();
    // The platform may have answered without the loader filter when the
    // filtered list was empty: a file for another loader is no choice here.
    const QString loader = kind == QLatin1String("mod") ? loaderCombo->currentData().toString() : QString();
    QJsonArray usable;
    for (const QJsonValue& value : versions) {
        const QJsonArray loaders = value.toObject().value(QStringLiteral("loaders")).toArray();
        // An entry that lists no loaders is kept, as nothing rules it out. With "fabric" chosen,
        // ["Forge", "Fabric"] fits at the second name whatever its case, while ["forge"] alone is
        // dropped.
        bool fits = loader.isEmpty() || loaders.isEmpty();
        for (int i = 0; !fits && i < loaders.size(); ++i)
            fits = loaders.at(i).toString().compare(loader, Qt::CaseInsensitive) == 0;
        if (fits)
            usable.append(value);
    }
    // Versions came back but the loader ruled out all of them, so the message names the loader
    // rather than the whole filter. Like the other early returns, this leaves the button disabled
    // and versionIds empty.
    if (usable.isEmpty() && !versions.isEmpty()) {
        versionCombo->addItem(QStringLiteral("没有适用于 %1 的版本").arg(loaderCombo->currentText()));
        setStatus(QStringLiteral("没有适用于 %1 的版本，换个加载器试试").arg(loaderCombo->currentText()),
                  themeColor(ThemeRole::Danger));
        return;
    }
    if (usable.isEmpty()) {
        versionCombo->addItem(QStringLiteral("无可用版本（当前筛选）"));
        setStatus(QStringLiteral("当前游戏版本 / 加载器下没有可装的版本，换个筛选试试"), themeColor(ThemeRole::Danger));
        return;
    }
    // The limit is tested against the ids kept so far: with 45 usable entries of which the first
    // two have no id, entries 2 to 31 become the 30 rows.
    for (int i = 0; i < usable.size() && versionIds.size() < kMaxRows; ++i) {
        const QJsonObject v = usable.at(i).toObject();
        const QString id = v.value(QStringLiteral("id")).toString();
        if (id.isEmpty())
            continue;   // a row without an id could not be installed
        QString games;
        // Names are joined with a trailing space that trimmed() removes: two versions give "1.20
        // 1.20.1".
        for (const auto& g : v.value(QStringLiteral("game_versions")).toArray())
            games += g.toString() + QLatin1Char(' ');
        games = games.trimmed();
        const QString number = v.value(QStringLiteral("version_number")).toString();
        versionCombo->addItem(games.isEmpty() ? number : QStringLiteral("%1　·　%2").arg(number, games), id);
        // Must follow each addItem directly: selectedVersionId uses the box's row as the index
        // into this list.
        versionIds.append(id);
    }
    // Reached when there were usable entries but none had an id.
    if (versionIds.isEmpty()) {
        versionCombo->addItem(QStringLiteral("无可用版本（当前筛选）"));
        setStatus(QStringLiteral("当前游戏版本 / 加载器下没有可装的版本，换个筛选试试"), themeColor(ThemeRole::Danger));
        return;
    }
    versionCombo->setCurrentIndex(0);
    // The blocker is still in force, so the handler that normally copies the text to the tooltip
    // doesn't run for this selection.
    versionCombo->setToolTip(versionCombo->currentText());
    installButton->setEnabled(true);
    setStatus(QStringLiteral("共 %1 个版本，已默认选第一个").arg(versionIds.size()), accent());
}
