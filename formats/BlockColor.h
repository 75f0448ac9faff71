#pragma once

#include <QRgb>
#include <QString>

namespace litematic {

// The display colour of a block identifier (alpha always 255): the colour of
// the first known keyword the identifier contains, or a stable colour
// derived from the identifier's hash.
QRgb blockColor(const QString& id);

} // namespace litematic
