/*
 * Draws the recent download speed as a filled curve over a middle grid line. addSample keeps a
 * bounded history and asks for a repaint; paintEvent then rescales the whole curve to the largest
 * sample still held, so old points change height when a peak enters or leaves. Without a positive
 * sample only a dashed line is drawn.
 */
#include "pages/SpeedGraph.h"

#include "ui/Theme.h"
#include "ui/ThemeRoles.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

SpeedGraph::SpeedGraph(QWidget* parent)
    : QWidget(parent)
{
}

void SpeedGraph::addSample(qint64 bytesPerSecond)
{
    samples.append(bytesPerSecond);
    // At 90 samples, one every 500 ms, the graph covers the last 45 seconds.
    while (samples.size() > kMaxSamples)
        samples.removeFirst();
    update();
}

void SpeedGraph::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = width();
    // Leaves 2 px free at the top and bottom for the line's thickness. A height of 44 gives g =
    // 40, a top at 2, a base line at 42 and mid = 22.
    const double g = height() - 4;
    const double mid = g / 2 + 2;
    const QColor grid = themePick("#2C3546", "#E8EFFB");
    const QColor line = themeColor(ThemeRole::Link);

    // Starting at 1 keeps the division by m below valid.
    qint64 m = 1;
    bool anyPositive = false;
    for (qint64 s : qAsConst(samples)) {
        m = std::max(m, s);
        anyPositive = anyPositive || s > 0;
    }

    QPen gridPen(grid, 1);
    gridPen.setCapStyle(Qt::SquareCap);
    gridPen.setJoinStyle(Qt::BevelJoin);
    // After this return there is at least one sample, so n is 1 or more below.
    if (!anyPositive) {
        gridPen.setDashPattern({3, 4});
        p.setPen(gridPen);
        p.drawLine(QPointF(0, mid), QPointF(w, mid));
        return;
    }
    p.setPen(gridPen);
    const double midLine = static_cast<int>(mid);
    p.drawLine(QPointF(0, midLine), QPointF(w, midLine));

    const int n = samples.size();
    // A single sample has no gap to divide by and sits at the left edge. 90 samples on a width of
    // 178 are 2 px apart.
    const double step = n >= 2 ? w / (n - 1) : 0;
    // Two paths, because the area is closed along the base line for filling, while the curve stays
    // open so that no outline runs down the sides.
    QPainterPath area(QPointF(0, g + 2));
    QPainterPath curve;
    for (int i = 0; i < n; ++i) {
        // Negative samples are no speed; the scale is at least 1 byte/s.
        const double v = static_cast<double>(std::max<qint64>(0, samples.at(i)));
        // y grows downwards, so the value is subtracted: with g = 40 and m = 200, a sample of 100
        // lands at 2 + 40 - 20 = 22, half way up.
        const QPointF pt(i * step, 2 + g - v * g / static_cast<double>(m));
        area.lineTo(pt);
        if (i == 0)
            curve.moveTo(pt);
        else
            curve.lineTo(pt);
    }
    area.lineTo(QPointF((n - 1) * step, g + 2));
    area.closeSubpath();

    QColor fill = line;
    fill.setAlpha(34);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawPath(area);

    QPen linePen(line, 1.6);
    linePen.setCapStyle(Qt::SquareCap);
    linePen.setJoinStyle(Qt::BevelJoin);
    p.setPen(linePen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(curve);
}
