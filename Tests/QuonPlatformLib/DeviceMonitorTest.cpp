// The device-list monitor's rules, over a scripted enumerator: what is notified and in which
// order, how Start and Stop behave, and what a callback may do on the refresh thread.

#include "DeviceNotifyRecorder.h"
#include "QuonPlatformUsbBaseDeviceMonitor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <thread>
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

using Quon::Platform::Usb::BaseDeviceMonitor;
using Quon::Platform::Usb::DeviceEnumeratorInterface;
using Quon::Platform::Usb::DeviceEnumFilter_Win;
using Quon::Platform::Usb::DeviceMoniker_Win;
using Quon::Platform::Usb::DeviceMonitorInterface;

namespace {

// Upper bound on every wait in these tests, so that a notification or refresh that never comes
// fails the test instead of hanging it.
const std::chrono::seconds kGenerousWait(10);

// Only the path is filled in, because the enumerator and the recorder tell devices apart by path
// alone.
DeviceMoniker_Win Device(const char* path)
{
    DeviceMoniker_Win device;
    device.m_devicePath = Quon::Universal::CharString(path);
    return device;
}

// Lists whatever the test put on the "bus" and counts the enumerations.
class ScriptedEnumerator : public DeviceEnumeratorInterface {
public:
    // The filters are ignored and the list comes out in the order SetPresent gave. The count goes
    // up under the same lock as the listing, so a count read later covers this listing.
    void Enumerate(std::vector<DeviceMoniker_Win>& devices, const std::vector<DeviceEnumFilter_Win>&) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        devices.clear();
        for (const std::string& path : m_present)
            devices.push_back(Device(path.c_str()));
        ++m_enumerations;
    }

    // Takes effect only at the next enumeration; nothing is notified until a refresh runs.
    void SetPresent(std::vector<std::string> present)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_present = std::move(present);
    }

    int Enumerations()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_enumerations;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_present;
    int m_enumerations = 0;
};

class ScriptedMonitor : public BaseDeviceMonitor {
public:
    // Stop runs here, before the members below are destroyed, so the refresh thread cannot call
    // OnEnumerated or touch the enumerator after they are gone.
    ~ScriptedMonitor() override { Stop(); }
    DeviceEnumeratorInterface& GetEnumerator() override { return m_enumerator; }

    // Waits until a refresh that enumerated after this call's start has completed.
    bool RefreshAndWait()
    {
        // The count is taken before Refresh so that only a later enumeration counts. For example,
        // with 3 enumerations so far, the wait needs OnEnumerated to record 4 or more, and a
        // refresh already in flight that completes as 3 does not satisfy it. Returns false after
        // kGenerousWait.
        const int requestedAfter = m_enumerator.Enumerations();
        Refresh();
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_completed.wait_for(lock, kGenerousWait, [&] { return m_lastCompleted > requestedAfter; });
    }

    ScriptedEnumerator m_enumerator;

protected:
    void OnEnumerated() override
    {
        // The base handling runs first, so a waiter woken below sees a refresh whose base step has
        // already returned.
        BaseDeviceMonitor::OnEnumerated();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lastCompleted = m_enumerator.Enumerations();
        }
        m_completed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_completed;
    // Enumeration count as of the last completed refresh; guarded by m_mutex and compared by
    // RefreshAndWait.
    int m_lastCompleted = 0;
};

class DeviceMonitorTest : public ::testing::Test {
protected:
    void SetUp() override { m_recorder.Attach(m_monitor); }

    void RefreshAndWait() { ASSERT_TRUE(m_monitor.RefreshAndWait()); }

    // Declared before the monitor, so it is destroyed after it: the monitor stops its thread while
    // the recorder it calls back still exists.
    DeviceNotifyRecorder m_recorder;
    ScriptedMonitor m_monitor;
};

TEST_F(DeviceMonitorTest, NotifiesRemovedBeforeAddedAndNothingWhenUnchanged)
{
    m_monitor.m_enumerator.SetPresent({"a", "b"});
    m_monitor.Start();
    EXPECT_EQ(m_recorder.WaitFor(2), (std::vector<std::string>{"+a", "+b"}));
    // Makes sure the first enumeration has finished before the refresh below, which then compares
    // against the full list.
    ASSERT_TRUE(Quon::Platform::Wait(&m_monitor.GetEnumeratedEvent(), 10000));

    RefreshAndWait();
    EXPECT_EQ(m_recorder.Events().size(), 2u) << "an unchanged list notifies nothing";

    // "a" unplugged and "c" plugged in between two refreshes.
    m_monitor.m_enumerator.SetPresent({"c", "b"});
    RefreshAndWait();
    // "-a" comes before "+c": removals are notified before arrivals.
    EXPECT_EQ(m_recorder.WaitFor(4), (std::vector<std::string>{"+a", "+b", "-a", "+c"}));

    std::vector<DeviceMoniker_Win> current;
    m_monitor.GetDevices(current);
    ASSERT_EQ(current.size(), 2u);
    // "b", which stayed, keeps its position, and the new "c" is appended after it.
    EXPECT_STREQ(current[0].m_devicePath.GetString(), "b") << "survivors keep their place";
    EXPECT_STREQ(current[1].m_devicePath.GetString(), "c");
}

TEST_F(DeviceMonitorTest, StartWithoutCallbackThrowsAndStaysStopped)
{
    m_monitor.SetNotifyCallback(nullptr);
    EXPECT_THROW(m_monitor.Start(), Quon::Universal::ModuleError);
    EXPECT_FALSE(m_monitor.IsRunning());
}

TEST_F(DeviceMonitorTest, StartOnRunningMonitorChangesNothing)
{
    m_monitor.m_enumerator.SetPresent({"a"});
    m_monitor.Start();
    EXPECT_EQ(m_recorder.WaitFor(1), std::vector<std::string>{"+a"});
    ASSERT_TRUE(Quon::Platform::Wait(&m_monitor.GetEnumeratedEvent(), 10000));

    // A second Start on a running monitor; the refresh that follows must still find "a" known and
    // announce nothing.
    m_monitor.Start();
    RefreshAndWait();
    EXPECT_TRUE(m_monitor.IsRunning());
    EXPECT_EQ(m_recorder.Events(), std::vector<std::string>{"+a"}) << "the list was not cleared and re-announced";

    m_monitor.Stop();
    EXPECT_FALSE(m_monitor.IsRunning());
}

TEST_F(DeviceMonitorTest, EnumerateDevicesWhileStoppedIsSynchronousAndSilent)
{
    m_monitor.m_enumerator.SetPresent({"a", "b"});
    std::vector<DeviceMoniker_Win> devices;
    // With the monitor stopped, the list is filled on the calling thread, the enumerated event is
    // set, and no callback is made.
    m_monitor.EnumerateDevices(devices);
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_STREQ(devices[1].m_devicePath.GetString(), "b");
    EXPECT_TRUE(m_monitor.GetEnumeratedEvent().IsSet());
    EXPECT_TRUE(m_recorder.Events().empty());
}

TEST_F(DeviceMonitorTest, ThrowingCallbackDoesNotStopLaterNotifications)
{
    // The recorder records each event before it throws, so every event for "a" is still recorded
    // even though its callback fails.
    m_recorder.m_throwFor = "a";
    m_monitor.m_enumerator.SetPresent({"a", "b"});
    m_monitor.Start();
    EXPECT_EQ(m_recorder.WaitFor(2), (std::vector<std::string>{"+a", "+b"}));

    m_monitor.m_enumerator.SetPresent({"b"});
    RefreshAndWait();
    // "-a" throws as well; WaitFor(3) reaching it shows that the refresh thread survived the first
    // throw.
    EXPECT_EQ(m_recorder.WaitFor(3).back(), "-a") << "the refresh thread survived the exception";
}

// A callback that asks for a refresh runs on the refresh thread; Stop, which holds the state
// lock while it waits for that thread, must still end the monitor.
TEST_F(DeviceMonitorTest, StopEndsMonitorWhoseCallbackRefreshes)
{
    std::atomic<bool> stopping{false};
    // Runs on the refresh thread and holds it inside the "+a" callback until the stopper thread
    // has begun Stop.
    m_recorder.m_duringNotify = [&](const std::string&) {
        while (!stopping)
            std::this_thread::yield();
        // Let Stop take its lock first, so that the refresh below meets it.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        m_monitor.Refresh();
    };
    m_monitor.m_enumerator.SetPresent({"a"});
    m_monitor.Start();
    // The recorder signals before it calls m_duringNotify, so the callback is already spinning
    // when this returns.
    EXPECT_EQ(m_recorder.WaitFor(1).size(), 1u);  // the callback is running now
    std::thread stopper([&] {
        stopping = true;
        m_monitor.Stop();
    });
    stopper.join();
    // The refresh asked for inside the callback finds the same list, so no further event may
    // appear.
    EXPECT_EQ(m_recorder.Events(), std::vector<std::string>{"+a"});
    EXPECT_FALSE(m_monitor.IsRunning());
}

TEST_F(DeviceMonitorTest, RestartClearsTheListAndAnnouncesAgain)
{
    m_monitor.m_enumerator.SetPresent({"a"});
    m_monitor.Start();
    EXPECT_EQ(m_recorder.WaitFor(1), std::vector<std::string>{"+a"});
    m_monitor.Stop();
    m_monitor.Start();
    EXPECT_EQ(m_recorder.WaitFor(2), (std::vector<std::string>{"+a", "+a"}));
}

} // namespace
