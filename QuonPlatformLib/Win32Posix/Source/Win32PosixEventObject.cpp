/*
 * Keeps an event's signalled flag under the waitable object's state lock. Set raises the flag and
 * wakes waiters, Reset clears it, and a waiter that takes an auto-reset event clears it again.
 */
#include "Win32PosixEventObject.h"

namespace Quon {
namespace Platform {
namespace Win32Posix {

EventObject::EventObject(bool manualReset, bool initiallySignalled)
    : m_manualReset(manualReset), m_signalled(initiallySignalled)
{
}

void EventObject::Set()
{
    std::lock_guard<std::mutex> guard(StateLock());
    m_signalled = true;
    WakeWaitersLocked();
}

void EventObject::Reset()
{
    std::lock_guard<std::mutex> guard(StateLock());
    m_signalled = false;
}

bool EventObject::IsSignalledFor(ThreadObject&) { return m_signalled; }

bool EventObject::AcquireFor(ThreadObject&)
{
    if (!m_manualReset)
        m_signalled = false;
    return false;
}

}  // namespace Win32Posix
}  // namespace Platform
}  // namespace Quon
