#pragma once
// A loadable module (shared library) and the lookup of its symbols.

namespace Quon {
namespace Platform {

class BaseModuleFile {
public:
    virtual ~BaseModuleFile() = default;
    // Unloads first. False on failure, or throws when `throwOnFailure`.
    virtual bool Load(const wchar_t* path, bool throwOnFailure) = 0;
    virtual void Unload() = 0;
    virtual bool IsLoaded() const = 0;
    // The address of a symbol; throws when nothing is loaded or the symbol is missing.
    virtual void* GetFunctionAddress(const char* symbol) = 0;
};

} // namespace Platform
} // namespace Quon
