#pragma once
// The machine-wide lock under which a camera opens its transport and its first channels. Cameras
// that come up at the same time, in this process or in another that uses the library, would
// otherwise talk to the same device (or fight over its USB pipes) while it is being enumerated,
// so only one camera on the machine initialises at a time.
//
// The lock is one named Windows mutex, created unowned the first time a camera takes it and kept
// until the process exits. A holder takes it for a scope; the release on every way out of the
// scope is what keeps a failed open from blocking every later one. Failures of the system calls
// are logged and never thrown: a lock that could not be created or taken is then simply not held.

namespace Quon {
namespace Vrex {

class CameraInitializationLock {
public:
    // Waits without limit for the machine-wide mutex. A mutex left by a process that died while
    // holding it counts as taken, after the logged failure.
    CameraInitializationLock();
    // Releases it, when still held.
    ~CameraInitializationLock();
    CameraInitializationLock(const CameraInitializationLock&) = delete;
    CameraInitializationLock& operator=(const CameraInitializationLock&) = delete;

    // Releases it before the end of the scope; a second call does nothing.
    void Release();
    bool IsHeld() const { return m_held; }

    // The name every process shares.
    static const wchar_t* const kMutexName;

private:
    bool m_held = false;
};

} // namespace Vrex
} // namespace Quon
