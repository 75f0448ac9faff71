/*
 * Paints a fixed-size accent square with a lit top line and a white box icon scaled to it.
 */
#include "ui/LogoMark.h"

#include "ui/LineIcon.h"
#include "ui/Theme.h"

#include <QPainter>

LogoMark::LogoMark(int size, QWidget* parent)
    : QWidget(parent)
    , m_size(size)
{
    setFixedSize(size, size);
}

QSize LogoMark::sizeHint() const
{
    return QSize(m_size, m_size);
}

void LogoMark::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    const double w = width();
    const double h = height();
    p.fillRect(QRectF(0.5, 0.5, w - 1, h - 1), accent().darker(150));
    // Stops 2 px above the fill before it, leaving a darker bottom edge: at height 28 it ends at
    // 25.5, not 27.5.
    p.fillRect(QRectF(0.5, 0.5, w - 1, h - 3), accent());
    p.setPen(QPen(QColor(255, 255, 255, 60), 1));
    p.drawLine(QPointF(2.5, 1.7), QPointF(w - 2.5, 1.7));
    paintLineIcon(&p, LineIcon::Box, QRectF(0.2 * w, 0.18 * h, 0.6 * w, 0.6 * h), Qt::white, 2.2);
}
