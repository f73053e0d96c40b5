#include "VrexCameraInitializationLock.h"

#include "QuonPlatformSystemError_Win.h"
#include "QuonUniversalSourceLocation.h"

#include <windows.h>

namespace Quon {
namespace Vrex {

namespace {

// The named mutex, created on first use and closed when the process exits. A creation that
// failed leaves no handle, and the lock then does nothing.
class MachineWideMutex {
public:
    MachineWideMutex() : m_handle(CreateMutexW(nullptr, FALSE, CameraInitializationLock::kMutexName))
    {
        if (m_handle == nullptr)
            Platform::ReportLastSystemError(L"Vrex camera Could not create OpenAndInitMutex", QUON_SOURCE_LOCATION);
    }
    ~MachineWideMutex()
    {
        if (m_handle != nullptr)
            CloseHandle(m_handle);
    }
    MachineWideMutex(const MachineWideMutex&) = delete;
    MachineWideMutex& operator=(const MachineWideMutex&) = delete;

    HANDLE Handle() const { return m_handle; }

    static MachineWideMutex& Instance()
    {
        static MachineWideMutex instance;
        return instance;
    }

private:
    HANDLE m_handle;
};

} // namespace

const wchar_t* const CameraInitializationLock::kMutexName = L"QuonUSBVrexDeviceInitilizer";

CameraInitializationLock::CameraInitializationLock(std::uint32_t waitMs)
{
    const HANDLE mutex = MachineWideMutex::Instance().Handle();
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
    if (!ReleaseMutex(MachineWideMutex::Instance().Handle()))
        Platform::ReportLastSystemError(L"Vrex camera ReleaseMutex", QUON_SOURCE_LOCATION);
}

} // namespace Vrex
} // namespace Quon
