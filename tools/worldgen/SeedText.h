#pragma once

#include <cstdint>
#include <string>

namespace worldgen {

// The world seed the game makes of a typed seed text: the text trimmed the
// way Java's String.trim trims (every code unit up to U+0020 at both ends);
// a text that Long.parseLong accepts (an optional sign, decimal digits, in
// the signed 64-bit range) is that number, any other text its
// String.hashCode (over UTF-16 code units) widened to 64 bits. The empty
// text gives 0. The result is the seed's 64 bits, unsigned.
uint64_t parseSeed(const std::u16string& text);

// The same for UTF-8 text (invalid bytes count as U+FFFD).
uint64_t parseSeedUtf8(const std::string& text);

} // namespace worldgen
