/*
 * Watches for device-interface arrivals and removals through a hidden message-only window on its
 * own thread, and asks the base monitor to refresh when a USB interface of a watched class comes
 * or goes. SetFilter stores the parsed class GUIDs under m_guidMutex; OnDeviceChange reads them on
 * the window thread. Start starts the base monitor and then the thread, Stop stops the thread and
 * then the base, and the destructor calls Stop. The thread body creates the window, subclasses it,
 * registers for notifications and pumps messages until the stop event is set, then undoes those
 * steps in reverse.
 */
#include "QuonPlatformUsbDeviceMonitor_Win.h"

#include "QuonPlatformThreadStopper.h"
#include "QuonUniversalError.h"
#include "QuonUniversalLogMsg.h"

#include <objbase.h>
#include <commctrl.h>
#include <dbt.h>

#include <cstring>
#include <cwchar>
#include <exception>

namespace Quon {
namespace Platform {
namespace Usb {

namespace {

[[noreturn]] void ThrowLastError(const wchar_t* context)
{
    // Both helpers read GetLastError() on entry, so they must directly follow the failing call.
    Quon::Universal::ThrowInternalError(SystemError_Win(GetLastError(), context), QUON_SOURCE_LOCATION, nullptr);
}

void LogLastError(const wchar_t* context)
{
    Quon::Universal::LogUniversalError(SystemError_Win(GetLastError(), context), nullptr);
}

} // namespace

DeviceMonitor_Win::DeviceMonitor_Win()
    : m_monitorThread(L"USB device monitor")
{
}

DeviceMonitor_Win::~DeviceMonitor_Win()
{
    Stop();
}

void DeviceMonitor_Win::SetFilter(const std::vector<DeviceEnumFilter_Win>& filters)
{
    // Held for the whole update because OnDeviceChange reads the class list from the window
    // thread.
    ScopedLock lock(m_guidMutex);
    BaseDeviceMonitor::SetFilter(filters);
    m_interfaceClasses.clear();
    for (const DeviceEnumFilter_Win& filter : filters) {
        const wchar_t* text = filter.m_interfaceClassGuid.GetString();
        GUID interfaceClass{};
        const HRESULT parsed = CLSIDFromString(
            const_cast<wchar_t*>(*text ? text : DeviceEnumerator_Win::kDefaultInterfaceClass), &interfaceClass);
        if (FAILED(parsed)) {
            Quon::Universal::LogUniversalError(
                SystemError_Win(static_cast<std::uint32_t>(parsed), L"USB device monitor - SetFilter()."),
                L"CLSIDFromString()");
            // A bad class text is logged and dropped. If every text fails, the list stays empty,
            // and OnDeviceChange then treats every class as watched.
            continue;
        }
        m_interfaceClasses.push_back(interfaceClass);
    }
}

void DeviceMonitor_Win::Start()
{
    BaseDeviceMonitor::Start();
    // A failure while starting the thread stops both the thread and the base monitor before
    // rethrowing, so Start never leaves just one of them running.
    try {
        if (!m_monitorThread.IsRunning()) {
            // A window thread that ended on its own (its window failed) still holds its handle.
            m_monitorThread.Terminate();
            Quon::Universal::MemberFunctionObject2<DeviceMonitor_Win, void, Thread_Win&, void*> body(
                this, &DeviceMonitor_Win::WindowThreadBody);
            m_monitorThread.Start(&body, nullptr, 0);
        }
    } catch (...) {
        Stop();
        throw;
    }
}

void DeviceMonitor_Win::Stop()
{
    ThreadStopper::StopAndForget(m_monitorThread, L"USB device monitor thread taking an unexpectedly long time to stop.");
    BaseDeviceMonitor::Stop();
}

bool DeviceMonitor_Win::IsRunning()
{
    // A window thread that ended early, after its setup failed, makes the monitor report not
    // running even though the base still runs.
    return BaseDeviceMonitor::IsRunning() && m_monitorThread.IsRunning();
}

void DeviceMonitor_Win::WindowThreadBody(Thread_Win& thread, void*)
{
    HWND window = nullptr;
    HDEVNOTIFY registration = nullptr;
    bool subclassed = false;
    try {
        // Uses the predefined STATIC window class, so no class registration is needed.
        // HWND_MESSAGE makes the window message-only.
        window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        if (!window)
            ThrowLastError(L"USB device monitor - CreateWindowEx().");
        // The instance pointer is passed both as the subclass id and as the reference data;
        // WindowProcedure recovers the monitor from the reference data.
        subclassed = SetWindowSubclass(window, &DeviceMonitor_Win::WindowProcedure, reinterpret_cast<UINT_PTR>(this),
                                       reinterpret_cast<DWORD_PTR>(this)) != FALSE;
        if (!subclassed)
            ThrowLastError(L"USB device monitor - SetWindowSubclass().");
        DEV_BROADCAST_DEVICEINTERFACE_W filter{};
        filter.dbcc_size = sizeof(filter);
        filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        // Registering for all interface classes lets OnDeviceChange filter against the current
        // class list, so a later SetFilter takes effect without registering again.
        registration = RegisterDeviceNotificationW(window, &filter,
                                                   DEVICE_NOTIFY_WINDOW_HANDLE | DEVICE_NOTIFY_ALL_INTERFACE_CLASSES);
        if (!registration)
            ThrowLastError(L"USB device monitor - RegisterDeviceNotification().");
        // The first refresh may have run before the window listened: a device plugged in between
        // the two announced itself to no one. Listing once more now misses nothing.
        RequestRefresh();
        // The started event is set only after every setup step succeeded.
        thread.GetStartedEvent().Set();
        PumpMessages(thread);
    } catch (const Quon::Universal::UniversalError&) {
        // Logged where it was thrown; the monitor goes on without hot-plug refreshes.
    } catch (const std::exception&) {
    }
    // Cleanup runs in reverse order of setup, and each step runs only if its matching setup step
    // succeeded.
    if (registration && !UnregisterDeviceNotification(registration))
        LogLastError(L"USB device monitor - UnregisterDeviceNotification().");
    if (subclassed)
        RemoveWindowSubclass(window, &DeviceMonitor_Win::WindowProcedure, reinterpret_cast<UINT_PTR>(this));
    if (window && !DestroyWindow(window))
        LogLastError(L"USB device monitor - DestroyWindow().");
}

void DeviceMonitor_Win::PumpMessages(Thread_Win& thread)
{
    BaseEventCondition& stopEvent = thread.GetStopEvent();
    const HANDLE stopHandle = dynamic_cast<BaseWinHandle&>(stopEvent).GetHandle();
    while (!stopEvent.IsSet()) {
        MSG message;
        // The stop event is checked between messages, so a long queue cannot delay stopping by
        // more than one dispatch.
        while (!stopEvent.IsSet() && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        // Wakes when the stop handle is signalled or any new input is queued; the outer loop then
        // re-checks the stop event.
        MsgWaitForMultipleObjects(1, &stopHandle, FALSE, INFINITE, QS_ALLINPUT);
    }
}

LRESULT CALLBACK DeviceMonitor_Win::WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                                    UINT_PTR, DWORD_PTR referenceData)
{
    // Exceptions must not unwind through the Windows callback, so each one is swallowed here.
    // Every message, handled or not, still goes on to DefSubclassProc.
    if (message == WM_DEVICECHANGE) {
        try {
            reinterpret_cast<DeviceMonitor_Win*>(referenceData)->OnDeviceChange(wParam, lParam);
        } catch (...) {
            // A notification that cannot be handled only costs this refresh.
        }
    }
    return DefSubclassProc(window, message, wParam, lParam);
}

void DeviceMonitor_Win::OnDeviceChange(WPARAM event, LPARAM data)
{
    if (event != DBT_DEVICEARRIVAL && event != DBT_DEVICEREMOVECOMPLETE)
        return;
    const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(data);
    if (!header || header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE)
        return;
    const auto* deviceInterface = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(header);
    // Keeps only interfaces whose path starts with the 8-character prefix "\\?\USB#", that is,
    // devices on the USB bus.
    if (std::wcsncmp(deviceInterface->dbcc_name, L"\\\\?\\USB#", 8) != 0)
        return;
    bool matches = false;
    {
        ScopedLock lock(m_guidMutex);
        // The lock covers only the class list. RequestRefresh is called after the lock is
        // released.
        matches = m_interfaceClasses.empty();
        for (const GUID& interfaceClass : m_interfaceClasses)
            matches = matches || std::memcmp(&interfaceClass, &deviceInterface->dbcc_classguid, sizeof(GUID)) == 0;
    }
    if (matches)
        RequestRefresh();
}

} // namespace Usb
} // namespace Platform
} // namespace Quon
