#pragma once
// PlatformSocket: a client TCP connection over IPv4 for the protocol library's TCP device and
// pipes. It connects with an optional time-out, keeps the link alive with configurable probe
// times, reads exact lengths and sends. Two manual-reset events tell a socket closed on our side
// (close event) from a lost link (disconnect event); reader threads wait on them beside their
// own events. Failures that say what happened to the link become I/O status values
// (EnumIoStatus); anything else is thrown as SystemError_Win.
//
// One reader and one writer may work at once while a third thread calls Close: Close swaps the
// handle out atomically and closes it, which wakes a blocked Receive or Send with status 3.

#include "QuonPlatformAddress.h"
#include "QuonPlatformSync_Win.h"

#include <atomic>
#include <cstdint>

namespace Quon {
namespace Platform {

class PlatformSocket {
public:
    // Socket-level keep-alive switch, passed to the system.
    static const int kLevelSocket = 0xFFFF;
    static const int kOptionKeepAlive = 8;
    // TCP-level pseudo-options kept in the object and applied as one keep-alive setting.
    static const int kLevelTcp = 6;
    static const int kOptionKeepAliveTime = -1;      // idle time before the first probe, s
    static const int kOptionKeepAliveInterval = -2;  // time between probes, s
    static const int kOptionKeepAliveCount = -3;     // probes before the link counts as lost

    PlatformSocket();
    ~PlatformSocket();
    PlatformSocket(const PlatformSocket&) = delete;
    PlatformSocket& operator=(const PlatformSocket&) = delete;

    // Closes any previous connection and connects; returns an EnumIoStatus (0 connected).
    std::int32_t OpenConnection(const PlatformAddress& address);
    // Returns only when all `length` bytes arrived (status 0) or the link failed. On a
    // non-blocking socket it waits for the data as a blocking receive would.
    std::int32_t Receive(void* buffer, std::uint64_t length, std::uint32_t* bytesRead, int flags);
    // One send call; the count sent may be less than `length`. On a non-blocking socket with no
    // room it waits for room as a blocking send would, so status 0 always means bytes were sent.
    std::int32_t Send(const void* data, std::uint64_t length, std::uint32_t* bytesSent, int flags);
    void Close();

    // Transfers for callers that must honour abort objects and time-outs of their own: they put
    // the socket into non-blocking mode after connecting, wait for readiness in short slices
    // (checking their own objects between the slices) and then move what the system can take.
    enum EnumReadiness { kReadyToReceive, kReadyToSend };
    bool SetNonBlocking(bool nonBlocking);
    // 0 when a receive (data, an orderly close or a failure) or a send would not block, 2 when
    // that did not happen within `timeoutMs`, 3 or 4 when the link is gone.
    std::int32_t WaitReady(EnumReadiness readiness, std::uint32_t timeoutMs);
    // One receive call of at most `length` bytes on a non-blocking socket: status 0 with the count
    // that was waiting (0 when nothing was). An orderly close by the peer is status 4 with the
    // disconnect event set.
    std::int32_t ReceiveAvailable(void* buffer, std::uint32_t length, std::uint32_t* bytesRead);
    // One send call of at most `length` bytes on a non-blocking socket: status 0 with the count
    // the system took (0 when nothing fits now).
    std::int32_t SendAvailable(const void* data, std::uint32_t length, std::uint32_t* bytesSent);

    EventCondition_Win& GetCloseEvent() { return m_closeEvent; }
    EventCondition_Win& GetDisconnectEvent() { return m_disconnectEvent; }
    bool IsOpen();
    bool IsConnected();

    // Options are addressed as (level, name); other pairs throw "parameter incorrect".
    bool SetIntOption(int level, int name, std::uint32_t value);
    bool SetBoolOption(int level, int name, bool value);
    bool GetIntOption(int level, int name, std::uint32_t* value);
    bool GetBoolOption(int level, int name, bool* value);

private:
    // Tests read the system's keep-alive state of the handle through it.
    friend class PlatformSocketInspector;

    // What a socket error code means for an operation: connect errors, or errors on a link
    // that was up (where a keep-alive time-out means the link is lost, not a slow connect).
    enum EnumErrorPhase { kPhase_Connect, kPhase_Transfer };

    std::int32_t GetLinkStatus();
    // Waits until a transfer that would have blocked can go on: 0, or the status of a link that
    // has gone meanwhile.
    std::int32_t WaitWhileWouldBlock(EnumReadiness readiness);
    std::int32_t HandleSocketError(int errorCode, const wchar_t* context, EnumErrorPhase phase);
    std::int32_t ConnectWithTimeout(std::uintptr_t socket, const PlatformAddress& address);
    std::uint32_t* KeepAliveValue(int name);
    bool ApplyKeepAlive(bool onlyIfSwitchedOn);

    const int m_family;
    const int m_type;
    const int m_protocol;
    Mutex_Win m_mutex;
    EventCondition_Win m_closeEvent;
    EventCondition_Win m_disconnectEvent;
    std::atomic<std::uintptr_t> m_socket;
    Mutex_Win m_keepAliveMutex;
    std::uint32_t m_keepAliveTime;
    std::uint32_t m_keepAliveInterval;
    std::uint32_t m_keepAliveCount;
};

} // namespace Platform
} // namespace Quon
