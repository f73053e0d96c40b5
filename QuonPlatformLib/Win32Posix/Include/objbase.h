#pragma once
// Win32Posix: GUID texts. CLSIDFromString reads only the braced form
// "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" (hex digits of either case): there is no registry of
// program ids here, so any other text is CO_E_CLASSSTRING.

#include "windows.h"

typedef WCHAR OLECHAR;
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;

#define NOERROR 0
#define CO_E_CLASSSTRING ((HRESULT)0x800401F3)

#ifdef __cplusplus
extern "C" {
#endif

HRESULT WINAPI CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid);

#ifdef __cplusplus
}
#endif
