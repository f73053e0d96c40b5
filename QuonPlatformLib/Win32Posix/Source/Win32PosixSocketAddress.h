#pragma once
// Win32Posix: socket addresses between the Windows layout and the Linux one. The sockaddr_in and
// sockaddr_in6 layouts are the same on both; only the AF_INET6 value differs (23 and 10). For the
// sources of this layer that call Linux: it uses the system's socket structures.

#include <sys/socket.h>

namespace Quon {
namespace Platform {
namespace Win32Posix {

// A Windows-layout socket address into a system one; 0 or a Winsock code.
int SystemAddressFromWindows(const void* address, int length, sockaddr_storage& system,
                             unsigned& systemLength);
// A system socket address into a caller's Windows-layout buffer of *length bytes; *length
// becomes the address size. WSAEFAULT when the buffer is too small.
int WindowsAddressFromSystem(const sockaddr* system, unsigned systemLength, void* address,
                             int* length);

}  // namespace Win32Posix
}  // namespace Platform
}  // namespace Quon
