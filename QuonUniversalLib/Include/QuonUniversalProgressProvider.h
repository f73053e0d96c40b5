#pragma once
// The receiver of progress reports: tasks register with a provider and report their changes to it;
// the provider hands each report to its callbacks on the reporting thread, with its callback lock
// held (so a callback must not replace the provider's callbacks). The camera object, the
// image-transfer agent and the programming agent derive from it. The provider owns its callbacks
// but not the tasks in its list; tasks still listed when it is destroyed are detached from it.

#include "QuonPlatformMutex_Win.h"
#include "QuonUniversalFunPtr_Template.h"

#include <cstdint>
#include <functional>
#include <list>

namespace Quon {
namespace Universal {

class ProgressTask;

class ProgressProvider {
public:
    using ProgressHandler = FunctionPtr1<void, const ProgressTask&>;
    using ProgressFunction = std::function<void(const ProgressTask&)>;

    ProgressProvider() = default;
    virtual ~ProgressProvider();
    ProgressProvider(const ProgressProvider&) = delete;
    ProgressProvider& operator=(const ProgressProvider&) = delete;

    // Replaces the handler by a clone of `handler`; an empty one clears it.
    virtual void SetProgressCallback(const ProgressHandler& handler);
    // Replaces the function wrapper.
    virtual void SetProgressCallback(ProgressFunction function);
    // Cancels the first listed task of that kind and id; none found, nothing happens.
    virtual void CancelTask(std::uint32_t kind, std::int32_t id);
    // Hands the task to DispatchProgress.
    virtual void PostProgress(const ProgressTask& task);
    // Calls the handler, then the wrapper; an exception from either is logged and dropped, and the
    // other is still called.
    virtual void DispatchProgress(const ProgressTask& task);

private:
    friend class ProgressTask;

    void AddTask(ProgressTask* task);
    void RemoveTask(ProgressTask* task);

    Platform::Mutex_Win m_callbackLock;
    Platform::Mutex_Win m_taskListLock;
    ProgressHandler m_handler;
    ProgressFunction m_function;
    std::list<ProgressTask*> m_tasks;
};

} // namespace Universal
} // namespace Quon
