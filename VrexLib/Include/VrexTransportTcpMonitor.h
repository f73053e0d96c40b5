#pragma once
// TcpMonitor: finds cameras on the network through service discovery (service type "_vrex") and
// tells one callback when the set of announced services changes, without saying which: the
// device manager then asks for the whole list again. Owns its service monitor and callback.

#include "QuonPlatformMutex_Win.h"
#include "QuonPlatformZeroConfServiceMonitor.h"
#include "QuonUniversalFunPtr_Template.h"
#include "VrexTransportTcpMoniker.h"

#include <memory>
#include <vector>

namespace Quon {
namespace Vrex {
namespace Transport {

class TcpMonitor {
public:
    enum EnumNotify { kNotify_Arrived = 0, kNotify_Removed = 1 };
    // Called with the kind of change and no moniker.
    using NotifyCallback = Universal::FunctionInterface2<void, EnumNotify, const TcpMoniker*>;

    TcpMonitor();
    TcpMonitor(const TcpMonitor&) = delete;
    TcpMonitor& operator=(const TcpMonitor&) = delete;

    // Keeps a clone (none when null or empty); service changes reach it only while one is set.
    void SetNotifyCallback(const NotifyCallback* callback);
    void Start();
    void Stop();
    // The services discovered so far that resolve to an IPv4 address, as monikers with static
    // flag 0; each is given up to a second to resolve and another to look up its address.
    void EnumerateDevices(std::vector<TcpMoniker>& monikers);

private:
    using ServiceNotify =
        Platform::DeviceEnum::MonitorInterface<Platform::ZeroConfig::ServiceMoniker,
                                               Platform::ZeroConfig::ServiceEnumFilter>::EnumNotify;

    void OnServiceNotify(ServiceNotify kind, const Platform::ZeroConfig::ServiceMoniker* service);

    Platform::Mutex_Win m_mutex;
    std::unique_ptr<NotifyCallback> m_callback;
    Platform::ZeroConfig::ServiceMonitor m_serviceMonitor;
};

} // namespace Transport
} // namespace Vrex
} // namespace Quon
