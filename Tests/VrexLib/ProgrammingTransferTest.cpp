// The programming channel's transfer record driven through a byte stream, without the agent's
// threads: a log received in blocks with every acknowledgement, the largest log it takes, the
// refusals with the DataError and DataAbort each one sends, malformed sizes, an upload announced
// with the channel's own fields and counted as done only on the camera's DataEndAck, and the
// GetLog answer slot.

#include "DataTransferTestSupport.h"
#include "QuonUniversalModuleError.h"
#include "VrexProgrammingTransfer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace Quon {
namespace Test {
namespace {

using Transfer = Vrex::ProgrammingTransfer;

// `kId` is the data id the simulated camera sends for the log under test, and `kOtherId` is a
// different id used to provoke mismatches.
const std::uint32_t kId = 7;
const std::uint32_t kOtherId = 9;
const std::uint32_t kLogSize = 1000;

// Reads a little-endian 32-bit value; bytes past the end count as zero, so a short message yields
// a partial value instead of an out-of-range read. Example: bytes {0x11, 0x22} at offset 0 give
// 0x2211.
std::uint32_t U32At(const std::vector<std::uint8_t>& bytes, std::size_t offset)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4 && offset + i < bytes.size(); ++i)
        value |= static_cast<std::uint32_t>(bytes[offset + i]) << (8 * i);
    return value;
}

std::uint64_t U64At(const std::vector<std::uint8_t>& bytes, std::size_t offset)
{
    // The low word comes from `offset` and the high word from `offset + 4`.
    return U32At(bytes, offset) | static_cast<std::uint64_t>(U32At(bytes, offset + 4)) << 32;
}

// A queued data-transfer message as "DataError 0x2000002 id=9", read from its bytes.
std::string Describe(const std::vector<std::uint8_t>& m)
{
    // Byte 4 holds the message class and byte 5 the type, as the `CommonHeader(class, type, ...)`
    // calls in this file lay them out. Anything shorter than a 16-byte header, or of a class other
    // than 0x02, is described by its class alone, with 0 used when byte 4 is missing.
    if (m.size() < 16 || m[4] != 0x02)
        return "class " + std::to_string(m.size() >= 5 ? m[4] : 0);
    char text[64];
    switch (m[5]) {
    // In DataBegin, the data id follows a 4-byte field, at offset 20. The upload test below checks
    // that same offset.
    case 0x01: std::snprintf(text, sizeof(text), "DataBegin id=%u", U32At(m, 20)); break;
    case 0x02: std::snprintf(text, sizeof(text), "DataEnd id=%u size=%llu", U32At(m, 16),
                             static_cast<unsigned long long>(U64At(m, 24))); break;
    case 0x03: std::snprintf(text, sizeof(text), "DataAbort id=%u", U32At(m, 16)); break;
    case 0x04: std::snprintf(text, sizeof(text), "DataBlock id=%u", U32At(m, 16)); break;
    case 0x81: std::snprintf(text, sizeof(text), "DataBeginAck id=%u", U32At(m, 16)); break;
    case 0x82: std::snprintf(text, sizeof(text), "DataEndAck id=%u", U32At(m, 16)); break;
    // In DataError, the error code sits at 16 and the data id at 28, after two 8-bit fields and
    // three 16-bit fields. This is the layout `longText` builds below.
    case 0xFF: std::snprintf(text, sizeof(text), "DataError 0x%x id=%u", U32At(m, 16), U32At(m, 28)); break;
    default: std::snprintf(text, sizeof(text), "type 0x%02x", m[5]);
    }
    return text;
}

using Replies = std::vector<std::string>;

// GetLogAck as the camera sends it.
MessageBytes GetLogAck(std::uint32_t logId, std::uint32_t result, std::uint32_t dataId)
{
    // The header size and message size are both 28: the 16-byte header plus log id, result and
    // data id. A result of 0 is the one the tests treat as accepted.
    return std::move(MessageBytes().CommonHeader(0x65, 0x81, 28, 28).U32(logId).U32(result).U32(dataId));
}

// DataBeginAck and DataEndAck as the camera sends them.
MessageBytes DataAck(std::uint8_t type, std::uint32_t id)
{
    // A 24-byte message holding the data id and a zero word. `type` 0x81 makes it a DataBeginAck
    // and 0x82 a DataEndAck.
    return std::move(MessageBytes().CommonHeader(0x02, type, 24, 24).U32(id).U32(0));
}

class ProgrammingTransferTest : public testing::Test {
protected:
    // `m_queue` and `m_canSend` are declared before `m_transfer`, so they exist before the
    // transfer is built on them. The lambda lets a test stop replies by clearing `m_canSend`.
    ProgrammingTransferTest() : m_transfer(m_queue, [this] { return m_canSend; }) {}

    // Feeds one whole message; every byte of it must be consumed.
    bool Feed(const MessageBytes& message)
    {
        ByteVectorChannelStream stream(message.Bytes());
        Vrex::CommonMessageHeader commonHeader{};
        // The common header is read first because HandleMessage expects the stream to start just
        // after it.
        EXPECT_EQ(0u, Vrex::ReadCommonMessageHeader(commonHeader, stream, {}, Vrex::Transport::kNoTimeout, L""));
        const bool result = m_transfer.HandleMessage(commonHeader, stream, {});
        // Checks that the handler reads the whole body even when it refuses the message, which
        // keeps the stream aligned on the next message.
        EXPECT_EQ(0u, stream.BytesLeft());
        return result;
    }

    // The ModuleError code `message` throws, 0 when it throws none.
    std::uint32_t FeedError(const MessageBytes& message, std::wstring* context = nullptr)
    {
        ByteVectorChannelStream stream(message.Bytes());
        Vrex::CommonMessageHeader commonHeader{};
        EXPECT_EQ(0u, Vrex::ReadCommonMessageHeader(commonHeader, stream, {}, Vrex::Transport::kNoTimeout, L""));
        try {
            // Its return value is not used; only the code of a thrown ModuleError matters here.
            m_transfer.HandleMessage(commonHeader, stream, {});
        } catch (const Universal::ModuleError& error) {
            if (context != nullptr)
                *context = error.GetContext().GetString();
            return error.GetCode();
        }
        return 0;
    }

    // Drains every message the transfer has queued so far, in queue order.
    std::vector<std::vector<std::uint8_t>> TakeMessages()
    {
        std::vector<std::vector<std::uint8_t>> messages;
        Platform::EventCondition_Win stop;
        // With the stop event set beforehand, the loop ends once the queue is empty instead of
        // blocking. The tests rely on already queued commands being returned before the set event
        // ends the wait.
        stop.Set();
        std::unique_ptr<Vrex::SendMessageCommand> command;
        while (m_queue.WaitForCommand(command, {&stop}))
            messages.push_back(command->message);
        return messages;
    }

    Replies TakeReplies()
    {
        Replies replies;
        for (const auto& message : TakeMessages())
            replies.push_back(Describe(message));
        return replies;
    }

    std::uint32_t DataState() { return m_transfer.GetSnapshot().dataState; }

    // A download whose log (id 7, 1000 bytes) is in transfer, with the replies taken.
    void ReachLogTransfer()
    {
        // This sequence is needed to put the record in transfer: starting a download, feeding a
        // begin whose name ends in a zero byte, and accepting it, which moves the state from Begin
        // to Transfer.
        m_transfer.StartDownload();
        ASSERT_TRUE(Feed(DataBegin(kId, kLogSize, std::string("main.log") + '\0')));
        ASSERT_EQ(Transfer::kDataState_Begin, DataState());
        ASSERT_TRUE(m_transfer.AcceptLogBegin(kId));
        ASSERT_EQ(Transfer::kDataState_Transfer, DataState());
        // Discards the DataBeginAck that the accept queued, so each caller sees only the replies
        // its own step causes.
        TakeMessages();
    }

    Vrex::SendMessageQueue m_queue;
    bool m_canSend = true;
    Transfer m_transfer;
    LogCapture m_log;
};

TEST_F(ProgrammingTransferTest, ALogArrivesInBlocksWithEveryAcknowledgement)
{
    m_transfer.StartDownload();
    // Queues a 20-byte GetLog: the 16-byte header plus the log id 3.
    m_transfer.SendGetLog(3);
    const auto getLog = TakeMessages();
    ASSERT_EQ(1u, getLog.size());
    const std::vector<std::uint8_t> expected = MessageBytes().CommonHeader(0x65, 0x01, 20, 20).U32(3).Bytes();
    EXPECT_EQ(expected, getLog[0]);

    ASSERT_TRUE(Feed(GetLogAck(3, 0, kId)));
    Vrex::Programming::GetLogAckMessage answer{};
    // The answer slot holds one answer: the first take returns it and the second finds the slot
    // empty.
    ASSERT_TRUE(m_transfer.TakeGetLogAnswer(answer));
    EXPECT_EQ(3u, answer.logId);
    EXPECT_EQ(kId, answer.dataId);
    EXPECT_FALSE(m_transfer.TakeGetLogAnswer(answer));

    ASSERT_TRUE(Feed(DataBegin(kId, kLogSize, std::string("user.log") + '\0')));
    // Accepting the begin is what queues the DataBeginAck.
    ASSERT_TRUE(m_transfer.AcceptLogBegin(kId));
    EXPECT_EQ((Replies{"DataBeginAck id=7"}), TakeReplies());

    const std::vector<std::uint8_t> log = Pattern(kLogSize, 5);
    // Blocks of 600 and 400 bytes fill the 1000-byte log in order, so `received` reaches 1000.
    ASSERT_TRUE(Feed(DataBlock(kId, std::vector<std::uint8_t>(log.begin(), log.begin() + 600))));
    ASSERT_TRUE(Feed(DataBlock(kId, std::vector<std::uint8_t>(log.begin() + 600, log.end()))));
    EXPECT_EQ(kLogSize, m_transfer.GetSnapshot().received);
    // A DataEnd whose size equals the bytes received moves the record to End.
    ASSERT_TRUE(Feed(DataEnd(kId, kLogSize)));
    EXPECT_EQ(Transfer::kDataState_End, DataState());

    Transfer::ReceivedData data;
    // Hands over the received bytes and queues the DataEndAck. The buffer can be larger than the
    // log, so only its first `data.size` bytes are compared.
    ASSERT_TRUE(m_transfer.CompleteDownload(data));
    ASSERT_TRUE(data.bytes);
    EXPECT_EQ(log, std::vector<std::uint8_t>(data.bytes->begin(), data.bytes->begin() + data.size));
    EXPECT_EQ((Replies{"DataEndAck id=7"}), TakeReplies());
    EXPECT_EQ(Transfer::kTransferState_Disabled, m_transfer.GetSnapshot().transferState);
    // The record is free for the next transfer.
    m_transfer.StartDownload();
}

TEST_F(ProgrammingTransferTest, ASeekMovesWhereTheNextBlockLands)
{
    ReachLogTransfer();
    // Fills all 1000 bytes with 0xAA before seeking, so the seek's effect shows against that
    // background.
    ASSERT_TRUE(Feed(DataBlock(kId, std::vector<std::uint8_t>(kLogSize, 0xAA))));
    ASSERT_TRUE(Feed(DataSeek(kId, 100)));
    // After the seek to offset 100, these 10 bytes land at 100 through 109. Bytes 99 and 110 keep
    // 0xAA, and the size stays 1000.
    ASSERT_TRUE(Feed(DataBlock(kId, std::vector<std::uint8_t>(10, 0x55))));
    ASSERT_TRUE(Feed(DataEnd(kId, kLogSize)));
    Transfer::ReceivedData data;
    ASSERT_TRUE(m_transfer.CompleteDownload(data));
    ASSERT_EQ(kLogSize, data.size);
    EXPECT_EQ(0xAA, (*data.bytes)[99]);
    EXPECT_EQ(0x55, (*data.bytes)[100]);
    EXPECT_EQ(0x55, (*data.bytes)[109]);
    EXPECT_EQ(0xAA, (*data.bytes)[110]);
}

TEST_F(ProgrammingTransferTest, TheLargestLogIsTakenAndOneByteMoreIsRefused)
{
    struct Case {
        std::uint64_t size;
        std::uint32_t dataId;
        std::uint32_t code; // of AcceptLogBegin, 0 when it accepts
    };
    // The begin always carries `kId`; `dataId` is the id the caller expects. A size one past
    // `kLargestLog`, or a mismatched id, makes AcceptLogBegin throw, and the tests compare only
    // the code.
    const Case cases[] = {
        {0, kId, 0},
        {Transfer::kLargestLog, kId, 0},
        {Transfer::kLargestLog + 1ull, kId, 0x650067},
        {100, kOtherId, 0x6500CC},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        m_transfer.StartDownload();
        ASSERT_TRUE(Feed(DataBegin(kId, c.size)));
        std::uint32_t code = 0;
        try {
            EXPECT_TRUE(m_transfer.AcceptLogBegin(c.dataId));
        } catch (const Universal::ModuleError& error) {
            code = error.GetCode();
        }
        EXPECT_EQ(c.code, code);
        // After an accepted begin, ending the transfer queues DataAbort behind the DataBeginAck;
        // after a refused one, DataAbort is the only reply.
        m_transfer.EndTransfer();
        // A refused log is given up with DataAbort.
        const Replies expected = c.code == 0 ? Replies{"DataBeginAck id=7", "DataAbort id=7"} : Replies{"DataAbort id=7"};
        EXPECT_EQ(expected, TakeReplies());
    }

    // A size beyond 32 bits is given up by the record itself.
    m_transfer.StartDownload();
    // 0x100000000 is 2^32, one past what 32 bits hold. The record aborts while handling the begin
    // itself, without any call to AcceptLogBegin.
    ASSERT_TRUE(Feed(DataBegin(kId, 0x100000000ull)));
    EXPECT_EQ(Transfer::kDataState_Abort, DataState());
    EXPECT_EQ((Replies{"DataAbort id=7"}), TakeReplies());
    EXPECT_EQ(1u, m_log.Count(L"Vrex ch1 data begin msg maximum data size is too large."));
}

TEST_F(ProgrammingTransferTest, RefusedMessagesAreAnsweredAndAbortOnlyTheTransferTheyBelongTo)
{
    struct Case {
        const char* name;
        MessageBytes message;
        Replies replies;
        std::uint32_t dataStateAfter;
        const wchar_t* line;
    };
    const std::uint32_t T = Transfer::kDataState_Transfer;
    const std::uint32_t A = Transfer::kDataState_Abort;
    // A message naming another id is refused without disturbing the ongoing transfer, which stays
    // in Transfer. One naming id 7 aborts it, as a block of 1001 bytes into the 1000-byte log
    // does. An abort of another id draws only a DataError, with no DataAbort.
    const Case cases[] = {
        {"begin with a new id", DataBegin(kOtherId, 10), {"DataError 0x2000002 id=9", "DataAbort id=9"}, T,
         L"Vrex ch1 data begin msg received in the wrong state."},
        {"begin with the current id", DataBegin(kId, 10), {"DataError 0x2000002 id=7", "DataAbort id=7"}, A,
         L"Vrex ch1 data begin msg with same data id as ongoing transfer."},
        {"block of another id", DataBlock(kOtherId, {1, 2}), {"DataError 0x2000003 id=9", "DataAbort id=9"}, T,
         L"Vrex ch1 data block msg received with unknown data id = 9."},
        {"block beyond the size", DataBlock(kId, Pattern(kLogSize + 1, 1)),
         {"DataError 0x2000004 id=7", "DataAbort id=7"}, A,
         L"Vrex ch1 data block msg received with invalid block size=1001 (pos=0)."},
        {"end of another id", DataEnd(kOtherId, 0), {"DataError 0x2000003 id=9", "DataAbort id=9"}, T,
         L"Vrex ch1 data end msg received with unknown data id = 9."},
        {"end of the wrong size", DataEnd(kId, 5), {"DataError 0x2000006 id=7", "DataAbort id=7"}, A, nullptr},
        {"seek beyond the size", DataSeek(kId, kLogSize + 1), {"DataError 0x2000005 id=7", "DataAbort id=7"}, A,
         L"Vrex ch1 data seek msg offset is out of range."},
        {"seek of another id", DataSeek(kOtherId, 0), {"DataError 0x2000003 id=9", "DataAbort id=9"}, T, nullptr},
        {"abort of another id", DataAbort(kOtherId), {"DataError 0x2000003 id=9"}, T,
         L"Vrex ch1 data abort msg received with unknown data id = 9."},
        {"begin ack while receiving", DataAck(0x81, kId), {"DataError 0x2000002 id=7", "DataAbort id=7"}, A,
         L"Vrex ch1 data begin ack msg when sending is not enabled."},
        {"end ack while receiving", DataAck(0x82, kId), {"DataError 0x2000002 id=7", "DataAbort id=7"}, A, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReachLogTransfer();
        m_log.Clear();
        // Refused messages still count as handled: Feed returns true, and the refusal shows only
        // in the replies and the state.
        EXPECT_TRUE(Feed(c.message));
        EXPECT_EQ(c.replies, TakeReplies());
        EXPECT_EQ(c.dataStateAfter, DataState());
        if (c.line != nullptr) {
            EXPECT_EQ(1u, m_log.Count(c.line));
        }
        // Ending the transfer and draining its replies leaves a free record and an empty queue for
        // the next case's ReachLogTransfer.
        m_transfer.EndTransfer();
        TakeMessages();
    }
}

TEST_F(ProgrammingTransferTest, MessagesOutsideATransferAreRefusedWithoutTouchingTheRecord)
{
    struct Case {
        const char* name;
        MessageBytes message;
        Replies replies;
    };
    // No download was started, so each message is refused with 0x2000002 and DataAbort while the
    // record stays Disabled and Idle.
    const Case cases[] = {
        {"begin", DataBegin(kId, 10), {"DataError 0x2000002 id=7", "DataAbort id=7"}},
        {"block", DataBlock(kId, {1}), {"DataError 0x2000002 id=7", "DataAbort id=7"}},
        {"end", DataEnd(kId, 1), {"DataError 0x2000002 id=7", "DataAbort id=7"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(Feed(c.message));
        EXPECT_EQ(c.replies, TakeReplies());
        EXPECT_EQ(Transfer::kTransferState_Disabled, m_transfer.GetSnapshot().transferState);
        EXPECT_EQ(Transfer::kDataState_Idle, DataState());
    }
    // Nothing goes out while the send thread does not run.
    m_canSend = false;
    EXPECT_TRUE(Feed(DataBegin(kId, 10)));
    EXPECT_TRUE(TakeReplies().empty());
}

TEST_F(ProgrammingTransferTest, TheCameraGivingUpEndsTheTransferAndLaterBlocksAreSkipped)
{
    struct Case {
        const char* name;
        MessageBytes message;
        std::uint32_t dataStateAfter;
    };
    // The camera's abort leaves the record Idle, while its error leaves it in Abort.
    const Case cases[] = {
        {"abort", DataAbort(kId), Transfer::kDataState_Idle},
        {"error", DataError(0x02000001, kId, "card removed"), Transfer::kDataState_Abort},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReachLogTransfer();
        ASSERT_TRUE(Feed(DataBlock(kId, Pattern(100, 1))));
        ASSERT_TRUE(Feed(c.message));
        EXPECT_EQ(c.dataStateAfter, DataState());
        // A block still on its way is read (the stream stays whole) but not counted.
        if (c.dataStateAfter == Transfer::kDataState_Abort) {
            EXPECT_TRUE(Feed(DataBlock(kId, Pattern(100, 2))));
            EXPECT_EQ(100u, m_transfer.GetSnapshot().received);
        }
        Transfer::ReceivedData data;
        // A transfer the camera gave up never completes, in either case.
        EXPECT_FALSE(m_transfer.CompleteDownload(data));
        m_transfer.EndTransfer();
        TakeMessages();
    }
}

TEST_F(ProgrammingTransferTest, SizesBeyondTheMessageThrowAndAShortReadEndsReading)
{
    MessageBytes longBlock;
    // Each of these three messages claims a field longer than its message size leaves room for: 5
    // block bytes where 4 remain, a 3-byte name where 2 remain, and 2 text bytes where 1 remains.
    longBlock.CommonHeader(0x02, 0x04, 36, 36 + 4).U32(kId).U64(0).U32(0xFFFFFFFFu).U32(5).Pattern(4, 1);
    MessageBytes longName;
    longName.CommonHeader(0x02, 0x01, 56, 56 + 2).U32(0).U32(kId).U64(0).U64(10).U32(0).U32(0xFFFFFFFFu);
    longName.U16(3).U16(56).U32(0).Text("ab");
    MessageBytes longText;
    longText.CommonHeader(0x02, 0xFF, 32, 32 + 1).U32(0x02000001).U8(2).U8(4).U16(0).U16(2).U16(32).U32(kId).Text("x");
    struct Case {
        const char* name;
        const MessageBytes& message;
        const wchar_t* context;
    };
    const Case cases[] = {{"block", longBlock, L"Vrex ch1 data block message."},
                          {"begin", longName, L"Vrex ch1 data begin message."},
                          {"error", longText, L"Vrex ch1 data error message."}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReachLogTransfer();
        std::wstring context;
        // All three throw 0x650003, with a context naming the kind of message.
        EXPECT_EQ(0x650003u, FeedError(c.message, &context));
        EXPECT_EQ(c.context, context);
        // Resets the record after the throw so the next case can reach the transfer state again.
        m_transfer.Reset();
    }

    // A block whose bytes stop short leaves nothing counted.
    ReachLogTransfer();
    const MessageBytes block = DataBlock(kId, Pattern(500, 1));
    ByteVectorChannelStream stream(block.Bytes());
    // Reads fail once the stream reaches 200 bytes into the block's data, which starts after the
    // 36-byte header.
    stream.FailReadsAt(36 + 200, 4);
    Vrex::CommonMessageHeader commonHeader{};
    ASSERT_EQ(0u, Vrex::ReadCommonMessageHeader(commonHeader, stream, {}, Vrex::Transport::kNoTimeout, L""));
    // A block cut short is reported as unhandled, and none of its bytes are counted.
    EXPECT_FALSE(m_transfer.HandleMessage(commonHeader, stream, {}));
    EXPECT_EQ(0u, m_transfer.GetSnapshot().received);
}

TEST_F(ProgrammingTransferTest, AnUploadIsAnnouncedWithTheChannelsFieldsAndDoneOnlyWhenItsEndIsAcknowledged)
{
    // The first upload gets data id 1.
    const std::uint32_t first = m_transfer.StartUpload(5, 0x1234, "fw.bin");
    EXPECT_EQ(1u, first);
    auto messages = TakeMessages();
    ASSERT_EQ(1u, messages.size());
    const std::vector<std::uint8_t>& begin = messages[0];
    // The 56-byte header is followed by 7 name bytes: "fw.bin" plus its terminating zero.
    ASSERT_EQ(56u + 7u, begin.size());
    EXPECT_EQ(0x02, begin[4]);
    EXPECT_EQ(0x01, begin[5]);
    // The header size sits in the low 16 bits at offset 6, and the total message size of 63 sits
    // at offset 8.
    EXPECT_EQ(56u, U32At(begin, 6) & 0xFFFF);
    EXPECT_EQ(63u, U64At(begin, 8));
    EXPECT_EQ(1u, U32At(begin, 20));        // data id
    EXPECT_EQ(5u, U32At(begin, 24));        // data type
    EXPECT_EQ(0x1234u, U64At(begin, 32));   // maximum size
    EXPECT_EQ(0x1000000u, U32At(begin, 40));
    EXPECT_EQ(0xFFFFFFFFu, U32At(begin, 44)); // no time-out
    EXPECT_EQ(7u, U32At(begin, 48) & 0xFFFF); // the name's size counts its terminating zero
    EXPECT_EQ(56u, U32At(begin, 48) >> 16);
    EXPECT_EQ(std::string("fw.bin", 7), std::string(begin.end() - 7, begin.end()));

    // Nothing goes while the camera has not taken the begin.
    EXPECT_FALSE(m_transfer.SubmitBlock(m_transfer.MakeBlockCommand(4)));
    ASSERT_TRUE(Feed(DataAck(0x81, 1)));
    EXPECT_EQ(Transfer::kDataState_Transfer, DataState());
    auto block = m_transfer.MakeBlockCommand(4);
    // The block command's message has a 36-byte header, so the data is written starting at offset
    // 36.
    std::memcpy(block->message.data() + 36, "abcd", 4);
    ASSERT_TRUE(m_transfer.SubmitBlock(std::move(block)));
    // Queues a DataEnd for 4 bytes and moves the record to End, though the upload is not yet
    // acknowledged.
    ASSERT_TRUE(m_transfer.FinishUpload(4));
    messages = TakeMessages();
    ASSERT_EQ(2u, messages.size());
    EXPECT_EQ(MessageBytes().CommonHeader(0x02, 0x04, 36, 40).U32(1).U64(0).U32(0xFFFFFFFFu).U32(4).Text("abcd").Bytes(),
              messages[0]);
    EXPECT_EQ("DataEnd id=1 size=4", Describe(messages[1]));
    EXPECT_EQ(Transfer::kDataState_End, DataState());
    EXPECT_FALSE(m_transfer.GetSnapshot().endAcknowledged);

    ASSERT_TRUE(Feed(DataAck(0x82, 1)));
    // Only the DataEndAck sets `endAcknowledged` and returns the record to Idle. Ending the
    // transfer afterwards then queues nothing.
    EXPECT_EQ(Transfer::kDataState_Idle, DataState());
    EXPECT_TRUE(m_transfer.GetSnapshot().endAcknowledged);
    m_transfer.EndTransfer();
    EXPECT_TRUE(TakeMessages().empty());

    // The next upload takes the next id; one the camera aborts is never acknowledged.
    EXPECT_EQ(2u, m_transfer.StartUpload(1, 10, "b"));
    ASSERT_TRUE(Feed(DataAck(0x81, 2)));
    // An abort after the begin was acknowledged returns the record to Idle, so FinishUpload fails
    // and the end is never acknowledged.
    ASSERT_TRUE(Feed(DataAbort(2)));
    EXPECT_EQ(Transfer::kDataState_Idle, DataState());
    EXPECT_FALSE(m_transfer.FinishUpload(10));
    EXPECT_FALSE(m_transfer.GetSnapshot().endAcknowledged);
    m_transfer.EndTransfer();
    TakeMessages();

    // Only one transfer at a time.
    m_transfer.StartUpload(1, 10, "c");
    try {
        m_transfer.StartDownload();
        ADD_FAILURE() << "a second transfer started";
    } catch (const Universal::ModuleError& error) {
        EXPECT_EQ(0x650066u, error.GetCode());
    }
}

TEST_F(ProgrammingTransferTest, AcknowledgementsThatDoNotFitTheUploadAreRefused)
{
    struct Case {
        const char* name;
        MessageBytes message;
        Replies replies;
        std::uint32_t dataStateAfter;
    };
    // A begin ack for another id leaves the upload waiting in Begin. A wrong end ack or a stray
    // block aborts it.
    const Case cases[] = {
        {"begin ack of another id", DataAck(0x81, kOtherId), {"DataError 0x2000003 id=9", "DataAbort id=9"},
         Transfer::kDataState_Begin},
        {"end ack before the end", DataAck(0x82, 2), {"DataError 0x2000002 id=2", "DataAbort id=2"},
         Transfer::kDataState_Abort},
        {"a block while sending", DataBlock(3, {1}), {"DataError 0x2000002 id=3", "DataAbort id=3"},
         Transfer::kDataState_Abort},
    };
    // Uploads take the ids 1, 2, 3.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture lives across the loop, so each StartUpload takes the next id: 1, 2, then 3,
        // matching the ids in the cases.
        m_transfer.StartUpload(1, 10, "f");
        TakeMessages();
        EXPECT_TRUE(Feed(c.message));
        EXPECT_EQ(c.replies, TakeReplies());
        EXPECT_EQ(c.dataStateAfter, DataState());
        EXPECT_FALSE(m_transfer.GetSnapshot().endAcknowledged);
        m_transfer.EndTransfer();
        TakeMessages();
    }
}

TEST_F(ProgrammingTransferTest, WaitingForTheRecordEndsOnItsChangeOnTheCallersEventOrOnTheDeadline)
{
    Transfer::Snapshot snapshot;
    const auto begun = [](const Transfer::Snapshot& s) { return s.dataState == Transfer::kDataState_Begin; };
    m_transfer.StartDownload();
    ASSERT_TRUE(Feed(DataBegin(kId, 10)));
    // The condition already holds, so the wait returns Done at once and fills the snapshot.
    EXPECT_EQ(Transfer::kWait_Done, m_transfer.WaitForRecord(begun, {}, Transfer::kNoDeadline, snapshot));
    EXPECT_EQ(kId, snapshot.dataId);

    const auto never = [](const Transfer::Snapshot&) { return false; };
    Platform::EventCondition_Win abort;
    abort.Set();
    // A caller's event that is already set ends the wait as Interrupted, and a deadline of 0 ends
    // it as TimedOut, both without the condition ever holding.
    EXPECT_EQ(Transfer::kWait_Interrupted, m_transfer.WaitForRecord(never, {&abort}, Transfer::kNoDeadline, snapshot));
    EXPECT_EQ(Transfer::kWait_TimedOut, m_transfer.WaitForRecord(never, {}, 0, snapshot));
}

} // namespace
} // namespace Test
} // namespace Quon
