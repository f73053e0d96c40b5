/*
 * Checks the platform layer's general services against the C runtime and the OS: the tick clock
 * and current time, text encoding conversion, path helpers, OS version text, known folders, folder
 * creation, errno text, file opening and module loading. Most failure cases check both the
 * exception type and, through LogCapture, how many times a given log line was written. This ties
 * each thrown error to the message it reports. The last test aborts a child process to read back
 * the runtime settings that AbortApplication leaves behind.
 */
#include "QuonPlatformGeneral_Cmn.h"
#include "QuonPlatformGeneral_Win.h"
#include "QuonPlatformModuleFile_Win.h"
#include "QuonPlatformSystemError_Win.h"
#include "QuonPlatformWindows.h" // the C runtime's error-mode and abort settings
#include "QuonTestLogCapture.h"
#include "QuonUniversalEncoding.h"
#include "QuonUniversalModuleError.h"
#include "QuonUniversalStandardError.h"
#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

using namespace Quon::Platform;
using namespace Quon::Universal;
using Quon::Test::LogCapture;

namespace {

// The text of a path written with "/" as "\" on Windows.
std::wstring Native(std::wstring path)
{
    // Swaps every '/' for the platform's separator, so one expectation text holds whichever
    // separator kPathSeparator gives.
    for (wchar_t& character : path) {
        if (character == L'/')
            character = kPathSeparator[0];
    }
    return path;
}

// Whether the runtime prints its own message on abort; the older runtime of mingw-w64 (msvcrt)
// has no such setting.
unsigned WritesAbortMessage()
{
#if !defined(__MINGW32__) || defined(_UCRT)
    // A mask of 0 changes no flag and returns the current flags; the & keeps only the
    // abort-message bit.
    return _set_abort_behavior(0, 0) & _WRITE_ABORT_MSG;
#else
    return 0;
#endif
}

// Prints the runtime's error settings as the process aborts, then leaves with code 3.
void ReportRuntimeSettingsOnAbort(int)
{
    // _REPORT_ERRMODE only queries the error mode. stderr is unbuffered, so the line is out before
    // _Exit. Exit code 3 tells this handler's exit apart from the runtime's own abort exit.
    std::fprintf(stderr, "error mode %d, abort message %u\n", _set_error_mode(_REPORT_ERRMODE),
                 WritesAbortMessage());
    std::_Exit(3);
}

} // namespace

TEST(TickClock, NeverDecreasesAndAgreesWithWallTime)
{
    // 100000 back-to-back readings; equal values are allowed, a decrease fails.
    std::uint64_t previous = GetTickMicroseconds();
    for (int i = 0; i < 100000; ++i) {
        const std::uint64_t now = GetTickMicroseconds();
        ASSERT_GE(now, previous);
        previous = now;
    }
    const std::uint64_t before = GetTickMilliseconds();
    Quon::Platform::Sleep(20);
    // The bound is one below the requested sleep, which leaves a millisecond of slack between the
    // two readings.
    EXPECT_GE(GetTickMilliseconds() - before, 19u);
}

TEST(CurrentTime, MatchesTheRuntimeClock)
{
    TimeRecord utc;
    GetCurrentTime(utc, false);
    const std::time_t now = std::time(nullptr);
    // Allows two seconds, because the two clocks are read at different moments and a second
    // boundary may fall between them.
    EXPECT_LE(std::llabs(static_cast<long long>(now) - utc.seconds), 2);
    EXPECT_LT(utc.milliseconds, 1000u);
    // tm_year counts years from 1900, so this rejects a calendar that was never filled in.
    EXPECT_GE(utc.calendar.tm_year, 120);
    // Holds only when the calendar is broken down from the same second count.
    EXPECT_EQ(utc.seconds % 60, utc.calendar.tm_sec);
}

TEST(EncodingConversion, NamedEncodingsAndReplacements)
{
    struct Case {
        std::uint32_t encoding;
        const wchar_t* wide;
        const char* bytes;
    };
    // Each case is converted both ways, so both directions of each encoding are checked.
    const Case cases[] = {
        {kEncodingUtf8, L"\u00E9\u20AC\U0001F600", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {kEncodingWindows1252, L"\u00E9\u20AC", "\xE9\x80"},
        {kEncodingIso8859_1, L"\u00E9\u00FF", "\xE9\xFF"},
        {kEncodingUsAscii, L"plain", "plain"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(c.bytes, ToMultiByte(c.wide, c.encoding).GetString()) << c.encoding;
        EXPECT_STREQ(c.wide, ToWide(c.bytes, c.encoding).GetString()) << c.encoding;
    }
    // Outside US-ASCII: one replacement per character, never the original byte.
    const CharString ascii = ToMultiByte(L"a\u00E9\u4E2D", kEncodingUsAscii);
    ASSERT_EQ(3u, ascii.GetLength());
    EXPECT_EQ('a', ascii.GetString()[0]);
    for (int i = 1; i < 3; ++i)
        EXPECT_GT(0x80, static_cast<unsigned char>(ascii.GetString()[i]));
    // A null input gives a null result, not an empty string.
    EXPECT_TRUE(ToMultiByte(nullptr, kEncodingUtf8).IsNull());
    EXPECT_TRUE(ToWide(nullptr, kEncodingUtf8).IsNull());
}

TEST(EncodingConversion, UnknownEncodingIsReportedAndTreatedAsUtf8)
{
    LogCapture log;
    // Each call reports the unknown encoding once, hence the count of 2 below, and each still
    // converts as UTF-8.
    EXPECT_STREQ("\xC3\xA9", ToMultiByte(L"\u00E9", 0x1999).GetString());
    EXPECT_STREQ(L"\u00E9", ToWide("\xC3\xA9", 0x1999).GetString());
    EXPECT_EQ(2u, log.Count(L"Internal Error: Unknown encoding. - (101#1) "));
}

TEST(Paths, SeparatorsAreAddedRemovedAndSplit)
{
    EXPECT_STREQ(Native(L"a/").c_str(), AddTrailingSeparator(L"a").GetString());
    EXPECT_STREQ(L"a\\", AddTrailingSeparator(L"a\\").GetString());
    // An empty path gets no separator, and a path that already ends in "\" is left as it is.
    EXPECT_STREQ(L"", AddTrailingSeparator(L"").GetString());
    EXPECT_STREQ(L"a", RemoveTrailingSeparator(L"a/").GetString());
    EXPECT_STREQ(L"a", RemoveTrailingSeparator(L"a").GetString());
    EXPECT_STREQ(L"", RemoveTrailingSeparator(L"").GetString());
    // nullptr is accepted and gives an empty result.
    EXPECT_STREQ(L"", RemoveTrailingSeparator(nullptr).GetString());
    EXPECT_STREQ(Native(L"a/b").c_str(), JoinPath(L"a", L"b").GetString());
    // Joining with an empty name still leaves a trailing separator.
    EXPECT_STREQ(Native(L"a/").c_str(), JoinPath(L"a", L"").GetString());

    struct Case {
        const wchar_t* path;
        const wchar_t* folder;
        const wchar_t* file;
    };
    // Both separators are accepted. A trailing separator is dropped before the split ("a\\b/"
    // gives "a" and "b"). With no separator, the whole text goes to the folder and the file is
    // emptied.
    const Case cases[] = {
        {L"folder\\file.txt", L"folder", L"file.txt"},
        {L"/tmp/x/file.txt", L"/tmp/x", L"file.txt"},
        {L"a\\b/", L"a", L"b"},
        {L"file.txt", L"file.txt", L""},
    };
    for (const Case& c : cases) {
        WCharString folder;
        // Pre-filled with "stale" to show that the split overwrites the file text.
        WCharString file(L"stale");
        SplitFilePath(folder, c.path, &file);
        EXPECT_STREQ(c.folder, folder.GetString()) << c.path;
        EXPECT_STREQ(c.file, file.GetString()) << c.path;
    }
}

TEST(OSVersionText, NamesKnownVersionsAndNumbersNewerOnes)
{
    struct Case {
        std::uint32_t platform, major, minor, build;
        bool server;
        const wchar_t* servicePack;
        const wchar_t* text;
    };
    // Known versions are named, and a service pack of nullptr reads as none. The first case shows
    // that a version without a name is given by its numbers.
    const Case cases[] = {
        {2, 10, 0, 19045, false, L"", L"Microsoft Windows Version 10.0 Build 19045"},
        {2, 6, 1, 7601, false, L"Service Pack 1", L"Microsoft Windows 7 Service Pack 1 Build 7601"},
        {2, 6, 1, 7601, true, nullptr, L"Microsoft Windows Server 2008 R2 Build 7601"},
        {1, 4, 10, 0x040A08AE, false, L"", L"Microsoft Windows 98 Build 2222"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(c.text, Detail::ComposeOSVersionText(c.platform, c.major, c.minor, c.build, c.server,
                                                         c.servicePack).GetString());
    // Only checks that the live system's text begins with the common prefix.
    EXPECT_EQ(0u, std::wstring(GetOSVersionText().GetString()).find(L"Microsoft Windows"));
}

TEST(Folders, KnownFoldersEndWithASeparatorAndUnknownOnesThrow)
{
    // Each known id must give a non-trivial path that ends in a separator.
    for (const std::uint32_t id : {1u, 2u, 4u, 10u, 13u}) {
        const WCharString folder = GetFolderPath(id);
        EXPECT_GT(folder.GetLength(), 1u) << id;
        EXPECT_TRUE(EndsWithSeparator(folder.GetString())) << id;
    }
    LogCapture log;
    // All three ids throw a ModuleError with the same code; only the log tells them apart (one
    // "not implemented", two "Unknown").
    for (const std::uint32_t id : {5u, 0u, 23u}) {
        try {
            GetFolderPath(id);
            FAIL() << id;
        } catch (const ModuleError& error) {
            EXPECT_EQ(0x650001u, error.GetCode());
        }
    }
    EXPECT_EQ(1u, log.Count(L"Requested folderPath not implemented."));
    EXPECT_EQ(2u, log.Count(L"Unknown folderPath"));
}

TEST(Folders, CreateFolderAcceptsAnExistingFolder)
{
    const ScratchFolder scratch;
    const WCharString folder = JoinPath(scratch.Path().c_str(), L"created");
    const WCharString withSeparator = AddTrailingSeparator(folder.GetString());
    // Creates the folder, given with a trailing separator; the second call on the folder that now
    // exists must not throw.
    EXPECT_NO_THROW(CreateFolder(withSeparator.GetString()));
    EXPECT_NO_THROW(CreateFolder(folder.GetString()));
    LogCapture log;
    const WCharString impossible = JoinPath(folder.GetString(), L"missing/deeper");
    // Fails because "missing" does not exist; CreateFolder does not create intermediate folders.
    // It throws SystemError_Win and logs once.
    EXPECT_THROW(CreateFolder(impossible.GetString()), SystemError_Win);
    EXPECT_EQ(1u, log.Count(L"Error: Failed to create folder. - (1#3) Windows error: "));
}

TEST(RuntimeServices, ErrnoTextAndFileOpening)
{
    EXPECT_FALSE(GetErrnoText(ENOENT).IsEmpty());
    // Rules out the fallback text that is returned when no message could be found.
    EXPECT_STRNE(L"_wcserror failed to retrieve error string", GetErrnoText(ENOENT).GetString());
    LogCapture log;
    EXPECT_THROW(OpenFile(L"/nonexistent-folder/file.txt", L"r"), StandardError);
    EXPECT_EQ(1u, log.Count(L"Error: Failed to open file. - (2#2) Standard error: "));
    // The failing path is logged as its own line after the message.
    EXPECT_EQ(1u, log.Count(L" - /nonexistent-folder/file.txt\n"));
}

TEST(ModuleFile_Win, MissingModuleAndUnloadedLookupsFail)
{
    ModuleFile_Win module;
    LogCapture log;
    // Looking up a function before any Load throws and logs that Load is required first.
    EXPECT_THROW(module.GetFunctionAddress("anything"), ModuleError);
    EXPECT_EQ(1u, log.Count(L"Load() must be called before GetFunctionAddress(). - (101#105) "));
    // With false, a module that cannot be loaded gives false rather than an exception; with true
    // it throws.
    EXPECT_FALSE(module.Load(L"no-such-module-ostrad.so", false));
    EXPECT_FALSE(module.IsLoaded());
    EXPECT_THROW(module.Load(L"./no-such-module-ostrad.so", true), SystemError_Win);
    EXPECT_EQ(1u, log.Count(L"Error: LoadLibrary failed."));
}

TEST(RuntimeServicesDeathTest, AbortApplicationReportsThroughAMessageBoxWithoutAbortMessage)
{
    // The "threadsafe" style starts the child by re-running the test binary, so the abort happens
    // in a fresh process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The handler is installed inside the child only. The expected output checks the error mode
    // and the disabled abort message that AbortApplication leaves before it aborts.
    EXPECT_EXIT(
        {
            std::signal(SIGABRT, ReportRuntimeSettingsOnAbort);
            AbortApplication();
        },
        testing::ExitedWithCode(3), "error mode 2, abort message 0");
}
