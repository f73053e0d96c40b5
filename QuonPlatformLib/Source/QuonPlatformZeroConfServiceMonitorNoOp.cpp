/*
 * Backend that discovers nothing. Browsing calls do nothing, enumeration empties the caller's
 * list, resolving returns false and address lookup leaves the pointer empty.
 */
#include "QuonPlatformZeroConfServiceMonitorNoOp.h"

#include <winsock2.h>

namespace Quon {
namespace Platform {
namespace ZeroConfig {
namespace Details {

void ServiceMonitorNoOp::StopBrowsing()
{
}

void ServiceMonitorNoOp::StartBrowsing()
{
}

void ServiceMonitorNoOp::Enumerate(std::vector<ServiceMoniker>& services, const std::vector<ServiceEnumFilter>&)
{
    services.clear();
}

bool ServiceMonitorNoOp::ResolveService(ResolveResult&, const ServiceMoniker&, std::uint32_t)
{
    return false;
}

void ServiceMonitorNoOp::LookupAddress(std::unique_ptr<sockaddr_in>& address, const ResolveResult&, std::uint32_t)
{
    address.reset();
}

} // namespace Details
} // namespace ZeroConfig
} // namespace Platform
} // namespace Quon
