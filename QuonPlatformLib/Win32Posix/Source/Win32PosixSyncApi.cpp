// CreateEventW, SetEvent, ResetEvent, CreateMutexW and ReleaseMutex.

#include "Win32PosixEventObject.h"
#include "Win32PosixHandleTable.h"
#include "Win32PosixKernel.h"
#include "Win32PosixMutexObject.h"
#include "Win32PosixNamedMutexObject.h"
#include "Win32PosixThreadObject.h"

#include <new>

using namespace Quon::Platform::Win32Posix;

namespace {
// Null attributes, or a zero bInheritHandle, give a handle without HANDLE_FLAG_INHERIT.
DWORD HandleFlagsFor(const SECURITY_ATTRIBUTES* attributes)
{
    return attributes != nullptr && attributes->bInheritHandle ? HANDLE_FLAG_INHERIT : 0;
}

// Opens a handle for a new object; on success the last error becomes `successError`.
HANDLE OpenHandle(std::shared_ptr<KernelObject> object, const SECURITY_ATTRIBUTES* attributes, DWORD successError)
{
    // The table takes the object reference; when it returns null, the last error is left as it was
    // and not overwritten here.
    HANDLE handle = HandleTable::Instance().Insert(std::move(object), HandleFlagsFor(attributes));
    if (handle != nullptr)
        SetLastError(successError);
    return handle;
}
}  // namespace

extern "C" HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState,
                                      LPCWSTR name)
{
    // A named event is refused before any object is created.
    if (name != nullptr) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    try {
        // Any nonzero BOOL counts as true; make_shared can throw bad_alloc, which is caught below.
        return OpenHandle(std::make_shared<EventObject>(manualReset != FALSE, initialState != FALSE), attributes,
                          ERROR_SUCCESS);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

extern "C" BOOL WINAPI SetEvent(HANDLE event)
{
    // A null result covers both an unknown handle and a handle to another kind of object; FALSE is
    // returned without setting an error here.
    std::shared_ptr<EventObject> object = HandleTable::Instance().LookupAs<EventObject>(event);
    if (!object)
        return FALSE;
    object->Set();
    return TRUE;
}

extern "C" BOOL WINAPI ResetEvent(HANDLE event)
{
    std::shared_ptr<EventObject> object = HandleTable::Instance().LookupAs<EventObject>(event);
    if (!object)
        return FALSE;
    object->Reset();
    return TRUE;
}

extern "C" HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCWSTR name)
{
    try {
        std::shared_ptr<MutexObject> mutex;
        bool existed = false;
        if (name == nullptr) {
            mutex = std::make_shared<MutexObject>();
        } else {
            // Open reports through `existed` whether the name already had a mutex; a null result
            // ends the call with no error set here.
            mutex = NamedMutexObject::Open(name, existed);
            if (!mutex)
                return nullptr;
        }
        // A named mutex that another process holds cannot be owned at once: the caller is told
        // that it existed, as Windows reports for a mutex it did not create.
        if (!existed && initialOwner && !mutex->TryAcquireNow(ThreadObject::Current()))
            existed = true;
        // When the mutex existed it is not acquired even if initialOwner is set, and a successful
        // handle carries ERROR_ALREADY_EXISTS.
        return OpenHandle(std::move(mutex), attributes, existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

extern "C" BOOL WINAPI ReleaseMutex(HANDLE mutex)
{
    std::shared_ptr<MutexObject> object = HandleTable::Instance().LookupAs<MutexObject>(mutex);
    if (!object)
        return FALSE;
    // Release fails when the calling thread does not own the mutex.
    if (!object->Release(ThreadObject::Current())) {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    return TRUE;
}
