#pragma once

#include <QColor>
#include <QPixmap>
#include <QRectF>

class QPainter;

// The launcher's outline pictograms, designed on a 24 x 24 grid. Callers
// store and pass the kinds as plain ints, so the values never change.
namespace LineIcon {
enum Kind : int {
    Home = 0,
    Box = 1,
    Grid = 2,
    Sliders = 3,
    Play = 4,
    Search = 5,
    Refresh = 6,
    Folder = 7,
    Trash = 8,
    Download = 9,
    Check = 10,
    ChevronRight = 11,
    Person = 12,
    Chip = 13,
    Bolt = 14,
    Cup = 15,
    Link = 16,
};
} // namespace LineIcon

// Draws the icon of that kind anchored at the rectangle's top-left corner,
// scaled by min(width, height) / 24; penWidth is in grid units. The painter's
// state is unchanged afterwards. Unknown kinds draw nothing.
void paintLineIcon(QPainter* painter, int kind, const QRectF& rect, const QColor& colour, double penWidth);

// The neutral size x size stand-in for a missing mod or pack icon; the same
// in both themes.
QPixmap placeholderIcon(int size);
