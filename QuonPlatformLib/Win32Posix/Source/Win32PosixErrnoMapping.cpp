/*
 * Translates a POSIX error number into the Windows error code that GetLastError reports. Related
 * numbers share one code: for example, both EMFILE and ENFILE give ERROR_TOO_MANY_OPEN_FILES.
 */
#include "Win32PosixErrnoMapping.h"

#include <errno.h>

#include "Win32PosixFiles.h"

namespace Quon::Platform::Win32Posix {

DWORD ErrnoMapping::ToWin32Error(int errorNumber) {
    switch (errorNumber) {
    case 0:
        return ERROR_SUCCESS;
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
    // A component that is not a folder and a loop of symbolic links both leave the path
    // unresolvable, so both give ERROR_PATH_NOT_FOUND.
    case ELOOP:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
        return ERROR_ACCESS_DENIED;
    case EEXIST:
        return ERROR_ALREADY_EXISTS;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case EROFS:
        return ERROR_WRITE_PROTECT;
    case ENOSPC:
    case EDQUOT:
        return ERROR_DISK_FULL;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    default:
        return ERROR_GEN_FAILURE;
    }
}

} // namespace Quon::Platform::Win32Posix
