#pragma once
// Win32Posix internal: a device of the virtual USB bus: its identity in the device tree (nodes,
// instance ids, hardware ids, interface paths) and its current attachment. The bus owns it; the
// caller of VirtualUsbBus::Attach plays its device side through the VirtualUsbDevice interface.

#include "Win32PosixUsbConnection.h"
#include "Win32PosixVirtualUsbBus.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Quon {
namespace Platform {
namespace Win32Posix {

class UsbDevice : public VirtualUsbDevice, public std::enable_shared_from_this<UsbDevice> {
public:
    struct Identity {
        DWORD topNode = 0;
        DWORD functionNode = 0; // composite devices only
        std::wstring topInstanceId;
        std::wstring functionInstanceId; // composite devices only
    };

    UsbDevice(const VirtualUsbDeviceDescription& description, Identity identity);

    const VirtualUsbDeviceDescription& Description() const { return m_description; }
    const Identity& Ids() const { return m_identity; }
    // The node whose interfaces the device exposes: the function of a composite device.
    DWORD InterfaceNode() const;
    std::vector<std::wstring> HardwareIds() const;
    // The interface path as device-change notifications give it.
    std::wstring NotificationName(size_t index) const;

    // The current attachment; null while detached.
    std::shared_ptr<UsbConnection> Connection() const;
    // Starts a new attachment (false when already attached).
    bool Connect();
    // Ends the attachment (false when not attached).
    bool Disconnect(DWORD error);

    void QueueInTransfer(UCHAR pipeId, std::vector<UCHAR> data) override;
    void SetOutMode(UCHAR pipeId, EnumVirtualUsbOutMode mode) override;
    void SetOutHandler(UCHAR pipeId, OutHandler handler) override;
    std::vector<std::vector<UCHAR>> TakeOutTransfers(UCHAR pipeId) override;
    void CompletePendingWrites(UCHAR pipeId) override;
    void Detach(DWORD goneError) override;
    void Reattach() override;
    bool IsAttached() const override;
    std::wstring InstanceId() const override;
    std::wstring InterfacePath(size_t index) const override;
    VirtualUsbPipeCounters PipeCounters(UCHAR pipeId) const override;
    bool WaitForPipe(UCHAR pipeId, const std::function<bool(const VirtualUsbPipeCounters&)>& predicate,
                     DWORD timeoutMs) const override;

private:
    // The pipe of the current or last attachment; null when the device has no such pipe.
    UsbPipe* LastPipe(UCHAR pipeId, std::shared_ptr<UsbConnection>& keep) const;
    std::wstring InterfaceSuffix(size_t index) const;

    const VirtualUsbDeviceDescription m_description;
    const Identity m_identity;

    mutable std::mutex m_mutex;
    bool m_attached = false;
    std::shared_ptr<UsbConnection> m_connection; // current or last attachment
};

}  // namespace Win32Posix
}  // namespace Platform
}  // namespace Quon
