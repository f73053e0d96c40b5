/*
 * Keeps an overlapped request's result in its OVERLAPPED record. Prepare resolves the record's
 * event handle. Begin marks the record pending. Complete stores the byte count and a status made
 * from a Win32 error, then sets the event. ErrorOfStatus turns a stored status back into a Win32
 * error.
 */
#include "Win32PosixOverlapped.h"

#include "Win32PosixHandleTable.h"
#include "Win32PosixKernel.h"

namespace Quon {
namespace Platform {
namespace Win32Posix {

namespace {

constexpr ULONG_PTR kStatusCancelled = 0xC0000120u;
constexpr ULONG_PTR kWin32StatusBase = 0xC0070000u;

ULONG_PTR StatusOfError(DWORD error)
{
    if (error == 0)
        return 0;
    if (error == ERROR_OPERATION_ABORTED)
        return kStatusCancelled;
    // Only the low 16 bits are kept, so error 5 becomes 0xC0070005, and ErrorOfStatus maps that
    // back to 5.
    return kWin32StatusBase | (error & 0xFFFFu);
}

} // namespace

bool OverlappedRequest::Prepare(OVERLAPPED* overlapped, OverlappedRequest& request)
{
    if (overlapped == nullptr || overlapped->hEvent == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    std::shared_ptr<EventObject> event = HandleTable::Instance().LookupAs<EventObject>(overlapped->hEvent);
    // The request is left untouched when the handle does not resolve to an event.
    if (!event)
        return false;
    request.m_overlapped = overlapped;
    request.m_event = std::move(event);
    return true;
}

void OverlappedRequest::Begin()
{
    m_event->Reset();
    // InternalHigh is cleared before Internal is published with release order, so a reader that
    // acquires STATUS_PENDING sees no stale byte count.
    __atomic_store_n(&m_overlapped->InternalHigh, ULONG_PTR{0}, __ATOMIC_RELAXED);
    __atomic_store_n(&m_overlapped->Internal, static_cast<ULONG_PTR>(STATUS_PENDING), __ATOMIC_RELEASE);
}

void OverlappedRequest::Complete(DWORD error, ULONG_PTR bytes)
{
    __atomic_store_n(&m_overlapped->InternalHigh, bytes, __ATOMIC_RELAXED);
    __atomic_store_n(&m_overlapped->Internal, StatusOfError(error), __ATOMIC_RELEASE);
    m_event->Set();
}

DWORD OverlappedRequest::ErrorOfStatus(ULONG_PTR status)
{
    if (status == 0)
        return 0;
    if (status == kStatusCancelled)
        return ERROR_OPERATION_ABORTED;
    if ((status & 0xFFFF0000u) == kWin32StatusBase)
        return static_cast<DWORD>(status & 0xFFFFu);
    // Any status not made by StatusOfError, STATUS_PENDING included, reads as ERROR_GEN_FAILURE.
    return ERROR_GEN_FAILURE;
}

}  // namespace Win32Posix
}  // namespace Platform
}  // namespace Quon
