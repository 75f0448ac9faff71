/*
 * Draws pictograms as vector paths on a 24 x 24 grid and scales them to the rectangle asked for. A
 * kind is first turned into a path, which is then stroked, or filled in the case of Play, so the
 * shapes hold no colour or pen of their own. The placeholder pixmap reuses the same route for the
 * box on its tile.
 */
#include "ui/LineIcon.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <initializer_list>

namespace {

using namespace LineIcon;

// Starts a new subpath, so one icon can hold several separate strokes. The list needs at least one
// point, since the first is read unchecked.
void polyline(QPainterPath& path, std::initializer_list<QPointF> points, bool closed = false)
{
    auto it = points.begin();
    path.moveTo(*it);
    for (++it; it != points.end(); ++it)
        path.lineTo(*it);
    if (closed)
        path.closeSubpath();
}

// False for a kind without a picture.
bool buildIcon(int kind, QPainterPath& path)
{
    switch (kind) {
    case Home:
        polyline(path, {{3.5, 10.6}, {12, 3.6}, {20.5, 10.6}});
        polyline(path, {{5.8, 9.2}, {5.8, 20.2}, {18.2, 20.2}, {18.2, 9.2}});
        polyline(path, {{9.6, 20.2}, {9.6, 13.8}, {14.4, 13.8}, {14.4, 20.2}});
        return true;
    case Box:
        polyline(path, {{12, 2.9}, {20.4, 7.5}, {20.4, 16.5}, {12, 21.1}, {3.6, 16.5}, {3.6, 7.5}}, true);
        polyline(path, {{3.6, 7.5}, {12, 12}, {20.4, 7.5}});
        polyline(path, {{12, 12}, {12, 21.1}});
        return true;
    case Grid:
        // Squares of 7.4 at 3.5 and 13.1 leave a gap of 2.2 and equal margins of 3.5.
        for (const QPointF& at : {QPointF(3.5, 3.5), QPointF(13.1, 3.5), QPointF(3.5, 13.1), QPointF(13.1, 13.1)})
            path.addRoundedRect(QRectF(at, QSizeF(7.4, 7.4)), 1.8, 1.8);
        return true;
    case Sliders:
        // Each track stops 0.2 short of its knob: the knobs are not filled, so a line running
        // through would show inside them.
        polyline(path, {{3, 7}, {9.2, 7}});
        polyline(path, {{14.8, 7}, {21, 7}});
        path.addEllipse(QRectF(9.4, 4.4, 5.2, 5.2));
        polyline(path, {{3, 17}, {6.2, 17}});
        polyline(path, {{11.8, 17}, {21, 17}});
        path.addEllipse(QRectF(6.4, 14.4, 5.2, 5.2));
        polyline(path, {{3, 12}, {13.2, 12}});
        polyline(path, {{18.8, 12}, {21, 12}});
        path.addEllipse(QRectF(13.4, 9.4, 5.2, 5.2));
        return true;
    case Play:
        polyline(path, {{8.2, 5}, {19, 12}, {8.2, 19}}, true);
        return true;
    case Search:
        path.addEllipse(QRectF(4.4, 4.4, 12.4, 12.4));
        polyline(path, {{15.3, 15.3}, {20.4, 20.4}});
        return true;
    case Refresh: {
        const QRectF circle(3.8, 3.8, 16.4, 16.4);
        path.arcMoveTo(circle, 70);
        // A negative sweep runs clockwise: from 70 degrees round to 130, leaving a 60 degree gap
        // at the top. The arrowhead sits by the start of the arc, near (14.8, 4.3).
        path.arcTo(circle, 70, -300);
        polyline(path, {{15.4, 4.2}, {19.6, 4.4}, {19.4, 8.6}});
        return true;
    }
    case Folder:
        polyline(path, {{3.2, 6.6}, {9.4, 6.6}, {11.4, 9.2}, {20.8, 9.2}, {20.8, 19}, {3.2, 19}}, true);
        return true;
    case Trash:
        polyline(path, {{3.8, 6.8}, {20.2, 6.8}});
        polyline(path, {{9.2, 6.8}, {9.2, 4.2}, {14.8, 4.2}, {14.8, 6.8}});
        polyline(path, {{6.2, 6.8}, {6.9, 20}, {17.1, 20}, {17.8, 6.8}});
        polyline(path, {{10.2, 10.4}, {10.2, 16.4}});
        polyline(path, {{13.8, 10.4}, {13.8, 16.4}});
        return true;
    case Download:
        polyline(path, {{12, 3.6}, {12, 15.2}});
        polyline(path, {{7.4, 10.6}, {12, 15.2}, {16.6, 10.6}});
        polyline(path, {{4.4, 16.8}, {4.4, 20.2}, {19.6, 20.2}, {19.6, 16.8}});
        return true;
    case Check:
        polyline(path, {{4.6, 12.6}, {9.6, 17.6}, {19.4, 6.4}});
        return true;
    case ChevronRight:
        polyline(path, {{9.4, 4.8}, {16.2, 12}, {9.4, 19.2}});
        return true;
    case Person:
        path.addEllipse(QRectF(8, 4.6, 8, 8));
        path.moveTo(4.6, 20.4);
        // arcTo first joins the current point to the start of the arc, at the right end. That line
        // is the base of the shoulders; the arc then returns over the top to the left.
        path.arcTo(QRectF(4.6, 12.8, 14.8, 15), 0, 180);
        return true;
    case Chip:
        path.addRoundedRect(QRectF(6.2, 6.2, 11.6, 11.6), 2, 2);
        path.addRoundedRect(QRectF(9.6, 9.6, 4.8, 4.8), 1.2, 1.2);
        for (int i = 0; i < 3; ++i) {
            // Pins at 8.4, 12 and 15.6, the same offsets on all four sides, each ending on the
            // body's edge.
            const double d = 8.4 + 3.6 * i;
            polyline(path, {{d, 2.6}, {d, 6.2}});
            polyline(path, {{d, 17.8}, {d, 21.4}});
            polyline(path, {{2.6, d}, {6.2, d}});
            polyline(path, {{17.8, d}, {21.4, d}});
        }
        return true;
    case Bolt:
        polyline(path, {{13.2, 2.4}, {5.4, 13.4}, {11.2, 13.4}, {10.4, 21.6}, {18.6, 10.2}, {12.6, 10.2}}, true);
        return true;
    case Cup:
        path.addRoundedRect(QRectF(4.4, 9.6, 11.6, 10), 1.6, 1.6);
        path.moveTo(16, 12);
        // The handle leaves the body at x = 16 and sweeps clockwise to about (15.5, 17.1), just
        // inside the body's right edge.
        path.arcTo(QRectF(14.4, 11.6, 6.2, 6.2), 90, -220);
        polyline(path, {{7.6, 6.8}, {7.2, 4.4}});
        polyline(path, {{11.2, 6.8}, {11.6, 4.4}});
        return true;
    case Link: {
        QPainterPath second;
        path.addRoundedRect(QRectF(3, 8.2, 10.8, 5.4), 2.7, 2.7);
        second.addRoundedRect(QRectF(10.2, 10.4, 10.8, 5.4), 2.7, 2.7);
        path.addPath(second);
        return true;
    }
    default:
        return false;
    }
}

} // namespace

void paintLineIcon(QPainter* painter, int kind, const QRectF& rect, const QColor& colour, double penWidth)
{
    if (!painter || rect.width() <= 0 || rect.height() <= 0)
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    // Moved before scaling, so the offset stays in the caller's units.
    painter->translate(rect.topLeft());
    // The shorter side decides: a 48 x 36 rectangle gives 1.5, and the icon fills the left 36 x 36
    // of it.
    const double scale = std::min(rect.width(), rect.height()) / 24.0;
    painter->scale(scale, scale);
    // The pen is scaled along with the grid, so a width of 2 at scale 1.5 comes out as 3.
    painter->setPen(QPen(colour, penWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter->setBrush(Qt::NoBrush);
    QPainterPath path;
    if (buildIcon(kind, path)) {
        // Play is a solid triangle without an outline, so penWidth has no effect on it.
        if (kind == LineIcon::Play) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(colour);
        }
        painter->drawPath(path);
    }
    painter->restore();
}

QPixmap placeholderIcon(int size)
{
    // At least 1 x 1, because a null pixmap cannot be painted on.
    QPixmap pixmap(std::max(size, 1), std::max(size, 1));
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(QStringLiteral("#3A3F46")));
    p.drawRoundedRect(QRectF(0, 0, size, size), 0.16 * size, 0.16 * size);
    // For size 50 the box takes 20 x 20 at (15, 15), and its pen comes out 1.5 wide.
    paintLineIcon(&p, LineIcon::Box, QRectF(0.3 * size, 0.3 * size, 0.4 * size, 0.4 * size), QColor(QStringLiteral("#B4BCC6")),
                  1.8);
    p.end();
    return pixmap;
}
