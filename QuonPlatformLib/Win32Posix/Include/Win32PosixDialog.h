#pragma once
// Win32Posix: the message box used by failed assertions, and the window-station query that tells
// whether a box can be shown at all. There is no desktop here: the box is written to the standard
// error stream and answered at once with its default button, so a process that shows an
// assertion box with only an OK button goes on to abort as on Windows. As boxes are always shown
// that way, the process's window station counts as the interactive (visible) one.

#include "Win32PosixTypes.h"

// Buttons.
#define MB_OK 0x00000000u
#define MB_OKCANCEL 0x00000001u
#define MB_ABORTRETRYIGNORE 0x00000002u
#define MB_YESNOCANCEL 0x00000003u
#define MB_YESNO 0x00000004u
#define MB_RETRYCANCEL 0x00000005u
#define MB_CANCELTRYCONTINUE 0x00000006u
#define MB_TYPEMASK 0x0000000Fu

// Icons.
#define MB_ICONHAND 0x00000010u
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONQUESTION 0x00000020u
#define MB_ICONEXCLAMATION 0x00000030u
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONASTERISK 0x00000040u
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_ICONMASK 0x000000F0u

// Default button.
#define MB_DEFBUTTON1 0x00000000u
#define MB_DEFBUTTON2 0x00000100u
#define MB_DEFBUTTON3 0x00000200u
#define MB_DEFBUTTON4 0x00000300u
#define MB_DEFMASK 0x00000F00u

// Modality and placement.
#define MB_APPLMODAL 0x00000000u
#define MB_SYSTEMMODAL 0x00001000u
#define MB_TASKMODAL 0x00002000u
#define MB_SETFOREGROUND 0x00010000u
#define MB_TOPMOST 0x00040000u

// Answers.
#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7
#define IDTRYAGAIN 10
#define IDCONTINUE 11

typedef struct HWINSTA__* HWINSTA;

// GetUserObjectInformationW: the information asked for, and what it gives.
#define UOI_FLAGS 1
#define WSF_VISIBLE 0x0001u

typedef struct tagUSEROBJECTFLAGS {
    BOOL fInherit;
    BOOL fReserved;
    DWORD dwFlags;
} USEROBJECTFLAGS, *PUSEROBJECTFLAGS;

#ifdef __cplusplus
extern "C" {
#endif

// The process's window station; never closed by the caller.
HWINSTA WINAPI GetProcessWindowStation(void);

// Only UOI_FLAGS of the process's window station: its flags, WSF_VISIBLE set. Another handle
// fails with ERROR_INVALID_HANDLE, another index with ERROR_INVALID_PARAMETER; a buffer smaller
// than USEROBJECTFLAGS fails with ERROR_INSUFFICIENT_BUFFER. `lengthNeeded`, when not null,
// receives the size of the information in every case but a bad handle or index.
BOOL WINAPI GetUserObjectInformationW(HANDLE object, int index, PVOID info, DWORD length, LPDWORD lengthNeeded);


// Writes the caption and the text (UTF-8) to the standard error stream and returns the default
// button of the box's button set: IDOK for MB_OK. An unknown button set fails with
// ERROR_INVALID_PARAMETER and returns 0.
int WINAPI MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

#ifdef __cplusplus
}
#endif
