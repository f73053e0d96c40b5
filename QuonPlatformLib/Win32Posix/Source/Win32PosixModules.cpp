// Module loading and lookup over the dynamic loader.

#include <dlfcn.h>
#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "Win32PosixApiResult.h"
#include "Win32PosixErrnoMapping.h"
#include "Win32PosixFiles.h"
#include "Win32PosixLoadedModule.h"
#include "Win32PosixUtf8.h"

using namespace Quon::Platform::Win32Posix;

namespace {

// Why dlopen refused `name`: a file that is there but is no shared object for this process is
// a bad format; anything else (not found, or a dependency missing) is a module not found.
DWORD LoadFailureReason(const std::string& name) {
    // A bare name is searched along the loader's path, so there is no single file to inspect.
    if (name.find('/') == std::string::npos) {
        return ERROR_MOD_NOT_FOUND;
    }
    const int file = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        return (errno == ENOENT || errno == ENOTDIR) ? DWORD(ERROR_MOD_NOT_FOUND)
                                                     : ErrnoMapping::ToWin32Error(errno);
    }
    // Only the ELF identification bytes are read; a short read or a wrong magic means the file is
    // no ELF object, hence a bad format.
    unsigned char identity[EI_NIDENT] = {};
    const ssize_t length = read(file, identity, sizeof(identity));
    close(file);
    const unsigned char ownClass = (sizeof(void*) == 8) ? ELFCLASS64 : ELFCLASS32;
    const bool isElf = length == ssize_t(sizeof(identity)) && memcmp(identity, ELFMAG, SELFMAG) == 0;
    // An ELF of the other word size, for example 32-bit in a 64-bit process, is a bad format; one
    // of our class failed for another reason, such as a missing dependency.
    return (isElf && identity[EI_CLASS] == ownClass) ? DWORD(ERROR_MOD_NOT_FOUND)
                                                     : DWORD(ERROR_BAD_EXE_FORMAT);
}

} // namespace

extern "C" HMODULE WINAPI LoadLibraryExW(LPCWSTR fileName, HANDLE file, DWORD flags) {
    // LOAD_WITH_ALTERED_SEARCH_PATH is accepted but not acted on; any other flag, or a file
    // handle, is refused.
    if (fileName == nullptr || file != nullptr || (flags & ~LOAD_WITH_ALTERED_SEARCH_PATH) != 0) {
        return FailWith<HMODULE>(nullptr, ERROR_INVALID_PARAMETER);
    }
    if (*fileName == L'\0') {
        // dlopen would hand out the executable for an empty name.
        return FailWith<HMODULE>(nullptr, ERROR_MOD_NOT_FOUND);
    }
    return GuardAllocation(HMODULE(nullptr), [&]() -> HMODULE {
        const std::string name = Utf8FromWide(fileName);
        // Symbols are resolved at once, so a library that cannot work fails to load, as on Windows.
        void* loaderHandle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (loaderHandle == nullptr) {
            return FailWith<HMODULE>(nullptr, LoadFailureReason(name));
        }
        LoadedModule module;
        // The handle given out is the mapping address found from the loader handle; when it cannot
        // be found, the dlopen reference is closed again so it is not kept.
        if (!LoadedModule::FindByLoaderHandle(loaderHandle, module)) {
            dlclose(loaderHandle);
            return FailWith<HMODULE>(nullptr, ERROR_MOD_NOT_FOUND);
        }
        return module.GetHandle(); // The reference from dlopen stays until FreeLibrary.
    });
}

extern "C" HMODULE WINAPI LoadLibraryW(LPCWSTR fileName) { return LoadLibraryExW(fileName, nullptr, 0); }

extern "C" FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR procName) {
    // A value whose upper bits above 16 are zero, such as (LPCSTR)5, is an ordinal, not a pointer
    // to a name.
    if (procName == nullptr || (reinterpret_cast<uintptr_t>(procName) >> 16) == 0) {
        // No name, or an ordinal: shared objects export by name only.
        return FailWith<FARPROC>(nullptr, ERROR_PROC_NOT_FOUND);
    }
    return GuardAllocation(FARPROC(nullptr), [&]() -> FARPROC {
        LoadedModule loaded;
        if (!LoadedModule::FindByHandle(module, loaded)) {
            return FailWith<FARPROC>(nullptr, ERROR_MOD_NOT_FOUND);
        }
        // dlsym needs a loader handle; this one is opened for the lookup only and closed at once,
        // leaving the reference count as it was.
        void* loaderHandle = loaded.OpenLoaderHandle(0);
        if (loaderHandle == nullptr) {
            return FailWith<FARPROC>(nullptr, ERROR_MOD_NOT_FOUND);
        }
        void* symbol = dlsym(loaderHandle, procName);
        dlclose(loaderHandle);
        // dlsym also searches the module's dependencies; a module exports only its own symbols.
        LoadedModule owner;
        // For example, asking a module that links the C library for "malloc" finds the C library's
        // malloc, whose owner handle differs, so the result is ERROR_PROC_NOT_FOUND.
        if (symbol == nullptr || !LoadedModule::FindByAddress(symbol, owner) ||
            owner.GetHandle() != loaded.GetHandle()) {
            return FailWith<FARPROC>(nullptr, ERROR_PROC_NOT_FOUND);
        }
        return reinterpret_cast<FARPROC>(symbol);
    });
}

extern "C" BOOL WINAPI FreeLibrary(HMODULE module) {
    return GuardAllocation(BOOL(FALSE), [&]() -> BOOL {
        LoadedModule loaded;
        // Null is refused here, although FindByHandle would take it for the executable.
        if (module == nullptr || !LoadedModule::FindByHandle(module, loaded)) {
            return FailWith<BOOL>(FALSE, ERROR_MOD_NOT_FOUND);
        }
        // The executable is never unloaded; freeing it succeeds without any change.
        if (loaded.IsExecutable()) {
            return TRUE;
        }
        // Opening with RTLD_NOLOAD adds a reference, so the two closes below leave the count one
        // lower than before the call.
        void* loaderHandle = loaded.OpenLoaderHandle(0);
        if (loaderHandle == nullptr) {
            return FailWith<BOOL>(FALSE, ERROR_MOD_NOT_FOUND);
        }
        dlclose(loaderHandle);  // The reference just taken ...
        dlclose(loaderHandle);  // ... and the caller's.
        return TRUE;
    });
}

extern "C" BOOL WINAPI GetModuleHandleExW(DWORD flags, LPCWSTR moduleName, HMODULE* module) {
    const DWORD knownFlags = GET_MODULE_HANDLE_EX_FLAG_PIN |
                             GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT |
                             GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS;
    const bool pin = (flags & GET_MODULE_HANDLE_EX_FLAG_PIN) != 0;
    const bool unchanged = (flags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT) != 0;
    // PIN and UNCHANGED_REFCOUNT contradict each other, so the pair is refused.
    if (module == nullptr || (flags & ~knownFlags) != 0 || (pin && unchanged)) {
        return FailWith<BOOL>(FALSE, ERROR_INVALID_PARAMETER);
    }
    *module = nullptr;
    return GuardAllocation(BOOL(FALSE), [&]() -> BOOL {
        LoadedModule loaded;
        bool found;
        if ((flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) != 0) {
            // With FROM_ADDRESS, moduleName is an address inside the module, not a name.
            found = LoadedModule::FindByAddress(moduleName, loaded);
        } else if (moduleName == nullptr) {
            found = LoadedModule::FindByHandle(nullptr, loaded);
        } else {
            void* loaderHandle =
                dlopen(Utf8FromWide(moduleName).c_str(), RTLD_LAZY | RTLD_NOLOAD);
            found = loaderHandle != nullptr && LoadedModule::FindByLoaderHandle(loaderHandle, loaded);
            if (loaderHandle != nullptr) {
                dlclose(loaderHandle);
            }
        }
        if (!found) {
            return FailWith<BOOL>(FALSE, ERROR_MOD_NOT_FOUND);
        }
        // A reference for the caller is added unless UNCHANGED_REFCOUNT is given; the executable
        // gets none. With PIN, RTLD_NODELETE makes the module permanent, so the extra reference is
        // given back at once.
        if (!loaded.IsExecutable() && !unchanged) {
            void* reference = loaded.OpenLoaderHandle(pin ? RTLD_NODELETE : 0);
            if (reference == nullptr) {
                return FailWith<BOOL>(FALSE, ERROR_MOD_NOT_FOUND);
            }
            if (pin) {
                dlclose(reference); // RTLD_NODELETE keeps the module for good.
            }
        }
        *module = loaded.GetHandle();
        return TRUE;
    });
}

extern "C" DWORD WINAPI GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size) {
    if (fileName == nullptr && size != 0) {
        return FailWith<DWORD>(0, ERROR_INVALID_PARAMETER);
    }
    return GuardAllocation(DWORD(0), [&]() -> DWORD {
        LoadedModule loaded;
        if (!LoadedModule::FindByHandle(module, loaded)) {
            return FailWith<DWORD>(0, ERROR_MOD_NOT_FOUND);
        }
        const std::wstring path = WideFromUtf8(loaded.GetFilePath().c_str());
        if (path.empty()) {
            return FailWith<DWORD>(0, ERROR_MOD_NOT_FOUND);
        }
        // The buffer must also hold the terminator. A path of 10 characters fits a size of 11 and
        // returns 10; with a size of 10, nine characters and a NUL are written.
        if (path.size() < size) {
            path.copy(fileName, path.size());
            fileName[path.size()] = L'\0';
            return static_cast<DWORD>(path.size());
        }
        // Too small: the truncated path, terminated, fills the buffer.
        if (size > 0) {
            path.copy(fileName, size - 1);
            fileName[size - 1] = L'\0';
        }
        // On truncation the result is the buffer size, not the path length.
        return FailWith<DWORD>(size, ERROR_INSUFFICIENT_BUFFER);
    });
}
