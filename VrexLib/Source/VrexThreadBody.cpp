#include "VrexThreadBody.h"

#include "QuonUniversalError.h"

namespace Quon {
namespace Vrex {

namespace {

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

} // namespace Vrex
} // namespace Quon
