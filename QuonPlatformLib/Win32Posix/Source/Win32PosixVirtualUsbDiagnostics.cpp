/*
 * Keeps the injected failures and holds of the virtual USB bus, and its usage counters, in one
 * process-wide object. Tests add entries through Inject and InjectHold. Each bus function calls
 * TakeFault or FailsNow at its start: that first runs and discards one matching hold, then counts
 * down the matching faults and hands back at most one whose count has run out. Two atomic flags
 * record whether either list is non-empty, so a call takes the mutex only when something is
 * pending.
 */
#include "Win32PosixVirtualUsbDiagnostics.h"

namespace Quon {
namespace Platform {
namespace Win32Posix {

VirtualUsbDiagnostics& VirtualUsbDiagnostics::Instance()
{
    // Never destroyed: threads of the bus may still count while the process exits.
    static VirtualUsbDiagnostics* const diagnostics = new VirtualUsbDiagnostics();
    return *diagnostics;
}

void VirtualUsbDiagnostics::Inject(const VirtualUsbFault& fault)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // nth counts calls from one. With nth 3, callsLeft is 2, so two matching calls pass and the
    // third fails. Both nth 0 and nth 1 fire on the next call.
    m_faults.push_back({fault, fault.nth > 0 ? fault.nth - 1 : 0});
    m_anyFault = true;
}

void VirtualUsbDiagnostics::InjectHold(EnumVirtualUsbCall call, std::function<void()> hold)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_holds.push_back({call, std::move(hold)});
    m_anyHold = true;
}

void VirtualUsbDiagnostics::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_faults.clear();
    m_holds.clear();
    m_anyFault = false;
    m_anyHold = false;
}

void VirtualUsbDiagnostics::RunHold(EnumVirtualUsbCall call)
{
    std::function<void()> hold;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Only the first hold for this call runs. Later holds for the same call wait for later
        // calls, in the order they were injected.
        for (auto it = m_holds.begin(); it != m_holds.end(); ++it) {
            if (it->call == call) {
                hold = std::move(it->hold);
                m_holds.erase(it);
                break;
            }
        }
        m_anyHold = !m_holds.empty();
    }
    // Outside the lock: a hold may wait for other threads that call into the bus.
    if (hold)
        hold();
}

std::optional<VirtualUsbFault> VirtualUsbDiagnostics::TakeFault(EnumVirtualUsbCall call)
{
    // The I/O paths ask on every call; without holds and faults that costs two atomic loads.
    if (m_anyHold.load(std::memory_order_acquire))
        RunHold(call);
    if (!m_anyFault.load(std::memory_order_acquire))
        return std::nullopt;
    std::lock_guard<std::mutex> lock(m_mutex);
    std::optional<VirtualUsbFault> due;
    // One call counts down every matching fault that is not yet due, but at most one fault fires
    // per call. Example: faults A (callsLeft 0) and B (callsLeft 1). The first call fires A and
    // leaves B at 0, and the second call fires B.
    for (auto it = m_faults.begin(); it != m_faults.end();) {
        if (it->fault.call != call) {
            ++it;
        } else if (it->callsLeft > 0) {
            --it->callsLeft;
            ++it;
        } else if (!due) {
            due = it->fault;
            it = m_faults.erase(it);
        } else {
            ++it;
        }
    }
    m_anyFault = !m_faults.empty();
    return due;
}

bool VirtualUsbDiagnostics::FailsNow(EnumVirtualUsbCall call)
{
    const std::optional<VirtualUsbFault> fault = TakeFault(call);
    if (!fault)
        return false;
    // The fault's error becomes the thread's last error, so the failing function can return its
    // failure value as if it had failed on its own.
    SetLastError(fault->error);
    return true;
}

VirtualUsbBusCounters VirtualUsbDiagnostics::Counters() const
{
    VirtualUsbBusCounters counters;
    counters.enumerations = enumerations;
    counters.openDeviceInfoSets = openDeviceInfoSets;
    counters.openDeviceHandles = openDeviceHandles;
    counters.openInterfaceHandles = openInterfaceHandles;
    counters.windows = windows;
    counters.registeredNotifications = registeredNotifications;
    counters.deliveredNotifications = deliveredNotifications;
    return counters;
}

}  // namespace Win32Posix
}  // namespace Platform
}  // namespace Quon
