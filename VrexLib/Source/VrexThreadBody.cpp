/*
 * Runs thread bodies and camera-message reads so that their exceptions are posted to an error
 * dispatcher instead of escaping. RunThreadBody turns any UniversalError or standard exception
 * into a posted error plus an internal-error report naming the thread. ReadCameraMessages handles
 * only ModuleError: it logs the error with the channel prefix and the reopening text, then posts
 * it.
 */
#include "VrexThreadBody.h"

#include "QuonUniversalError.h"
#include "QuonUniversalLogMsg.h"

namespace Quon {
namespace Vrex {

namespace {

// The error is posted first; the report that follows names the thread but carries a general
// unexpected-exception error.
void Report(Universal::ErrorDispatcher& owner, Platform::Thread_Win& thread, const Universal::UniversalError& error)
{
    owner.PostError(error);
    Universal::ReportInternalError(Universal::ModuleError(Universal::kErrorUnexpectedException), QUON_SOURCE_LOCATION,
                                   L"Unexpected exception in %ls", thread.GetName().GetString());
}

} // namespace

void RunThreadBody(Universal::ErrorDispatcher& owner, Platform::Thread_Win& thread, const std::function<void()>& body)
{
    try {
        body();
    } catch (const Universal::UniversalError& error) {
        Report(owner, thread, error);
    } catch (const std::exception& exception) {
        Report(owner, thread, Universal::StdExceptionError(exception));
    }
}

void ReadCameraMessages(Universal::ErrorDispatcher& owner, const wchar_t* channelPrefix, const wchar_t* reopening,
                        const std::function<void()>& read)
{
    try {
        read();
    } catch (const Universal::ModuleError& error) {
        Universal::LogUniversalError(error, L"%lsmalformed message from the camera; %ls.", channelPrefix, reopening);
        owner.PostError(error);
    }
}

} // namespace Vrex
} // namespace Quon
