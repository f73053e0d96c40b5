#include "QuonUniversalLogMsgManager.h"

// A Windows build maps this name onto its own message API.
#undef PostMessage

#include "QuonPlatformEventCondition_Win.h"
#include "QuonPlatformGeneral_Win.h"
#include "QuonPlatformMutex_Win.h"
#include "QuonPlatformWait.h"
#include "QuonUniversalFormatString.h"
#include "QuonUniversalInternalError.h"
#include "QuonUniversalLogMsg.h"
#include "QuonUniversalStdExceptionError.h"

#include <algorithm>
#include <iterator>

namespace Quon {
namespace Universal {

namespace {

LogMsgManager* g_pManager = nullptr;

// Created on first use and never destroyed: posts may come from static destructors.
Platform::Mutex_Win& ManagerLock()
{
    static Platform::Mutex_Win* const lock = new Platform::Mutex_Win;
    return *lock;
}

// How long one timed lock of the manager's lock waits before the next.
const std::uint32_t kManagerLockSliceMs = 10000;

// Takes the manager's lock without limit, made of timed locks. An untimed lock posts a deadlock
// warning after 10 s, and that warning is a log line, which would wait for this same lock: one
// more nested wait every 10 s, and each warning posted once the lock is free. Timed locks post
// nothing.
void LockManager()
{
    while (!ManagerLock().Lock(kManagerLockSliceMs)) {
    }
}

// The manager's lock for a scope, taken by LockManager.
class ManagerLockGuard {
public:
    ManagerLockGuard() { LockManager(); }
    ~ManagerLockGuard() { ManagerLock().Unlock(); }
    ManagerLockGuard(const ManagerLockGuard&) = delete;
    ManagerLockGuard& operator=(const ManagerLockGuard&) = delete;
};

// Set (while removers wait) whenever a handler call returns. Kept for the process, like the lock.
Platform::EventCondition_Win& CallEnded()
{
    static Platform::EventCondition_Win* const event = new Platform::EventCondition_Win(false);
    return *event;
}

std::uint32_t g_waitingRemovers = 0;

// "2021-11-30 12:25:32.042 (4711 ) | "
WCharString LineHead()
{
    Platform::TimeRecord now;
    Platform::GetCurrentTime(now, true);
    return WCharString(FormatString(L"%4i-%02i-%02i %02i:%02i:%02i.%03u (%-5llu) | ",
                                    now.calendar.tm_year + 1900, now.calendar.tm_mon + 1,
                                    now.calendar.tm_mday, now.calendar.tm_hour, now.calendar.tm_min,
                                    now.calendar.tm_sec, now.milliseconds,
                                    static_cast<unsigned long long>(Platform::CurrentThreadId()))
                           .GetString());
}

} // namespace

void LogMsgManager::AddHandler(const LogHandler& handler)
{
    const ManagerLockGuard lock;
    try {
        if (g_pManager == nullptr)
            g_pManager = new LogMsgManager;
        if (HandlerEntry* entry = g_pManager->FindEntry(handler))
            entry->removed = false;
        else
            g_pManager->m_entries.push_back(HandlerEntry{handler, false});
    } catch (const std::exception& exception) {
        ThrowInternalError(StdExceptionError(exception), QUON_SOURCE_LOCATION, nullptr);
    }
}

void LogMsgManager::RemoveHandler(const LogHandler& handler)
{
    const ManagerLockGuard lock;
    if (g_pManager == nullptr)
        return;
    HandlerEntry* entry = g_pManager->FindEntry(handler);
    if (entry == nullptr)
        return;
    entry->removed = true;
    if (g_pManager->m_nesting == 0) {
        g_pManager->Purge();
        return;
    }
    g_pManager->m_purgePending = 1;
    WaitForCallsOnOtherThreads(handler);
}

void LogMsgManager::WaitForCallsOnOtherThreads(const LogHandler& handler)
{
    for (;;) {
        const HandlerEntry* const entry = g_pManager != nullptr ? g_pManager->FindEntry(handler) : nullptr;
        if (entry == nullptr)
            return;
        // From inside the handler itself there is nothing to wait for: the caller is still in it,
        // and so is its object. Waiting here could also wait for ever on another thread that is
        // removing the same handler from inside it.
        const std::uint32_t self = Platform::CurrentThreadId();
        bool callsElsewhere = false;
        for (const RunningCall& call : g_pManager->m_runningCalls) {
            if (call.entry != entry)
                continue;
            if (call.threadId == self)
                return;
            callsElsewhere = true;
        }
        if (!callsElsewhere)
            return;
        CallEnded().Reset();
        ++g_waitingRemovers;
        ManagerLock().Unlock();
        Platform::Wait(&CallEnded(), Platform::kInfiniteTimeout);
        LockManager();
        --g_waitingRemovers;
    }
}

void LogMsgManager::PostMessage(EnumLogMsgType type, const wchar_t* text)
{
    WCharString line = LineHead();
    line.Append(text);
    const ManagerLockGuard lock;
    if (g_pManager != nullptr)
        g_pManager->PostMessageIntern(type, line.GetString());
}

void LogMsgManager::PostMessageIntern(EnumLogMsgType type, const wchar_t* line)
{
    const std::uint32_t threadId = Platform::CurrentThreadId();
    ++m_nesting;
    try {
        // The list only grows while a post walks it, so the iterator stays valid without the lock;
        // entries appended meanwhile are reached by the same walk.
        for (auto entry = m_entries.begin(); entry != m_entries.end(); ++entry) {
            if (entry->removed)
                continue;
            m_runningCalls.push_back(RunningCall{&*entry, threadId});
            ManagerLock().Unlock();
            try {
                if (!entry->handler.IsEmpty())
                    entry->handler.Invoke(type, line);
            } catch (...) {
                Platform::DebugOutput(L"Ignoring exception thrown by LogMsgHandler");
            }
            LockManager();
            EndCall(*entry, threadId);
            if (g_waitingRemovers != 0)
                CallEnded().Set();
        }
    } catch (const std::exception& exception) {
        // The remaining handlers miss this line, but the counts stay right.
        Platform::DebugOutput(
            FormatErrorText(StdExceptionError(exception), L"Ignoring exception thrown in PostMessageIntern")
                .GetString());
    }
    if (--m_nesting == 0 && m_purgePending != 0) {
        m_purgePending = 0;
        Purge();
    }
}

void LogMsgManager::EndCall(const HandlerEntry& entry, std::uint32_t threadId)
{
    // Calls on one thread nest, so its innermost call of the entry is the one ending.
    const auto call = std::find_if(m_runningCalls.rbegin(), m_runningCalls.rend(), [&](const RunningCall& running) {
        return running.entry == &entry && running.threadId == threadId;
    });
    if (call != m_runningCalls.rend())
        m_runningCalls.erase(std::next(call).base());
}

LogMsgManager::HandlerEntry* LogMsgManager::FindEntry(const LogHandler& handler)
{
    for (HandlerEntry& entry : m_entries) {
        if (entry.handler == handler)
            return &entry;
    }
    return nullptr;
}

void LogMsgManager::Purge()
{
    m_entries.remove_if([](const HandlerEntry& entry) { return entry.removed; });
    if (m_entries.empty()) {
        g_pManager = nullptr;
        delete this;
    }
}

} // namespace Universal
} // namespace Quon
