// The WinUSB functions over the virtual USB bus.

#include <windows.h>
#include <winusb.h>

#include "Win32PosixHandleTable.h"
#include "Win32PosixOverlapped.h"
#include "Win32PosixUsbDescriptors.h"
#include "Win32PosixVirtualUsbDiagnostics.h"
#include "Win32PosixWinUsbInterface.h"

#include <algorithm>
#include <cstring>

namespace Win32Posix = Quon::Platform::Win32Posix;
using Win32Posix::EnumVirtualUsbCall;
using Win32Posix::UsbConnection;
using Win32Posix::UsbPipe;
using Win32Posix::VirtualUsbDiagnostics;
using Win32Posix::WinUsbInterface;

namespace {

// The interface of a call, failing the call when the handle is bad or the device gone.
std::shared_ptr<WinUsbInterface> PresentInterface(WINUSB_INTERFACE_HANDLE handle)
{
    // A known handle whose device is no longer present is treated like an unknown one: the caller
    // gets null and fails.
    std::shared_ptr<WinUsbInterface> found = WinUsbInterface::Find(handle);
    if (found && !found->Connection().CheckPresent())
        return nullptr;
    return found;
}

// Sets the last error and returns FALSE, so a failure path can be written as a single return
// statement.
BOOL Fail(DWORD error)
{
    SetLastError(error);
    return FALSE;
}

// The pipe of the current alternate setting with this id and direction, or null with
// ERROR_INVALID_PARAMETER.
UsbPipe* PipeFor(UsbConnection& connection, UCHAR pipeId, bool in)
{
    UsbPipe* pipe = connection.PipeOfCurrentSetting(pipeId);
    // A pipe that exists but faces the other way counts as absent. For example, a read on an OUT
    // pipe fails with ERROR_INVALID_PARAMETER.
    if (pipe == nullptr || pipe->IsIn() != in) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return pipe;
}

// The pipe of any setting for a call on a whole pipe; null with the last error set. `usb` keeps
// the interface alive while the pipe is used.
UsbPipe* AnyPipe(EnumVirtualUsbCall call, WINUSB_INTERFACE_HANDLE handle, UCHAR pipeId,
                 std::shared_ptr<WinUsbInterface>& usb)
{
    // The injected fault is checked before the handle, so a test fault fires even for a bad
    // handle. The assignment inside the condition fills `usb`, which the caller must keep while it
    // uses the pipe.
    if (VirtualUsbDiagnostics::Instance().FailsNow(call) || !(usb = PresentInterface(handle)))
        return nullptr;
    // Unlike PipeFor, this lookup is not limited to the current alternate setting and does not
    // check direction.
    UsbPipe* pipe = usb->Connection().FindPipe(pipeId);
    if (pipe == nullptr)
        SetLastError(ERROR_INVALID_PARAMETER);
    return pipe;
}

// What a pipe read or write needs before it is issued.
struct PipeTransfer {
    // Keeps the interface, and through it the connection that owns `pipe`, alive while the
    // transfer is being issued.
    std::shared_ptr<WinUsbInterface> usb;
    UsbPipe* pipe = nullptr;
    // Filled from the caller's OVERLAPPED by OverlappedRequest::Prepare, then moved into the pipe.
    Win32Posix::OverlappedRequest request;

    // False with the last error set when the call must fail at once.
    bool Prepare(EnumVirtualUsbCall call, WINUSB_INTERFACE_HANDLE handle, UCHAR pipeId, bool in, PUCHAR buffer,
                 ULONG length, PULONG transferred, LPOVERLAPPED overlapped)
    {
        // Checks run in this order: injected fault, interface and presence, a pipe of the current
        // setting with the right direction, buffer arguments, then the OVERLAPPED. The first
        // failure decides the last error.
        if (VirtualUsbDiagnostics::Instance().FailsNow(call))
            return false;
        usb = PresentInterface(handle);
        if (!usb || (pipe = PipeFor(usb->Connection(), pipeId, in)) == nullptr)
            return false;
        // Only overlapped pipe I/O exists here.
        if ((buffer == nullptr && length > 0) || overlapped == nullptr) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
        if (!Win32Posix::OverlappedRequest::Prepare(overlapped, request))
            return false;
        // The count is cleared up front because the transfer completes later. The real count comes
        // from WinUsb_GetOverlappedResult.
        if (transferred != nullptr)
            *transferred = 0;
        return true;
    }
};

const Win32Posix::VirtualUsbAlternateSetting* SettingOf(UsbConnection& connection, UCHAR number)
{
    const auto& settings = connection.Description().alternateSettings;
    // Alternate settings are numbered by their position in the description. With two settings, 0
    // and 1 succeed and 2 fails with ERROR_NO_MORE_ITEMS.
    if (number >= settings.size()) {
        SetLastError(ERROR_NO_MORE_ITEMS);
        return nullptr;
    }
    return &settings[number];
}

} // namespace

extern "C" BOOL WINAPI WinUsb_Initialize(HANDLE DeviceHandle, PWINUSB_INTERFACE_HANDLE InterfaceHandle)
{
    // Most entry points here consult the injected faults first, so a test can fail the call
    // whatever its arguments are.
    if (VirtualUsbDiagnostics::Instance().FailsNow(EnumVirtualUsbCall::kWinUsbInitialize))
        return FALSE;
    if (InterfaceHandle == nullptr)
        return Fail(ERROR_INVALID_PARAMETER);
    // Only a handle that resolves to a UsbDeviceFile is accepted.
    std::shared_ptr<Win32Posix::UsbDeviceFile> file =
        Win32Posix::HandleTable::Instance().LookupAs<Win32Posix::UsbDeviceFile>(DeviceHandle);
    // A device handle opened before the device went away yields no interface.
    if (!file || !file->Connection()->CheckPresent())
        return FALSE;
    *InterfaceHandle = WinUsbInterface::Open(std::move(file));
    return TRUE;
}

extern "C" BOOL WINAPI WinUsb_Free(WINUSB_INTERFACE_HANDLE InterfaceHandle)
{
    if (VirtualUsbDiagnostics::Instance().FailsNow(EnumVirtualUsbCall::kWinUsbFree))
        return FALSE;
    return WinUsbInterface::Close(InterfaceHandle) ? TRUE : FALSE;
}

extern "C" BOOL WINAPI WinUsb_SetCurrentAlternateSetting(WINUSB_INTERFACE_HANDLE InterfaceHandle, UCHAR SettingNumber)
{
    if (VirtualUsbDiagnostics::Instance().FailsNow(EnumVirtualUsbCall::kWinUsbSetCurrentAlternateSetting))
        return FALSE;
    const std::shared_ptr<WinUsbInterface> found = PresentInterface(InterfaceHandle);
    if (!found)
        return FALSE;
    // A device refuses (stalls) a setting it does not have.
    return found->Connection().SelectSetting(SettingNumber) ? TRUE : Fail(ERROR_GEN_FAILURE);
}

extern "C" BOOL WINAPI WinUsb_QueryInterfaceSettings(WINUSB_INTERFACE_HANDLE InterfaceHandle,
                                                     UCHAR AlternateInterfaceNumber,
                                                     PUSB_INTERFACE_DESCRIPTOR UsbAltInterfaceDescriptor)
{
    if (VirtualUsbDiagnostics::Instance().FailsNow(EnumVirtualUsbCall::kWinUsbQueryInterfaceSettings))
        return FALSE;
    const std::shared_ptr<WinUsbInterface> found = PresentInterface(InterfaceHandle);
    if (!found)
        return FALSE;
    // The output pointer is checked only after the handle, so a bad handle takes precedence over a
    // null descriptor pointer.
    if (UsbAltInterfaceDescriptor == nullptr)
        return Fail(ERROR_INVALID_PARAMETER);
    // Any alternate setting of the description can be queried, not only the current one. In the
    // built descriptor, bNumEndpoints is the setting's pipe count, bAlternateSetting is the number
    // asked for, and the interface number and string index are 0.
    const Win32Posix::VirtualUsbAlternateSetting* setting = SettingOf(found->Connection(), AlternateInterfaceNumber);
    if (setting == nullptr)
        return FALSE;
    *UsbAltInterfaceDescriptor = USB_INTERFACE_DESCRIPTOR{sizeof(USB_INTERFACE_DESCRIPTOR),
                                                          USB_INTERFACE_DESCRIPTOR_TYPE,
                                                          0,
                                                          AlternateInterfaceNumber,
                                                          static_cast<UCHAR>(setting->pipes.size()),
                                                          setting->interfaceClass,
                                                          setting->interfaceSubClass,
                                                          setting->interfaceProtocol,
                                                          0};
    return TRUE;
}

extern "C" BOOL WINAPI WinUsb_QueryPipe(WINUSB_INTERFACE_HANDLE InterfaceHandle, UCHAR AlternateInterfaceNumber,
                                        UCHAR PipeIndex, PWINUSB_PIPE_INFORMATION PipeInformation)
{
    if (VirtualUsbDiagnostics::Instance().FailsNow(EnumVirtualUsbCall::kWinUsbQueryPipe))
        return FALSE;
    const std::shared_ptr<WinUsbInterface> found = PresentInterface(InterfaceHandle);
    if (!found)
        return FALSE;
    if (PipeInformation == nullptr)
        return Fail(ERROR_INVALID_PARAMETER);
    const Win32Posix::VirtualUsbAlternateSetting* setting = SettingOf(found->Connection(), AlternateInterfaceNumber);
    if (setting == nullptr)
        return FALSE;
    // PipeIndex counts pipes within that setting from zero. It is not the pipe id: index 0 may
    // name pipe 0x81.
    if (PipeIndex >= setting->pipes.size())
        return Fail(ERROR_NO_MORE_ITEMS);
    const Win32Posix::VirtualUsbPipe& pipe = setting->pipes[PipeIndex];
    PipeInformation->PipeType = pipe.type;
    PipeInformation->PipeId = pipe.id;
    PipeInformation->MaximumPacketSize = pipe.maximumPacketSize;
    PipeInformation->Interval = pipe.interval;
    return TRUE;
}

extern "C" BOOL WINAPI WinUsb_QueryDeviceInformation(WINUSB_INTERFACE_HANDLE InterfaceHandle, ULONG InformationType,
                                                     PULONG BufferLength, PVOID Buffer)
{
    if (VirtualUsbDiagnostics::Instance().FailsNow(EnumVirtualUsbCall::kWinUsbQueryDeviceInformation))
        return FALSE;
    const std::shared_ptr<WinUsbInterface> found = PresentInterface(InterfaceHandle);
    if (!found)
        return FALSE;
    // Only DEVICE_SPEED is answered. Its value is one byte taken from the device description.
    if (InformationType != DEVICE_SPEED || BufferLength == nullptr || Buffer == nullptr)
        return Fail(ERROR_INVALID_PARAMETER);
    // For a zero length, the needed size of 1 is written back before the call fails with
    // ERROR_INSUFFICIENT_BUFFER.
    if (*BufferLength < 1) {
        *BufferLength = 1;
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    *static_cast<UCHAR*>(Buffer) = found->Connection().Description().speed;
    *BufferLength = 1;
    return TRUE;
}

extern "C" BOOL WINAPI WinUsb_GetDescriptor(WINUSB_INTERFACE_HANDLE InterfaceHandle, UCHAR DescriptorType,
                                            UCHAR Index, USHORT /*LanguageID*/, PUCHAR Buffer, ULONG BufferLength,
                                            PULONG LengthTransferred)
{
    if (VirtualUsbDiagnostics::Instance().FailsNow(EnumVirtualUsbCall::kWinUsbGetDescriptor))
        return FALSE;
    const std::shared_ptr<WinUsbInterface> found = PresentInterface(InterfaceHandle);
    if (!found)
        return FALSE;
    // A null buffer is allowed with length zero. The call then succeeds and reports 0 bytes
    // transferred.
    if (LengthTransferred == nullptr || (Buffer == nullptr && BufferLength > 0))
        return Fail(ERROR_INVALID_PARAMETER);
    const Win32Posix::VirtualUsbDeviceDescription& description = found->Connection().Description();
    std::vector<UCHAR> descriptor;
    // Only the device descriptor (built from the description) and configuration descriptor 0
    // (stored as raw bytes) are served. The language ID is ignored.
    if (DescriptorType == USB_DEVICE_DESCRIPTOR_TYPE && Index == 0)
        descriptor = Win32Posix::BuildDeviceDescriptor(description);
    else if (DescriptorType == USB_CONFIGURATION_DESCRIPTOR_TYPE && Index == 0)
        descriptor = description.configurationDescriptor;
    else
        return Fail(ERROR_GEN_FAILURE); // the device stalls a request for a descriptor it has not
    // A short buffer gets a truncated copy and the call still succeeds. For example, an 18-byte
    // device descriptor read into a 9-byte buffer copies and reports 9 bytes.
    const ULONG count = std::min<ULONG>(BufferLength, static_cast<ULONG>(descriptor.size()));
    if (count > 0)
        std::memcpy(Buffer, descriptor.data(), count);
    *LengthTransferred = count;
    return TRUE;
}

extern "C" PUSB_COMMON_DESCRIPTOR WINAPI WinUsb_ParseDescriptors(PVOID DescriptorBuffer, ULONG TotalLength,
                                                                 PVOID StartPosition, LONG DescriptorType)
{
    if (VirtualUsbDiagnostics::Instance().FailsNow(EnumVirtualUsbCall::kWinUsbParseDescriptors))
        return nullptr;
    UCHAR* const begin = static_cast<UCHAR*>(DescriptorBuffer);
    UCHAR* position = static_cast<UCHAR*>(StartPosition);
    if (begin == nullptr || position == nullptr || position < begin)
        return nullptr;
    UCHAR* const end = begin + TotalLength;
    // The walk starts at StartPosition itself, so passing the address of a match returns that same
    // descriptor. To continue a search, the caller passes the position after it.
    while (position + sizeof(USB_COMMON_DESCRIPTOR) <= end) {
        PUSB_COMMON_DESCRIPTOR descriptor = reinterpret_cast<PUSB_COMMON_DESCRIPTOR>(position);
        // A bLength shorter than the two-byte header would stop the walk from advancing (zero
        // would loop forever), and one running past TotalLength would read outside the buffer.
        // Either case ends the search with null.
        if (descriptor->bLength < sizeof(USB_COMMON_DESCRIPTOR) || position + descriptor->bLength > end)
            return nullptr;
        if (descriptor->bDescriptorType == DescriptorType)
            return descriptor;
        position += descriptor->bLength;
    }
    return nullptr;
}

extern "C" BOOL WINAPI WinUsb_ReadPipe(WINUSB_INTERFACE_HANDLE InterfaceHandle, UCHAR PipeID, PUCHAR Buffer,
                                       ULONG BufferLength, PULONG LengthTransferred, LPOVERLAPPED Overlapped)
{
    PipeTransfer transfer;
    if (!transfer.Prepare(EnumVirtualUsbCall::kWinUsbReadPipe, InterfaceHandle, PipeID, true, Buffer, BufferLength,
                          LengthTransferred, Overlapped))
        return FALSE;
    // The pipe takes the request and later completes it through the OVERLAPPED. Once the transfer
    // is issued, this function always returns FALSE with ERROR_IO_PENDING.
    transfer.pipe->Read(Buffer, BufferLength, std::move(transfer.request), transfer.usb->File().get());
    return Fail(ERROR_IO_PENDING);
}

extern "C" BOOL WINAPI WinUsb_WritePipe(WINUSB_INTERFACE_HANDLE InterfaceHandle, UCHAR PipeID, PUCHAR Buffer,
                                        ULONG BufferLength, PULONG LengthTransferred, LPOVERLAPPED Overlapped)
{
    PipeTransfer transfer;
    if (!transfer.Prepare(EnumVirtualUsbCall::kWinUsbWritePipe, InterfaceHandle, PipeID, false, Buffer, BufferLength,
                          LengthTransferred, Overlapped))
        return FALSE;
    // The callback below captures this local by reference, so the callback may be used only while
    // Write runs.
    const std::shared_ptr<Win32Posix::UsbConnection> connection = transfer.usb->File()->Connection();
    transfer.pipe->Write(Buffer, BufferLength, std::move(transfer.request), transfer.usb->File().get(),
                         [&connection, PipeID](std::vector<UCHAR> data) {
                             // Setting bit 7 turns the OUT pipe id into the IN id with the same
                             // number. Data handed to the callback from pipe 0x02 is queued as
                             // incoming data on pipe 0x82, and is dropped when the device has no
                             // such pipe.
                             if (UsbPipe* in = connection->FindPipe(static_cast<UCHAR>(PipeID | 0x80)))
                                 in->QueueInTransfer(std::move(data));
                         });
    return Fail(ERROR_IO_PENDING);
}

extern "C" BOOL WINAPI WinUsb_GetOverlappedResult(WINUSB_INTERFACE_HANDLE InterfaceHandle, LPOVERLAPPED lpOverlapped,
                                                  LPDWORD lpNumberOfBytesTransferred, BOOL bWait)
{
    // Only the handle is checked, with no injected fault and no presence check, so results of
    // earlier transfers can still be collected after the device is gone.
    if (!WinUsbInterface::Find(InterfaceHandle))
        return FALSE;
    // The OVERLAPPED alone identifies the transfer, so no file handle is passed on.
    return GetOverlappedResult(nullptr, lpOverlapped, lpNumberOfBytesTransferred, bWait);
}

extern "C" BOOL WINAPI WinUsb_AbortPipe(WINUSB_INTERFACE_HANDLE InterfaceHandle, UCHAR PipeID)
{
    std::shared_ptr<WinUsbInterface> usb;
    UsbPipe* pipe = AnyPipe(EnumVirtualUsbCall::kWinUsbAbortPipe, InterfaceHandle, PipeID, usb);
    if (pipe == nullptr)
        return FALSE;
    // `usb` keeps the interface alive while the pipe, found in any alternate setting, is aborted.
    pipe->Abort();
    return TRUE;
}

extern "C" BOOL WINAPI WinUsb_FlushPipe(WINUSB_INTERFACE_HANDLE InterfaceHandle, UCHAR PipeID)
{
    std::shared_ptr<WinUsbInterface> usb;
    UsbPipe* pipe = AnyPipe(EnumVirtualUsbCall::kWinUsbFlushPipe, InterfaceHandle, PipeID, usb);
    if (pipe == nullptr)
        return FALSE;
    // As with abort, the pipe may belong to any alternate setting and `usb` keeps it alive until
    // return.
    pipe->Flush();
    return TRUE;
}
