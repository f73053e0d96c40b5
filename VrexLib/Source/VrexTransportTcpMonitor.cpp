/*
 * Finds cameras announced by zero-configuration service discovery under the camera service type
 * and turns them into TCP monikers. Change notices from the service monitor pass through
 * OnServiceNotify to the stored callback with no moniker. The callback's owner then calls
 * EnumerateDevices, which resolves each current service and looks up its address. m_mutex guards
 * the callback and is held while it runs.
 */
#include "VrexTransportTcpMonitor.h"

#include "QuonPlatformAddress.h"
#include "QuonPlatformScopedLock.h"

// The system's socket address, which discovery hands over as an owned record.
#include <winsock2.h>

namespace Quon {
namespace Vrex {
namespace Transport {

namespace {

const char* const kCameraServiceType = "_vrex";
const std::uint32_t kResolveTimeoutMs = 1000;
const std::uint32_t kLookupTimeoutMs = 1000;

} // namespace

TcpMonitor::TcpMonitor()
{
    Platform::ZeroConfig::ServiceEnumFilter filter;
    filter.m_type = kCameraServiceType;
    filter.m_interfaceIndex = 0;
    m_serviceMonitor.SetFilter({filter});
}

void TcpMonitor::SetNotifyCallback(const NotifyCallback* callback)
{
    Platform::ScopedLock lock(m_mutex);
    // A clone is kept, and a null or empty callback clears it.
    m_callback.reset(callback && !callback->IsEmpty() ? callback->Clone() : nullptr);
    Universal::MemberFunctionObject2<TcpMonitor, void, ServiceNotify, const Platform::ZeroConfig::ServiceMoniker*>
        handler(m_callback ? this : nullptr, &TcpMonitor::OnServiceNotify);
    m_serviceMonitor.SetNotifyCallback(&handler);
}

void TcpMonitor::Start()
{
    m_serviceMonitor.Start();
}

void TcpMonitor::Stop()
{
    m_serviceMonitor.Stop();
}

void TcpMonitor::EnumerateDevices(std::vector<TcpMoniker>& monikers)
{
    // The current list only: this also runs inside change notifications, which must not ask
    // the service monitor for another refresh.
    std::vector<Platform::ZeroConfig::ServiceMoniker> services;
    m_serviceMonitor.GetDevices(services);
    // Each service can take up to kResolveTimeoutMs plus kLookupTimeoutMs, and a failing step
    // drops only that service.
    for (const Platform::ZeroConfig::ServiceMoniker& service : services) {
        Platform::ZeroConfig::ResolveResult resolved;
        if (!m_serviceMonitor.ResolveService(resolved, service, kResolveTimeoutMs))
            continue;
        std::unique_ptr<sockaddr_in> address;
        m_serviceMonitor.LookupAddress(address, resolved, kLookupTimeoutMs);
        if (!address)
            continue;
        const std::uint32_t ipAddress =
            Platform::PlatformAddress(reinterpret_cast<const sockaddr*>(address.get())).GetIPv4Address();
        // A zero address is skipped; TcpPipe::BuildAddress treats zero as no address.
        if (ipAddress == 0)
            continue;
        TcpMoniker moniker;
        moniker.m_name = service.m_name;
        moniker.m_host = resolved.m_hostTarget;
        moniker.m_ipAddress = ipAddress;
        moniker.m_port = static_cast<std::uint16_t>(resolved.m_port);
        moniker.m_creatorValue = 0;
        moniker.m_static = 0;
        // Entries are appended, not replaced, so entries already in the vector stay first.
        monikers.push_back(moniker);
    }
}

void TcpMonitor::OnServiceNotify(ServiceNotify kind, const Platform::ZeroConfig::ServiceMoniker*)
{
    // Other notice kinds are ignored; the two kinds are cast between the enumerations by value.
    if (kind != static_cast<ServiceNotify>(kNotify_Arrived) && kind != static_cast<ServiceNotify>(kNotify_Removed))
        return;
    Platform::ScopedLock lock(m_mutex);
    if (m_callback)
        m_callback->Invoke(static_cast<EnumNotify>(kind), nullptr);
}

} // namespace Transport
} // namespace Vrex
} // namespace Quon
