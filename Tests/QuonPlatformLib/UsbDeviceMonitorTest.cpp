// The USB hot-plug monitor over the virtual bus: arrivals and removals of filtered devices
// refresh the list, other notifications do not, changes between two refreshes come out removed
// first, new filters apply from the next refresh, and Stop takes the window down.

#ifndef _WIN32

#include "DeviceNotifyRecorder.h"
#include "QuonPlatformUsbDeviceMonitor_Win.h"
#include "QuonPlatformWait.h"
#include "UsbTestBus.h"

#include <dbt.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <functional>
#include <thread>

using Quon::Platform::Usb::DeviceEnumFilter_Win;
using Quon::Platform::Usb::DeviceMonitor_Win;
using Quon::Platform::Win32Posix::EnumVirtualUsbCall;
using Quon::Platform::Win32Posix::VirtualUsbFault;
using namespace UsbTest;

namespace {

// Conditions on the bus's counters have no event to wait on; poll them within a generous bound.
bool WaitUntil(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

DeviceEnumFilter_Win CameraFilter(USHORT vendorId)
{
    DeviceEnumFilter_Win filter;
    filter.m_vendorId = vendorId;
    filter.m_interfaceClassGuid = kCameraClassText;
    return filter;
}

// While closed, holds the refresh thread inside the callback of every event but one.
class CallbackGate {
public:
    void CloseForAllBut(const std::string& passing)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closed = true;
        m_passing = passing;
    }
    void Open()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_closed = false;
        }
        m_changed.notify_all();
    }
    void PassThrough(const std::string& event)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return !m_closed || event == m_passing; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_closed = false;
    std::string m_passing;
};

class UsbDeviceMonitorTest : public UsbBusTest {
protected:
    void SetUp() override
    {
        UsbBusTest::SetUp();
        m_first = VirtualUsbBus::Attach(Describe(0x1111, 0x0001, L"SN1", kCameraClass));
        m_recorder.Attach(m_monitor);
        m_monitor.SetFilter({CameraFilter(0x1111)});
    }

    void TearDown() override
    {
        m_gate.Open();  // a failed assertion must not leave the refresh thread in a callback
        m_monitor.Stop();
        UsbBusTest::TearDown();
    }

    // Starts the monitor and waits for its first list, for its window to listen and for the
    // second list it takes once listening. The window registers only after the first list, so
    // that the second one is a refresh of its own, not merged with the first.
    void StartAndSettle()
    {
        const std::size_t enumerations = VirtualUsbBus::Counters().enumerations;
        VirtualUsbBus::InjectHold(EnumVirtualUsbCall::kRegisterDeviceNotification, [this] { m_recorder.WaitFor(1); });
        m_monitor.Start();
        ASSERT_EQ(m_recorder.WaitFor(1), std::vector<std::string>{Arrived(*m_first)});
        ASSERT_TRUE(WaitUntil([] { return VirtualUsbBus::Counters().registeredNotifications == 1; }));
        ASSERT_TRUE(WaitUntil([&] { return VirtualUsbBus::Counters().enumerations == enumerations + 2; }));
    }

    static std::string Arrived(const VirtualUsbDevice& device) { return "+" + Utf8(device.InterfacePath(0)); }
    static std::string Removed(const VirtualUsbDevice& device) { return "-" + Utf8(device.InterfacePath(0)); }

    std::shared_ptr<VirtualUsbDevice> m_first;
    CallbackGate m_gate;
    DeviceNotifyRecorder m_recorder;
    DeviceMonitor_Win m_monitor;
};

TEST_F(UsbDeviceMonitorTest, PluggingFilteredDevicesRefreshesAndStopTakesTheWindowDown)
{
    StartAndSettle();
    EXPECT_TRUE(m_monitor.IsRunning());

    std::shared_ptr<VirtualUsbDevice> second = VirtualUsbBus::Attach(Describe(0x1111, 0x0002, L"SN2", kCameraClass));
    EXPECT_EQ(m_recorder.WaitFor(2).back(), Arrived(*second));
    VirtualUsbBus::Attach(Describe(0x2222, 0x0002, L"OTHER", kCameraClass));  // another vendor: listed never
    m_first->Detach();
    EXPECT_EQ(m_recorder.WaitFor(3), (std::vector<std::string>{Arrived(*m_first), Arrived(*second), Removed(*m_first)}));

    m_monitor.Stop();
    EXPECT_FALSE(m_monitor.IsRunning());
    EXPECT_EQ(VirtualUsbBus::Counters().windows, 0u);
    EXPECT_EQ(VirtualUsbBus::Counters().registeredNotifications, 0u);
}

// A device unplugged and another plugged while the refresh thread is busy: the next refresh
// sees both, and reports the removal first although the arrival happened first.
TEST_F(UsbDeviceMonitorTest, ChangesBetweenRefreshesComeOutRemovedFirst)
{
    m_recorder.m_duringNotify = [this](const std::string& event) { m_gate.PassThrough(event); };
    m_gate.CloseForAllBut(Arrived(*m_first));
    StartAndSettle();
    // Counted before the second device comes: a message counts once its window procedure has
    // returned, which may be after the refresh it asked for has reported the device.
    const std::size_t delivered = VirtualUsbBus::Counters().deliveredNotifications;
    std::shared_ptr<VirtualUsbDevice> second = VirtualUsbBus::Attach(Describe(0x1111, 0x0002, L"SN2", kCameraClass));
    ASSERT_EQ(m_recorder.WaitFor(2).back(), Arrived(*second));  // the refresh thread now waits at the gate

    std::shared_ptr<VirtualUsbDevice> third = VirtualUsbBus::Attach(Describe(0x1111, 0x0003, L"SN3", kCameraClass));
    m_first->Detach();
    // The second's arrival, the third's and the first's removal have all asked for a refresh.
    ASSERT_TRUE(WaitUntil([&] { return VirtualUsbBus::Counters().deliveredNotifications >= delivered + 3; }));
    m_gate.Open();
    const std::vector<std::string> events = m_recorder.WaitFor(4);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[2], Removed(*m_first));
    EXPECT_EQ(events[3], Arrived(*third));
}

// A device plugged in after the first list but before the window listens sends its arrival to
// no window; the list taken once the window listens still reports it.
TEST_F(UsbDeviceMonitorTest, DevicePluggedBeforeTheWindowListensIsReported)
{
    std::shared_ptr<VirtualUsbDevice> second;
    VirtualUsbBus::InjectHold(EnumVirtualUsbCall::kRegisterDeviceNotification, [&] {
        m_recorder.WaitFor(1);
        second = VirtualUsbBus::Attach(Describe(0x1111, 0x0002, L"SN2", kCameraClass));
    });
    m_monitor.Start();
    const std::vector<std::string> events = m_recorder.WaitFor(2);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], Arrived(*m_first));
    EXPECT_EQ(events[1], Arrived(*second));
}

TEST_F(UsbDeviceMonitorTest, OtherNotificationsTriggerNoRefresh)
{
    StartAndSettle();
    const GUID otherClass = {0x11111111, 0x2222, 0x3333, {4, 4, 5, 5, 6, 6, 7, 7}};
    const std::wstring usbName = L"\\\\?\\USB#VID_1111&PID_0009#SN9#" + std::wstring(kCameraClassText);
    const std::size_t enumerations = VirtualUsbBus::Counters().enumerations;
    const std::size_t delivered = VirtualUsbBus::Counters().deliveredNotifications;
    VirtualUsbBus::InjectDeviceChange(DBT_DEVICEARRIVAL, otherClass, usbName);
    VirtualUsbBus::InjectDeviceChange(DBT_DEVICEARRIVAL, kCameraClass, L"\\\\?\\HID#VID_1111&PID_0009#SN9#{x}");
    VirtualUsbBus::InjectDeviceChange(DBT_DEVICEARRIVAL, kCameraClass, L"\\\\?\\usb#vid_1111&pid_0009#sn9#{x}");
    VirtualUsbBus::InjectDeviceChange(DBT_DEVICEQUERYREMOVE, kCameraClass, usbName);
    ASSERT_TRUE(WaitUntil([&] { return VirtualUsbBus::Counters().deliveredNotifications >= delivered + 4; }));
    // A refresh would follow within a few milliseconds; give it ample time to show.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(VirtualUsbBus::Counters().enumerations, enumerations);

    VirtualUsbBus::InjectDeviceChange(DBT_DEVICEREMOVECOMPLETE, kCameraClass, usbName);
    EXPECT_TRUE(WaitUntil([&] { return VirtualUsbBus::Counters().enumerations == enumerations + 1; }));
}

TEST_F(UsbDeviceMonitorTest, NewFiltersApplyFromTheNextRefresh)
{
    std::shared_ptr<VirtualUsbDevice> other = VirtualUsbBus::Attach(Describe(0x2222, 0x0002, L"SN2", kCameraClass));
    StartAndSettle();
    m_monitor.SetFilter({CameraFilter(0x2222)});
    m_monitor.Refresh();
    EXPECT_EQ(m_recorder.WaitFor(3), (std::vector<std::string>{Arrived(*m_first), Removed(*m_first), Arrived(*other)}));
}

// The enumerated event tells a waiter that the list is in: a restart empties the list, so the
// event waits for the new run's first list as it did for the first run's.
TEST_F(UsbDeviceMonitorTest, EnumeratedEventWaitsForTheFirstListOfEachRun)
{
    m_recorder.m_duringNotify = [this](const std::string& event) { m_gate.PassThrough(event); };
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        // The run's first list is held inside its arrival notification, before it is complete.
        m_gate.CloseForAllBut("");
        m_monitor.Start();
        ASSERT_EQ(m_recorder.WaitFor(run).size(), static_cast<std::size_t>(run));
        EXPECT_FALSE(m_monitor.GetEnumeratedEvent().IsSet());
        m_gate.Open();
        EXPECT_TRUE(Quon::Platform::Wait(&m_monitor.GetEnumeratedEvent(), 10000));
        m_monitor.Stop();
    }
}

// Without its window the monitor still lists devices; it only misses hot-plug refreshes.
TEST_F(UsbDeviceMonitorTest, WindowFailureLeavesTheListWorking)
{
    for (EnumVirtualUsbCall call : {EnumVirtualUsbCall::kCreateWindowEx, EnumVirtualUsbCall::kRegisterDeviceNotification}) {
        VirtualUsbFault fault;
        fault.call = call;
        VirtualUsbBus::InjectFault(fault);
        m_monitor.Start();
        EXPECT_EQ(m_recorder.WaitFor(1).front(), Arrived(*m_first));
        EXPECT_TRUE(WaitUntil([&] { return !m_monitor.IsRunning(); })) << "the window thread has ended";
        EXPECT_EQ(VirtualUsbBus::Counters().windows, 0u);
        EXPECT_EQ(VirtualUsbBus::Counters().registeredNotifications, 0u);
        m_monitor.Stop();
    }
    std::vector<Quon::Platform::Usb::DeviceMoniker_Win> devices;
    m_monitor.EnumerateDevices(devices);
    EXPECT_EQ(devices.size(), 1u);
}

} // namespace

#endif
