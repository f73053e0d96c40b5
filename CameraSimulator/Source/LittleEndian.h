#pragma once
// Little-endian reads and writes of the wire's multi-byte fields, independent of the host's
// byte order and of alignment.

#include <cstdint>

namespace Quon {
namespace Simulator {
namespace LittleEndian {

inline std::uint16_t ReadU16(const std::uint8_t* p)
{
    return std::uint16_t(p[0] | (p[1] << 8));
}

inline std::uint32_t ReadU32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

inline std::uint64_t ReadU64(const std::uint8_t* p)
{
    return std::uint64_t(ReadU32(p)) | (std::uint64_t(ReadU32(p + 4)) << 32);
}

inline void WriteU16(std::uint8_t* p, std::uint16_t value)
{
    p[0] = std::uint8_t(value);
    p[1] = std::uint8_t(value >> 8);
}

inline void WriteU32(std::uint8_t* p, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        p[i] = std::uint8_t(value >> (8 * i));
}

inline void WriteU64(std::uint8_t* p, std::uint64_t value)
{
    WriteU32(p, std::uint32_t(value));
    WriteU32(p + 4, std::uint32_t(value >> 32));
}

} // namespace LittleEndian
} // namespace Simulator
} // namespace Quon
