#pragma once
// Win32Posix internal: the virtual USB bus: every device it knows in attach order (present or
// detached), the device tree nodes, and the arrival and removal notifications of attach and
// detach. Lives for the whole process.

#include "Win32PosixUsbDevice.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Quon {
namespace Platform {
namespace Win32Posix {

class UsbBus {
public:
    static UsbBus& Instance();

    std::shared_ptr<UsbDevice> Attach(const VirtualUsbDeviceDescription& description);
    void Detach(const std::shared_ptr<UsbDevice>& device, DWORD error);
    void Reattach(const std::shared_ptr<UsbDevice>& device);
    // Detaches and forgets every device.
    void Reset();

    // The present devices, in the order the system lists them.
    std::vector<std::shared_ptr<UsbDevice>> PresentDevices() const;
    // The attachment whose device has an interface at this path (compared without case).
    std::shared_ptr<UsbConnection> FindInterface(const std::wstring& path) const;

    struct Node {
        DWORD id = 0;
        DWORD parent = 0; // 0 for the root hub
        std::wstring instanceId;
    };
    // Present nodes only: the root hub, and the nodes of attached devices.
    bool FindNode(DWORD id, Node& node) const;
    bool LocateNode(const std::wstring& instanceId, Node& node) const;

private:
    UsbBus() = default;

    std::vector<Node> PresentNodesLocked() const;
    void Announce(const UsbDevice& device, WPARAM event) const;

    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<UsbDevice>> m_devices;
    DWORD m_nextNode = 2; // 1 is the root hub
    unsigned m_madeUpSerials = 0;
};

}  // namespace Win32Posix
}  // namespace Platform
}  // namespace Quon
