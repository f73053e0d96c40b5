/*
 * Runs an action on its own thread once a timeout passes, unless it is disarmed first. Arm starts
 * the thread with the timeout and action. Run waits on the thread's stop event and, on timeout,
 * marks the deadline passed and calls the action. Disarm stops the thread and reports whether that
 * happened.
 */
#include "VrexDeadlineAction.h"

#include "QuonPlatformThreadStopper.h"
#include "QuonUniversalFormatString.h"
#include "QuonUniversalMemberFunctionObject.h"
#include "VrexWaitForFirst.h"

#include <utility>

namespace Quon {
namespace Vrex {

DeadlineAction::DeadlineAction(const wchar_t* threadName) : m_thread(threadName) {}

DeadlineAction::~DeadlineAction()
{
    Disarm();
}

void DeadlineAction::Arm(std::uint32_t timeoutMs, std::function<void()> action)
{
    // Ends any earlier arming first, so its thread has stopped before the fields it reads are
    // replaced.
    Disarm();
    m_timeoutMs = timeoutMs;
    m_action = std::move(action);
    m_passed = false;
    const Universal::MemberFunctionObject2<DeadlineAction, void, Platform::Thread_Win&, void*> body(
        this, &DeadlineAction::Run);
    m_thread.Start(&body, nullptr, Platform::kInfiniteTimeout);
}

bool DeadlineAction::Disarm()
{
    const Universal::FormatString slowStop(L"%ls taking an unexpectedly long time to stop.",
                                           m_thread.GetName().GetString());
    Platform::ThreadStopper::StopAndForget(m_thread, slowStop.GetString());
    m_action = nullptr;
    return m_passed;
}

void DeadlineAction::Run(Platform::Thread_Win& thread, void*)
{
    thread.GetStartedEvent().Set();
    Platform::BaseWaitObject* const objects[] = {&thread.GetStopEvent()};
    // Any result other than a timeout means the stop event was set, so the action is skipped.
    if (WaitForFirst(objects, 1, m_timeoutMs) != kWaitTimedOut)
        return;
    m_passed = true;
    m_action();
}

} // namespace Vrex
} // namespace Quon
