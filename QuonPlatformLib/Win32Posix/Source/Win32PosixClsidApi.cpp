// CLSIDFromString.

#include <objbase.h>

#include "Win32PosixGuidText.h"

extern "C" HRESULT WINAPI CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid)
{
    if (pclsid == nullptr)
        return E_INVALIDARG;
    // Windows reads a null text as the null GUID.
    if (lpsz == nullptr) {
        *pclsid = CLSID{};
        return NOERROR;
    }
    if (!Quon::Platform::Win32Posix::ParseGuid(lpsz, *pclsid)) {
        *pclsid = CLSID{};
        return CO_E_CLASSSTRING;
    }
    return NOERROR;
}
