// WaitForSingleObject, WaitForMultipleObjects, Sleep and SleepEx.

#include "Win32PosixKernel.h"
#include "Win32PosixWaiter.h"

using Quon::Platform::Win32Posix::Waiter;

extern "C" DWORD WINAPI WaitForSingleObject(HANDLE object, DWORD milliseconds)
{
    return Waiter::WaitForHandles(&object, 1, false, milliseconds, nullptr);
}

extern "C" DWORD WINAPI WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds)
{
    return Waiter::WaitForHandles(handles, count, waitAll != FALSE, milliseconds, nullptr);
}

extern "C" void WINAPI Sleep(DWORD milliseconds) { Waiter::Current().Sleep(milliseconds); }

extern "C" DWORD WINAPI SleepEx(DWORD milliseconds, BOOL /*alertable*/)
{
    // No asynchronous procedure calls exist here, so an alertable sleep is never cut short.
    Waiter::Current().Sleep(milliseconds);
    return 0;
}
