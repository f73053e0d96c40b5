#pragma once
// How the protocol threads end on an error: the error goes to the owner's error dispatcher (a
// standard exception wrapped as StdExceptionError) and is logged as an unexpected exception in
// the thread, instead of leaving the thread. A receive thread first tells the camera's errors
// from its own: what the camera sent that cannot be read costs the channel's connection, not
// the thread, and is logged as the camera's doing.

#include "QuonPlatformThread_Win.h"
#include "QuonUniversalErrorDispatcher.h"

#include <functional>

namespace Quon {
namespace Vrex {

// Runs `body`; an exception of the error family or a standard exception is posted to `owner`
// and logged with the thread's name, and the function returns.
void RunThreadBody(Universal::ErrorDispatcher& owner, Platform::Thread_Win& thread, const std::function<void()>& body);

// Runs a receive thread's reading of the camera's messages (`read`). A module error out of it is
// the camera's doing (bytes that no message can have, a message the camera stopped sending
// halfway; an error of the library's own has logged its internal-error line where it was
// thrown) and leaves the channel at no known message boundary: it is logged as the camera's
// error, "<prefix>malformed message from the camera; <reopening>.", posted to `owner`, and the
// function returns as after a failed read, for the caller to open the channel again. Any other
// error is thrown on.
void ReadCameraMessages(Universal::ErrorDispatcher& owner, const wchar_t* channelPrefix, const wchar_t* reopening,
                        const std::function<void()>& read);

} // namespace Vrex
} // namespace Quon
