#pragma once
// Win32Posix, not part of the Windows API: the virtual USB bus inside the process. SetupAPI, the
// configuration manager, CreateFileW on interface paths, WinUSB and device-change notifications
// of this layer all work over it. Tests and the camera simulator attach devices, play the device
// side of their pipes, detach and re-attach them, inject failures into the system calls and read
// counters.
//
// Ownership: the bus keeps every attached device; Attach hands out a shared handle through which
// the caller plays the device. A detached device keeps its identity and can be attached again.

#include "windows.h"
#include "winusb.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Quon {
namespace Platform {
namespace Win32Posix {

struct VirtualUsbPipe {
    UCHAR id = 0; // endpoint address; bit 7 set for an IN pipe
    USBD_PIPE_TYPE type = UsbdPipeTypeBulk;
    USHORT maximumPacketSize = 512;
    UCHAR interval = 0;
};

struct VirtualUsbAlternateSetting {
    std::vector<VirtualUsbPipe> pipes;
    UCHAR interfaceClass = 0xFF;
    UCHAR interfaceSubClass = 0;
    UCHAR interfaceProtocol = 0;
};

struct VirtualUsbDeviceDescription {
    USHORT vendorId = 0;
    USHORT productId = 0;
    USHORT revision = 0x0100;
    // The device's first hardware id as the system reports it; by default
    // "USB\VID_vvvv&PID_pppp&REV_rrrr" (with "&MI_00" for the function of a composite device).
    std::optional<std::wstring> hardwareId;
    // The last part of the device's instance id; empty gives one made up by the bus, as Windows
    // does for a device without serial number.
    std::wstring serial;
    // Absent properties are absent from the registry (ERROR_INVALID_DATA).
    std::optional<std::wstring> manufacturer;
    std::optional<std::wstring> friendlyName;
    // Device-interface classes, one interface each; a class listed twice gives two interfaces.
    std::vector<GUID> interfaceClasses;
    // A composite device: the node "USB\VID_v&PID_p\serial" has one function child,
    // "USB\VID_v&PID_p&MI_00\...", which carries the interfaces.
    bool composite = false;
    UCHAR speed = HighSpeed; // what WinUsb_QueryDeviceInformation(DEVICE_SPEED) reports
    // Alternate settings by number; by default one setting with the bulk pipes 0x01 and 0x81 of
    // 512 bytes.
    std::vector<VirtualUsbAlternateSetting> alternateSettings;
    // The configuration descriptor; by default built from the alternate settings.
    std::vector<UCHAR> configurationDescriptor;
};

// What becomes of the host's writes to an OUT pipe.
enum class EnumVirtualUsbOutMode {
    kRecord,      // complete at once; kept for TakeOutTransfers
    kLoopBack,    // complete at once; sent back as a transfer on the IN pipe of the same number
    kHoldPending, // stay pending until CompletePendingWrites, an abort or a detach
    kHandler,     // complete at once after the handler has seen the bytes (on the writing thread)
};

struct VirtualUsbPipeCounters {
    size_t pendingReads = 0;
    size_t pendingWrites = 0;
    std::vector<ULONG> readLengths; // the length of every read issued, in order
    size_t aborts = 0;
    size_t flushes = 0;
};

class VirtualUsbDevice {
public:
    using OutHandler = std::function<void(UCHAR pipeId, const UCHAR* data, size_t length)>;

    virtual ~VirtualUsbDevice() = default;

    // A transfer from the device on an IN pipe (may be empty: a zero-length transfer).
    virtual void QueueInTransfer(UCHAR pipeId, std::vector<UCHAR> data) = 0;
    virtual void SetOutMode(UCHAR pipeId, EnumVirtualUsbOutMode mode) = 0;
    // Sets kHandler mode with this handler; it must not block for long.
    virtual void SetOutHandler(UCHAR pipeId, OutHandler handler) = 0;
    // The writes recorded so far on an OUT pipe, oldest first; the record is emptied.
    virtual std::vector<std::vector<UCHAR>> TakeOutTransfers(UCHAR pipeId) = 0;
    // Completes the held writes of an OUT pipe in full (and records them).
    virtual void CompletePendingWrites(UCHAR pipeId) = 0;

    // Unplugs the device: pending requests complete with `goneError` (ERROR_GEN_FAILURE,
    // ERROR_BAD_COMMAND or ERROR_DEVICE_NOT_CONNECTED), later calls on its handles fail with it,
    // and removal notifications go out. Nothing when not attached.
    virtual void Detach(DWORD goneError = ERROR_DEVICE_NOT_CONNECTED) = 0;
    // Plugs it in again: same identity, fresh pipes; arrival notifications go out.
    virtual void Reattach() = 0;
    virtual bool IsAttached() const = 0;

    virtual std::wstring InstanceId() const = 0;
    // The path of the device's interface `index` in the order of interfaceClasses.
    virtual std::wstring InterfacePath(size_t index = 0) const = 0;

    // Counters of the pipe on the current (or last) attachment.
    virtual VirtualUsbPipeCounters PipeCounters(UCHAR pipeId) const = 0;
    // Waits until the pipe's counters satisfy the predicate; false after the time-out in ms.
    virtual bool WaitForPipe(UCHAR pipeId, const std::function<bool(const VirtualUsbPipeCounters&)>& predicate,
                             DWORD timeoutMs) const = 0;
};

// The system calls into which a failure can be injected.
enum class EnumVirtualUsbCall {
    kSetupDiGetClassDevs,
    kSetupDiEnumDeviceInfo,
    kSetupDiGetDeviceRegistryProperty,
    kSetupDiEnumDeviceInterfaces,
    kSetupDiGetDeviceInterfaceDetail,
    kSetupDiGetDeviceInstanceId,
    kSetupDiDestroyDeviceInfoList,
    kCmLocateDevNode,
    kCmGetDevNodeStatus,
    kCmGetParent,
    kCmGetDeviceId,
    kCreateFile,
    kWinUsbInitialize,
    kWinUsbFree,
    kWinUsbSetCurrentAlternateSetting,
    kWinUsbQueryInterfaceSettings,
    kWinUsbQueryPipe,
    kWinUsbQueryDeviceInformation,
    kWinUsbGetDescriptor,
    kWinUsbParseDescriptors,
    kWinUsbReadPipe,
    kWinUsbWritePipe,
    kWinUsbAbortPipe,
    kWinUsbFlushPipe,
    kGetOverlappedResult,
    kCreateWindowEx,
    kSetWindowSubclass,
    kRegisterDeviceNotification,
    kUnregisterDeviceNotification,
    kDestroyWindow,
};

struct VirtualUsbFault {
    EnumVirtualUsbCall call = EnumVirtualUsbCall::kSetupDiGetClassDevs;
    unsigned nth = 1; // 1: the next call of that function
    // The last error the call fails with; for the configuration manager, the CONFIGRET.
    DWORD error = ERROR_GEN_FAILURE;
    // For a size query (interface detail, instance id, registry property): the size it reports.
    std::optional<DWORD> reportedSize;
};

struct VirtualUsbBusCounters {
    size_t enumerations = 0;         // device information sets made
    size_t openDeviceInfoSets = 0;   // not yet destroyed
    size_t openDeviceHandles = 0;    // device files of CreateFileW not yet closed
    size_t openInterfaceHandles = 0; // WinUSB handles not yet freed
    size_t windows = 0;              // windows not yet destroyed
    size_t registeredNotifications = 0;
    size_t deliveredNotifications = 0; // device-change messages handed to window procedures
};

class VirtualUsbBus {
public:
    static std::shared_ptr<VirtualUsbDevice> Attach(const VirtualUsbDeviceDescription& description);

    // Sends a device-interface notification, as if the system had sent it, to every registered
    // window whose filter takes its class.
    static void InjectDeviceChange(WPARAM event, const GUID& interfaceClass, const std::wstring& name);

    static void InjectFault(const VirtualUsbFault& fault);
    // The next call of `call` first runs `hold` on the calling thread, before it does anything
    // else and with no lock of the bus held, then goes on as usual (an injected fault still
    // applies). Lets a test stall a call to play out a race, or act at that exact point.
    static void InjectHold(EnumVirtualUsbCall call, std::function<void()> hold);
    // Clears faults and holds not yet used.
    static void ClearFaults();

    static VirtualUsbBusCounters Counters();

    // Detaches every device and forgets it, and clears faults and holds: a clean bus for the
    // next test.
    static void Reset();
};

} // namespace Win32Posix
} // namespace Platform
} // namespace Quon
