/*
 * Represents a camera reached over TCP. It holds no connection itself, only its open and
 * disconnect state as two events plus a DisconnectNotifier, while each TcpPipe opens its own
 * socket. Open resets both events and starts the notifier; Close sets them and stops it.
 */
#include "VrexTransportTcpDevice.h"

#include "QuonPlatformScopedLock.h"
#include "QuonUniversalLogMsg.h"
#include "VrexTransportTcpPipe.h"

namespace Quon {
namespace Vrex {
namespace Transport {

TcpDevice::TcpDevice(const DeviceMoniker& moniker) : m_moniker(moniker), m_notifier(L"TcpDevice notify")
{
    // With both events set, a new device reads as closed and disconnected.
    m_closedEvent.Set();
    m_disconnectEvent.Set();
}

TcpDevice::~TcpDevice()
{
    Close();
}

std::uint32_t TcpDevice::Open()
{
    Platform::ScopedLock lock(m_openCloseMutex);
    // Closing first lets Open restart a device that is already open.
    Close();
    m_disconnectEvent.Reset();
    m_closedEvent.Reset();
    m_notifier.Start(m_disconnectEvent);
    return kTransfer_Done;
}

void TcpDevice::Close()
{
    Platform::ScopedLock lock(m_openCloseMutex);
    // Stop is requested before the disconnect event is set, so the notifier thread wakes without
    // calling the callback.
    m_notifier.RequestStop();
    m_disconnectEvent.Set();
    m_closedEvent.Set();
    m_notifier.Stop();
}

bool TcpDevice::IsOpen()
{
    return !m_closedEvent.IsSet();
}

bool TcpDevice::IsConnected()
{
    return !m_disconnectEvent.IsSet() && !m_closedEvent.IsSet();
}

PipeInterface* TcpDevice::CreatePipe(std::uint32_t pipeId)
{
    if (!IsOpen())
        Universal::LogWarning(L"%hs invoked on a closed device", "Quon::Vrex::Transport::TcpDevice::CreatePipe");
    // kDefaultPipeId maps to the moniker's port. Any other id is used as the port number, and
    // TcpPipe::Open checks its range.
    return new TcpPipe(*this, pipeId == kDefaultPipeId ? m_moniker.m_tcp.m_port : pipeId);
}

void TcpDevice::SetDisconnectCallback(const DisconnectCallback& callback)
{
    m_notifier.SetCallback(callback);
}

} // namespace Transport
} // namespace Vrex
} // namespace Quon
