/*
 * Translates socket addresses between the Windows layout and the system one by copying the bytes
 * and rewriting only the family field. The family values are mapped through
 * SystemFamilyFromWindows and WindowsFamilyFromSystem. Errors come back as Winsock codes instead
 * of through the last error.
 */
#include "Win32PosixSocketAddress.h"

#include "Win32PosixSocketSystem.h"
#include "Win32PosixWinsockErrors.h"

#include <cstring>
#include <netinet/in.h>

namespace Quon {
namespace Platform {
namespace Win32Posix {

int SystemAddressFromWindows(const void* address, int length, sockaddr_storage& system,
                             unsigned& systemLength)
{
    // The length must cover at least the family field and fit in sockaddr_storage.
    if (address == nullptr || length < static_cast<int>(sizeof(sa_family_t)) ||
        length > static_cast<int>(sizeof(sockaddr_storage)))
        return WSAEFAULT;
    // The storage is zero-filled first, so bytes past length are defined.
    std::memset(&system, 0, sizeof(system));
    std::memcpy(&system, address, static_cast<size_t>(length));
    const int family = SystemFamilyFromWindows(system.ss_family);
    // The length is checked against the family's full structure, so an IPv4 address shorter than
    // sockaddr_in fails with WSAEFAULT.
    if (family == AF_INET && length < static_cast<int>(sizeof(sockaddr_in)))
        return WSAEFAULT;
    if (family == AF_INET6 && length < static_cast<int>(sizeof(sockaddr_in6)))
        return WSAEFAULT;
    if (family != AF_INET && family != AF_INET6)
        return WSAEAFNOSUPPORT;
    system.ss_family = static_cast<sa_family_t>(family);
    systemLength = static_cast<unsigned>(length);
    return 0;
}

int WindowsAddressFromSystem(const sockaddr* system, unsigned systemLength, void* address,
                             int* length)
{
    if (address == nullptr || length == nullptr)
        return WSAEFAULT;
    // A negative or too short caller length fails before anything is written.
    if (*length < 0 || static_cast<unsigned>(*length) < systemLength)
        return WSAEFAULT;
    std::memcpy(address, system, systemLength);
    const int family = WindowsFamilyFromSystem(system->sa_family);
    // A family with no Windows value (a negative mapping) keeps its system value; it is written
    // over the leading bytes of the copy.
    sa_family_t windowsFamily = static_cast<sa_family_t>(family < 0 ? system->sa_family : family);
    std::memcpy(address, &windowsFamily, sizeof(windowsFamily));
    *length = static_cast<int>(systemLength);
    return 0;
}

}  // namespace Win32Posix
}  // namespace Platform
}  // namespace Quon
