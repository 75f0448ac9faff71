#pragma once

#include <QString>

namespace SeedMap {

// The world seed of the seed field's text, as the game makes it: a number in
// the signed 64-bit range is itself, any other text its Java string hash;
// the empty text gives 0.
quint64 seedFromText(const QString& text);

} // namespace SeedMap
