/*
 * Stops a thread by asking it to end and warning after every 10 s it has not, then releases its
 * handle; called on the thread itself, it only signals stop.
 */
#include "QuonPlatformThreadStopper.h"

#include "QuonUniversalLogMsg.h"

namespace Quon {
namespace Platform {

namespace {
const std::uint32_t kStopWaitMs = 10000;
}

void ThreadStopper::StopAndForget(Thread_Win& thread, const wchar_t* slowStopWarning)
{
    if (thread.IsCurrentThread()) {
        thread.GetStopEvent().Set();
        return;
    }
    while (!thread.Stop(kStopWaitMs))
        Quon::Universal::LogWarning(L"%ls", slowStopWarning);
    thread.Terminate();
}

} // namespace Platform
} // namespace Quon
