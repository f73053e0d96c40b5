// The stream a receive thread reads the rest of a message through: a read that takes far longer
// than the silence bound ends whole while bytes keep coming, a camera that stops inside the
// message is found within the bound and one wait, and what the channel says otherwise (a
// caller's time-out, a closed channel, the host's debug mode) passes through.

#include "QuonTestLogCapture.h"
#include "QuonUniversalError.h"
#include "VrexSilenceBoundChannelStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace Quon {
namespace Test {
namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::milliseconds;

const std::int32_t kDone = Vrex::Transport::kTransfer_Done;
const std::int32_t kTimedOut = Vrex::Transport::kTransfer_TimedOut;
const std::int32_t kClosed = Vrex::Transport::kTransfer_Closed;

const Vrex::CommonMessageHeader kBlockHeader = Vrex::CommonMessageHeader::Make(0x02, 0x04, 36, 36 + 64 * 1024);

// A channel whose bytes arrive at a steady rate from its construction on, up to `stopAfter` of
// them, and then no more: a read waits for its bytes or its time-out like a channel's, and hands
// over what came by then. A time-out of kNoTimeout waits without limit. It keeps every time-out it
// was given and when its last byte came.
class PacedChannelStream : public Vrex::ChannelStreamInterface {
public:
    PacedChannelStream(std::size_t bytesPerMs, std::size_t stopAfter)
        : m_bytesPerMs(bytesPerMs), m_stopAfter(stopAfter), m_start(Clock::now())
    {
    }

    std::int32_t Read(void* buffer, std::uint32_t size, const Vrex::Transport::WaitObjectList&,
                      std::uint32_t* bytesRead, std::uint32_t timeoutMs) override
    {
        timeouts.push_back(timeoutMs);
        const Clock::time_point deadline =
            timeoutMs == Vrex::Transport::kNoTimeout ? Clock::time_point::max() : Clock::now() + Milliseconds(timeoutMs);
        std::size_t available = 0;
        for (;;) {
            available = Arrived() - m_read;
            if (available >= size || Clock::now() >= deadline)
                break;
            std::this_thread::sleep_for(Milliseconds(1));
        }
        const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(available, size));
        std::memset(buffer, 0x5A, count);
        m_read += count;
        if (bytesRead != nullptr)
            *bytesRead = count;
        return count == size ? kDone : kTimedOut;
    }
    std::int32_t Write(const void*, std::uint32_t, const Vrex::Transport::WaitObjectList&, std::uint32_t*,
                       std::uint32_t) override
    {
        return kDone;
    }

    // When the last of the `stopAfter` bytes arrived.
    Clock::time_point LastByteTime() const
    {
        return m_start + Milliseconds((m_stopAfter + m_bytesPerMs - 1) / m_bytesPerMs);
    }

    std::vector<std::uint32_t> timeouts;

private:
    std::size_t Arrived() const
    {
        const auto elapsed = std::chrono::duration_cast<Milliseconds>(Clock::now() - m_start).count();
        return std::min(m_stopAfter, static_cast<std::size_t>(elapsed) * m_bytesPerMs);
    }

    const std::size_t m_bytesPerMs;
    const std::size_t m_stopAfter;
    const Clock::time_point m_start;
    std::size_t m_read = 0;
};

// Always says closed, with the bytes it was given.
class ClosingChannelStream : public Vrex::ChannelStreamInterface {
public:
    std::int32_t Read(void*, std::uint32_t, const Vrex::Transport::WaitObjectList&, std::uint32_t* bytesRead,
                      std::uint32_t timeoutMs) override
    {
        timeouts.push_back(timeoutMs);
        if (bytesRead != nullptr)
            *bytesRead = 3;
        return kClosed;
    }
    std::int32_t Write(const void*, std::uint32_t, const Vrex::Transport::WaitObjectList&, std::uint32_t*,
                       std::uint32_t) override
    {
        return kDone;
    }
    std::vector<std::uint32_t> timeouts;
};

long long MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<Milliseconds>(Clock::now() - start).count();
}

TEST(SilenceBoundChannelStreamTest, BytesThatKeepComingAreReadWholeHoweverLongTheReadTakes)
{
    const std::uint32_t boundMs = 200;
    const std::uint32_t size = 64 * 1024;
    // 64 KiB at 80 bytes a millisecond: about 800 ms, four bounds, for one read.
    PacedChannelStream channel(80, size);
    Vrex::SilenceBoundChannelStream stream(channel, boundMs, kBlockHeader, L"Vrex ch4 ");
    std::vector<std::uint8_t> buffer(size);
    std::uint32_t bytesRead = 0;
    const Clock::time_point start = Clock::now();
    ASSERT_EQ(kDone, stream.Read(buffer.data(), size, {}, &bytesRead, Vrex::Transport::kNoTimeout));
    EXPECT_EQ(size, bytesRead);
    EXPECT_GE(MillisecondsSince(start), 3 * boundMs);
    EXPECT_EQ(std::vector<std::uint8_t>(size, 0x5A), buffer);
    // The channel was asked in waits of an eighth of the bound at most.
    EXPECT_GE(channel.timeouts.size(), 3u * 8);
    EXPECT_LE(*std::max_element(channel.timeouts.begin(), channel.timeouts.end()), boundMs / 8);
}

TEST(SilenceBoundChannelStreamTest, ACameraThatStopsInsideAMessageIsFoundWithinTheBoundAndOneWait)
{
    const std::uint32_t boundMs = 400;
    LogCapture log;
    // 10 KiB come in about 40 ms, then nothing: the rest of the message never comes. Read in two
    // parts, as a block's header and its bytes are: the silence spans reads.
    PacedChannelStream channel(256, 10 * 1024);
    Vrex::SilenceBoundChannelStream stream(channel, boundMs, kBlockHeader, L"Vrex ch4 ");
    std::vector<std::uint8_t> buffer(64 * 1024);
    ASSERT_EQ(kDone, stream.Read(buffer.data(), 4 * 1024, {}, nullptr, Vrex::Transport::kNoTimeout));
    try {
        stream.Read(buffer.data(), 60 * 1024, {}, nullptr, Vrex::Transport::kNoTimeout);
        FAIL() << "the read waited on";
    } catch (const Universal::ModuleError& error) {
        EXPECT_EQ(Universal::kErrorTimeout, error.GetCode());
    }
    const auto silentMs =
        std::chrono::duration_cast<Milliseconds>(Clock::now() - channel.LastByteTime()).count();
    EXPECT_GE(silentMs, boundMs - 1);
    // The bound and one wait of an eighth of it, with room for a loaded machine.
    EXPECT_LT(silentMs, 2 * boundMs) << "found late";
    EXPECT_EQ(1u, log.Count(L"Vrex ch4 message from the camera."));
    EXPECT_EQ(1u, log.Count(L"The rest of a message of class 2 type 0x04 has not come in"));
}

TEST(SilenceBoundChannelStreamTest, TheCallersTimeOutAClosedChannelAndTheDebugModePassThrough)
{
    std::uint8_t buffer[16];
    std::uint32_t bytesRead = 0;
    {
        SCOPED_TRACE("a caller's time-out ends the read without blaming the camera");
        PacedChannelStream channel(1, 0);
        Vrex::SilenceBoundChannelStream stream(channel, 60000, kBlockHeader, L"Vrex ch4 ");
        const Clock::time_point start = Clock::now();
        EXPECT_EQ(kTimedOut, stream.Read(buffer, sizeof(buffer), {}, &bytesRead, 50));
        EXPECT_EQ(0u, bytesRead);
        EXPECT_LT(MillisecondsSince(start), 5000);
    }
    {
        SCOPED_TRACE("a closed channel ends the read at once, with what came");
        ClosingChannelStream channel;
        Vrex::SilenceBoundChannelStream stream(channel, 60000, kBlockHeader, L"Vrex ch4 ");
        EXPECT_EQ(kClosed, stream.Read(buffer, sizeof(buffer), {}, &bytesRead, Vrex::Transport::kNoTimeout));
        EXPECT_EQ(3u, bytesRead);
        EXPECT_EQ(1u, channel.timeouts.size());
    }
    {
        SCOPED_TRACE("without a bound (the host's debug mode) reads reach the channel unchanged");
        ClosingChannelStream channel;
        Vrex::SilenceBoundChannelStream stream(channel, Vrex::Transport::kNoTimeout, kBlockHeader, L"Vrex ch4 ");
        stream.Read(buffer, sizeof(buffer), {}, nullptr, Vrex::Transport::kNoTimeout);
        stream.Read(buffer, sizeof(buffer), {}, nullptr, 700);
        EXPECT_EQ((std::vector<std::uint32_t>{Vrex::Transport::kNoTimeout, 700}), channel.timeouts);
    }
}

} // namespace
} // namespace Test
} // namespace Quon
