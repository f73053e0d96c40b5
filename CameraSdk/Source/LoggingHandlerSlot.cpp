#include "LoggingHandlerSlot.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace Quon {
namespace CameraSdkC {

namespace {
// The handler entries that the calling thread is running now (innermost last). A handler that
// replaces the handler from inside a call must not wait for its own call to end.
thread_local std::vector<const void*> t_runningEntries;
} // namespace

void LoggingHandlerSlot::Replace(const CameraSdk::SdkLoggingHandler& handler)
{
    std::shared_ptr<Entry> replacement = handler ? std::make_shared<Entry>(handler) : nullptr;
    std::shared_ptr<Entry> old;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        old = std::exchange(m_current, std::move(replacement));
        if (old) {
            const auto ownCalls = static_cast<unsigned>(
                std::count(t_runningEntries.begin(), t_runningEntries.end(), old.get()));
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
    try {
        t_runningEntries.push_back(entry.get());
    } catch (...) {
        EndCall(*entry);
        return;
    }
    try {
        entry->m_handler(text, level);
    } catch (...) {
    }
    t_runningEntries.pop_back();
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
