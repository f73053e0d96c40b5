#pragma once
// PlatformAddress: one IPv4 TCP endpoint (address, port) with the connect time-out to use for
// it, plus the functions that parse, resolve and print endpoints. The record owns its 16-byte
// system socket address; a record without one is empty and refuses to report address or port.

#include "QuonUniversalString.h"

#include <cstdint>
#include <memory>
#include <vector>

struct sockaddr;
struct sockaddr_in;

namespace Quon {
namespace Platform {

class PlatformAddress {
public:
    // An empty record.
    PlatformAddress();
    // `ipv4Address` in host order: the first octet in the most significant byte.
    // `timeoutSeconds` of 0 or less means a blocking connect.
    PlatformAddress(std::uint16_t family, std::uint16_t port, std::uint32_t ipv4Address,
                    std::int32_t timeoutSeconds);
    // Copies an IPv4 system address; any other family leaves the address zeroed.
    explicit PlatformAddress(const sockaddr* address);
    PlatformAddress(const PlatformAddress& other);
    PlatformAddress& operator=(const PlatformAddress& other);
    ~PlatformAddress();

    bool IsEmpty() const { return !m_address; }
    // The address in host order; an empty record throws (not initialized).
    std::uint32_t GetIPv4Address() const;
    std::uint16_t GetPort() const;
    void SetPort(std::uint16_t port);

    bool HasTimeout() const { return m_timeoutSeconds > 0; }
    std::int32_t GetTimeout() const { return m_timeoutSeconds; }
    void SetTimeout(std::int32_t timeoutSeconds) { m_timeoutSeconds = timeoutSeconds; }

    // "[ a.b.c.d:port ]"; an empty record prints "(null)" for address and port.
    Quon::Universal::CharString ToString() const;
    // The 16-byte system address to connect to, or null for an empty record.
    const sockaddr_in* GetSockAddr() const { return m_address.get(); }

    // The whole text must be one decimal number below 65536.
    static std::uint16_t ParsePort(const char* text);
    // Dotted IPv4 text to a host-order address.
    static std::uint32_t ParseIPv4Address(const char* text);
    // Every IPv4 TCP address the host name resolves to, in the resolver's order; empty when
    // the name does not resolve.
    static std::vector<PlatformAddress> Resolve(const char* hostName);

private:
    const sockaddr_in& RequireAddress() const;

    std::unique_ptr<sockaddr_in> m_address;
    std::int32_t m_timeoutSeconds;
};

} // namespace Platform
} // namespace Quon
