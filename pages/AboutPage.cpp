/*
 * Builds a scrolling column of cards showing build and system facts, folders, component licences
 * and credits. The constructor runs buildUi() once, and the values are read at that moment;
 * nothing here refreshes them later. sectionCard() adds a card to the page and returns its layout,
 * which the row helpers then fill, finding the card through that layout's parentWidget(). The
 * static text functions turn raw values into display text and fall back to a readable string when
 * the input cannot be parsed. Folder buttons and web links both open through openWithDesktop().
 */
#include "pages/AboutPage.h"

#include "foundation/GameFolderLayout.h"
#include "pages/PageText.h"

#include "foundation/OutsideServices.h"
#include "foundation/RiviviziConfig.h"
#include "ui/Card.h"
#include "ui/DesktopOpen.h"
#include "ui/LabelMaker.h"
#include "ui/TesselButton.h"
#include "ui/Theme.h"
#include "ui/ThemeRoles.h"

#include <QApplication>
#include <QClipboard>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPixmap>
#include <QScrollArea>
#include <QSysInfo>
#include <QVBoxLayout>

namespace {

// Shared by infoRow() and folderRow(), so values start at the same x position in both kinds of
// row.
constexpr int kKeyWidth = 88;

QColor textColour() { return themeColor(ThemeRole::TextPrimary); }
QColor mutedColour() { return themeColor(ThemeRole::TextDim); }

// A card with its title, an optional subtitle and a layout for rows.
QVBoxLayout* sectionCard(const QString& title, const QString& subtitle, QWidget* parent, QVBoxLayout* into)
{
    auto* card = new Card(parent);
    // Constructing the layout on the card installs it there. That is why parentWidget() on the
    // returned layout gives the card; a layout without a widget would leave the rows parentless.
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(20, 16, 20, 14);
    layout->setSpacing(10);
    auto* head = new QVBoxLayout;
    head->setSpacing(1);
    head->addWidget(makeLabel(title, 13, 63, textColour().name(), LabelPlainText | LabelSheetFont, card));
    if (!subtitle.isEmpty())
        head->addWidget(makeLabel(subtitle, 11, 50, mutedColour().name(), LabelPlainText | LabelSheetFont, card));
    layout->addLayout(head);
    layout->addSpacing(2);
    into->addWidget(card);
    return layout;
}

QWidget* infoRow(const QString& key, const QString& value, QVBoxLayout* into)
{
    auto* row = new QWidget(into->parentWidget());
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    QLabel* keyLabel = makeLabel(key, 11, 50, mutedColour().name(), LabelPlainText | LabelSheetFont, row);
    keyLabel->setFixedWidth(kKeyWidth);
    keyLabel->setWordWrap(true); // "陶瓦 Terracotta" takes two lines
    QLabel* valueLabel = makeLabel(value, 11, 50, textColour().name(), LabelPlainText | LabelSheetFont, row);
    valueLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The page has no horizontal scroll bar, so a long value must wrap to stay readable. The
    // stretch of 1 below gives it the width the key leaves over.
    valueLabel->setWordWrap(true);
    layout->addWidget(keyLabel);
    layout->addWidget(valueLabel, 1);
    into->addWidget(row);
    return row;
}

// Only the label uses the shortened path; the tooltip, the open button and the copy button get the
// full one. page is the context of both connections, so they end with it, and it is also handed to
// openWithDesktop().
QWidget* folderRow(const QString& key, const QString& path, QWidget* page, QVBoxLayout* into)
{
    auto* row = new QWidget(into->parentWidget());
    row->setObjectName(QStringLiteral("folderRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    QLabel* keyLabel = makeLabel(key, 11, 50, mutedColour().name(), LabelPlainText | LabelSheetFont, row);
    keyLabel->setFixedWidth(kKeyWidth);
    // An empty path shows the placeholder, and the check further down leaves out both buttons,
    // since there would be nothing to open or copy.
    const QString shown = path.isEmpty() ? QStringLiteral("（未设置）")
                                         : QDir::toNativeSeparators(AboutPage::shortenedPath(path));
    QLabel* valueLabel = makeLabel(shown, 11, 50, textColour().name(), LabelPlainText | LabelSheetFont, row);
    valueLabel->setObjectName(QStringLiteral("folderPath"));
    valueLabel->setToolTip(plainToolTip(path));
    layout->addWidget(keyLabel);
    layout->addWidget(valueLabel, 1);
    if (!path.isEmpty()) {
        auto* open = new TesselButton(QStringLiteral("打开"), TesselButton::Secondary, row);
        open->setFixedHeight(26);
        open->setCursor(Qt::PointingHandCursor);
        // The path is captured by value because the click comes long after this function and its
        // reference argument are gone.
        QObject::connect(open, &QAbstractButton::clicked, page, [path, page] { openWithDesktop(path, page); });
        auto* copy = new TesselButton(QStringLiteral("复制"), TesselButton::Ghost, row);
        copy->setFixedHeight(26);
        copy->setCursor(Qt::PointingHandCursor);
        QObject::connect(copy, &QAbstractButton::clicked, page, [path] { QApplication::clipboard()->setText(path); });
        layout->addWidget(open);
        layout->addWidget(copy);
    }
    into->addWidget(row);
    return row;
}

// The address is escaped because it sits inside a quoted attribute; the label goes in as markup,
// so callers must pass text without markup characters. Passing the three strings to one arg() call
// matters too: they are substituted in a single pass, so a percent sequence within the address is
// not mistaken for a placeholder.
QString linkAnchor(services::Service site, const QString& label)
{
    return QStringLiteral("<a href=\"%1\" style=\"color:%2;text-decoration:none;\">%3</a>")
        .arg(services::base(site).toHtmlEscaped(), tonalText().name(), label);
}

} // namespace

AboutPage::AboutPage(QWidget* parent)
    : QWidget(parent)
{
    buildUi();
}

// Keeps both ends, as the start tells the location and the end names the folder. Up to 48
// characters pass unchanged; a longer path becomes 20 + 1 + 24 = 45, so one of 60 characters loses
// the 16 in the middle. The result is for display and no longer works as a path.
QString AboutPage::shortenedPath(const QString& path)
{
    if (path.size() <= 48)
        return path;
    return path.left(20) + QStringLiteral("…") + path.right(24);
}

QString AboutPage::buildDateText(const QString& compilerDate)
{
    // __DATE__ pads a one-digit day with a second space, which simplified() reduces to one so that
    // the "d" field matches. The C locale is needed because the macro's month names are English
    // whatever the user's language is. Text that does not parse is returned as it came.
    const QDate date = QLocale::c().toDate(compilerDate.simplified(), QStringLiteral("MMM d yyyy"));
    return date.isValid() ? date.toString(QStringLiteral("yyyy-MM-dd")) : compilerDate;
}

// Reads until readLine() returns nothing instead of asking atEnd(), which Qt can report as true at
// once for /proc files because their size reads as 0. A blank line still carries its newline, so
// it does not end the loop. A file that cannot be opened, lacks the line or has it malformed gives
// the "unknown" text.
QString AboutPage::memoryText(const QString& meminfoPath)
{
    QFile file(meminfoPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QStringLiteral("未知");
    // "MemTotal:       16318480 kB"
    for (QByteArray line = file.readLine(); !line.isEmpty(); line = file.readLine()) {
        if (!line.startsWith("MemTotal:"))
            continue;
        // Skips the nine characters of "MemTotal:" and collapses the padding, leaving the number
        // and the unit as two fields. value() gives an empty array for a missing field, so a
        // cut-off line fails the check below instead of reading out of range.
        const QList<QByteArray> fields = line.mid(9).simplified().split(' ');
        bool ok = false;
        const qulonglong kib = fields.value(0).toULongLong(&ok);
        if (!ok || kib == 0 || fields.value(1) != "kB")
            break;
        // The unit is KiB, so two divisions by 1024 give GiB, labelled GB: 16318480 / 1048576 =
        // 15.56, shown as "15.6 GB".
        return QStringLiteral("%1 GB").arg(double(kib) / (1024.0 * 1024.0), 0, 'f', 1);
    }
    return QStringLiteral("未知");
}

QString AboutPage::engineText(const QString& engine)
{
    // Whatever isSorviEngine() does not accept gets the second label, so the row is never blank.
    if (RiviviziConfig::isSorviEngine(engine))
        return QStringLiteral("Sorvi（Qt Range 分段）");
    return QStringLiteral("Velmar（libcurl 多连接分块）");
}

// Cards appear from top to bottom in the order they are added. This must run only once per page:
// Qt refuses a second top-level layout on the same widget.
void AboutPage::buildUi()
{
    const RiviviziConfig& config = RiviviziConfig::instance();

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* scroll = new QScrollArea(this);
    // Makes the content follow the viewport's width, which the word-wrapped labels need to know
    // where to break.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
    outer->addWidget(scroll, 1);

    auto* content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("page"));
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(28, 22, 28, 26);
    layout->setSpacing(12);
    scroll->setWidget(content);

    // Header: logo, name, tagline and version chip.
    auto* header = new QWidget(content);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(2, 0, 0, 4);
    headerLayout->setSpacing(16);
    auto* logo = new QLabel(header);
    logo->setFixedSize(76, 76);
    logo->setPixmap(QPixmap(QStringLiteral(":/app.png")).scaled(76, 76, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    headerLayout->addWidget(logo);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    titles->addWidget(makeLabel(QStringLiteral("Velmar Rivivizi"), 24, 75, textColour().name(), LabelPlainText | LabelSheetFont, header));
    titles->addWidget(makeLabel(QStringLiteral("Minecraft Java 版启动器　·　让每一次启动都稳稳落地"), 12, 50, mutedColour().name(), LabelPlainText | LabelSheetFont, header));
    auto* chipRow = new QHBoxLayout;
    chipRow->setContentsMargins(0, 2, 0, 0);
    auto* chip = new QLabel(QStringLiteral("v1.0.0"), header);
    chip->setFont(uiFont(11, 63));
    // A style sheet's font takes precedence over setFont(), so size and weight stand in both
    // places and have to be changed together; 63 is demi-bold on Qt 5's scale, 600 in the sheet.
    chip->setStyleSheet(QStringLiteral("color:%1;background:%2;border-radius:9px;padding:2px 10px;"
                                       "font-size:11pt;font-weight:600;")
                            .arg(tonalText().name(), tonalFill().name()));
    chipRow->addWidget(chip);
    // Takes the rest of the row, so the chip keeps the width of its text.
    chipRow->addStretch(1);
    titles->addLayout(chipRow);
    headerLayout->addLayout(titles, 1);
    layout->addWidget(header);

    // What to paste into a problem report.
    QVBoxLayout* runtime = sectionCard(QStringLiteral("运行环境"),
                                       QStringLiteral("出问题时把这一段贴出来，能省掉一半排查时间"), content, layout);
    // Both macros are fixed when this source file is compiled. A build that recompiles only other
    // files leaves the shown time as it was.
    infoRow(QStringLiteral("构建版本"),
            QStringLiteral("1.0.0（%1 %2）").arg(buildDateText(QStringLiteral(__DATE__)), QStringLiteral(__TIME__)),
            runtime);
    infoRow(QStringLiteral("平台"),
            QStringLiteral("%1 · %2").arg(QSysInfo::prettyProductName(), QSysInfo::currentCpuArchitecture()), runtime);
    // qVersion() names the Qt library loaded at run time, which can differ from the one compiled
    // against; the compiler row below is fixed at build time.
    infoRow(QStringLiteral("Qt"), QString::fromLatin1(qVersion()), runtime);
    infoRow(QStringLiteral("编译器"), QStringLiteral("GCC %1.%2").arg(__GNUC__).arg(__GNUC_MINOR__), runtime);
    infoRow(QStringLiteral("内存"), memoryText(), runtime);
    infoRow(QStringLiteral("下载引擎"), engineText(config.downloadEngine), runtime);

    QVBoxLayout* folders = sectionCard(QStringLiteral("目录"), QStringLiteral("配置、游戏文件与下载缓存的落地位置"),
                                       content, layout);
    folderRow(QStringLiteral("配置"), QFileInfo(RiviviziConfig::configPath()).absolutePath(), this, folders);
    folderRow(QStringLiteral("游戏"), config.gameDir, this, folders);
    // Without either folder there is no download folder to name: "/downloads"
    // alone would point at the file-system root.
    QString downloads = config.downloadDir;
    // A configured download folder wins, and the one derived from the game folder is only the
    // fallback. With both empty, the string stays empty and folderRow() shows its placeholder.
    if (downloads.isEmpty() && !config.gameDir.isEmpty())
        downloads = GameFolderLayout(config.gameDir).downloadsDir();
    folderRow(QStringLiteral("下载"), downloads, this, folders);

    // The libraries come from the system's packages, whose licence texts the
    // system keeps beside them (a "licenses" folder was never shipped).
    QVBoxLayout* parts = sectionCard(QStringLiteral("开源组件"),
                                     QStringLiteral("遵循各自许可证；完整文本见 /usr/share/doc/<软件包>/copyright"), content,
                                     layout);
    infoRow(QStringLiteral("Qt 5"), QStringLiteral("Qt Company · LGPLv3（动态链接）"), parts);
    infoRow(QStringLiteral("libcurl"), QStringLiteral("Daniel Stenberg 等 · MIT"), parts);
    infoRow(QStringLiteral("zlib"), QStringLiteral("Jean-loup Gailly & Mark Adler · zlib"), parts);
    infoRow(QStringLiteral("OpenSSL"), QStringLiteral("OpenSSL 项目 · Apache 2.0"), parts);
    infoRow(QStringLiteral("陶瓦 Terracotta"), QStringLiteral("联机模块 · MIT"), parts);
    infoRow(QStringLiteral("数据来源"), QStringLiteral("Modrinth / CurseForge 公开 API，文件走官方 CDN 与 MCIM 镜像"),
            parts);

    QVBoxLayout* thanks = sectionCard(QStringLiteral("致谢"), QStringLiteral("多亏了这些项目"), content, layout);
    const QStringList clauses = {QStringLiteral("界面用语参照基岩版自身的界面设计语言"),
                                 QStringLiteral("模组与整合包数据来自 Modrinth 与 CurseForge"),
                                 QStringLiteral("联机由陶瓦提供"), QStringLiteral("教程文本为本程序编写")};
    QLabel* paragraph = makeLabel(clauses.join(QStringLiteral("；")) + QStringLiteral("。"), 11, 50, mutedColour().name(), LabelPlainText | LabelSheetFont,
                                      thanks->parentWidget());
    paragraph->setObjectName(QStringLiteral("thanksText"));
    // setStyleSheet() replaces the whole sheet, so the text makeLabel() left there is put back in
    // front. Appending a bare property works only while that text is a plain list of declarations
    // ending in a semicolon, or empty.
    paragraph->setStyleSheet(paragraph->styleSheet() + QStringLiteral("line-height:160%;"));
    paragraph->setWordWrap(true);
    thanks->addWidget(paragraph);
    const QString separator = QStringLiteral("　·　");
    QLabel* links = makeLabel(linkAnchor(services::Service::ModrinthSite, QStringLiteral("Modrinth")) + separator
                                      + linkAnchor(services::Service::CurseForgeSite, QStringLiteral("CurseForge"))
                                      + separator
                                      + linkAnchor(services::Service::GameWiki, QStringLiteral("Minecraft Wiki")),
                                  11, 50, mutedColour().name(), LabelPlainText | LabelSheetFont, thanks->parentWidget());
    links->setObjectName(QStringLiteral("aboutLinks"));
    // Overrides the plain-text flag given to makeLabel(); as plain text the anchors would be shown
    // as literal tags.
    links->setTextFormat(Qt::RichText);
    links->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // With this off, QLabel emits linkActivated instead of opening the address itself. Turning it
    // on would bypass the connection below.
    links->setOpenExternalLinks(false);
    connect(links, &QLabel::linkActivated, this, [this](const QString& link) { openWithDesktop(link, this); });
    thanks->addWidget(links);

    // Takes up spare height below the last card when the window is taller than the content.
    layout->addStretch(0);
}
