// The stream over a reply read whole: reads take the buffer in order and fail at its end as a
// channel whose link ended; writing is refused.

#include "VrexMessageBufferStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace Quon {
namespace Test {
namespace {

TEST(MessageBufferStream, ReadsInOrderAndFailsPastTheEnd)
{
    const std::uint8_t bytes[] = {1, 2, 3, 4, 5};
    Vrex::MessageBufferStream stream(bytes, sizeof(bytes));
    std::uint8_t piece[4] = {};
    std::uint32_t read = 99;
    EXPECT_EQ(0, stream.Read(piece, 2, {}, &read, 0));
    EXPECT_EQ(2u, read);
    EXPECT_EQ((std::vector<std::uint8_t>{1, 2}), std::vector<std::uint8_t>(piece, piece + 2));
    EXPECT_EQ(0, stream.Read(piece, 0, {}, &read, 0));
    EXPECT_EQ(0u, read);
    EXPECT_EQ(0, stream.Read(piece, 1, {}, nullptr, 0));
    EXPECT_EQ(3, piece[0]);
    // One byte too many: what is left is handed over, with the status of a lost link.
    EXPECT_EQ(4, stream.Read(piece, 3, {}, &read, 0));
    EXPECT_EQ(2u, read);
    EXPECT_EQ((std::vector<std::uint8_t>{4, 5}), std::vector<std::uint8_t>(piece, piece + 2));
    EXPECT_EQ(0u, stream.BytesLeft());
    EXPECT_EQ(4, stream.Read(piece, 1, {}, &read, 0));
    EXPECT_EQ(0u, read);

    std::uint32_t written = 99;
    EXPECT_EQ(3, stream.Write(bytes, 1, {}, &written, 0));
    EXPECT_EQ(0u, written);
}

} // namespace
} // namespace Test
} // namespace Quon
