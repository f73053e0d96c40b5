/*
 * Converts between Winsock and Linux conventions: errno values into Winsock codes, address family
 * numbers in both directions, getaddrinfo hints and results, and address text. The functions keep
 * no state. ResolveAddresses converts the hints, calls getaddrinfo, copies every entry whose
 * family Windows can number into Windows layout, and frees the system list before it returns.
 */
#include "Win32PosixSocketSystem.h"

#include "Win32PosixSocketAddress.h"

#include "Win32PosixWinsockErrors.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace Quon {
namespace Platform {
namespace Win32Posix {

namespace {

// The Windows number for the IPv6 family differs from Linux's AF_INET6, while AF_INET has the same
// value on both and passes unchanged.
constexpr int kWindowsAfInet6 = 23;

// Windows AI_ flags that differ from the Linux ones.
constexpr int kWindowsAiNumericServ = 0x8;
// Flags with equal values on both systems pass unchanged; the numeric-service flag is renumbered,
// and all other flags are dropped.
constexpr int kSharedAiFlags = AI_PASSIVE | AI_CANONNAME | AI_NUMERICHOST;

// EAI_SYSTEM means that the cause is in errno, so that value is mapped instead. Codes that are not
// listed become WSANO_RECOVERY.
int WsaErrorFromResolver(int eaiError)
{
    switch (eaiError) {
    case EAI_NONAME:
    case EAI_ADDRFAMILY:
        return WSAHOST_NOT_FOUND;
    case EAI_AGAIN:
        return WSATRY_AGAIN;
    case EAI_NODATA:
        return WSANO_DATA;
    case EAI_FAMILY:
        return WSAEAFNOSUPPORT;
    case EAI_SOCKTYPE:
        return WSAESOCKTNOSUPPORT;
    case EAI_SERVICE:
        return WSATYPE_NOT_FOUND;
    case EAI_BADFLAGS:
        return WSAEINVAL;
    case EAI_MEMORY:
        return WSA_NOT_ENOUGH_MEMORY;
    case EAI_SYSTEM:
        return WsaErrorFromErrno(errno);
    default:
        return WSANO_RECOVERY;
    }
}

} // namespace

// 0 maps to 0, so that a clear SO_ERROR passes through as success. Any errno that is not listed
// becomes WSAEINVAL.
int WsaErrorFromErrno(int errnoValue)
{
    switch (errnoValue) {
    case 0:
        return 0;
    case EINTR:
        return WSAEINTR;
    case EBADF:
        return WSAEBADF;
    case EACCES:
    case EPERM:
        return WSAEACCES;
    case EFAULT:
        return WSAEFAULT;
    case EINVAL:
        return WSAEINVAL;
    case EMFILE:
    case ENFILE:
        return WSAEMFILE;
    case EAGAIN:
        return WSAEWOULDBLOCK;
    case EINPROGRESS:
        return WSAEINPROGRESS;
    case EALREADY:
        return WSAEALREADY;
    case ENOTSOCK:
        return WSAENOTSOCK;
    case EDESTADDRREQ:
        return WSAEDESTADDRREQ;
    case EMSGSIZE:
        return WSAEMSGSIZE;
    case EPROTOTYPE:
        return WSAEPROTOTYPE;
    case ENOPROTOOPT:
        return WSAENOPROTOOPT;
    case EPROTONOSUPPORT:
        return WSAEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT:
        return WSAESOCKTNOSUPPORT;
    case EOPNOTSUPP:
        return WSAEOPNOTSUPP;
    case EPFNOSUPPORT:
        return WSAEPFNOSUPPORT;
    case EAFNOSUPPORT:
        return WSAEAFNOSUPPORT;
    case EADDRINUSE:
        return WSAEADDRINUSE;
    case EADDRNOTAVAIL:
        return WSAEADDRNOTAVAIL;
    case ENETDOWN:
        return WSAENETDOWN;
    case ENETUNREACH:
        return WSAENETUNREACH;
    case ENETRESET:
        return WSAENETRESET;
    case ECONNABORTED:
        return WSAECONNABORTED;
    case ECONNRESET:
    case EPIPE:
        return WSAECONNRESET;
    case ENOBUFS:
    case ENOMEM:
        return WSAENOBUFS;
    case EISCONN:
        return WSAEISCONN;
    case ENOTCONN:
        return WSAENOTCONN;
    case ESHUTDOWN:
        return WSAESHUTDOWN;
    case ETIMEDOUT:
        return WSAETIMEDOUT;
    case ECONNREFUSED:
        return WSAECONNREFUSED;
    case EHOSTDOWN:
        return WSAEHOSTDOWN;
    case EHOSTUNREACH:
        return WSAEHOSTUNREACH;
    default:
        return WSAEINVAL;
    }
}

// -1 marks a family with no counterpart; callers turn it into WSAEAFNOSUPPORT or skip the entry.
int SystemFamilyFromWindows(int windowsFamily)
{
    switch (windowsFamily) {
    case 0:
        return AF_UNSPEC;
    case AF_INET:
        return AF_INET;
    case kWindowsAfInet6:
        return AF_INET6;
    default:
        return -1;
    }
}

int WindowsFamilyFromSystem(int systemFamily)
{
    switch (systemFamily) {
    case AF_UNSPEC:
        return 0;
    case AF_INET:
        return AF_INET;
    case AF_INET6:
        return kWindowsAfInet6;
    default:
        return -1;
    }
}

int ResolveAddresses(const char* node, const char* service, const ResolveHints* hints,
                     std::vector<ResolvedAddress>& results)
{
    results.clear();
    addrinfo systemHints{};
    // Without hints, getaddrinfo also gets none and uses its own defaults.
    if (hints != nullptr) {
        const int family = SystemFamilyFromWindows(hints->family);
        // An unknown family fails before any lookup is made.
        if (family < 0)
            return WSAEAFNOSUPPORT;
        systemHints.ai_family = family;
        systemHints.ai_socktype = hints->socketType;
        systemHints.ai_protocol = hints->protocol;
        systemHints.ai_flags = (hints->flags & kSharedAiFlags) |
                               ((hints->flags & kWindowsAiNumericServ) ? AI_NUMERICSERV : 0);
    }
    addrinfo* list = nullptr;
    const int result = ::getaddrinfo(node, service, hints != nullptr ? &systemHints : nullptr, &list);
    if (result != 0)
        return WsaErrorFromResolver(result);
    for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
        const int family = WindowsFamilyFromSystem(entry->ai_family);
        // Entries with a family that Windows cannot number, or with no address, are left out of
        // the results.
        if (family < 0 || entry->ai_addr == nullptr)
            continue;
        ResolvedAddress resolved;
        resolved.flags = entry->ai_flags & kSharedAiFlags;
        resolved.family = family;
        resolved.socketType = entry->ai_socktype;
        resolved.protocol = entry->ai_protocol;
        if (entry->ai_canonname != nullptr)
            resolved.canonicalName = entry->ai_canonname;
        // The buffer is sized to the system address length, and then filled in the Windows layout.
        resolved.address.resize(entry->ai_addrlen);
        int length = static_cast<int>(entry->ai_addrlen);
        WindowsAddressFromSystem(entry->ai_addr, entry->ai_addrlen, resolved.address.data(), &length);
        results.push_back(std::move(resolved));
    }
    ::freeaddrinfo(list);
    return 0;
}

// Returns what inet_pton returns: 1 when parsed and 0 for text that is not an address. -1 also
// covers families other than IPv4 and IPv6.
int ParseAddressText(int windowsFamily, const char* text, void* address)
{
    const int family = SystemFamilyFromWindows(windowsFamily);
    if (family != AF_INET && family != AF_INET6)
        return -1;
    return ::inet_pton(family, text, address);
}

int FormatAddressText(int windowsFamily, const void* address, char* buffer, size_t size)
{
    const int family = SystemFamilyFromWindows(windowsFamily);
    if (family != AF_INET && family != AF_INET6)
        return WSAEAFNOSUPPORT;
    if (address == nullptr || buffer == nullptr)
        return WSAEFAULT;
    // Sizes above 0xFFFF are passed as 0xFFFF; a larger buffer is simply treated as that size.
    const socklen_t bounded = size > 0xFFFFu ? 0xFFFFu : static_cast<socklen_t>(size);
    if (::inet_ntop(family, address, buffer, bounded) == nullptr)
        return errno == ENOSPC ? static_cast<int>(ERROR_INVALID_PARAMETER) : WsaErrorFromErrno(errno);
    return 0;
}

}  // namespace Win32Posix
}  // namespace Platform
}  // namespace Quon
