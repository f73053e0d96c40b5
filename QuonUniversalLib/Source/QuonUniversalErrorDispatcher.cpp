/*
 * Holds one error callback and hands each posted error to it on the posting thread, with the mutex
 * held. Replacing the callback therefore waits for a running call to end.
 */
#include "QuonUniversalErrorDispatcher.h"

#include "QuonPlatformScopedLock.h"
#include "QuonUniversalLogMsg.h"
#include "QuonUniversalModuleError.h"
#include "QuonUniversalModuleErrorTable.h"

namespace Quon {
namespace Universal {

void ErrorDispatcher::SetErrorCallback(const ErrorHandler& handler)
{
    const Platform::ScopedLock lock(m_mutex);
    m_handler = handler;
}

void ErrorDispatcher::PostError(const UniversalError& error)
{
    DispatchError(error);
}

void ErrorDispatcher::DispatchError(const UniversalError& error)
{
    const Platform::ScopedLock lock(m_mutex);
    // With no handler set, the error is dropped silently.
    if (m_handler.IsEmpty())
        return;
    try {
        m_handler.Invoke(error);
    } catch (...) {
        // The handler's exception is logged and swallowed, so PostError does not throw because of
        // it.
        LogUniversalError(ModuleError(kErrorUnexpectedException),
                          L"Ignoring exception thrown from error callback.");
    }
}

} // namespace Universal
} // namespace Quon
