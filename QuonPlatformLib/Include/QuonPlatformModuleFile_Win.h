#pragma once
// A loadable module over the Windows library loader. The object owns the loaded module and
// unloads it when destroyed.

#include "QuonPlatformBaseModuleFile.h"

namespace Quon {
namespace Platform {

class ModuleFile_Win : public BaseModuleFile {
public:
    ModuleFile_Win() = default;
    ~ModuleFile_Win() override;
    ModuleFile_Win(const ModuleFile_Win&) = delete;
    ModuleFile_Win& operator=(const ModuleFile_Win&) = delete;

    // A path with a folder part is made absolute first (when that fits MAX_PATH); dependencies
    // are then searched from the module's own folder.
    bool Load(const wchar_t* path, bool throwOnFailure) override;
    void Unload() override;
    bool IsLoaded() const override { return m_hModule != nullptr; }
    void* GetFunctionAddress(const char* symbol) override;

private:
    void* m_hModule = nullptr;
};

} // namespace Platform
} // namespace Quon
