#pragma once
// Win32Posix internal: the base of every kernel object that a HANDLE can name (events, mutexes,
// threads, and the objects other parts of this layer add, such as device files).
//
// Ownership: objects are always held by std::shared_ptr. Every open handle in the HandleTable
// holds one reference, and so does anyone using the object for a moment (a wait in progress, a
// running thread holding its own record). The object is destroyed when the last reference goes,
// which may be later than the last CloseHandle.

#include "Win32PosixTypes.h"

#include <cstddef>
#include <memory>

namespace Quon {
namespace Platform {
namespace Win32Posix {

class HandleTable;
class WaitableObject;

class KernelObject : public std::enable_shared_from_this<KernelObject> {
public:
    KernelObject() = default;
    KernelObject(const KernelObject&) = delete;
    KernelObject& operator=(const KernelObject&) = delete;
    virtual ~KernelObject();

    // The object as one a wait can take, or null. Asked on every wait, where a dynamic cast
    // would cost more than the rest of a wait that finds its object signalled.
    virtual WaitableObject* AsWaitable();

protected:
    // Called (outside every lock of the handle table) when the last handle naming this object has
    // been closed, while references held elsewhere may still keep the object alive. A device file
    // cancels its pending I/O here, as Windows does when the last handle of a file is closed.
    virtual void OnLastHandleClosed();

private:
    friend class HandleTable;
    size_t m_openHandles = 0;  // guarded by the HandleTable's lock
};

}  // namespace Win32Posix
}  // namespace Platform
}  // namespace Quon
