#pragma once
// Win32Posix: the configuration manager's device tree, over the virtual USB bus. Every device has
// a node; the function of a composite device is a child of the composite device's node, and
// every top node is a child of the bus's root hub.

#include "windows.h"

typedef DWORD DEVINST;
typedef DEVINST* PDEVINST;
typedef DWORD DEVNODE;
typedef DWORD CONFIGRET;
typedef WCHAR* DEVINSTID_W;

#define MAX_DEVICE_ID_LEN 200

#define CR_SUCCESS 0x00000000u
#define CR_INVALID_POINTER 0x00000003u
#define CR_INVALID_FLAG 0x00000004u
#define CR_INVALID_DEVNODE 0x00000005u
#define CR_INVALID_DEVINST CR_INVALID_DEVNODE
#define CR_NO_SUCH_DEVNODE 0x0000000Du
#define CR_NO_SUCH_DEVINST CR_NO_SUCH_DEVNODE
#define CR_FAILURE 0x00000013u
#define CR_BUFFER_SMALL 0x0000001Au
#define CR_INVALID_DATA 0x0000001Fu

#define CM_LOCATE_DEVNODE_NORMAL 0x00000000u
#define CM_LOCATE_DEVNODE_PHANTOM 0x00000001u

// Node status bits.
#define DN_DRIVER_LOADED 0x00000002u
#define DN_STARTED 0x00000008u
#define DN_DISABLEABLE 0x00002000u
#define DN_REMOVABLE 0x00004000u
#define DN_NT_ENUMERATOR 0x00800000u
#define DN_NT_DRIVER 0x01000000u

#ifdef __cplusplus
extern "C" {
#endif

// Only present devices are found (CM_LOCATE_DEVNODE_NORMAL); the id is compared without case.
CONFIGRET WINAPI CM_Locate_DevNodeW(PDEVINST pdnDevInst, DEVINSTID_W pDeviceID, ULONG ulFlags);
CONFIGRET WINAPI CM_Get_DevNode_Status(PULONG pulStatus, PULONG pulProblemNumber, DEVINST dnDevInst, ULONG ulFlags);
CONFIGRET WINAPI CM_Get_Parent(PDEVINST pdnDevInst, DEVINST dnDevInst, ULONG ulFlags);
// The length of the instance id in characters, without the terminating null.
CONFIGRET WINAPI CM_Get_Device_ID_Size(PULONG pulLen, DEVINST dnDevInst, ULONG ulFlags);
// BufferLen in characters; an id that fills it exactly is returned without terminating null.
CONFIGRET WINAPI CM_Get_Device_IDW(DEVINST dnDevInst, PWSTR Buffer, ULONG BufferLen, ULONG ulFlags);

#ifdef __cplusplus
}
#endif
