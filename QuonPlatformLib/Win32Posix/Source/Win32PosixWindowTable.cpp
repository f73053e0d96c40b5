/*
 * Keeps the process's windows in a map from handle value to shared window object, all under one
 * mutex. Create hands out handle values from 0x10010 upward in steps of 4, so it does not reuse a
 * value. Remove and RemoveWindowsOf erase entries and lower the diagnostics window count once for
 * each window erased.
 */
#include "Win32PosixWindowTable.h"

#include "Win32PosixKernel.h"
#include "Win32PosixMessageQueue.h"
#include "Win32PosixVirtualUsbDiagnostics.h"

namespace Quon {
namespace Platform {
namespace Win32Posix {

WindowTable& WindowTable::Instance()
{
    // Never destroyed: thread-exit clean-up may reach it while the process exits.
    static WindowTable* const table = new WindowTable();
    return *table;
}

std::shared_ptr<WindowObject> WindowTable::Create()
{
    // The thread's queue is fetched before the table mutex is taken, so that call never runs under
    // this lock.
    std::shared_ptr<MessageQueue> queue = MessageQueue::ForCurrentThread();
    std::lock_guard<std::mutex> lock(m_mutex);
    const uintptr_t value = m_nextHandle;
    // Successive windows get 0x10010, 0x10014, 0x10018 and so on.
    m_nextHandle += 4;
    auto window = std::make_shared<WindowObject>(reinterpret_cast<HWND>(value), GetCurrentThreadId(), std::move(queue));
    m_windows.emplace(value, window);
    ++VirtualUsbDiagnostics::Instance().windows;
    return window;
}

std::shared_ptr<WindowObject> WindowTable::Find(HWND handle) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_windows.find(reinterpret_cast<uintptr_t>(handle));
    return found != m_windows.end() ? found->second : nullptr;
}

bool WindowTable::Remove(HWND handle)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_windows.erase(reinterpret_cast<uintptr_t>(handle)) == 0)
        return false;
    --VirtualUsbDiagnostics::Instance().windows;
    return true;
}

void WindowTable::RemoveWindowsOf(DWORD threadId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_windows.begin(); it != m_windows.end();) {
        if (it->second->OwnerThreadId() == threadId) {
            // erase returns the following element, so the loop goes on without touching an invalid
            // iterator.
            it = m_windows.erase(it);
            --VirtualUsbDiagnostics::Instance().windows;
        } else {
            ++it;
        }
    }
}

}  // namespace Win32Posix
}  // namespace Platform
}  // namespace Quon
