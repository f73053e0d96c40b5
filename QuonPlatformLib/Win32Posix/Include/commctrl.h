#pragma once
// Win32Posix: window subclassing of the common controls. A subclass procedure sees every message
// of its window first (the last one set first) and passes it on with DefSubclassProc; only the
// thread that owns the window may subclass it.

#include "windows.h"

typedef LRESULT(CALLBACK* SUBCLASSPROC)(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, UINT_PTR uIdSubclass,
                                        DWORD_PTR dwRefData);

#ifdef __cplusplus
extern "C" {
#endif

BOOL WINAPI SetWindowSubclass(HWND hWnd, SUBCLASSPROC pfnSubclass, UINT_PTR uIdSubclass, DWORD_PTR dwRefData);
BOOL WINAPI RemoveWindowSubclass(HWND hWnd, SUBCLASSPROC pfnSubclass, UINT_PTR uIdSubclass);
// Only inside a subclass procedure: passes the message to the next subclass or the window's own
// procedure.
LRESULT WINAPI DefSubclassProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

#ifdef __cplusplus
}
#endif
