#pragma once
// Win32Posix internal: the record of one thread, and its kernel object (signalled once the
// thread has ended). Threads started by _beginthreadex get theirs at creation; any other thread
// that calls into this layer (the main thread, std::thread, ...) gets one on first use. The
// record knows the thread's small id, its Waiter, the mutexes it owns (to abandon them when it
// ends), its name, priority, suspend count and exit code.
//
// Lifetime: the running thread holds a reference to its own record until it has ended (after
// the C++ thread_local destructors of the thread have run), handles hold the others.

#include "Win32PosixKernel.h"
#include "Win32PosixWaitableObject.h"
#include "Win32PosixWaiter.h"

#include <pthread.h>
#include <sys/types.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Quon {
namespace Platform {
namespace Win32Posix {

class MutexObject;

class ThreadObject : public WaitableObject {
public:
    using StartRoutine = unsigned (*)(void*);

    // Use Start() or Current(); public only for std::make_shared.
    ThreadObject(StartRoutine startRoutine, void* argument, bool suspended);
    ~ThreadObject() override;

    // The calling thread's record (created on first use).
    static ThreadObject& Current();

    // A thread of this process by id, or null when it is unknown or its record is gone.
    static std::shared_ptr<ThreadObject> FindById(DWORD id);

    // Starts a thread running `startRoutine(argument)`, held before it runs while `suspended`.
    // On failure returns null with errno set (EAGAIN, EINVAL).
    static std::shared_ptr<ThreadObject> Start(StartRoutine startRoutine, void* argument,
                                               size_t stackSize, bool suspended);

    // Ends the calling thread with `exitCode`: unwinds when the thread was started here, else
    // exits the Linux thread.
    [[noreturn]] static void ExitCurrent(DWORD exitCode);

    DWORD Id() const { return m_id; }
    Waiter& GetWaiter() { return m_waiter; }

    // Decrements the suspend count; returns the previous count.
    DWORD Resume();

    // Asks the thread to leave at its next wait with `exitCode`. False when the thread was not
    // started by _beginthreadex (it cannot be unwound).
    bool RequestTermination(DWORD exitCode);

    // STILL_ACTIVE until the thread has ended.
    DWORD ExitCode() const;

    void SetPriority(int priority);
    int Priority() const;

    // The full name; the Linux thread name gets its first 15 bytes.
    void SetName(const std::wstring& name);
    std::wstring Name() const;

    void AddOwnedMutex(const std::shared_ptr<MutexObject>& mutex);
    void RemoveOwnedMutex(const MutexObject* mutex);

    bool IsSignalledFor(ThreadObject& thread) override;
    bool AcquireFor(ThreadObject& thread) override;

private:
    static void* RunStartedThread(void* record);
    static void OnOsThreadExit(void* record);
    static void Register(const std::shared_ptr<ThreadObject>& record);
    static pthread_key_t ExitKey();

    // Binds the calling Linux thread to this record.
    void AttachToCallingThread(std::shared_ptr<ThreadObject> self);
    // The thread has ended: abandons its mutexes and signals the object.
    void Finish();
    void ApplyOsNameLocked();
    void ApplyOsPriorityLocked();

    const DWORD m_id;
    const StartRoutine m_startRoutine;  // null for threads not started here
    void* const m_argument;
    Waiter m_waiter;

    mutable std::mutex m_lock;  // guards the fields below (not the state lock)
    std::condition_variable m_resumed;
    DWORD m_suspendCount;
    bool m_exitRequested = false;  // TerminateThread or _endthreadex: m_requestedExitCode wins
    DWORD m_requestedExitCode = 0;
    DWORD m_returnedExitCode = 0;  // what the start routine returned
    DWORD m_exitCode = STILL_ACTIVE;  // published when the thread has ended
    bool m_osThreadRunning = false;
    pthread_t m_osThread{};
    pid_t m_osThreadId = 0;
    int m_priority = 0;
    std::wstring m_name;
    std::vector<std::weak_ptr<MutexObject>> m_ownedMutexes;
    std::shared_ptr<ThreadObject> m_selfWhileRunning;

    bool m_ended = false;  // guarded by the state lock
};

}  // namespace Win32Posix
}  // namespace Platform
}  // namespace Quon
