#pragma once
// A deadline for work whose waits a camera controls: once armed, a thread of its own runs an
// action when the time passes before the owner disarms it. The camera object uses it to end its
// links when a camera takes too long (to be enumerated, to close its channels), which ends every
// wait on those links at once, whatever each one waits for.
//
// The action runs on the deadline's thread, beside whatever the owner does meanwhile, so it must
// be safe there; it must not throw. Disarm returns only once the thread has ended, so the action
// never outlives the scope that armed it and never runs after Disarm. The destructor disarms.
// Owned and used by one thread.

#include "QuonPlatformThread_Win.h"

#include <atomic>
#include <cstdint>
#include <functional>

namespace Quon {
namespace Vrex {

class DeadlineAction {
public:
    // The thread gets `threadName`; nothing starts until Arm.
    explicit DeadlineAction(const wchar_t* threadName);
    ~DeadlineAction();
    DeadlineAction(const DeadlineAction&) = delete;
    DeadlineAction& operator=(const DeadlineAction&) = delete;

    // Starts the thread, which runs `action` once `timeoutMs` have passed (at once for 0) unless
    // Disarm comes first. Arming an armed deadline disarms it first.
    void Arm(std::uint32_t timeoutMs, std::function<void()> action);
    // Ends the thread, after the action when it is under way. True when the action ran since the
    // last Arm; false when the deadline was never armed.
    bool Disarm();

private:
    void Run(Platform::Thread_Win& thread, void* user);

    Platform::Thread_Win m_thread;
    std::uint32_t m_timeoutMs = 0;
    std::function<void()> m_action;
    std::atomic<bool> m_passed{false};
};

} // namespace Vrex
} // namespace Quon
