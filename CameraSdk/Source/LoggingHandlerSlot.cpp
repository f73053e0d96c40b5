#include "LoggingHandlerSlot.h"

#include <utility>

namespace Quon {
namespace CameraSdkC {

namespace {

// The handler calls that the calling thread is running now, innermost first, linked through
// the stack frames of Call. A handler that replaces the handler from inside a call must not
// wait for its own call to end. Only a plain pointer is thread-local, so this still works while
// the process exits.
struct RunningCall {
    const void* m_entry;
    const RunningCall* m_outer;
};

thread_local const RunningCall* t_innermostCall = nullptr;

unsigned CallsOnThisThread(const void* entry)
{
    unsigned count = 0;
    for (const RunningCall* call = t_innermostCall; call; call = call->m_outer) {
        count += call->m_entry == entry ? 1 : 0;
    }
    return count;
}

} // namespace

void LoggingHandlerSlot::Replace(const CameraSdk::SdkLoggingHandler& handler)
{
    std::shared_ptr<Entry> replacement = handler ? std::make_shared<Entry>(handler) : nullptr;
    std::shared_ptr<Entry> old;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        old = std::exchange(m_current, std::move(replacement));
        if (old) {
            const unsigned ownCalls = CallsOnThisThread(old.get());
            m_callEnded.wait(lock, [&] { return old->m_callsRunning == ownCalls; });
        }
    }
    // The last reference to the old handler usually goes here, outside the lock.
}

bool LoggingHandlerSlot::IsSet() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_current != nullptr;
}

void LoggingHandlerSlot::Call(const char* text, CameraSdk::LogMessageLevel level)
{
    std::shared_ptr<Entry> entry;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_current) {
            return;
        }
        entry = m_current;
        ++entry->m_callsRunning;
    }
    const RunningCall call{entry.get(), t_innermostCall};
    t_innermostCall = &call;
    try {
        entry->m_handler(text, level);
    } catch (...) {
    }
    t_innermostCall = call.m_outer;
    EndCall(*entry);
}

void LoggingHandlerSlot::EndCall(Entry& entry)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        --entry.m_callsRunning;
    }
    m_callEnded.notify_all();
}

} // namespace CameraSdkC
} // namespace Quon
