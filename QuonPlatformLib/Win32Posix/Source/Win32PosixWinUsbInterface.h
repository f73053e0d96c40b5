#pragma once
// Win32Posix internal: a WinUSB interface handle (WinUsb_Initialize to WinUsb_Free) and the
// process's table of them, which owns them. The object keeps the device file it was made from.

#include "Win32PosixHandleRegistry.h"
#include "Win32PosixUsbDeviceFile.h"

#include <winusb.h>

#include <memory>

namespace Quon {
namespace Platform {
namespace Win32Posix {

class WinUsbInterface {
public:
    explicit WinUsbInterface(std::shared_ptr<UsbDeviceFile> file);

    const std::shared_ptr<UsbDeviceFile>& File() const { return m_file; }
    UsbConnection& Connection() const { return *m_file->Connection(); }

    static WINUSB_INTERFACE_HANDLE Open(std::shared_ptr<UsbDeviceFile> file);
    // Null with ERROR_INVALID_HANDLE for a value that is not an open interface handle.
    static std::shared_ptr<WinUsbInterface> Find(WINUSB_INTERFACE_HANDLE handle);
    static bool Close(WINUSB_INTERFACE_HANDLE handle);

private:
    static HandleRegistry<WinUsbInterface>& Registry();

    const std::shared_ptr<UsbDeviceFile> m_file;
};

}  // namespace Win32Posix
}  // namespace Platform
}  // namespace Quon
