/*
 * Gives each WinUSB interface object a handle value from a process-wide registry that is never
 * freed. Open inserts the object and returns the registry value as the handle, Find looks it up,
 * and Close removes it. The diagnostics open-handle count rises on every Open and falls only on a
 * Close that really removed something.
 */
#include "Win32PosixWinUsbInterface.h"

#include "Win32PosixVirtualUsbDiagnostics.h"

namespace Quon {
namespace Platform {
namespace Win32Posix {

HandleRegistry<WinUsbInterface>& WinUsbInterface::Registry()
{
    // Never destroyed: handles may still be freed while the process exits.
    static HandleRegistry<WinUsbInterface>* const registry = new HandleRegistry<WinUsbInterface>(0x50000);
    return *registry;
}

WinUsbInterface::WinUsbInterface(std::shared_ptr<UsbDeviceFile> file) : m_file(std::move(file)) {}

WINUSB_INTERFACE_HANDLE WinUsbInterface::Open(std::shared_ptr<UsbDeviceFile> file)
{
    // The registry takes shared ownership of the new object, and the value it returns becomes the
    // handle.
    const uintptr_t value = Registry().Insert(std::make_shared<WinUsbInterface>(std::move(file)));
    ++VirtualUsbDiagnostics::Instance().openInterfaceHandles;
    return reinterpret_cast<WINUSB_INTERFACE_HANDLE>(value);
}

std::shared_ptr<WinUsbInterface> WinUsbInterface::Find(WINUSB_INTERFACE_HANDLE handle)
{
    std::shared_ptr<WinUsbInterface> found = Registry().Find(reinterpret_cast<uintptr_t>(handle));
    if (!found)
        SetLastError(ERROR_INVALID_HANDLE);
    return found;
}

bool WinUsbInterface::Close(WINUSB_INTERFACE_HANDLE handle)
{
    // Remove fails for a value that was never issued or is already closed, so a double close
    // leaves the diagnostics count unchanged.
    if (!Registry().Remove(reinterpret_cast<uintptr_t>(handle))) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    --VirtualUsbDiagnostics::Instance().openInterfaceHandles;
    return true;
}

}  // namespace Win32Posix
}  // namespace Platform
}  // namespace Quon
