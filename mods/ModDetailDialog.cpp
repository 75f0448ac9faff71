/*
 * Builds the card for one search hit and works out the web page it links to. The constructor
 * derives the page address once through projectPage, lays out the labels from the hit's fields,
 * and wires the buttons to closing the dialog or opening that address. The summary is cut
 * beforehand to what the fixed-size card can show. The icon arrives later by signal from
 * ModManager, so a placeholder fills its place until a matching picture comes.
 */
#include "mods/ModDetailDialog.h"

#include "foundation/OutsideServices.h"
#include "foundation/Util.h"
#include "mods/ModManager.h"
#include "mods/ModPlatform.h"
#include "mods/ModsLook.h"
#include "ui/DesktopOpen.h"
#include "ui/LabelMaker.h"
#include "ui/LineIcon.h"
#include "ui/LineIconMaker.h"
#include "ui/TesselButton.h"
#include "ui/Theme.h"
#include "ui/ThemeRoles.h"
#include "ui/ThemeStyleSheet.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QUrl>
#include <QVBoxLayout>

namespace {

constexpr int kContentW = 500;
constexpr int kContentH = 310;
constexpr int kIconSide = 72;
constexpr int kSummaryLines = 6;

// The website path of each kind; mods keep the platforms' mod paths.
QString kindPath(const QString& category, bool curse)
{
    struct Row {
        const char* category;
        const char* modrinth;
        const char* curseforge;
    };
    // Both paths of a row end in a slash, because projectPage appends the encoded name directly.
    // "shader" gives "/shader/" on Modrinth and "/minecraft/shaders/" on CurseForge.
    static const Row rows[] = {
        {"modpack", "/modpack/", "/minecraft/modpacks/"},
        {"datapack", "/datapack/", "/minecraft/data-packs/"},
        {"resourcepack", "/resourcepack/", "/minecraft/texture-packs/"},
        {"shader", "/shader/", "/minecraft/shaders/"},
    };
    for (const Row& row : rows) {
        if (category == QLatin1String(row.category))
            return QString::fromLatin1(curse ? row.curseforge : row.modrinth);
    }
    // "mod" has no row of its own: it ends here along with any category the table does not know,
    // as the comparison above is exact and case-sensitive.
    return curse ? QStringLiteral("/minecraft/mc-mods/") : QStringLiteral("/mod/");
}

// A long summary is cut to about the lines the fixed card has room for and
// left to the label to wrap.
QString fittedSummary(const QString& text)
{
    // The width allowed is 500 - 48 - 24 = 428 pixels: 48 for the layout's left and right margins,
    // 24 as a reserve. The font must stay the one given to summaryLabel, or the measured lines no
    // longer match the drawn ones.
    const QString lines = elideLines(text, uiFont(12, 50), kContentW - 48 - 24, kSummaryLines);
    if (!lines.endsWith(QChar(0x2026)))
        return text;
    // Counts the characters kept, leaving out the line breaks and the final ellipsis. For
    // "abc\ndef…" that is 8 - 1 - 1 = 6, so the first six characters of the unbroken text are
    // returned with a new ellipsis.
    const int kept = lines.size() - lines.count(QLatin1Char('\n')) - 1;
    return text.left(qMax(0, kept)).trimmed() + QChar(0x2026);
}

} // namespace

QString ModDetailDialog::projectPage(const ModHit& hit, const QString& source, const QString& category)
{
    // A hit without a slug is addressed by its id instead.
    const QString name = hit.slug.isEmpty() ? hit.id : hit.slug;
    // Encoding turns a slash, question mark or space in the name into a percent sequence, so the
    // name stays a single path segment.
    const QString encoded = QString::fromUtf8(QUrl::toPercentEncoding(name));
    const bool curse = modplatform::isCurseForge(source);
    return services::url(curse ? services::Service::CurseForgeSite : services::Service::ModrinthSite,
                         kindPath(category, curse) + encoded);
}

QString ModDetailDialog::metaText(const ModHit& hit)
{
    QString text = QStringLiteral("下载 %1").arg(util::formatCount(hit.downloads));
    // Author and category each bring their own separator, so a missing one leaves no stray dot
    // behind.
    if (!hit.author.isEmpty())
        text += QStringLiteral("  ·  作者 %1").arg(hit.author);
    if (!hit.categories.isEmpty())
        text += QStringLiteral("  ·  %1").arg(hit.categories.first());
    return text;
}

ModDetailDialog::ModDetailDialog(QWidget* parent, const ModHit& hit, const QString& source, const QString& category)
    : TesselDialog(parent), pageUrl(projectPage(hit, source, category)), m_hit(hit)
{
    baseW = kContentW;
    baseH = kContentH;
    setWindowTitle(hit.title);
    // The shadow margin is added on both sides, so the card itself keeps its 500 by 310 pixels
    // inside the window.
    const QSize full(kContentW + 2 * shadowMargin, kContentH + 2 * shadowMargin);
    setMinimumSize(full);
    resize(full);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setSpacing(14);
    iconLabel = new QLabel(this);
    iconLabel->setObjectName(QStringLiteral("detailIcon"));
    iconLabel->setFixedSize(kIconSide, kIconSide);
    iconLabel->setAlignment(Qt::AlignCenter);
    iconLabel->setPixmap(placeholderIcon(kIconSide));
    header->addWidget(iconLabel, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(6);
    auto* firstRow = new QHBoxLayout;
    firstRow->setSpacing(8);
    titleLabel = new QLabel(hit.title, this);
    titleLabel->setObjectName(QStringLiteral("detailTitle"));
    // The title is text from the search result; plain text keeps Qt from reading tags in it as
    // markup.
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setWordWrap(true);
    titleLabel->setFont(uiFont(17, 75));
    titleLabel->setStyleSheet(QStringLiteral("color:%1;").arg(themeColorName(ThemeRole::TextPrimary)) + cssFont(17, 75));
    firstRow->addWidget(titleLabel, 1);
    auto* cross = new TesselButton(QStringLiteral("×"), TesselButton::Ghost, this);
    cross->setFixedSize(28, 28);
    cross->setToolTip(QStringLiteral("关闭"));
    cross->setCursor(Qt::PointingHandCursor);
    firstRow->addWidget(cross, 0, Qt::AlignTop);
    column->addLayout(firstRow);
    metaLabel = makeLabel(metaText(hit), 11, 50, QStringLiteral("#8A8A8A"), LabelPlainText | LabelSheetFont, this);
    metaLabel->setObjectName(QStringLiteral("detailMeta"));
    metaLabel->setWordWrap(true);
    column->addWidget(metaLabel);
    header->addLayout(column, 1);
    layout->addLayout(header);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color:%1;").arg(themeColorName(ThemeRole::Border)));
    layout->addWidget(line);

    summaryLabel = new QLabel(hit.summary.isEmpty()
                                  ? QStringLiteral("（搜索结果里没有简介，点下面的按钮去原站看完整介绍。）")
                                  : fittedSummary(hit.summary),
                              this);
    summaryLabel->setObjectName(QStringLiteral("detailSummary"));
    summaryLabel->setTextFormat(Qt::PlainText);
    summaryLabel->setWordWrap(true);
    summaryLabel->setMinimumHeight(60);
    summaryLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    summaryLabel->setFont(uiFont(12, 50));
    summaryLabel->setStyleSheet(QStringLiteral("color:%1;").arg(themeColorName(ThemeRole::TextPrimary)) + cssFont(12, 50));
    // The stretch gives the summary all the height left over, which keeps the buttons at the
    // bottom of the card.
    layout->addWidget(summaryLabel, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* close = new TesselButton(QStringLiteral("关闭"), TesselButton::Ghost, this);
    close->setFixedHeight(34);
    buttons->addWidget(close);
    openButton = new TesselButton(QStringLiteral("在原站打开"), TesselButton::Primary, this);
    openButton->setObjectName(QStringLiteral("detailOpen"));
    openButton->setFixedHeight(34);
    openButton->setIcon(lineIcon(LineIcon::ChevronRight, tonalText(), 15));
    openButton->setIconSize(QSize(15, 15));
    buttons->addWidget(openButton);
    layout->addLayout(buttons);

    connect(cross, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(close, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(openButton, &QAbstractButton::clicked, this, [this] { openWithDesktop(pageUrl, this); });

    // Connected before the request: a cached icon is answered at once.
    if (!hit.iconUrl.isEmpty()) {
        // ModManager is shared, so this signal can also announce pictures for other hits; the
        // address check picks out this one. A null pixmap leaves the placeholder in place. With
        // the dialog as receiver, the connection ends when the dialog is destroyed.
        connect(ModManager::instance(), &ModManager::iconReady, this, [this](const QString& url, const QPixmap& pixmap) {
            if (url == m_hit.iconUrl && !pixmap.isNull())
                iconLabel->setPixmap(modslook::roundedIcon(pixmap, kIconSide, 12));
        });
        ModManager::instance()->requestIcon(hit.iconUrl);
    }
}
