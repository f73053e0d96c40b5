#pragma once
// One transport pipe to a camera: a bidirectional byte stream (a USB bulk pipe pair or one TCP
// connection) with blocking reads and writes that end early when one of the caller's abort
// objects is set, when the time-out runs out, or when the pipe is closed from another thread.
// Pipes are created by their device's CreatePipe, owned by the caller (the packet layer), and
// must be deleted before their device.

#include "QuonPlatformBaseEventCondition.h"

#include <cstdint>
#include <vector>

namespace Quon {
namespace Vrex {
namespace Transport {

class DeviceInterface;

// Objects whose signal ends a transfer early with status 1 (events, threads).
using WaitObjectList = std::vector<Platform::BaseWaitObject*>;

// I/O status of every pipe, packet and channel transfer.
enum EnumTransferStatus : std::uint32_t {
    kTransfer_Done = 0,
    kTransfer_Aborted = 1,
    kTransfer_TimedOut = 2,
    kTransfer_Closed = 3,
    kTransfer_Disconnected = 4,
};

// No time limit.
constexpr std::uint32_t kNoTimeout = 0xFFFFFFFFu;

class PipeInterface {
public:
    virtual std::uint32_t GetPipeId() const = 0;
    virtual DeviceInterface& GetDevice() = 0;
    virtual std::uint32_t Open() = 0;
    // Ends blocked reads and writes.
    virtual void Close() = 0;
    virtual bool IsOpen() = 0;
    virtual bool IsConnected() = 0;
    virtual Platform::BaseEventCondition& GetCloseEvent() = 0;
    virtual Platform::BaseEventCondition& GetDisconnectEvent() = 0;
    // Discards what has arrived and not been read.
    virtual bool Flush() = 0;
    // Returns once `size` bytes were read, or with a non-zero status; `bytesRead` (may be null)
    // is added to, so callers start it at 0.
    virtual std::uint32_t Read(void* buffer, std::uint32_t size, const WaitObjectList& abort,
                               std::uint32_t* bytesRead, std::uint32_t timeoutMs) = 0;
    // Returns once `size` bytes were written, or with a non-zero status; `bytesWritten` (may be
    // null) is set to the count written.
    virtual std::uint32_t Write(const void* data, std::uint32_t size, const WaitObjectList& abort,
                                std::uint32_t* bytesWritten, std::uint32_t timeoutMs) = 0;
    virtual ~PipeInterface() = default;
};

} // namespace Transport
} // namespace Vrex
} // namespace Quon
