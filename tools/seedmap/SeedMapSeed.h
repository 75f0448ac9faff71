#pragma once

#include <QString>

namespace SeedMap {

// The world seed of the seed field's text, as the game makes it: the text
// trimmed like String.trim (code units up to U+0020); a number that
// Long.parseLong reads (a sign, any Unicode decimal digits, the signed 64-bit
// range) is itself, any other text its Java string hash sign-extended; the
// empty text gives 0. The seed's 64 bits, unsigned.
quint64 parseSeed(const QString& text);

// The same as parseSeed.
quint64 seedFromText(const QString& text);

} // namespace SeedMap
