#include "Win32PosixHandleTable.h"

#include "Win32PosixKernel.h"
#include "Win32PosixThreadObject.h"

#include <cstdint>
#include <new>

namespace Quon {
namespace Platform {
namespace Win32Posix {

namespace {
// Handle values are (slot + 1) * 4, as Windows handles are multiples of 4.
constexpr uintptr_t kHandleStep = 4;
// A closed handle value is reused only after this many others were closed, so that a stale
// handle fails rather than naming a new object at once.
constexpr size_t kReuseDelay = 64;
}  // namespace

HandleTable& HandleTable::Instance()
{
    // Never destroyed: threads may still close handles while the process exits.
    static HandleTable* const table = new HandleTable();
    return *table;
}

size_t HandleTable::SlotOf(HANDLE handle)
{
    const uintptr_t value = reinterpret_cast<uintptr_t>(handle);
    if (value == 0 || value % kHandleStep != 0)
        return SIZE_MAX;
    return static_cast<size_t>(value / kHandleStep - 1);
}

HANDLE HandleTable::Insert(std::shared_ptr<KernelObject> object, DWORD flags)
{
    std::lock_guard<std::mutex> guard(m_lock);
    size_t slot;
    try {
        if (m_freeSlots.size() > kReuseDelay) {
            slot = m_freeSlots.front();
            m_freeSlots.pop_front();
        } else {
            m_entries.emplace_back();
            slot = m_entries.size() - 1;
        }
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    ++object->m_openHandles;
    m_entries[slot].object = std::move(object);
    m_entries[slot].flags = flags;
    return reinterpret_cast<HANDLE>((slot + 1) * kHandleStep);
}

std::shared_ptr<KernelObject> HandleTable::Lookup(HANDLE handle) const
{
    if (handle == GetCurrentThread()) {
        ThreadObject& current = ThreadObject::Current();
        return current.shared_from_this();
    }
    const size_t slot = SlotOf(handle);
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (slot < m_entries.size() && m_entries[slot].object)
            return m_entries[slot].object;
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

bool HandleTable::Close(HANDLE handle)
{
    const size_t slot = SlotOf(handle);
    std::shared_ptr<KernelObject> object;
    bool lastHandle = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (slot >= m_entries.size() || !m_entries[slot].object) {
            SetLastError(ERROR_INVALID_HANDLE);
            return false;
        }
        object = std::move(m_entries[slot].object);
        m_entries[slot].flags = 0;
        lastHandle = --object->m_openHandles == 0;
        try {
            m_freeSlots.push_back(slot);
        } catch (const std::bad_alloc&) {
            // The slot is merely not reused.
        }
    }
    if (lastHandle)
        object->OnLastHandleClosed();
    // `object` may be the last reference: it is destroyed here, outside the table's lock.
    return true;
}

bool HandleTable::GetFlags(HANDLE handle, DWORD* flags) const
{
    const size_t slot = SlotOf(handle);
    std::lock_guard<std::mutex> guard(m_lock);
    if (slot >= m_entries.size() || !m_entries[slot].object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    *flags = m_entries[slot].flags;
    return true;
}

}  // namespace Win32Posix
}  // namespace Platform
}  // namespace Quon
