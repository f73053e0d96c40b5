/*
 * Runs a cloned ThreadBody on a thread made by _beginthreadex, with handle, id, body copy and user
 * pointer shared under m_mutex. Start launches the thread suspended, records handle and id, clears
 * the started and stop events and resumes it, then may wait until the body signals started or the
 * thread ends. The thread takes its own copy of the body out under the lock, runs it, and reports
 * a UniversalError or std::exception that escapes. Stop sets the stop event and joins. Terminate
 * and the destructor go through EndThread, which kills a thread still running, waits for it to go
 * and resets all state.
 */
#include "QuonPlatformThread_Win.h"

#include "QuonPlatformGeneral_Win.h"
#include "QuonPlatformHandleWait.h"
#include "QuonPlatformScopedLock.h"
#include "QuonPlatformSyncTuning.h"
#include "QuonPlatformSystemError_Win.h"
#include "QuonPlatformWait.h"
#include "QuonPlatformWindows.h"
#include "QuonUniversalCharString.h"
#include "QuonUniversalEncoding.h"
#include "QuonUniversalFormatString.h"
#include "QuonUniversalInternalError.h"
#include "QuonUniversalLogMsg.h"
#include "QuonUniversalModuleError.h"
#include "QuonUniversalModuleErrorTable.h"
#include "QuonUniversalStandardError.h"
#include "QuonUniversalStdExceptionError.h"

#include <cerrno>
#include <memory>
#include <mutex>

namespace Quon {
namespace Platform {

namespace {

constexpr DWORD kThreadNamingException = 0x406D1388;
// Exit code of a thread that failed or whose body threw, also handed to TerminateThread.
constexpr unsigned kFailedExitCode = 0xFFFFFFFFu;

// The record a debugger reads from the thread-naming exception.
struct ThreadNameInfo {
    DWORD type;         // 0x1000
    LPCSTR name;        // 8-bit name
    DWORD threadId;
    DWORD flags;        // 0
};

#ifdef _WIN32
// Swallows the thread-naming exception once a debugger (if any) has seen it, so that raising it
// without an attached debugger does not end the process.
LONG CALLBACK SwallowThreadNamingException(PEXCEPTION_POINTERS exception)
{
    return exception->ExceptionRecord->ExceptionCode == kThreadNamingException
               ? EXCEPTION_CONTINUE_EXECUTION
               : EXCEPTION_CONTINUE_SEARCH;
}
#endif

// Announces the calling thread's name to a debugger.
void AnnounceThreadName(const Universal::WCharString& name)
{
#ifdef _WIN32
    static std::once_flag handlerInstalled;
    // Installed once per process, before the first raise, so the naming exception never goes
    // unhandled.
    std::call_once(handlerInstalled, [] { AddVectoredExceptionHandler(0, SwallowThreadNamingException); });
#endif
    // The record carries an 8-bit string, so the name is converted to the ANSI code page; it must
    // outlive RaiseException.
    const Universal::CharString ansiName(name.GetString(), Universal::kEncodingAnsi);
    ThreadNameInfo info = {0x1000, ansiName.GetString(), GetCurrentThreadId(), 0};
    // RaiseException takes ULONG_PTR arguments, so the count is the record's size in pointer-sized
    // words.
    RaiseException(kThreadNamingException, 0, sizeof(info) / sizeof(ULONG_PTR),
                   reinterpret_cast<const ULONG_PTR*>(&info));
}

// Only the seven Windows priorities are set as they are; anything else is normal.
int ToWindowsPriority(std::int32_t priority)
{
    switch (priority) {
    case kThreadPriorityIdle:
    case kThreadPriorityLowest:
    case kThreadPriorityBelowNormal:
    case kThreadPriorityAboveNormal:
    case kThreadPriorityHighest:
    case kThreadPriorityTimeCritical:
        return priority;
    default:
        return kThreadPriorityNormal;
    }
}

// Maps a priority read from the system onto the known levels: at or above time-critical or highest
// folds to that level, below lowest folds to idle, and values in between pass unchanged.
std::int32_t FoldPriority(int priority)
{
    if (priority >= kThreadPriorityTimeCritical)
        return kThreadPriorityTimeCritical;
    if (priority >= kThreadPriorityHighest)
        return kThreadPriorityHighest;
    if (priority < kThreadPriorityLowest)
        return kThreadPriorityIdle;
    return priority;
}

void LogStopTimeout(std::uint32_t id, const Universal::WCharString& name)
{
    Universal::LogInfo(L"Timeout while waiting for thread %u (0x%x) to stop [%ls]", id, id, name.GetString());
}

void ApplyPriority(HANDLE thread, std::int32_t priority)
{
    // A failed set is logged, not thrown; the thread keeps its old priority.
    if (!SetThreadPriority(thread, ToWindowsPriority(priority)))
        Universal::LogSystemError(GetLastError(), L"SetThreadPriority");
}

std::int32_t ReadPriority(HANDLE thread)
{
    const int priority = GetThreadPriority(thread);
    // A failed read is logged, and its error value still goes through FoldPriority like any other.
    if (priority == THREAD_PRIORITY_ERROR_RETURN)
        Universal::LogSystemError(GetLastError(), L"GetThreadPriority");
    return FoldPriority(priority);
}

} // namespace

// Entry point handed to _beginthreadex; it forwards to RunThread, whose result becomes the
// thread's exit code.
struct Thread_Win::Launcher {
    static unsigned __stdcall ThreadProc(void* parameter)
    {
        Thread_Win* const thread = static_cast<Thread_Win*>(parameter);
        if (thread == nullptr) {
            Universal::LogInternalError(L"Thread not started (object is NULL)", QUON_SOURCE_LOCATION);
            return kFailedExitCode;
        }
        return thread->RunThread();
    }
};

// An object that was never started reads as started and stopped, so waits on either event do not
// block.
Thread_Win::Thread_Win(const wchar_t* name) : m_name(name)
{
    m_started.Set();
    m_stop.Set();
}

Thread_Win::~Thread_Win()
{
    EndThread(true);
}

// A handle is held until Terminate or the destructor releases it, even after the thread has ended,
// so Start on such an object throws.
void Thread_Win::Start(const ThreadBody* body, void* user, std::uint32_t timeoutMs)
{
    {
        const ScopedLock lock(m_mutex);
        if (m_hThread != nullptr)
            Universal::ThrowInternalError(Universal::ModuleError(Universal::kErrorAlreadyInitialized),
                                          QUON_SOURCE_LOCATION, L"Thread %u (0x%x) [%ls]", m_id, m_id,
                                          m_name.GetString());
        // Replaced only when a different pointer is passed; an empty or null body is stored as
        // null.
        if (body != m_pBody) {
            delete m_pBody;
            m_pBody = body != nullptr && !body->IsEmpty() ? body->Clone() : nullptr;
        }
        m_pUser = user;
        try {
            // Launched while m_mutex is held: the new thread's Run takes the same lock, so it
            // cannot read the body before Start has stored it and Launch has set handle and id.
            Launch();
        } catch (...) {
            Terminate();
            throw;
        }
    }
    // A time-out of 0 returns at once without waiting for the start.
    if (timeoutMs == 0)
        return;
    try {
        // The thread counts as started when the body says so or when it has ended already.
        BaseWaitObject* const startedOrEnded[] = {this, &m_started};
        if (!WaitMultiple(nullptr, 2, startedOrEnded, false, timeoutMs))
            Universal::LogAndThrowModuleError(Universal::ModuleError(Universal::kErrorThreadStartTimeout),
                                              L"Thread %u (0x%x) [%ls]", m_id, m_id, m_name.GetString());
    } catch (...) {
        // A start that timed out, or a failed wait, kills the thread before the error leaves
        // Start.
        Terminate();
        throw;
    }
}

void Thread_Win::Launch()
{
    // Both error slots are cleared first, so after a failure no leftover value passes for this
    // call's: the Windows error if one is set, otherwise errno.
    SetLastError(ERROR_SUCCESS);
    errno = 0;
    unsigned id = 0;
    // Created suspended, so handle, id and events are in place before the thread runs a single
    // line.
    const uintptr_t handle = _beginthreadex(nullptr, 0, &Launcher::ThreadProc, this, CREATE_SUSPENDED, &id);
    if (handle == 0) {
        const DWORD lastError = GetLastError();
        if (lastError != ERROR_SUCCESS)
            LogAndThrowSystemError(SystemError_Win(lastError), L"_beginthreadex");
        Universal::LogAndThrowStandardError(Universal::StandardError(static_cast<std::uint32_t>(errno), nullptr),
                                            L"_beginthreadex");
    }
    m_hThread = reinterpret_cast<HANDLE>(handle);
    m_id = id;
    // Cleared only now, so a failed launch leaves the object reading as started and stopped.
    m_started.Reset();
    m_stop.Reset();
    // A failed resume throws out of Launch; Start's catch then terminates the suspended thread.
    if (ResumeThread(m_hThread) == static_cast<DWORD>(-1))
        LogAndThrowSystemError(SystemError_Win(GetLastError()), L"ResumeThread");
}

// Runs on the new thread: logs start and exit with the thread's id and names it for a debugger. An
// escaping UniversalError or std::exception becomes an internal-error report and exit code
// 0xFFFFFFFF; other exceptions are not caught here.
unsigned Thread_Win::RunThread()
{
    // The object may be destroyed by the body itself (the destructor then only logs): after Run
    // nothing of it is touched.
    const Universal::WCharString name(m_name);
    const DWORD id = GetCurrentThreadId();
    Universal::LogInfo(L"Thread %u (0x%x) started [%ls]", id, id, name.GetString());
    if (!name.IsEmpty())
        AnnounceThreadName(name);

    unsigned exitCode = 0;
    const wchar_t* const unhandled = L"Unhandled exception returned by thread %u (0x%x) [%ls]";
    try {
        Run();
    } catch (const Universal::UniversalError& error) {
        const Universal::ModuleError report(Universal::kErrorUnexpectedException,
                                            Universal::FormatErrorText(error, nullptr).GetString());
        Universal::ReportInternalError(report, QUON_SOURCE_LOCATION, unhandled, id, id, name.GetString());
        exitCode = kFailedExitCode;
    } catch (const std::exception& exception) {
        const Universal::ModuleError report(Universal::kErrorUnexpectedException,
                                            Universal::StdExceptionError(exception).GetDescription().GetString());
        Universal::ReportInternalError(report, QUON_SOURCE_LOCATION, unhandled, id, id, name.GetString());
        exitCode = kFailedExitCode;
    }
    Universal::LogInfo(L"Thread %u (0x%x) exited [%ls]", id, id, name.GetString());
    return exitCode;
}

void Thread_Win::Run()
{
    // Takes a clone of the body and the user pointer under the lock and clears both, so the body
    // runs outside the lock and a later Start or EndThread can free the held copy without touching
    // the running one.
    std::unique_ptr<ThreadBody> body;
    void* user = nullptr;
    {
        const ScopedLock lock(m_mutex);
        if (m_pBody != nullptr && !m_pBody->IsEmpty())
            body.reset(m_pBody->Clone());
        user = m_pUser;
        delete m_pBody;
        m_pBody = nullptr;
        m_pUser = nullptr;
    }
    if (body != nullptr && !body->IsEmpty())
        body->Invoke(*this, user);
}

void Thread_Win::Terminate()
{
    EndThread(false);
}

// Shared by Terminate and the destructor; does nothing without a handle. Called from another
// thread, it kills a thread still running and waits for it, then closes the handle and resets all
// state. Called from the thread itself, nothing is killed: a Terminate ends the calling thread
// with exit code 0 once the lock is released, while the destructor only logs.
void Thread_Win::EndThread(bool fromDestructor)
{
    bool endCallingThread = false;
    {
        const ScopedLock lock(m_mutex);
        if (m_hThread == nullptr)
            return;
        const bool calledByThread = m_id == GetCurrentThreadId();
        // A zero wait only tests the handle: WAIT_TIMEOUT means the thread is still running.
        if (!calledByThread && WaitForSingleObject(m_hThread, 0) == WAIT_TIMEOUT) {
            Universal::LogWarning(L"Terminating thread %u (0x%x) [%ls]", m_id, m_id, m_name.GetString());
            if (!::TerminateThread(m_hThread, kFailedExitCode))
                ReportLastSystemError(L"TerminateThread", QUON_SOURCE_LOCATION);
            // The body may use this object (and its owner's) until the thread is gone, and where
            // a killed thread ends only at its next wait (Linux) that can take any time: the
            // object is never freed under a live thread, so this waits on without limit,
            // warning after each interval (10 s).
            while (Detail::WaitOnHandle(m_hThread, Detail::GetDeadlockWarningMs()) == Detail::kWaitTimedOut)
                LogStopTimeout(m_id, m_name);
        }
        if (calledByThread && fromDestructor)
            Universal::LogInfo(L"Thread deconstructor called inside own thread %u (0x%x) [%ls]", m_id, m_id,
                               m_name.GetString());
        if (!CloseHandle(m_hThread))
            ReportLastSystemError(L"CloseHandle", QUON_SOURCE_LOCATION);
        m_hThread = nullptr;
        m_id = 0;
        m_pUser = nullptr;
        // Back to the state of an unstarted object: started and stop read as set again, so anyone
        // waiting on them wakes.
        m_started.Set();
        m_stop.Set();
        delete m_pBody;
        m_pBody = nullptr;
        endCallingThread = calledByThread && !fromDestructor;
    }
    // _endthreadex does not return, so it runs after the lock's scope has ended, leaving m_mutex
    // unlocked.
    if (endCallingThread)
        _endthreadex(0);
}

// Waits up to timeoutMs for the thread to end, outside the lock. True when it ended, when no
// thread is held, or when called from the thread itself, which cannot wait on its own end. A zero
// time-out only tests and logs nothing.
bool Thread_Win::Join(std::uint32_t timeoutMs)
{
    HANDLE handle = nullptr;
    std::uint32_t id = 0;
    {
        const ScopedLock lock(m_mutex);
        if (m_hThread == nullptr || m_id == GetCurrentThreadId())
            return true;
        handle = m_hThread;
        id = m_id;
    }
    const Detail::EnumWaitOutcome outcome = Detail::WaitOnHandle(handle, timeoutMs);
    if (outcome == Detail::kWaitTimedOut && timeoutMs != 0)
        LogStopTimeout(id, m_name);
    return outcome == Detail::kWaitSignalled;
}

// Sets the stop event for the body to notice and waits for the end; the thread is never killed
// here, and the result is true when no thread is held.
bool Thread_Win::Stop(std::uint32_t timeoutMs)
{
    {
        const ScopedLock lock(m_mutex);
        if (m_hThread == nullptr)
            return true;
    }
    m_stop.Set();
    return Join(timeoutMs);
}

bool Thread_Win::IsCurrentThread()
{
    const ScopedLock lock(m_mutex);
    return m_hThread != nullptr && m_id == GetCurrentThreadId();
}

// True only while a handle is held and the thread has not ended; a finished but unreleased thread
// reads as not running.
bool Thread_Win::IsRunning()
{
    const ScopedLock lock(m_mutex);
    return m_hThread != nullptr && Detail::WaitOnHandle(m_hThread, 0) == Detail::kWaitTimedOut;
}

void Thread_Win::SetPriority(std::int32_t priority)
{
    const ScopedLock lock(m_mutex);
    if (m_hThread != nullptr)
        ApplyPriority(m_hThread, priority);
}

std::int32_t Thread_Win::GetPriority()
{
    const ScopedLock lock(m_mutex);
    // Normal when no thread is held.
    return m_hThread != nullptr ? ReadPriority(m_hThread) : kThreadPriorityNormal;
}

void* Thread_Win::GetHandle() const
{
    const ScopedLock lock(m_mutex);
    return m_hThread;
}

std::int32_t Thread_Win::GetCurrentThreadPriority()
{
    // GetCurrentThread gives a pseudo-handle that always means the calling thread, so these two
    // act on whoever calls them.
    return ReadPriority(GetCurrentThread());
}

void Thread_Win::SetCurrentThreadPriority(std::int32_t priority)
{
    ApplyPriority(GetCurrentThread(), priority);
}

void NameCurrentThread(const wchar_t* name)
{
    // Names the calling thread for a debugger, the same announcement RunThread makes for the
    // threads it starts.
    AnnounceThreadName(Universal::WCharString(name));
}

} // namespace Platform
} // namespace Quon
