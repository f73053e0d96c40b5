#pragma once
// The transport device of a camera reached over TCP/IPv4. It holds no connection of its own:
// each pipe is one TCP connection to the camera's address, named by its port. The device only
// keeps the closed and disconnected state that its pipes report into, and the notify thread
// "TcpDevice notify" that passes a lost link on to the disconnect callback.

#include "QuonPlatformEventCondition_Win.h"
#include "QuonPlatformMutex_Win.h"
#include "VrexTransportDeviceInterface.h"
#include "VrexTransportDisconnectNotifier.h"

namespace Quon {
namespace Vrex {
namespace Transport {

class TcpDevice : public DeviceInterface {
public:
    // Starts closed and disconnected.
    explicit TcpDevice(const DeviceMoniker& moniker);
    ~TcpDevice() override;
    TcpDevice(const TcpDevice&) = delete;
    TcpDevice& operator=(const TcpDevice&) = delete;

    const DeviceMoniker& GetMoniker() const override { return m_moniker; }
    // Resets the events and starts the notify thread; no network traffic. Returns 0.
    std::uint32_t Open() override;
    void Close() override;
    bool IsOpen() override;
    bool IsConnected() override;
    Platform::BaseEventCondition& GetCloseEvent() override { return m_closedEvent; }
    Platform::BaseEventCondition& GetDisconnectEvent() override { return m_disconnectEvent; }
    // A pipe to the given port; kDefaultPipeId means the moniker's port.
    PipeInterface* CreatePipe(std::uint32_t pipeId) override;
    std::uint32_t GetConnectionType() override { return kConnection_Tcp; }
    void SetDisconnectCallback(const DisconnectCallback& callback) override;

private:
    const DeviceMoniker m_moniker;
    Platform::Mutex_Win m_openCloseMutex;
    Platform::EventCondition_Win m_closedEvent;
    Platform::EventCondition_Win m_disconnectEvent;
    DisconnectNotifier m_notifier;
};

} // namespace Transport
} // namespace Vrex
} // namespace Quon
