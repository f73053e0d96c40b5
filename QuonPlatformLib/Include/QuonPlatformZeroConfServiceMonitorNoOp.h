#pragma once
// ServiceMonitorNoOp: the discovery backend of a platform without ZeroConf: it finds nothing,
// resolves nothing and looks nothing up.

#include "QuonPlatformZeroConfServiceMonitorImpl.h"

namespace Quon {
namespace Platform {
namespace ZeroConfig {
namespace Details {

class ServiceMonitorNoOp : public ServiceMonitorImpl {
public:
    void StopBrowsing() override;
    void StartBrowsing() override;
    void Enumerate(std::vector<ServiceMoniker>& services, const std::vector<ServiceEnumFilter>& filters) override;
    bool ResolveService(ResolveResult& result, const ServiceMoniker& service, std::uint32_t timeoutMs) override;
    void LookupAddress(std::unique_ptr<sockaddr_in>& address, const ResolveResult& resolved,
                       std::uint32_t timeoutMs) override;
};

} // namespace Details
} // namespace ZeroConfig
} // namespace Platform
} // namespace Quon
