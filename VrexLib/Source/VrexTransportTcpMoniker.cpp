/*
 * Compares TCP monikers, formats their IPv4 address, and builds static ones from a name, a host
 * and an optional port.
 */
#include "VrexTransportTcpMoniker.h"

#include "QuonPlatformAddress.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace Quon {
namespace Vrex {
namespace Transport {

namespace {

// Byte-string equality where an empty text equals only another empty text.
bool SameText(const Universal::CharString& first, const Universal::CharString& second)
{
    return std::strcmp(first.GetString(), second.GetString()) == 0;
}

} // namespace

// m_creatorValue and m_static are left out, so a static entry and a discovered one for the same
// camera compare equal.
bool TcpMoniker::operator==(const TcpMoniker& other) const
{
    return SameText(m_name, other.m_name) && SameText(m_host, other.m_host) && m_ipAddress == other.m_ipAddress &&
           m_port == other.m_port;
}

Universal::CharString TcpMoniker::GetIpAddressString() const
{
    char text[16];
    // The top byte prints first: 0x01020304 prints as 1.2.3.4.
    std::snprintf(text, sizeof(text), "%u.%u.%u.%u", (m_ipAddress >> 24) & 0xFFu, (m_ipAddress >> 16) & 0xFFu,
                  (m_ipAddress >> 8) & 0xFFu, m_ipAddress & 0xFFu);
    return Universal::CharString(text);
}

// Only the first resolved address is kept. With none, the moniker is not touched and false is
// returned. A null or empty port gives kDefaultTcpPort.
bool MakeTcpMoniker(TcpMoniker& moniker, const char* name, const char* host, const char* port)
{
    const std::vector<Platform::PlatformAddress> addresses = Platform::PlatformAddress::Resolve(host);
    if (addresses.empty())
        return false;
    const std::uint16_t portNumber =
        port == nullptr || port[0] == '\0' ? kDefaultTcpPort : Platform::PlatformAddress::ParsePort(port);
    moniker.m_name = name;
    moniker.m_host = host;
    moniker.m_ipAddress = addresses.front().GetIPv4Address();
    moniker.m_port = portNumber;
    moniker.m_creatorValue = 0;
    moniker.m_static = 1;
    return true;
}

} // namespace Transport
} // namespace Vrex
} // namespace Quon
