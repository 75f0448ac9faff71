#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace selfcheck {

// SHA-256 (FIPS 180-4), fed in pieces of any size.
class Sha256 {
public:
    Sha256();
    void update(const void* data, std::size_t size);
    // Finishes the digest; the object must be reset before it is fed again.
    void finish(std::uint8_t out[32]);
    void reset();

    // 64 lowercase hexadecimal digits of a 32-byte digest.
    static std::string toHex(const std::uint8_t digest[32]);
    static std::string hexOf(const void* data, std::size_t size);

private:
    void compress(const std::uint8_t* blocks, std::size_t count);

    std::uint32_t m_state[8];
    std::uint64_t m_length;   // bytes fed so far
    std::uint8_t m_buffer[64];
    std::size_t m_buffered;
};

// Hashes an open file from its current position to its end, reading it in
// pieces of 64 KiB. On failure returns false and says why in *error.
bool sha256Fd(int fd, std::string* hexDigest, std::string* error = nullptr);

// Hashes a whole file, reading it in pieces of 64 KiB. On failure returns
// false and says why in *error (when given).
bool sha256File(const std::string& path, std::string* hexDigest, std::string* error = nullptr);

}  // namespace selfcheck
