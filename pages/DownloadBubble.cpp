/*
 * Drops a card over the host that follows the running downloads. showAt turns the global point
 * into host coordinates, places and shows the card, then starts the refresh timer and an
 * application-wide event filter; dismiss undoes both. A refresh reads groups and totals from
 * DownloadCenter, rebuilds the row widgets, fills them in and calls place again, since the content
 * decides the height. m_open gates refresh, dismiss and eventFilter, so calls that arrive after
 * closing do nothing.
 */
#include "pages/DownloadBubble.h"

#include "foundation/Util.h"
#include "net/DownloadCenter.h"
#include "pages/DownloadLabels.h"
#include "pages/TransferText.h"
#include "ui/Theme.h"
#include "ui/ThemeRoles.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QRegion>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kEdge = 8;

QColor dimText() { return themeColor(ThemeRole::TextDim); }

QColor cardColor()
{
    // A dark slate that carries the dark theme's border and text colours.
    return themeColor(ThemeRole::CardBackground);
}

void setColour(QLabel* label, const QColor& colour)
{
    setDownloadLabelColour(label, colour.name());
}

// Plain text keeps Qt from reading a title with angle brackets as markup. The empty colour writes
// a sheet with the size alone, which setColour later replaces.
QLabel* bubbleLabel(const QString& text, int pointSize, int weight)
{
    QLabel* label = downloadLabel(text, pointSize, weight);
    label->setTextFormat(Qt::PlainText);
    setDownloadLabelColour(label, QString());
    return label;
}

} // namespace

// The host is the Qt parent, so it owns the card, and place works in its coordinates. The card
// starts hidden, with the timer and the filter off.
DownloadBubble::DownloadBubble(QWidget* host)
    : QWidget(host)
    , m_host(host)
{
    setObjectName(QStringLiteral("downloadBubble"));
    setFixedWidth(330);
    setAutoFillBackground(false);
    // A mouse event the card leaves unhandled stops here instead of passing on to the host
    // beneath.
    setAttribute(Qt::WA_NoMousePropagation);
    setMouseTracking(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(7);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(7);
    QLabel* title = bubbleLabel(QStringLiteral("下载"), 13, 63);
    setColour(title, themeColor(ThemeRole::TextPrimary));
    header->addWidget(title, 1);
    m_speed = bubbleLabel(QString(), 11, 50);
    m_speed->setObjectName(QStringLiteral("bubbleSpeed"));
    m_speed->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    header->addWidget(m_speed);
    layout->addLayout(header);

    m_heading = bubbleLabel(QStringLiteral("暂无下载任务"), 11, 50);
    // The batch summary can outgrow the fixed width; it wraps, never clips.
    m_heading->setWordWrap(true);
    m_heading->setObjectName(QStringLiteral("bubbleHeading"));
    setColour(m_heading, dimText());
    layout->addWidget(m_heading);

    m_rowArea = new QWidget;
    m_rowLayout = new QVBoxLayout(m_rowArea);
    m_rowLayout->setContentsMargins(0, 0, 0, 0);
    m_rowLayout->setSpacing(6);
    layout->addWidget(m_rowArea);

    m_openButton = new QPushButton(QStringLiteral("打开下载管理"));
    m_openButton->setObjectName(QStringLiteral("bubbleOpenBtn"));
    m_openButton->setFont(uiFont(11, 50));
    m_openButton->setCursor(Qt::PointingHandCursor);
    m_openButton->setStyleSheet(
        QStringLiteral("QPushButton{background:%1;color:%2;border:1px solid %3;border-radius:7px;padding:6px 10px;"
                       "text-align:left;font-size:11pt;}QPushButton:hover{background:%4;}")
            .arg(themeColor(ThemeRole::HoverFill).name(), themeColor(ThemeRole::TextPrimary).name(),
                 themeColor(ThemeRole::Border).name(), themeColor(ThemeRole::RowHover).name()));
    layout->addWidget(m_openButton);
    connect(m_openButton, &QPushButton::clicked, this, [this] {
        emit openDownloadPage();
        dismiss();
    });

    m_fadeAnim = new QVariantAnimation(this);
    m_fadeAnim->setDuration(180);
    m_fadeAnim->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_fadeAnim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_fade = v.toDouble();
        // Slides the last 6 pixels down into place: fade 0 puts the card 6 above m_target, 0.5
        // puts it 3 above and 1 exactly on it. Counting from m_target rather than pos() keeps the
        // offsets from adding up.
        move(m_target.x(), m_target.y() - static_cast<int>(std::lround((1.0 - m_fade) * 6)));
        update();
    });

    m_refreshTimer = new QTimer(this);
    m_refreshTimer->setInterval(200);
    connect(m_refreshTimer, &QTimer::timeout, this, [this] { refresh(); });

    hide();
}

void DownloadBubble::showAt(const QPoint& globalPos)
{
    if (!m_host) {
        hide();
        return;
    }
    const bool wasOpen = m_open;
    // Set before refresh, which returns at once while m_open is false.
    m_open = true;
    m_anchor = m_host->mapFromGlobal(globalPos);
    // Placed before show, so the card does not appear first at its previous spot; refresh places
    // it again once the rows are current.
    place();
    raise();
    show();
    refresh();
    m_refreshTimer->start();
    // Presses elsewhere go to other widgets, so the filter sits on the application object.
    // Installing it again while open only moves it to the front, and one removal in dismiss is
    // enough.
    qApp->installEventFilter(this);
    if (wasOpen)
        return;
    // Only a fresh opening fades in. refresh has already placed the card, so pos() is its final
    // spot here.
    m_fade = 0;
    m_target = pos();
    m_fadeAnim->stop();
    m_fadeAnim->setStartValue(0.0);
    m_fadeAnim->setEndValue(1.0);
    m_fadeAnim->start();
}

void DownloadBubble::dismiss()
{
    if (!m_open)
        return;
    m_open = false;
    m_fadeAnim->stop();
    m_refreshTimer->stop();
    qApp->removeEventFilter(this);
    hide();
}

void DownloadBubble::place()
{
    if (!m_host)
        return;
    QLayout* l = layout();
    // The heading wraps, so the height depends on the width: the layout is asked for the height it
    // needs at the fixed 330 pixels rather than for its general size hint.
    setFixedHeight(l && l->hasHeightForWidth() ? l->totalHeightForWidth(width()) : sizeHint().height());
    const int x = m_anchor.x() - width() / 2;
    const int y = m_anchor.y() - 2;
    const int maxX = m_host->width() - width() - kEdge;
    const int maxY = m_host->height() - height() - kEdge;
    // A host 1000 wide gives maxX 662; an anchor at 950 asks for x 785 and gets 662. With a host
    // 340 wide maxX is 2, below kEdge, and std::clamp must not be given a lower bound above the
    // upper one, so the card stays at 8.
    const int X = maxX <= kEdge ? kEdge : std::clamp(x, kEdge, maxX);
    const int Y = maxY <= kEdge ? kEdge : std::clamp(y, kEdge, maxY);
    m_target = QPoint(X, Y);
    move(m_target);
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, width(), height()), 12, 12);
    // Cuts the square corners off the widget; redone on every placement because the mask has to
    // match the current height.
    setMask(QRegion(path.toFillPolygon().toPolygon(), Qt::OddEvenFill));
}

void DownloadBubble::refresh()
{
    if (!m_open)
        return;
    DownloadCenter* dc = DownloadCenter::instance();
    const QVector<DownloadCenter::GroupSummary> groups = dc->groups();
    const int n = groups.size();
    if (n > 0) {
        const bool busy = dc->isBusy();
        const TransferFigures figures = dc->figures();
        m_speed->setText(busy ? QStringLiteral("%1/s").arg(util::formatBytes(dc->speed())) : QString());
        QString heading = (busy ? QStringLiteral("正在下载") : QStringLiteral("下载任务 %1 项").arg(n))
                          + QStringLiteral(" · ") + transfertext::files(figures);
        if (figures.bytesNeeded > 0)
            heading += QStringLiteral(" · ") + transfertext::bytes(figures);
        heading += QStringLiteral(" · ") + transfertext::percent(figures);
        if (n > kMaxRows)
            heading += QStringLiteral(" …等 %1 项").arg(n);
        m_heading->setText(heading);
        // Must come before the loop: it replaces the widgets the loop writes to and leaves the
        // percentages blank. It reads the groups itself, hence the check against both sizes.
        rebuildRows();
        for (int i = 0; i < m_rows.size() && i < n; ++i) {
            const DownloadCenter::GroupSummary& g = groups.at(i);
            // The same figures as the download page: files found on disk
            // add no bytes.
            const int p = g.state == DownloadQueue::TaskRow::Done ? 100 : g.figures.percent();
            m_rows[i].bar->setValue(p);
            if (g.state == DownloadQueue::TaskRow::Failed) {
                m_rows[i].percent->setText(QStringLiteral("失败"));
                setColour(m_rows[i].percent, themeColor(ThemeRole::Danger));
            } else {
                m_rows[i].percent->setText(QStringLiteral("%1%").arg(p));
                setColour(m_rows[i].percent, dimText());
            }
        }
    } else {
        m_speed->clear();
        m_heading->setText(QStringLiteral("暂无下载任务"));
        rebuildRows();
    }
    place();
}

void DownloadBubble::rebuildRows()
{
    for (const Row& row : qAsConst(m_rows)) {
        // The bar and the percentage are children of m_rowArea, not of the line layout, so
        // deleting the line would leave them behind; each needs its own deleteLater.
        m_rowLayout->removeItem(row.line);
        m_rowLayout->removeWidget(row.title);
        row.line->deleteLater();
        row.title->deleteLater();
        row.bar->deleteLater();
        row.percent->deleteLater();
        // Out of sight at once; the widgets go with the next event loop turn.
        row.title->hide();
        row.bar->hide();
        row.percent->hide();
    }
    m_rows.clear();

    const QVector<DownloadCenter::GroupSummary> groups = DownloadCenter::instance()->groups();
    const int shown = std::min<int>(groups.size(), kMaxRows);
    for (int i = 0; i < shown; ++i) {
        Row row;
        const QString title = groups.at(i).title.isEmpty() ? QStringLiteral("下载任务") : groups.at(i).title;
        row.title = bubbleLabel(title, 11, 50);
        row.title->setMinimumWidth(0);
        setColour(row.title, themeColor(ThemeRole::TextPrimary));
        m_rowLayout->addWidget(row.title);

        row.line = new QHBoxLayout;
        row.line->setContentsMargins(0, 0, 0, 0);
        row.bar = new QProgressBar;
        row.bar->setFixedHeight(6);
        row.bar->setRange(0, 100);
        row.bar->setTextVisible(false);
        row.bar->setStyleSheet(QStringLiteral("QProgressBar{background:%1;border:0px;border-radius:3px;}"
                                              "QProgressBar::chunk{background:%2;border-radius:3px;}")
                                   .arg(themeColor(ThemeRole::HoverFill).name(), accent().name()));
        row.line->addWidget(row.bar, 1);
        row.percent = bubbleLabel(QString(), 10, 50);
        row.percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row.percent->setMinimumWidth(38);
        row.line->addWidget(row.percent);
        // The bar and the percentage get their parent here, when the line joins m_rowLayout.
        // Showing them any earlier would open them as windows of their own.
        m_rowLayout->addLayout(row.line);
        // Shown now, so that placing the card counts them.
        row.title->show();
        row.bar->show();
        row.percent->show();
        m_rows.append(row);
    }
}

bool DownloadBubble::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_open)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        auto* w = qobject_cast<QWidget*>(watched);
        // The window object receives the press as well and is no QWidget; the widget under the
        // cursor follows with its own event.
        if (!w)
            break;
        const bool inside = w == this || isAncestorOf(w);
        // The button toggles the card: closing here would let its own click open it again.
        const bool onAnchor = anchorButton && (w == anchorButton || anchorButton->isAncestorOf(w));
        if (!inside && !onAnchor)
            dismiss();
        break;
    }
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Hide:
        if (watched == m_host)
            dismiss();
        break;
    case QEvent::ApplicationDeactivate:
        dismiss();
        break;
    default:
        break;
    }
    // The filter only looks on: a press that closes the card still reaches the widget it was meant
    // for.
    return false;
}

void DownloadBubble::mousePressEvent(QMouseEvent*)
{
    // Accepted here: a press on the card stays inside it.
}

void DownloadBubble::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setOpacity(m_fade);
    const QColor bg = cardColor();
    p.fillRect(rect(), bg);
    p.setBrush(bg);
    p.setPen(QPen(themeColor(ThemeRole::Border), 1));
    // The half-pixel inset centres the 1-pixel pen on the outermost pixels, so the border is
    // neither cut nor blurred.
    p.drawRoundedRect(QRectF(0.5, 0.5, width() - 1, height() - 1), 12, 12);
}
