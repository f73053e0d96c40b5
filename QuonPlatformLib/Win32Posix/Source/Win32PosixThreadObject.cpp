/*
 * Keeps one record per thread, maps Windows-style thread calls onto pthreads, and signals the
 * record as a waitable object once the thread has ended. Start registers a record and hands a
 * heap-held reference to RunStartedThread. That function binds the record to the new thread, waits
 * out any suspension, runs the start routine and catches ThreadExitUnwind. Threads not started
 * here get a record lazily through Current. Each bound thread stores its record in a pthread key
 * whose destructor, OnOsThreadExit, calls Finish to publish the exit code, abandon owned mutexes
 * and wake waiters; m_lock guards per-record state, while m_ended sits under the separate state
 * lock.
 */
#include "Win32PosixThreadObject.h"

#include "Win32PosixMutexObject.h"
#include "Win32PosixThreadExitUnwind.h"
#include "Win32PosixUtf8.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <unordered_map>

namespace Quon {
namespace Platform {
namespace Win32Posix {

namespace {
// Linux keeps 15 bytes of a thread name (plus the terminator).
constexpr size_t kOsThreadNameBytes = 15;

// Maps ids to weak references, so the registry never keeps a record alive; each record's
// destructor erases its own entry.
struct ThreadRegistry {
    std::mutex lock;
    std::unordered_map<DWORD, std::weak_ptr<ThreadObject>> byId;
};

ThreadRegistry& Registry()
{
    // Never destroyed: threads may end while the process exits.
    static ThreadRegistry* const registry = new ThreadRegistry();
    return *registry;
}

// Ids start at 1 and only grow; relaxed ordering is enough because only uniqueness matters.
DWORD NextThreadId()
{
    static std::atomic<DWORD> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

// Set by AttachToCallingThread and cleared by OnOsThreadExit; null on a thread that has no record
// yet.
thread_local ThreadObject* t_current = nullptr;

// The nice value that stands for a Windows thread priority.
int NiceValueFor(int priority)
{
    // THREAD_PRIORITY_NORMAL and any value not listed map to nice 0; for example
    // THREAD_PRIORITY_LOWEST gives nice 10.
    switch (priority) {
    case THREAD_PRIORITY_IDLE: return 19;
    case THREAD_PRIORITY_LOWEST: return 10;
    case THREAD_PRIORITY_BELOW_NORMAL: return 5;
    case THREAD_PRIORITY_ABOVE_NORMAL: return -5;
    case THREAD_PRIORITY_HIGHEST: return -10;
    case THREAD_PRIORITY_TIME_CRITICAL: return -20;
    default: return 0;
    }
}
}  // namespace

ThreadObject::ThreadObject(StartRoutine startRoutine, void* argument, bool suspended)
    : m_id(NextThreadId()),
      m_startRoutine(startRoutine),
      m_argument(argument),
      m_waiter(*this),
      m_suspendCount(suspended ? 1 : 0)
{
}

ThreadObject::~ThreadObject()
{
    // An entry whose count has reached zero but is not yet erased makes FindById's lock() return
    // null, so a lookup never revives a dying record.
    ThreadRegistry& registry = Registry();
    std::lock_guard<std::mutex> guard(registry.lock);
    registry.byId.erase(m_id);
}

pthread_key_t ThreadObject::ExitKey()
{
    // The key's destructor runs after the thread's C++ thread_local destructors, so the thread
    // counts as ended only once nothing of it runs any more.
    static const pthread_key_t key = [] {
        pthread_key_t created;
        // Created once, on first use, for the whole process; the key is never deleted.
        pthread_key_create(&created, &ThreadObject::OnOsThreadExit);
        return created;
    }();
    return key;
}

void ThreadObject::Register(const std::shared_ptr<ThreadObject>& record)
{
    ThreadRegistry& registry = Registry();
    std::lock_guard<std::mutex> guard(registry.lock);
    registry.byId[record->m_id] = record;
}

ThreadObject& ThreadObject::Current()
{
    if (t_current != nullptr)
        return *t_current;
    // A thread not started by Start (main thread, std::thread, ...) gets a record with no start
    // routine on its first call, registered before binding so FindById sees it.
    auto record = std::make_shared<ThreadObject>(nullptr, nullptr, false);
    Register(record);
    record->AttachToCallingThread(record);
    return *record;
}

std::shared_ptr<ThreadObject> ThreadObject::FindById(DWORD id)
{
    ThreadRegistry& registry = Registry();
    std::lock_guard<std::mutex> guard(registry.lock);
    auto found = registry.byId.find(id);
    return found == registry.byId.end() ? nullptr : found->second.lock();
}

std::shared_ptr<ThreadObject> ThreadObject::Start(StartRoutine startRoutine, void* argument,
                                                  size_t stackSize, bool suspended)
{
    // A null routine fails like a bad argument, before any record is registered.
    if (startRoutine == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    auto record = std::make_shared<ThreadObject>(startRoutine, argument, suspended);
    // Registered before the thread exists so FindById finds it at once; on a failure below,
    // returning null drops the last reference and the destructor unregisters it.
    Register(record);

    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // Detached: nobody joins, and callers learn of the end through the record's signalled state.
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    if (stackSize != 0) {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        // Example with 4096-byte pages and a minimum below the request: 70000 becomes (70000 +
        // 4095) / 4096 = 18 pages, so 73728 bytes.
        const size_t rounded = (std::max<size_t>(stackSize, PTHREAD_STACK_MIN) + page - 1) / page * page;
        pthread_attr_setstacksize(&attributes, rounded);
    }
    // The new thread takes over this reference to its record.
    auto* startReference = new std::shared_ptr<ThreadObject>(record);
    pthread_t osThread;
    const int error = pthread_create(&osThread, &attributes, &ThreadObject::RunStartedThread, startReference);
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        delete startReference;
        errno = error;
        return nullptr;
    }
    return record;
}

void ThreadObject::AttachToCallingThread(std::shared_ptr<ThreadObject> self)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // m_osThread and m_osThreadId identify the Linux thread for later name and priority calls
        // made from any thread.
        m_osThread = pthread_self();
        m_osThreadId = gettid();
        m_osThreadRunning = true;
        // The running thread now owns a reference to its record until OnOsThreadExit releases it.
        m_selfWhileRunning = std::move(self);
        // A name or priority set before the thread ran was only stored; it reaches the OS here.
        if (!m_name.empty())
            ApplyOsNameLocked();
        if (m_priority != THREAD_PRIORITY_NORMAL)
            ApplyOsPriorityLocked();
    }
    t_current = this;
    // The non-null value makes OnOsThreadExit run with this record when the Linux thread ends.
    pthread_setspecific(ExitKey(), this);
}

void* ThreadObject::RunStartedThread(void* startReference)
{
    std::shared_ptr<ThreadObject> self = std::move(*static_cast<std::shared_ptr<ThreadObject>*>(startReference));
    delete static_cast<std::shared_ptr<ThreadObject>*>(startReference);
    ThreadObject& record = *self;
    record.AttachToCallingThread(std::move(self));

    bool run;
    {
        // Held here while suspended; a termination request ends the thread before it runs.
        std::unique_lock<std::mutex> lock(record.m_lock);
        // A thread created with suspend count 1 stays here until Resume brings the count to 0 or
        // RequestTermination sets m_exitRequested; in the second case the start routine never
        // runs.
        record.m_resumed.wait(lock, [&] { return record.m_suspendCount == 0 || record.m_exitRequested; });
        run = !record.m_exitRequested;
    }
    if (run) {
        try {
            // The returned value is only stored; Finish chooses between it and any requested code.
            const DWORD returned = record.m_startRoutine(record.m_argument);
            std::lock_guard<std::mutex> guard(record.m_lock);
            record.m_returnedExitCode = returned;
        } catch (const ThreadExitUnwind&) {
            // TerminateThread or _endthreadex: the requested exit code applies.
        }
    }
    // The record is finished by OnOsThreadExit, after the thread_local destructors.
    return nullptr;
}

void ThreadObject::ExitCurrent(DWORD exitCode)
{
    ThreadObject& record = Current();
    {
        std::lock_guard<std::mutex> guard(record.m_lock);
        // The first exit request wins: a code set earlier by TerminateThread is not replaced.
        if (!record.m_exitRequested) {
            record.m_exitRequested = true;
            record.m_requestedExitCode = exitCode;
        }
    }
    // A thread started here unwinds to RunStartedThread's catch so its stack objects are
    // destroyed; any other thread leaves through pthread_exit, which also runs the key destructor.
    if (record.m_startRoutine != nullptr)
        throw ThreadExitUnwind();
    pthread_exit(nullptr);
}

void ThreadObject::OnOsThreadExit(void* recordPointer)
{
    auto* record = static_cast<ThreadObject*>(recordPointer);
    std::shared_ptr<ThreadObject> self;
    {
        std::lock_guard<std::mutex> guard(record->m_lock);
        // Taken out under m_lock so the record's owning reference lives in this local until the
        // function returns.
        self = std::move(record->m_selfWhileRunning);
    }
    // Cleared before Finish so the pointer never outlives the record, which may be freed at the
    // end of this function.
    t_current = nullptr;
    record->Finish();
    // `self` may be the last reference: the record goes here.
}

void ThreadObject::Finish()
{
    std::vector<std::weak_ptr<MutexObject>> owned;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Swapped out so Abandon runs after m_lock is released, letting it call back into this
        // record without deadlocking on the non-recursive mutex.
        owned.swap(m_ownedMutexes);
        // Example: the routine returns 7 after TerminateThread asked for 3, and the exit code is
        // 3; with no request it is 7.
        m_exitCode = m_exitRequested ? m_requestedExitCode : m_returnedExitCode;
        m_osThreadRunning = false;
    }
    for (const std::weak_ptr<MutexObject>& weak : owned) {
        if (std::shared_ptr<MutexObject> mutex = weak.lock())
            mutex->Abandon(*this);
    }
    // m_exitCode is published before m_ended becomes true, so a waiter woken below reads the final
    // code.
    std::lock_guard<std::mutex> guard(StateLock());
    m_ended = true;
    WakeWaitersLocked();
}

DWORD ThreadObject::Resume()
{
    std::lock_guard<std::mutex> guard(m_lock);
    const DWORD previous = m_suspendCount;
    // A count of 0 stays 0 and returns 0; 2 becomes 1 with no wake-up; 1 becomes 0 and releases
    // the waiting thread.
    if (m_suspendCount > 0 && --m_suspendCount == 0)
        m_resumed.notify_all();
    return previous;
}

bool ThreadObject::RequestTermination(DWORD exitCode)
{
    // A thread without a start routine has no catch point for ThreadExitUnwind, so it cannot be
    // ended this way.
    if (m_startRoutine == nullptr)
        return false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_exitRequested) {
            m_exitRequested = true;
            m_requestedExitCode = exitCode;
        }
        // Wakes a thread still held suspended so it ends without running its routine.
        m_resumed.notify_all();
    }
    // The waiter is interrupted only after m_lock is released.
    m_waiter.Interrupt();
    return true;
}

DWORD ThreadObject::ExitCode() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_exitCode;
}

void ThreadObject::SetPriority(int priority)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_priority = priority;
    ApplyOsPriorityLocked();
}

int ThreadObject::Priority() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_priority;
}

void ThreadObject::ApplyOsPriorityLocked()
{
    // Refused without privileges when it raises the priority; the value is kept all the same.
    if (m_osThreadRunning)
        setpriority(PRIO_PROCESS, static_cast<id_t>(m_osThreadId), NiceValueFor(m_priority));
}

void ThreadObject::SetName(const std::wstring& name)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_name = name;
    ApplyOsNameLocked();
}

std::wstring ThreadObject::Name() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_name;
}

void ThreadObject::ApplyOsNameLocked()
{
    if (m_osThreadRunning)
        pthread_setname_np(m_osThread, Utf8Prefix(Utf8FromWide(m_name), kOsThreadNameBytes).c_str());
}

void ThreadObject::AddOwnedMutex(const std::shared_ptr<MutexObject>& mutex)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Kept as weak references, so a mutex destroyed in the meantime is skipped by Finish.
    m_ownedMutexes.push_back(mutex);
}

void ThreadObject::RemoveOwnedMutex(const MutexObject* mutex)
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto found = std::find_if(m_ownedMutexes.begin(), m_ownedMutexes.end(),
                              [&](const std::weak_ptr<MutexObject>& weak) { return weak.lock().get() == mutex; });
    if (found != m_ownedMutexes.end())
        m_ownedMutexes.erase(found);
}

// m_ended only ever turns true, so an ended thread stays signalled.
bool ThreadObject::IsSignalledFor(ThreadObject&) { return m_ended; }

// Always false for a thread object, whichever thread asks.
bool ThreadObject::AcquireFor(ThreadObject&) { return false; }

}  // namespace Win32Posix
}  // namespace Platform
}  // namespace Quon
