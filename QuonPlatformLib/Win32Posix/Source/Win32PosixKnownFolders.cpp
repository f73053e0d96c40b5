// SHGetFolderPathW over the XDG base directories.

#include <errno.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Win32PosixApiResult.h"
#include "Win32PosixErrnoMapping.h"
#include "Win32PosixCallerBuffer.h"
#include "Win32PosixUtf8.h"
#include "shlobj.h"

using namespace Quon::Platform::Win32Posix;

namespace {

// HOME is used when it holds an absolute path. Otherwise the password database entry for the real
// user id is asked, and an empty string means neither gave a folder.
std::string HomeFolder() {
    const char* home = getenv("HOME");
    if (home != nullptr && *home == '/') {
        return home;
    }
    // The entry's strings are stored in this scratch space; an entry that needs more makes
    // getpwuid_r fail, and the function returns empty.
    std::vector<char> buffer(16384);
    passwd entry;
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr) {
        return found->pw_dir;
    }
    return std::string();
}

// A per-user XDG folder: the variable when it holds an absolute path, else its default below
// the home folder (empty when there is no home folder).
std::string UserFolder(const char* variable, const char* defaultBelowHome) {
    const char* value = getenv(variable);
    if (value != nullptr && *value == '/') {
        return value;
    }
    const std::string home = HomeFolder();
    // For example, with HOME=/home/u and XDG_CONFIG_HOME unset, the result is /home/u/.config. An
    // empty home stays empty, which SHGetFolderPathW reports as ERROR_PATH_NOT_FOUND.
    return home.empty() ? home : home + "/" + defaultBelowHome;
}

// The first absolute folder of an XDG search list, else `fallback`.
std::string FirstListedFolder(const char* variable, const char* fallback) {
    const char* value = getenv(variable);
    if (value != nullptr) {
        const std::string list(value);
        size_t start = 0;
        // Entries are separated by colons, and an empty or relative entry is skipped; for example,
        // "share:/opt/data:/usr/share" gives /opt/data.
        while (start < list.size()) {
            size_t end = list.find(':', start);
            if (end == std::string::npos) {
                end = list.size();
            }
            if (list[start] == '/') {
                return list.substr(start, end - start);
            }
            start = end + 1;
        }
    }
    return fallback;
}

// Creates `folder` and its missing parents (mode 0700, as the XDG rules ask); 0 or a Win32 error.
DWORD CreateFolderTree(const std::string& folder) {
    // Each pass cuts the path at the next slash after the previous cut, starting past the leading
    // slash. So "/a/b" tries "/a", then "/a/b", when find gives npos and substr takes the whole
    // text.
    size_t separator = 0;
    do {
        separator = folder.find('/', separator + 1);
        const std::string prefix = folder.substr(0, separator);
        // Levels that already exist fail with EEXIST and are passed over; any other failure stops
        // at that level and returns its mapped error.
        if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
            return ErrnoMapping::ToWin32Error(errno);
        }
    } while (separator != std::string::npos);
    return ERROR_SUCCESS;
}

} // namespace

extern "C" HRESULT WINAPI SHGetFolderPathW(HWND owner, int folder, HANDLE token, DWORD flags,
                                           LPWSTR path) {
    (void)owner;
    (void)token;
    (void)flags;
    // A null buffer is rejected before any work; owner, token and flags play no part.
    if (path == nullptr) {
        return E_INVALIDARG;
    }
    return GuardAllocation(HRESULT(HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY)), [&]() -> HRESULT {
        std::string location;
        // The CSIDL_FLAG_* bits are masked off to pick the folder, and are tested separately
        // below.
        switch (folder & ~CSIDL_FLAG_MASK) {
        case CSIDL_APPDATA:
            location = UserFolder("XDG_CONFIG_HOME", ".config");
            break;
        case CSIDL_LOCAL_APPDATA:
            location = UserFolder("XDG_DATA_HOME", ".local/share");
            break;
        case CSIDL_COMMON_APPDATA:
            // The common folder comes from the system search list rather than the user's, with
            // /usr/local/share when no entry is absolute.
            location = FirstListedFolder("XDG_DATA_DIRS", "/usr/local/share");
            break;
        default:
            return E_INVALIDARG;
        }
        if (location.empty()) {
            return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
        }
        const std::wstring widePath = WideFromUtf8(location.c_str());
        // Rejecting a size of MAX_PATH or more keeps room for the terminator in the caller's
        // MAX_PATH buffer.
        if (widePath.size() >= MAX_PATH) {
            return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
        }
        struct stat status;
        // A path that exists but is not a folder counts as missing.
        const bool exists = stat(location.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
        // With CSIDL_FLAG_CREATE, a missing folder is created with its parents. Without it,
        // CSIDL_FLAG_DONT_VERIFY returns the path unchecked, and otherwise the call fails with
        // ERROR_FILE_NOT_FOUND.
        if (!exists && (folder & CSIDL_FLAG_CREATE) != 0) {
            const DWORD error = CreateFolderTree(location);
            if (error != ERROR_SUCCESS) {
                return HRESULT_FROM_WIN32(error);
            }
        } else if (!exists && (folder & CSIDL_FLAG_DONT_VERIFY) == 0) {
            return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        }
        CallerBuffer::CopyText(widePath, path, MAX_PATH);
        return S_OK;
    });
}
