/*
 * Shows a news feed as a list of cards and a detail page, and can show either in translation.
 * refresh fetches the raw feed on a pool thread, applyFeed parses it into items, and rebuildList
 * and renderDetail draw from there. Workers get copies and hand results back through future
 * watchers, so items is read and written on the page's own thread. Those results come late:
 * generation marks which feed they belong to, detailIndex which entry is open and listSerial which
 * rebuild is the newest. applyTranslation works in batches and schedules itself again until
 * nothing is left to plan.
 */
#include "app/HomeNews.h"

#include "app/NewsFeed.h"
#include "app/NewsImageCache.h"
#include "app/NewsTranslation.h"
#include "foundation/FreeTranslate.h"
#include "foundation/PrivateCacheDir.h"
#include "foundation/RiviviziConfig.h"
#include "ui/Card.h"
#include "ui/Motion.h"
#include "ui/TesselButton.h"
#include "ui/Theme.h"
#include "ui/ThemeRoles.h"
#include "ui/ThemeStyleSheet.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <functional>

namespace {

// The list grows 40, 100, 160: with 130 entries the first page shows 40, the next 100 and the one
// after the last 30 as well.
constexpr int kFirstPage = 40;
constexpr int kMorePage = 60;
constexpr int kThumbWidth = 208;
constexpr int kDetailWidth = 760;

QString pick(const char* dark, const char* light)
{
    return QLatin1String(themeDark ? dark : light);
}
QString muted() { return themeColorName(ThemeRole::TextMuted); }
QString textColour() { return themeColorName(ThemeRole::TextPrimary); }
QString dimText() { return themeColorName(ThemeRole::TextDim); }
QString linkBlue() { return pick("#7EA8FF", "#167cd6"); }
QString panelBackground() { return themeColorName(ThemeRole::CardBackground); }
QString outline() { return themeColorName(ThemeRole::Border); }

// A card of the list; a left click inside it opens its entry.
class NewsCard : public QFrame {
public:
    using QFrame::QFrame;
    std::function<void(int)> onClick;
    // Position in HomeNews::items. It holds only for the feed the card was built from, which is
    // why applyFeed rebuilds the list.
    int index = -1;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // The release must land inside the card, so pressing and dragging off cancels the click.
        if (event->button() == Qt::LeftButton && rect().contains(event->pos()) && onClick)
            onClick(index);
        QFrame::mouseReleaseEvent(event);
    }
};

// Fills the size without distortion and crops the overflow evenly. A 200 by 100 picture for a 104
// by 66 label is scaled to 132 by 66 and drawn at x = -14, losing 14 px on each side.
QPixmap roundedCover(const QPixmap& picture, const QSize& size)
{
    const QPixmap scaled = picture.scaled(size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    QPixmap out(size);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), 6, 6);
    painter.setClipPath(clip);
    painter.drawPixmap((size.width() - scaled.width()) / 2, (size.height() - scaled.height()) / 2, scaled);
    return out;
}

QPixmap placeholder(const QSize& size)
{
    QPixmap out(size);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(QPointF(0, 0), QPointF(size.width(), size.height()));
    gradient.setColorAt(0, QColor(themeColorName(ThemeRole::HoverFill)));
    gradient.setColorAt(1, QColor(pick("#151B24", "#E6EDF9")));
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), 6, 6);
    return out;
}

// Three or more line breaks, with or without blanks between them, shrink to two, which leaves one
// empty line between paragraphs. Escaping must come before the breaks become tags, or those tags
// would be shown as text.
QString bodyMarkup(const QString& text)
{
    QString body = text.trimmed();
    static const QRegularExpression blankRuns(QStringLiteral("\n[ \t]*\n(?:[ \t]*\n)+"));
    body.replace(blankRuns, QStringLiteral("\n\n"));
    return body.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"));
}

// Where the detail page's pictures are written for the HTML view.
QString pictureFolder()
{
    return util::privateCacheDir(QStringLiteral("news"));
}

// takeAt hands over the item, so it is deleted here; its widget goes through deleteLater, because
// the call can come from a click on a button that is itself in the list. Hiding keeps it from
// showing until then. Stretches and spacings have no widget.
void clearLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
}

} // namespace

// Builds the header, the status line and a stack whose page 0 is the list and page 1 the detail;
// showList and openDetail rely on that order. Nothing is fetched until the page is active.
HomeNews::HomeNews(QWidget* parent)
    : QWidget(parent)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new Card(this);
    outer->addWidget(card);
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(18, 13, 16, 13);
    cardLayout->setSpacing(9);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    auto* title = new QLabel(QStringLiteral("Minecraft 新闻"), card);
    title->setObjectName(QStringLiteral("h2"));
    title->setFont(uiFont(13, 63));
    header->addWidget(title);
    translateStatus = new QLabel(card);
    translateStatus->setObjectName(QStringLiteral("newsTranslateStatus"));
    tintStatus(QColor(muted()));
    header->addWidget(translateStatus);
    header->addStretch(1);
    translateButton = new QPushButton(QStringLiteral("翻译"), card);
    translateButton->setObjectName(QStringLiteral("newsTranslate"));
    translateButton->setCursor(Qt::PointingHandCursor);
    translateButton->setFixedSize(52, 22);
    translateButton->setCheckable(true);
    // Set from the settings before the connection exists, and the slot listens to clicked, which
    // setChecked does not emit, so building the page saves nothing.
    translateButton->setChecked(RiviviziConfig::instance().newsTranslate);
    translateButton->setStyleSheet(
        QStringLiteral("QPushButton{background:transparent;border:1px solid %1;border-radius:11px;color:%2;"
                       "font-size:11px;padding:0px;}QPushButton:checked{background:%3;border-color:%3;color:#FFFFFF;}")
            .arg(outline(), dimText(), linkBlue()));
    header->addWidget(translateButton);
    reloadButton = new QPushButton(QStringLiteral("刷新"), card);
    reloadButton->setObjectName(QStringLiteral("newsReload"));
    reloadButton->setCursor(Qt::PointingHandCursor);
    reloadButton->setFixedSize(44, 22);
    const QString flatButton = QStringLiteral(
        "QPushButton{background:transparent;border:none;color:%1;font-size:11px;padding:0px;}"
        "QPushButton:hover{color:%2;}");
    reloadButton->setStyleSheet(flatButton.arg(muted(), accent().name()));
    header->addWidget(reloadButton);
    cardLayout->addLayout(header);

    statusLabel = new QLabel(QStringLiteral("正在获取…"), card);
    statusLabel->setObjectName(QStringLiteral("newsStatus"));
    statusLabel->setStyleSheet(QStringLiteral("color:%1;font-size:11px;").arg(muted()));
    cardLayout->addWidget(statusLabel);

    stack = new QStackedWidget(card);
    stack->setObjectName(QStringLiteral("newsStack"));
    cardLayout->addWidget(stack, 1);

    auto* listPage = new QWidget(stack);
    auto* listPageLayout = new QVBoxLayout(listPage);
    listPageLayout->setContentsMargins(0, 0, 0, 0);
    scrollArea = new QScrollArea(listPage);
    // The host follows the viewport's width, which lets the wrapped titles break their lines
    // instead of needing the sideways bar that is switched off.
    scrollArea->setWidgetResizable(true);
    scrollArea->setFrameShape(QFrame::NoFrame);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;border:none;}"));
    auto* host = new QWidget(scrollArea);
    host->setObjectName(QStringLiteral("newsHost"));
    host->setStyleSheet(QStringLiteral("QWidget#newsHost{background:%1;}").arg(panelBackground()));
    listLayout = new QVBoxLayout(host);
    listLayout->setContentsMargins(0, 0, 4, 0);
    listLayout->setSpacing(6);
    listLayout->addStretch(1);
    scrollArea->setWidget(host);
    listPageLayout->addWidget(scrollArea);
    stack->addWidget(listPage);

    auto* detailPage = new QWidget(stack);
    auto* detailLayout = new QVBoxLayout(detailPage);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    detailLayout->setSpacing(8);
    auto* detailRow = new QHBoxLayout;
    auto* back = new QPushButton(QStringLiteral("← 返回列表"), detailPage);
    back->setObjectName(QStringLiteral("newsBack"));
    back->setCursor(Qt::PointingHandCursor);
    back->setStyleSheet(flatButton.arg(linkBlue(), accent().name()));
    detailRow->addWidget(back);
    detailRow->addStretch(1);
    articleButton = new TesselButton(QStringLiteral("阅读全文"), TesselButton::Ghost, detailPage);
    articleButton->setObjectName(QStringLiteral("newsArticle"));
    articleButton->setFixedSize(90, 26);
    detailRow->addWidget(articleButton);
    detailLayout->addLayout(detailRow);
    detailView = new QTextBrowser(detailPage);
    detailView->setObjectName(QStringLiteral("newsDetail"));
    detailView->setFrameShape(QFrame::NoFrame);
    // Keeps the browser from navigating by itself; a click arrives as anchorClicked instead and
    // openArticle decides what is opened.
    detailView->setOpenLinks(false);
    detailView->setOpenExternalLinks(false);
    detailView->setStyleSheet(QStringLiteral("QTextBrowser{background:transparent;color:%1;border:none;}").arg(textColour()));
    detailLayout->addWidget(detailView, 1);
    stack->addWidget(detailPage);
    Motion::stackFade(stack, QColor(panelBackground()));
    stack->setCurrentIndex(0);

    connect(reloadButton, &QPushButton::clicked, this, &HomeNews::refresh);
    connect(translateButton, &QPushButton::clicked, this, &HomeNews::onTranslateToggled);
    connect(back, &QPushButton::clicked, this, &HomeNews::showList);
    connect(articleButton, &QPushButton::clicked, this, [this] {
        if (detailIndex >= 0 && detailIndex < items.size())
            openArticle(items.at(detailIndex).link);
    });
    // The page's one link is the entry's own; it is judged as the button judges it.
    connect(detailView, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
        openArticle(detailIndex >= 0 && detailIndex < items.size() ? items.at(detailIndex).link : url.toString());
    });
    QTimer::singleShot(700, this, [this] {
        if (active)
            refresh();
    });
}

HomeNews::~HomeNews() = default;

// Each change from hidden to shown asks for a fetch. Hiding stops no fetch under way; its result
// is still applied.
void HomeNews::setActive(bool on)
{
    setVisible(on);
    if (on == active)
        return;
    active = on;
    if (on)
        refresh();
}

// One fetch at a time: fetching stays set until the watcher reports, and the reload button is
// disabled for as long. A hidden page does not fetch.
void HomeNews::refresh()
{
    if (fetching || !active)
        return;
    xlate::resetFailureMemory();
    fetching = true;
    statusLabel->setText(QStringLiteral("正在获取…"));
    statusLabel->show();
    reloadButton->setEnabled(false);

    if (feedWatcher)
        feedWatcher->deleteLater();
    auto* watcher = new QFutureWatcher<QByteArray>(this);
    feedWatcher = watcher;
    // The watcher is a child of the page, so once the page is destroyed no result is delivered to
    // it; connecting before setFuture means a very quick fetch cannot finish unheard.
    connect(watcher, &QFutureWatcher<QByteArray>::finished, this, [this, watcher] {
        if (watcher != feedWatcher)
            return;
        fetching = false;
        reloadButton->setEnabled(true);
        const QByteArray bytes = watcher->result();
        // No bytes means the fetch failed. Bytes without a single entry get a different notice in
        // applyFeed.
        if (!bytes.isEmpty())
            applyFeed(bytes);
        else
            showNotice(QStringLiteral("无法连接 ") + news::newsSiteDomain());
    });
    watcher->setFuture(QtConcurrent::run(&news::fetchNewsFeeds));
}

// A new feed makes old indexes meaningless. Raising generation voids single translations under
// way, the batch is cut off, and the list page is shown with no entry open.
void HomeNews::applyFeed(const QByteArray& bytes)
{
    ++generation;
    if (batchWatcher) {
        batchWatcher->disconnect(this);
        batchWatcher->deleteLater();
        batchWatcher.clear();
    }
    setTranslating(false);
    pendingSingle.clear();

    items = news::parseNewsFeed(bytes);
    shownCount = kFirstPage;
    if (items.isEmpty()) {
        showNotice(QStringLiteral("暂无新闻"));
        return;
    }
    statusLabel->setText(QStringLiteral("来自 ") + news::newsSiteDomain() + QStringLiteral(" · %1 条").arg(items.size()));
    stack->setCurrentIndex(0);
    detailIndex = -1;
    rebuildList();
    if (translateButton->isChecked())
        applyTranslation();
}

void HomeNews::clearList()
{
    clearLayout(listLayout);
}

// Replaces the cards with a centred message and a retry button; the stretches above and below do
// the centring. The status line hidden here is shown again by refresh.
void HomeNews::showNotice(const QString& text)
{
    clearList();
    statusLabel->hide();
    stack->setCurrentIndex(0);
    detailIndex = -1;
    QWidget* host = scrollArea->widget();
    listLayout->addStretch(1);
    auto* message = new QLabel(text, host);
    message->setObjectName(QStringLiteral("newsNotice"));
    message->setAlignment(Qt::AlignHCenter);
    message->setWordWrap(true);
    message->setStyleSheet(QStringLiteral("color:%1;font-size:12px;font-weight:600;").arg(textColour()));
    listLayout->addWidget(message);
    auto* hint = new QLabel(QStringLiteral("检查网络或代理后重试"), host);
    hint->setAlignment(Qt::AlignHCenter);
    hint->setStyleSheet(QStringLiteral("color:%1;font-size:11px;").arg(muted()));
    listLayout->addWidget(hint);
    listLayout->addSpacing(4);
    auto* retry = new TesselButton(QStringLiteral("重试"), TesselButton::Ghost, host);
    retry->setObjectName(QStringLiteral("newsRetry"));
    retry->setFixedSize(84, 30);
    connect(retry, &QPushButton::clicked, this, &HomeNews::refresh);
    listLayout->addWidget(retry, 0, Qt::AlignHCenter);
    listLayout->addStretch(1);
}

// index must be valid for items. The entry is read while building and not held by reference, so
// the callbacks carry only the index or a guarded label pointer.
QWidget* HomeNews::buildCard(int index, bool translated)
{
    const NewsItem& e = items.at(index);
    auto* card = new NewsCard(scrollArea->widget());
    card->setObjectName(QStringLiteral("newsCard"));
    card->setCursor(Qt::PointingHandCursor);
    card->setAttribute(Qt::WA_Hover);
    card->setStyleSheet(QStringLiteral("QFrame{background:transparent;border:none;border-radius:14px;}"
                                       "QFrame:hover{background:%1;}")
                            .arg(themeColorName(ThemeRole::WindowBackground)));
    card->index = index;
    card->onClick = [this](int i) { openDetail(i); };

    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(10, 11, 10, 11);
    row->setSpacing(12);
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    row->addLayout(column, 1);

    auto* firstLine = new QHBoxLayout;
    firstLine->setSpacing(8);
    if (!e.tag.isEmpty()) {
        auto* chip = new QLabel(e.tag.toUpper(), card);
        chip->setObjectName(QStringLiteral("newsTag"));
        chip->setStyleSheet(QStringLiteral("color:%1;font-size:10px;font-weight:700;letter-spacing:0.6px;background:%2;"
                                           "border-radius:6px;padding:2px 8px;")
                                .arg(tonalText().name(), tonalFill().name()));
        firstLine->addWidget(chip, 0, Qt::AlignVCenter);
    }
    auto* date = new QLabel(e.date, card);
    date->setStyleSheet(QStringLiteral("color:%1;font-size:11px;").arg(muted()));
    firstLine->addWidget(date, 0, Qt::AlignVCenter);
    firstLine->addStretch(1);
    column->addLayout(firstLine);

    auto* title = new QLabel(translated && !e.translatedTitle.isEmpty() ? e.translatedTitle : e.title, card);
    title->setObjectName(QStringLiteral("newsTitle"));
    // Feed text is shown literally; with the label's automatic format, text that looks like HTML
    // would be rendered.
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    title->setFont(uiFont(13, 63));
    title->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(textColour()));
    column->addWidget(title);

    QString summary = e.text;
    // Falls back from the translated summary to the translated full text and then to the original,
    // so a partly translated entry still has a summary.
    if (translated)
        summary = !e.translatedSummary.isEmpty() ? e.translatedSummary
                                                 : (!e.translatedText.isEmpty() ? e.translatedText : e.text);
    if (!summary.isEmpty()) {
        auto* text = new QLabel(news::shortened(summary, news::kCardSummaryChars), card);
        text->setObjectName(QStringLiteral("newsSummary"));
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        text->setStyleSheet(QStringLiteral("color:%1;font-size:12px;background:transparent;").arg(dimText()));
        column->addWidget(text);
    }

    auto* thumb = new QLabel(card);
    thumb->setObjectName(QStringLiteral("newsThumb"));
    thumb->setFixedSize(104, 66);
    thumb->setStyleSheet(QStringLiteral("background:transparent;"));
    thumb->setAlignment(Qt::AlignCenter);
    row->addWidget(thumb, 0, Qt::AlignTop);
    if (!e.image.isEmpty()) {
        // The picture may arrive after a rebuild has deleted this label, so the callback checks a
        // guarded pointer first.
        QPointer<QLabel> weak(thumb);
        NewsImageCache::instance().request(e.image, kThumbWidth, [weak](const QPixmap& picture) {
            if (!weak)
                return;
            if (picture.isNull() || weak->size().isEmpty()) {
                weak->setPixmap(QPixmap());
                return;
            }
            weak->setPixmap(roundedCover(picture, weak->size()));
        });
    } else {
        thumb->setPixmap(placeholder(thumb->size()));
    }
    return card;
}

// Recreates every visible card rather than updating them, keeping the scroll position. shownCount
// can exceed the feed, so it is capped: 100 asked of 70 entries builds 70 and no button for more.
void HomeNews::rebuildList()
{
    if (!listLayout)
        return;
    const int serial = ++listSerial;
    const int scroll = scrollArea->verticalScrollBar()->value();
    clearList();

    const bool tr = translateButton->isChecked();
    const int n = qMin(shownCount, items.size());
    for (int i = 0; i < n; ++i)
        listLayout->addWidget(buildCard(i, tr));
    if (n < items.size()) {
        auto* more = new QPushButton(QStringLiteral("显示更多（还有 %1 条）").arg(items.size() - n), scrollArea->widget());
        more->setObjectName(QStringLiteral("newsMore"));
        more->setCursor(Qt::PointingHandCursor);
        more->setFixedHeight(34);
        // Written with light fills, which the dark theme maps onto its own.
        more->setStyleSheet(themedStyleSheet(
            QStringLiteral("QPushButton{background:%1;color:%2;border:1px solid %3;border-radius:8px;"
                           "font-size:12px;}QPushButton:hover{background:%4;}")
                .arg(QStringLiteral("#FFFFFF"), textColour(), outline(), QStringLiteral("#EAF0FB"))));
        connect(more, &QPushButton::clicked, this, [this] {
            shownCount += kMorePage;
            // Rebuilds first, so the new cards appear at once, and translates afterwards. A batch
            // already running needs no push, as its end calls applyTranslation again with the
            // larger shownCount.
            rebuildList();
            if (translateButton->isChecked() && !translating)
                applyTranslation();
        });
        listLayout->addWidget(more);
    }
    listLayout->addStretch(1);

    if (scroll >= 1) {
        QPointer<QScrollArea> area(scrollArea);
        // The new cards have no layout yet, so the bar's range is not ready; the position is
        // restored on the next turn of the event loop, and only by the newest rebuild.
        QTimer::singleShot(0, this, [this, area, serial, scroll] {
            if (listSerial == serial && area)
                area->verticalScrollBar()->setValue(scroll);
        });
    }
}

void HomeNews::showList()
{
    // Reset so that a picture or translation arriving later does not render or reopen the entry
    // the player has left.
    detailIndex = -1;
    stack->setCurrentIndex(0);
}

// Also used to redraw an open entry after a translation, which returns it to the top. Calling
// translateOne again from there does not loop, since its tried flags are set.
void HomeNews::openDetail(int index)
{
    if (index < 0 || index >= items.size())
        return;
    detailIndex = index;
    renderDetail();
    stack->setCurrentIndex(1);
    detailView->verticalScrollBar()->setValue(0);
    translateOne(index);

    const QString image = items.at(index).image;
    if (!image.isEmpty() && NewsImageCache::instance().cached(image, kDetailWidth).isNull()) {
        QPointer<HomeNews> self(this);
        NewsImageCache::instance().request(image, kDetailWidth, [self, index](const QPixmap& picture) {
            if (self && !picture.isNull() && self->detailIndex == index)
                self->renderDetail();
        });
    }
}

// Builds the whole page as HTML from the open entry. Title, date, tag, link and body are escaped
// before they are inserted, so feed text cannot add markup.
void HomeNews::renderDetail()
{
    if (detailIndex < 0 || detailIndex >= items.size())
        return;
    const NewsItem& e = items.at(detailIndex);
    const bool tr = translateButton->isChecked();
    const QString title = tr && !e.translatedTitle.isEmpty() ? e.translatedTitle : e.title;
    const QString body = tr && !e.translatedText.isEmpty() ? e.translatedText : e.text;

    const QString folder = pictureFolder();
    QString hero;
    const QPixmap picture = NewsImageCache::instance().cached(e.image, kDetailWidth);
    if (!picture.isNull() && !folder.isEmpty()) {
        // The name joins the entry's position and a hash of its image address. The fixed seed 0
        // gives the same name in each run, so a file written earlier is used again instead of
        // saved anew.
        const QString name = QStringLiteral("velmar-news-%1-%2.jpg")
                                 .arg(detailIndex)
                                 .arg(QString::number(uint(qHash(e.image, 0)), 16));
        const QString path = folder + QLatin1Char('/') + name;
        const QFileInfo info(path);
        // A file of ours, never a link someone left in its place.
        bool ready = info.exists() && info.isFile() && !info.isSymLink();
        if (!info.exists())
            ready = picture.save(path, "JPG", 88);
        if (ready) {
            // At most 720 px, and never wider than the view, which would
            // otherwise scroll sideways: 80 px are left for the scroll bar
            // and the page's margins.
            const int room = detailView->width() - 80;
            // A view 900 px wide leaves 820, so 720 is used; one of 600 leaves 520. Room of 100 or
            // less, as before the first layout, falls back to 720. A picture narrower than that
            // keeps its own width.
            const int width = qMin(picture.width(), room > 100 ? qMin(720, room) : 720);
            // Keeps the proportions: 760 by 428 at width 720 gives 405. The product is formed in
            // 64 bits so it cannot overflow, and the test avoids a division by zero.
            const int height = picture.width() > 0 ? int(qint64(picture.height()) * width / picture.width()) : 0;
            hero = QStringLiteral("<img src='%1' width='%2' height='%3'>").arg(name).arg(width).arg(height);
        }
    }

    const QString css =
        QStringLiteral("body{color:%1;font-family:'%2';font-size:13px;line-height:1.65;}"
                       "h1{font-size:19px;font-weight:700;margin:2px 0 6px 0;color:%1;}"
                       ".meta{color:%3;font-size:11px;margin-bottom:14px;}.body{color:%4;font-size:13px;}"
                       ".tr{margin-top:16px;padding:10px 12px;border-left:3px solid %5;background:%6;color:%4;"
                       "font-size:12px;}a{color:%5;}"
                       // The picture's line keeps its own height, not 1.65 times it.
                       ".hero{line-height:100%;margin-bottom:8px;}")
            .arg(textColour(), uiFontFamily(), muted(), dimText(), linkBlue(), themeColorName(ThemeRole::HoverFill));
    QString html = QStringLiteral("<html><head><style>%1</style></head><body>").arg(css);
    if (!hero.isEmpty())
        html += QStringLiteral("<div class='hero'>%1</div>").arg(hero);
    html += QStringLiteral("<h1>%1</h1>").arg(title.toHtmlEscaped());
    html += QStringLiteral("<div class='meta'>%1%2</div>")
                .arg(e.date.toHtmlEscaped(),
                     e.tag.isEmpty() ? QString() : QStringLiteral("　·　") + e.tag.toHtmlEscaped());
    if (!body.isEmpty())
        html += QStringLiteral("<div class='body'>%1</div>").arg(bodyMarkup(body));
    // With no translation the body above is already the original, so it is not shown twice.
    if (tr && !e.translatedText.isEmpty() && !e.text.isEmpty())
        html += QStringLiteral("<div class='tr'><b>原文</b><br>%1</div>").arg(bodyMarkup(e.text));
    if (!e.link.isEmpty())
        html += QStringLiteral("<p><a href=\"%1\">在 %2 上查看原文</a></p>")
                    .arg(e.link.toHtmlEscaped(), news::newsSiteDomain().toHtmlEscaped());
    html += QStringLiteral("</body></html>");

    // Set before the HTML so the picture's bare file name resolves against it; without the closing
    // slash the folder's own name would be dropped from the path.
    if (!folder.isEmpty())
        detailView->document()->setBaseUrl(QUrl::fromLocalFile(folder + QLatin1Char('/')));
    detailView->setHtml(html);
}

// Opens a link only when it parses strictly, has a host and is http or https, in either case of
// letters. An empty link, a file link or one without a scheme leads to the default news page
// instead.
void HomeNews::openArticle(const QString& link)
{
    const QUrl url(link.isEmpty() ? news::newsDefaultPage() : link, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    const bool web = url.isValid() && !url.host().isEmpty()
        && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
    QDesktopServices::openUrl(web ? url : QUrl(news::newsDefaultPage()));
}

// ---- translation ----

void HomeNews::tintStatus(const QColor& colour)
{
    Motion::tint(translateStatus, colour, QStringLiteral("font-size:10px;"), QStringLiteral("color"));
}

// Switching off keeps the translations in items and just draws the originals; switching on again
// can reuse them.
void HomeNews::onTranslateToggled(bool on)
{
    RiviviziConfig::instance().newsTranslate = on;
    RiviviziConfig::instance().save();
    if (on) {
        applyTranslation();
        return;
    }
    translateStatus->clear();
    translateStatus->setToolTip(QString());
    rebuildList();
    if (detailIndex != -1)
        openDetail(detailIndex);
}

// The button is disabled while a batch runs, so the switch cannot change halfway. Ending a batch
// clears the status, so updateTranslationStatus has to come after it.
void HomeNews::setTranslating(bool on)
{
    translating = on;
    translateButton->setEnabled(!on);
    if (!on) {
        translateStatus->clear();
        return;
    }
    translateStatus->setText(QStringLiteral("翻译中…"));
    translateStatus->setToolTip(QString());
    tintStatus(QColor(linkBlue()));
}

// Translates one opened entry whatever the switch says; renderDetail shows the result only while
// the switch is on. An index in pendingSingle or the tried flags stop a second request for the
// same entry.
void HomeNews::translateOne(int index)
{
    if (index < 0 || index >= items.size() || !active)
        return;
    NewsItem& e = items[index];
    const bool wantTitle = e.translatedTitle.isEmpty() && !e.titleTried;
    const bool wantText = !e.text.isEmpty() && e.translatedText.isEmpty() && !e.textTried;
    if (!wantTitle && !wantText)
        return;
    if ((e.title.trimmed().isEmpty() && e.text.trimmed().isEmpty()) || pendingSingle.contains(index))
        return;
    // Both flags go up before the work starts, even when just one part is wanted, so a failed
    // attempt is not repeated each time the entry is opened.
    e.titleTried = true;
    e.textTried = true;
    pendingSingle.insert(index);
    const int gen = generation;

    auto* watcher = new QFutureWatcher<NewsItem>(this);
    connect(watcher, &QFutureWatcher<NewsItem>::finished, this, [this, watcher, index, gen] {
        const NewsItem done = watcher->result();
        watcher->deleteLater();
        pendingSingle.remove(index);
        // After a refresh the same index names another entry, so a result of an older generation
        // is dropped.
        if (gen != generation || index >= items.size())
            return;
        NewsItem& live = items[index];
        // Only filled parts are copied; an empty one means no translation came and must not wipe
        // out one a batch delivered meanwhile.
        if (!done.translatedTitle.isEmpty())
            live.translatedTitle = done.translatedTitle;
        if (!done.translatedText.isEmpty())
            live.translatedText = done.translatedText;
        if (live.translatedTitle.isEmpty() && live.translatedText.isEmpty())
            return;
        if (!translating)
            updateTranslationStatus();
        rebuildList();
        if (index == detailIndex)
            openDetail(index);
    });
    const int engine = RiviviziConfig::instance().freeEngine;
    watcher->setFuture(QtConcurrent::run(&news::translateItem, NewsItem(e), engine, wantTitle, wantText));
}

// One round of a loop: plan the entries, run them on a pool thread, merge, then schedule the next
// round. An empty plan ends it with a last redraw.
void HomeNews::applyTranslation()
{
    if (!translateButton->isChecked() || items.isEmpty() || translating)
        return;
    xlate::resetFailureMemory();
    const news::BatchPlan plan = news::planBatch(items, shownCount, pendingSingle);
    if (plan.indexes.isEmpty()) {
        updateTranslationStatus();
        rebuildList();
        return;
    }
    setTranslating(true);
    if (batchWatcher) {
        batchWatcher->disconnect(this);
        batchWatcher->deleteLater();
    }
    auto* watcher = new QFutureWatcher<QVector<NewsItem>>(this);
    batchWatcher = watcher;
    const int gen = generation;
    connect(watcher, &QFutureWatcher<QVector<NewsItem>>::finished, this, [this, watcher, gen, plan] {
        const bool current = batchWatcher == watcher;
        if (current)
            batchWatcher.clear();
        watcher->deleteLater();
        if (!current || gen != generation)
            return;
        // Merged rather than assigned, because single translations may have been added to items
        // since the batch took its copy.
        news::mergeBatch(items, watcher->result(), plan.indexes, plan.mode);
        setTranslating(false);
        updateTranslationStatus();
        rebuildList();
        if (detailIndex >= 0 && detailIndex < items.size())
            openDetail(detailIndex);
        // Queued instead of called, so this handler returns before the next batch starts; cards
        // added through the button for more in the meantime are considered then.
        QTimer::singleShot(0, this, &HomeNews::applyTranslation);
    });
    const int engine = RiviviziConfig::instance().freeEngine;
    watcher->setFuture(QtConcurrent::run(&news::translateBatch, items, engine, plan.indexes, plan.mode));
}

// With the switch off or no entries the label is emptied, tooltip included, so no old text stays
// behind.
void HomeNews::updateTranslationStatus()
{
    if (!translateButton->isChecked() || items.isEmpty()) {
        translateStatus->clear();
        translateStatus->setToolTip(QString());
        return;
    }
    const news::TranslationState state = news::translationState(items);
    translateStatus->setText(state.text);
    translateStatus->setToolTip(state.tooltip);
    if (!state.text.isEmpty())
        tintStatus(QColor(dimText()));
}
