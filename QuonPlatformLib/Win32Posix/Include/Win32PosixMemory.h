#pragma once
// Win32Posix: the local heap (LocalAlloc / LocalFree), used for buffers that the system hands to
// a caller (FormatMessageW) or that a caller hands to the system (device interface details).

#include "Win32PosixTypes.h"

typedef HANDLE HLOCAL;

#define LMEM_FIXED 0x0000
#define LMEM_MOVEABLE 0x0002
#define LMEM_ZEROINIT 0x0040
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)

#ifdef __cplusplus
extern "C" {
#endif

// Allocates a fixed block (LMEM_FIXED, optionally LMEM_ZEROINIT); the handle is the block's
// address. Movable blocks are not supported: LMEM_MOVEABLE fails with ERROR_INVALID_PARAMETER.
// Out of memory: null with ERROR_NOT_ENOUGH_MEMORY.
HLOCAL WINAPI LocalAlloc(UINT flags, SIZE_T bytes);

// Frees a block from LocalAlloc (null is allowed); returns null.
HLOCAL WINAPI LocalFree(HLOCAL memory);

#ifdef __cplusplus
}
#endif
