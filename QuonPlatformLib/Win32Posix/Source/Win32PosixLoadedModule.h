#pragma once
// A module (the executable or a shared object) of this process, found by an address inside it.
// Its handle is the address at which it is mapped, as a module handle is on Windows; the dynamic
// loader's own handle is opened only for the moment it is needed.

#include <string>

#include "Win32PosixTypes.h"

namespace Quon::Platform::Win32Posix {

class LoadedModule {
public:
    // The module that contains `address`; false when no module does.
    static bool FindByAddress(const void* address, LoadedModule& module);

    // The module whose handle is `handle` (null: the executable); false for any other value.
    static bool FindByHandle(HMODULE handle, LoadedModule& module);

    // The module with the dynamic loader's handle `loaderHandle`.
    static bool FindByLoaderHandle(void* loaderHandle, LoadedModule& module);

    HMODULE GetHandle() const;
    bool IsExecutable() const;

    // The absolute path of the module's file.
    std::string GetFilePath() const;

    // A new reference from the dynamic loader (dlopen flags added to RTLD_LAZY | RTLD_NOLOAD),
    // to be given back with dlclose; null when the loader no longer knows the module.
    void* OpenLoaderHandle(int extraFlags) const;

private:
    const void* m_base = nullptr;
    std::string m_loaderName;
    bool m_isExecutable = false;
};

} // namespace Quon::Platform::Win32Posix
