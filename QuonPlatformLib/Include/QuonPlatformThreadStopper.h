#pragma once
// Stops a worker thread that owns nothing the caller still needs: asks it to stop, warns every
// ten seconds while it does not, then forgets it. Called on the thread itself it only sets the
// stop request, since a thread cannot wait for its own end.

#include "QuonPlatformThread_Win.h"

namespace Quon {
namespace Platform {

class ThreadStopper {
public:
    static void StopAndForget(Thread_Win& thread, const wchar_t* slowStopWarning);
};

} // namespace Platform
} // namespace Quon
