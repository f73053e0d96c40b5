/*
 * Loads one DLL at a time and looks up exported functions in it. Loading again, or destroying the
 * object, frees the previous module first.
 */
#include "QuonPlatformModuleFile_Win.h"

#include "QuonPlatformSystemError_Win.h"
#include "QuonPlatformWindows.h"
#include "QuonUniversalEncoding.h"
#include "QuonUniversalInternalError.h"
#include "QuonUniversalModuleError.h"
#include "QuonUniversalModuleErrorTable.h"

#include <cwchar>

namespace Quon {
namespace Platform {

ModuleFile_Win::~ModuleFile_Win()
{
    Unload();
}

bool ModuleFile_Win::Load(const wchar_t* path, bool throwOnFailure)
{
    Unload();
    Universal::WCharString target(path);
    // A name that contains a separator is made absolute, so LOAD_WITH_ALTERED_SEARCH_PATH searches
    // the DLL's own folder for its dependencies. A bare name is left to the normal search. If
    // GetFullPathName fails or overflows, the text is used as given.
    if (path != nullptr && std::wcspbrk(path, L"\\/") != nullptr) {
        wchar_t fullPath[MAX_PATH] = {};
        const DWORD length = GetFullPathNameW(path, MAX_PATH, fullPath, nullptr);
        if (length != 0 && length < MAX_PATH)
            target = fullPath;
    }
    m_hModule = LoadLibraryExW(target.GetString(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (m_hModule != nullptr)
        return true;
    // On failure, Load either throws with the system error and the given path or returns false,
    // and the object is left unloaded.
    if (throwOnFailure)
        LogAndThrowSystemError(SystemError_Win(GetLastError(), path), L"LoadLibrary failed.");
    return false;
}

void ModuleFile_Win::Unload()
{
    if (m_hModule != nullptr)
        FreeLibrary(static_cast<HMODULE>(m_hModule));
    m_hModule = nullptr;
}

void* ModuleFile_Win::GetFunctionAddress(const char* symbol)
{
    if (m_hModule == nullptr)
        Universal::ThrowInternalError(Universal::ModuleError(Universal::kErrorNotInitialized), QUON_SOURCE_LOCATION,
                                      L"Load() must be called before GetFunctionAddress().");
    const FARPROC address = GetProcAddress(static_cast<HMODULE>(m_hModule), symbol);
    if (address == nullptr) {
        const DWORD error = GetLastError();
        // The symbol is converted from UTF-8 only to name it in the thrown error.
        const Universal::WCharString name(symbol, Universal::kEncodingUtf8);
        Universal::ThrowInternalError(SystemError_Win(error, name.GetString()), QUON_SOURCE_LOCATION,
                                      L"GetProcAddress");
    }
    return reinterpret_cast<void*>(address);
}

} // namespace Platform
} // namespace Quon
