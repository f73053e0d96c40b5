// CreateFileW on device interfaces of the virtual USB bus, and GetOverlappedResult.

#include <windows.h>

#include "Win32PosixHandleTable.h"
#include "Win32PosixOverlapped.h"
#include "Win32PosixUsbBus.h"
#include "Win32PosixUsbDeviceFile.h"
#include "Win32PosixVirtualUsbDiagnostics.h"

namespace Win32Posix = Quon::Platform::Win32Posix;
using Win32Posix::EnumVirtualUsbCall;
using Win32Posix::VirtualUsbDiagnostics;

// Opens only existing interface paths of the virtual bus; access, sharing, attribute flags and
// template are ignored. Each successful call wraps the found connection in a new device-file
// object in the handle table, inheritable when the security attributes ask for it.
extern "C" HANDLE WINAPI CreateFileW(LPCWSTR lpFileName, DWORD /*dwDesiredAccess*/, DWORD /*dwShareMode*/,
                                     struct _SECURITY_ATTRIBUTES* lpSecurityAttributes, DWORD dwCreationDisposition,
                                     DWORD /*dwFlagsAndAttributes*/, HANDLE /*hTemplateFile*/)
{
    // An injected failure is checked before the arguments are.
    if (VirtualUsbDiagnostics::Instance().FailsNow(EnumVirtualUsbCall::kCreateFile))
        return INVALID_HANDLE_VALUE;
    if (lpFileName == nullptr || dwCreationDisposition != OPEN_EXISTING) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::shared_ptr<Win32Posix::UsbConnection> connection = Win32Posix::UsbBus::Instance().FindInterface(lpFileName);
    if (!connection) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    const DWORD flags = lpSecurityAttributes != nullptr && lpSecurityAttributes->bInheritHandle ? HANDLE_FLAG_INHERIT : 0;
    HANDLE handle = Win32Posix::HandleTable::Instance().Insert(
        std::make_shared<Win32Posix::UsbDeviceFile>(std::move(connection)), flags);
    // A null from the handle table becomes INVALID_HANDLE_VALUE, the failure value CreateFileW
    // callers test for.
    return handle != nullptr ? handle : INVALID_HANDLE_VALUE;
}

// The file handle is ignored: the result comes from the overlapped record alone.
extern "C" BOOL WINAPI GetOverlappedResult(HANDLE /*hFile*/, LPOVERLAPPED lpOverlapped,
                                           LPDWORD lpNumberOfBytesTransferred, BOOL bWait)
{
    if (VirtualUsbDiagnostics::Instance().FailsNow(EnumVirtualUsbCall::kGetOverlappedResult))
        return FALSE;
    if (lpOverlapped == nullptr || lpNumberOfBytesTransferred == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Internal holds the request's status and is read with acquire ordering before InternalHigh is
    // read; the count is taken only once the status is no longer pending.
    ULONG_PTR status = __atomic_load_n(&lpOverlapped->Internal, __ATOMIC_ACQUIRE);
    // Without bWait a pending request fails at once with ERROR_IO_INCOMPLETE; waiting needs the
    // record's event.
    if (status == STATUS_PENDING && bWait) {
        if (lpOverlapped->hEvent == nullptr) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        if (WaitForSingleObject(lpOverlapped->hEvent, INFINITE) == WAIT_FAILED)
            return FALSE;
        // The status is read again after the wait; if it is still pending, the call fails with
        // ERROR_IO_INCOMPLETE below.
        status = __atomic_load_n(&lpOverlapped->Internal, __ATOMIC_ACQUIRE);
    }
    if (status == STATUS_PENDING) {
        SetLastError(ERROR_IO_INCOMPLETE);
        return FALSE;
    }
    *lpNumberOfBytesTransferred = static_cast<DWORD>(__atomic_load_n(&lpOverlapped->InternalHigh, __ATOMIC_RELAXED));
    // The byte count has already been written even when the request failed, so a transfer that
    // stopped at an error still reports its bytes; ErrorOfStatus maps the status to a Win32 error,
    // 0 meaning success.
    const DWORD error = Win32Posix::OverlappedRequest::ErrorOfStatus(status);
    if (error != 0) {
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}
