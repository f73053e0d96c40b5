#pragma once
// The base through which the camera object, its channel transports, channels and agents hand
// errors to one registered callback. The callback is set and called under the dispatcher's own
// mutex, on the thread that posts the error, so it must not set the dispatcher's callback again.
// The dispatcher owns a clone of the callback; the object the callback names is not owned.

#include "QuonPlatformMutex_Win.h"
#include "QuonUniversalFunPtr_Template.h"
#include "QuonUniversalUniversalError.h"

namespace Quon {
namespace Universal {

class ErrorDispatcher {
public:
    using ErrorHandler = FunctionPtr1<void, const UniversalError&>;

    ErrorDispatcher() = default;
    virtual ~ErrorDispatcher() = default;
    ErrorDispatcher(const ErrorDispatcher&) = delete;
    ErrorDispatcher& operator=(const ErrorDispatcher&) = delete;

    // Replaces the callback by a clone of `handler`; an empty one clears it.
    virtual void SetErrorCallback(const ErrorHandler& handler);
    // Hands the error to DispatchError.
    virtual void PostError(const UniversalError& error);
    // Calls the callback, if any; an exception from it is logged and dropped.
    virtual void DispatchError(const UniversalError& error);

private:
    Platform::Mutex_Win m_mutex;
    ErrorHandler m_handler;
};

} // namespace Universal
} // namespace Quon
