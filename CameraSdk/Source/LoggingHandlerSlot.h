#pragma once
// LoggingHandlerSlot holds the client's log handler. Library threads call it at any time while
// the client may replace or clear it: a call runs on a shared snapshot outside the slot's lock,
// and a replacement waits until the calls of the old handler on other threads have ended, so
// the old handler is neither destroyed while it runs nor called after the replacement returned.

#include "QuonCameraSdk/SdkLogging.h"

#include <condition_variable>
#include <memory>
#include <mutex>

namespace Quon {
namespace CameraSdkC {

class LoggingHandlerSlot {
public:
    // An empty handler clears the slot. Must not be called while a handler call waits for the
    // calling thread.
    void Replace(const CameraSdk::SdkLoggingHandler& handler);
    bool IsSet() const;
    // Calls the handler when one is set; an exception from it is dropped, so that it cannot
    // unwind through the library thread that logged.
    void Call(const char* text, CameraSdk::LogMessageLevel level);

private:
    struct Entry {
        explicit Entry(const CameraSdk::SdkLoggingHandler& handler) : m_handler(handler) {}
        const CameraSdk::SdkLoggingHandler m_handler;
        unsigned m_callsRunning = 0; // guarded by the slot's mutex
    };

    void EndCall(Entry& entry);

    mutable std::mutex m_mutex;
    std::condition_variable m_callEnded;
    std::shared_ptr<Entry> m_current;
};

} // namespace CameraSdkC
} // namespace Quon
