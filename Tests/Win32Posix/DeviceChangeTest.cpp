// Device-change notification to a message-only window, as a hot-plug monitor thread uses it:
// window, subclass, registration, message pump with MsgWaitForMultipleObjects.

#ifndef _WIN32

#include "VirtualUsbTestSupport.h"

#include <commctrl.h>
#include <dbt.h>
#include <windows.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace VirtualUsbTestSupport;
using namespace std::chrono_literals;

// One WM_DEVICECHANGE as the window saw it. interfaceClass and name stay zero and empty unless the
// broadcast is a device-interface record.
struct Seen {
    WPARAM event;
    DWORD deviceType;
    GUID interfaceClass;
    std::wstring name;
};

// A thread that owns a subclassed message-only window registered for device notifications, and
// pumps its messages until asked to stop.
class NotificationWindow {
public:
    // Both events are manual-reset and start unsignalled. The lambda copies interfaceClass, so the
    // reference Run receives stays valid for the thread's life. The constructor blocks until Run
    // has registered or 10 seconds pass. If a step in Run fails, Run returns before signalling and
    // this wait fails.
    NotificationWindow(bool allClasses, const GUID& interfaceClass)
    {
        m_stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        m_ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        m_thread = std::thread([=] { Run(allClasses, interfaceClass); });
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(m_ready, 10000));
    }

    ~NotificationWindow()
    {
        // Stop is signalled and the thread joined before the handles are closed, because the pump
        // waits on m_stop and must tear down its own window, which only the creating thread may
        // destroy.
        SetEvent(m_stop);
        m_thread.join();
        CloseHandle(m_stop);
        CloseHandle(m_ready);
    }

    // Waits until `count` notifications have been seen; returns them.
    std::vector<Seen> WaitFor(size_t count)
    {
        // Returns a copy taken under the lock, even after a timeout, so a caller's size check
        // shows how many records arrived.
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_for(lock, 10s, [&] { return m_seen.size() >= count; });
        return m_seen;
    }

    // Written by the pump thread before m_ready is signalled, so it is set once the constructor
    // returns.
    HWND Window() const { return m_window; }

private:
    // Runs on the pump thread while a message is dispatched; referenceData is the object given to
    // SetWindowSubclass. The lock is needed because WaitFor reads m_seen from the test's thread.
    // Every message goes on to DefSubclassProc, device change or not, so the rest of the chain and
    // the default handling still run.
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                      DWORD_PTR referenceData)
    {
        auto* self = reinterpret_cast<NotificationWindow*>(referenceData);
        if (message == WM_DEVICECHANGE) {
            const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam);
            Seen seen{wParam, header->dbch_devicetype, {}, {}};
            if (header->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE) {
                const auto* record = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(lParam);
                seen.interfaceClass = record->dbcc_classguid;
                seen.name = record->dbcc_name;
            }
            std::lock_guard<std::mutex> lock(self->m_mutex);
            self->m_seen.push_back(seen);
            self->m_changed.notify_all();
        }
        return DefSubclassProc(window, message, wParam, lParam);
    }

    void Run(bool allClasses, const GUID& interfaceClass)
    {
        // HWND_MESSAGE as parent makes a message-only window, which receives messages but is never
        // shown.
        m_window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        ASSERT_NE(nullptr, m_window);
        ASSERT_TRUE(SetWindowSubclass(m_window, &Procedure, 1, reinterpret_cast<DWORD_PTR>(this)));
        // With allClasses the filter's interface class is not used for matching, which is why the
        // first test can pass an empty GUID.
        DEV_BROADCAST_DEVICEINTERFACE_W filter{};
        filter.dbcc_size = sizeof(filter);
        filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        filter.dbcc_classguid = interfaceClass;
        HDEVNOTIFY registration = RegisterDeviceNotificationW(
            m_window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE | (allClasses ? DEVICE_NOTIFY_ALL_INTERFACE_CLASSES : 0));
        ASSERT_NE(nullptr, registration);
        SetEvent(m_ready);
        for (;;) {
            MSG message;
            // Drains everything already queued before waiting, because MsgWaitForMultipleObjects
            // wakes only for input that arrived since the queue was last checked. Waiting first
            // could sleep on pending messages.
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
            // Index 0 is m_stop; any other return means new input, so the loop drains again.
            if (MsgWaitForMultipleObjects(1, &m_stop, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0)
                break;
        }
        // Teardown runs in reverse order of setup, still on the thread that created the window.
        EXPECT_TRUE(UnregisterDeviceNotification(registration));
        EXPECT_TRUE(RemoveWindowSubclass(m_window, &Procedure, 1));
        EXPECT_TRUE(DestroyWindow(m_window));
    }

    HANDLE m_stop;
    HANDLE m_ready;
    HWND m_window = nullptr;
    std::thread m_thread;
    // Guards m_seen, which Procedure fills and WaitFor reads; m_changed is notified after each
    // addition.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Seen> m_seen;
};

using DeviceChangeTest = VirtualUsbTest;

TEST_F(DeviceChangeTest, AttachAndDetachReachTheWindowOnItsThread)
{
    {
        NotificationWindow window(true, GUID{});
        // The counters show the window and registration exist while the object lives. Both drop to
        // zero once the scope ends and the destructor has run.
        EXPECT_EQ(1u, VirtualUsbBus::Counters().windows);
        EXPECT_EQ(1u, VirtualUsbBus::Counters().registeredNotifications);

        std::shared_ptr<VirtualUsbDevice> device = VirtualUsbBus::Attach(Camera(0x04B4, 0x00F1, L"sn1"));
        // Attach then Detach give exactly two notifications, in that order: arrival, then
        // remove-complete.
        device->Detach();
        const std::vector<Seen> seen = window.WaitFor(2);
        ASSERT_EQ(2u, seen.size());
        EXPECT_EQ(static_cast<WPARAM>(DBT_DEVICEARRIVAL), seen[0].event);
        EXPECT_EQ(static_cast<WPARAM>(DBT_DEVICEREMOVECOMPLETE), seen[1].event);
        for (const Seen& one : seen) {
            EXPECT_EQ(DBT_DEVTYP_DEVICEINTERFACE, one.deviceType);
            EXPECT_EQ(0, memcmp(&kCameraClass, &one.interfaceClass, sizeof(GUID)));
            // The serial number sn1 appears upper-cased in the interface path.
            EXPECT_EQ(L"\\\\?\\USB#VID_04B4&PID_00F1#SN1#{6c8c5b2e-0e3b-4a8e-9d5a-1f2e3d4c5b6a}", one.name);
        }

        // Notifications the system may send for anything else arrive as they are.
        VirtualUsbBus::InjectDeviceChange(DBT_DEVICEARRIVAL, kUsbDeviceClass, L"\\\\?\\HID#VID_1&PID_2#x#{guid}");
        ASSERT_EQ(3u, window.WaitFor(3).size());
        // Returns at once, since three records are already stored.
        EXPECT_EQ(L"\\\\?\\HID#VID_1&PID_2#x#{guid}", window.WaitFor(3)[2].name);
    }
    const VirtualUsbBusCounters counters = VirtualUsbBus::Counters();
    EXPECT_EQ(0u, counters.windows);
    EXPECT_EQ(0u, counters.registeredNotifications);
}

TEST_F(DeviceChangeTest, ClassFilterTakesOnlyItsClass)
{
    NotificationWindow window(false, kUsbDeviceClass);
    // The camera's interface class is kCameraClass, not kUsbDeviceClass, so the filter should drop
    // it. Only the plain device, whose sole class is kUsbDeviceClass, is delivered.
    VirtualUsbBus::Attach(Camera(0x04B4, 0x00F1, L"CAMERA"));
    VirtualUsbDeviceDescription plain = Camera(0x1234, 0x0001, L"PLAIN");
    plain.interfaceClasses = {kUsbDeviceClass};
    VirtualUsbBus::Attach(plain);
    const std::vector<Seen> seen = window.WaitFor(1);
    ASSERT_EQ(1u, seen.size());
    // Checking the name confirms that the one record is the plain device and not the camera.
    EXPECT_NE(std::wstring::npos, seen[0].name.find(L"PLAIN"));
}

// The queue's input wakes MsgWaitForMultipleObjects only while it is new.
TEST_F(DeviceChangeTest, MessageWaitWakesForNewInputOnly)
{
    // Not subclassed: the notification reaches only the STATIC class's default procedure. This
    // test watches the queue, not the message.
    HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, window);
    DEV_BROADCAST_DEVICEINTERFACE_W filter{};
    filter.dbcc_size = sizeof(filter);
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    HDEVNOTIFY registration =
        RegisterDeviceNotificationW(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE | DEVICE_NOTIFY_ALL_INTERFACE_CLASSES);
    ASSERT_NE(nullptr, registration);
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);

    // Nothing is queued yet, so a zero timeout ends with WAIT_TIMEOUT.
    EXPECT_EQ(WAIT_TIMEOUT, MsgWaitForMultipleObjects(1, &event, FALSE, 0, QS_ALLINPUT));
    const size_t delivered = VirtualUsbBus::Counters().deliveredNotifications;
    // The attach runs on another thread and is joined, so the notification is already waiting for
    // this thread before it waits.
    std::thread([] { VirtualUsbBus::Attach(Camera(0x04B4, 0x00F1, L"X")); }).join();
    // WAIT_OBJECT_0 + 1, one past the single handle, means the queue woke the wait, not the event.
    EXPECT_EQ(WAIT_OBJECT_0 + 1, MsgWaitForMultipleObjects(1, &event, FALSE, 10000, QS_ALLINPUT));
    // Without QS_SENDMESSAGE in the mask the queue does not count.
    EXPECT_EQ(WAIT_TIMEOUT, MsgWaitForMultipleObjects(1, &event, FALSE, 0, QS_KEY));

    MSG message;
    // The notification is a sent message. PeekMessageW delivers it to the window procedure, as the
    // counter below shows, but has no posted message to return, so it reports FALSE.
    EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(delivered + 1, VirtualUsbBus::Counters().deliveredNotifications);
    // With the queue handled there is no new input, so the same wait now times out.
    EXPECT_EQ(WAIT_TIMEOUT, MsgWaitForMultipleObjects(1, &event, FALSE, 0, QS_ALLINPUT));
    SetEvent(event);
    // The event alone now ends the wait, at index 0.
    EXPECT_EQ(WAIT_OBJECT_0, MsgWaitForMultipleObjects(1, &event, FALSE, 0, QS_ALLINPUT));

    EXPECT_TRUE(UnregisterDeviceNotification(registration));
    // The registration was released by the first call, so a second unregister fails.
    EXPECT_FALSE(UnregisterDeviceNotification(registration));
    EXPECT_TRUE(DestroyWindow(window));
    CloseHandle(event);
}

struct ChainLog {
    std::vector<std::string> calls;
};

// Adds 1 to the result of the rest of the chain so the return value shows this procedure ran;
// Second adds 10.
LRESULT CALLBACK First(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data)
{
    reinterpret_cast<ChainLog*>(data)->calls.push_back("first " + std::to_string(message));
    return DefSubclassProc(window, message, wParam, lParam) + 1;
}

LRESULT CALLBACK Second(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data)
{
    reinterpret_cast<ChainLog*>(data)->calls.push_back("second " + std::to_string(message));
    return DefSubclassProc(window, message, wParam, lParam) + 10;
}

TEST_F(DeviceChangeTest, SubclassesRunLastSetFirstAndOnlyTheOwnerMayChangeTheWindow)
{
    ChainLog log;
    HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, window);
    ASSERT_TRUE(SetWindowSubclass(window, &First, 1, reinterpret_cast<DWORD_PTR>(&log)));
    ASSERT_TRUE(SetWindowSubclass(window, &Second, 2, reinterpret_cast<DWORD_PTR>(&log)));

    MSG message{};
    message.hwnd = window;
    message.message = WM_NULL;
    // Second was set last and runs first. It calls into First, which reaches the default
    // procedure, where WM_NULL yields 0. The result is 0 + 1 + 10 = 11.
    EXPECT_EQ(11, DispatchMessageW(&message));
    EXPECT_EQ((std::vector<std::string>{"second 0", "first 0"}), log.calls);

    std::thread([window] {
        // Another thread may not destroy the window; only its creator can.
        EXPECT_FALSE(DestroyWindow(window));
        EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
    }).join();

    EXPECT_TRUE(RemoveWindowSubclass(window, &Second, 2));
    // Already removed, so the second removal fails.
    EXPECT_FALSE(RemoveWindowSubclass(window, &Second, 2));
    log.calls.clear();
    // Only First remains, and it sees both WM_DESTROY and WM_NCDESTROY during destruction.
    EXPECT_TRUE(DestroyWindow(window));
    EXPECT_EQ((std::vector<std::string>{"first " + std::to_string(WM_DESTROY), "first " + std::to_string(WM_NCDESTROY)}),
              log.calls);
    EXPECT_FALSE(DestroyWindow(window));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE), GetLastError());
    // BUTTON is not a class this environment can create, so creation fails with a class error.
    EXPECT_EQ(nullptr, CreateWindowExW(0, L"BUTTON", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS), GetLastError());
}

TEST_F(DeviceChangeTest, WindowsOfAnEndedThreadAreGone)
{
    HWND window = nullptr;
    // The thread ends right after creating the window, and its windows go with it.
    std::thread([&window] {
        window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    }).join();
    ASSERT_NE(nullptr, window);
    MSG message{};
    message.hwnd = window;
    // Dispatching to the stale handle returns 0 and sets ERROR_INVALID_WINDOW_HANDLE; the counter
    // confirms no window is left.
    EXPECT_EQ(0, DispatchMessageW(&message));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE), GetLastError());
    EXPECT_EQ(0u, VirtualUsbBus::Counters().windows);
}

} // namespace

#endif
