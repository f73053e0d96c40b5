#pragma once
// Win32Posix: the window and message functions of user32 that device-change notification needs.
//
// There is no desktop: windows are message-only windows of the class "STATIC". Every thread has
// a message queue of its own, made on first use. Device-change notifications are sent messages:
// they wait in the queue of the thread that owns the registered window and are delivered to the
// window procedure (through its subclasses) inside PeekMessageW on that thread, never returned
// in a MSG. Nothing posts messages here, so PeekMessageW returns FALSE once it has delivered what
// was sent. MsgWaitForMultipleObjects wakes for sent messages that arrived since the thread last
// looked at its queue.

#include "Win32PosixTypes.h"

typedef struct HWND__* HWND;
typedef struct HINSTANCE__* HINSTANCE;
typedef struct HMENU__* HMENU;
typedef PVOID HDEVNOTIFY;

typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;

typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);

typedef struct tagPOINT {
    LONG x;
    LONG y;
} POINT, *PPOINT, *LPPOINT;

typedef struct tagMSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
} MSG, *PMSG, *LPMSG;

#define HWND_MESSAGE ((HWND)(LONG_PTR)-3)

#define WM_NULL 0x0000
#define WM_DESTROY 0x0002
#define WM_NCDESTROY 0x0082
#define WM_DEVICECHANGE 0x0219

#define PM_NOREMOVE 0x0000u
#define PM_REMOVE 0x0001u

#define QS_KEY 0x0001u
#define QS_MOUSEMOVE 0x0002u
#define QS_MOUSEBUTTON 0x0004u
#define QS_POSTMESSAGE 0x0008u
#define QS_TIMER 0x0010u
#define QS_PAINT 0x0020u
#define QS_SENDMESSAGE 0x0040u
#define QS_HOTKEY 0x0080u
#define QS_RAWINPUT 0x0400u
#define QS_MOUSE (QS_MOUSEMOVE | QS_MOUSEBUTTON)
#define QS_INPUT (QS_MOUSE | QS_KEY | QS_RAWINPUT)
#define QS_ALLEVENTS (QS_INPUT | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_HOTKEY)
#define QS_ALLINPUT (QS_INPUT | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_HOTKEY | QS_SENDMESSAGE)

// RegisterDeviceNotificationW.
#define DEVICE_NOTIFY_WINDOW_HANDLE 0x00000000u
#define DEVICE_NOTIFY_SERVICE_HANDLE 0x00000001u
#define DEVICE_NOTIFY_ALL_INTERFACE_CLASSES 0x00000004u

#define ERROR_INVALID_WINDOW_HANDLE 1400L
#define ERROR_CANNOT_FIND_WND_CLASS 1407L

#ifdef __cplusplus
extern "C" {
#endif

// Only the class "STATIC"; the parent may be null or HWND_MESSAGE. The window belongs to the
// calling thread.
HWND WINAPI CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle, int X,
                            int Y, int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance,
                            LPVOID lpParam);
// Only on the owning thread: sends WM_DESTROY and WM_NCDESTROY, then removes the window with its
// subclasses. Its device notification registrations stay until unregistered but deliver nothing.
BOOL WINAPI DestroyWindow(HWND hWnd);

BOOL WINAPI PeekMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg);
BOOL WINAPI TranslateMessage(const MSG* lpMsg);
LRESULT WINAPI DispatchMessageW(const MSG* lpMsg);
// Wait-any only (fWaitAll TRUE fails with ERROR_INVALID_PARAMETER); the queue counts as the
// object after the handles (WAIT_OBJECT_0 + nCount) when dwWakeMask includes QS_SENDMESSAGE.
DWORD WINAPI MsgWaitForMultipleObjects(DWORD nCount, const HANDLE* pHandles, BOOL fWaitAll, DWORD dwMilliseconds,
                                       DWORD dwWakeMask);

// A window recipient and a device-interface filter (DEV_BROADCAST_DEVICEINTERFACE_W of <dbt.h>):
// arrivals and removals of interfaces of the filter's class, or of every class with
// DEVICE_NOTIFY_ALL_INTERFACE_CLASSES.
HDEVNOTIFY WINAPI RegisterDeviceNotificationW(HANDLE hRecipient, LPVOID NotificationFilter, DWORD Flags);
BOOL WINAPI UnregisterDeviceNotification(HDEVNOTIFY Handle);

#ifdef __cplusplus
}
#endif
