/*
 * Keeps message-only windows in a process-wide handle registry and runs each message through the
 * window's subclass chain. Create registers a window owned by the calling thread. Remove and
 * RemoveWindowsOf drop the registry's ownership and keep the diagnostics window count in step.
 * Dispatch copies the chain under the mutex, pushes a thread-local frame and calls the newest
 * subclass. Each CallNext made from inside that call goes one step down the copy, until the class
 * procedure answers 0.
 */
#include "Win32PosixWindowObject.h"

#include "Win32PosixKernel.h"
#include "Win32PosixMessageQueue.h"
#include "Win32PosixVirtualUsbDiagnostics.h"

#include <algorithm>

namespace Quon {
namespace Platform {
namespace Win32Posix {

namespace {

// Used when there is no subclass, and when a chain has been walked to its bottom.
LRESULT ClassProcedure(HWND, UINT, WPARAM, LPARAM)
{
    return 0;
}

} // namespace

// Holds one frame per nested Dispatch on this thread; the back frame is the innermost dispatch.
thread_local std::vector<WindowObject::DispatchFrame> WindowObject::t_frames;

HandleRegistry<WindowObject>& WindowObject::Registry()
{
    // Never destroyed: thread-exit clean-up may reach it while the process exits.
    static HandleRegistry<WindowObject>* const registry = new HandleRegistry<WindowObject>(0x10010);
    return *registry;
}

std::shared_ptr<WindowObject> WindowObject::Create()
{
    auto window = std::make_shared<WindowObject>(GetCurrentThreadId(), MessageQueue::ForCurrentThread());
    window->m_handle = reinterpret_cast<HWND>(Registry().Insert(window));
    ++VirtualUsbDiagnostics::Instance().windows;
    return window;
}

std::shared_ptr<WindowObject> WindowObject::Find(HWND handle)
{
    return Registry().Find(reinterpret_cast<uintptr_t>(handle));
}

bool WindowObject::Remove(HWND handle)
{
    if (!Registry().Remove(reinterpret_cast<uintptr_t>(handle)))
        return false;
    --VirtualUsbDiagnostics::Instance().windows;
    return true;
}

void WindowObject::RemoveWindowsOf(DWORD threadId)
{
    const size_t removed =
        Registry().RemoveIf([threadId](const WindowObject& window) { return window.m_ownerThreadId == threadId; }).size();
    VirtualUsbDiagnostics::Instance().windows -= removed;
}

WindowObject::WindowObject(DWORD ownerThreadId, std::shared_ptr<MessageQueue> queue)
    : m_ownerThreadId(ownerThreadId), m_queue(std::move(queue))
{
}

bool WindowObject::SetSubclass(SUBCLASSPROC procedure, UINT_PTR id, DWORD_PTR referenceData)
{
    if (procedure == nullptr)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    // The same (procedure, id) pair only gets new data and keeps its place in the chain.
    for (Subclass& subclass : m_subclasses) {
        if (subclass.procedure == procedure && subclass.id == id) {
            subclass.referenceData = referenceData;
            return true;
        }
    }
    m_subclasses.push_back({procedure, id, referenceData});
    return true;
}

bool WindowObject::RemoveSubclass(SUBCLASSPROC procedure, UINT_PTR id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = std::find_if(m_subclasses.begin(), m_subclasses.end(), [&](const Subclass& subclass) {
        return subclass.procedure == procedure && subclass.id == id;
    });
    if (found == m_subclasses.end())
        return false;
    m_subclasses.erase(found);
    return true;
}

LRESULT WindowObject::Dispatch(UINT message, WPARAM wParam, LPARAM lParam)
{
    std::vector<Subclass> chain;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Works on a copy, so a procedure may set or remove subclasses during the dispatch without
        // changing the chain being walked.
        chain = m_subclasses;
    }
    if (chain.empty())
        return ClassProcedure(m_handle, message, wParam, lParam);
    // running starts at the newest subclass: with 3 subclasses it is 2.
    t_frames.push_back({m_handle, &chain, chain.size() - 1});
    // The destructor pops the frame on every way out of Dispatch, exceptions included.
    struct PopFrame {
        ~PopFrame() { t_frames.pop_back(); }
    } popFrame;
    const Subclass& last = chain.back();
    return last.procedure(m_handle, message, wParam, lParam, last.id, last.referenceData);
}

LRESULT WindowObject::CallNext(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // A CallNext for a window that is not the innermost dispatch goes straight to the class
    // procedure.
    if (t_frames.empty() || t_frames.back().window != window)
        return ClassProcedure(window, message, wParam, lParam);
    DispatchFrame& frame = t_frames.back();
    if (frame.running == 0)
        return ClassProcedure(window, message, wParam, lParam);
    // With 3 subclasses and running 2, this calls index 1 and leaves running at 1. Its own
    // CallNext calls index 0, and one more CallNext finds 0 and gets the class procedure.
    const Subclass& next = (*frame.chain)[--frame.running];
    const LRESULT result = next.procedure(window, message, wParam, lParam, next.id, next.referenceData);
    // Restoring running lets the same procedure call CallNext again and reach the same next
    // procedure. It goes through back() because a nested Dispatch may have grown t_frames and
    // moved the frame that the reference pointed to.
    ++t_frames.back().running;
    return result;
}

}  // namespace Win32Posix
}  // namespace Platform
}  // namespace Quon
