// LocalAlloc and LocalFree over the C heap (fixed blocks only).

#include <stdlib.h>

#include "Win32PosixMemory.h"

extern "C" HLOCAL WINAPI LocalAlloc(UINT flags, SIZE_T bytes) {
    if ((flags & ~static_cast<UINT>(LMEM_ZEROINIT)) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // A block of 0 bytes is still a distinct, freeable block, as on Windows.
    const size_t size = (bytes == 0) ? 1 : bytes;
    void* block = ((flags & LMEM_ZEROINIT) != 0) ? calloc(1, size) : malloc(size);
    if (block == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    }
    return block;
}

extern "C" HLOCAL WINAPI LocalFree(HLOCAL memory) {
    free(memory);
    return nullptr;
}
