#pragma once

#include <QColor>
#include <QIcon>

// One line icon (a LineIcon kind) as a size x size icon drawn with a 2-unit
// pen, for buttons, labels and tiles. Drawn afresh on every call; a size of
// 0 gives an icon without pixels.
QIcon lineIcon(int kind, const QColor& colour, int size);
