// The configuration manager's device-tree functions over the virtual USB bus.

#include <cfgmgr32.h>

#include "Win32PosixUsbBus.h"
#include "Win32PosixVirtualUsbDiagnostics.h"

#include <cstring>

namespace Win32Posix = Quon::Platform::Win32Posix;
using Win32Posix::EnumVirtualUsbCall;
using Win32Posix::UsbBus;

namespace {

// The CONFIGRET of a fault due on this call, or CR_SUCCESS.
CONFIGRET InjectedResult(EnumVirtualUsbCall call)
{
    const std::optional<Win32Posix::VirtualUsbFault> fault = Win32Posix::VirtualUsbDiagnostics::Instance().TakeFault(call);
    return fault ? fault->error : CR_SUCCESS;
}

} // namespace

extern "C" CONFIGRET WINAPI CM_Locate_DevNodeW(PDEVINST pdnDevInst, DEVINSTID_W pDeviceID, ULONG ulFlags)
{
    if (const CONFIGRET injected = InjectedResult(EnumVirtualUsbCall::kCmLocateDevNode))
        return injected;
    if (pdnDevInst == nullptr)
        return CR_INVALID_POINTER;
    if ((ulFlags & ~CM_LOCATE_DEVNODE_PHANTOM) != 0)
        return CR_INVALID_FLAG;
    UsbBus::Node node;
    if (pDeviceID == nullptr || !UsbBus::Instance().LocateNode(pDeviceID, node))
        return CR_NO_SUCH_DEVNODE;
    *pdnDevInst = node.id;
    return CR_SUCCESS;
}

extern "C" CONFIGRET WINAPI CM_Get_DevNode_Status(PULONG pulStatus, PULONG pulProblemNumber, DEVINST dnDevInst,
                                                  ULONG ulFlags)
{
    if (const CONFIGRET injected = InjectedResult(EnumVirtualUsbCall::kCmGetDevNodeStatus))
        return injected;
    if (pulStatus == nullptr || pulProblemNumber == nullptr)
        return CR_INVALID_POINTER;
    if (ulFlags != 0)
        return CR_INVALID_FLAG;
    UsbBus::Node node;
    if (!UsbBus::Instance().FindNode(dnDevInst, node))
        return CR_NO_SUCH_DEVINST;
    *pulStatus = DN_DRIVER_LOADED | DN_STARTED | DN_DISABLEABLE | DN_REMOVABLE | DN_NT_ENUMERATOR | DN_NT_DRIVER;
    *pulProblemNumber = 0;
    return CR_SUCCESS;
}

extern "C" CONFIGRET WINAPI CM_Get_Parent(PDEVINST pdnDevInst, DEVINST dnDevInst, ULONG ulFlags)
{
    if (const CONFIGRET injected = InjectedResult(EnumVirtualUsbCall::kCmGetParent))
        return injected;
    if (pdnDevInst == nullptr)
        return CR_INVALID_POINTER;
    if (ulFlags != 0)
        return CR_INVALID_FLAG;
    UsbBus::Node node;
    if (!UsbBus::Instance().FindNode(dnDevInst, node))
        return CR_INVALID_DEVNODE;
    if (node.parent == 0)
        return CR_NO_SUCH_DEVNODE;
    *pdnDevInst = node.parent;
    return CR_SUCCESS;
}

extern "C" CONFIGRET WINAPI CM_Get_Device_ID_Size(PULONG pulLen, DEVINST dnDevInst, ULONG ulFlags)
{
    if (const CONFIGRET injected = InjectedResult(EnumVirtualUsbCall::kCmGetDeviceId))
        return injected;
    if (pulLen == nullptr)
        return CR_INVALID_POINTER;
    if (ulFlags != 0)
        return CR_INVALID_FLAG;
    UsbBus::Node node;
    if (!UsbBus::Instance().FindNode(dnDevInst, node))
        return CR_INVALID_DEVNODE;
    *pulLen = static_cast<ULONG>(node.instanceId.size());
    return CR_SUCCESS;
}

extern "C" CONFIGRET WINAPI CM_Get_Device_IDW(DEVINST dnDevInst, PWSTR Buffer, ULONG BufferLen, ULONG ulFlags)
{
    if (const CONFIGRET injected = InjectedResult(EnumVirtualUsbCall::kCmGetDeviceId))
        return injected;
    if (Buffer == nullptr)
        return CR_INVALID_POINTER;
    if (ulFlags != 0)
        return CR_INVALID_FLAG;
    UsbBus::Node node;
    if (!UsbBus::Instance().FindNode(dnDevInst, node))
        return CR_INVALID_DEVNODE;
    const size_t length = node.instanceId.size();
    if (BufferLen < length)
        return CR_BUFFER_SMALL;
    std::memcpy(Buffer, node.instanceId.c_str(), length * sizeof(WCHAR));
    if (BufferLen > length)
        Buffer[length] = L'\0';
    return CR_SUCCESS;
}
