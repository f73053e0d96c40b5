#pragma once
// A named worker thread that can be waited on like any wait object (it is signalled once ended).
// Its body receives the thread object and a user pointer; the owner and the body talk through two
// manual-reset events: the started event, which the body sets once it is ready, and the stop
// event, which the owner sets to ask the body to return.

#include "QuonPlatformBaseWaitObject.h"
#include "QuonUniversalFunctionInterface.h"
#include "QuonUniversalWCharString.h"

#include <cstdint>

namespace Quon {
namespace Platform {

class BaseEventCondition;
class Thread_Win;

// A thread body: called once per start with the thread object and the user pointer.
using ThreadBody = Universal::FunctionInterface2<void, Thread_Win&, void*>;

// Thread priorities, the Windows values.
enum EnumThreadPriority : std::int32_t {
    kThreadPriorityIdle = -15,
    kThreadPriorityLowest = -2,
    kThreadPriorityBelowNormal = -1,
    kThreadPriorityNormal = 0,
    kThreadPriorityAboveNormal = 1,
    kThreadPriorityHighest = 2,
    kThreadPriorityTimeCritical = 15,
};

class BaseThread : public BaseWaitObject {
public:
    // Starts the thread running a clone of `body`; with a non-zero time-out waits until the body
    // sets the started event or the thread ends.
    virtual void Start(const ThreadBody* body, void* user, std::uint32_t timeoutMs) = 0;
    // Ends (forcibly, when still running) and forgets the thread.
    virtual void Terminate() = 0;
    // True when the thread has ended (or never existed) within the time-out.
    virtual bool Join(std::uint32_t timeoutMs) = 0;
    // Sets the stop event, then joins.
    virtual bool Stop(std::uint32_t timeoutMs) = 0;
    virtual BaseEventCondition& GetStartedEvent() = 0;
    virtual BaseEventCondition& GetStopEvent() = 0;
    virtual bool IsCurrentThread() = 0;
    virtual bool IsRunning() = 0;
    virtual bool IsStarted() = 0;
    virtual bool IsStopRequested() = 0;
    virtual void SetPriority(std::int32_t priority) = 0;
    virtual std::int32_t GetPriority() = 0;
    virtual const Universal::WCharString& GetName() const = 0;
};

} // namespace Platform
} // namespace Quon
