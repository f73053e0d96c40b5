#pragma once
// How the protocol threads end on an error: the error goes to the owner's error dispatcher (a
// standard exception wrapped as StdExceptionError) and is logged as an unexpected exception in
// the thread, instead of leaving the thread.

#include "QuonPlatformThread_Win.h"
#include "QuonUniversalErrorDispatcher.h"

#include <functional>

namespace Quon {
namespace Vrex {

// Runs `body`; an exception of the error family or a standard exception is posted to `owner`
// and logged with the thread's name, and the function returns.
void RunThreadBody(Universal::ErrorDispatcher& owner, Platform::Thread_Win& thread, const std::function<void()>& body);

} // namespace Vrex
} // namespace Quon
