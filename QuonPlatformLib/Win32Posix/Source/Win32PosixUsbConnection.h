#pragma once
// Win32Posix internal: one attachment of a virtual USB device, from Attach (or Reattach) to
// Detach: its pipes and its current alternate setting. Device files opened during the
// attachment keep it; after the detach it only fails their calls with the gone error, and a new
// attachment gets a new connection.

#include "Win32PosixUsbPipe.h"
#include "Win32PosixVirtualUsbBus.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace Quon {
namespace Platform {
namespace Win32Posix {

class UsbConnection {
public:
    // The description's settings and descriptor, already completed with their defaults.
    explicit UsbConnection(const VirtualUsbDeviceDescription& description);

    const VirtualUsbDeviceDescription& Description() const { return m_description; }

    // 0 while attached, else the error that calls fail with.
    DWORD GoneError() const { return m_goneError.load(std::memory_order_acquire); }
    // Sets the last error and is false when the device is gone.
    bool CheckPresent() const;
    void Detach(DWORD error);

    UCHAR CurrentSetting() const { return m_currentSetting.load(); }
    bool SelectSetting(UCHAR setting);

    // The pipe of the given id in the current alternate setting; null when it has none.
    UsbPipe* PipeOfCurrentSetting(UCHAR pipeId);
    // The pipe of the given id in any setting (device side); null when there is none.
    UsbPipe* FindPipe(UCHAR pipeId) const;
    std::vector<UsbPipe*> Pipes() const;

private:
    const VirtualUsbDeviceDescription m_description;
    std::atomic<DWORD> m_goneError{0};
    std::atomic<UCHAR> m_currentSetting{0};
    std::map<UCHAR, std::unique_ptr<UsbPipe>> m_pipes; // fixed after construction
};

}  // namespace Win32Posix
}  // namespace Platform
}  // namespace Quon
