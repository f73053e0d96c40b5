#pragma once
// The process-wide log dispatcher. A component posts a line of a kind; the manager stamps it with
// local time and thread id and hands it to every registered handler on the posting thread.
//
// The manager exists from the first AddHandler until a purge leaves its list empty, and can be
// created again any number of times. One recursive lock, created on first use and kept for the
// rest of the process, guards the manager and its list; it is released while a handler runs, so
// handlers may run on several threads at once and may post again. Entries are only flagged as
// removed while a post walks the list, and erased by the last walker to leave. The manager owns
// clones of the handlers; the objects that handlers name are not owned: RemoveHandler returns only
// once no other thread is inside the handler, so its object may be destroyed right after (a
// handler's owner must therefore not hold a lock that the handler takes while removing it).

#include "QuonUniversalFunPtr_Template.h"
#include "QuonUniversalLogMsgType.h"

#include <cstdint>
#include <list>
#include <vector>

namespace Quon {
namespace Universal {

class LogMsgManager {
public:
    using LogHandler = FunctionPtr2<void, EnumLogMsgType, const wchar_t*>;

    // Registers a handler; one that equals a registered handler is registered only once.
    static void AddHandler(const LogHandler& handler);
    // Unregisters a handler equal to `handler`: it gets no further lines, and calls of it on other
    // threads have returned. From inside the handler itself it returns at once.
    static void RemoveHandler(const LogHandler& handler);
    // Builds the line (time and thread head, then `text`) and hands it to every handler. Without a
    // manager the line is dropped.
    static void PostMessage(EnumLogMsgType type, const wchar_t* text);

private:
    struct HandlerEntry {
        LogHandler handler;
        bool removed;
    };
    // A handler call that has not returned yet, and the thread it runs on.
    struct RunningCall {
        const HandlerEntry* entry;
        std::uint32_t threadId;
    };

    LogMsgManager() = default;

    void PostMessageIntern(EnumLogMsgType type, const wchar_t* line);
    HandlerEntry* FindEntry(const LogHandler& handler);
    void Purge();
    static void WaitForCallsOnOtherThreads(const LogHandler& handler);
    void EndCall(const HandlerEntry& entry, std::uint32_t threadId);

    std::list<HandlerEntry> m_entries;
    // Kept here rather than per thread: a thread_local object with a destructor is destroyed at
    // thread exit under the loader lock by some Windows C++ runtimes, and that clean-up can hang
    // or crash when other threads end at the same time.
    std::vector<RunningCall> m_runningCalls;
    std::uint32_t m_nesting = 0;
    std::uint32_t m_purgePending = 0;
};

} // namespace Universal
} // namespace Quon
