/*
 * Describes a module mapped into the process, identified by its base address through the dynamic
 * loader. Each Find method fills a LoadedModule from an address, an HMODULE (the base) or a loader
 * handle, and all of them go through FindByAddress. The executable is told apart by comparing
 * bases with the one found from its program headers. The file path and a reopened loader handle
 * then depend on whether the module is the executable and on the name the loader reported.
 */
#include "Win32PosixLoadedModule.h"

#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <stdlib.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <vector>

namespace Quon::Platform::Win32Posix {

namespace {

// The executable's program headers lie inside its mapping, so they lead to its base.
const void* ExecutableBase() {
    // Computed once and kept; null when dladdr cannot place the headers.
    static const void* const base = []() -> const void* {
        Dl_info info;
        const auto* programHeaders = reinterpret_cast<const void*>(getauxval(AT_PHDR));
        return (dladdr(programHeaders, &info) != 0) ? info.dli_fbase : nullptr;
    }();
    return base;
}

std::string ExecutablePath() {
    std::vector<char> buffer(PATH_MAX);
    for (;;) {
        const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) {
            return std::string();
        }
        // A result that fills the whole buffer may be truncated, since readlink neither terminates
        // nor reports the full length, so the buffer doubles and the read is retried.
        if (size_t(length) < buffer.size()) {
            return std::string(buffer.data(), size_t(length));
        }
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace

bool LoadedModule::FindByAddress(const void* address, LoadedModule& module) {
    Dl_info info;
    if (address == nullptr || dladdr(address, &info) == 0 || info.dli_fbase == nullptr) {
        return false;
    }
    module.m_base = info.dli_fbase;
    module.m_isExecutable = (info.dli_fbase == ExecutableBase());
    module.m_loaderName = (info.dli_fname != nullptr) ? info.dli_fname : "";
    return true;
}

bool LoadedModule::FindByHandle(HMODULE handle, LoadedModule& module) {
    if (handle == nullptr) {
        // A null handle names the executable.
        return FindByAddress(ExecutableBase(), module);
    }
    // The address must be the module's base itself; an address inside a module is not accepted as
    // its handle.
    return FindByAddress(handle, module) && module.m_base == handle;
}

bool LoadedModule::FindByLoaderHandle(void* loaderHandle, LoadedModule& module) {
    // The dynamic section lies inside the module's mapping.
    link_map* map = nullptr;
    return dlinfo(loaderHandle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr &&
           FindByAddress(map->l_ld, module);
}

HMODULE LoadedModule::GetHandle() const {
    return static_cast<HMODULE>(const_cast<void*>(m_base));
}

bool LoadedModule::IsExecutable() const { return m_isExecutable; }

std::string LoadedModule::GetFilePath() const {
    // The executable's path comes from /proc/self/exe rather than the loader name.
    if (m_isExecutable) {
        return ExecutablePath();
    }
    if (!m_loaderName.empty() && m_loaderName[0] == '/') {
        return m_loaderName;
    }
    // A relative loader name is resolved against the current directory; when that fails, the name
    // is returned as it is.
    char* resolved = realpath(m_loaderName.c_str(), nullptr);
    if (resolved == nullptr) {
        return m_loaderName;
    }
    std::string path(resolved);
    free(resolved);
    return path;
}

void* LoadedModule::OpenLoaderHandle(int extraFlags) const {
    if (m_isExecutable) {
        // A null name gives the handle of the main program.
        return dlopen(nullptr, RTLD_LAZY);
    }
    // The loader knows a loaded object by the name it was loaded under, which dladdr reports.
    return dlopen(m_loaderName.c_str(), RTLD_LAZY | RTLD_NOLOAD | extraFlags);
}

} // namespace Quon::Platform::Win32Posix
