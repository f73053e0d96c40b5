// CloseHandle, DuplicateHandle, GetHandleInformation and the pseudo handles.

#include "Win32PosixHandleTable.h"
#include "Win32PosixKernel.h"

using Quon::Platform::Win32Posix::HandleTable;

namespace {
const HANDLE kCurrentProcess = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));
const HANDLE kCurrentThread = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2));
}  // namespace

extern "C" HANDLE WINAPI GetCurrentProcess(void) { return kCurrentProcess; }

extern "C" HANDLE WINAPI GetCurrentThread(void) { return kCurrentThread; }

extern "C" BOOL WINAPI CloseHandle(HANDLE object)
{
    // Closing a pseudo handle does nothing and succeeds.
    if (object == kCurrentProcess || object == kCurrentThread)
        return TRUE;
    return HandleTable::Instance().Close(object) ? TRUE : FALSE;
}

extern "C" BOOL WINAPI DuplicateHandle(HANDLE sourceProcess, HANDLE sourceHandle, HANDLE targetProcess,
                                       LPHANDLE targetHandle, DWORD /*desiredAccess*/, BOOL inheritHandle,
                                       DWORD options)
{
    // Access rights are not modelled: every duplicate has the access of its source.
    if (sourceProcess != kCurrentProcess || targetProcess != kCurrentProcess) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (sourceHandle == kCurrentProcess) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    HandleTable& table = HandleTable::Instance();
    std::shared_ptr<Quon::Platform::Win32Posix::KernelObject> object = table.Lookup(sourceHandle);
    if (!object)
        return FALSE;
    // The source is closed even when the duplicate cannot be made, as documented.
    if ((options & DUPLICATE_CLOSE_SOURCE) != 0)
        table.Close(sourceHandle);
    if (targetHandle == nullptr)
        return TRUE;
    HANDLE duplicate = table.Insert(std::move(object), inheritHandle ? HANDLE_FLAG_INHERIT : 0);
    if (duplicate == nullptr)
        return FALSE;
    *targetHandle = duplicate;
    return TRUE;
}

extern "C" BOOL WINAPI GetHandleInformation(HANDLE object, LPDWORD flags)
{
    if (flags == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return HandleTable::Instance().GetFlags(object, flags) ? TRUE : FALSE;
}
