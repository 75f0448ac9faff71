/*
 * Reproduces the draws of java.util.Random, and adds splitMix64, a stateless hash. Every draw
 * advances m_state through next, so results depend on the order and number of earlier draws.
 */
#include "tools/worldgen/JavaRandom.h"

namespace worldgen {

namespace {
constexpr uint64_t kMultiplier = 0x5DEECE66DULL;
constexpr uint64_t kAddend = 0xBULL;
constexpr uint64_t kMask = (uint64_t(1) << 48) - 1;
}

void JavaRandom::setSeed(int64_t seed)
{
    m_state = (uint64_t(seed) ^ kMultiplier) & kMask;
}

int32_t JavaRandom::next(int bits)
{
    // The product may wrap at 64 bits; the low 48 bits kept by the mask are still exact.
    m_state = (m_state * kMultiplier + kAddend) & kMask;
    // Java keeps the top bits of the 48-bit state and reinterprets them as a signed int.
    return int32_t(uint32_t(m_state >> (48 - bits)));
}

int32_t JavaRandom::nextInt()
{
    return next(32);
}

int32_t JavaRandom::nextInt(int32_t bound)
{
    if (bound <= 0)
        return 0;
    // A power of two takes the draw's high bits: bound 16 keeps the top 4 of 31.
    if ((bound & -bound) == bound)
        return int32_t((int64_t(bound) * int64_t(next(31))) >> 31);
    int32_t bits = 0;
    int32_t value = 0;
    do {
        bits = next(31);
        // For bound 3, the draws 2147483646 and 2147483647 are rejected, because they'd make 0 and
        // 1 slightly likelier than 2.
        value = bits % bound;
        // Java rejects the draw when bits - value + (bound - 1) overflows an int.
    } while (int64_t(bits) - value + (bound - 1) > INT32_MAX);
    return value;
}

int64_t JavaRandom::nextLong()
{
    // Separate statements fix the order, high half first. A negative low half takes one from the
    // high half, as in Java.
    const int64_t high = next(32);
    const int64_t low = next(32);
    return int64_t(uint64_t(high) * (uint64_t(1) << 32) + uint64_t(low));
}

float JavaRandom::nextFloat()
{
    return float(next(24)) / float(1 << 24);
}

double JavaRandom::nextDouble()
{
    const int64_t high = next(26);
    const int64_t low = next(27);
    return double((high << 27) + low) * (1.0 / double(int64_t(1) << 53));
}

void JavaRandom::skip(int draws)
{
    // The state step doesn't depend on the bits asked for, so this stands for any single-step
    // draw.
    for (int i = 0; i < draws; ++i)
        next(32);
}

uint64_t splitMix64(uint64_t value)
{
    value += 0x9E3779B97F4A7C15ULL;
    value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ULL;
    value = (value ^ (value >> 27)) * 0x94D049BB133111EBULL;
    return value ^ (value >> 31);
}

} // namespace worldgen
