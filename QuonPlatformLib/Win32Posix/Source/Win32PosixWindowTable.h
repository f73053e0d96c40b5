#pragma once
// Win32Posix internal: the process's windows by handle. It owns every window until
// DestroyWindow or the end of the window's thread. Lives for the whole process.

#include "Win32PosixWindowObject.h"

#include <memory>
#include <mutex>
#include <unordered_map>

namespace Quon {
namespace Platform {
namespace Win32Posix {

class WindowTable {
public:
    static WindowTable& Instance();

    // A new window of the calling thread.
    std::shared_ptr<WindowObject> Create();
    std::shared_ptr<WindowObject> Find(HWND handle) const;
    bool Remove(HWND handle);
    void RemoveWindowsOf(DWORD threadId);

private:
    WindowTable() = default;

    mutable std::mutex m_mutex;
    std::unordered_map<uintptr_t, std::shared_ptr<WindowObject>> m_windows;
    uintptr_t m_nextHandle = 0x10010;
};

}  // namespace Win32Posix
}  // namespace Platform
}  // namespace Quon
