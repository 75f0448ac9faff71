// The redstone-mod panel of the multiplayer page: the RedstoneOnline jar in
// the game folder's mods, switched on and off by its file name, installed
// through the mod manager.
#include "lan/LanPage.h"

#include "foundation/GameFolderLayout.h"
#include "foundation/OutsideServices.h"
#include "foundation/RiviviziConfig.h"
#include "lan/LanPageLabels.h"
#include "mods/ModManager.h"
#include "ui/Card.h"
#include "ui/DesktopOpen.h"
#include "ui/TesselButton.h"
#include "ui/Toast.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>

using lanui::makeLabel;

namespace {

// One constant serves the project address, the install request and the filter on the manager's
// reply in downloadRedstoneMod, so request and reply stay matched. The file-name search in
// findRedstoneModJar spells out its own two forms and does not follow a change made here.
const char kSlug[] = "redstoneonline";

QString projectPage()
{
    return services::url(services::Service::ModrinthSite, QStringLiteral("/mod/") + QLatin1String(kSlug));
}

// The mod's jar in the mods folder: the first enabled one in name order, else
// the last disabled one; empty when there is none.
QString findRedstoneModJar()
{
    // The game folder is read from the configuration on each call and nothing is cached, so a
    // changed folder or a jar moved by hand shows at the next redraw or click.
    const QString dir = GameFolderLayout(RiviviziConfig::instance().gameDir).modsDir();
    const QDir folder(dir);
    if (!folder.exists())
        return QString();
    // A disabled jar is only remembered while the loop goes on, because an enabled one may still
    // follow. With redstone-online-1.jar.disabled and redstone-online-2.jar in the folder, the
    // first is noted and the second is returned.
    QString disabled;
    // Hidden files are asked for as well, since QDir leaves them out by default and a hidden jar
    // would otherwise count as not installed.
    const QStringList names = folder.entryList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString& name : names) {
        // The lower-case copy is for comparing alone. The returned path keeps the name as it is on
        // disk, which the later rename needs where the file system tells case apart.
        const QString lower = name.toLower();
        if (!lower.contains(QLatin1String("redstoneonline")) && !lower.contains(QLatin1String("redstone-online")))
            continue;
        if (lower.endsWith(QLatin1String(".jar")))
            return dir + QLatin1Char('/') + name;
        if (lower.endsWith(QLatin1String(".jar.disabled")))
            disabled = dir + QLatin1Char('/') + name;
    }
    return disabled;
}

// Gives back two things: the card as the result and its layout through the pointer. The layout is
// built with the card as parent and belongs to it, so callers can reuse one variable for card
// after card. The pointer must not be null.
Card* infoCard(int top, int bottom, int spacing, QVBoxLayout** layout)
{
    auto* card = new Card;
    *layout = new QVBoxLayout(card);
    (*layout)->setContentsMargins(20, top, 20, bottom);
    (*layout)->setSpacing(spacing);
    return card;
}

// Returns the label it was given, so that a makeLabel call can be wrapped and passed on to
// addWidget in a single expression.
QLabel* wrapped(QLabel* label)
{
    label->setWordWrap(true);
    return label;
}

// A generic information page of a multiplayer mod: header with the project
// page button, features, support lines and a how-to. Kept for mods that get
// a page of their own; no mode shows one yet.
[[maybe_unused]] QWidget* buildModInfoPage(QObject* context, const QString& chineseName, const QString& englishName,
                                           const QString& summary, const QStringList& features,
                                           const QString& supportA, const QString& supportB, const QString& howTo,
                                           const QString& projectUrl)
{
    // The page has no parent here, so whoever calls this has to put it into a layout or own it.
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    QVBoxLayout* l = nullptr;

    Card* header = infoCard(16, 16, 6, &l);
    // Both names go into a single arg call, which fills the two places in one pass. A "%2" inside
    // the first name therefore stays text and is not replaced by the second.
    l->addWidget(wrapped(makeLabel(QStringLiteral("%1  %2").arg(chineseName, englishName), 16, 75, QStringLiteral("#FFFFFF"))));
    l->addWidget(wrapped(makeLabel(summary, 11, 50, QStringLiteral("#B9B9B9"))));
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* open = new TesselButton(QStringLiteral("打开项目页"), TesselButton::Secondary);
    open->setObjectName(QStringLiteral("modOpen_") + englishName);
    open->setFixedSize(120, 32);
    // The address is captured by value, because the reference parameter is gone by the time of a
    // click. The connection ends with the context object or with the button, whichever goes first.
    QObject::connect(open, &QPushButton::clicked, context, [open, projectUrl] { openWithDesktop(projectUrl, open); });
    row->addWidget(open);
    l->addLayout(row);
    layout->addWidget(header);

    Card* featureCard = infoCard(15, 15, 7, &l);
    l->addWidget(wrapped(makeLabel(QStringLiteral("主要特性"), 14, 75, QStringLiteral("#FFFFFF"))));
    for (const QString& f : features)
        l->addWidget(wrapped(makeLabel(f, 11, 50, QStringLiteral("#C7D0E0"))));
    layout->addWidget(featureCard);

    Card* support = infoCard(15, 15, 8, &l);
    l->addWidget(wrapped(makeLabel(QStringLiteral("支持情况"), 14, 75, QStringLiteral("#FFFFFF"))));
    l->addWidget(wrapped(makeLabel(supportA, 11, 50, QStringLiteral("#C7D0E0"))));
    l->addWidget(wrapped(makeLabel(supportB, 11, 50, QStringLiteral("#C7D0E0"))));
    layout->addWidget(support);

    Card* how = infoCard(15, 15, 6, &l);
    l->addWidget(wrapped(makeLabel(QStringLiteral("怎么用"), 14, 75, QStringLiteral("#FFFFFF"))));
    l->addWidget(wrapped(makeLabel(howTo, 11, 50, QStringLiteral("#B9B9B9"))));
    layout->addWidget(how);
    return page;
}

} // namespace

QWidget* LanPage::buildRedstonePanel()
{
    // Built without a parent; the caller places it. The layouts and widgets below become its
    // children as they are added, so nothing here needs deleting by hand.
    auto* panel = new QWidget;
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    QVBoxLayout* l = nullptr;

    Card* intro = infoCard(16, 16, 6, &l);
    l->addWidget(wrapped(makeLabel(QStringLiteral("红石联机  RedstoneOnline"), 16, 75, QStringLiteral("#FFFFFF"))));
    l->addWidget(wrapped(makeLabel(QStringLiteral("轻量内网穿透模组，自动挑低延迟中继。装进游戏后可用 /rs 建隧道；"
                                                  "也可以只用启动器内置打洞（和 Kv 直连同一套），不需要装模组。"),
                                   11, 50, QStringLiteral("#B9B9B9"))));
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* open = new TesselButton(QStringLiteral("打开项目页"), TesselButton::Secondary);
    open->setObjectName(QStringLiteral("rsOpenProject"));
    open->setFixedSize(120, 30);
    connect(open, &QPushButton::clicked, this, [this] { openWithDesktop(projectPage(), this); });
    row->addWidget(open);
    l->addLayout(row);
    layout->addWidget(intro);

    Card* mod = infoCard(15, 15, 10, &l);
    l->addWidget(makeLabel(QStringLiteral("游戏内模组"), 14, 75, QStringLiteral("#FFFFFF")));
    // The text says that detection is under way and stays so until updateRedstoneState runs;
    // building the panel does not scan the mods folder.
    m_rsStateLabel = wrapped(makeLabel(QStringLiteral("正在检测…"), 11, 50, QStringLiteral("#B9B9B9")));
    m_rsStateLabel->setObjectName(QStringLiteral("rsStateLabel"));
    l->addWidget(m_rsStateLabel);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    // The caption is a starting value. updateRedstoneState changes it between enable and disable,
    // and greys the button when no jar is found.
    m_rsToggleButton = new TesselButton(QStringLiteral("启用模组"), TesselButton::Secondary);
    m_rsToggleButton->setObjectName(QStringLiteral("rsToggle"));
    m_rsToggleButton->setFixedHeight(32);
    connect(m_rsToggleButton, &QPushButton::clicked, this, &LanPage::toggleRedstoneMod);
    buttons->addWidget(m_rsToggleButton);
    m_rsDownloadButton = new TesselButton(QStringLiteral("下载模组"), TesselButton::Primary);
    m_rsDownloadButton->setObjectName(QStringLiteral("rsDownload"));
    m_rsDownloadButton->setFixedHeight(32);
    connect(m_rsDownloadButton, &QPushButton::clicked, this, &LanPage::downloadRedstoneMod);
    buttons->addWidget(m_rsDownloadButton);
    buttons->addStretch(1);
    l->addLayout(buttons);
    layout->addWidget(mod);

    Card* how = infoCard(15, 15, 6, &l);
    l->addWidget(makeLabel(QStringLiteral("怎么用"), 14, 75, QStringLiteral("#FFFFFF")));
    l->addWidget(wrapped(makeLabel(QStringLiteral("1. 点「下载模组」装到当前游戏版本的 mods 目录。\n"
                                                  "2. 用「启用 / 禁用」切换模组，不用手动改文件名。\n"
                                                  "3. 进游戏多人游戏，房主用 /rs start 建隧道，把地址发给好友。\n"
                                                  "4. 不想装模组也能联机：切回「Kv 直连」，用启动器内置的房间码。"),
                                   11, 50, QStringLiteral("#B9B9B9"))));
    layout->addWidget(how);
    layout->addStretch(1);
    return panel;
}

void LanPage::updateRedstoneState()
{
    // The label doubles as the sign that the panel has been built. The toggle button comes from
    // the same builder, so this one check covers both.
    if (!m_rsStateLabel)
        return;
    const QString path = findRedstoneModJar();
    const QString name = QFileInfo(path).fileName();
    // The suffix has to be tested before the path is tested for being non-empty, since a disabled
    // jar has a path too and would otherwise be shown as enabled.
    if (path.toLower().endsWith(QLatin1String(".disabled"))) {
        m_rsStateLabel->setText(QStringLiteral("已禁用：%1（点「启用模组」恢复）").arg(name));
        m_rsToggleButton->setEnabled(true);
        m_rsToggleButton->setText(QStringLiteral("启用模组"));
    } else if (!path.isEmpty()) {
        m_rsStateLabel->setText(QStringLiteral("已启用：%1").arg(name));
        m_rsToggleButton->setEnabled(true);
        m_rsToggleButton->setText(QStringLiteral("禁用模组"));
    } else {
        m_rsStateLabel->setText(QStringLiteral("未安装。点「下载模组」自动装到当前游戏版本。"));
        m_rsToggleButton->setText(QStringLiteral("启用模组"));
        // Without a jar there is nothing to rename. The two branches above enable the button
        // again, because an earlier redraw may have left it off.
        m_rsToggleButton->setEnabled(false);
    }
}

void LanPage::toggleRedstoneMod()
{
    // The folder is searched again instead of trusting the label, which may date from before the
    // user moved, renamed or deleted the file.
    const QString path = findRedstoneModJar();
    if (path.isEmpty()) {
        showToast(window(), QStringLiteral("还没装红石联机模组，先点「下载模组」"), ToastWarning, kToastMs);
        return;
    }
    const bool enabling = path.toLower().endsWith(QLatin1String(".disabled"));
    // Nine is the length of ".disabled": redstoneonline-1.jar.disabled loses its last nine
    // characters and becomes redstoneonline-1.jar. Switching off appends the same suffix, so the
    // two directions undo each other.
    const QString target = enabling ? path.chopped(9) : path + QStringLiteral(".disabled");
    // exists() follows a symbolic link and says no when the link's target is gone. The second test
    // catches such a link, whose name is taken all the same.
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) {
        showToast(window(), QStringLiteral("目标文件已存在，已取消切换以免覆盖"), ToastWarning, kToastMs);
        return;
    }
    if (!QFile::rename(path, target)) {
        showToast(window(), QStringLiteral("切换失败，文件可能被占用"), ToastError, kToastMs);
        return;
    }
    // Called after the rename has succeeded, because the redraw reads the folder again and takes
    // caption and label from what is on disk.
    updateRedstoneState();
    showToast(window(), enabling ? QStringLiteral("已启用红石联机模组") : QStringLiteral("已禁用红石联机模组"), ToastSuccess,
              kToastMs);
}

void LanPage::downloadRedstoneMod()
{
    // Switched off before anything else, so a second click during the lookup cannot add a second
    // handler and a second install request.
    m_rsDownloadButton->setEnabled(false);
    // The download has only begun once the project was found: until then
    // nothing is promised, and a failed lookup says so with its reason. The
    // button stays busy for as long as the lookup runs, however long that is.
    m_rsDownloadButton->setText(QStringLiteral("正在查找…"));
    // The handler has to disconnect itself, but its connection exists only once connect has
    // returned. The shared handle is captured empty and filled by the assignment, and it lives as
    // long as the handler does.
    auto once = std::make_shared<QMetaObject::Connection>();
    *once = connect(ModManager::instance(), &ModManager::slugLookedUp, this,
                    [this, once](const QString& slug, bool found, const QString& reason) {
                        // The signal tells of lookups by slug in general. An answer for another
                        // project is passed over and leaves this connection waiting.
                        if (slug != QLatin1String(kSlug))
                            return;
                        // One click takes one answer. If the connection stayed, a later download
                        // would run this handler again beside its own and show its messages twice.
                        disconnect(*once);
                        if (found) {
                            m_rsDownloadButton->setText(QStringLiteral("下载中…"));
                            showToast(window(), QStringLiteral("已开始下载红石联机模组，进度见下载页"), ToastInfo, kToastMs);
                            // The button comes back after a set wait, not on a signal that the
                            // download has ended, and the label is then taken from the mods
                            // folder. With the page as context the timer call is dropped if the
                            // page is destroyed first.
                            QTimer::singleShot(kRedstoneRecheckMs, this, [this] {
                                m_rsDownloadButton->setEnabled(true);
                                m_rsDownloadButton->setText(QStringLiteral("下载模组"));
                                updateRedstoneState();
                            });
                            return;
                        }
                        showToast(window(), QStringLiteral("下载红石联机模组失败：找不到项目 %1（%2）").arg(slug, reason),
                                  ToastError, kToastMs);
                        // A failed lookup frees the button at once for another try. The folder is
                        // not searched again, since no download was begun.
                        m_rsDownloadButton->setEnabled(true);
                        m_rsDownloadButton->setText(QStringLiteral("下载模组"));
                    });
    // Asked for after the handler is connected, so even an answer given from inside this call is
    // not missed.
    ModManager::instance()->installBySlug(QLatin1String(kSlug));
}
