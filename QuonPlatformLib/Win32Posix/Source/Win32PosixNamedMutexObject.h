#pragma once
// Win32Posix internal: a named, machine-wide mutex. Inside the process it is an ordinary
// recursive mutex; in addition the process holds the mutex's LockFile for as long as one of its
// threads owns it (or threads of it are queued for it), so processes exclude each other.
//
// A process blocks for the lock file only in a helper thread of the object ("NamedMutexLock"),
// started when a thread first has to wait for another process: waiting threads keep blocking on
// their own Waiter and are handed the mutex when the helper obtains the file; the helper keeps
// trying, after a pause, when the file cannot be opened or locked. The helper is stopped and
// joined when the object is destroyed; a helper blocked for the file is interrupted by the signal
// SIGRTMAX - 2, for which this layer installs an empty handler (the application must not use
// that signal).
//
// Objects are shared per name within the process (Open); the registry holds them weakly.

#include "Win32PosixLockFile.h"
#include "Win32PosixMutexObject.h"

#include <pthread.h>

#include <condition_variable>
#include <memory>
#include <string>

namespace Quon {
namespace Platform {
namespace Win32Posix {

class NamedMutexObject : public MutexObject {
public:
    // The process's object for `name`, made if needed; `existed` tells which. Null with the last
    // error set when no lock file can be made for it.
    static std::shared_ptr<NamedMutexObject> Open(const std::wstring& name, bool& existed);

    // Use Open(); public only for std::make_shared.
    NamedMutexObject(std::wstring name, std::string lockPath);
    ~NamedMutexObject() override;

    bool IsSignalledFor(ThreadObject& thread) override;
    bool AcquireFor(ThreadObject& thread) override;
    void OnWaiterAddedLocked() override;
    void OnWaitEndedLocked() override;

protected:
    void OnFreedLocked(bool abandoned) override;

private:
    static void* RunHelper(void* object);
    static void InstallInterruptHandler();
    void HelperLoop();
    // Lets other processes have the mutex once nobody here owns or wants it.
    void ReleaseFileIfIdleLocked(bool abandoned);

    const std::wstring m_name;
    const std::string m_lockPath;

    // Guarded by the state lock.
    LockFile m_file;
    bool m_fileAbandoned = false;
    bool m_helperStarted = false;
    bool m_stopHelper = false;
    std::condition_variable m_helperWakeUp;
    pthread_t m_helper{};
};

}  // namespace Win32Posix
}  // namespace Platform
}  // namespace Quon
