#pragma once
// ServiceMonitor: watches the network for services announced by zero-configuration networking
// (the TCP camera discovery uses it). It is a generic device-list monitor that enumerates for
// itself by asking a platform backend. The backend is installed by a start-up task launched
// from the constructor; everything that needs it waits for that task first. Where no discovery
// service exists the backend finds nothing, so the list stays empty and nothing is notified.
// Owns the backend; the destructor stops the monitor and waits for the start-up task.

#include "QuonPlatformDeviceEnumBaseMonitor.h"
#include "QuonPlatformZeroConfServiceMonitorImpl.h"

#include <future>
#include <memory>
#include <mutex>

namespace Quon {
namespace Platform {
namespace ZeroConfig {

class ServiceMonitor : public DeviceEnum::BaseMonitor<ServiceMoniker, ServiceEnumFilter>,
                       private DeviceEnum::EnumeratorInterface<ServiceMoniker, ServiceEnumFilter> {
public:
    ServiceMonitor();
    ~ServiceMonitor() override;

    void Start() override;
    void Stop() override;
    ServiceMonitor& GetServiceMonitor() { return *this; }

    bool ResolveService(ResolveResult& result, const ServiceMoniker& service, std::uint32_t timeoutMs);
    void LookupAddress(std::unique_ptr<sockaddr_in>& address, const ResolveResult& resolved, std::uint32_t timeoutMs);

protected:
    Enumerator& GetEnumerator() override { return *this; }

private:
    void Enumerate(std::vector<ServiceMoniker>& services, const std::vector<ServiceEnumFilter>& filters) override;
    void RunStartup();
    // Waits for the start-up task without consuming it.
    void WaitForStartup();

    std::mutex m_implMutex;
    std::unique_ptr<Details::ServiceMonitorImpl> m_impl;
    std::future<void> m_startup;
};

} // namespace ZeroConfig
} // namespace Platform
} // namespace Quon
