/*
 * Counts open device files in the diagnostics; when a file's last handle closes, every request
 * issued through that file on each pipe of its connection completes with ERROR_OPERATION_ABORTED.
 */
#include "Win32PosixUsbDeviceFile.h"

#include "Win32PosixVirtualUsbDiagnostics.h"

namespace Quon {
namespace Platform {
namespace Win32Posix {

UsbDeviceFile::UsbDeviceFile(std::shared_ptr<UsbConnection> connection) : m_connection(std::move(connection))
{
    ++VirtualUsbDiagnostics::Instance().openDeviceHandles;
}

void UsbDeviceFile::OnLastHandleClosed()
{
    for (UsbPipe* pipe : m_connection->Pipes())
        pipe->CancelOwner(this);
    --VirtualUsbDiagnostics::Instance().openDeviceHandles;
}

}  // namespace Win32Posix
}  // namespace Platform
}  // namespace Quon
