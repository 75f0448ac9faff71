/*
 * Shows the built-in guide: a list of articles under group headings at the left, the chosen
 * article at the right. Each list item carries its article index, or -1 for a heading, and a
 * change of row passes that index to showTopic. articlePage wraps the stored HTML fragment in a
 * page with the theme's colours, and showTopic puts it into the browser, with a fade when
 * animations are on.
 */
#include "pages/TutorialPage.h"

#include "foundation/EnvSwitches.h"
#include "foundation/OutsideServices.h"
#include "foundation/RiviviziConfig.h"
#include "pages/TutorialArticles.h"
#include "ui/Card.h"
#include "ui/DesktopOpen.h"
#include "ui/Motion.h"
#include "ui/Theme.h"
#include "ui/ThemeRoles.h"
#include "ui/ThemeStyleSheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QColor ruleColour()
{
    return themeColor(ThemeRole::Border);
}

// The article surface: white, which the dark theme's style-sheet transform
// turns into its dark counterpart; the palette and the fade use the same.
QColor browserSurface()
{
    // Cuts "#" and six hex digits out of the transformed sheet. If that gives no valid colour,
    // white is used.
    const QString sheet = themedStyleSheet(QStringLiteral("background:#FFFFFF;"));
    const QColor c(sheet.mid(sheet.indexOf(QLatin1Char('#')), 7));
    return c.isValid() ? c : QColor(Qt::white);
}

} // namespace

TutorialPage::TutorialPage(QWidget* parent)
    : QWidget(parent)
{
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(18, 14, 18, 14);
    page->setSpacing(10);

    auto* credit = new QLabel(QStringLiteral("25 篇从开局到红石、酿造、建筑、服务器与模组 · 本程序自编教程"), this);
    credit->setObjectName(QStringLiteral("tiny"));
    credit->setWordWrap(true);
    credit->setStyleSheet(QStringLiteral("color:%1;font-size:11px;").arg(themeColor(ThemeRole::TextMuted).name()));
    page->addWidget(credit);

    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    page->addLayout(row, 1);

    list = new QListWidget(this);
    list->setObjectName(QStringLiteral("tutorialList"));
    list->setFixedWidth(190);
    for (const TutorialGroup& group : kTutorialGroups) {
        // A group with first after last is empty and gets no heading. Both ends are inclusive, so
        // first equal to last is a group of one article.
        if (group.first > group.last)
            continue;
        auto* heading = new QListWidgetItem(QString::fromUtf8(group.name), list);
        heading->setFlags(Qt::NoItemFlags);
        // Marks the row as a heading. It cannot be 0, because that is the first article's index.
        heading->setData(Qt::UserRole, -1);
        // Headings read as captions, not as articles that happen to be off.
        heading->setForeground(mutedTextColor());
        QFont caption = list->font();
        caption.setPixelSize(12);
        caption.setWeight(QFont::DemiBold);
        heading->setFont(caption);
        // Limits the group's range to the array, so a group that reaches too far cannot read past
        // kTutorialTopics.
        for (int i = std::max(group.first, 0); i <= std::min(group.last, kTutorialTopicCount - 1); ++i) {
            auto* item = new QListWidgetItem(QString::fromUtf8(kTutorialTopics[i].title), list);
            item->setData(Qt::UserRole, i);
        }
    }
    // Row 0 is the first group's heading, so row 1 is its first article. The row signal is not
    // connected yet, which is why showTopic(0) is called further down.
    list->setCurrentRow(1);
    row->addWidget(list, 0);

    auto* card = new Card(this);
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(18, 16, 18, 16);
    cardLayout->setSpacing(8);
    browser = new QTextBrowser(card);
    browser->setObjectName(QStringLiteral("tutorialBrowser"));
    browser->setFrameShape(QFrame::NoFrame);
    // Links leave the page for the system browser; the view itself never
    // navigates away from the article.
    browser->setOpenLinks(false);
    browser->setOpenExternalLinks(false);
    connect(browser, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
        // Links with another scheme do nothing. The full encoding keeps escapes such as %E6 intact
        // in the address handed over.
        if (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"))
            openWithDesktop(url.toString(QUrl::FullyEncoded), this);
    });
    cardLayout->addWidget(browser, 1);
    row->addWidget(card, 1);

    connect(list, &QListWidget::currentRowChanged, this, [this](int at) {
        // The row is -1 when the list has no current item.
        if (at < 0 || !list->item(at))
            return;
        const int topic = list->item(at)->data(Qt::UserRole).toInt();
        if (topic >= 0)
            showTopic(topic);
    });

    // Comes before the first article because showTopic reads the surface colour from the palette
    // set here.
    applyStyle();
    showTopic(0);

    if (qEnvironmentVariableIsSet(envswitch::kTutorialRow)) {
        // Text that is no number becomes 0 and larger numbers are limited: "abc" selects article
        // 0, "99" selects article 24.
        const int wanted = std::clamp(qEnvironmentVariable(envswitch::kTutorialRow).trimmed().toInt(), 0,
                                      kTutorialTopicCount - 1);
        // Headings take up rows too, so an article's index is not its row. If the first group has
        // five articles, article 5 is at row 7, after two headings. Selecting the row shows the
        // article through the handler above.
        for (int i = 0; i < list->count(); ++i) {
            if (list->item(i)->data(Qt::UserRole).toInt() == wanted) {
                list->setCurrentRow(i);
                break;
            }
        }
    }
}

// Reads the theme's colours at the time of the call, so it has to run again after a theme change.
// The colours inside the article come from articlePage and change only when showTopic renders it
// again.
void TutorialPage::applyStyle()
{
    const QColor text = textLevelColor();
    list->setStyleSheet(
        QStringLiteral("QListWidget{background:transparent;border:none;font-size:13px;color:%1;outline:none;}"
                       "QListWidget::item{padding:5px 12px;border-radius:9px;margin:1px 0;}"
                       "QListWidget::item:hover{background:%2;}"
                       "QListWidget::item:selected{background:%3;color:%4;font-weight:600;}")
            .arg(text.name(), themeColor(ThemeRole::HoverFill).name(), fixedCssColour(tonalFill()),
                 fixedCssColour(tonalText())));

    QPalette palette = browser->palette();
    const QColor surface = browserSurface();
    // All three groups are set so that the article looks the same when the window loses focus.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Base, surface);
        palette.setColor(group, QPalette::Text, text);
    }
    browser->setPalette(palette);
    browser->setStyleSheet(themedStyleSheet(
        QStringLiteral("QTextBrowser{background:#FFFFFF;color:%1;border:none;font-size:13px;padding:0 0 12px 0;}")
            .arg(text.name())));
    browser->document()->setDocumentMargin(2);
}

// Returns an empty string for an index outside the article table.
QString TutorialPage::articlePage(int index)
{
    if (index < 0 || index >= kTutorialTopicCount)
        return QString();
    const TutorialTopic& topic = kTutorialTopics[index];
    const QString accentText = tonalText().name();
    const QString rule = ruleColour().name();

    QString body = QString::fromUtf8(topic.html);
    // Adds the border attributes to each table tag that already has attributes: "<table width=..."
    // becomes "<table border='1' bordercolor='...' width=...". A bare "<table>" has no space after
    // the name and stays as it is.
    body.replace(QStringLiteral("<table "), QStringLiteral("<table border='1' bordercolor='") + rule + QStringLiteral("' "));

    // The path is already percent-encoded and contains "%95", which a further arg() call in a
    // chain would take for a place marker.
    const QString source = services::url(services::Service::GameWikiZh, QStringLiteral("/w/%E6%95%99%E7%A8%8B"));
    // One pass of arg(): the article's own "%" signs stay as they are.
    return QStringLiteral(
               "<body style='line-height:1.75;'>"
               "<div style='color:%1;font-size:11px;letter-spacing:.5px;'>%2 · 本程序教程</div>"
               "<hr style='border:none;border-top:1px solid %3;margin:8px 0 12px 0;'>%4"
               "<p style='margin-top:20px;font-size:11px;'>本教程为本程序编写；数值与机制随版本变化，以"
               "<a style='color:%1;' href='%5'>中文 Minecraft Wiki</a> 对应版本条目为准</p></body>")
        .arg(accentText, QString::fromUtf8(topic.subtitle), rule, body, source.toHtmlEscaped());
}

void TutorialPage::showTopic(int index)
{
    if (!browser || index < 0 || index >= kTutorialTopicCount)
        return;
    const QString html = articlePage(index);
    QTextBrowser* view = browser;
    // Captures the finished HTML and the view by value, so it does not depend on this function's
    // locals if the animation runs it later.
    const auto change = [view, html] { view->setHtml(html); };
    // A hidden browser is filled at once, since nobody would see the fade; this includes the first
    // article set by the constructor. The fade uses the browser's own base colour, so it blends
    // into the article surface.
    if (RiviviziConfig::instance().animations && browser->isVisible())
        Motion::contentSwap(browser, change, browser->palette().color(browser->palette().currentColorGroup(), QPalette::Base),
                            200);
    else
        change();
}
