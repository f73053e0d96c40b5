#pragma once
// Win32Posix internal: the state of an overlapped request in its OVERLAPPED record, and the event
// that its completion sets. Internal holds STATUS_PENDING, 0, STATUS_CANCELLED or a Win32 error
// code in the status form 0xC007xxxx; it is published with release order after InternalHigh, and
// the event is set afterwards, so whoever sees the event or the status sees the whole result.

#include "Win32PosixDeviceIo.h"
#include "Win32PosixEventObject.h"

#include <memory>

namespace Quon {
namespace Platform {
namespace Win32Posix {

class OverlappedRequest {
public:
    // Takes the record's event (ERROR_INVALID_PARAMETER for a null record or event,
    // ERROR_INVALID_HANDLE for one that is not an event).
    static bool Prepare(OVERLAPPED* overlapped, OverlappedRequest& request);

    // Marks the record pending and resets its event. The owner of the request calls it under the
    // same lock as Complete, so that a completion and the next use of the record never overlap.
    void Begin();

    OVERLAPPED* Record() const { return m_overlapped; }

    // Publishes the result (error 0 for success) and sets the event.
    void Complete(DWORD error, ULONG_PTR bytes);

    static DWORD ErrorOfStatus(ULONG_PTR status);

private:
    OVERLAPPED* m_overlapped = nullptr;
    std::shared_ptr<EventObject> m_event;
};

}  // namespace Win32Posix
}  // namespace Platform
}  // namespace Quon
