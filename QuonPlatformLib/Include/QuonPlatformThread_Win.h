#pragma once
// The named worker thread of the libraries, over a C-runtime thread. It is created suspended,
// announces its name to an attached debugger, logs its start and exit, runs its body once, and is
// signalled (as a wait object) when it has ended. Bodies are loops that wait on the stop event
// beside their own work and return when it is set; owners Stop and Join before destroying the
// object, whose destructor otherwise terminates the thread.
//
// The object owns the thread handle and the body's clone. Its mutex guards handle, id, body and
// user pointer and is never held while waiting for the thread, so a body may call its own
// thread's operations.
//
// On Linux, termination of another thread is cooperative (see Win32Posix): the thread ends at its
// next wait, and its handle is signalled only then. Terminate (and so the destructor) waits for
// that without limit, logging a line every 10 s, so that a killed body never uses a freed object.

#include "QuonPlatformBaseThread.h"
#include "QuonPlatformEventCondition_Win.h"
#include "QuonPlatformMutex_Win.h"

namespace Quon {
namespace Platform {

class Thread_Win : public BaseThread, public BaseWinHandle {
public:
    // A thread object that was never started reports IsStarted and IsStopRequested as true.
    explicit Thread_Win(const wchar_t* name);
    ~Thread_Win() override;
    Thread_Win(const Thread_Win&) = delete;
    Thread_Win& operator=(const Thread_Win&) = delete;

    // Refuses (ModuleError 0x65006A) while a handle exists, even of an ended thread: Terminate
    // first. A started wait that times out throws ModuleError 0x670065 after terminating.
    void Start(const ThreadBody* body, void* user, std::uint32_t timeoutMs) override;
    // From another thread: kills a running thread, closes the handle and forgets the thread.
    // From the thread itself: forgets it and ends the calling thread at once.
    void Terminate() override;
    bool Join(std::uint32_t timeoutMs) override;
    bool Stop(std::uint32_t timeoutMs) override;
    BaseEventCondition& GetStartedEvent() override { return m_started; }
    BaseEventCondition& GetStopEvent() override { return m_stop; }
    bool IsCurrentThread() override;
    bool IsRunning() override;
    bool IsStarted() override { return m_started.IsSet(); }
    bool IsStopRequested() override { return m_stop.IsSet(); }
    // Values other than the seven Windows priorities set normal priority. Without a thread there
    // is nothing to set, and the priority reads as normal.
    void SetPriority(std::int32_t priority) override;
    std::int32_t GetPriority() override;
    const Universal::WCharString& GetName() const override { return m_name; }
    void* GetHandle() const override;

    // Runs the body once on the calling thread; the stored body is used up.
    virtual void Run();

    // The calling thread's priority, folded onto the seven values, and setting it.
    static std::int32_t GetCurrentThreadPriority();
    static void SetCurrentThreadPriority(std::int32_t priority);

private:
    // Holds the procedure that the new thread runs.
    struct Launcher;
    friend struct Launcher;

    // Creates the suspended thread and resumes it; called with the mutex held.
    void Launch();
    unsigned RunThread();
    void EndThread(bool fromDestructor);

    Universal::WCharString m_name;
    ThreadBody* m_pBody = nullptr;
    void* m_pUser = nullptr;
    void* m_hThread = nullptr;
    std::uint32_t m_id = 0;
    mutable Mutex_Win m_mutex;
    EventCondition_Win m_started;
    EventCondition_Win m_stop;
};

// Names the calling thread for debuggers and the system's list of threads, as Thread_Win names
// its own: for a thread that the libraries start by other means.
void NameCurrentThread(const wchar_t* name);

} // namespace Platform
} // namespace Quon
