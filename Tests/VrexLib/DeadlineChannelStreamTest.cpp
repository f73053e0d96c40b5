// A channel stream whose reads share one deadline: each read gets the time left, bytes are
// counted, and a read after the deadline reaches the channel with no time left.

#include "ByteVectorChannelStream.h"
#include "VrexDeadlineChannelStream.h"

#include <gtest/gtest.h>

#include <vector>

namespace Quon {
namespace Test {
namespace {

// Keeps the time-out of every read.
class TimeoutRecordingStream : public ByteVectorChannelStream {
public:
    using ByteVectorChannelStream::ByteVectorChannelStream;
    std::int32_t Read(void* buffer, std::uint32_t size, const Vrex::Transport::WaitObjectList& abort,
                      std::uint32_t* bytesRead, std::uint32_t timeoutMs) override
    {
        timeouts.push_back(timeoutMs);
        return ByteVectorChannelStream::Read(buffer, size, abort, bytesRead, timeoutMs);
    }
    std::vector<std::uint32_t> timeouts;
};

TEST(DeadlineChannelStreamTest, ReadsGetTheTimeLeftAndAreCounted)
{
    TimeoutRecordingStream channel(std::vector<std::uint8_t>(10, 1));
    Vrex::DeadlineChannelStream stream(channel, 60000);
    std::uint8_t buffer[8];
    std::uint32_t bytesRead = 0;
    EXPECT_EQ(0, stream.Read(buffer, 4, {}, &bytesRead, Vrex::Transport::kNoTimeout));
    EXPECT_EQ(4u, bytesRead);
    EXPECT_EQ(0, stream.Read(buffer, 2, {}, nullptr, 500));
    // The channel runs out after 4 more of the 8: the bytes taken still count.
    EXPECT_EQ(4, stream.Read(buffer, 8, {}, &bytesRead, Vrex::Transport::kNoTimeout));
    EXPECT_EQ(4u, bytesRead);
    EXPECT_EQ(10u, stream.BytesRead());

    ASSERT_EQ(3u, channel.timeouts.size());
    // A machine would need a minute between two reads to break these bounds.
    EXPECT_GT(channel.timeouts[0], 0u);
    EXPECT_LE(channel.timeouts[0], 60000u);
    EXPECT_EQ(500u, channel.timeouts[1]);
    EXPECT_LE(channel.timeouts[2], 60000u);

    stream.Restart();
    EXPECT_EQ(0u, stream.BytesRead());
}

TEST(DeadlineChannelStreamTest, ReadAfterTheDeadlineGetsNoTimeLeft)
{
    // The channel decides: a real one times out at once, unless it is in debug mode.
    TimeoutRecordingStream channel(std::vector<std::uint8_t>(10, 1));
    Vrex::DeadlineChannelStream stream(channel, 0);
    std::uint8_t buffer[4];
    EXPECT_EQ(0, stream.Read(buffer, 4, {}, nullptr, Vrex::Transport::kNoTimeout));
    EXPECT_EQ(0, stream.Read(buffer, 4, {}, nullptr, 300));
    EXPECT_EQ(std::vector<std::uint32_t>({0, 0}), channel.timeouts);
}

} // namespace
} // namespace Test
} // namespace Quon
