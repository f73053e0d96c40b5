#pragma once
// One camera's transport device, over USB or TCP: opens and closes the link, tells whether it is
// up, reports its loss once through a callback on the device's notify thread, and creates the
// pipes that the packet layer reads and writes.

#include "QuonPlatformBaseEventCondition.h"
#include "QuonUniversalFunPtr_Template.h"
#include "VrexTransportDeviceMoniker.h"

#include <cstdint>

namespace Quon {
namespace Vrex {
namespace Transport {

class PipeInterface;

enum EnumConnectionType : std::uint32_t {
    kConnection_Unknown = 0,
    kConnection_UsbUnknownSpeed = 1,
    kConnection_Usb2 = 2,
    kConnection_Usb3 = 3,
    kConnection_Tcp = 4,
};

// The pipe id that asks for the device's default pipe.
constexpr std::uint32_t kDefaultPipeId = 0xFFFFFFFFu;

class DeviceInterface {
public:
    using DisconnectCallback = Universal::FunctionInterface0<void>;

    virtual const DeviceMoniker& GetMoniker() const = 0;
    // Opens the device and starts its notify thread; returns an EnumTransferStatus.
    virtual std::uint32_t Open() = 0;
    // Closes the device and stops its notify thread, without calling the disconnect callback.
    virtual void Close() = 0;
    virtual bool IsOpen() = 0;
    // Open and the link is up.
    virtual bool IsConnected() = 0;
    // Set while the device is closed.
    virtual Platform::BaseEventCondition& GetCloseEvent() = 0;
    // Set when the link is lost; setting it reports the loss to the device's notify thread.
    virtual Platform::BaseEventCondition& GetDisconnectEvent() = 0;
    // A new pipe owned by the caller; kDefaultPipeId gives the device's default pipe.
    virtual PipeInterface* CreatePipe(std::uint32_t pipeId) = 0;
    virtual ~DeviceInterface() = default;
    virtual std::uint32_t GetConnectionType() = 0;
    // Keeps a clone of `callback`; an empty one clears it. The callback runs on the notify thread
    // once per Open, when the link is lost.
    virtual void SetDisconnectCallback(const DisconnectCallback& callback) = 0;
};

} // namespace Transport
} // namespace Vrex
} // namespace Quon
