/*
 * Owns one Windows event handle, created manual-reset or auto-reset and initially unset, and
 * offers set, reset and a non-blocking check on it. A copy duplicates the handle, so copies signal
 * the same kernel event and each one closes only its own handle.
 */
#include "QuonPlatformEventCondition_Win.h"

#include "QuonPlatformHandleWait.h"
#include "QuonPlatformSystemError_Win.h"
#include "QuonPlatformWindows.h"
#include "QuonUniversalAssert.h"

namespace Quon {
namespace Platform {

EventCondition_Win::EventCondition_Win(bool autoReset)
    : m_hEvent(CreateEventW(nullptr, autoReset ? FALSE : TRUE, FALSE, nullptr))
{
    if (m_hEvent == nullptr) {
        ReportLastSystemError(L"CreateEvent", QUON_SOURCE_LOCATION);
        QUON_ASSERT(m_hEvent != NULL);
    }
}

EventCondition_Win::EventCondition_Win(const EventCondition_Win& other)
    : BaseEventCondition(other), BaseWinHandle(other), m_hEvent(Duplicate(other.m_hEvent))
{
    QUON_ASSERT(m_hEvent != NULL);
}

EventCondition_Win& EventCondition_Win::operator=(const EventCondition_Win& other)
{
    // Returns early when both objects hold the same handle value, for example when both are null.
    if (this == &other || other.m_hEvent == m_hEvent)
        return *this;
    void* const copy = Duplicate(other.m_hEvent);
    // The event held before is let go: this object names the other's event from now on.
    Close();
    m_hEvent = copy;
    QUON_ASSERT(m_hEvent != NULL);
    return *this;
}

EventCondition_Win::~EventCondition_Win()
{
    Close();
}

bool EventCondition_Win::IsSet()
{
    // This is a zero-timeout wait. On an auto-reset event a successful wait also resets the event,
    // so IsSet then consumes the signal.
    return Detail::WaitOnHandle(m_hEvent, 0) == Detail::kWaitSignalled;
}

void EventCondition_Win::Set()
{
    if (!SetEvent(m_hEvent))
        ReportLastSystemError(L"SetEvent", QUON_SOURCE_LOCATION);
}

void EventCondition_Win::Reset()
{
    if (!ResetEvent(m_hEvent))
        ReportLastSystemError(L"ResetEvent", QUON_SOURCE_LOCATION);
}

void* EventCondition_Win::Duplicate(void* handle)
{
    DWORD flags = 0;
    if (!GetHandleInformation(handle, &flags)) {
        ReportLastSystemError(L"GetHandleInformation", QUON_SOURCE_LOCATION);
        flags = 0;
    }
    HANDLE copy = nullptr;
    // The copy keeps the source's inherit flag and access rights. If the flag cannot be read, the
    // copy is made not inheritable, and a failed duplication returns null.
    if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0,
                         (flags & HANDLE_FLAG_INHERIT) != 0 ? TRUE : FALSE, DUPLICATE_SAME_ACCESS)) {
        ReportLastSystemError(L"DuplicateHandle", QUON_SOURCE_LOCATION);
        copy = nullptr;
    }
    return copy;
}

void EventCondition_Win::Close()
{
    if (m_hEvent != nullptr && !CloseHandle(m_hEvent))
        ReportLastSystemError(L"CloseHandle", QUON_SOURCE_LOCATION);
    m_hEvent = nullptr;
}

} // namespace Platform
} // namespace Quon
