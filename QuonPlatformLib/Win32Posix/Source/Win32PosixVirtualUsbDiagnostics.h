#pragma once
// Win32Posix internal: the injected failures and the counters of the virtual USB bus and of the
// functions that work over it. Every such function asks TakeFault at its start.

#include "Win32PosixVirtualUsbBus.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

namespace Quon {
namespace Platform {
namespace Win32Posix {

class VirtualUsbDiagnostics {
public:
    static VirtualUsbDiagnostics& Instance();

    void Inject(const VirtualUsbFault& fault);
    void Clear();
    // Counts one call of `call`; the fault due on this call, if any (it is then used up).
    std::optional<VirtualUsbFault> TakeFault(EnumVirtualUsbCall call);

    // As TakeFault; when a fault is due, sets its error as the thread's last error and is true.
    bool FailsNow(EnumVirtualUsbCall call);

    VirtualUsbBusCounters Counters() const;

    std::atomic<size_t> enumerations{0};
    std::atomic<size_t> openDeviceInfoSets{0};
    std::atomic<size_t> openDeviceHandles{0};
    std::atomic<size_t> openInterfaceHandles{0};
    std::atomic<size_t> windows{0};
    std::atomic<size_t> registeredNotifications{0};
    std::atomic<size_t> deliveredNotifications{0};

private:
    VirtualUsbDiagnostics() = default;

    struct PendingFault {
        VirtualUsbFault fault;
        unsigned callsLeft; // calls of its function still to pass before it fires
    };

    mutable std::mutex m_mutex;
    std::vector<PendingFault> m_faults;
    std::atomic<bool> m_anyFault{false};
};

}  // namespace Win32Posix
}  // namespace Platform
}  // namespace Quon
