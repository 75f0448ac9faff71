/*
 * Paints a translucent shadow that lets mouse events through to whatever lies beneath it; the side
 * given at construction selects rings or a linear gradient.
 */
#include "ui/EdgeShadow.h"

#include <QLinearGradient>
#include <QPainter>

EdgeShadow::EdgeShadow(int side, QWidget* parent)
    : QWidget(parent)
    , m_side(side)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

void EdgeShadow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (m_side == 2) {
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setBrush(Qt::NoBrush);
        for (int d = 14; d >= 1; --d) {
            const double f = 1.0 - d / 14.0;
            // The alpha grows with the square toward the inner rectangle: d = 14 gives 0, d = 7
            // gives 17 and d = 1 gives 60. Rings of alpha 1 or less are skipped, so the outermost
            // one drawn is d = 11.
            const int alpha = int(70 * f * f);
            if (alpha <= 1)
                continue;
            p.setPen(QPen(QColor(18, 30, 52, alpha), 1.2, Qt::SolidLine, Qt::SquareCap, Qt::RoundJoin));
            p.drawRoundedRect(QRectF(14 - d, 14 - d, width() - 28 + 2 * d, height() - 28 + 2 * d), 20, 20);
        }
        return;
    }
    const QPointF end = m_side == 0 ? QPointF(0, height()) : QPointF(width(), 0);
    QLinearGradient g(QPointF(0, 0), end);
    g.setColorAt(0, QColor(0, 0, 0, 36));
    g.setColorAt(0.55, QColor(0, 0, 0, 12));
    g.setColorAt(1, QColor(0, 0, 0, 0));
    p.fillRect(rect(), g);
}
