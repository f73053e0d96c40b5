/*
 * Computes SHA-256 digests of a whole buffer in one call. HashState collects input into 64-byte
 * blocks and compresses each full block into its eight-word state. Finish pads the tail with the
 * message length and writes the state out big-endian. Hash makes a fresh state for each call, so
 * calls share nothing. ToHex renders a digest as lowercase hex, and EmptyDigest caches the hash of
 * no input.
 */
#include "QuonPlatformSha256.h"

#include <algorithm>
#include <cstring>

namespace Quon {
namespace Platform {

namespace {

constexpr std::uint32_t kRoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr std::uint32_t kInitialHash[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                           0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// n must be from 1 to 31, since a shift by 32 is undefined; every caller passes a constant from 2
// to 25.
inline std::uint32_t RotateRight(std::uint32_t x, unsigned n) { return (x >> n) | (x << (32 - n)); }

// The running state of one computation.
class HashState {
public:
    HashState() { std::memcpy(m_hash, kInitialHash, sizeof(m_hash)); }

    void Feed(const std::uint8_t* data, std::size_t count)
    {
        m_totalBytes += count;
        // Example: with 40 bytes pending, feeding 30 copies 24 to fill the block and compresses
        // it, which leaves the other 6 as the new pending tail.
        if (m_pending > 0) {
            const std::size_t take = std::min(count, sizeof(m_block) - m_pending);
            std::memcpy(m_block + m_pending, data, take);
            m_pending += take;
            data += take;
            count -= take;
            if (m_pending < sizeof(m_block))
                return;
            Compress(m_block);
            m_pending = 0;
        }
        // Whole blocks are compressed straight from the input, without copying.
        for (; count >= sizeof(m_block); data += sizeof(m_block), count -= sizeof(m_block))
            Compress(data);
        std::memcpy(m_block, data, count);
        m_pending = count;
    }

    Sha256::Digest Finish()
    {
        // The message length in bits, stored below as the final 8 bytes, big-endian.
        const std::uint64_t bitLength = m_totalBytes * 8;
        m_block[m_pending++] = 0x80;
        // The length needs the last 8 of the 64 bytes. A 55-byte tail plus 0x80 fills exactly 56
        // bytes and fits in one block, while a 56-byte tail reaches 57 and needs an extra
        // zero-filled block.
        if (m_pending > 56) {
            std::memset(m_block + m_pending, 0, sizeof(m_block) - m_pending);
            Compress(m_block);
            m_pending = 0;
        }
        std::memset(m_block + m_pending, 0, 56 - m_pending);
        for (int i = 0; i < 8; ++i)
            m_block[56 + i] = static_cast<std::uint8_t>(bitLength >> (56 - 8 * i));
        Compress(m_block);

        Sha256::Digest digest;
        // Each state word is written most significant byte first.
        for (int word = 0; word < 8; ++word)
            for (int byte = 0; byte < 4; ++byte)
                digest[word * 4 + byte] = static_cast<std::uint8_t>(m_hash[word] >> (24 - 8 * byte));
        return digest;
    }

private:
    void Compress(const std::uint8_t* block)
    {
        std::uint32_t w[64];
        // The 16 message words are read big-endian and then extended to 64 schedule words.
        for (int i = 0; i < 16; ++i)
            w[i] = (std::uint32_t(block[4 * i]) << 24) | (std::uint32_t(block[4 * i + 1]) << 16) |
                   (std::uint32_t(block[4 * i + 2]) << 8) | std::uint32_t(block[4 * i + 3]);
        for (int i = 16; i < 64; ++i) {
            const std::uint32_t s0 = RotateRight(w[i - 15], 7) ^ RotateRight(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const std::uint32_t s1 = RotateRight(w[i - 2], 17) ^ RotateRight(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }

        std::uint32_t a = m_hash[0], b = m_hash[1], c = m_hash[2], d = m_hash[3];
        std::uint32_t e = m_hash[4], f = m_hash[5], g = m_hash[6], h = m_hash[7];
        for (int i = 0; i < 64; ++i) {
            const std::uint32_t s1 = RotateRight(e, 6) ^ RotateRight(e, 11) ^ RotateRight(e, 25);
            const std::uint32_t choose = (e & f) ^ (~e & g);
            const std::uint32_t t1 = h + s1 + choose + kRoundConstants[i] + w[i];
            const std::uint32_t s0 = RotateRight(a, 2) ^ RotateRight(a, 13) ^ RotateRight(a, 22);
            const std::uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
            const std::uint32_t t2 = s0 + majority;
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        // The block's result is added to the running state, so each block's output depends on all
        // earlier blocks.
        m_hash[0] += a;
        m_hash[1] += b;
        m_hash[2] += c;
        m_hash[3] += d;
        m_hash[4] += e;
        m_hash[5] += f;
        m_hash[6] += g;
        m_hash[7] += h;
    }

    std::uint32_t m_hash[8];
    std::uint8_t m_block[64];
    std::size_t m_pending = 0;
    std::uint64_t m_totalBytes = 0;
};

} // namespace

Sha256::Digest Sha256::Hash(const void* data, std::size_t count)
{
    HashState state;
    // A null pointer or a zero count hashes the empty message, so Hash(nullptr, 0) equals
    // Hash("").
    if (data != nullptr && count > 0)
        state.Feed(static_cast<const std::uint8_t*>(data), count);
    return state.Finish();
}

Sha256::Digest Sha256::Hash(const std::string& text) { return Hash(text.data(), text.size()); }

std::string Sha256::ToHex(const Digest& digest)
{
    static const char kHexDigits[] = "0123456789abcdef";
    std::string hex;
    // Two characters per digest byte, high nibble first.
    hex.reserve(digest.size() * 2);
    for (std::uint8_t byte : digest) {
        hex.push_back(kHexDigits[byte >> 4]);
        hex.push_back(kHexDigits[byte & 0x0F]);
    }
    return hex;
}

const Sha256::Digest& Sha256::EmptyDigest()
{
    // Computed on first use and kept for the rest of the process.
    static const Digest kEmpty = Hash(nullptr, 0);
    return kEmpty;
}

} // namespace Platform
} // namespace Quon
