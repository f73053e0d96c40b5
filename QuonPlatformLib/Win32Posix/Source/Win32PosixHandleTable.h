#pragma once
// Win32Posix internal: the process's handle table. It maps HANDLE values to kernel objects; each
// open handle holds one reference to its object (see KernelObject). Handle values are multiples
// of 4, never 0 and never one of the pseudo handles. Freed values are reused late and oldest
// first, so a stale handle is unlikely to name a new object.
//
// The table itself lives for the whole process (it is never destroyed, so threads still running
// at exit can use it).

#include "Win32PosixKernelObject.h"

#include <deque>
#include <memory>
#include <mutex>
#include <typeinfo>
#include <vector>

namespace Quon {
namespace Platform {
namespace Win32Posix {

class HandleTable {
public:
    static HandleTable& Instance();

    // Registers a new handle for `object`; `flags` are HANDLE_FLAG_* bits. Returns null and sets
    // ERROR_NOT_ENOUGH_MEMORY when the table cannot grow.
    HANDLE Insert(std::shared_ptr<KernelObject> object, DWORD flags);

    // The object named by `handle` (the pseudo handle of the current thread included), or null
    // with ERROR_INVALID_HANDLE.
    std::shared_ptr<KernelObject> Lookup(HANDLE handle) const;

    // As Lookup, but also null with ERROR_INVALID_HANDLE when the object is not a T.
    template <class T>
    std::shared_ptr<T> LookupAs(HANDLE handle) const;

    // Closes one handle. False with ERROR_INVALID_HANDLE when it is not open.
    bool Close(HANDLE handle);

    // The HANDLE_FLAG_* bits of an open handle; false with ERROR_INVALID_HANDLE.
    bool GetFlags(HANDLE handle, DWORD* flags) const;

private:
    HandleTable() = default;

    struct Entry {
        std::shared_ptr<KernelObject> object;
        DWORD flags = 0;
    };

    // Slot of a handle value, or SIZE_MAX when the value cannot name a slot.
    static size_t SlotOf(HANDLE handle);

    mutable std::mutex m_lock;
    std::vector<Entry> m_entries;
    std::deque<size_t> m_freeSlots;
};

template <class T>
std::shared_ptr<T> HandleTable::LookupAs(HANDLE handle) const
{
    std::shared_ptr<KernelObject> object = Lookup(handle);
    if (!object)
        return nullptr;
    // Most lookups name an object of exactly the type asked for (an event for SetEvent), which
    // the type's identity shows without the walk of a dynamic cast.
    if (typeid(*object) == typeid(T))
        return std::static_pointer_cast<T>(object);
    std::shared_ptr<T> typed = std::dynamic_pointer_cast<T>(object);
    if (!typed)
        SetLastError(ERROR_INVALID_HANDLE);
    return typed;
}

}  // namespace Win32Posix
}  // namespace Platform
}  // namespace Quon
