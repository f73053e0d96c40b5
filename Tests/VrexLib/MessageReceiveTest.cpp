// The receive side of the message layer over a byte buffer: completing message headers of any
// size the camera chooses, skipping bytes, the checks of the common header, the Common error
// message and messages that an agent does not know. Every case also checks where the stream
// stands afterwards, since a reader that takes one byte too many or too few loses every later
// message of the channel.

#include "ByteVectorChannelStream.h"
#include "MessageTestSupport.h"
#include "QuonTestAssertionDeath.h"
#include "QuonTestRuntimeText.h"
#include "QuonUniversalModuleError.h"
#include "VrexCommonClassMessages.h"
#include "VrexMessage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace Quon {
namespace Test {
namespace {

using Vrex::CommonMessageHeader;

const wchar_t* const kPrefix = L"Vrex ch2 ";
const std::uint32_t kInvalidData = 0x650003;

// Reads the common header that the test put first in the stream.
CommonMessageHeader TakeCommonHeader(ByteVectorChannelStream& stream)
{
    CommonMessageHeader commonHeader{};
    EXPECT_EQ(0u, Vrex::ReadCommonMessageHeader(commonHeader, stream, {}, Vrex::Transport::kNoTimeout, kPrefix));
    return commonHeader;
}

class MessageReceiveTest : public ::testing::Test {
protected:
    LogCapture m_log;
};

TEST_F(MessageReceiveTest, ReadMessageHeaderFillsTheLayoutSkipsSurplusAndKeepsDefaults)
{
    struct Case {
        const char* name;
        std::uint16_t cameraHeaderSize;
        std::uint32_t destSize;
        std::uint32_t minHeaderSize;
    };
    const Case cases[] = {
        {"camera header longer than the layout", 40, 28, 28},
        {"camera header exactly the layout", 28, 28, 28},
        {"camera header shorter than the layout, not below the minimum", 20, 28, 20},
        {"only the common header", 16, 28, 16},
    };
    const std::size_t kPayload = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MessageBytes message;
        message.CommonHeader(0x66, 0x83, c.cameraHeaderSize, c.cameraHeaderSize + kPayload)
            .Pattern(c.cameraHeaderSize - 16u, 0x40)
            .Pattern(kPayload, 0xA0);
        ByteVectorChannelStream stream(message.Bytes());
        const CommonMessageHeader commonHeader = TakeCommonHeader(stream);

        std::vector<std::uint8_t> dest(c.destSize, 0xEE);
        ASSERT_EQ(0u, Vrex::ReadMessageHeader(dest.data(), c.destSize, c.minHeaderSize, commonHeader, stream, {}));

        const std::size_t filled = std::min<std::size_t>(c.destSize, c.cameraHeaderSize);
        for (std::size_t i = 0; i < c.destSize; ++i) {
            const std::uint8_t expected = i < filled ? message.Bytes()[i] : 0xEE;
            EXPECT_EQ(expected, dest[i]) << "header byte " << i;
        }
        // The stream stands at the payload.
        EXPECT_EQ(c.cameraHeaderSize, stream.ReadOffset());
        std::uint8_t payload[kPayload] = {};
        ASSERT_EQ(0, stream.Read(payload, kPayload, {}, nullptr, 0));
        EXPECT_EQ(0xA0, payload[0]);
        EXPECT_EQ(0xA4, payload[4]);
    }
}

TEST_F(MessageReceiveTest, ReadMessageHeaderRefusesAHeaderBelowTheMinimum)
{
    ByteVectorChannelStream stream(MessageBytes().CommonHeader(0x66, 0x84, 16, 16).Bytes());
    const CommonMessageHeader commonHeader = TakeCommonHeader(stream);
    std::uint8_t dest[28] = {};
    try {
        Vrex::ReadMessageHeader(dest, sizeof(dest), 28, commonHeader, stream, {});
        FAIL() << "no error";
    } catch (const Universal::ModuleError& error) {
        EXPECT_EQ(kInvalidData, error.GetCode());
        EXPECT_STREQ(L"Vrex message header.", error.GetContext().GetString());
    }
    EXPECT_EQ(1u, CountErrorLines(m_log, L"messageHeaderSize (16) is too small. - (101#3)"));
}

TEST_F(MessageReceiveTest, ReadMessageHeaderPassesOnAnInterruptedRead)
{
    // Aborted in the header's own fields, and cut off in the surplus that is skipped.
    const struct {
        std::size_t failAt;
        std::int32_t status;
    } cases[] = {{20, 1}, {34, 2}};
    for (const auto& c : cases) {
        ByteVectorChannelStream stream(MessageBytes().CommonHeader(0x66, 0x83, 40, 40).Pattern(24, 0).Bytes());
        stream.FailReadsAt(c.failAt, c.status);
        const CommonMessageHeader commonHeader = TakeCommonHeader(stream);
        std::uint8_t dest[28] = {};
        EXPECT_EQ(static_cast<std::uint32_t>(c.status),
                  Vrex::ReadMessageHeader(dest, sizeof(dest), 28, commonHeader, stream, {}));
    }
}

TEST_F(MessageReceiveTest, CommonHeaderChecksNameTheAgentsChannel)
{
    struct Case {
        std::uint16_t headerSize;
        std::uint64_t messageSize;
        const wchar_t* prefix;
        const wchar_t* error; // null: accepted
    };
    const Case cases[] = {
        {12, 12, L"Vrex ch2 ", L"Vrex ch2 message header size too small."},
        {0, 100, L"Vrex ch0 ", L"Vrex ch0 message header size too small."},
        {24, 20, L"Vrex ch2 ", L"Vrex ch2 message size too small."},
        {24, 20, L"Vrex ch255 ", L"Vrex ch255 message size too small."},
        // Only the low 32 bits of the message size count.
        {24, 0x100000010ull, L"Vrex ch5 ", L"Vrex ch5 message size too small."},
        {16, 16, L"Vrex ch2 ", nullptr},
        {24, 0x100000018ull, L"Vrex ch2 ", nullptr},
        {0xFFFF, 0xFFFFFFFFull, L"Vrex ch2 ", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "header " << c.headerSize << " message " << c.messageSize);
        m_log.Clear();
        ByteVectorChannelStream stream(MessageBytes().CommonHeader(0x66, 0x84, c.headerSize, c.messageSize).Bytes());
        CommonMessageHeader commonHeader{};
        if (c.error == nullptr) {
            EXPECT_EQ(0u, Vrex::ReadCommonMessageHeader(commonHeader, stream, {}, 10000, c.prefix));
            EXPECT_EQ(c.headerSize, commonHeader.messageHeaderSize);
            EXPECT_EQ(c.messageSize, commonHeader.messageSize);
            EXPECT_EQ(0u, LinesWith(m_log, L"Internal Error").size());
            continue;
        }
        try {
            Vrex::ReadCommonMessageHeader(commonHeader, stream, {}, 10000, c.prefix);
            ADD_FAILURE() << "no error";
        } catch (const Universal::ModuleError& error) {
            EXPECT_EQ(kInvalidData, error.GetCode());
        }
        EXPECT_EQ(1u, CountErrorLines(m_log, std::wstring(c.error) + L" - (101#3) General error"));
    }
}

TEST_F(MessageReceiveTest, CommonHeaderReadFailureIsReturnedUnchecked)
{
    // Nothing at all, part of a header, and a header whose sizes would not pass the checks.
    ByteVectorChannelStream empty;
    ByteVectorChannelStream partial(std::vector<std::uint8_t>(10, 0));
    ByteVectorChannelStream aborted(MessageBytes().CommonHeader(0x66, 0x84, 12, 0).Bytes());
    aborted.FailReadsAt(8, 1);
    CommonMessageHeader commonHeader{};
    EXPECT_EQ(4u, Vrex::ReadCommonMessageHeader(commonHeader, empty, {}, 10000, kPrefix));
    EXPECT_EQ(4u, Vrex::ReadCommonMessageHeader(commonHeader, partial, {}, 10000, kPrefix));
    EXPECT_EQ(1u, Vrex::ReadCommonMessageHeader(commonHeader, aborted, {}, 10000, kPrefix));
    EXPECT_TRUE(m_log.Lines().empty());
}

// A stream that breaks its promise: success with fewer bytes than asked for.
class ShortReadStream : public ByteVectorChannelStream {
public:
    std::int32_t Read(void*, std::uint32_t size, const Vrex::Transport::WaitObjectList&, std::uint32_t* bytesRead,
                      std::uint32_t) override
    {
        *bytesRead = size - 1;
        return 0;
    }
};

TEST(MessageReceiveDeathTest, CommonHeaderReadShortWithSuccessIsAnAssertion)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const LogToStandardError log;
    ShortReadStream stream;
    CommonMessageHeader commonHeader{};
    EXPECT_EXIT(Vrex::ReadCommonMessageHeader(commonHeader, stream, {}, 10000, kPrefix), EndedByAbort,
                "Assertion failed: bytesRead == sizeof\\(commonHeader\\)");
}

TEST_F(MessageReceiveTest, DiscardMessageBytesReadsInPiecesOfAtMost1024)
{
    struct Case {
        std::uint32_t count;
        std::size_t failAt; // 0: no failure
        std::vector<std::uint32_t> pieces;
        std::uint32_t status;
        std::size_t offset;
    };
    const Case cases[] = {
        {0, 0, {}, 0, 0},
        {1, 0, {1}, 0, 1},
        {1024, 0, {1024}, 0, 1024},
        {2500, 0, {1024, 1024, 452}, 0, 2500},
        // The first failing piece ends the discard.
        {2500, 1500, {1024, 1024}, 1, 1500},
        // More than the stream holds: the end of the bytes stands for a lost link.
        {4000, 0, {1024, 1024, 1024}, 4, 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "count " << c.count << " fail at " << c.failAt);
        ByteVectorChannelStream stream(std::vector<std::uint8_t>(3000, 0x5A));
        if (c.failAt != 0)
            stream.FailReadsAt(c.failAt, 1);
        EXPECT_EQ(c.status, Vrex::DiscardMessageBytes(c.count, stream, {}));
        EXPECT_EQ(c.pieces, stream.ReadSizes());
        EXPECT_EQ(c.offset, stream.ReadOffset());
    }
}

// A Common error message as a camera sends it, followed by one byte of the next message.
MessageBytes CommonErrorMessage(std::uint16_t headerSize, std::uint16_t errorStringSize, const std::string& text,
                                std::size_t trailing)
{
    MessageBytes message;
    message.CommonHeader(0x01, 0xFF, headerSize, headerSize + text.size() + trailing)
        .U32(0x02000005)
        .U8(0x66)
        .U8(0x05)
        .U16(0)
        .U16(errorStringSize)
        .U16(headerSize)
        .Pattern(headerSize - 28u, 0x70)
        .Text(text)
        .Pattern(trailing, 0x90)
        .U8(0x11);
    return message;
}

TEST_F(MessageReceiveTest, CommonErrorMessageIsLoggedAsThreeErrorLines)
{
    struct Case {
        const char* name;
        std::uint16_t headerSize;
        std::string text;
        std::size_t trailing;
        const wchar_t* stringLine;
    };
    const Case cases[] = {
        {"text", 28, "lens cap on", 0, L"E Vrex ch2 error: string = \"lens cap on\""},
        {"empty text", 28, "", 0, L"E Vrex ch2 error: string = \"\""},
        {"text and bytes after it", 28, "busy", 7, L"E Vrex ch2 error: string = \"busy\""},
        {"longer header", 36, "busy", 2, L"E Vrex ch2 error: string = \"busy\""},
        // A camera's text that is not what the runtime's 8-bit text should be is kept, not lost.
        {"undecodable text", 28, "lens \xFF", 0,
         kRuntimeTextIsUtf8 ? L"E Vrex ch2 error: string = \"lens \uFFFD\""
                            : L"E Vrex ch2 error: string = \"lens \u00FF\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_log.Clear();
        const MessageBytes message =
            CommonErrorMessage(c.headerSize, static_cast<std::uint16_t>(c.text.size()), c.text, c.trailing);
        ByteVectorChannelStream stream(message.Bytes());
        const CommonMessageHeader commonHeader = TakeCommonHeader(stream);
        EXPECT_EQ(0u, Vrex::ReadCommonErrorMessage(commonHeader, stream, {}, kPrefix));
        const std::vector<std::wstring> expected = {
            L"E Vrex ch2 error: errorId = 0x02000005",
            L"E Vrex ch2 error: source class = 102 type = 0x05",
            c.stringLine,
        };
        EXPECT_EQ(expected, LinesWith(m_log, L"Vrex ch2"));
        // Exactly the message was read: the next message's first byte is still there.
        EXPECT_EQ(message.Size() - 1, stream.ReadOffset());
    }
}

TEST_F(MessageReceiveTest, CommonErrorTextLongerThanTheMessageIsInvalidData)
{
    // The text size claims 10 bytes where the message has 4 after its header.
    ByteVectorChannelStream stream(CommonErrorMessage(28, 10, "oops", 0).Bytes());
    const CommonMessageHeader commonHeader = TakeCommonHeader(stream);
    try {
        Vrex::ReadCommonErrorMessage(commonHeader, stream, {}, L"Vrex ch5 ");
        FAIL() << "no error";
    } catch (const Universal::ModuleError& error) {
        EXPECT_EQ(kInvalidData, error.GetCode());
        EXPECT_STREQ(L"Vrex ch5 common error message.", error.GetContext().GetString());
    }
    EXPECT_EQ(1u, CountErrorLines(m_log, L"errorStringSize (10) is too large. - (101#3) General error: The data "
                                         L"is invalid. - Vrex ch5 common error message."));
    EXPECT_EQ(0u, m_log.Count(L"error: errorId"));
}

TEST_F(MessageReceiveTest, CommonErrorInterruptedReadFailsWithNothingLogged)
{
    // In the header, in the text, and in the bytes after the text.
    const std::size_t failOffsets[] = {20, 30, 35};
    for (const std::size_t failAt : failOffsets) {
        SCOPED_TRACE(failAt);
        m_log.Clear();
        ByteVectorChannelStream stream(CommonErrorMessage(28, 4, "busy", 5).Bytes());
        stream.FailReadsAt(failAt, 1);
        const CommonMessageHeader commonHeader = TakeCommonHeader(stream);
        EXPECT_EQ(1u, Vrex::ReadCommonErrorMessage(commonHeader, stream, {}, kPrefix));
        EXPECT_TRUE(m_log.Lines().empty());
    }
}

TEST_F(MessageReceiveTest, UnknownMessageIsAnsweredAndSkippedExactly)
{
    // A 100-byte message; only the low 32 bits of its size count.
    const std::uint64_t messageSizes[] = {100, 0x500000064ull};
    for (const std::uint64_t messageSize : messageSizes) {
        for (const bool sendThreadRuns : {true, false}) {
            SCOPED_TRACE(testing::Message() << "size " << messageSize << " queue " << sendThreadRuns);
            m_log.Clear();
            MessageBytes bytes;
            bytes.CommonHeader(0x66, 0x42, 24, messageSize).Pattern(84, 0).CommonHeader(0x66, 0x84, 16, 16);
            ByteVectorChannelStream stream(bytes.Bytes());
            Vrex::SendMessageQueue queue;
            const CommonMessageHeader commonHeader = TakeCommonHeader(stream);

            EXPECT_EQ(0u, Vrex::SkipUnknownMessage(commonHeader, sendThreadRuns ? &queue : nullptr, stream, {},
                                                   kPrefix, Vrex::kMaxControlMessageSize));
            EXPECT_EQ(100u, stream.ReadOffset());
            const std::vector<std::wstring> expected = {L"E Vrex ch2 Received unknown message: class = 102 type = 0x42"};
            EXPECT_EQ(expected, LinesWith(m_log, L"Vrex ch2"));

            // The answer: one CommonError 1:1 naming the unknown class and type.
            Platform::EventCondition_Win stop;
            stop.Set();
            std::unique_ptr<Vrex::SendMessageCommand> command;
            if (sendThreadRuns) {
                ASSERT_TRUE(queue.WaitForCommand(command, {&stop}));
                EXPECT_STREQ(L"CommonError (error=1:1)", command->description.GetString());
                ASSERT_EQ(28u, command->message.size());
                const std::uint8_t errorAndSource[] = {0x01, 0x00, 0x00, 0x01, 0x66, 0x42};
                EXPECT_EQ(0, std::memcmp(errorAndSource, command->message.data() + 16, sizeof(errorAndSource)));
            }
            EXPECT_FALSE(queue.WaitForCommand(command, {&stop}));

            // The next message reads as it should.
            CommonMessageHeader next{};
            EXPECT_EQ(0u, Vrex::ReadCommonMessageHeader(next, stream, {}, 0, kPrefix));
            EXPECT_EQ(0x84, next.messageType);
        }
    }
}

TEST_F(MessageReceiveTest, UnknownMessageCutShortReturnsTheReadStatus)
{
    ByteVectorChannelStream stream(MessageBytes().CommonHeader(0x69, 0x99, 16, 2000).Pattern(1500, 0).Bytes());
    Vrex::SendMessageQueue queue;
    const CommonMessageHeader commonHeader = TakeCommonHeader(stream);
    EXPECT_EQ(4u, Vrex::SkipUnknownMessage(commonHeader, &queue, stream, {}, L"Vrex ch5 ", 2000));
    EXPECT_EQ(1u, m_log.Count(L"Vrex ch5 Received unknown message: class = 105 type = 0x99"));
}

// A header that cannot be a message of the channel is malformed: one that claims more than any of
// its messages can have, or one without the message magic, as a header read out of place always
// is. A newer camera's real unknown message carries the magic and a size it can have, and is
// still skipped and answered.
TEST_F(MessageReceiveTest, UnknownMessageThatCannotBeOneIsInvalidDataWithNothingReadOrAnswered)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> header;
        std::uint64_t limit;
        const wchar_t* unknownLine;
        const wchar_t* context; // null: skipped
        std::wstring errorLine;
    };
    const auto claiming = [](std::uint64_t messageSize) {
        return MessageBytes().CommonHeader(0x22, 0x33, 16, messageSize).Bytes();
    };
    // One stray byte before a DataBegin (header size 56, message size 70): the header is read one
    // byte early, as class 0x44 with the DataBegin's class as its type, a header size of 14337
    // and a message size of 17920.
    std::vector<std::uint8_t> oneByteOff = MessageBytes().U8(0xA5).CommonHeader(0x02, 0x01, 56, 70).Bytes();
    oneByteOff.resize(16);
    // The same class, type and sizes behind the message magic: a message a newer camera may send.
    const std::vector<std::uint8_t> withMagic = MessageBytes().CommonHeader(0x44, 0x02, 14337, 17920).Bytes();
    const Case cases[] = {
        {"at the limit", claiming(100), 100, L"class = 34 type = 0x33", nullptr, L""},
        {"a plausible size with the magic", withMagic, Vrex::kMaxControlMessageSize, L"class = 68 type = 0x02",
         nullptr, L""},
        {"one byte above the limit", claiming(101), 100, L"class = 34 type = 0x33",
         L"Vrex ch2 message too large.", L"messageSize (101) is above the limit of 100 bytes."},
        // Three bytes off a PropState's header: class 0x22, type 0x33 and a size of 640 MiB.
        {"a header read three bytes off", claiming(0x28002084), Vrex::kMaxControlMessageSize,
         L"class = 34 type = 0x33", L"Vrex ch2 message too large.",
         L"messageSize (671096964) is above the limit of 16777216 bytes."},
        {"3.75 GiB", claiming(0xF0000000), Vrex::kMaxControlMessageSize, L"class = 34 type = 0x33",
         L"Vrex ch2 message too large.", L"messageSize (4026531840) is above the limit of 16777216 bytes."},
        // Below every size limit, yet skipping it would take the camera's next messages with it.
        {"a plausible size read one byte off", oneByteOff, Vrex::kMaxControlMessageSize, L"class = 68 type = 0x02",
         L"Vrex ch2 message out of place.", L"magic (0x332211A5) is not 0x44332211."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_log.Clear();
        ASSERT_EQ(16u, c.header.size());
        CommonMessageHeader claimed{};
        std::memcpy(&claimed, c.header.data(), sizeof(claimed));
        const std::uint32_t messageSize = claimed.ReceivedMessageSize();
        // The whole message when it is skipped; else the next 84 bytes, which must stay unread.
        std::vector<std::uint8_t> bytes = c.header;
        bytes.resize(c.context == nullptr ? messageSize : 100, 0);
        ByteVectorChannelStream stream(bytes);
        const CommonMessageHeader commonHeader = TakeCommonHeader(stream);
        Vrex::SendMessageQueue queue;
        if (c.context == nullptr) {
            EXPECT_EQ(0u, Vrex::SkipUnknownMessage(commonHeader, &queue, stream, {}, kPrefix, c.limit));
            EXPECT_EQ(messageSize, stream.ReadOffset());
        } else {
            try {
                Vrex::SkipUnknownMessage(commonHeader, &queue, stream, {}, kPrefix, c.limit);
                ADD_FAILURE() << "skipped";
            } catch (const Universal::ModuleError& error) {
                EXPECT_EQ(kInvalidData, error.GetCode());
                EXPECT_STREQ(c.context, error.GetContext().GetString());
            }
            // Nothing past the header.
            EXPECT_EQ(16u, stream.ReadOffset());
            EXPECT_EQ(1u, CountErrorLines(m_log, c.errorLine + L" - (101#3) General error: The data is invalid. - " +
                                                     c.context));
        }
        EXPECT_EQ(1u, m_log.Count(std::wstring(L"Vrex ch2 Received unknown message: ") + c.unknownLine));

        // A message is answered once; the link goes for one that is not a message, unanswered.
        Platform::EventCondition_Win stop;
        stop.Set();
        std::unique_ptr<Vrex::SendMessageCommand> command;
        if (c.context == nullptr) {
            ASSERT_TRUE(queue.WaitForCommand(command, {&stop}));
            EXPECT_STREQ(L"CommonError (error=1:1)", command->description.GetString());
        }
        EXPECT_FALSE(queue.WaitForCommand(command, {&stop}));
    }
}

} // namespace
} // namespace Test
} // namespace Quon
