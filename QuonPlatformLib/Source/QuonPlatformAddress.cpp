/*
 * Holds an optional IPv4 socket address and a timeout in seconds. Callers pass and receive
 * host-order numbers, while the sockaddr_in keeps network order. When no address is held, the
 * getters and SetPort throw a not-initialized error through RequireAddress, and ToString prints a
 * placeholder instead. ParsePort and ParseIPv4Address turn text into the host-order numbers the
 * value constructor takes, and Resolve makes one object for each IPv4 result of a host lookup.
 */
#include "QuonPlatformAddress.h"

#include "QuonPlatformSocketSubsystem.h"
#include "QuonUniversalError.h"
#include "QuonUniversalLogMsg.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>
#include <string>

namespace Quon {
namespace Platform {

using Quon::Universal::CharString;
using Quon::Universal::ModuleError;

PlatformAddress::PlatformAddress()
    : m_timeoutSeconds(0)
{
}

PlatformAddress::PlatformAddress(std::uint16_t family, std::uint16_t port, std::uint32_t ipv4Address,
                                 std::int32_t timeoutSeconds)
    : m_address(new sockaddr_in()), m_timeoutSeconds(timeoutSeconds)
{
    m_address->sin_family = family;
    // Example: port 8080 and address 0x7F000001 are byte-swapped on the way in, and GetPort and
    // GetIPv4Address swap them back.
    m_address->sin_port = htons(port);
    m_address->sin_addr.s_addr = htonl(ipv4Address);
}

PlatformAddress::PlatformAddress(const sockaddr* address)
    : m_address(new sockaddr_in()), m_timeoutSeconds(0)
{
    // A null or non-IPv4 source still leaves an allocated, zeroed address, so the object counts as
    // initialized and reports port 0.
    if (address && address->sa_family == AF_INET)
        std::memcpy(m_address.get(), address, sizeof(sockaddr_in));
}

PlatformAddress::PlatformAddress(const PlatformAddress& other)
    : m_address(other.m_address ? new sockaddr_in(*other.m_address) : nullptr),
      m_timeoutSeconds(other.m_timeoutSeconds)
{
}

PlatformAddress& PlatformAddress::operator=(const PlatformAddress& other)
{
    if (this != &other) {
        // Assignment copies deeply, like the copy constructor, so two objects never share one
        // sockaddr_in.
        m_address.reset(other.m_address ? new sockaddr_in(*other.m_address) : nullptr);
        m_timeoutSeconds = other.m_timeoutSeconds;
    }
    return *this;
}

PlatformAddress::~PlatformAddress() = default;

const sockaddr_in& PlatformAddress::RequireAddress() const
{
    if (!m_address)
        Quon::Universal::ThrowInternalError(ModuleError(Quon::Universal::kErrorNotInitialized), QUON_SOURCE_LOCATION, nullptr);
    return *m_address;
}

std::uint32_t PlatformAddress::GetIPv4Address() const
{
    return ntohl(RequireAddress().sin_addr.s_addr);
}

std::uint16_t PlatformAddress::GetPort() const
{
    return ntohs(RequireAddress().sin_port);
}

void PlatformAddress::SetPort(std::uint16_t port)
{
    RequireAddress();
    m_address->sin_port = htons(port);
}

CharString PlatformAddress::ToString() const
{
    std::string text = "[ ";
    if (m_address) {
        char addressText[INET_ADDRSTRLEN] = {};
        in_addr address = m_address->sin_addr;
        text += inet_ntop(AF_INET, &address, addressText, sizeof(addressText)) ? addressText : "(null)";
        text += ":" + std::to_string(ntohs(m_address->sin_port));
    } else {
        text += "(null):(null)";
    }
    text += " ]";
    return CharString(text.c_str());
}

std::uint16_t PlatformAddress::ParsePort(const char* text)
{
    // Only plain decimal digits: a sign, blanks or trailing characters ("12a", "-1") are refused
    // rather than read as a different port.
    std::uint32_t value = 0;
    bool valid = text && *text;
    for (const char* p = text; valid && *p; ++p) {
        valid = *p >= '0' && *p <= '9';
        // The range test runs after every digit and stops at the first value above 65535, so value
        // stays below 655360: "65535" passes, "65536" fails on its last digit and "1a" fails on
        // the letter.
        value = value * 10 + static_cast<std::uint32_t>(*p - '0');
        valid = valid && value < 65536;
    }
    if (!valid)
        Quon::Universal::LogAndThrowModuleError(ModuleError(Quon::Universal::kErrorInvalidParameter), L"Invalid port");
    return static_cast<std::uint16_t>(value);
}

std::uint32_t PlatformAddress::ParseIPv4Address(const char* text)
{
    in_addr address{};
    if (!text || inet_pton(AF_INET, text, &address) != 1)
        Quon::Universal::LogAndThrowModuleError(ModuleError(Quon::Universal::kErrorInvalidData), L"Unable to parse IP address");
    return ntohl(address.s_addr);
}

std::vector<PlatformAddress> PlatformAddress::Resolve(const char* hostName)
{
    SocketSubsystem::Require();
    std::vector<PlatformAddress> addresses;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* results = nullptr;
    const int error = getaddrinfo(hostName, nullptr, &hints, &results);
    // A failed lookup is logged and returns an empty list rather than throwing.
    if (error != 0) {
        Quon::Universal::LogInfo(L"getaddrinfo failed (error = %i)\n", error);
        return addresses;
    }
    for (const addrinfo* entry = results; entry; entry = entry->ai_next) {
        // Entries keep getaddrinfo's order and each gets a zero timeout; the copies own their
        // data, so the list can be freed below.
        if (entry->ai_addr && entry->ai_addrlen >= sizeof(sockaddr_in) && entry->ai_family == AF_INET)
            addresses.emplace_back(entry->ai_addr);
    }
    freeaddrinfo(results);
    return addresses;
}

} // namespace Platform
} // namespace Quon
