/*
 * Draws and animates one block of a bar as a custom button. Its mode and glyph choose between bare
 * text, a label with optional icon and badge, and a pixel-drawn window symbol. Mouse events start
 * two animations that drive m_hoverT and m_pressT between 0 and 1, and their setters repaint, so
 * paintEvent works from the current values alone. sizeHint and paintEvent share the same fixed
 * distances and have to be changed together.
 */
#include "ui/BarBlock.h"

#include "ui/Animate.h"
#include "ui/LineIcon.h"
#include "ui/TesselButton.h"
#include "ui/Theme.h"

#include <QPainter>
#include <QPropertyAnimation>

#include <algorithm>

BarBlock::BarBlock(int mode, QWidget* parent)
    : QAbstractButton(parent)
    , m_mode(mode)
{
    setFixedHeight(30);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    if (mode == 0)
        setCursor(Qt::PointingHandCursor);
    // QPropertyAnimation finds its target by name, so these strings must match the declared
    // properties.
    m_hoverAnim = new QPropertyAnimation(this, "hoverT", this);
    m_hoverAnim->setDuration(120);
    m_hoverAnim->setEasingCurve(QEasingCurve::OutCubic);
    m_pressAnim = new QPropertyAnimation(this, "pressT", this);
    m_pressAnim->setDuration(110);
    m_pressAnim->setEasingCurve(QEasingCurve::OutCubic);
}

void BarBlock::setMode(int mode)
{
    m_mode = mode;
    setCursor(mode == 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

void BarBlock::setGlyph(int glyph)
{
    m_glyph = glyph;
    update();
}

void BarBlock::setText(const QString& text)
{
    m_text = text;
    updateGeometry();
    update();
}

void BarBlock::setBadgeText(const QString& text)
{
    m_badgeText = text;
    updateGeometry();
    update();
}

void BarBlock::setIcon(int kind)
{
    m_iconKind = kind;
    m_hasIcon = true;
    updateGeometry();
    update();
}

void BarBlock::setAccent(bool on)
{
    m_accent = on;
    update();
}

void BarBlock::setDanger(bool on)
{
    m_danger = on;
    update();
}

void BarBlock::setHoverT(double v)
{
    m_hoverT = v;
    update();
}

void BarBlock::setPressT(double v)
{
    m_pressT = v;
    update();
}

void BarBlock::enterEvent(QEvent* event)
{
    // Only mode 0 lights up under the mouse. Starting from the current m_hoverT lets a
    // half-finished fade turn round smoothly.
    if (m_mode == 0)
        restartAnimation(m_hoverAnim, m_hoverT, 1.0);
    QAbstractButton::enterEvent(event);
}

void BarBlock::leaveEvent(QEvent* event)
{
    if (m_mode == 0)
        restartAnimation(m_hoverAnim, m_hoverT, 0.0);
    QAbstractButton::leaveEvent(event);
}

void BarBlock::mousePressEvent(QMouseEvent* event)
{
    restartAnimation(m_pressAnim, m_pressT, 1.0);
    // The base class must still get the event, as it handles the button's pressed state and its
    // click signals.
    QAbstractButton::mousePressEvent(event);
}

void BarBlock::mouseReleaseEvent(QMouseEvent* event)
{
    restartAnimation(m_pressAnim, m_pressT, 0.0);
    QAbstractButton::mouseReleaseEvent(event);
}

// sizeHint measures with this font, while paintEvent chooses its fonts itself; a change here needs
// the same change there.
QFont BarBlock::labelFont() const
{
    if (m_accent)
        return uiFont(13, 75);
    return m_mode == 2 ? uiFont(13, 63) : uiFont(12, 63);
}

QSize BarBlock::sizeHint() const
{
    const int advance = QFontMetrics(labelFont()).horizontalAdvance(m_text);
    // The 44 is 22 for an icon and 22 for a badge, each taken off when absent. In mode 0 a 40
    // pixel text alone gives 40 + 0 + 20 = 60, and with an icon 82. Without text the width is
    // raised to 30, which makes the block square.
    const int extra = 44 - (m_hasIcon ? 0 : 22) - (m_badgeText.isEmpty() ? 22 : 0);
    if (m_mode == 2)
        return QSize(advance + extra + 4, 30);
    return QSize(std::max(30, advance + extra + 20), 30);
}

QColor BarBlock::contentColour() const
{
    if (m_accent)
        return QColor(QStringLiteral("#FFFFFF"));
    if (m_mode == 1)
        return dimTextColor();
    return textLevelColor();
}

QColor BarBlock::glyphColour() const
{
    const QColor c = contentColour();
    // The glyph moves towards white once the red behind it has begun to show.
    if (m_danger && m_hoverT > 0.25)
        return lerpColor(c, QColor(QStringLiteral("#FFFFFF")), m_hoverT);
    return c;
}

void BarBlock::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Plain text has no body, so hover and press leave it unchanged.
    if (m_mode == 2) {
        p.setFont(uiFont(13, 63));
        p.setPen(textLevelColor());
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, m_text);
        return;
    }
    QRectF body(rect());
    // The body shrinks by up to one pixel on each side, so a fully pressed block is 28 pixels high
    // instead of 30.
    if (m_pressT > 0.01)
        body.adjust(m_pressT, m_pressT, -m_pressT, -m_pressT);
    const QColor base = m_accent ? accent() : (m_mode == 1 ? QColor(0, 0, 0, 12) : QColor(0, 0, 0, 0));
    QColor hover = m_accent ? accent().lighter(115) : QColor(0, 0, 0, 26);
    // The red's opacity grows with the hover, to 100 halfway and 200 at the end, and the blend
    // into the fill below uses m_hoverT again.
    if (m_danger && m_hoverT > 0.02)
        hover = QColor(217, 48, 37, int(200 * m_hoverT));
    const QColor border = m_accent ? QColor(0, 0, 0, 0) : QColor(0, 0, 0, 30);
    const QColor fill = m_mode == 1 ? base : lerpColor(base, hover, m_hoverT);
    // Everything that follows is placed from the returned rectangle, not from the widget's own.
    const QRectF content =
        paintButtonShape(&p, body, fill, 8, m_hoverT, m_pressT, m_accent || m_mode == 1, border);
    p.setRenderHint(QPainter::Antialiasing, false);
    const QColor colour = contentColour();

    // Glyph 0 stands for no symbol: icon, badge and text are laid out from left to right.
    if (m_glyph == 0) {
        p.setRenderHint(QPainter::Antialiasing, true);
        const QFont font = m_accent ? uiFont(13, 75) : uiFont(12, 63);
        int x = int(content.x()) + 9;
        const double cy = content.center().y();
        if (m_hasIcon) {
            paintLineIcon(&p, m_iconKind, QRectF(x, cy - 7.5, 15, 15), m_accent ? Qt::white : accent(), 1.8);
            // 9 pixels of margin, 15 of icon and 7 of gap. The step from 9 to 31 is the 22 that
            // sizeHint adds for an icon.
            x = int(content.x()) + 31;
        }
        if (!m_badgeText.isEmpty()) {
            const int by = int(cy);
            const QRect badge(x, by - 8, 16, 16);
            p.setRenderHint(QPainter::Antialiasing, false);
            p.fillRect(badge, accent().darker(120));
            p.fillRect(badge.adjusted(1, 1, -1, -1), accent());
            p.fillRect(QRect(badge.x() + 1, badge.y() + 1, 14, 1), accent().lighter(118));
            p.fillRect(QRect(badge.x() + 1, badge.bottom() - 1, 14, 1), accent().darker(115));
            p.setPen(Qt::white);
            p.setFont(uiFont(9, 75));
            p.drawText(badge, Qt::AlignCenter, m_badgeText.left(1).toUpper());
            // 16 pixels of badge and 6 of gap, again the 22 counted in sizeHint.
            x += 22;
        }
        if (!m_text.isEmpty()) {
            p.setPen(colour);
            p.setFont(font);
            p.drawText(QRectF(x, content.y(), content.right() - 5 - x, content.height()),
                       Qt::AlignLeft | Qt::AlignVCenter, m_text);
        }
        return;
    }

    const QColor g = glyphColour();
    const int cx = int(content.center().x());
    const int cy = int(content.center().y());
    // A QRect made from two points includes both corners, so cx - 4 to cx + 4 covers 9 pixels.
    // Sorting the ends lets them be given in either order.
    const auto row = [&p](int x1, int y1, int x2, int y2, const QColor& c) {
        p.fillRect(QRect(QPoint(std::min(x1, x2), std::min(y1, y2)), QPoint(std::max(x1, x2), std::max(y1, y2))), c);
    };
    switch (m_glyph) {
    case Minimize:
        row(cx - 4, cy, cx + 4, cy, g);
        row(cx - 4, cy + 1, cx + 4, cy + 1, QColor(0, 0, 0, 90));
        break;
    case Maximize:
        row(cx - 4, cy - 4, cx + 4, cy - 4, g);
        row(cx - 4, cy + 4, cx + 4, cy + 4, g);
        row(cx - 4, cy - 3, cx - 4, cy + 3, g);
        row(cx + 4, cy - 3, cx + 4, cy + 3, g);
        break;
    case Restore:
        // The back window is drawn only where the front one, 7 by 7 pixels at the lower left,
        // leaves it visible.
        row(cx - 2, cy - 4, cx + 4, cy - 4, g);
        row(cx + 4, cy - 3, cx + 4, cy + 2, g);
        row(cx - 2, cy - 4, cx - 2, cy - 3, g);
        row(cx - 2, cy + 2, cx, cy + 2, g);
        row(cx - 4, cy - 2, cx + 2, cy - 2, g);
        row(cx - 4, cy + 4, cx + 2, cy + 4, g);
        row(cx - 4, cy - 1, cx - 4, cy + 3, g);
        row(cx + 2, cy - 1, cx + 2, cy + 3, g);
        break;
    case Close:
        // Two diagonals of single pixels, nine steps each, which cross in the centre at i = 4.
        for (int i = 0; i <= 8; ++i) {
            row(cx - 4 + i, cy - 4 + i, cx - 4 + i, cy - 4 + i, g);
            row(cx + 4 - i, cy - 4 + i, cx + 4 - i, cy - 4 + i, g);
        }
        break;
    default:
        break;
    }
}
