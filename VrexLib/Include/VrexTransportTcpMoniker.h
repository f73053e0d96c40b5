#pragma once
// The TCP part of a device moniker: how a camera on the network is named and reached. A plain
// value that owns copies of its texts.

#include "QuonUniversalCharString.h"

#include <cstdint>

namespace Quon {
namespace Vrex {
namespace Transport {

// The camera's TCP port when a configured entry names none.
constexpr std::uint16_t kDefaultTcpPort = 7381;

struct TcpMoniker {
    Universal::CharString m_name;
    // The host name, or the address text it was made from.
    Universal::CharString m_host;
    // IPv4 address with the first octet in the most significant byte.
    std::uint32_t m_ipAddress = 0;
    std::uint16_t m_port = 0;
    // Carried unchanged for the moniker's creator; the transport does not use it.
    std::uint32_t m_creatorValue = 0;
    // 1 for a moniker made from a configured name and address, 0 for one found by discovery.
    std::uint8_t m_static = 0;

    // Name, host, address and port; the creator value and the static flag do not count.
    bool operator==(const TcpMoniker& other) const;
    bool operator!=(const TcpMoniker& other) const { return !(*this == other); }

    // "a.b.c.d", most significant octet first.
    Universal::CharString GetIpAddressString() const;
};

// Resolves `host` and fills `moniker` (address of the first result, `port` parsed, or
// kDefaultTcpPort when empty; static flag 1). False, with the moniker unchanged, when the host
// does not resolve; a malformed port text throws.
bool MakeTcpMoniker(TcpMoniker& moniker, const char* name, const char* host, const char* port);

} // namespace Transport
} // namespace Vrex
} // namespace Quon
