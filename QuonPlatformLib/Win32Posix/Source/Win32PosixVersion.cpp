// GetVersionExW: a synthetic record of a current Windows workstation.

#include <string.h>

#include "Win32PosixFiles.h"

namespace {

// The reported version is fixed at 10.0.19045 whatever the host system is, so callers that branch
// on the version always take the same path.
constexpr DWORD kMajorVersion = 10;
constexpr DWORD kMinorVersion = 0;
constexpr DWORD kBuildNumber = 19045;

} // namespace

extern "C" BOOL WINAPI GetVersionExW(LPOSVERSIONINFOW versionInformation) {
    if (versionInformation == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const DWORD size = versionInformation->dwOSVersionInfoSize;
    // Only the two sizes a caller may declare are accepted. Any other value, including zero from
    // an unset field, fails with ERROR_INSUFFICIENT_BUFFER and writes nothing.
    if (size != sizeof(OSVERSIONINFOW) && size != sizeof(OSVERSIONINFOEXW)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    versionInformation->dwMajorVersion = kMajorVersion;
    versionInformation->dwMinorVersion = kMinorVersion;
    versionInformation->dwBuildNumber = kBuildNumber;
    versionInformation->dwPlatformId = VER_PLATFORM_WIN32_NT;
    // The whole service-pack array is zeroed, so it reads as an empty string.
    memset(versionInformation->szCSDVersion, 0, sizeof(versionInformation->szCSDVersion));
    // The extended fields are written only when the caller declared the extended size, because a
    // plain OSVERSIONINFOW has no room for them.
    if (size == sizeof(OSVERSIONINFOEXW)) {
        auto* extended = reinterpret_cast<LPOSVERSIONINFOEXW>(versionInformation);
        extended->wServicePackMajor = 0;
        extended->wServicePackMinor = 0;
        extended->wSuiteMask = 0;
        extended->wProductType = VER_NT_WORKSTATION;
        extended->wReserved = 0;
    }
    return TRUE;
}
