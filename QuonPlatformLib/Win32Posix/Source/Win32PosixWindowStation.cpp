// The process's window station: the one query the assertion path makes of it, whether it is
// visible (whether a message box can be answered).

#include <cstring>

#include "Win32PosixApiResult.h"
#include "Win32PosixDialog.h"

using Quon::Platform::Win32Posix::FailWith;

namespace {

// A value no kernel handle takes (those are multiples of 4), so it can never name another object.
HWINSTA ProcessWindowStation() {
    return reinterpret_cast<HWINSTA>(static_cast<uintptr_t>(0x7FFFFF01));
}

} // namespace

extern "C" HWINSTA WINAPI GetProcessWindowStation(void) {
    return ProcessWindowStation();
}

extern "C" BOOL WINAPI GetUserObjectInformationW(HANDLE object, int index, PVOID info, DWORD length,
                                                 LPDWORD lengthNeeded) {
    if (object != reinterpret_cast<HANDLE>(ProcessWindowStation())) {
        return FailWith(FALSE, ERROR_INVALID_HANDLE);
    }
    if (index != UOI_FLAGS) {
        return FailWith(FALSE, ERROR_INVALID_PARAMETER);
    }
    if (lengthNeeded != nullptr) {
        *lengthNeeded = sizeof(USEROBJECTFLAGS);
    }
    if (info == nullptr || length < sizeof(USEROBJECTFLAGS)) {
        return FailWith(FALSE, ERROR_INSUFFICIENT_BUFFER);
    }
    const USEROBJECTFLAGS flags = {FALSE, FALSE, WSF_VISIBLE};
    std::memcpy(info, &flags, sizeof(flags));
    return TRUE;
}
