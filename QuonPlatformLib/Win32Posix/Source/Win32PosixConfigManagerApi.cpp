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
    // A due fault hands back its stored error as the CONFIGRET; with no fault the result is
    // CR_SUCCESS, which is zero, so callers can test the result directly in an if.
    const std::optional<Win32Posix::VirtualUsbFault> fault = Win32Posix::VirtualUsbDiagnostics::Instance().TakeFault(call);
    return fault ? fault->error : CR_SUCCESS;
}

// The checks every node query makes: an injected fault, the out pointer, the flags (none
// exist), and a present node (`missing` when there is none).
CONFIGRET PresentNode(EnumVirtualUsbCall call, const void* out, ULONG flags, DEVINST id, UsbBus::Node& node,
                      CONFIGRET missing)
{
    // The checks run in a fixed order: an injected fault wins over a null out pointer, that wins
    // over nonzero flags, and only then is the node looked up, filling `node` for the caller.
    if (const CONFIGRET injected = InjectedResult(call))
        return injected;
    if (out == nullptr)
        return CR_INVALID_POINTER;
    if (flags != 0)
        return CR_INVALID_FLAG;
    return UsbBus::Instance().FindNode(id, node) ? CR_SUCCESS : missing;
}

} // namespace

extern "C" CONFIGRET WINAPI CM_Locate_DevNodeW(PDEVINST pdnDevInst, DEVINSTID_W pDeviceID, ULONG ulFlags)
{
    // Unlike the node queries, this function makes its own checks because it takes a device id,
    // not a node number.
    if (const CONFIGRET injected = InjectedResult(EnumVirtualUsbCall::kCmLocateDevNode))
        return injected;
    if (pdnDevInst == nullptr)
        return CR_INVALID_POINTER;
    // Any flag bit other than CM_LOCATE_DEVNODE_PHANTOM is refused.
    if ((ulFlags & ~CM_LOCATE_DEVNODE_PHANTOM) != 0)
        return CR_INVALID_FLAG;
    UsbBus::Node node;
    // A null device id gives CR_NO_SUCH_DEVNODE like an unknown one, and the caller's value is
    // written only on success.
    if (pDeviceID == nullptr || !UsbBus::Instance().LocateNode(pDeviceID, node))
        return CR_NO_SUCH_DEVNODE;
    *pdnDevInst = node.id;
    return CR_SUCCESS;
}

extern "C" CONFIGRET WINAPI CM_Get_DevNode_Status(PULONG pulStatus, PULONG pulProblemNumber, DEVINST dnDevInst,
                                                  ULONG ulFlags)
{
    UsbBus::Node node;
    // Both out pointers are needed: a null status pointer is passed on as a null out pointer, so a
    // null in either one gives CR_INVALID_POINTER.
    const void* out = pulStatus != nullptr ? static_cast<const void*>(pulProblemNumber) : nullptr;
    // A missing node here gives CR_NO_SUCH_DEVINST, while the other node queries give
    // CR_INVALID_DEVNODE.
    if (const CONFIGRET result =
            PresentNode(EnumVirtualUsbCall::kCmGetDevNodeStatus, out, ulFlags, dnDevInst, node, CR_NO_SUCH_DEVINST))
        return result;
    *pulStatus = DN_DRIVER_LOADED | DN_STARTED | DN_DISABLEABLE | DN_REMOVABLE | DN_NT_ENUMERATOR | DN_NT_DRIVER;
    *pulProblemNumber = 0;
    // Every present node reports the same fixed status bits and problem number 0.
    return CR_SUCCESS;
}

extern "C" CONFIGRET WINAPI CM_Get_Parent(PDEVINST pdnDevInst, DEVINST dnDevInst, ULONG ulFlags)
{
    UsbBus::Node node;
    if (const CONFIGRET result =
            PresentNode(EnumVirtualUsbCall::kCmGetParent, pdnDevInst, ulFlags, dnDevInst, node, CR_INVALID_DEVNODE))
        return result;
    // A parent of 0 means the node has none; the caller's value is then left untouched.
    if (node.parent == 0)
        return CR_NO_SUCH_DEVNODE;
    *pdnDevInst = node.parent;
    return CR_SUCCESS;
}

extern "C" CONFIGRET WINAPI CM_Get_Device_ID_Size(PULONG pulLen, DEVINST dnDevInst, ULONG ulFlags)
{
    UsbBus::Node node;
    // Shares kCmGetDeviceId with CM_Get_Device_IDW, so a fault due on that call hits whichever of
    // the two runs first.
    if (const CONFIGRET result =
            PresentNode(EnumVirtualUsbCall::kCmGetDeviceId, pulLen, ulFlags, dnDevInst, node, CR_INVALID_DEVNODE))
        return result;
    *pulLen = static_cast<ULONG>(node.instanceId.size());
    // The size counts characters without the terminator: a 20-character id gives 20.
    return CR_SUCCESS;
}

extern "C" CONFIGRET WINAPI CM_Get_Device_IDW(DEVINST dnDevInst, PWSTR Buffer, ULONG BufferLen, ULONG ulFlags)
{
    UsbBus::Node node;
    if (const CONFIGRET result =
            PresentNode(EnumVirtualUsbCall::kCmGetDeviceId, Buffer, ulFlags, dnDevInst, node, CR_INVALID_DEVNODE))
        return result;
    const size_t length = node.instanceId.size();
    // The buffer need hold only the characters; the terminator is written only when there is room,
    // so a buffer of exactly the id's length gets an unterminated id with CR_SUCCESS.
    if (BufferLen < length)
        return CR_BUFFER_SMALL;
    std::memcpy(Buffer, node.instanceId.c_str(), length * sizeof(WCHAR));
    if (BufferLen > length)
        Buffer[length] = L'\0';
    return CR_SUCCESS;
}
