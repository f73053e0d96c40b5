#pragma once
// Win32Posix: one Winsock socket over a Linux descriptor.
//
// The descriptor is always non-blocking; blocking calls wait in poll on the descriptor and on a
// wake descriptor of the socket's own, which Cancel (closesocket) signals, so a blocked call ends
// without touching the connection. The descriptor is closed by the destructor, when the last call
// that still uses the socket has returned, so it is never reused under a running call.
// Operations return 0 or a Winsock error code; option and family values are the Windows ones.

#include "Win32PosixHandleRegistry.h"
#include "Win32PosixSocketControl.h"

#include <sys/uio.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace Quon {
namespace Platform {
namespace Win32Posix {

// The socket options this layer knows, independent of either side's numbering.
enum class EnumSocketOption {
    kKeepAlive,
    kLinger,
    kReuseAddress,
    kSendBuffer,
    kReceiveBuffer,
    kSendTimeout,
    kReceiveTimeout,
    kError,
    kType,
    kNoDelay,
};

class SocketObject {
public:
    // The open sockets by SOCKET value. Never destroyed: threads may still use sockets while
    // the process exits.
    static HandleRegistry<SocketObject>& Registry();

    // Family, type and protocol in Windows values; null with a Winsock code in `error`.
    static std::shared_ptr<SocketObject> Create(int family, int type, int protocol, int& error);
    ~SocketObject();

    SocketObject(const SocketObject&) = delete;
    SocketObject& operator=(const SocketObject&) = delete;

    // closesocket: every blocked and later call ends with WSAEINTR.
    void Cancel();

    int Connect(const void* address, int length);
    int Bind(const void* address, int length);
    int Listen(int backlog);
    std::shared_ptr<SocketObject> Accept(void* address, int* length, int& error);
    int Send(const void* data, int length, int flags, int& sent);
    // A gather send of `count` parts; a blocking socket sends every byte, as Send does.
    int SendParts(const iovec* parts, int count, int flags, int& sent);
    int Receive(void* buffer, int length, int flags, int& received);
    int Shutdown(int how);
    void SetNonBlocking(bool nonBlocking);
    int GetLocalName(void* address, int* length) const;
    int GetPeerName(void* address, int* length) const;

    // Option values in the Windows layout (BOOL, DWORD milliseconds, 4-byte linger).
    int SetOption(EnumSocketOption option, const void* value, int length);
    int GetOption(EnumSocketOption option, void* value, int* length);

    int SetKeepAliveValues(uint32_t on, uint32_t timeMs, uint32_t intervalMs);
    SocketKeepAliveState GetKeepAliveState() const;

    struct SelectEntry {
        std::shared_ptr<SocketObject> socket;
        bool wantRead = false;
        bool wantWrite = false;
        bool wantExcept = false;
        bool readable = false;
        bool writable = false;
        bool exception = false;
    };
    // Winsock readiness: a listener with a pending connection or a connection with data, an
    // orderly close or a failure is readable; a completed connect is writable; a failed
    // non-blocking connect shows only as an exception. Returns the number of readiness marks,
    // 0 on time-out (a negative time-out waits for ever), or minus a Winsock code.
    static int Select(std::vector<SelectEntry>& entries, int timeoutMs);

private:
    enum class EnumState { kIdle, kConnecting, kConnected, kFailed, kListening };

    SocketObject(int descriptor, int wakeDescriptor, EnumState state);

    // Waits until the descriptor reports one of the events (or an error or hang-up); 0,
    // WSAEINTR when cancelled, WSAETIMEDOUT after a time-out in ms (0 = none).
    int WaitReady(short events, uint32_t timeoutMs) const;
    int TransferError(int errnoValue, bool sending) const;
    // Reads the system's pending error of a connecting socket and settles its state.
    void SettleConnect();

    // The local or the peer's address.
    int GetName(bool peer, void* address, int* length) const;

    const int m_descriptor;
    const int m_wakeDescriptor;
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_nonBlocking{false};
    std::atomic<bool> m_receiveShutDown{false};
    std::atomic<bool> m_sendShutDown{false};
    std::atomic<uint32_t> m_receiveTimeoutMs{0};
    std::atomic<uint32_t> m_sendTimeoutMs{0};

    mutable std::mutex m_stateMutex;
    EnumState m_state;
    int m_pendingError = 0; // Winsock code of a failed non-blocking connect, until read

    mutable std::mutex m_keepAliveMutex;
    uint32_t m_keepAliveOn = 0;
    uint32_t m_keepAliveTimeMs = 0;
    uint32_t m_keepAliveIntervalMs = 0;
};

}  // namespace Win32Posix
}  // namespace Platform
}  // namespace Quon
