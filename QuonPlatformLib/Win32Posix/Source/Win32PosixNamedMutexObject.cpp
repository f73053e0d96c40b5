#include "Win32PosixNamedMutexObject.h"

#include <signal.h>
#include <cerrno>
#include <time.h>

#include <chrono>
#include <map>
#include <mutex>

namespace Quon {
namespace Platform {
namespace Win32Posix {

namespace {
struct NamedMutexRegistry {
    std::mutex lock;
    std::map<std::wstring, std::weak_ptr<NamedMutexObject>> byName;
};

int InterruptSignal() { return SIGRTMAX - 2; }

// How long the helper pauses after the lock file could not be opened or locked.
constexpr std::chrono::milliseconds kRetryAfterError(100);

void IgnoreInterrupt(int) {}

NamedMutexRegistry& Registry()
{
    // Never destroyed: handles may be closed while the process exits.
    static NamedMutexRegistry* const registry = new NamedMutexRegistry();
    return *registry;
}
}  // namespace

std::shared_ptr<NamedMutexObject> NamedMutexObject::Open(const std::wstring& name, bool& existed)
{
    NamedMutexRegistry& registry = Registry();
    std::lock_guard<std::mutex> guard(registry.lock);
    std::weak_ptr<NamedMutexObject>& entry = registry.byName[name];
    if (std::shared_ptr<NamedMutexObject> object = entry.lock()) {
        existed = true;
        return object;
    }
    existed = false;
    std::string lockPath = LockFile::PathFor(name);
    if (!LockFile::CheckUsable(lockPath)) {
        registry.byName.erase(name);
        return nullptr;
    }
    auto object = std::make_shared<NamedMutexObject>(name, std::move(lockPath));
    entry = object;
    return object;
}

NamedMutexObject::NamedMutexObject(std::wstring name, std::string lockPath)
    : m_name(std::move(name)), m_lockPath(std::move(lockPath))
{
}

NamedMutexObject::~NamedMutexObject()
{
    bool joinHelper;
    {
        std::lock_guard<std::mutex> guard(StateLock());
        m_stopHelper = true;
        m_helperWakeUp.notify_all();
        joinHelper = m_helperStarted;
    }
    if (joinHelper) {
        // A helper blocked for the lock file is stopped by interrupting its system call. The
        // signal may come just before it blocks, so it is repeated until the helper has ended.
        for (;;) {
            pthread_kill(m_helper, InterruptSignal());
            timespec deadline;
            clock_gettime(CLOCK_REALTIME, &deadline);
            deadline.tv_nsec += 10 * 1000 * 1000;
            if (deadline.tv_nsec >= 1000 * 1000 * 1000) {
                deadline.tv_nsec -= 1000 * 1000 * 1000;
                ++deadline.tv_sec;
            }
            if (pthread_timedjoin_np(m_helper, nullptr, &deadline) == 0)
                break;
        }
    }
    {
        NamedMutexRegistry& registry = Registry();
        std::lock_guard<std::mutex> guard(registry.lock);
        auto found = registry.byName.find(m_name);
        if (found != registry.byName.end() && found->second.expired())
            registry.byName.erase(found);
    }
    // A lock file still held here belongs to an owner that never released: m_file drops it as
    // abandoned.
}

bool NamedMutexObject::IsSignalledFor(ThreadObject& thread)
{
    if (IsOwnedLocked())
        return MutexObject::IsSignalledFor(thread);
    if (!m_file.IsHeld()) {
        m_file = LockFile::TryAcquire(m_lockPath);
        m_fileAbandoned = m_file.WasAbandoned();
    }
    return m_file.IsHeld();
}

bool NamedMutexObject::AcquireFor(ThreadObject& thread)
{
    bool abandoned = MutexObject::AcquireFor(thread);
    if (m_fileAbandoned) {
        m_fileAbandoned = false;
        abandoned = true;
    }
    return abandoned;
}

void NamedMutexObject::OnWaiterAddedLocked()
{
    if (m_file.IsHeld())
        return;
    if (!m_helperStarted) {
        InstallInterruptHandler();
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        m_helperStarted = pthread_create(&m_helper, &attributes, &NamedMutexObject::RunHelper, this) == 0;
        pthread_attr_destroy(&attributes);
        if (m_helperStarted)
            pthread_setname_np(m_helper, "NamedMutexLock");
        // Without a helper the waiters can still get the mutex when a holder here releases it or
        // a later wait finds the lock file free; they time out otherwise.
        return;
    }
    m_helperWakeUp.notify_one();
}

void NamedMutexObject::OnWaitEndedLocked() { ReleaseFileIfIdleLocked(false); }

void NamedMutexObject::OnFreedLocked(bool abandoned) { ReleaseFileIfIdleLocked(abandoned); }

void NamedMutexObject::ReleaseFileIfIdleLocked(bool abandoned)
{
    if (m_file.IsHeld() && !IsOwnedLocked() && !HasWaitersLocked()) {
        // An abandonment that no thread here took over is passed on to the next process.
        m_file.Release(abandoned || m_fileAbandoned);
        m_fileAbandoned = false;
    }
}

void NamedMutexObject::InstallInterruptHandler()
{
    static const bool installed = [] {
        // No SA_RESTART: the signal is meant to end the blocked system call.
        struct sigaction action {};
        action.sa_handler = &IgnoreInterrupt;
        sigemptyset(&action.sa_mask);
        return sigaction(InterruptSignal(), &action, nullptr) == 0;
    }();
    (void)installed;
}

void* NamedMutexObject::RunHelper(void* object)
{
    sigset_t interrupt;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, InterruptSignal());
    pthread_sigmask(SIG_UNBLOCK, &interrupt, nullptr);
    static_cast<NamedMutexObject*>(object)->HelperLoop();
    return nullptr;
}

void NamedMutexObject::HelperLoop()
{
    std::unique_lock<std::mutex> lock(StateLock());
    for (;;) {
        m_helperWakeUp.wait(lock, [&] { return m_stopHelper || (!m_file.IsHeld() && HasWaitersLocked()); });
        if (m_stopHelper)
            return;
        lock.unlock();
        LockFile taken = LockFile::AcquireBlocking(m_lockPath);
        const bool interrupted = !taken.IsHeld() && errno == EINTR;
        lock.lock();
        if (!taken.IsHeld()) {
            if (m_stopHelper || interrupted)
                continue;  // asked to stop, or another signal: the loop decides
            // A system error (the folder is not writable, descriptors ran out): tried again after
            // a pause, since waiters without a time-out depend on this thread alone.
            m_helperWakeUp.wait_for(lock, kRetryAfterError, [&] { return m_stopHelper; });
            continue;
        }
        if (m_stopHelper || m_file.IsHeld()) {
            taken.Release(taken.WasAbandoned());
            continue;
        }
        m_fileAbandoned = taken.WasAbandoned();
        m_file = std::move(taken);
        WakeWaitersLocked();
        ReleaseFileIfIdleLocked(false);
    }
}

}  // namespace Win32Posix
}  // namespace Platform
}  // namespace Quon
