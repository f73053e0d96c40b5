// Paths, folders and known folders.

#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "ScratchFolder.h"

namespace {

#ifdef _WIN32
// The separator that the path functions return on each platform.
const std::wstring kSeparator = L"\\";
#else
const std::wstring kSeparator = L"/";
#endif

std::wstring FullPath(const std::wstring& path, std::wstring* filePart = nullptr) {
    wchar_t buffer[1024];
    LPWSTR part = nullptr;
    const DWORD length = GetFullPathNameW(path.c_str(), 1024, buffer, &part);
    EXPECT_GT(length, 0u);
    EXPECT_LT(length, 1024u);
    if (filePart != nullptr) {
        *filePart = (part != nullptr) ? std::wstring(part) : std::wstring(L"<none>");
    }
    return std::wstring(buffer, length);
}

std::wstring LongPath(const std::wstring& path) {
    wchar_t buffer[1024];
    const DWORD length = GetLongPathNameW(path.c_str(), buffer, 1024);
    EXPECT_GT(length, 0u) << GetLastError();
    // A length of 1024 or more is the size needed, not a result, so the buffer is not read and an
    // empty string comes back.
    return std::wstring(buffer, length < 1024 ? length : 0);
}

std::wstring CurrentDirectory() {
    wchar_t buffer[1024];
    const DWORD length = GetCurrentDirectoryW(1024, buffer);
    EXPECT_GT(length, 0u);
    return std::wstring(buffer, length);
}

void CreateFileWithText(const std::wstring& path) {
    FILE* file = _wfopen(path.c_str(), L"wb");
    // An ASSERT in a void function returns from this helper only; the caller keeps running.
    ASSERT_NE(nullptr, file);
    fputs("x", file);
    fclose(file);
}

TEST(FileSystemTest, FullPathResolvesDotsAgainstTheCurrentDirectory) {
    const std::wstring current = CurrentDirectory();
    std::wstring filePart;
    // A relative name is joined to the current directory, and the file part is its last component.
    EXPECT_EQ(current + kSeparator + L"a.txt", FullPath(L"a.txt", &filePart));
    EXPECT_EQ(L"a.txt", filePart);

    ScratchFolder folder;
    const std::wstring base = folder.Path();
    const std::wstring dotted = base + kSeparator + L"sub" + kSeparator + L"." + kSeparator + L"x" +
                                kSeparator + L".." + kSeparator + L"y";
    // Traced: in base/sub/./x/../y the "." drops out and "x/.." cancels itself, leaving
    // base/sub/y.
    EXPECT_EQ(base + kSeparator + L"sub" + kSeparator + L"y", FullPath(dotted, &filePart));
    EXPECT_EQ(L"y", filePart);

    // A trailing separator stays, and there is no file part.
    EXPECT_EQ(base + kSeparator + L"sub" + kSeparator,
              FullPath(base + kSeparator + L"sub" + kSeparator, &filePart));
    EXPECT_EQ(L"<none>", filePart);
}

#ifndef _WIN32
TEST(FileSystemTest, FullPathOfPosixPathsStaysBelowTheRoot) {
    std::wstring filePart;
    // ".." at the root stays at the root.
    EXPECT_EQ(L"/a", FullPath(L"/../a"));
    // Repeated separators collapse to one, and the trailing "." is dropped.
    EXPECT_EQ(L"/a/b", FullPath(L"//a///b/."));
    // "/x/.." resolves to the root itself, which has no file part.
    EXPECT_EQ(L"/", FullPath(L"/x/..", &filePart));
    EXPECT_EQ(L"<none>", filePart);
    // A backslash is an ordinary character of a name here.
    EXPECT_EQ(L"/a\\b", FullPath(L"/a\\b"));
}
#endif

TEST(FileSystemTest, PathResultsTellTheSizeNeededWhenTheBufferIsTooSmall) {
    ScratchFolder folder;
    // Converted to long form first, so the length checked below is the length the calls would
    // return.
    const std::wstring path = LongPath(folder.Path());
    ASSERT_FALSE(path.empty());

    wchar_t small[4] = {L'#', L'#', L'#', L'#'};
    // With 4 characters too few, both calls return the size needed, counting the terminating null.
    EXPECT_EQ(DWORD(path.size() + 1), GetFullPathNameW(path.c_str(), 4, small, nullptr));
    EXPECT_EQ(DWORD(path.size() + 1), GetLongPathNameW(path.c_str(), small, 4));
    EXPECT_EQ(L'#', small[0]) << "the buffer is left alone";

    const DWORD tempSize = GetTempPathW(0, nullptr);
    ASSERT_GT(tempSize, 1u);
    std::wstring temp(tempSize, L'\0');
    // Given exactly that size, the call returns the length without the null, one less than the
    // size it asked for.
    EXPECT_EQ(tempSize - 1, GetTempPathW(tempSize, &temp[0]));

    const DWORD currentSize = GetCurrentDirectoryW(0, nullptr);
    // The current directory's size query likewise counts the null.
    EXPECT_EQ(CurrentDirectory().size() + 1, size_t(currentSize));
}

TEST(FileSystemTest, LongPathOfAnExistingFileIsItself) {
    ScratchFolder folder;
    const std::wstring path = LongPath(folder.Path()) + kSeparator + L"file.txt";
    CreateFileWithText(path);
    EXPECT_EQ(path, LongPath(path));

    // The same buffer may be given for both paths.
    std::wstring inPlace = path + std::wstring(16, L'\0');
    EXPECT_EQ(DWORD(path.size()),
              GetLongPathNameW(inPlace.c_str(), &inPlace[0], DWORD(inPlace.size())));
    EXPECT_EQ(path, inPlace.c_str());

    // Cleared so the error checked below can only come from this call.
    SetLastError(0);
    wchar_t buffer[1024];
    EXPECT_EQ(0u, GetLongPathNameW((path + L".missing").c_str(), buffer, 1024));
    EXPECT_EQ(DWORD(ERROR_FILE_NOT_FOUND), GetLastError());
}

TEST(FileSystemTest, TempPathEndsWithASeparator) {
    wchar_t buffer[1024];
    const DWORD length = GetTempPathW(1024, buffer);
    ASSERT_GT(length, 0u);
    EXPECT_EQ(kSeparator[0], buffer[length - 1]);
}

#ifndef _WIN32
// Sets environment variables for one test and puts the old values back.
class ScopedEnvironment {
public:
    // Restores in reverse order, so a variable set twice ends with the value it had before its
    // first Set. For TMPDIR below, "/var/tmp" is restored first and then the original.
    ~ScopedEnvironment() {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->hadValue) {
                setenv(it->name.c_str(), it->value.c_str(), 1);
            } else {
                unsetenv(it->name.c_str());
            }
        }
    }

    void Set(const std::string& name, const std::string& value) {
        const char* old = getenv(name.c_str());
        // hadValue tells an unset variable from one set to the empty string, so the destructor can
        // unset it instead of setting it empty.
        m_saved.push_back({name, old != nullptr ? old : "", old != nullptr});
        setenv(name.c_str(), value.c_str(), 1);
    }

private:
    struct Saved {
        std::string name;
        std::string value;
        bool hadValue;
    };
    std::vector<Saved> m_saved;
};

std::string Narrow(const std::wstring& text) { return std::filesystem::path(text).string(); }

TEST(FileSystemTest, TempPathComesFromTmpdir) {
    ScopedEnvironment environment;
    wchar_t buffer[1024];
    environment.Set("TMPDIR", "/var/tmp");
    // "/var/tmp" is 8 characters, and the appended separator makes 9, the count returned without
    // the null.
    ASSERT_EQ(9u, GetTempPathW(1024, buffer));
    EXPECT_EQ(std::wstring(L"/var/tmp/"), buffer);
    environment.Set("TMPDIR", "");
    // An empty TMPDIR falls back to /tmp, which is 5 characters with its separator.
    ASSERT_EQ(5u, GetTempPathW(1024, buffer));
    EXPECT_EQ(std::wstring(L"/tmp/"), buffer);
}
#endif

TEST(FileSystemTest, CreateDirectoryReportsWhatStandsInTheWay) {
    ScratchFolder folder;
    const std::wstring created = folder.Path(L"new");
    ASSERT_TRUE(CreateDirectoryW(created.c_str(), nullptr));
    EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(created)));

    const std::wstring file = folder.Path(L"file.txt");
    CreateFileWithText(file);
    // An existing folder and an existing file both report ERROR_ALREADY_EXISTS. A child of a
    // missing parent gives ERROR_PATH_NOT_FOUND, and the parent is not created.
    const struct {
        std::wstring path;
        DWORD error;
    } failures[] = {
        {created, ERROR_ALREADY_EXISTS},
        {file, ERROR_ALREADY_EXISTS},
        {folder.Path(L"missing") + kSeparator + L"child", ERROR_PATH_NOT_FOUND},
    };
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.error);
        // Cleared so each error checked is this call's own.
        SetLastError(0);
        EXPECT_FALSE(CreateDirectoryW(failure.path.c_str(), nullptr));
        EXPECT_EQ(failure.error, GetLastError());
    }
}

TEST(FileSystemTest, NonAsciiFolderNamesSurviveTheRoundTrip) {
    ScratchFolder folder;
    const std::wstring created = folder.Path(L"d\u00E9j\u00E0-\u4E2D");
    ASSERT_TRUE(CreateDirectoryW(created.c_str(), nullptr));
    // The long form of the new folder is its own name, unchanged.
    EXPECT_EQ(created, LongPath(created));
#ifndef _WIN32
    // The name reaches the file system as UTF-8.
    EXPECT_TRUE(std::filesystem::is_directory(Narrow(folder.Path()) + "/d\xC3\xA9j\xC3\xA0-\xE4\xB8\xAD"));
#endif
}

TEST(FileSystemTest, KnownFoldersExistWhenAskedToBeCreated) {
#ifndef _WIN32
    // Below a home folder of the test's own, so that the user's folders stay untouched.
    ScratchFolder folder;
    ScopedEnvironment environment;
    environment.Set("HOME", Narrow(folder.Path()));
    // The XDG variables are emptied so the folders below come from HOME alone.
    environment.Set("XDG_CONFIG_HOME", "");
    environment.Set("XDG_DATA_HOME", "");
#endif
    // CSIDL_FLAG_CREATE is combined into the id so each folder is made if missing.
    for (const int id : {CSIDL_APPDATA, CSIDL_LOCAL_APPDATA, CSIDL_COMMON_APPDATA}) {
        SCOPED_TRACE(id);
        wchar_t path[MAX_PATH];
        ASSERT_EQ(S_OK, SHGetFolderPathW(nullptr, id | CSIDL_FLAG_CREATE, nullptr,
                                         SHGFP_TYPE_CURRENT, path));
        ASSERT_NE(L'\0', path[0]);
        EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(path)));
    }
}

#ifndef _WIN32
TEST(FileSystemTest, KnownFoldersFollowTheXdgVariables) {
    ScratchFolder folder;
    const std::string base = Narrow(folder.Path());
    ScopedEnvironment environment;
    environment.Set("HOME", base);
    environment.Set("XDG_CONFIG_HOME", "relative/is/ignored");
    environment.Set("XDG_DATA_HOME", base + "/data/home");
    environment.Set("XDG_DATA_DIRS", "relative:" + base + "/shared:/usr/share");

    wchar_t path[MAX_PATH];
    // Without CSIDL_FLAG_CREATE, a folder that does not exist yet is reported as not found.
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),
              SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, 0, path));
    // With the flag, the folder is made at XDG_DATA_HOME.
    ASSERT_EQ(S_OK, SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, path));
    EXPECT_EQ(folder.Path() + L"/data/home", path);
    EXPECT_TRUE(std::filesystem::is_directory(base + "/data/home"));

    ASSERT_EQ(S_OK, SHGetFolderPathW(nullptr, CSIDL_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, path));
    EXPECT_EQ(folder.Path() + L"/.config", path);

    // CSIDL_FLAG_DONT_VERIFY returns the path without checking or creating it, so the folder below
    // does not exist.
    ASSERT_EQ(S_OK, SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA | CSIDL_FLAG_DONT_VERIFY,
                                     nullptr, 0, path));
    EXPECT_EQ(folder.Path() + L"/shared", path);
    EXPECT_FALSE(std::filesystem::exists(base + "/shared"));

    EXPECT_EQ(E_INVALIDARG, SHGetFolderPathW(nullptr, 0x0005, nullptr, 0, path));
}
#endif

} // namespace
