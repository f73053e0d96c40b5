#pragma once
// Services the libraries take from the operating system: wall-clock time, the monotonic tick
// clock that carries every time-out, conversion between wide and 8-bit text in a named encoding,
// the assertion dialog, sleeping, opening files, folders and the system version text.

#include "QuonUniversalCharString.h"
#include "QuonUniversalSourceLocation.h"
#include "QuonUniversalWCharString.h"

#include <cstdint>
#include <cstdio>
#include <ctime>

namespace Quon {
namespace Platform {

// A point in time: seconds since 1970-01-01 00:00 UTC, milliseconds, and the calendar time.
struct TimeRecord {
    std::int64_t seconds = 0;
    std::uint32_t milliseconds = 0;
    std::tm calendar = {};
};

// Folders of GetFolderPath.
enum EnumFolderId : std::uint32_t {
    kFolderExecutable = 1,
    kFolderModule = 2,
    kFolderApplication = 3, // as kFolderExecutable
    kFolderCurrent = 4,
    kFolderTemporary = 10, // 10 to 13: the temporary folder
    kFolderTemporaryLast = 13,
    kFolderRoamingAppData = 20,
    kFolderLocalAppData = 21,
    kFolderCommonAppData = 22,
};

// The system time; the calendar part in local time or UTC (all zero if that conversion fails).
void GetCurrentTime(TimeRecord& time, bool local);
// Microseconds of a monotonic clock.
std::uint64_t GetTickMicroseconds();
// Milliseconds of the monotonic clock of every time-out.
std::uint64_t GetTickMilliseconds();

// Conversion through the system with the code page of an encoding id (EnumEncoding); an unknown id
// is reported and converted as UTF-8. Failure gives an empty text.
Universal::CharString ToMultiByte(const wchar_t* text, std::uint32_t encoding);
Universal::WCharString ToWide(const char* text, std::uint32_t encoding);

// Shows the failed assertion in a message box with only an OK button; shows nothing when the
// process has no interactive desktop, where the box would wait for ever.
void ShowAssertionDialog(const wchar_t* expression, const Universal::SourceLocation& location);
// Ends the process after a failed assertion: the C runtime is set to report errors in a message
// box and to print no abort message of its own, then aborts.
[[noreturn]] void AbortApplication();
// Where texts go that the log cannot deliver; discards them.
void DebugOutput(const wchar_t* text);
std::uint32_t CurrentThreadId();
// The runtime's text for an errno value.
Universal::WCharString GetErrnoText(int errnoValue);
void Sleep(std::uint32_t milliseconds);

// Opens a file with the runtime (shared for reading and writing with others); throws a
// StandardError with the path as context on failure.
std::FILE* OpenFile(const wchar_t* path, const wchar_t* mode);
// Creates a folder; one that exists already is success. Throws SystemError_Win on failure.
void CreateFolder(const wchar_t* path);
// A folder (EnumFolderId) with a trailing separator; application-data folders are created if
// missing. Throws on failure and for unknown ids.
Universal::WCharString GetFolderPath(std::uint32_t folderId);
// "Microsoft Windows" with the product name or version, service pack and build.
Universal::WCharString GetOSVersionText();

} // namespace Platform
} // namespace Quon
