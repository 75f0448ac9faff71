#pragma once

#include <QColor>
#include <QIcon>

// One outline icon of paintLineIcon as an icon of size x size device pixels
// (pen width 2), for buttons, labels and tiles. Nothing is cached: the same
// arguments always paint the same pixels. A size of 0 gives an empty icon.
QIcon lineIcon(int kind, const QColor& colour, int size);
