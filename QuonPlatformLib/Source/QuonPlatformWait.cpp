/*
 * Blocks the caller on one or several wait objects by turning each into its Windows handle and
 * waiting on that. Wait handles a single object; for an infinite wait on a mutex it first waits
 * only the deadlock-warning period and logs a warning if that runs out. WaitMultiple gathers the
 * handles into a fixed array and calls WaitForMultipleObjects. WaitForAny copies its variadic
 * arguments into a vector and hands them to WaitMultiple with no timeout. Null objects and objects
 * without a handle count as already signalled.
 */
#include "QuonPlatformWait.h"

#include "QuonPlatformBaseMutex.h"
#include "QuonPlatformHandleWait.h"
#include "QuonPlatformSyncTuning.h"
#include "QuonPlatformSystemError_Win.h"
#include "QuonPlatformWindows.h"
#include "QuonUniversalInternalError.h"
#include "QuonUniversalStdExceptionError.h"

#include <cstdarg>
#include <typeinfo>
#include <vector>

namespace Quon {
namespace Platform {

namespace {

// The handle behind a wait object; an object that has none is a programming error, thrown.
void* HandleOf(BaseWaitObject& object)
{
    try {
        // A cast to a reference throws std::bad_cast when the object is not a BaseWinHandle, and
        // the catch turns that into an internal error.
        return dynamic_cast<BaseWinHandle&>(object).GetHandle();
    } catch (const std::exception& exception) {
        Universal::ThrowInternalError(Universal::StdExceptionError(exception), QUON_SOURCE_LOCATION, nullptr);
    }
}

} // namespace

bool Wait(BaseWaitObject* object, std::uint32_t timeoutMs)
{
    if (object == nullptr)
        return true;
    // The nested call waits only the deadlock-warning period. If the mutex is still held after it,
    // a warning is logged and this call goes on to wait without limit.
    if (timeoutMs == INFINITE && dynamic_cast<BaseMutex*>(object) != nullptr) {
        if (Wait(object, Detail::GetDeadlockWarningMs()))
            return true;
        Detail::WarnPossibleDeadlock();
    }
    void* const handle = HandleOf(*object);
    // A null handle leaves nothing to wait on, so the object is taken as signalled.
    if (handle == nullptr)
        return true;
    switch (Detail::WaitOnHandle(handle, timeoutMs)) {
    case Detail::kWaitSignalled:
        return true;
    case Detail::kWaitTimedOut:
        return false;
    case Detail::kWaitFailed:
        break;
    }
    // Reported already; the caller gets the error as well.
    throw SystemError_Win(GetLastError());
}

bool WaitMultiple(std::uint32_t* index, std::uint32_t count, BaseWaitObject* const* objects,
                  bool waitAll, std::uint32_t timeoutMs)
{
    // The index is reset first, so every early return and a timeout leave kNoWaitIndex in it.
    if (index != nullptr)
        *index = kNoWaitIndex;
    if (count == 0 || objects == nullptr)
        return true;

    // Agents wait here in their loops: no allocation.
    HANDLE handles[MAXIMUM_WAIT_OBJECTS];
    DWORD handleCount = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (objects[i] == nullptr)
            continue;
        void* const handle = HandleOf(*objects[i]);
        if (handle == nullptr)
            continue;
        // Non-null handles beyond MAXIMUM_WAIT_OBJECTS are refused with ERROR_INVALID_PARAMETER.
        if (handleCount == MAXIMUM_WAIT_OBJECTS) {
            SetLastError(ERROR_INVALID_PARAMETER);
            ThrowLastSystemError(L"WaitForMultipleObjects", QUON_SOURCE_LOCATION);
        }
        handles[handleCount++] = handle;
    }
    if (handleCount == 0)
        return true;

    const DWORD result = WaitForMultipleObjects(handleCount, handles, waitAll ? TRUE : FALSE, timeoutMs);
    if (result == WAIT_TIMEOUT)
        return false;
    DWORD signalled;
    // The index is a position among the collected handles, not in objects. For example, objects
    // {null, A, B} with B signalled gives 1.
    if (result < WAIT_OBJECT_0 + handleCount) {
        signalled = result - WAIT_OBJECT_0;
    } else if (result >= WAIT_ABANDONED_0 && result < WAIT_ABANDONED_0 + handleCount) {
        Detail::WarnAbandonedMutex();
        signalled = result - WAIT_ABANDONED_0;
    } else {
        ThrowLastSystemError(L"WaitForMultipleObjects", QUON_SOURCE_LOCATION);
    }
    // With waitAll every handle was signalled, so no single index is reported.
    if (!waitAll && index != nullptr)
        *index = signalled;
    return true;
}

bool WaitForAny(std::uint32_t* index, std::uint32_t count, ...)
{
    if (index != nullptr)
        *index = kNoWaitIndex;
    if (count == 0)
        return true;
    // Unlike WaitMultiple's fixed array this vector allocates. A bad_alloc from reserve becomes an
    // internal error, and after the reserve the push_back calls do not reallocate.
    std::vector<BaseWaitObject*> objects;
    try {
        objects.reserve(count);
    } catch (const std::exception& exception) {
        Universal::ThrowInternalError(Universal::StdExceptionError(exception), QUON_SOURCE_LOCATION, nullptr);
    }
    va_list args;
    va_start(args, count);
    for (std::uint32_t i = 0; i < count; ++i)
        objects.push_back(va_arg(args, BaseWaitObject*));
    va_end(args);
    // count is passed as given, and WaitMultiple skips any null arguments.
    return WaitMultiple(index, count, objects.data(), false, INFINITE);
}

} // namespace Platform
} // namespace Quon
