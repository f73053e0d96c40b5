// The pause before an agent opens its channels again: at once after a link that stayed up,
// doubling from 100 ms to at most 3.2 s while opens fail or links end soon after they came up,
// and a wait that the agent's stop ends at once. The ticks are passed in, so nothing here waits
// for a clock except the stop test, which must not.

#include "QuonPlatformEventCondition_Win.h"
#include "QuonTestLogCapture.h"
#include "VrexReopenBackOff.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

namespace Quon {
namespace Test {
namespace {

using Vrex::ReopenBackOff;

TEST(ReopenBackOffTest, PausesDoubleUpToTheirLimitAndStartOverOnlyAfterASteadyLink)
{
    ReopenBackOff backOff(L"Vrex ch2 ", L"channel");
    EXPECT_EQ(0u, backOff.GetDelayMs());
    std::vector<std::uint32_t> delays;
    // Refused twice, then links that end 999 ms after they came up.
    backOff.OpenFailed();
    delays.push_back(backOff.GetDelayMs());
    backOff.OpenFailed();
    delays.push_back(backOff.GetDelayMs());
    std::uint64_t tick = 50000;
    for (int i = 0; i < 6; ++i) {
        backOff.LinkUp(tick);
        tick += 999;
        backOff.LinkDown(tick);
        delays.push_back(backOff.GetDelayMs());
    }
    EXPECT_EQ((std::vector<std::uint32_t>{100, 200, 400, 800, 1600, 3200, 3200, 3200}), delays);

    // A link that stayed up a second starts over: the next open goes at once.
    backOff.LinkUp(tick);
    backOff.LinkDown(tick + 1000);
    EXPECT_EQ(0u, backOff.GetDelayMs());
    backOff.OpenFailed();
    EXPECT_EQ(100u, backOff.GetDelayMs());
}

TEST(ReopenBackOffTest, AWaitLogsItsPauseAndEndsAtOnceOnTheStop)
{
    LogCapture log;
    ReopenBackOff backOff(L"Vrex ch2 ", L"channel");
    Platform::EventCondition_Win stop;
    // Nothing due: no wait, no line.
    EXPECT_TRUE(backOff.WaitOut(stop));
    EXPECT_EQ(0u, log.Count(L"link is down"));

    backOff.OpenFailed();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(backOff.WaitOut(stop));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
    EXPECT_EQ(1u, log.Count(L"Vrex ch2 link is down; opening its channel again in 100 ms."));

    for (int i = 0; i < 5; ++i)
        backOff.OpenFailed();
    stop.Set();
    const auto stopped = std::chrono::steady_clock::now();
    EXPECT_FALSE(backOff.WaitOut(stop));
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::milliseconds(3000));
    EXPECT_EQ(1u, log.Count(L"Vrex ch2 link is down; opening its channel again in 3200 ms."));
}

} // namespace
} // namespace Test
} // namespace Quon
