#include "Win32PosixWinUsbInterface.h"

#include "Win32PosixVirtualUsbDiagnostics.h"

#include <map>

namespace Quon {
namespace Platform {
namespace Win32Posix {

namespace {

struct InterfaceTable {
    std::mutex mutex;
    std::map<WINUSB_INTERFACE_HANDLE, std::shared_ptr<WinUsbInterface>> interfaces;
};

InterfaceTable& Table()
{
    // Never destroyed: handles may still be freed while the process exits.
    static InterfaceTable* const table = new InterfaceTable();
    return *table;
}

} // namespace

WinUsbInterface::WinUsbInterface(std::shared_ptr<UsbDeviceFile> file) : m_file(std::move(file)) {}

WINUSB_INTERFACE_HANDLE WinUsbInterface::Open(std::shared_ptr<UsbDeviceFile> file)
{
    auto opened = std::make_shared<WinUsbInterface>(std::move(file));
    WINUSB_INTERFACE_HANDLE handle = opened.get();
    InterfaceTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    table.interfaces.emplace(handle, std::move(opened));
    ++VirtualUsbDiagnostics::Instance().openInterfaceHandles;
    return handle;
}

std::shared_ptr<WinUsbInterface> WinUsbInterface::Find(WINUSB_INTERFACE_HANDLE handle)
{
    InterfaceTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    const auto found = table.interfaces.find(handle);
    if (found == table.interfaces.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return found->second;
}

bool WinUsbInterface::Close(WINUSB_INTERFACE_HANDLE handle)
{
    std::shared_ptr<WinUsbInterface> closed;
    InterfaceTable& table = Table();
    {
        std::lock_guard<std::mutex> lock(table.mutex);
        const auto found = table.interfaces.find(handle);
        if (found == table.interfaces.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return false;
        }
        closed = std::move(found->second);
        table.interfaces.erase(found);
        --VirtualUsbDiagnostics::Instance().openInterfaceHandles;
    }
    return true;
}

}  // namespace Win32Posix
}  // namespace Platform
}  // namespace Quon
