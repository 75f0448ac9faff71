#pragma once

#include <cstdint>

namespace worldgen {

// Division rounding toward minus infinity, as every coordinate division of
// the layer needs (chunk of a block, region of a chunk, cell of a block).
inline int64_t floorDiv(int64_t a, int64_t b)
{
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// Java's long arithmetic: two's-complement wrap-around.
inline int64_t wrapMul(int64_t a, int64_t b)
{
    return int64_t(uint64_t(a) * uint64_t(b));
}

inline int64_t wrapAdd(int64_t a, int64_t b)
{
    return int64_t(uint64_t(a) + uint64_t(b));
}

} // namespace worldgen
