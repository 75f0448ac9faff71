/*
 * Draws a rounded tag whose width follows its text and whose height is fixed; clicks pass through
 * to the widget beneath.
 */
#include "ui/Badge.h"

#include "ui/Theme.h"

#include <QPainter>

Badge::Badge(const QString& text, const QColor& colour, QWidget* parent)
    : QWidget(parent)
    , m_text(text)
    , m_colour(colour)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedHeight(22);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void Badge::setText(const QString& text)
{
    m_text = text;
    // The size policy is fixed, so the layout must read sizeHint again for the new text to fit.
    updateGeometry();
    update();
}

void Badge::setColour(const QColor& colour)
{
    m_colour = colour;
    update();
}

QSize Badge::sizeHint() const
{
    // Leaves 10 pixels on each side of the text. The font must match the one in paintEvent.
    return QSize(QFontMetrics(uiFont(11, 63)).horizontalAdvance(m_text) + 20, 22);
}

void Badge::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF r(0.5, 0.5, width() - 1, height() - 1);
    QColor fill = m_colour;
    fill.setAlpha(24);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(r, 7, 7);
    p.setPen(m_colour.darker(112));
    p.setFont(uiFont(11, 63));
    p.drawText(r, Qt::AlignCenter, m_text);
}
