#pragma once

#include <cstdint>

namespace worldgen {

// The 48-bit linear congruential generator of java.util.Random, bit for bit:
// the game derives every structure attempt from it, so its outputs must be
// exactly Java's (same seeding scramble, same rejection loop in nextInt).
class JavaRandom {
public:
    explicit JavaRandom(int64_t seed = 0) { setSeed(seed); }

    void setSeed(int64_t seed);
    int32_t next(int bits);
    int32_t nextInt();
    // bound must be positive; a bound of 0 or less answers 0 without a draw.
    int32_t nextInt(int32_t bound);
    int64_t nextLong();
    float nextFloat();
    double nextDouble();
    void skip(int draws);

private:
    uint64_t m_state = 0;
};

// SplitMix64's finaliser: the one hash the layer's own noise is seeded with.
uint64_t splitMix64(uint64_t value);

} // namespace worldgen
