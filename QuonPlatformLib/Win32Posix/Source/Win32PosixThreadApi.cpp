// _beginthreadex and the thread functions: ids, resume, exit codes, termination, priorities,
// descriptions and the debugger's thread-naming exception.

#include "Win32PosixHandleTable.h"
#include "Win32PosixKernel.h"
#include "Win32PosixThreadObject.h"
#include "Win32PosixUtf8.h"
#include "process.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <new>

using namespace Quon::Platform::Win32Posix;

namespace {
// The record that comes with the thread-naming exception, laid out as the C compilers of
// Windows lay it out (8-byte packing on 64-bit: 4 bytes of padding after the type).
struct ThreadNameRecord {
    DWORD type;  // 0x1000
    LPCSTR name;
    DWORD threadId;  // (DWORD)-1: the calling thread
    DWORD flags;
};
// The type value that NameThreadFromException requires before it trusts the rest of the record.
constexpr DWORD kThreadNameRecordType = 0x1000;
constexpr DWORD kCallingThread = 0xFFFFFFFFu;

// Accepts IDLE and TIME_CRITICAL, plus the contiguous range from LOWEST to HIGHEST; anything else
// is rejected before the handle is looked up.
constexpr bool IsValidPriority(int priority)
{
    return priority == THREAD_PRIORITY_IDLE || priority == THREAD_PRIORITY_TIME_CRITICAL ||
           (priority >= THREAD_PRIORITY_LOWEST && priority <= THREAD_PRIORITY_HIGHEST);
}

std::shared_ptr<ThreadObject> LookupThread(HANDLE thread)
{
    return HandleTable::Instance().LookupAs<ThreadObject>(thread);
}

void NameThreadFromException(DWORD argumentCount, const ULONG_PTR* arguments)
{
    // The arguments must cover the whole record: on 64-bit it is 4 + 4 padding + 8 + 4 + 4 = 24
    // bytes, so at least 3 ULONG_PTR arguments are needed.
    if (arguments == nullptr || argumentCount * sizeof(ULONG_PTR) < sizeof(ThreadNameRecord))
        return;
    ThreadNameRecord record;
    // Copying the bytes out, instead of casting the array to the record type, avoids alignment and
    // aliasing problems.
    std::memcpy(&record, arguments, sizeof record);
    if (record.type != kThreadNameRecordType || record.name == nullptr)
        return;
    // An unknown thread id makes FindById return null, and the name is then silently dropped.
    std::shared_ptr<ThreadObject> target = record.threadId == kCallingThread
                                               ? std::static_pointer_cast<ThreadObject>(ThreadObject::Current().shared_from_this())
                                               : ThreadObject::FindById(record.threadId);
    if (target)
        target->SetName(WideFromUtf8(record.name));
}
}  // namespace

extern "C" uintptr_t __cdecl _beginthreadex(void* /*security*/, unsigned stackSize,
                                            unsigned(__stdcall* startAddress)(void*), void* argument,
                                            unsigned initFlag, unsigned* threadId)
{
    try {
        // Only CREATE_SUSPENDED is read from initFlag, and the security argument is ignored.
        std::shared_ptr<ThreadObject> thread =
            ThreadObject::Start(startAddress, argument, stackSize, (initFlag & CREATE_SUSPENDED) != 0);
        if (!thread) {
            // A failed start is reported through the last error and errno, with EINVAL mapped to
            // ERROR_INVALID_PARAMETER and every other errno to ERROR_NOT_ENOUGH_MEMORY.
            SetLastError(errno == EINVAL ? ERROR_INVALID_PARAMETER : ERROR_NOT_ENOUGH_MEMORY);
            return 0;
        }
        const DWORD id = thread->Id();
        // The id is read before the thread reference is moved into the table.
        HANDLE handle = HandleTable::Instance().Insert(std::move(thread), 0);
        if (handle == nullptr) {
            // The thread runs (or waits to be resumed) without a handle, as after CloseHandle.
            errno = ENOMEM;
            return 0;
        }
        // The id is written only once a handle exists, so on failure *threadId is left unchanged.
        if (threadId != nullptr)
            *threadId = id;
        return reinterpret_cast<uintptr_t>(handle);
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

extern "C" void __cdecl _endthreadex(unsigned exitCode) { ThreadObject::ExitCurrent(exitCode); }

extern "C" DWORD WINAPI GetCurrentThreadId(void) { return ThreadObject::Current().Id(); }

extern "C" DWORD WINAPI GetThreadId(HANDLE thread)
{
    std::shared_ptr<ThreadObject> object = LookupThread(thread);
    return object ? object->Id() : 0;
}

extern "C" DWORD WINAPI ResumeThread(HANDLE thread)
{
    std::shared_ptr<ThreadObject> object = LookupThread(thread);
    // On a bad handle this returns (DWORD)-1, the value that ResumeThread uses for failure.
    return object ? object->Resume() : static_cast<DWORD>(-1);
}

extern "C" BOOL WINAPI GetExitCodeThread(HANDLE thread, LPDWORD exitCode)
{
    std::shared_ptr<ThreadObject> object = LookupThread(thread);
    if (!object)
        return FALSE;
    // The handle is checked first, so a bad handle with a null pointer fails without
    // ERROR_INVALID_PARAMETER.
    if (exitCode == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *exitCode = object->ExitCode();
    return TRUE;
}

extern "C" BOOL WINAPI TerminateThread(HANDLE thread, DWORD exitCode)
{
    std::shared_ptr<ThreadObject> object = LookupThread(thread);
    if (!object)
        return FALSE;
    // A thread that terminates itself exits through ExitCurrent, the path _endthreadex takes,
    // rather than through RequestTermination.
    if (object.get() == &ThreadObject::Current())
        ThreadObject::ExitCurrent(exitCode);
    // When the thread cannot be terminated, the call fails with ERROR_NOT_SUPPORTED.
    if (!object->RequestTermination(exitCode)) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    return TRUE;
}

extern "C" BOOL WINAPI SetThreadPriority(HANDLE thread, int priority)
{
    if (!IsValidPriority(priority)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::shared_ptr<ThreadObject> object = LookupThread(thread);
    if (!object)
        return FALSE;
    object->SetPriority(priority);
    return TRUE;
}

extern "C" int WINAPI GetThreadPriority(HANDLE thread)
{
    std::shared_ptr<ThreadObject> object = LookupThread(thread);
    // THREAD_PRIORITY_ERROR_RETURN is the failure value for a handle that is not a thread.
    return object ? object->Priority() : THREAD_PRIORITY_ERROR_RETURN;
}

extern "C" HRESULT WINAPI SetThreadDescription(HANDLE thread, PCWSTR description)
{
    std::shared_ptr<ThreadObject> object = LookupThread(thread);
    // A bad handle and a null description both give E_INVALIDARG.
    if (!object || description == nullptr)
        return E_INVALIDARG;
    try {
        object->SetName(description);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

extern "C" HRESULT WINAPI GetThreadDescription(HANDLE thread, PWSTR* description)
{
    // The output is cleared before the lookup, so the caller sees null after any later failure.
    if (description == nullptr)
        return E_INVALIDARG;
    *description = nullptr;
    std::shared_ptr<ThreadObject> object = LookupThread(thread);
    if (!object)
        return E_INVALIDARG;
    try {
        const std::wstring name = object->Name();
        // From the C heap: the local heap that LocalFree releases is the C heap here.
        auto* copy = static_cast<PWSTR>(std::malloc((name.size() + 1) * sizeof(WCHAR)));
        if (copy == nullptr)
            return E_OUTOFMEMORY;
        // name.size() + 1 units are copied, so the terminating null is copied too.
        std::wmemcpy(copy, name.c_str(), name.size() + 1);
        *description = copy;
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

extern "C" void WINAPI RaiseException(DWORD code, DWORD /*flags*/, DWORD argumentCount, const ULONG_PTR* arguments)
{
    // Only the thread-naming code is handled, and it always returns to the caller, even when the
    // record is rejected.
    if (code == MS_VC_EXCEPTION) {
        try {
            NameThreadFromException(argumentCount, arguments);
        } catch (const std::bad_alloc&) {
            // Naming is only a help for debugging.
        }
        return;
    }
    // Any other exception code is fatal: it is printed to stderr, the process aborts, and this
    // call never returns.
    std::fprintf(stderr, "RaiseException: exception 0x%08X raised, and there is no handler for it\n", code);
    std::abort();
}
