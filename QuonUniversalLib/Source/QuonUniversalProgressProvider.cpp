/*
 * Keeps a list of ProgressTask pointers, guarded by one lock, and forwards each progress report to
 * up to two callbacks, a handler object and a plain function, guarded by a second lock. Tasks
 * enter and leave the list through their own SetProvider. The list identifies a task by its kind
 * and id rather than by its address. Cancel requests go from the provider to a listed task, while
 * progress goes from a task through PostProgress to the callbacks.
 */
#include "QuonUniversalProgressProvider.h"

#include "QuonPlatformScopedLock.h"
#include "QuonUniversalInternalError.h"
#include "QuonUniversalLogMsg.h"
#include "QuonUniversalModuleError.h"
#include "QuonUniversalModuleErrorTable.h"
#include "QuonUniversalProgressTask.h"
#include "QuonUniversalStdExceptionError.h"

#include <algorithm>

namespace Quon {
namespace Universal {

namespace {

// A listed task counts as the same when its kind and id are equal; the pointers themselves are not
// compared.
bool SameTask(const ProgressTask* listed, std::uint32_t kind, std::uint32_t id)
{
    return listed->GetKind() == kind && listed->GetId() == id;
}

// Calls one progress callback; what it throws is logged and dropped.
template <typename Callback>
void CallGuarded(const Callback& callback, const ProgressTask& task)
{
    try {
        callback(task);
    } catch (...) {
        LogUniversalError(ModuleError(kErrorUnexpectedException),
                          L"Ignoring exception thrown from progress callback.");
    }
}

} // namespace

ProgressProvider::~ProgressProvider()
{
    // Tasks that outlive their provider must not report to it or leave its list later.
    const Platform::ScopedLock lock(m_taskListLock);
    for (ProgressTask* task : m_tasks)
        task->m_pProvider = nullptr;
}

void ProgressProvider::SetProgressCallback(const ProgressHandler& handler)
{
    const Platform::ScopedLock lock(m_callbackLock);
    m_handler = handler;
}

void ProgressProvider::SetProgressCallback(ProgressFunction function)
{
    const Platform::ScopedLock lock(m_callbackLock);
    m_function.swap(function);
}

void ProgressProvider::CancelTask(std::uint32_t kind, std::int32_t id)
{
    const Platform::ScopedLock lock(m_taskListLock);
    try {
        const auto task = std::find_if(m_tasks.begin(), m_tasks.end(), [&](const ProgressTask* listed) {
            // The signed id is reinterpreted as unsigned, so -1 matches a task whose id is
            // 0xFFFFFFFF; a kind and id with no listed task is ignored.
            return SameTask(listed, kind, static_cast<std::uint32_t>(id));
        });
        if (task != m_tasks.end())
            (*task)->Cancel();
    } catch (const std::exception& exception) {
        ThrowInternalError(StdExceptionError(exception), QUON_SOURCE_LOCATION, nullptr);
    }
}

void ProgressProvider::PostProgress(const ProgressTask& task)
{
    DispatchProgress(task);
}

void ProgressProvider::DispatchProgress(const ProgressTask& task)
{
    // The callback lock is held across both calls, so a callback being replaced on another thread
    // waits until the current report has reached both callbacks.
    const Platform::ScopedLock lock(m_callbackLock);
    if (!m_handler.IsEmpty())
        CallGuarded([this](const ProgressTask& reported) { m_handler.Invoke(reported); }, task);
    if (m_function)
        CallGuarded(m_function, task);
}

void ProgressProvider::AddTask(ProgressTask* task)
{
    const Platform::ScopedLock lock(m_taskListLock);
    try {
        const bool listed = std::any_of(m_tasks.begin(), m_tasks.end(), [&](const ProgressTask* other) {
            return SameTask(other, task->GetKind(), task->GetId());
        });
        // A second task with the same kind and id is not listed. A standard exception here is
        // reported rather than thrown, unlike in CancelTask.
        if (!listed)
            m_tasks.push_back(task);
    } catch (const std::exception& exception) {
        ReportInternalError(StdExceptionError(exception), QUON_SOURCE_LOCATION, nullptr);
    }
}

void ProgressProvider::RemoveTask(ProgressTask* task)
{
    const Platform::ScopedLock lock(m_taskListLock);
    // Only the first match is erased; a task that is not listed is ignored.
    const auto listed = std::find_if(m_tasks.begin(), m_tasks.end(), [&](const ProgressTask* other) {
        return SameTask(other, task->GetKind(), task->GetId());
    });
    if (listed != m_tasks.end())
        m_tasks.erase(listed);
}

} // namespace Universal
} // namespace Quon
