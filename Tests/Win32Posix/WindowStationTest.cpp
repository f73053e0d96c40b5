// The process's window station: whether a message box can reach a user.

#include "KernelTestThread.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace {

TEST(WindowStationTest, FlagsOfTheProcessStation)
{
    const HWINSTA station = GetProcessWindowStation();
    ASSERT_NE(station, nullptr);
    USEROBJECTFLAGS flags = {};
    DWORD needed = 0;
    ASSERT_TRUE(GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof(flags), &needed));
    EXPECT_EQ(needed, sizeof(USEROBJECTFLAGS));
#ifndef _WIN32
    // Boxes are always shown here (on the standard error stream). On Windows this depends on the
    // session: a service's station is not visible.
    EXPECT_NE(flags.dwFlags & WSF_VISIBLE, 0u);
#endif

    needed = 0;
    EXPECT_FALSE(GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof(flags) - 1, &needed));
    EXPECT_EQ(needed, sizeof(USEROBJECTFLAGS)) << "the size a retry needs";

    SetLastError(0);
    EXPECT_FALSE(GetUserObjectInformationW(Win32PosixTest::NeverIssuedHandle(), UOI_FLAGS, &flags, sizeof(flags), &needed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

}  // namespace
