#pragma once
// Win32Posix internal: the kernel object of a device interface opened with CreateFileW. It keeps
// the attachment it was opened on; closing its last handle cancels the requests issued through
// it, as Windows cancels a file's pending I/O when the file is closed.

#include "Win32PosixKernelObject.h"
#include "Win32PosixUsbConnection.h"

#include <memory>

namespace Quon {
namespace Platform {
namespace Win32Posix {

class UsbDeviceFile : public KernelObject {
public:
    explicit UsbDeviceFile(std::shared_ptr<UsbConnection> connection);

    const std::shared_ptr<UsbConnection>& Connection() const { return m_connection; }

protected:
    void OnLastHandleClosed() override;

private:
    const std::shared_ptr<UsbConnection> m_connection;
};

}  // namespace Win32Posix
}  // namespace Platform
}  // namespace Quon
