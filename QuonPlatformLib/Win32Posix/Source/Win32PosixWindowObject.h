#pragma once
// Win32Posix internal: a message-only window: its owning thread and queue, and its chain of
// subclass procedures in front of the class procedure (which answers every message with 0).
// The process's table of windows owns each one from CreateWindowExW to DestroyWindow or the end
// of its thread.

#include "Win32PosixHandleRegistry.h"
#include "Win32PosixMessages.h"
#include <commctrl.h>

#include <memory>
#include <mutex>
#include <vector>

namespace Quon {
namespace Platform {
namespace Win32Posix {

class MessageQueue;

class WindowObject {
public:
    // A new window of the calling thread.
    static std::shared_ptr<WindowObject> Create();
    // Null when the handle names no window.
    static std::shared_ptr<WindowObject> Find(HWND handle);
    static bool Remove(HWND handle);
    // The thread has ended: its windows go.
    static void RemoveWindowsOf(DWORD threadId);

    WindowObject(DWORD ownerThreadId, std::shared_ptr<MessageQueue> queue);

    HWND Handle() const { return m_handle; }
    DWORD OwnerThreadId() const { return m_ownerThreadId; }
    MessageQueue& Queue() const { return *m_queue; }

    // Sets (or updates the data of) the subclass (procedure, id); false for a null procedure.
    bool SetSubclass(SUBCLASSPROC procedure, UINT_PTR id, DWORD_PTR referenceData);
    bool RemoveSubclass(SUBCLASSPROC procedure, UINT_PTR id);

    // Calls the last subclass set, which passes the message on through DefSubclassProc.
    LRESULT Dispatch(UINT message, WPARAM wParam, LPARAM lParam);
    // DefSubclassProc: the next procedure of the chain being dispatched on this thread.
    static LRESULT CallNext(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

private:
    struct Subclass {
        SUBCLASSPROC procedure;
        UINT_PTR id;
        DWORD_PTR referenceData;
    };

    // One dispatch in progress on this thread: the subclass chain as it was when the message
    // came, and the position of the procedure running now (the class procedure is below 0).
    struct DispatchFrame {
        HWND window;
        const std::vector<Subclass>* chain;
        size_t running;
    };
    static thread_local std::vector<DispatchFrame> t_frames;

    static HandleRegistry<WindowObject>& Registry();

    HWND m_handle = nullptr; // set once by Create, before anyone else knows the window
    const DWORD m_ownerThreadId;
    const std::shared_ptr<MessageQueue> m_queue;

    std::mutex m_mutex;
    std::vector<Subclass> m_subclasses; // in the order set
};

}  // namespace Win32Posix
}  // namespace Platform
}  // namespace Quon
