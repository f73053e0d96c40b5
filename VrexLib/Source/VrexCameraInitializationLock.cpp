#include "VrexCameraInitializationLock.h"

#include "QuonPlatformSystemError_Win.h"
#include "QuonUniversalSourceLocation.h"

#include <windows.h>

#include <atomic>

namespace Quon {
namespace Vrex {

namespace {

// The lock's mutex, created on first use and closed when the process exits: the named one that
// every process shares, or one without a name, which is this process's alone. A creation that
// failed leaves no handle, and the lock then does nothing.
class LockMutex {
public:
    explicit LockMutex(const wchar_t* name) : m_handle(CreateMutexW(nullptr, FALSE, name))
    {
        if (m_handle == nullptr)
            Platform::ReportLastSystemError(L"Vrex camera Could not create OpenAndInitMutex", QUON_SOURCE_LOCATION);
    }
    ~LockMutex()
    {
        if (m_handle != nullptr)
            CloseHandle(m_handle);
    }
    LockMutex(const LockMutex&) = delete;
    LockMutex& operator=(const LockMutex&) = delete;

    HANDLE Handle() const { return m_handle; }

private:
    HANDLE m_handle;
};

std::atomic<bool> g_processOwnLock{false};

HANDLE LockHandle()
{
    if (g_processOwnLock) {
        static LockMutex processOwn(nullptr);
        return processOwn.Handle();
    }
    static LockMutex machineWide(CameraInitializationLock::kMutexName);
    return machineWide.Handle();
}

} // namespace

const wchar_t* const CameraInitializationLock::kMutexName = L"QuonUSBVrexDeviceInitilizer";

void CameraInitializationLock::UseProcessOwnLockForTesting()
{
    g_processOwnLock = true;
}

CameraInitializationLock::CameraInitializationLock(std::uint32_t waitMs) : m_mutex(LockHandle())
{
    const HANDLE mutex = m_mutex;
    if (mutex == nullptr)
        return;
    const DWORD result = WaitForSingleObject(mutex, waitMs);
    m_timedOut = result == WAIT_TIMEOUT;
    if (result != WAIT_OBJECT_0 && !m_timedOut)
        Platform::ReportLastSystemError(L"Vrex camera WaitForSingleObject", QUON_SOURCE_LOCATION);
    // An abandoned mutex belongs to the waiter all the same.
    m_held = result == WAIT_OBJECT_0 || result == WAIT_ABANDONED_0;
}

CameraInitializationLock::~CameraInitializationLock()
{
    Release();
}

void CameraInitializationLock::Release()
{
    if (!m_held)
        return;
    m_held = false;
    if (!ReleaseMutex(m_mutex))
        Platform::ReportLastSystemError(L"Vrex camera ReleaseMutex", QUON_SOURCE_LOCATION);
}

} // namespace Vrex
} // namespace Quon
