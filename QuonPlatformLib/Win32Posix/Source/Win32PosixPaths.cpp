// Path and folder functions over the POSIX file system.

#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Win32PosixApiResult.h"
#include "Win32PosixErrnoMapping.h"
#include "Win32PosixFiles.h"
#include "Win32PosixCallerBuffer.h"
#include "Win32PosixUtf8.h"

using namespace Quon::Platform::Win32Posix;

namespace {

// The current directory in UTF-8, or false with errno set.
bool CurrentDirectory(std::string& directory) {
    // Starts at 256 bytes and doubles the buffer on each ERANGE; any other getcwd failure returns
    // false with errno left for the caller to map.
    std::vector<char> buffer(256);
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) {
            return false;
        }
        buffer.resize(buffer.size() * 2);
    }
    directory = buffer.data();
    return true;
}

// Joins `path` to `base` and resolves "." and ".." lexically (".." stops at the root); repeated
// separators collapse and a trailing separator of `path` is kept.
std::wstring NormalizedAbsolutePath(const std::wstring& base, const std::wstring& path) {
    // GetFullPathNameW rejects an empty name before calling, so path[0] is always readable; an
    // absolute path ignores base entirely.
    const std::wstring joined = (path[0] == L'/') ? path : base + L"/" + path;
    std::vector<std::wstring> components;
    size_t start = 0;
    while (start < joined.size()) {
        size_t end = joined.find(L'/', start);
        if (end == std::wstring::npos) {
            end = joined.size();
        }
        const std::wstring component = joined.substr(start, end - start);
        // ".." pops the last component, and at the root there is nothing to pop, so base /a with
        // path ../../b gives /b.
        if (component == L"..") {
            if (!components.empty()) {
                components.pop_back();
            }
        } else if (!component.empty() && component != L".") {
            components.push_back(component);
        }
        start = end + 1;
    }
    std::wstring result;
    for (const std::wstring& component : components) {
        result += L'/';
        result += component;
    }
    // No components left yields the root "/". A trailing separator survives: base /home with path
    // x/ gives /home/x/, while base /home with path sub/.. gives /home.
    if (result.empty() || joined.back() == L'/') {
        result += L'/';
    }
    return result;
}

} // namespace

extern "C" DWORD WINAPI GetFullPathNameW(LPCWSTR fileName, DWORD bufferLength, LPWSTR buffer,
                                         LPWSTR* filePart) {
    if (fileName == nullptr) {
        // A null name is a parameter error and an empty one a name error; both are checked before
        // the guarded work.
        return FailWith<DWORD>(0, ERROR_INVALID_PARAMETER);
    }
    if (*fileName == L'\0') {
        return FailWith<DWORD>(0, ERROR_INVALID_NAME);
    }
    return GuardAllocation(DWORD(0), [&]() -> DWORD {
        std::string directory;
        // The current directory is read only for relative names; an absolute name is normalized on
        // its own, with an empty base.
        if (fileName[0] != L'/' && !CurrentDirectory(directory)) {
            return FailWith<DWORD>(0, ErrnoMapping::ToWin32Error(errno));
        }
        const std::wstring fullPath = NormalizedAbsolutePath(WideFromUtf8(directory.c_str()), fileName);
        const DWORD result = CallerBuffer::CopyText(fullPath, buffer, bufferLength);
        // filePart is set only when the returned count equals the path length. It points into the
        // caller's buffer just after the last separator, and a path that ends in a separator, such
        // as /home/x/, has no file part and gets null.
        if (filePart != nullptr && result == fullPath.size()) {
            const size_t lastSeparator = fullPath.rfind(L'/');
            *filePart = (lastSeparator + 1 == fullPath.size()) ? nullptr : buffer + lastSeparator + 1;
        }
        return result;
    });
}

extern "C" DWORD WINAPI GetLongPathNameW(LPCWSTR shortPath, LPWSTR longPath, DWORD bufferLength) {
    if (shortPath == nullptr) {
        return FailWith<DWORD>(0, ERROR_INVALID_PARAMETER);
    }
    return GuardAllocation(DWORD(0), [&]() -> DWORD {
        struct stat status;
        // The path is only checked to exist and is then returned exactly as given, with nothing
        // expanded.
        if (stat(Utf8FromWide(shortPath).c_str(), &status) != 0) {
            return FailWith<DWORD>(0, ErrnoMapping::ToWin32Error(errno));
        }
        // Copied first: the caller may pass the same buffer for both paths.
        const std::wstring path(shortPath);
        return CallerBuffer::CopyText(path, longPath, bufferLength);
    });
}

extern "C" DWORD WINAPI GetTempPathW(DWORD bufferLength, LPWSTR buffer) {
    return GuardAllocation(DWORD(0), [&]() -> DWORD {
        // TMPDIR is used when it is set and not empty, otherwise /tmp; a missing final separator
        // is appended, so /var/tmp becomes /var/tmp/.
        const char* configured = getenv("TMPDIR");
        std::string folder = (configured != nullptr && *configured != '\0') ? configured : "/tmp";
        if (folder.back() != '/') {
            folder += '/';
        }
        return CallerBuffer::CopyText(WideFromUtf8(folder.c_str()), buffer, bufferLength);
    });
}

extern "C" DWORD WINAPI GetCurrentDirectoryW(DWORD bufferLength, LPWSTR buffer) {
    return GuardAllocation(DWORD(0), [&]() -> DWORD {
        std::string directory;
        // Any getcwd failure other than a short buffer is reported through the errno mapping.
        if (!CurrentDirectory(directory)) {
            return FailWith<DWORD>(0, ErrnoMapping::ToWin32Error(errno));
        }
        return CallerBuffer::CopyText(WideFromUtf8(directory.c_str()), buffer, bufferLength);
    });
}

extern "C" BOOL WINAPI CreateDirectoryW(LPCWSTR pathName, LPSECURITY_ATTRIBUTES securityAttributes) {
    (void)securityAttributes; // The folder gets the default permissions (0777 less the umask).
    if (pathName == nullptr) {
        return FailWith<BOOL>(FALSE, ERROR_INVALID_PARAMETER);
    }
    return GuardAllocation(BOOL(FALSE), [&]() -> BOOL {
        if (mkdir(Utf8FromWide(pathName).c_str(), 0777) != 0) {
            // A missing name here is the parent folder.
            return FailWith<BOOL>(FALSE, (errno == ENOENT) ? DWORD(ERROR_PATH_NOT_FOUND)
                                                        : ErrnoMapping::ToWin32Error(errno));
        }
        return TRUE;
    });
}
