#pragma once
// The machine-wide lock under which a camera opens its transport and its first channels. Cameras
// that come up at the same time, in this process or in another that uses the library, would
// otherwise talk to the same device (or fight over its USB pipes) while it is being enumerated,
// so only one camera on the machine initialises at a time.
//
// The lock is one named Windows mutex, created unowned the first time a camera takes it and kept
// until the process exits. A holder takes it for a scope; the release on every way out of the
// scope is what keeps a failed open from blocking every later one. The wait for it is bounded,
// so that an open whose holder never lets go fails instead of waiting for good. Failures of the
// system calls are logged and never thrown: a lock that could not be created or taken is then
// simply not held.
//
// Test programs may keep the lock to their own process (UseProcessOwnLockForTesting): their
// opens are still serialised among themselves, but no longer wait for programs run beside them,
// whose opens of silent cameras may hold the machine-wide lock for seconds.

#include <cstdint>

namespace Quon {
namespace Vrex {

class CameraInitializationLock {
public:
    // Waits up to `waitMs` for the machine-wide mutex. A mutex left by a process that died while
    // holding it counts as taken, after the logged failure.
    explicit CameraInitializationLock(std::uint32_t waitMs);
    // Releases it, when still held.
    ~CameraInitializationLock();
    CameraInitializationLock(const CameraInitializationLock&) = delete;
    CameraInitializationLock& operator=(const CameraInitializationLock&) = delete;

    // Releases it before the end of the scope; a second call does nothing.
    void Release();
    bool IsHeld() const { return m_held; }
    // True when another holder kept the mutex for the whole wait.
    bool TimedOut() const { return m_timedOut; }

    // The name every process shares.
    static const wchar_t* const kMutexName;

    // For test programs; nothing in the library calls it. From now on locks are taken on a mutex
    // of this process alone instead of the machine-wide one.
    static void UseProcessOwnLockForTesting();

private:
    // The mutex this lock was taken on; null when there is none.
    void* m_mutex = nullptr;
    bool m_held = false;
    bool m_timedOut = false;
};

} // namespace Vrex
} // namespace Quon
