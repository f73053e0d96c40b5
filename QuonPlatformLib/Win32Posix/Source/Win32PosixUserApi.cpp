// The window, message, subclass and device-notification functions of user32 and comctl32.

#include <commctrl.h>
#include <dbt.h>
#include <windows.h>

#include "Win32PosixDeviceNotificationRegistry.h"
#include "Win32PosixGuidText.h"
#include "Win32PosixMessageQueue.h"
#include "Win32PosixVirtualUsbDiagnostics.h"
#include "Win32PosixWaiter.h"
#include "Win32PosixWindowObject.h"

#include <cstddef>
#include <cstring>

namespace Win32Posix = Quon::Platform::Win32Posix;
using Win32Posix::EnumVirtualUsbCall;
using Win32Posix::VirtualUsbDiagnostics;
using Win32Posix::WindowObject;

namespace {

// Looks up a window handle and sets ERROR_INVALID_WINDOW_HANDLE as the last error when no such
// window exists.
std::shared_ptr<WindowObject> FindWindow(HWND window)
{
    std::shared_ptr<WindowObject> found = WindowObject::Find(window);
    if (!found)
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return found;
}

// A window of the calling thread; other threads may not change it.
std::shared_ptr<WindowObject> FindOwnWindow(HWND window)
{
    // An unknown handle already has its error set by FindWindow; a window of another thread gets
    // ERROR_ACCESS_DENIED.
    std::shared_ptr<WindowObject> found = FindWindow(window);
    if (found && found->OwnerThreadId() != GetCurrentThreadId()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return found;
}

} // namespace

extern "C" HWND WINAPI CreateWindowExW(DWORD /*dwExStyle*/, LPCWSTR lpClassName, LPCWSTR /*lpWindowName*/,
                                       DWORD /*dwStyle*/, int /*X*/, int /*Y*/, int /*nWidth*/, int /*nHeight*/,
                                       HWND hWndParent, HMENU /*hMenu*/, HINSTANCE /*hInstance*/, LPVOID /*lpParam*/)
{
    // Returns null at once when the diagnostics say this call should fail now.
    if (VirtualUsbDiagnostics::Instance().FailsNow(EnumVirtualUsbCall::kCreateWindowEx))
        return nullptr;
    // Class names are compared without case.
    if (lpClassName == nullptr || !Win32Posix::SameTextIgnoringCase(lpClassName, L"STATIC")) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    // A parent must be null, HWND_MESSAGE or an existing window; position, size, style, names and
    // the other arguments are not used.
    if (hWndParent != nullptr && hWndParent != HWND_MESSAGE && !FindWindow(hWndParent))
        return nullptr;
    return WindowObject::Create()->Handle();
}

extern "C" BOOL WINAPI DestroyWindow(HWND hWnd)
{
    if (VirtualUsbDiagnostics::Instance().FailsNow(EnumVirtualUsbCall::kDestroyWindow))
        return FALSE;
    const std::shared_ptr<WindowObject> window = FindOwnWindow(hWnd);
    if (!window)
        return FALSE;
    // WM_DESTROY and then WM_NCDESTROY are dispatched while the handle still resolves, and only
    // then is it removed.
    window->Dispatch(WM_DESTROY, 0, 0);
    window->Dispatch(WM_NCDESTROY, 0, 0);
    WindowObject::Remove(hWnd);
    return TRUE;
}

extern "C" BOOL WINAPI PeekMessageW(LPMSG lpMsg, HWND /*hWnd*/, UINT /*wMsgFilterMin*/, UINT /*wMsgFilterMax*/,
                                    UINT /*wRemoveMsg*/)
{
    // Delivers the messages waiting to be sent to this thread, ignoring the window, filter and
    // removal arguments.
    Win32Posix::MessageQueue::ForCurrentThread()->DeliverSent();
    // Nothing is ever posted here: after the sent messages there is no message to return.
    if (lpMsg != nullptr)
        std::memset(lpMsg, 0, sizeof(*lpMsg));
    return FALSE;
}

extern "C" BOOL WINAPI TranslateMessage(const MSG* /*lpMsg*/)
{
    // Translation makes character messages from key messages, which do not exist here.
    return FALSE;
}

extern "C" LRESULT WINAPI DispatchMessageW(const MSG* lpMsg)
{
    if (lpMsg == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::shared_ptr<WindowObject> window = FindWindow(lpMsg->hwnd);
    // An unknown window returns 0, with ERROR_INVALID_WINDOW_HANDLE set by FindWindow.
    return window ? window->Dispatch(lpMsg->message, lpMsg->wParam, lpMsg->lParam) : 0;
}

extern "C" DWORD WINAPI MsgWaitForMultipleObjects(DWORD nCount, const HANDLE* pHandles, BOOL fWaitAll,
                                                  DWORD dwMilliseconds, DWORD dwWakeMask)
{
    // Only waiting for any one handle is supported.
    if (fWaitAll) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    const std::shared_ptr<Win32Posix::MessageQueue> queue = Win32Posix::MessageQueue::ForCurrentThread();
    // Only QS_SENDMESSAGE in the wake mask adds the thread's input object to the wait; other wake
    // bits are ignored.
    Win32Posix::WaitableObject* input = (dwWakeMask & QS_SENDMESSAGE) != 0 ? queue->InputObject() : nullptr;
    return Win32Posix::Waiter::WaitForHandles(pHandles, nCount, false, dwMilliseconds, input);
}

extern "C" HDEVNOTIFY WINAPI RegisterDeviceNotificationW(HANDLE hRecipient, LPVOID NotificationFilter, DWORD Flags)
{
    if (VirtualUsbDiagnostics::Instance().FailsNow(EnumVirtualUsbCall::kRegisterDeviceNotification))
        return nullptr;
    // Only window recipients are served: the service-handle flag and any unknown flag are refused,
    // so DEVICE_NOTIFY_ALL_INTERFACE_CLASSES is the one flag accepted.
    const DWORD known = DEVICE_NOTIFY_SERVICE_HANDLE | DEVICE_NOTIFY_ALL_INTERFACE_CLASSES;
    if ((Flags & ~known) != 0 || (Flags & DEVICE_NOTIFY_SERVICE_HANDLE) != 0 || NotificationFilter == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    DEV_BROADCAST_DEVICEINTERFACE_W filter{};
    const size_t filterHeader = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name);
    // Only the common header is copied first, to check the device type and the declared size
    // before the larger interface fields are copied.
    std::memcpy(&filter, NotificationFilter, sizeof(DEV_BROADCAST_HDR));
    if (filter.dbcc_devicetype != DBT_DEVTYP_DEVICEINTERFACE || filter.dbcc_size < filterHeader) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    // Copies the fixed part up to dbcc_name; the name text itself is not read.
    std::memcpy(&filter, NotificationFilter, filterHeader);
    // The recipient must be an existing window, of any thread.
    if (!FindWindow(static_cast<HWND>(hRecipient)))
        return nullptr;
    return Win32Posix::DeviceNotificationRegistry::Instance().Register(
        static_cast<HWND>(hRecipient), (Flags & DEVICE_NOTIFY_ALL_INTERFACE_CLASSES) != 0, filter.dbcc_classguid);
}

extern "C" BOOL WINAPI UnregisterDeviceNotification(HDEVNOTIFY Handle)
{
    if (VirtualUsbDiagnostics::Instance().FailsNow(EnumVirtualUsbCall::kUnregisterDeviceNotification))
        return FALSE;
    // An unknown or already removed handle fails with ERROR_INVALID_HANDLE.
    if (!Win32Posix::DeviceNotificationRegistry::Instance().Unregister(Handle)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

extern "C" BOOL WINAPI SetWindowSubclass(HWND hWnd, SUBCLASSPROC pfnSubclass, UINT_PTR uIdSubclass,
                                         DWORD_PTR dwRefData)
{
    if (VirtualUsbDiagnostics::Instance().FailsNow(EnumVirtualUsbCall::kSetWindowSubclass))
        return FALSE;
    // Only the thread that owns the window may subclass it.
    const std::shared_ptr<WindowObject> window = FindOwnWindow(hWnd);
    return window && window->SetSubclass(pfnSubclass, uIdSubclass, dwRefData) ? TRUE : FALSE;
}

extern "C" BOOL WINAPI RemoveWindowSubclass(HWND hWnd, SUBCLASSPROC pfnSubclass, UINT_PTR uIdSubclass)
{
    // Unlike SetWindowSubclass, this call has no injected failure; it still requires the owning
    // thread.
    const std::shared_ptr<WindowObject> window = FindOwnWindow(hWnd);
    return window && window->RemoveSubclass(pfnSubclass, uIdSubclass) ? TRUE : FALSE;
}

extern "C" LRESULT WINAPI DefSubclassProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    // Passes the message on to the next procedure in the window's subclass chain.
    return WindowObject::CallNext(hWnd, uMsg, wParam, lParam);
}
