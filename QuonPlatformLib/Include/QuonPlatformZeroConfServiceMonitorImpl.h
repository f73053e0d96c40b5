#pragma once
// ServiceMonitorImpl: the platform's service-discovery backend behind the ZeroConf service
// monitor. The monitor owns exactly one and calls it under its own mutex.

#include "QuonPlatformZeroConfService.h"

#include <cstdint>
#include <memory>
#include <vector>

struct sockaddr_in;

namespace Quon {
namespace Platform {
namespace ZeroConfig {
namespace Details {

class ServiceMonitorImpl {
public:
    virtual ~ServiceMonitorImpl() {}
    virtual void StopBrowsing() = 0;
    virtual void StartBrowsing() = 0;
    virtual void Enumerate(std::vector<ServiceMoniker>& services, const std::vector<ServiceEnumFilter>& filters) = 0;
    virtual bool ResolveService(ResolveResult& result, const ServiceMoniker& service, std::uint32_t timeoutMs) = 0;
    // Leaves `address` null when the host cannot be looked up.
    virtual void LookupAddress(std::unique_ptr<sockaddr_in>& address, const ResolveResult& resolved,
                               std::uint32_t timeoutMs) = 0;
};

} // namespace Details
} // namespace ZeroConfig
} // namespace Platform
} // namespace Quon
