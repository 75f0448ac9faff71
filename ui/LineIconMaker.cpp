/*
 * Renders a line icon onto a fresh transparent pixmap and wraps it as a QIcon.
 */
#include "ui/LineIconMaker.h"

#include "ui/LineIcon.h"

#include <QPainter>
#include <QPixmap>

QIcon lineIcon(int kind, const QColor& colour, int size)
{
    // Without this exit the painter would start on a null pixmap.
    if (size <= 0)
        return QIcon(QPixmap());
    QPixmap pixmap(size, size);
    pixmap.setDevicePixelRatio(1.0);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paintLineIcon(&painter, kind, QRectF(0, 0, size, size), colour, 2.0);
    painter.end();
    return QIcon(pixmap);
}
