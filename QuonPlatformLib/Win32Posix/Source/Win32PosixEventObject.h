#pragma once
// Win32Posix internal: an event (CreateEventW). A manual-reset event stays signalled until
// Reset and releases every waiter; an auto-reset event releases one waiter and clears itself.
// Other parts of this layer signal events directly (OVERLAPPED completion) through Set().

#include "Win32PosixWaitableObject.h"

namespace Quon {
namespace Platform {
namespace Win32Posix {

class EventObject : public WaitableObject {
public:
    EventObject(bool manualReset, bool initiallySignalled);

    void Set();
    void Reset();

    bool IsSignalledFor(ThreadObject& thread) override;
    bool AcquireFor(ThreadObject& thread) override;

private:
    const bool m_manualReset;
    bool m_signalled;  // guarded by the state lock
};

}  // namespace Win32Posix
}  // namespace Platform
}  // namespace Quon
