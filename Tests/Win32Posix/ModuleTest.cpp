// Loadable modules, the module file name and the system version.

#include <windows.h>

#include <gtest/gtest.h>

#include <stdio.h>

#include <algorithm>
#include <cwctype>
#include <string>

#include "QuonTestWine.h"
#include "ScratchFolder.h"

namespace {

#ifdef _WIN32
// Loaded by name below; on each platform it must export labs.
const wchar_t* const kRuntimeLibrary = L"msvcrt.dll";
// Only the end of the executable's path is compared, since the program may run from any folder.
const wchar_t* const kTestProgram = L"Win32PosixTests.exe";
#else
const wchar_t* const kRuntimeLibrary = L"libc.so.6";
const wchar_t* const kTestProgram = L"Win32PosixTests";
#endif

using LongToLong = long (*)(long);

std::wstring ModuleFileName(HMODULE module) {
    wchar_t buffer[4096];
    const DWORD length = GetModuleFileNameW(module, buffer, 4096);
    EXPECT_GT(length, 0u) << GetLastError();
    // A return of 4096 means the name was cut off; an empty string is then returned so that
    // comparisons with it fail. Example: length 4096 gives 0 characters.
    return std::wstring(buffer, length < 4096 ? length : 0);
}

// Taken by value so that lowercasing leaves the caller's strings alone.
bool EndsWith(std::wstring text, std::wstring ending) {
#ifdef _WIN32
    // File names on Windows compare without case.
    for (std::wstring* s : {&text, &ending}) {
        std::transform(s->begin(), s->end(), s->begin(), [](wchar_t c) { return wchar_t(std::towlower(c)); });
    }
#endif
    // The size check comes first, since otherwise size() - ending.size() wraps around. Example:
    // L"a/b.exe" against L"b.exe" compares 5 characters from index 2.
    return text.size() >= ending.size() && text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

TEST(ModuleTest, ExecutableIsFoundByNullAndByAnAddressInside) {
    const std::wstring executable = ModuleFileName(nullptr);
    EXPECT_TRUE(EndsWith(executable, kTestProgram)) << executable.c_str();

    HMODULE byAddress = nullptr;
    // FROM_ADDRESS takes an address inside the module, passed as LPCWSTR, instead of a name;
    // UNCHANGED_REFCOUNT adds no reference, so no FreeLibrary is needed.
    ASSERT_TRUE(GetModuleHandleExW(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCWSTR>(&ModuleFileName), &byAddress));
    HMODULE byName = nullptr;
    // A null name gives the executable, so both lookups must agree on one handle.
    ASSERT_TRUE(GetModuleHandleExW(0, nullptr, &byName));
    EXPECT_EQ(byName, byAddress);
    EXPECT_EQ(executable, ModuleFileName(byAddress));
}

TEST(ModuleTest, ModuleFileNameIsTruncatedToASmallBuffer) {
    const std::wstring executable = ModuleFileName(nullptr);
    wchar_t small[5];
    SetLastError(0);
    // The call returns the buffer size 5, not the name's length; only the first 4 characters are
    // compared because the fifth differs by platform.
    EXPECT_EQ(5u, GetModuleFileNameW(nullptr, small, 5));
    EXPECT_EQ(DWORD(ERROR_INSUFFICIENT_BUFFER), GetLastError());
    EXPECT_EQ(executable.substr(0, 4), std::wstring(small, 4));
    // Windows ends the truncated name within the buffer; Wine, as Windows XP did, fills the
    // buffer with the name's first five characters and leaves no terminator.
    if (!Quon::Test::RunningUnderWine()) {
        EXPECT_EQ(L'\0', small[4]);
    }
}

TEST(ModuleTest, LoadedLibraryGivesItsOwnFunctions) {
    HMODULE library = LoadLibraryExW(kRuntimeLibrary, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    ASSERT_NE(nullptr, library) << GetLastError();

    // The pointer must come from the library just loaded, which the owner lookup below confirms.
    const FARPROC proc = GetProcAddress(library, "labs");
    ASSERT_NE(nullptr, proc);
    // Through the one function type that converts to any other without a warning.
    const auto absolute = reinterpret_cast<LongToLong>(reinterpret_cast<void (*)(void)>(proc));
    // Example: -5 gives 5, so the pointer calls the real labs.
    EXPECT_EQ(5, absolute(-5));

    HMODULE owner = nullptr;
    ASSERT_TRUE(GetModuleHandleExW(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCWSTR>(proc), &owner));
    // The function's address must lead back to the handle that LoadLibraryExW returned, so the
    // export was resolved in that module.
    EXPECT_EQ(library, owner);
    EXPECT_TRUE(EndsWith(ModuleFileName(library), kRuntimeLibrary));

    SetLastError(0);
    EXPECT_EQ(nullptr, GetProcAddress(library, "NoSuchFunctionInThisLibrary"));
    EXPECT_EQ(DWORD(ERROR_PROC_NOT_FOUND), GetLastError());
    // Drops the one reference that LoadLibraryExW took.
    EXPECT_TRUE(FreeLibrary(library));
}

TEST(ModuleTest, LoadFailuresTellMissingFromMalformed) {
    ScratchFolder folder;
    // A file with a library's extension but text content, so it is found and then rejected for its
    // format.
    const std::wstring notALibrary = folder.Path(L"not-a-library.dll");
    FILE* file = _wfopen(notALibrary.c_str(), L"wb");
    ASSERT_NE(nullptr, file);
    fputs("This is text, not a library.\n", file);
    fclose(file);

    const struct {
        std::wstring name;
        DWORD error;
    } failures[] = {
        {folder.Path(L"missing-library.dll"), ERROR_MOD_NOT_FOUND},
        {L"ostrad-no-such-library-anywhere.dll", ERROR_MOD_NOT_FOUND},
        {notALibrary, ERROR_BAD_EXE_FORMAT},
    };
    // A full path into the scratch folder and a bare name searched for both give
    // ERROR_MOD_NOT_FOUND; only the existing text file gives ERROR_BAD_EXE_FORMAT.
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.error);
        SetLastError(0);
        EXPECT_EQ(nullptr, LoadLibraryW(failure.name.c_str()));
        EXPECT_EQ(failure.error, GetLastError());
    }
}

#ifndef _WIN32
// A library of the C runtime that nothing in this program loads.
const wchar_t* const kUnusedLibrary = L"libutil.so.1";

bool IsLoaded(const wchar_t* name) {
    HMODULE module = nullptr;
    // UNCHANGED_REFCOUNT makes this a pure query, so asking does not keep the library loaded.
    return GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, name, &module) != FALSE;
}

TEST(ModuleTest, EveryReferenceMustBeFreedBeforeTheLibraryUnloads) {
    // The library must start unloaded, or the count would not reach zero at the end.
    ASSERT_FALSE(IsLoaded(kUnusedLibrary));
    HMODULE library = LoadLibraryW(kUnusedLibrary);
    ASSERT_NE(nullptr, library);
    HMODULE second = nullptr;
    // Flags 0 add a second reference to the same module without loading it again.
    ASSERT_TRUE(GetModuleHandleExW(0, kUnusedLibrary, &second));
    EXPECT_EQ(library, second);

    EXPECT_TRUE(FreeLibrary(library));
    // One reference remains after the first FreeLibrary, so the library stays until the second.
    EXPECT_TRUE(IsLoaded(kUnusedLibrary));
    EXPECT_TRUE(FreeLibrary(second));
    EXPECT_FALSE(IsLoaded(kUnusedLibrary));

    SetLastError(0);
    // The freed handle now names no module; with a null buffer and size 0 only the error is
    // checked.
    EXPECT_EQ(0u, GetModuleFileNameW(library, nullptr, 0));
    EXPECT_EQ(DWORD(ERROR_MOD_NOT_FOUND), GetLastError());
}

TEST(ModuleTest, FunctionsThatALibraryOnlyImportsAreNotItsOwn) {
    HMODULE mathLibrary = LoadLibraryW(L"libm.so.6");
    ASSERT_NE(nullptr, mathLibrary);
    EXPECT_NE(nullptr, GetProcAddress(mathLibrary, "cos"));
    SetLastError(0);
    // cos is the math library's own export; malloc is only imported by it, and GetProcAddress
    // looks at the library's own exports alone.
    EXPECT_EQ(nullptr, GetProcAddress(mathLibrary, "malloc"));
    EXPECT_EQ(DWORD(ERROR_PROC_NOT_FOUND), GetLastError());
    EXPECT_TRUE(FreeLibrary(mathLibrary));
}
#endif

TEST(ModuleTest, VersionRecordIsThatOfAWindowsNtWorkstation) {
    OSVERSIONINFOEXW version = {};
    // The extended record's size tells GetVersionExW to fill the extended fields as well.
    version.dwOSVersionInfoSize = sizeof(version);
    ASSERT_TRUE(GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&version)));
    EXPECT_EQ(DWORD(VER_PLATFORM_WIN32_NT), version.dwPlatformId);
    EXPECT_GE(version.dwMajorVersion, 6u);
#ifndef _WIN32
    // Here the reported version is fixed rather than taken from the running system.
    EXPECT_EQ(10u, version.dwMajorVersion);
    EXPECT_EQ(0u, version.dwMinorVersion);
    EXPECT_EQ(19045u, version.dwBuildNumber);
    EXPECT_EQ(BYTE(VER_NT_WORKSTATION), version.wProductType);
    EXPECT_EQ(L'\0', version.szCSDVersion[0]);
#endif

    OSVERSIONINFOW basic = {};
    basic.dwOSVersionInfoSize = sizeof(basic);
    ASSERT_TRUE(GetVersionExW(&basic));
    // The smaller record, with its own size, must get the same build number.
    EXPECT_EQ(version.dwBuildNumber, basic.dwBuildNumber);

    // A size of 0 matches no record type, so the call must fail.
    basic.dwOSVersionInfoSize = 0;
    SetLastError(0);
    EXPECT_FALSE(GetVersionExW(&basic));
    // Windows says why; Wine fails the call without setting a last error.
    if (!Quon::Test::RunningUnderWine()) {
        EXPECT_EQ(DWORD(ERROR_INSUFFICIENT_BUFFER), GetLastError());
    }
}

} // namespace
