// Handles: reference counts, duplication, flags and invalid handles.

#include "KernelTestThread.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(KernelHandleTest, DuplicateKeepsObjectAliveAfterOriginalIsClosed)
{
    // Manual reset, so the wait below does not clear the state; only the explicit ResetEvent does.
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    HANDLE duplicate = nullptr;
    // With DUPLICATE_SAME_ACCESS the copy gets the source's access and the access argument 0 is
    // ignored.
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), event, GetCurrentProcess(), &duplicate, 0, FALSE,
                                DUPLICATE_SAME_ACCESS));
    // A distinct value shows that a new handle was made, not the same one returned.
    ASSERT_NE(duplicate, event);
    ASSERT_TRUE(SetEvent(event));
    // The event now lives only through the duplicate; if the duplicate held no reference of its
    // own, the waits below would fail.
    ASSERT_TRUE(CloseHandle(event));

    // Both handles named one event: the duplicate still sees the state set through the original.
    EXPECT_EQ(WaitForSingleObject(duplicate, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ResetEvent(duplicate));
    EXPECT_EQ(WaitForSingleObject(duplicate, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(CloseHandle(duplicate));
}

TEST(KernelHandleTest, DuplicateCloseSourceClosesTheSource)
{
    HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
    ASSERT_NE(mutex, nullptr);
    HANDLE duplicate = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), mutex, GetCurrentProcess(), &duplicate, 0, FALSE,
                                DUPLICATE_SAME_ACCESS | DUPLICATE_CLOSE_SOURCE));
    // The system may hand out the closed value again at once; only a different value can show
    // that the source is gone.
    if (duplicate != mutex) {
        SetLastError(0);
        EXPECT_FALSE(CloseHandle(mutex));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    }
    // The mutex was created unowned, so the 0 ms wait takes it; ReleaseMutex then succeeds only
    // because this thread owns it.
    EXPECT_EQ(WaitForSingleObject(duplicate, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(duplicate));
    EXPECT_TRUE(CloseHandle(duplicate));
}

TEST(KernelHandleTest, InheritFlagFollowsCreationAndDuplication)
{
    // Fields in order: size, no security descriptor, inheritable.
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE event = CreateEventW(&inheritable, FALSE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    DWORD flags = 0;
    ASSERT_TRUE(GetHandleInformation(event, &flags));
    EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);

    HANDLE duplicate = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), event, GetCurrentProcess(), &duplicate, 0, FALSE,
                                DUPLICATE_SAME_ACCESS));
    ASSERT_TRUE(GetHandleInformation(duplicate, &flags));
    // The FALSE inherit argument of DuplicateHandle gives the copy no inherit flag, even though
    // the source has one.
    EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0u);
    CloseHandle(duplicate);
    CloseHandle(event);
}

TEST(KernelHandleTest, CurrentThreadPseudoHandleDuplicatesToARealHandle)
{
    HANDLE self = nullptr;
    // GetCurrentThread is a pseudo-handle that always means the calling thread; duplicating it
    // gives a real handle bound to this thread.
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self, 0, FALSE,
                                DUPLICATE_SAME_ACCESS));
    EXPECT_NE(self, GetCurrentThread());
    EXPECT_EQ(GetThreadId(self), GetCurrentThreadId());
    EXPECT_EQ(WaitForSingleObject(self, 0), WAIT_TIMEOUT);  // this thread is running
    EXPECT_TRUE(CloseHandle(self));
}

TEST(KernelHandleTest, InvalidHandlesFailWithInvalidHandle)
{
    // Null is never a handle that any create call here returns; the second value lies beyond any
    // handle table.
    std::vector<HANDLE> bad = {nullptr, Win32PosixTest::NeverIssuedHandle()};
#ifndef _WIN32
    // Here a closed value is handed out again only after many others, so a just-closed handle
    // names nothing. Windows reuses it at once: there it may already name another thread's object.
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    ASSERT_TRUE(CloseHandle(event));
    bad.push_back(event);
#endif
    // Each call is preceded by SetLastError(0), so every ERROR_INVALID_HANDLE comes from that call
    // alone. All five calls are tried on each bad value.
    for (HANDLE handle : bad) {
        SCOPED_TRACE(reinterpret_cast<uintptr_t>(handle));
        DWORD flags = 0;
        HANDLE duplicate = nullptr;
        SetLastError(0);
        EXPECT_FALSE(CloseHandle(handle));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        SetLastError(0);
        EXPECT_FALSE(SetEvent(handle));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        SetLastError(0);
        EXPECT_EQ(WaitForSingleObject(handle, 0), WAIT_FAILED);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        SetLastError(0);
        EXPECT_FALSE(GetHandleInformation(handle, &flags));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        SetLastError(0);
        EXPECT_FALSE(DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &duplicate, 0, FALSE,
                                     DUPLICATE_SAME_ACCESS));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    }
}

TEST(KernelHandleTest, WrongObjectTypeIsAnInvalidHandle)
{
    // Both objects exist; only their type is wrong for the call made on them.
    HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(mutex, nullptr);
    ASSERT_NE(event, nullptr);
    SetLastError(0);
    // A type mismatch reports the same error as a handle that names nothing.
    EXPECT_FALSE(SetEvent(mutex));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    SetLastError(0);
    EXPECT_FALSE(ReleaseMutex(event));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    CloseHandle(mutex);
    CloseHandle(event);
}

}  // namespace
