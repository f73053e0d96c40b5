// The machine-wide lock of camera opens: an open waits for it only as long as it was told to,
// and takes it once the holder lets go. The holder here is another thread; the lock is shared by
// every process on the machine, so it is held only for a moment.

#include "VrexCameraInitializationLock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

namespace Quon {
namespace Test {
namespace {

using Vrex::CameraInitializationLock;

TEST(CameraInitializationLockTest, AWaitEndsAfterItsTimeWhileAnotherHoldsTheLockAndTakesItOnceFree)
{
    std::promise<bool> held;
    std::promise<void> release;
    std::future<void> holder = std::async(std::launch::async, [&] {
        CameraInitializationLock lock(60000);
        held.set_value(lock.IsHeld());
        release.get_future().wait();
    });
    if (!held.get_future().get()) {
        release.set_value();
        FAIL() << "the holder did not get the lock";
    }

    const auto start = std::chrono::steady_clock::now();
    {
        CameraInitializationLock refused(200);
        EXPECT_FALSE(refused.IsHeld());
        EXPECT_TRUE(refused.TimedOut());
    }
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));

    release.set_value();
    holder.get();
    CameraInitializationLock taken(60000);
    EXPECT_TRUE(taken.IsHeld());
    EXPECT_FALSE(taken.TimedOut());
}

} // namespace
} // namespace Test
} // namespace Quon
