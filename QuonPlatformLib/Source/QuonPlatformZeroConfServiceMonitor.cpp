#include "QuonPlatformZeroConfServiceMonitor.h"

#include "QuonPlatformZeroConfServiceMonitorNoOp.h"
#include "QuonUniversalLogMsg.h"
#include "QuonUniversalString.h"

#include <winsock2.h>

namespace Quon {
namespace Platform {
namespace ZeroConfig {

namespace {

// The reason why no discovery service can start here, UTF-8 as a backend would report it.
const char* const kNoDiscoveryReason = "There are no Zeroconfig implementation for this platform";

} // namespace

ServiceMonitor::ServiceMonitor()
    : m_startup(std::async(std::launch::async, &ServiceMonitor::RunStartup, this))
{
}

ServiceMonitor::~ServiceMonitor()
{
    Stop();
    if (m_startup.valid())
        m_startup.wait();
}

void ServiceMonitor::RunStartup()
{
    // This platform has no discovery service to initialise: report why and fall back to the
    // backend that finds nothing.
    const Quon::Universal::WCharString reason(kNoDiscoveryReason, Quon::Universal::kEncodingUtf8);
    Quon::Universal::LogInfo(L"ZeroConig is not able to discover anything because: %ls", reason.GetString());
    std::lock_guard<std::mutex> lock(m_implMutex);
    m_impl.reset(new Details::ServiceMonitorNoOp());
}

void ServiceMonitor::WaitForStartup()
{
    if (!m_startup.valid())
        throw std::future_error(std::future_errc::no_state);
    m_startup.wait();
}

void ServiceMonitor::Start()
{
    WaitForStartup();
    Quon::Universal::LogInfo(L"Zero Configuration Service Monitor is starting");
    BaseMonitor::Start();
    {
        std::lock_guard<std::mutex> lock(m_implMutex);
        m_impl->StartBrowsing();
    }
    Quon::Universal::LogInfo(L"Zero Configuration Service Monitor is running");
}

void ServiceMonitor::Stop()
{
    {
        std::lock_guard<std::mutex> lock(m_implMutex);
        if (!m_impl) {
            Quon::Universal::LogInfo(L"ZeroConf: Stop request ignored. Bonjour impl not initialized");
            return;
        }
        Quon::Universal::LogInfo(L"Zero Configuration Service Monitor is stopping");
        m_impl->StopBrowsing();
    }
    // Not under the backend mutex: the refresh thread may be enumerating through the backend.
    BaseMonitor::Stop();
    Quon::Universal::LogInfo(L"Zero Configuration Service Monitor has stopped");
}

void ServiceMonitor::Enumerate(std::vector<ServiceMoniker>& services, const std::vector<ServiceEnumFilter>& filters)
{
    WaitForStartup();
    std::lock_guard<std::mutex> lock(m_implMutex);
    m_impl->Enumerate(services, filters);
}

bool ServiceMonitor::ResolveService(ResolveResult& result, const ServiceMoniker& service, std::uint32_t timeoutMs)
{
    WaitForStartup();
    std::lock_guard<std::mutex> lock(m_implMutex);
    return m_impl->ResolveService(result, service, timeoutMs);
}

void ServiceMonitor::LookupAddress(std::unique_ptr<sockaddr_in>& address, const ResolveResult& resolved,
                                  std::uint32_t timeoutMs)
{
    WaitForStartup();
    std::lock_guard<std::mutex> lock(m_implMutex);
    m_impl->LookupAddress(address, resolved, timeoutMs);
}

} // namespace ZeroConfig
} // namespace Platform
} // namespace Quon
