#pragma once
// Win32Posix internal: the injected failures and holds and the counters of the virtual USB bus and
// of the functions that work over it. Every such function asks TakeFault at its start.

#include "Win32PosixVirtualUsbBus.h"

#include <atomic>
#include <functional>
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
    void InjectHold(EnumVirtualUsbCall call, std::function<void()> hold);
    void Clear();
    // Runs the hold due on this call of `call`, if any, then counts the call and gives the fault
    // due on it, if any (each is then used up).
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

    struct PendingHold {
        EnumVirtualUsbCall call;
        std::function<void()> hold;
    };

    void RunHold(EnumVirtualUsbCall call);

    mutable std::mutex m_mutex;
    std::vector<PendingFault> m_faults;
    std::vector<PendingHold> m_holds;
    std::atomic<bool> m_anyFault{false};
    std::atomic<bool> m_anyHold{false};
};

}  // namespace Win32Posix
}  // namespace Platform
}  // namespace Quon
