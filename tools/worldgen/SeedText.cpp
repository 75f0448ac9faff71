/*
 * Turns typed seed text into the 64-bit world seed. UTF-8 input is converted to UTF-16 first,
 * since trimming, number parsing and hashing all work on UTF-16 code units. The text is then
 * trimmed and tried as a signed decimal number, and it is hashed only when that fails. The helpers
 * share no state beyond the constant digit table.
 */
#include "tools/worldgen/SeedText.h"

namespace worldgen {

namespace {

// The decimal digits of the Basic Multilingual Plane as Java's Character.digit
// knows them (each block runs from its zero to its nine): Long.parseLong
// accepts all of them, full-width digits typed with a Chinese input method
// included.
constexpr char16_t kDigitZeros[] = {
    0x0030, 0x0660, 0x06F0, 0x07C0, 0x0966, 0x09E6, 0x0A66, 0x0AE6, 0x0B66, 0x0BE6,
    0x0C66, 0x0CE6, 0x0D66, 0x0DE6, 0x0E50, 0x0ED0, 0x0F20, 0x1040, 0x1090, 0x17E0,
    0x1810, 0x1946, 0x19D0, 0x1A80, 0x1A90, 0x1B50, 0x1BB0, 0x1C40, 0x1C50, 0xA620,
    0xA8D0, 0xA900, 0xA9D0, 0xA9F0, 0xAA50, 0xABF0, 0xFF10,
};

// Scans the blocks for the one holding c; -1 means not a digit, which parseJavaLong takes as the
// end of its attempt.
int decimalDigit(char16_t c)
{
    for (char16_t zero : kDigitZeros) {
        if (c >= zero && c <= zero + 9)
            return int(c - zero);
    }
    return -1;
}

// Writes *out on success only. A lone sign, a space inside the text or a value out of range makes
// it return false, and parseSeed then hashes the text.
bool parseJavaLong(const std::u16string& text, int64_t* out)
{
    size_t i = 0;
    bool negative = false;
    if (!text.empty() && (text[0] == u'-' || text[0] == u'+')) {
        negative = text[0] == u'-';
        i = 1;
    }
    if (i >= text.size())
        return false;
    // Accumulated negatively, as Java does, so that the smallest long fits.
    const int64_t limit = negative ? INT64_MIN : -INT64_MAX;
    // Testing against a tenth of the limit first keeps the multiplication from overflowing. For a
    // positive number the running value may reach -922337203685477580; times ten that is
    // -9223372036854775800, after which a last digit of 7 still fits and an 8 is refused.
    const int64_t multiplyLimit = limit / 10;
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        const int digit = decimalDigit(text[i]);
        if (digit < 0 || value < multiplyLimit)
            return false;
        value *= 10;
        if (value < limit + digit)
            return false;
        value -= digit;
    }
    *out = negative ? value : -value;
    return true;
}

void appendUtf16(std::u16string* out, uint32_t code)
{
    if (code >= 0x10000) {
        code -= 0x10000;
        out->push_back(char16_t(0xD800 + (code >> 10)));
        out->push_back(char16_t(0xDC00 + (code & 0x3FF)));
    } else {
        out->push_back(char16_t(code));
    }
}

std::u16string utf8ToUtf16(const std::string& text)
{
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        int extra = 0;
        uint32_t code = lead;
        uint32_t minimum = 0;
        if (lead >= 0xF0 && lead < 0xF8) {
            extra = 3;
            code = lead & 0x07;
            minimum = 0x10000;
        } else if (lead >= 0xE0 && lead < 0xF0) {
            extra = 2;
            code = lead & 0x0F;
            minimum = 0x800;
        } else if (lead >= 0xC0 && lead < 0xE0) {
            extra = 1;
            code = lead & 0x1F;
            minimum = 0x80;
        } else if (lead >= 0x80) {
            extra = -1;
        }
        bool valid = extra >= 0 && i + size_t(extra) < text.size();
        for (int k = 1; valid && k <= extra; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + size_t(k)]);
            valid = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        // Refuses overlong forms, surrogates and values past U+10FFFF. The bytes C0 80 decode to
        // 0, below the minimum 0x80, so they become two U+FFFD.
        valid = valid && code >= minimum && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
        if (valid) {
            appendUtf16(&out, code);
            i += size_t(extra) + 1;
        } else {
            // Stepping over one byte only lets a good character right after a broken lead byte
            // still be decoded.
            appendUtf16(&out, 0xFFFD);
            ++i;
        }
    }
    return out;
}

} // namespace

uint64_t parseSeed(const std::u16string& text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && text[begin] <= u' ')
        ++begin;
    while (end > begin && text[end - 1] <= u' ')
        --end;
    const std::u16string trimmed = text.substr(begin, end - begin);
    if (trimmed.empty())
        return 0;
    int64_t number = 0;
    if (parseJavaLong(trimmed, &number))
        return uint64_t(number);
    // Unsigned arithmetic gives Java's int wrap-around without signed overflow: "ab" gives 97 * 31
    // + 98 = 3105.
    uint32_t hash = 0;
    for (char16_t c : trimmed)
        hash = hash * 31u + uint32_t(c);
    // Going through int32_t extends the sign, so a hash with its top bit set fills the upper 32
    // bits with ones.
    return uint64_t(int64_t(int32_t(hash)));
}

uint64_t parseSeedUtf8(const std::string& text)
{
    return parseSeed(utf8ToUtf16(text));
}

} // namespace worldgen
