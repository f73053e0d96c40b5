#pragma once
// Win32Posix, not part of the Windows API: what a test can read back about a socket of this layer.
// Linux keeps keep-alive times in whole seconds, so the values given to SIO_KEEPALIVE_VALS are kept
// as given beside the ones the system applies.

#include "Win32PosixTypes.h"

namespace Quon {
namespace Platform {
namespace Win32Posix {

struct SocketKeepAliveState {
    // As last given to WSAIoctl(SIO_KEEPALIVE_VALS); all 0 before the first call.
    ULONG requestedOn = 0;
    ULONG requestedTimeMs = 0;
    ULONG requestedIntervalMs = 0;
    // As the system applies them now.
    bool systemOn = false;
    int systemIdleSeconds = 0;
    int systemIntervalSeconds = 0;
    int systemProbeCount = 0;
    // How long sent data may stay unacknowledged before the system gives the connection up.
    unsigned systemUserTimeoutMs = 0;
};

// False with WSAENOTSOCK as the last error for a value that is not an open socket.
bool GetSocketKeepAlive(UINT_PTR socket, SocketKeepAliveState& state);

}  // namespace Win32Posix
}  // namespace Platform
}  // namespace Quon
