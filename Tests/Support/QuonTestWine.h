#pragma once
// Test support: tells whether a Windows test program runs under Wine. Tests use it only where
// Wine itself is known to differ from Windows' documented behaviour; each such use says why.

#ifdef _WIN32
#include <windows.h>
#endif

namespace Quon {
namespace Test {

inline bool RunningUnderWine()
{
#ifdef _WIN32
    // Wine's ntdll exports its version query; Windows' does not.
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}

}  // namespace Test
}  // namespace Quon
