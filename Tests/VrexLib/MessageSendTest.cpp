// The send side of the message layer: the send queue (order, ownership, its two events, waking
// the send thread), sending one queued message with its log lines and statuses, the send loop,
// and the bytes of the two Common class messages, checked against the wire layout written out
// by hand.

#include "ByteVectorChannelStream.h"
#include "MessageTestSupport.h"
#include "QuonUniversalModuleError.h"
#include "QuonUniversalStdExceptionError.h"
#include "VrexCommonMessageHeader.h"
#include "VrexMessage.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace Quon {
namespace Test {
namespace {

using Vrex::SendMessageCommand;
using Vrex::SendMessageQueue;

// A command that counts its deletions, to show who owns it.
class CountedCommand : public SendMessageCommand {
public:
    // The counter is held by reference and bumped in the destructor, so it must outlive every
    // command made with it; in the first test it is declared outside the block so the queue's own
    // destruction can still be counted.
    CountedCommand(int id, int& deletions) : m_id(id), m_deletions(deletions) {}
    ~CountedCommand() override { ++m_deletions; }
    int Id() const { return m_id; }

private:
    int m_id;
    int& m_deletions;
};

// Gives -1 for an empty slot or a plain SendMessageCommand, so a wrong or missing command fails
// the id check instead of crashing the test.
int IdOf(const std::unique_ptr<SendMessageCommand>& command)
{
    const auto* counted = dynamic_cast<const CountedCommand*>(command.get());
    return counted != nullptr ? counted->Id() : -1;
}

// A message of `size` bytes whose common header gives `messageSize`.
std::unique_ptr<SendMessageCommand> MessageCommand(const wchar_t* description, std::size_t size = 20,
                                                   std::uint64_t messageSize = 20)
{
    // The buffer has `size` bytes: a 16-byte common header and then size - 16 pattern bytes, so
    // `size` must be at least 16. `messageSize` may differ from the buffer length; for example
    // (32, 24) gives a 32-byte buffer whose header claims 24.
    auto command = std::make_unique<SendMessageCommand>();
    command->description = description;
    MessageBytes bytes;
    bytes.CommonHeader(0x66, 0x05, 16, messageSize).Pattern(size - 16, 0x30);
    command->message = bytes.Bytes();
    return command;
}

// Exactly one of the queue's events is set, the pending one exactly when `pending`.
void ExpectEvents(SendMessageQueue& queue, bool pending)
{
    // Both events are checked, so a queue that sets both or neither fails.
    EXPECT_EQ(pending, queue.GetPendingEvent().IsSet());
    EXPECT_EQ(!pending, queue.GetEmptyEvent().IsSet());
}

TEST(SendMessageQueueTest, HandsOutCommandsInOrderAndOwnsWhatItHolds)
{
    int deletions = 0;
    {
        SendMessageQueue queue;
        ExpectEvents(queue, false);
        for (int id = 1; id <= 3; ++id)
            queue.SubmitCommand(std::make_unique<CountedCommand>(id, deletions));
        ExpectEvents(queue, true);

        std::unique_ptr<SendMessageCommand> command;
        // An empty wait list is only used here while commands are queued, so each call has one to
        // hand out.
        ASSERT_TRUE(queue.WaitForCommand(command, {}));
        EXPECT_EQ(1, IdOf(command));
        // Two of the three are still queued, so the pending event stays set.
        ExpectEvents(queue, true);
        // Taking the next command deletes the one the slot held.
        ASSERT_TRUE(queue.WaitForCommand(command, {}));
        EXPECT_EQ(2, IdOf(command));
        // Only command 1 is gone; command 2 now lives in the caller's slot, not in the queue.
        EXPECT_EQ(1, deletions);
        ASSERT_TRUE(queue.WaitForCommand(command, {}));
        EXPECT_EQ(3, IdOf(command));
        EXPECT_EQ(2, deletions);
        // The queue is empty and signals so, even though command 3 is still alive in the slot.
        ExpectEvents(queue, false);

        // Clear deletes what is queued; destruction deletes what is left.
        queue.SubmitCommand(std::make_unique<CountedCommand>(4, deletions));
        queue.SubmitCommand(std::make_unique<CountedCommand>(5, deletions));
        queue.Clear();
        // Four: commands 1 and 2 through slot replacement, 4 and 5 through Clear; command 3 is
        // still held by `command`.
        EXPECT_EQ(4, deletions);
        ExpectEvents(queue, false);
        queue.SubmitCommand(std::make_unique<CountedCommand>(6, deletions));
        ExpectEvents(queue, true);
    }
    // The two last deletions happen as the block ends: command 3 through the local slot and
    // command 6 through the queue's destructor.
    EXPECT_EQ(6, deletions);
}

TEST(SendMessageQueueTest, QueuedCommandsGoOutBeforeAStopIsHonoured)
{
    int deletions = 0;
    SendMessageQueue queue;
    // `other` is never set; it shows that a list of several events is accepted and that an unset
    // one does not hold up queued commands.
    Platform::EventCondition_Win other;
    Platform::EventCondition_Win stop;
    stop.Set();
    queue.SubmitCommand(std::make_unique<CountedCommand>(1, deletions));
    queue.SubmitCommand(std::make_unique<CountedCommand>(2, deletions));

    std::unique_ptr<SendMessageCommand> command;
    ASSERT_TRUE(queue.WaitForCommand(command, {&other, &stop}));
    EXPECT_EQ(1, IdOf(command));
    ASSERT_TRUE(queue.WaitForCommand(command, {&other, &stop}));
    EXPECT_EQ(2, IdOf(command));
    // Queue empty and stop set: the wait reports the stop.
    EXPECT_FALSE(queue.WaitForCommand(command, {&other, &stop}));
    // A stop leaves the slot as it was.
    EXPECT_EQ(2, IdOf(command));
    EXPECT_EQ(1, deletions);
}

TEST(SendMessageQueueTest, AWaitingSendThreadWakesForACommandOrItsStop)
{
    SendMessageQueue queue;
    Platform::EventCondition_Win stop;
    // Each call starts a thread that blocks in WaitForCommand and reports either the description
    // it got or "stopped"; a queue that failed to wake it would hang get().
    const auto waitOnOtherThread = [&] {
        return std::async(std::launch::async, [&] {
            std::unique_ptr<SendMessageCommand> command;
            const bool taken = queue.WaitForCommand(command, {&stop});
            return taken ? std::wstring(command->description.GetString()) : std::wstring(L"stopped");
        });
    };

    auto submitted = waitOnOtherThread();
    // The stop event is not set yet, so only this submission can end the first wait.
    queue.SubmitCommand(MessageCommand(L"from another thread"));
    EXPECT_EQ(L"from another thread", submitted.get());

    auto stopped = waitOnOtherThread();
    stop.Set();
    EXPECT_EQ(L"stopped", stopped.get());
}

class SendQueuedMessageTest : public ::testing::Test {
protected:
    LogCapture m_log;
    ByteVectorChannelStream m_stream;
};

TEST_F(SendQueuedMessageTest, WritesTheMessageAndLogsHowItWent)
{
    struct Case {
        const wchar_t* description;
        const wchar_t* prefix;
        std::int32_t writeStatus;
        std::vector<std::wstring> lines;
    };
    // The cases cover an empty description, logged as "(unknown)", a null prefix, logged with
    // none, a timeout status 2, and statuses 1 and 4, which are both logged as aborted.
    const Case cases[] = {
        {L"EnableEvents (1)", L"Vrex ch2 ", 0, {L"M Vrex ch2 sending msg: EnableEvents (1)"}},
        {L"", L"Vrex ch2 ", 0, {L"M Vrex ch2 sending msg: (unknown)"}},
        {L"GetPropList", nullptr, 0, {L"M sending msg: GetPropList"}},
        {L"GetPropList", L"Vrex ch4 ", 2,
         {L"M Vrex ch4 sending msg: GetPropList", L"I Vrex ch4 timeout sending msg: GetPropList"}},
        {L"GetPropList", L"Vrex ch4 ", 1,
         {L"M Vrex ch4 sending msg: GetPropList", L"I Vrex ch4 aborted sending msg: GetPropList"}},
        {L"GetPropList", L"Vrex ch4 ", 4,
         {L"M Vrex ch4 sending msg: GetPropList", L"I Vrex ch4 aborted sending msg: GetPropList"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "status " << c.writeStatus);
        m_log.Clear();
        ByteVectorChannelStream stream;
        // Every write on this stream returns the given status.
        stream.SetWriteStatus(c.writeStatus);
        const auto command = MessageCommand(c.description);
        EXPECT_EQ(static_cast<std::uint32_t>(c.writeStatus), Vrex::SendQueuedMessage(*command, stream, {}, c.prefix));
        EXPECT_EQ(c.lines, LinesWith(m_log, L"sending msg"));
        // One recorded write when the status is 0, none when the write fails.
        EXPECT_EQ(c.writeStatus == 0 ? 1u : 0u, stream.Writes().size());
    }
}

TEST_F(SendQueuedMessageTest, SendsTheLengthTheHeaderGives)
{
    // Bytes beyond the message size are not sent; a size beyond 4 GiB counts by its low 32 bits.
    const auto longer = MessageCommand(L"longer buffer", 32, 24);
    // 0x700000018 has low 32 bits 0x18 = 24, which matches the 24-byte buffer, so the whole buffer
    // is sent.
    const auto highBits = MessageCommand(L"high bits", 24, 0x700000018ull);
    ASSERT_EQ(0u, Vrex::SendQueuedMessage(*longer, m_stream, {}, L"Vrex ch2 "));
    ASSERT_EQ(0u, Vrex::SendQueuedMessage(*highBits, m_stream, {}, L"Vrex ch2 "));
    ASSERT_EQ(2u, m_stream.Writes().size());
    EXPECT_EQ(std::vector<std::uint8_t>(longer->message.begin(), longer->message.begin() + 24), m_stream.Writes()[0]);
    EXPECT_EQ(highBits->message, m_stream.Writes()[1]);
}

TEST_F(SendQueuedMessageTest, CommandWithoutBytesSendsAndLogsNothing)
{
    // A default command has an empty message: status 0, no write and no log line.
    SendMessageCommand command;
    command.description = L"nothing";
    EXPECT_EQ(0u, Vrex::SendQueuedMessage(command, m_stream, {}, L"Vrex ch2 "));
    EXPECT_TRUE(m_stream.Writes().empty());
    EXPECT_TRUE(m_log.Lines().empty());
}

// A channel whose write throws what it is given.
template <typename Error>
class ThrowingStream : public ByteVectorChannelStream {
public:
    // The error is stored and thrown as its own static type on every write, so callers can catch
    // it by that type.
    explicit ThrowingStream(Error error) : m_error(error) {}
    std::int32_t Write(const void*, std::uint32_t, const Vrex::Transport::WaitObjectList&, std::uint32_t*,
                       std::uint32_t) override
    {
        throw m_error;
    }

private:
    Error m_error;
};

TEST_F(SendQueuedMessageTest, ErrorOfTheWriteIsLoggedAndThrownOnUnchanged)
{
    const auto command = MessageCommand(L"SetPropValue");
    ThrowingStream<Universal::ModuleError> moduleErrorStream(Universal::ModuleError(0x65006B));
    try {
        Vrex::SendQueuedMessage(*command, moduleErrorStream, {}, L"Vrex ch2 ");
        FAIL() << "no error";
    } catch (const Universal::ModuleError& error) {
        EXPECT_EQ(0x65006Bu, error.GetCode());
    }
    ThrowingStream<std::runtime_error> standardStream(std::runtime_error("broken"));
    EXPECT_THROW(Vrex::SendQueuedMessage(*command, standardStream, {}, L"Vrex ch2 "), std::runtime_error);
    // One line for each of the two failed sends, whichever exception type was thrown.
    EXPECT_EQ(2u, m_log.Count(L"Vrex ch2 error sending msg: SetPropValue"));
}

TEST(RunSendLoopTest, SendsEverythingQueuedThenEndsOnItsStop)
{
    SendMessageQueue queue;
    ByteVectorChannelStream stream;
    Platform::EventCondition_Win stop;
    // The stop is set before the loop starts, yet all three queued messages are still written; 1
    // is the status the loop returns once it honours the stop.
    stop.Set();
    queue.SubmitCommand(MessageCommand(L"first", 20));
    queue.SubmitCommand(MessageCommand(L"second", 24, 24));
    queue.SubmitCommand(MessageCommand(L"third", 16, 16));

    EXPECT_EQ(1u, Vrex::RunSendLoop(queue, stream, {&stop}, L"Vrex ch2 "));
    ASSERT_EQ(3u, stream.Writes().size());
    // Each write is as long as its header's message size: 20, 24 and 16 bytes, the last being a
    // header with no body.
    EXPECT_EQ(20u, stream.Writes()[0].size());
    EXPECT_EQ(24u, stream.Writes()[1].size());
    EXPECT_EQ(16u, stream.Writes()[2].size());
    EXPECT_TRUE(queue.GetEmptyEvent().IsSet());
}

TEST(RunSendLoopTest, AFailedWriteEndsTheLoopAndLosesOnlyThatMessage)
{
    SendMessageQueue queue;
    ByteVectorChannelStream stream;
    // Every write fails with 3. The loop returns that status after the first message, which has
    // already been taken from the queue and is not retried.
    stream.SetWriteStatus(3);
    Platform::EventCondition_Win stop;
    queue.SubmitCommand(MessageCommand(L"lost"));
    queue.SubmitCommand(MessageCommand(L"kept"));

    EXPECT_EQ(3u, Vrex::RunSendLoop(queue, stream, {&stop}, L"Vrex ch2 "));
    std::unique_ptr<SendMessageCommand> next;
    // The stop is never set, but "kept" is still queued, so this wait returns at once.
    ASSERT_TRUE(queue.WaitForCommand(next, {&stop}));
    EXPECT_STREQ(L"kept", next->description.GetString());
}

TEST(RunSendLoopTest, StandardExceptionFromTheWriteBecomesAnErrorOfTheFamily)
{
    SendMessageQueue queue;
    ThrowingStream<std::runtime_error> stream(std::runtime_error("broken"));
    Platform::EventCondition_Win stop;
    queue.SubmitCommand(MessageCommand(L"doomed"));
    // Alone, SendQueuedMessage passes the std::runtime_error on as it is; the loop turns it into
    // StdExceptionError.
    EXPECT_THROW(Vrex::RunSendLoop(queue, stream, {&stop}, L"Vrex ch2 "), Universal::StdExceptionError);
}

// Takes the one command that the queue holds.
std::unique_ptr<SendMessageCommand> TakeOnlyCommand(SendMessageQueue& queue)
{
    // The stop is set in advance, so the second wait returns false instead of blocking; an empty
    // queue or a second command fails the EXPECTs.
    Platform::EventCondition_Win stop;
    stop.Set();
    std::unique_ptr<SendMessageCommand> command;
    EXPECT_TRUE(queue.WaitForCommand(command, {&stop}));
    std::unique_ptr<SendMessageCommand> extra;
    EXPECT_FALSE(queue.WaitForCommand(extra, {&stop}));
    return command;
}

TEST(CommonClassMessageTest, EnableEventsBytes)
{
    // 7 shows the flag byte is copied as given, not reduced to 0 or 1.
    for (const std::uint8_t enable : {std::uint8_t{1}, std::uint8_t{0}, std::uint8_t{7}}) {
        SendMessageQueue queue;
        Vrex::SendEnableEvents(queue, enable);
        const auto command = TakeOnlyCommand(queue);
        ASSERT_NE(nullptr, command);
        // All multi-byte fields are little-endian; header size and message size are both 20,
        // because the message has no body after its header.
        const std::vector<std::uint8_t> expected = {
            0x11, 0x22, 0x33, 0x44,                         // magic
            0x01, 0x01,                                     // class Common, type EnableEvents
            0x14, 0x00,                                     // header size 20
            0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // message size 20
            enable, 0x00, 0x00, 0x00,                       // flag, 3 zero bytes
        };
        EXPECT_EQ(expected, command->message);
        EXPECT_EQ(L"EnableEvents (" + std::to_wstring(enable) + L")", command->description.GetString());
        // 0xFFFFFFFF is the timeout value each of these commands carries.
        EXPECT_EQ(0xFFFFFFFFu, command->timeout);
    }
}

TEST(CommonClassMessageTest, CommonErrorBytes)
{
    SendMessageQueue queue;
    // Only the class 0x68 and type 0x7E of this header appear in the answer; its sizes of 40 and
    // 1000 leave no trace in the bytes.
    const Vrex::CommonMessageHeader answered = Vrex::CommonMessageHeader::Make(0x68, 0x7E, 40, 1000);
    Vrex::SendCommonError(queue, 0x03ABCDEF, answered);
    const auto command = TakeOnlyCommand(queue);
    ASSERT_NE(nullptr, command);
    // With no text, the text offset of 28 points just past the header, where a text would begin.
    const std::vector<std::uint8_t> expected = {
        0x11, 0x22, 0x33, 0x44,                         // magic
        0x01, 0xFF,                                     // class Common, type CommonError
        0x1C, 0x00,                                     // header size 28
        0x1C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // message size 28
        0xEF, 0xCD, 0xAB, 0x03,                         // error id
        0x68, 0x7E,                                     // class and type answered
        0x00, 0x00,                                     // zero
        0x00, 0x00,                                     // no text
        0x1C, 0x00,                                     // text offset 28
    };
    EXPECT_EQ(expected, command->message);
    // The description splits the id into its high byte and its low 24 bits: 0x03ABCDEF gives 3 and
    // 0xABCDEF = 11259375.
    EXPECT_STREQ(L"CommonError (error=3:11259375)", command->description.GetString());
    EXPECT_EQ(0xFFFFFFFFu, command->timeout);
}

} // namespace
} // namespace Test
} // namespace Quon
