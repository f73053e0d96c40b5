#pragma once
// EndpointInterface: one endpoint of an open USB device; BulkEndpointInterface adds the bulk
// transfers. Transfers return EnumIoStatus values; each wait also ends on the caller's abort
// objects (status 1).

#include "QuonPlatformSync_Win.h"

#include <cstdint>
#include <vector>

namespace Quon {
namespace Platform {
namespace Usb {

class EndpointInterface {
public:
    virtual std::int32_t Open(std::uint8_t endpointAddress) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() = 0;
    virtual bool IsConnected() = 0;
    virtual EventCondition_Win& GetCloseEvent() = 0;
    virtual EventCondition_Win& GetDisconnectEvent() = 0;
    virtual std::uint8_t GetEndpointNumber() const = 0;
    // Non-zero: a time-out is reported as status 2 instead of thrown.
    virtual void SetReturnStatusOnTimeout(std::uint32_t value) = 0;
    virtual std::uint32_t GetReturnStatusOnTimeout() const = 0;
    virtual ~EndpointInterface() {}
};

class BulkEndpointInterface : public EndpointInterface {
public:
    using AbortObjects = std::vector<BaseWaitObject*>;

    virtual std::int32_t Read(void* buffer, std::uint32_t length, std::uint32_t* bytesRead,
                              const AbortObjects* abortObjects, std::uint32_t timeoutMs) = 0;
    virtual std::int32_t Write(const void* data, std::uint32_t length, std::uint32_t* bytesWritten,
                               const AbortObjects* abortObjects, std::uint32_t timeoutMs) = 0;
    // With the flag, each read in flight is about 1 MiB instead of one packet.
    virtual void SetAsyncReadFlag(bool value) = 0;
    // Discards what the IN pipe holds.
    virtual bool Flush() { return false; }
};

} // namespace Usb
} // namespace Platform
} // namespace Quon
