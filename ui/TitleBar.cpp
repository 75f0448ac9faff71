/*
 * Lays out, paints and drives the window's top bar. Minimise and close act on the window directly,
 * while maximise and download are only signalled, so the owner carries them out and reports the
 * new state through setMaximized. A left press first offers the move to the window system; only if
 * that is switched off or refused do the press, move and release handlers drag the window
 * themselves, sharing m_dragging and m_dragOffset.
 */
#include "ui/TitleBar.h"

#include "ui/BarBlock.h"
#include "ui/LineIcon.h"
#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWindow>

namespace {

bool& systemMoveFlag()
{
    // One flag for the whole process, on by default; setSystemMoveEnabled changes it for every bar
    // at once.
    static bool enabled = true;
    return enabled;
}

} // namespace

bool systemMoveResizeEnabled()
{
    return systemMoveFlag();
}

void TitleBar::setSystemMoveEnabled(bool on)
{
    systemMoveFlag() = on;
}

TitleBar::TitleBar(QWidget* parent)
    : QWidget(parent)
{
    setFixedHeight(48);
    setAttribute(Qt::WA_StyledBackground, false);
    auto* layout = new QHBoxLayout(this);
    // The margins of 9 above and below leave exactly 30 of the 48 pixels, the height of the
    // buttons.
    layout->setContentsMargins(12, 9, 10, 9);
    layout->setSpacing(0);
    m_titleBlock = new BarBlock(2, this);
    m_titleBlock->setText(QStringLiteral("VelmarRivivizi"));
    m_titleBlock->setMaximumWidth(240);
    layout->addWidget(m_titleBlock);
    layout->addSpacing(12);
    m_centreSlot = new QHBoxLayout;
    m_centreSlot->setContentsMargins(0, 0, 0, 0);
    m_centreSlot->setSpacing(4);
    // The only stretching item, so navigation buttons put here get the width the title and the
    // button box leave over.
    layout->addLayout(m_centreSlot, 1);
    layout->addSpacing(12);
    m_buttonBox = new QWidget(this);
    auto* buttons = new QHBoxLayout(m_buttonBox);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(2);
    // Ties the box to the size its buttons need, so it follows when one of them is shown or
    // hidden.
    buttons->setSizeConstraint(QLayout::SetFixedSize);
    const auto makeButton = [this](int glyph) {
        auto* b = new BarBlock(0, m_buttonBox);
        b->setFixedSize(30, 30);
        b->setGlyph(glyph);
        return b;
    };
    m_downloadButton = makeButton(0);
    m_downloadButton->setIcon(LineIcon::Download);
    m_downloadButton->setToolTip(QStringLiteral("下载管理"));
    m_minimizeButton = makeButton(BarBlock::Minimize);
    m_maximizeButton = makeButton(BarBlock::Maximize);
    m_closeButton = makeButton(BarBlock::Close);
    m_closeButton->setDanger(true);
    buttons->addWidget(m_downloadButton);
    buttons->addSpacing(4);
    buttons->addWidget(m_minimizeButton);
    buttons->addWidget(m_maximizeButton);
    buttons->addWidget(m_closeButton);
    layout->addWidget(m_buttonBox, 0, Qt::AlignRight);

    connect(m_downloadButton, &QAbstractButton::clicked, this, &TitleBar::downloadClicked);
    connect(m_minimizeButton, &QAbstractButton::clicked, this, [this] { window()->showMinimized(); });
    // Forwards the click only. The glyph does not change until the owner calls setMaximized.
    connect(m_maximizeButton, &QAbstractButton::clicked, this, &TitleBar::maximizeClicked);
    connect(m_closeButton, &QAbstractButton::clicked, this, [this] { window()->close(); });
}

void TitleBar::setTitle(const QString& title)
{
    m_titleBlock->setText(title.isEmpty() ? QStringLiteral("VelmarRivivizi") : title);
}

void TitleBar::setMaximized(bool maximized)
{
    m_maximizeButton->setGlyph(maximized ? BarBlock::Restore : BarBlock::Maximize);
}

void TitleBar::setCornerRadius(int radius)
{
    // An unchanged radius causes no repaint. A radius of 0 turns off the rounded clip in
    // paintEvent.
    if (radius == m_cornerRadius)
        return;
    m_cornerRadius = radius;
    update();
}

QPoint TitleBar::downloadAnchor() const
{
    if (m_downloadButton)
        return m_downloadButton->mapToGlobal(QPoint(m_downloadButton->width() / 2, 2 * m_downloadButton->height() - 1));
    return mapToGlobal(QPoint(width() / 2, height()));
}

void TitleBar::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    QWindow* handle = window()->windowHandle();
    // Once the system has taken over the move, m_dragging stays false, so the move handler does
    // not pull at the window as well. The handle is null until the window has a native
    // counterpart.
    if (systemMoveResizeEnabled() && handle && handle->startSystemMove()) {
        event->accept();
        return;
    }
    m_dragging = true;
    // Measured from the frame because move() places a top-level window by its frame. A press at
    // (500,20) on a window at (400,10) stores (100,10); with the pointer at (530,60) the window
    // goes to (430,50).
    m_dragOffset = event->globalPos() - window()->frameGeometry().topLeft();
    event->accept();
}

void TitleBar::mouseMoveEvent(QMouseEvent* event)
{
    // Checking the held button as well stops the window from following the pointer if the release
    // never reached this widget.
    if (m_dragging && (event->buttons() & Qt::LeftButton)) {
        window()->move(event->globalPos() - m_dragOffset);
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void TitleBar::mouseReleaseEvent(QMouseEvent* event)
{
    m_dragging = false;
    QWidget::mouseReleaseEvent(event);
}

void TitleBar::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        emit maximizeClicked();
        event->accept();
        return;
    }
    // The base class passes a double-click on to mousePressEvent, which ignores buttons other than
    // the left.
    QWidget::mouseDoubleClickEvent(event);
}

void TitleBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (m_cornerRadius > 0) {
        p.setRenderHint(QPainter::Antialiasing, true);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), m_cornerRadius, m_cornerRadius);
        p.setClipPath(clip);
    }
    p.setRenderHint(QPainter::Antialiasing, false);
    QColor bg = themePick("#131922", "#FFFFFF");
    // Lowers the background to 112 of 255, about 44 % opaque, so that what lies behind the bar
    // shows through.
    if (themeNavBlur)
        bg.setAlpha(112);
    p.fillRect(rect(), bg);
    p.fillRect(QRect(0, 0, width(), 1), QColor(QStringLiteral("#FFFFFF")));
    p.fillRect(QRect(0, height() - 1, width(), 1), QColor(QStringLiteral("#C9D5E8")));
}
