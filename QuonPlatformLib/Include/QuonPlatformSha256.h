#pragma once
// SHA-256 digest (FIPS 180-4) of a byte range. The protocol library hands the digest
// of the client's authentication code to the camera in every channel open request.
// Stateless: each call hashes on the caller's stack and returns the 32 bytes by value.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace Quon {
namespace Platform {

class Sha256 {
public:
    // The eight hash words, each most significant byte first.
    using Digest = std::array<std::uint8_t, 32>;

    // Digest of `count` bytes at `data`; a null pointer or a count of 0 hashes the empty message.
    static Digest Hash(const void* data, std::size_t count);
    // Digest of the string's bytes, without a terminator.
    static Digest Hash(const std::string& text);
    // 64 lowercase hexadecimal digits, two per byte in array order.
    static std::string ToHex(const Digest& digest);
    // Digest of the empty message.
    static const Digest& EmptyDigest();
};

} // namespace Platform
} // namespace Quon
