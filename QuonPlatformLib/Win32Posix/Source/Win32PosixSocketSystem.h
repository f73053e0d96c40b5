#pragma once
// Win32Posix: the bridge between the Winsock layer and the Linux socket API. This header uses no
// type of either side, so both the Winsock sources (Windows structures) and the sources that call
// Linux (system structures) can include it. Addresses cross it as bytes in the Windows layout.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Quon {
namespace Platform {
namespace Win32Posix {

// Winsock code for an errno value.
int WsaErrorFromErrno(int errnoValue);

// Address family values: Windows (AF_INET6 23) to Linux (10) and back; -1 when unknown.
int SystemFamilyFromWindows(int windowsFamily);
int WindowsFamilyFromSystem(int systemFamily);

struct ResolvedAddress {
    int flags = 0;
    int family = 0; // Windows value
    int socketType = 0;
    int protocol = 0;
    std::string canonicalName;
    std::vector<unsigned char> address; // Windows layout
};

struct ResolveHints {
    int flags = 0; // Windows AI_ flags
    int family = 0;
    int socketType = 0;
    int protocol = 0;
};

// Resolves a host and service; 0 or a Winsock code (WSAHOST_NOT_FOUND...).
int ResolveAddresses(const char* node, const char* service, const ResolveHints* hints,
                     std::vector<ResolvedAddress>& results);

// Address texts with Windows family values. ParseAddressText returns 1, 0 (not an address) or
// -1 (unsupported family); FormatAddressText returns 0 or a Winsock code.
int ParseAddressText(int windowsFamily, const char* text, void* address);
int FormatAddressText(int windowsFamily, const void* address, char* buffer, size_t size);

}  // namespace Win32Posix
}  // namespace Platform
}  // namespace Quon
