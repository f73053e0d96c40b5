/*
 * Windows implementations of the platform layer's general services: wall-clock and monotonic time,
 * conversion between wide text and named encodings, well-known folder paths, OS version text, file
 * opening, folder creation, and assertion and abort handling. Folder queries go through small
 * helpers that write into MAX_PATH buffers, throw through CheckPathLength or the system-error
 * helpers, and add a trailing separator to the path they return. The version text is read here and
 * formatted by the common ComposeOSVersionText.
 */
#include "QuonPlatformGeneral_Win.h"

#include "QuonPlatformGeneral_Cmn.h"
#include "QuonPlatformSystemError_Win.h"
#include "QuonPlatformWindows.h"
#include "QuonUniversalAssert.h"
#include "QuonUniversalEncoding.h"
#include "QuonUniversalInternalError.h"
#include "QuonUniversalModuleError.h"
#include "QuonUniversalModuleErrorTable.h"
#include "QuonUniversalStandardError.h"

#include <shlobj.h>

#include <cstdlib>

#ifdef _WIN32
#include <share.h>
#endif

namespace Quon {
namespace Platform {

namespace {

// 100 ns ticks from 1601-01-01 to 1970-01-01.
constexpr std::uint64_t kUnixEpochInFileTime = 116444736000000000ULL;

// 0 when the system has no performance counter.
std::uint64_t ReadCounterFrequency()
{
    LARGE_INTEGER frequency;
    if (!QueryPerformanceFrequency(&frequency) || frequency.QuadPart <= 0)
        return 0;
    return static_cast<std::uint64_t>(frequency.QuadPart);
}

UINT CodePageOf(std::uint32_t encoding)
{
    // An unknown encoding id is reported as an internal error; if that report returns, UTF-8 is
    // used.
    switch (encoding) {
    case Universal::kEncodingUtf8:
        return CP_UTF8;
    case Universal::kEncodingAnsi:
        return CP_ACP;
    case Universal::kEncodingWindows1252:
        return 1252;
    case Universal::kEncodingIso8859_1:
        return 28591;
    case Universal::kEncodingUsAscii:
        return 20127;
    default:
        Universal::ReportInternalError(Universal::ModuleError(Universal::kErrorInvalidParameter),
                                       QUON_SOURCE_LOCATION, L"Unknown encoding.");
        return CP_UTF8;
    }
}

// A path that a query wrote into a MAX_PATH buffer: `length` 0 is the query's failure, MAX_PATH
// or more a path that did not fit.
void CheckPathLength(DWORD length, const wchar_t* api, const Universal::SourceLocation& location)
{
    // When GetModuleFileName cuts a path off, it returns exactly MAX_PATH, which is why MAX_PATH
    // itself counts as too long. The last error is then set to ERROR_INSUFFICIENT_BUFFER, so the
    // thrown error names the real cause.
    if (length != 0 && length < MAX_PATH)
        return;
    if (length != 0)
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
    ThrowLastSystemError(api, location);
}

// The folder of a module's file (null: the process's executable), with a trailing separator.
Universal::WCharString ModuleFolder(HMODULE module)
{
    wchar_t path[MAX_PATH] = {};
    CheckPathLength(GetModuleFileNameW(module, path, MAX_PATH), L"GetModuleFileName", QUON_SOURCE_LOCATION);
    Universal::WCharString folder;
    // SplitFilePath drops the file name and its separator, so C:\app\tool.exe becomes C:\app, and
    // the separator is added back.
    SplitFilePath(folder, path, nullptr);
    return AddTrailingSeparator(folder.GetString());
}

Universal::WCharString TemporaryFolder()
{
    wchar_t path[MAX_PATH] = {};
    CheckPathLength(GetTempPathW(MAX_PATH, path), L"GetTempPath", QUON_SOURCE_LOCATION);
    wchar_t longPath[MAX_PATH] = {};
    // GetTempPath can return short 8.3 names; GetLongPathName expands them, and both lengths pass
    // the same check.
    CheckPathLength(GetLongPathNameW(path, longPath, MAX_PATH), L"GetLongPathName", QUON_SOURCE_LOCATION);
    return AddTrailingSeparator(longPath);
}

Universal::WCharString ShellFolder(int folder)
{
    wchar_t path[MAX_PATH] = {};
    // CSIDL_FLAG_CREATE makes the shell create the folder if it is missing; a failing HRESULT is
    // thrown as a system error.
    const HRESULT result = SHGetFolderPathW(nullptr, folder | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path);
    if (FAILED(result))
        Universal::ThrowInternalError(SystemError_Win(static_cast<std::uint32_t>(result)), QUON_SOURCE_LOCATION,
                                      L"SHGetFolderPath");
    return AddTrailingSeparator(path);
}

// Whether this process's message boxes reach a user. Without a visible window station (a service,
// or a build agent without a desktop) a box would wait for a click that nobody can give.
bool HasInteractiveDesktop()
{
    USEROBJECTFLAGS flags = {};
    const HWINSTA station = GetProcessWindowStation();
    // Any failure to read the station's flags counts as non-interactive, so the dialog is skipped.
    if (station == nullptr || !GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof(flags), nullptr))
        return false;
    return (flags.dwFlags & WSF_VISIBLE) != 0;
}

} // namespace

void GetCurrentTime(TimeRecord& time, bool local)
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER ticks;
    ticks.LowPart = now.dwLowDateTime;
    ticks.HighPart = now.dwHighDateTime;
    // FILETIME counts 100 ns ticks since 1601. After the epoch shift, dividing by 10000 gives
    // milliseconds since 1970. Example: epoch plus 15,000,000 ticks is 1500 ms, which gives
    // seconds 1 and milliseconds 500.
    const std::uint64_t milliseconds = (ticks.QuadPart - kUnixEpochInFileTime) / 10000;
    time.seconds = static_cast<std::int64_t>(milliseconds / 1000);
    time.milliseconds = static_cast<std::uint32_t>(milliseconds % 1000);
    const __time64_t seconds = time.seconds;
    const errno_t failed = local ? _localtime64_s(&time.calendar, &seconds) : _gmtime64_s(&time.calendar, &seconds);
    // A failed calendar conversion leaves a zeroed calendar instead of throwing; seconds and
    // milliseconds stay valid.
    if (failed != 0)
        time.calendar = std::tm();
}

std::uint64_t GetTickMicroseconds()
{
    // The frequency is read once, on the first call, since the performance counter's frequency
    // stays fixed while the system runs.
    static const std::uint64_t frequency = ReadCounterFrequency();
    if (frequency == 0)
        return GetTickCount64() * 1000;
    LARGE_INTEGER counter;
    if (!QueryPerformanceCounter(&counter)) {
        ReportLastSystemError(L"QueryPerformanceCounter failed", QUON_SOURCE_LOCATION);
        QUON_ASSERT(false);
    }
    // Split so that the product cannot overflow after days of uptime.
    const std::uint64_t count = static_cast<std::uint64_t>(counter.QuadPart);
    // Example: a count of 25,000,000 at 10,000,000 Hz gives 2 * 1,000,000 + 5,000,000 * 1,000,000
    // / 10,000,000 = 2,500,000 microseconds.
    return (count / frequency) * 1000000 + (count % frequency) * 1000000 / frequency;
}

std::uint64_t GetTickMilliseconds()
{
    return GetTickMicroseconds() / 1000;
}

Universal::CharString ToMultiByte(const wchar_t* text, std::uint32_t encoding)
{
    const UINT codePage = CodePageOf(encoding);
    Universal::CharString result;
    if (text == nullptr)
        return result;
    // A length of -1 makes the size include the terminator, so the buffer and the second call
    // cover it. A null text, a zero size or a failed second pass each give an empty string; ToWide
    // sizes its buffer the same way.
    const int size = WideCharToMultiByte(codePage, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return result;
    char* const buffer = result.AllocateBuffer(static_cast<std::size_t>(size));
    if (buffer != nullptr && WideCharToMultiByte(codePage, 0, text, -1, buffer, size, nullptr, nullptr) <= 0)
        result.Release();
    return result;
}

Universal::WCharString ToWide(const char* text, std::uint32_t encoding)
{
    const UINT codePage = CodePageOf(encoding);
    Universal::WCharString result;
    if (text == nullptr)
        return result;
    const int size = MultiByteToWideChar(codePage, 0, text, -1, nullptr, 0);
    if (size <= 0)
        return result;
    wchar_t* const buffer = result.AllocateBuffer(static_cast<std::size_t>(size));
    if (buffer != nullptr && MultiByteToWideChar(codePage, 0, text, -1, buffer, size) <= 0)
        result.Release();
    return result;
}

void ShowAssertionDialog(const wchar_t* expression, const Universal::SourceLocation& location)
{
    // The assertion's log line already carries the same text; the caller aborts either way.
    if (!HasInteractiveDesktop())
        return;
    Universal::WCharString text(L"Assertion failed!\n\n");
    if (expression != nullptr && expression[0] != L'\0') {
        text.Append(L"Expression: ( ");
        text.Append(expression);
        text.Append(L" )\n\n");
    }
    // Each location field is printed only when it is non-empty. The box is task-modal and brought
    // to the foreground.
    if (location.GetFunction()[0] != L'\0') {
        text.Append(L"Function: ");
        text.Append(location.GetFunction());
        text.Append(L"\n");
    }
    if (location.GetFile()[0] != L'\0') {
        text.Append(L"File: \"");
        text.Append(location.GetFile());
        text.Append(L"\"\n");
    }
    if (location.GetLineText()[0] != L'\0') {
        text.Append(L"Line: ");
        text.Append(location.GetLineText());
        text.Append(L"\n");
    }
    text.Append(L"Press OK to abort the application.");
    MessageBoxW(nullptr, text.GetString(), L"Assertion Failed", MB_OK | MB_ICONSTOP | MB_TASKMODAL | MB_SETFOREGROUND);
}

void AbortApplication()
{
    // Runtime error messages go to a message box, and clearing _WRITE_ABORT_MSG stops abort from
    // writing its own message before the process ends.
    _set_error_mode(_OUT_TO_MSGBOX);
#if !defined(__MINGW32__) || defined(_UCRT)
    // The older runtime that mingw-w64 builds on by default (msvcrt) has no abort settings.
    _set_abort_behavior(0, _WRITE_ABORT_MSG);
#endif
    std::abort();
}

void DebugOutput(const wchar_t*)
{
}

std::uint32_t CurrentThreadId()
{
    return GetCurrentThreadId();
}

Universal::WCharString GetErrnoText(int errnoValue)
{
    wchar_t text[256] = {};
    if (_wcserror_s(text, 256, errnoValue) != 0)
        return Universal::WCharString(L"_wcserror failed to retrieve error string");
    return Universal::WCharString(text);
}

void Sleep(std::uint32_t milliseconds)
{
    ::Sleep(milliseconds);
}

std::FILE* OpenFile(const wchar_t* path, const wchar_t* mode)
{
    // _SH_DENYNO lets other handles read and write the file while it is open; a failure throws
    // with the path in the error.
    std::FILE* const file = _wfsopen(path, mode, _SH_DENYNO);
    if (file == nullptr)
        Universal::LogAndThrowStandardError(Universal::StandardError(path), L"Failed to open file.");
    return file;
}

void CreateFolder(const wchar_t* path)
{
    const Universal::WCharString folder = RemoveTrailingSeparator(path);
    // Only the last level is created: a missing parent fails with a system error, while a folder
    // that already exists is accepted.
    if (CreateDirectoryW(folder.GetString(), nullptr))
        return;
    const DWORD error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS)
        LogAndThrowSystemError(SystemError_Win(error, path), L"Failed to create folder.");
}

Universal::WCharString GetFolderPath(std::uint32_t folderId)
{
    switch (folderId) {
    case kFolderExecutable:
    case kFolderApplication:
        return ModuleFolder(nullptr);
    case kFolderModule: {
        HMODULE module = nullptr;
        // The address of this function finds the module that holds this code, which is not the
        // executable when the code is built into a DLL. The reference count is left unchanged, so
        // no FreeLibrary follows.
        if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                reinterpret_cast<LPCWSTR>(&GetFolderPath), &module))
            ThrowLastSystemError(L"GetModuleHandleEx", QUON_SOURCE_LOCATION);
        return ModuleFolder(module);
    }
    case kFolderCurrent: {
        wchar_t path[MAX_PATH] = {};
        CheckPathLength(GetCurrentDirectoryW(MAX_PATH, path), L"GetCurrentDirectory", QUON_SOURCE_LOCATION);
        return AddTrailingSeparator(path);
    }
    case kFolderRoamingAppData:
        return ShellFolder(CSIDL_APPDATA);
    case kFolderLocalAppData:
        return ShellFolder(CSIDL_LOCAL_APPDATA);
    case kFolderCommonAppData:
        return ShellFolder(CSIDL_COMMON_APPDATA);
    default:
        break;
    }
    // Only ids that no case handled reach this point. Any id in the temporary range maps to the
    // same folder. Ids in the executable-to-common-app-data range that have no case are reported
    // as not implemented, and all other ids as unknown.
    if (folderId >= kFolderTemporary && folderId <= kFolderTemporaryLast)
        return TemporaryFolder();
    const Universal::ModuleError error(Universal::kErrorInvalidParameter);
    if (folderId >= kFolderExecutable && folderId <= kFolderCommonAppData)
        Universal::ThrowInternalError(error, QUON_SOURCE_LOCATION, L"Requested folderPath not implemented.");
    Universal::ThrowInternalError(error, QUON_SOURCE_LOCATION, L"Unknown folderPath");
}

Universal::WCharString GetOSVersionText()
{
    OSVERSIONINFOEXW version = {};
    version.dwOSVersionInfoSize = sizeof(version);
    // The extended structure is tried first. If it is refused, the call is repeated with the base
    // structure's size, which leaves wProductType unread, so server is then false.
    const bool extended = GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&version)) != FALSE;
    if (!extended) {
        version.dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);
        if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&version))) {
            ReportLastSystemError(L"GetVersionEx failed", QUON_SOURCE_LOCATION);
            return Universal::WCharString(L"Microsoft Windows");
        }
    }
    const bool server = extended && version.wProductType != VER_NT_WORKSTATION;
    return Detail::ComposeOSVersionText(version.dwPlatformId, version.dwMajorVersion, version.dwMinorVersion,
                                        version.dwBuildNumber, server, version.szCSDVersion);
}

} // namespace Platform
} // namespace Quon
