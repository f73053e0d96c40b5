// The ZeroConf service monitor on a platform without a discovery service: it starts, reports
// why it cannot discover, enumerates nothing, and can be started and used again after a stop.

#include "QuonPlatformZeroConfServiceMonitor.h"
#include "QuonTestLogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <vector>

#include <winsock2.h>

using Quon::Platform::ZeroConfig::ResolveResult;
using Quon::Platform::ZeroConfig::ServiceEnumFilter;
using Quon::Platform::ZeroConfig::ServiceMoniker;
using Quon::Platform::ZeroConfig::ServiceMonitor;

namespace {

using Quon::Test::LogCapture;
using ServiceNotify = Quon::Platform::DeviceEnum::MonitorInterface<ServiceMoniker, ServiceEnumFilter>::EnumNotify;

// Counts notifications. Every test here expects zero, since nothing can be discovered.
class CallCounter {
public:
    void OnNotify(ServiceNotify, const ServiceMoniker*) { ++m_calls; }
    std::atomic<int> m_calls{0};
};

TEST(ZeroConfServiceMonitorTest, StartsEnumeratesNothingAndStops)
{
    LogCapture log;
    CallCounter counter;
    ServiceMonitor monitor;
    // Start requires a callback to be set first, as StartWithoutCallbackThrows shows.
    Quon::Universal::MemberFunctionObject2<CallCounter, void, ServiceNotify, const ServiceMoniker*> callback(
        &counter, &CallCounter::OnNotify);
    monitor.SetNotifyCallback(&callback);

    monitor.Start();
    EXPECT_TRUE(monitor.IsRunning());
    // Start still runs, and it logs the reason it cannot discover anything exactly once.
    EXPECT_TRUE(1u == log.Count(L"ZeroConig is not able to discover anything because: "
                             L"There are no Zeroconfig implementation for this platform"));
    EXPECT_TRUE(1u == log.Count(L"Zero Configuration Service Monitor is running"));

    monitor.Stop();
    EXPECT_FALSE(monitor.IsRunning());
    EXPECT_TRUE(1u == log.Count(L"Zero Configuration Service Monitor has stopped"));
    // Enumerating after Stop gives an empty list, not an error.
    std::vector<ServiceMoniker> services;
    monitor.EnumerateDevices(services);
    EXPECT_TRUE(services.empty());
    EXPECT_EQ(counter.m_calls, 0);
}

// Every use waits for the start-up task; none may use it up for the next one.
TEST(ZeroConfServiceMonitorTest, RepeatedStartsAndLookUpsAllWork)
{
    CallCounter counter;
    ServiceMonitor monitor;
    Quon::Universal::MemberFunctionObject2<CallCounter, void, ServiceNotify, const ServiceMoniker*> callback(
        &counter, &CallCounter::OnNotify);
    monitor.SetNotifyCallback(&callback);

    // Two start and stop rounds check that a stopped monitor can be started again.
    for (int round = 0; round < 2; ++round) {
        monitor.Start();
        EXPECT_TRUE(monitor.IsRunning());
        monitor.Stop();
    }
    ResolveResult resolved;
    ServiceMoniker service;
    // Resolving fails within the 1000 timeout.
    EXPECT_FALSE(monitor.ResolveService(resolved, service, 1000));
    std::unique_ptr<sockaddr_in> address(new sockaddr_in());
    // The address is filled before the call, so a null pointer afterwards shows the lookup clears
    // it rather than leaving the old value.
    monitor.LookupAddress(address, resolved, 1000);
    EXPECT_EQ(address, nullptr);
    EXPECT_EQ(counter.m_calls, 0);
}

TEST(ZeroConfServiceMonitorTest, StartWithoutCallbackThrows)
{
    ServiceMonitor monitor;
    // Without SetNotifyCallback, Start throws and leaves the monitor stopped.
    EXPECT_THROW(monitor.Start(), Quon::Universal::ModuleError);
    EXPECT_FALSE(monitor.IsRunning());
}

// Reading a TXT record needs a discovery backend; without one both readers refuse, by name.
TEST(ZeroConfServiceMonitorTest, TxtRecordReadersRefuseWithoutABackend)
{
    const ResolveResult resolved;
    // Pairs each reader with the context text its error must carry.
    const struct {
        std::function<void()> read;
        const wchar_t* context;
    } readers[] = {
        {[&] { resolved.GetTXTData(); }, L"ResolveResult::GetTXTData() is not implemented for this platform"},
        {[&] { resolved.GetTXTLines(); }, L"ResolveResult::GetTXTLines() is not implemented for this platform"},
    };
    for (const auto& reader : readers) {
        try {
            reader.read();
            // Reached only if the reader returned instead of throwing.
            ADD_FAILURE() << "no error thrown";
        } catch (const Quon::Universal::ModuleError& error) {
            // Both readers use 0x650001, which is source 101, id 1, in the ModuleError tests.
            EXPECT_EQ(error.GetCode(), 0x650001u);
            EXPECT_STREQ(error.GetContext().GetString(), reader.context);
        }
    }
}

} // namespace
