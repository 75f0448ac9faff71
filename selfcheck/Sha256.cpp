/*
 * Computes SHA-256 digests of memory and of files. Bytes enter through update, which passes whole
 * 64-byte blocks to compress and keeps the rest in the buffer; finish pads that rest, compresses
 * it and writes the state out. Between calls the buffer holds fewer than 64 bytes, and both
 * methods rely on that. The file functions feed one object piece by piece and give a digest only
 * once the end of the file is reached.
 */
#include "selfcheck/Sha256.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace selfcheck {

namespace {

constexpr std::uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

constexpr std::uint32_t kInitial[8] = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
};

// n must lie between 1 and 31: with 0 the left shift would be by 32, which is undefined for a
// 32-bit value.
inline std::uint32_t rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Builds the word byte by byte, so neither the machine's byte order nor the pointer's alignment
// matters: 61 62 63 80 gives 0x61626380.
inline std::uint32_t loadBigEndian(const std::uint8_t* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8)
        | std::uint32_t(p[3]);
}

inline void storeBigEndian(std::uint8_t* p, std::uint32_t v)
{
    p[0] = std::uint8_t(v >> 24);
    p[1] = std::uint8_t(v >> 16);
    p[2] = std::uint8_t(v >> 8);
    p[3] = std::uint8_t(v);
}

}  // namespace

Sha256::Sha256() { reset(); }

void Sha256::reset()
{
    std::memcpy(m_state, kInitial, sizeof m_state);
    m_length = 0;
    m_buffered = 0;
}

void Sha256::compress(const std::uint8_t* blocks, std::size_t count)
{
    std::uint32_t w[16];
    for (; count > 0; --count, blocks += 64) {
        std::uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];
        std::uint32_t e = m_state[4], f = m_state[5], g = m_state[6], h = m_state[7];

        // The message schedule lives in a ring of 16 words; the rounds are
        // unrolled by eight so that the working variables never move.
#define VR_SIGMA0(x) (rotr(x, 7) ^ rotr(x, 18) ^ ((x) >> 3))
#define VR_SIGMA1(x) (rotr(x, 17) ^ rotr(x, 19) ^ ((x) >> 10))
// Slot i & 15 still holds the word of sixteen rounds before, so += already includes that term. In
// round 16, slot 0 holds word 0 and gains from words 14, 9 and 1. The rounds must run in order,
// and each may evaluate this only once.
#define VR_SCHEDULE(i)                                                                 \
    ((i) < 16 ? (w[(i) & 15] = loadBigEndian(blocks + 4 * (i)))                        \
              : (w[(i) & 15] += VR_SIGMA1(w[((i) - 2) & 15]) + w[((i) - 7) & 15]       \
                     + VR_SIGMA0(w[((i) - 15) & 15])))
// Writes only d and h; the next call passes the letters shifted by one place instead of moving
// eight values. The expression with f ^ g takes the bits of f where e is 1 and those of g
// elsewhere.
#define VR_ROUND(a, b, c, d, e, f, g, h, i)                                            \
    do {                                                                               \
        const std::uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25))          \
            + (g ^ (e & (f ^ g))) + kRound[(i)] + VR_SCHEDULE(i);                      \
        const std::uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22))              \
            + ((a & b) | (c & (a | b)));                                               \
        d += t1;                                                                       \
        h = t1 + t2;                                                                   \
    } while (0)

        // After eight rounds each letter is back in its first place, so the next pass can start
        // with the same order.
        for (int i = 0; i < 64; i += 8) {
            VR_ROUND(a, b, c, d, e, f, g, h, i + 0);
            VR_ROUND(h, a, b, c, d, e, f, g, i + 1);
            VR_ROUND(g, h, a, b, c, d, e, f, i + 2);
            VR_ROUND(f, g, h, a, b, c, d, e, i + 3);
            VR_ROUND(e, f, g, h, a, b, c, d, i + 4);
            VR_ROUND(d, e, f, g, h, a, b, c, i + 5);
            VR_ROUND(c, d, e, f, g, h, a, b, i + 6);
            VR_ROUND(b, c, d, e, f, g, h, a, i + 7);
        }
#undef VR_ROUND
#undef VR_SCHEDULE
#undef VR_SIGMA1
#undef VR_SIGMA0

        m_state[0] += a;
        m_state[1] += b;
        m_state[2] += c;
        m_state[3] += d;
        m_state[4] += e;
        m_state[5] += f;
        m_state[6] += g;
        m_state[7] += h;
    }
}

void Sha256::update(const void* data, std::size_t size)
{
    const auto* p = static_cast<const std::uint8_t*>(data);
    m_length += size;
    // Buffered bytes come before the new ones, so their block is filled first. With 60 buffered
    // and 10 fed, 4 complete the block and 6 go on to the buffer below.
    if (m_buffered > 0) {
        const std::size_t take = std::min(size, sizeof m_buffer - m_buffered);
        std::memcpy(m_buffer + m_buffered, p, take);
        m_buffered += take;
        p += take;
        size -= take;
        if (m_buffered < sizeof m_buffer)
            return;
        compress(m_buffer, 1);
        m_buffered = 0;
    }
    // Whole blocks are read straight from the caller's memory: 200 bytes make 3 blocks and leave 8
    // to buffer.
    const std::size_t whole = size / 64;
    if (whole > 0) {
        compress(p, whole);
        p += whole * 64;
        size -= whole * 64;
    }
    if (size > 0) {
        std::memcpy(m_buffer, p, size);
        m_buffered = size;
    }
}

void Sha256::finish(std::uint8_t out[32])
{
    const std::uint64_t bits = m_length * 8;
    // There is room for this byte because update never leaves the buffer full.
    m_buffer[m_buffered++] = 0x80;
    // The bit length needs places 56 to 63. With 55 bytes buffered the marker makes 56 and one
    // block is enough; with 56 it makes 57, so this block is filled with zeros and the length goes
    // into a further one.
    if (m_buffered > 56) {
        std::memset(m_buffer + m_buffered, 0, 64 - m_buffered);
        compress(m_buffer, 1);
        m_buffered = 0;
    }
    std::memset(m_buffer + m_buffered, 0, 56 - m_buffered);
    for (int i = 0; i < 8; ++i)
        m_buffer[56 + i] = std::uint8_t(bits >> (56 - 8 * i));
    compress(m_buffer, 1);
    m_buffered = 0;
    for (int i = 0; i < 8; ++i)
        storeBigEndian(out + 4 * i, m_state[i]);
}

std::string Sha256::toHex(const std::uint8_t digest[32])
{
    static const char digits[] = "0123456789abcdef";
    std::string hex(64, '0');
    for (int i = 0; i < 32; ++i) {
        hex[2 * i] = digits[digest[i] >> 4];
        hex[2 * i + 1] = digits[digest[i] & 15];
    }
    return hex;
}

std::string Sha256::hexOf(const void* data, std::size_t size)
{
    Sha256 sha;
    sha.update(data, size);
    std::uint8_t digest[32];
    sha.finish(digest);
    return toHex(digest);
}

// The descriptor stays open for the caller, and *hexDigest is left alone on failure.
bool sha256Fd(int fd, std::string* hexDigest, std::string* error)
{
    std::vector<std::uint8_t> piece(64 * 1024);
    Sha256 sha;
    for (;;) {
        const ssize_t got = ::read(fd, piece.data(), piece.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            // A read that fails half-way gives no digest: the file cannot be vouched for.
            if (error)
                *error = std::strerror(errno);
            return false;
        }
        if (got == 0)
            break;
        sha.update(piece.data(), std::size_t(got));
    }
    std::uint8_t digest[32];
    sha.finish(digest);
    if (hexDigest)
        *hexDigest = Sha256::toHex(digest);
    return true;
}

bool sha256File(const std::string& path, std::string* hexDigest, std::string* error)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = std::strerror(errno);
        return false;
    }
    // The error text is made inside the call, before close can change errno.
    const bool ok = sha256Fd(fd, hexDigest, error);
    ::close(fd);
    return ok;
}

}  // namespace selfcheck
