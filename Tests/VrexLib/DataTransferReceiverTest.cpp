// The receiving side of the data-transfer sub-protocol, driven through a byte stream without any
// thread of an agent: the state table with the replies each message gets on channels 4 and 5, an
// object assembled from blocks (seeks, pieces of at most 1 MiB), the bounds of blocks, seeks and
// sizes, malformed messages, interrupted reads, blocks read on both sub-channels at once, a begin
// that overtakes the end of the transfer before it, the control thread's buffer steps, and its
// bound on a transfer the camera leaves silent (the clock passed in). After every path all pool
// buffers must be free again.

#include "DataTransferTestSupport.h"
#include "QuonPlatformGeneral_Win.h"
#include "QuonUniversalModuleError.h"
#include "VrexImageTransferReceiver.h"
#include "VrexLiveViewReceiver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <future>
#include <limits>
#include <mutex>
#include <thread>

namespace Quon {
namespace Test {
namespace {

using Receiver = Vrex::DataTransferReceiver;

// 1 MiB is 1,048,576 bytes; the assembly test expects block data to be read in pieces no larger
// than this.
const std::uint32_t MiB = 0x100000;
// kId is the transfer that Reach sets up, and kOtherId stands for a message about some other
// transfer.
const std::uint32_t kId = 7;
const std::uint32_t kOtherId = 8;
// The maximum size announced by every begin that Reach feeds; the bound tests also use it as a
// block size, both exactly and plus one.
const std::uint32_t kMaxSize = 1000;

// The reply texts exactly as the harness's TakeReplies renders them; the state tables compare
// against them in order.
const wchar_t* const E2_2 = L"DataError (error=2:2)";
const wchar_t* const E2_3 = L"DataError (error=2:3)";
const wchar_t* const E2_5 = L"DataError (error=2:5)";
const wchar_t* const E2_6 = L"DataError (error=2:6)";
const wchar_t* const A7 = L"DataAbort (id=7)";
const wchar_t* const A8 = L"DataAbort (id=8)";

// Brings a receiver into a state with a transfer of id 7 and 1000 bytes, then forgets the
// replies and log lines that took.
void Reach(Receiver& receiver, ReceiverHarness& h, std::uint32_t state)
{
    // Every state except Idle starts from a begin for id 7 with 1000 bytes.
    if (state != Receiver::kState_Idle) {
        ASSERT_TRUE(h.Feed(receiver, DataBegin(kId, kMaxSize)));
    }
    // Transfer, End and Abort need the buffer first, because providing it is what moves Begin on
    // to Transfer.
    if (state == Receiver::kState_Transfer || state == Receiver::kState_End || state == Receiver::kState_Abort) {
        ASSERT_EQ(Receiver::kBuffer_Provided, receiver.ProvideBuffer({}));
    }
    // To reach End, a full 1000-byte block is followed by an end that states the same size, so the
    // sizes agree.
    if (state == Receiver::kState_End) {
        ASSERT_TRUE(h.Feed(receiver, DataBlock(kId, Pattern(kMaxSize, 1))));
        ASSERT_TRUE(h.Feed(receiver, DataEnd(kId, kMaxSize)));
    }
    // To reach Abort, a camera error is sent for the running transfer.
    if (state == Receiver::kState_Abort) {
        ASSERT_TRUE(h.Feed(receiver, DataError(0x02000001, kId)));
    }
    // A failed ASSERT here returns only from Reach; the caller carries on, and its later checks
    // then fail under the same trace.
    ASSERT_EQ(state, receiver.GetState());
    // Clears the setup commands and log, so each case sees only the replies to its own message.
    h.TakeCommands();
    h.log.Clear();
}

// Holds the starting state, a label for the trace, the message bytes, the expected state and the
// replies in the order they are sent.
struct StateCase {
    std::uint32_t state;
    const char* message;
    MessageBytes bytes;
    std::uint32_t newState;
    std::vector<std::wstring> replies;
};

// Feeds each case's message in its state and checks the new state, the replies, and that every
// buffer is free once the receiver is reset.
template <typename MakeReceiver>
void RunStateTable(const std::vector<StateCase>& cases, const wchar_t* prefix, MakeReceiver makeReceiver)
{
    // Each case gets a fresh harness and a fresh receiver, so no state carries over from one case
    // to the next.
    for (const StateCase& c : cases) {
        SCOPED_TRACE(testing::Message() << Receiver::GetStateName(c.state) << " + " << c.message);
        ReceiverHarness h(prefix);
        auto receiver = makeReceiver(h);
        Reach(*receiver, h, c.state);
        EXPECT_TRUE(h.Feed(*receiver, c.bytes));
        EXPECT_EQ(c.newState, receiver->GetState());
        EXPECT_EQ(c.replies, h.TakeReplies());
        // After the reset, whatever the case left in place, both of the harness's pool buffers
        // must be free.
        receiver->ResetTransfer();
        EXPECT_EQ(2u, h.FreePoolBuffers());
    }
}

std::unique_ptr<Vrex::ImageTransferReceiver> MakeImageReceiver(ReceiverHarness& h)
{
    // Enables transfer and then discards the commands that produced, so tables see only the
    // replies to the messages they feed.
    auto receiver = std::make_unique<Vrex::ImageTransferReceiver>(h.pool, h.sendQueue);
    receiver->EnableTransfer(true);
    h.TakeCommands();
    return receiver;
}

std::unique_ptr<Vrex::LiveViewReceiver> MakeLiveViewReceiver(ReceiverHarness& h)
{
    // Brings the live-view receiver to running live view, then discards the commands that took.
    auto receiver = std::make_unique<Vrex::LiveViewReceiver>(h.pool, h.sendQueue);
    receiver->OnLinkUp();
    receiver->StartLiveView();
    h.TakeCommands();
    return receiver;
}

TEST(DataTransferReceiver, EveryMessageInEveryStateOfTheImageChannel)
{
    // Short aliases that keep the table rows readable.
    const std::uint32_t idle = Receiver::kState_Idle, begin = Receiver::kState_Begin,
                        transfer = Receiver::kState_Transfer, end = Receiver::kState_End,
                        abort = Receiver::kState_Abort;
    const std::vector<std::uint8_t> ten = Pattern(10, 2);
    // Patterns in the table: a stray block, seek or end in Idle gets E2_2, while abort and error
    // get nothing. A message for another id aborts only that id and leaves the current transfer in
    // place. In Abort, a begin of either id starts over with no reply at this point, and an end
    // answers with the abort again.
    const std::vector<StateCase> cases = {
        {idle, "begin", DataBegin(kId, kMaxSize), begin, {}},
        {idle, "block", DataBlock(kId, ten), idle, {E2_2}},
        {idle, "seek", DataSeek(kId, 0), idle, {E2_2}},
        {idle, "end", DataEnd(kId, 0), idle, {E2_2}},
        {idle, "abort", DataAbort(kId), idle, {}},
        {idle, "error", DataError(0x02000001, kId), idle, {}},
        {begin, "begin, same id", DataBegin(kId, kMaxSize), abort, {E2_2, A7}},
        {begin, "begin, other id", DataBegin(kOtherId, kMaxSize), begin, {E2_2, A8}},
        {begin, "block", DataBlock(kId, ten), abort, {E2_2, A7}},
        {begin, "block, other id", DataBlock(kOtherId, ten), begin, {E2_3, A8}},
        {begin, "seek", DataSeek(kId, 0), abort, {E2_2, A7}},
        {begin, "end", DataEnd(kId, 0), abort, {E2_2, A7}},
        {begin, "abort", DataAbort(kId), idle, {}},
        {begin, "abort, other id", DataAbort(kOtherId), begin, {E2_3}},
        {begin, "error", DataError(0x02000001, kId), abort, {A7}},
        {begin, "error, other id", DataError(0x02000001, kOtherId), begin, {}},
        {transfer, "begin, same id", DataBegin(kId, kMaxSize), abort, {E2_2, A7}},
        {transfer, "begin, other id", DataBegin(kOtherId, kMaxSize), transfer, {E2_2, A8}},
        {transfer, "block", DataBlock(kId, ten), transfer, {}},
        {transfer, "block, other id", DataBlock(kOtherId, ten), transfer, {E2_3, A8}},
        {transfer, "seek to the maximum size", DataSeek(kId, kMaxSize), transfer, {}},
        {transfer, "seek past the maximum size", DataSeek(kId, kMaxSize + 1), abort, {E2_5, A7}},
        {transfer, "seek, other id", DataSeek(kOtherId, 0), transfer, {E2_3, A8}},
        {transfer, "end with the size received", DataEnd(kId, 0), end, {}},
        {transfer, "end with another size", DataEnd(kId, 5), abort, {E2_6, A7}},
        {transfer, "end, other id", DataEnd(kOtherId, 0), transfer, {E2_3, A8}},
        {transfer, "abort", DataAbort(kId), idle, {}},
        {transfer, "error", DataError(0x02000001, kId, "camera text"), abort, {A7}},
        {end, "begin, other id", DataBegin(kOtherId, kMaxSize), end, {E2_2, A8}},
        {end, "block", DataBlock(kId, ten), abort, {E2_2, A7}},
        {end, "seek", DataSeek(kId, 0), abort, {E2_2, A7}},
        {end, "end", DataEnd(kId, kMaxSize), abort, {E2_2, A7}},
        {end, "abort", DataAbort(kId), idle, {}},
        {abort, "begin, same id", DataBegin(kId, kMaxSize), begin, {}},
        {abort, "begin, other id", DataBegin(kOtherId, kMaxSize), begin, {}},
        {abort, "block", DataBlock(kId, ten), abort, {}},
        {abort, "block past the maximum size", DataBlock(kId, Pattern(kMaxSize + 1, 3)), abort, {L"DataError (error=2:4)"}},
        {abort, "block, other id", DataBlock(kOtherId, ten), abort, {E2_3, A8}},
        {abort, "seek", DataSeek(kId, 0), abort, {}},
        {abort, "end", DataEnd(kId, kMaxSize), abort, {A7}},
        {abort, "abort", DataAbort(kId), idle, {}},
        {abort, "abort, other id", DataAbort(kOtherId), abort, {E2_3}},
        {abort, "error", DataError(0x02000001, kId), abort, {}},
    };
    // Runs with the image receiver and channel 4's log prefix.
    RunStateTable(cases, L"Vrex ch4 ", MakeImageReceiver);
}

// On channel 5 the same mistakes also abort the current transfer (A7 after A8), while an abort for
// another id is ignored and the transfer goes on.
TEST(DataTransferReceiver, OnTheLiveViewChannelAnotherIdAlsoAbortsTheCurrentTransfer)
{
    const std::uint32_t begin = Receiver::kState_Begin, transfer = Receiver::kState_Transfer,
                        abort = Receiver::kState_Abort;
    const std::vector<StateCase> cases = {
        {begin, "begin, same id", DataBegin(kId, kMaxSize), abort, {E2_2, A7}},
        {begin, "begin, other id", DataBegin(kOtherId, kMaxSize), abort, {E2_2, A8, A7}},
        {transfer, "block, other id", DataBlock(kOtherId, Pattern(10, 2)), abort, {E2_3, A8, A7}},
        {transfer, "seek, other id", DataSeek(kOtherId, 0), abort, {E2_3, A8, A7}},
        {transfer, "end, other id", DataEnd(kOtherId, 0), abort, {E2_3, A8, A7}},
        {transfer, "abort, other id", DataAbort(kOtherId), transfer, {}},
        {transfer, "block", DataBlock(kId, Pattern(10, 2)), transfer, {}},
    };
    // Runs with the live-view receiver and channel 5's log prefix.
    RunStateTable(cases, L"Vrex ch5 ", MakeLiveViewReceiver);
}

// Feeds `message` as a receive thread does, with `waitObjects` as its stop objects.
bool FeedWaiting(Receiver& receiver, const MessageBytes& message, const Vrex::Transport::WaitObjectList& waitObjects)
{
    // Reads the common header first, as the receive loop does, then passes the rest to
    // HandleMessage; false from it means the receive loop ends.
    ByteVectorChannelStream stream(message.Bytes());
    Vrex::CommonMessageHeader commonHeader{};
    EXPECT_EQ(0u, Vrex::ReadCommonMessageHeader(commonHeader, stream, {}, Vrex::Transport::kNoTimeout, L""));
    return receiver.HandleMessage(commonHeader, stream, waitObjects);
}

// The camera ends an object on one sub-channel and at once begins the next on the other; the
// begin is handled first, and the end on the other receive thread while the begin waits.
TEST(DataTransferReceiver, ABeginThatOvertakesTheEndOfTheTransferWaitsForItAndIsAccepted)
{
    // Each case pairs a receiver kind with the way the camera ends transfer 7, and lists the
    // replies expected in order.
    struct Case {
        const char* name;
        const wchar_t* prefix;
        std::function<std::unique_ptr<Receiver>(ReceiverHarness&)> makeReceiver;
        MessageBytes ending;
        std::vector<std::wstring> replies;
    };
    const std::wstring begin8 = L"DataBeginAck (id=8)", end8 = L"DataEndAck (id=8)";
    const std::vector<Case> cases = {
        {"images, camera aborts", L"Vrex ch4 ", MakeImageReceiver, DataAbort(kId), {begin8, end8}},
        {"images, camera reports an error", L"Vrex ch4 ", MakeImageReceiver, DataError(0x02000001, kId),
         {A7, begin8, end8}},
        {"live view, camera aborts", L"Vrex ch5 ", MakeLiveViewReceiver, DataAbort(kId), {begin8, end8}},
    };
    // Every case starts from a running transfer of id 7.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReceiverHarness h(c.prefix);
        std::unique_ptr<Receiver> receiver = c.makeReceiver(h);
        Reach(*receiver, h, Receiver::kState_Transfer);
        // The ending is fed from another thread, and only once the log shows the begin for id 8
        // being handled, so the begin is certain to overtake it.
        auto ending = std::async(std::launch::async, [&] {
            EXPECT_TRUE(h.log.WaitFor(std::wstring(c.prefix) + L"data begin msg (id=8,"));
            return h.Feed(*receiver, c.ending);
        });
        // This begin waits inside the receiver until the ending on the other thread frees the
        // receiver.
        ASSERT_TRUE(h.Feed(*receiver, DataBegin(kOtherId, kMaxSize, "next.pelx")));
        // Joins the other thread; its Feed must have succeeded as well.
        ASSERT_TRUE(ending.get());
        ASSERT_EQ(Receiver::kState_Begin, receiver->GetState());
        EXPECT_EQ(kOtherId, receiver->GetTransferInfo().dataId);

        const std::vector<std::uint8_t> bytes = Pattern(kMaxSize, 10);
        ASSERT_EQ(Receiver::kBuffer_Provided, receiver->ProvideBuffer({}));
        ASSERT_TRUE(h.Feed(*receiver, DataBlock(kOtherId, bytes)));
        ASSERT_TRUE(h.Feed(*receiver, DataEnd(kOtherId, kMaxSize)));
        // CompleteTransfer acknowledges the end and queues the package for id 8.
        ASSERT_TRUE(receiver->CompleteTransfer());
        EXPECT_EQ(c.replies, h.TakeReplies());
        // No wrong-state log means the begin was accepted after its wait rather than refused.
        EXPECT_EQ(0u, h.log.Count(L"data begin msg received in the wrong state."));
        Vrex::ImageReceivePackage package;
        ASSERT_TRUE(receiver->PopPackage(package));
        EXPECT_EQ(kOtherId, package.imageId);
        ASSERT_EQ(kMaxSize, package.size);
        EXPECT_EQ(0, std::memcmp(bytes.data(), package.buffer.GetData(), kMaxSize));
        package = Vrex::ImageReceivePackage();
        EXPECT_EQ(2u, h.FreePoolBuffers());
    }
}

TEST(DataTransferReceiver, ABeginThatMeetsATransferIsRefusedAfterItsWaitAndAStopEndsTheWait)
{
    ReceiverHarness h(L"Vrex ch4 ");
    auto receiver = MakeImageReceiver(h);
    Reach(*receiver, h, Receiver::kState_Transfer);

    // Nothing ends the transfer: the begin is refused once the wait is over, the transfer goes on.
    const std::uint32_t waitMs = 100;
    // Bounds how long a begin waits for the current transfer to end.
    receiver->SetBeginWaitMs(waitMs);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(h.Feed(*receiver, DataBegin(kOtherId, kMaxSize)));
    // Checks that the begin really waited, allowing half the set time as margin.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(waitMs / 2));
    EXPECT_EQ(Receiver::kState_Transfer, receiver->GetState());
    // The refusal answers with E2_2 and aborts id 8, while transfer 7 carries on.
    EXPECT_EQ((std::vector<std::wstring>{E2_2, A8}), h.TakeReplies());
    EXPECT_EQ(1u, h.log.Count(L"Vrex ch4 data begin msg received in the wrong state."));

    // The agent's stop wakes a begin that would wait far longer; the receive loop then ends.
    receiver->SetBeginWaitMs(600000);
    Platform::EventCondition_Win stop;
    // Waits for the second begin log line for id 8 (the first came from the refused begin above),
    // so the stop is set only while this second begin is waiting.
    auto stopping = std::async(std::launch::async, [&] {
        EXPECT_TRUE(h.log.WaitForCount(L"Vrex ch4 data begin msg (id=8,", 2));
        stop.Set();
    });
    // The stop ends the wait and HandleMessage returns false; the transfer is left untouched, and
    // nothing is answered.
    EXPECT_FALSE(FeedWaiting(*receiver, DataBegin(kOtherId, kMaxSize), {&stop}));
    stopping.get();
    EXPECT_EQ(Receiver::kState_Transfer, receiver->GetState());
    EXPECT_TRUE(h.TakeReplies().empty());
}

class ImageReceiverTest : public testing::Test {
protected:
    // m_h is declared before m_receiver, so the harness is built before MakeImageReceiver uses it,
    // and the receiver is destroyed before the harness.
    ImageReceiverTest() : m_receiver(MakeImageReceiver(m_h)) {}

    bool Feed(const MessageBytes& message) { return m_h.Feed(*m_receiver, message); }

    ReceiverHarness m_h{L"Vrex ch4 "};
    std::unique_ptr<Vrex::ImageTransferReceiver> m_receiver;
};

TEST_F(ImageReceiverTest, AnObjectIsAssembledFromBlocksAndSeeksInReadsOfAtMostOneMiB)
{
    // 3 MiB + 5 = 3,145,733 bytes, so the final block ends in a partial piece.
    const std::uint32_t size = 3 * MiB + 5;
    ASSERT_TRUE(Feed(DataBegin(3, size, "DSC_0001.pelx")));
    EXPECT_EQ(Receiver::kState_Begin, m_receiver->GetState());
    ASSERT_EQ(Receiver::kBuffer_Provided, m_receiver->ProvideBuffer({}));
    EXPECT_EQ((std::vector<std::wstring>{L"DataBeginAck (id=3)"}), m_h.TakeReplies());

    std::vector<std::uint8_t> expected = Pattern(size, 4);
    // The first block carries the first 2.5 MiB.
    const std::vector<std::uint8_t> first(expected.begin(), expected.begin() + 5 * MiB / 2);
    ByteVectorChannelStream stream(DataBlock(3, first).Bytes());
    Vrex::CommonMessageHeader commonHeader{};
    // ReadSizes logs every read: 16 is this common header, and 20 is the rest of the 36-byte block
    // header. The 2.5 MiB of data then follow in pieces of 1 MiB, 1 MiB and 0.5 MiB.
    ASSERT_EQ(0u, Vrex::ReadCommonMessageHeader(commonHeader, stream, {}, Vrex::Transport::kNoTimeout, L""));
    ASSERT_TRUE(m_receiver->HandleMessage(commonHeader, stream, {}));
    // The rest of the header, then the block straight into the buffer in pieces.
    EXPECT_EQ((std::vector<std::uint32_t>{16, 20, MiB, MiB, MiB / 2}), stream.ReadSizes());

    // Rewriting an earlier range does not lower the bytes received.
    const std::vector<std::uint8_t> rewrite = Pattern(MiB / 2, 5);
    // The expected image takes the rewrite over [1 MiB, 1.5 MiB).
    std::copy(rewrite.begin(), rewrite.end(), expected.begin() + MiB);
    ASSERT_TRUE(Feed(DataSeek(3, MiB)));
    ASSERT_TRUE(Feed(DataBlock(3, rewrite)));
    // Still 2,621,440 bytes, the highest offset written so far.
    EXPECT_EQ(5 * MiB / 2, m_receiver->GetTransferInfo().bytesReceived);
    // Seeks back to the end of what has been received and sends the remaining 0.5 MiB + 5 bytes.
    ASSERT_TRUE(Feed(DataSeek(3, 5 * MiB / 2)));
    ASSERT_TRUE(Feed(DataBlock(3, std::vector<std::uint8_t>(expected.begin() + 5 * MiB / 2, expected.end()))));
    ASSERT_TRUE(Feed(DataEnd(3, size)));
    EXPECT_EQ(Receiver::kState_End, m_receiver->GetState());

    // Completion moves the receiver from End to Idle, sends DataEndAck and queues the package.
    ASSERT_TRUE(m_receiver->CompleteTransfer());
    EXPECT_EQ(Receiver::kState_Idle, m_receiver->GetState());
    EXPECT_EQ((std::vector<std::wstring>{L"DataEndAck (id=3)"}), m_h.TakeReplies());
    Vrex::ImageReceivePackage package;
    ASSERT_TRUE(m_receiver->PopPackage(package));
    EXPECT_EQ(3u, package.imageId);
    EXPECT_STREQ(L"DSC_0001.pelx", package.fileName.GetString());
    ASSERT_EQ(size, package.size);
    EXPECT_EQ(0, std::memcmp(expected.data(), package.buffer.GetData(), size));
    EXPECT_FALSE(m_receiver->PopPackage(package));
    EXPECT_EQ(1u, m_h.log.Count(L"Vrex ch4 data state transfer -> end"));
    EXPECT_EQ(1u, m_h.log.Count(L"Vrex ch4 transfer time: total = "));

    // The package holds the buffer until it is dropped.
    EXPECT_EQ(1u, m_h.FreePoolBuffers());
    package = Vrex::ImageReceivePackage();
    EXPECT_EQ(2u, m_h.FreePoolBuffers());
}

TEST_F(ImageReceiverTest, ABlockMayEndExactlyAtTheMaximumSizeButNotOnePast)
{
    // Sizes 1000 and 1001 run on the fixture's single receiver in turn.
    for (const std::uint32_t blockSize : {kMaxSize, kMaxSize + 1}) {
        SCOPED_TRACE(blockSize);
        ASSERT_TRUE(Feed(DataBegin(kId, kMaxSize)));
        ASSERT_EQ(Receiver::kBuffer_Provided, m_receiver->ProvideBuffer({}));
        m_h.TakeCommands();
        ASSERT_TRUE(Feed(DataBlock(kId, Pattern(blockSize, 6))));
        if (blockSize == kMaxSize) {
            EXPECT_EQ(Receiver::kState_Transfer, m_receiver->GetState());
            EXPECT_EQ(kMaxSize, m_receiver->GetTransferInfo().bytesReceived);
            EXPECT_TRUE(m_h.TakeReplies().empty());
        } else {
            EXPECT_EQ(Receiver::kState_Abort, m_receiver->GetState());
            EXPECT_EQ((std::vector<std::wstring>{L"DataError (error=2:4)", A7}), m_h.TakeReplies());
            // The log names the size that was refused and the position at which it would have
            // landed.
            EXPECT_EQ(1u, m_h.log.Count(L"Vrex ch4 data block msg received with invalid block size=1001 (pos=0)."));
        }
        // An abort returns the receiver to Idle from either Transfer or Abort, so the next size
        // starts fresh.
        ASSERT_TRUE(Feed(DataAbort(kId)));
        EXPECT_EQ(2u, m_h.FreePoolBuffers());
    }
}

TEST_F(ImageReceiverTest, ObjectsTooLargeForTheHostAreAbortedWithoutABuffer)
{
    // 2^32 and more cannot be held at all; 4 GiB - 1 fits the protocol but its buffer (half as
    // much again) does not fit a 32-bit size.
    ASSERT_TRUE(Feed(DataBegin(kId, std::uint64_t(1) << 32)));
    // A begin this large is aborted at once, without waiting for a buffer and without an
    // acknowledgement.
    EXPECT_EQ(Receiver::kState_Abort, m_receiver->GetState());
    EXPECT_EQ((std::vector<std::wstring>{A7}), m_h.TakeReplies());
    EXPECT_EQ(1u, m_h.log.Count(L"Vrex ch4 data begin msg maximum image size is too large."));

    // 0xFFFFFFFF passes the begin, but the buffer request is refused and the transfer is then
    // aborted.
    ASSERT_TRUE(Feed(DataBegin(kOtherId, 0xFFFFFFFFu)));
    EXPECT_EQ(Receiver::kState_Begin, m_receiver->GetState());
    EXPECT_EQ(Receiver::kBuffer_Refused, m_receiver->ProvideBuffer({}));
    EXPECT_EQ(Receiver::kState_Abort, m_receiver->GetState());
    EXPECT_EQ((std::vector<std::wstring>{A8}), m_h.TakeReplies());
    // The allocator was never asked for memory in either case.
    EXPECT_TRUE(m_h.allocator->sizes.empty());
}

TEST_F(ImageReceiverTest, ImageBuffersHoldHalfAsMuchAgainAndAtLeast100MiB)
{
    struct Case {
        std::uint64_t maxSize;
        std::uint32_t buffer;
    };
    // The buffer is max(100 MiB, 1.5 × maxSize): 10 MiB gives 100 MiB, 200 MiB gives 300 MiB, and
    // 0 gives 100 MiB.
    for (const Case c : {Case{10 * MiB, 100 * MiB}, Case{200 * MiB, 300 * MiB}, Case{0, 100 * MiB}}) {
        SCOPED_TRACE(c.maxSize);
        ASSERT_TRUE(Feed(DataBegin(kId, c.maxSize)));
        ASSERT_EQ(Receiver::kBuffer_Provided, m_receiver->ProvideBuffer({}));
        EXPECT_EQ(c.buffer, m_receiver->GetTransferInfo().bufferSize);
        ASSERT_TRUE(Feed(DataAbort(kId)));
    }
    // The first buffer grew for the second image and served the third as it was.
    EXPECT_EQ((std::vector<std::uint32_t>{100 * MiB, 300 * MiB}), m_h.allocator->sizes);
}

TEST(ImageReceiverAllowanceTest, TheRoomToSpareStopsAtThePoolsLargestBufferSoEveryImageThatFitsIsTaken)
{
    ReceiverHarness h(L"Vrex ch4 ", 2, std::make_shared<CountingAllocator>(true));
    const auto receiver = MakeImageReceiver(h);
    const std::uint64_t largest = h.pool.GetMaxBufferSize();
    // 0xFFC00000 is 4 GiB − 4 MiB, that is, 4092 MiB.
    ASSERT_EQ(0xFFC00000u, largest);
    struct Case {
        std::uint64_t maxSize;
        std::uint64_t buffer;
    };
    // 2048 MiB × 1.5 = 3072 MiB fits. 2816 MiB × 1.5 = 4224 MiB is more than 4092 MiB, so the size
    // is capped at the largest buffer, which is also what an image of exactly that size gets.
    for (const Case c : {Case{2048 * MiB, 3072 * MiB}, Case{2816 * MiB, largest}, Case{largest, largest}}) {
        SCOPED_TRACE(c.maxSize);
        ASSERT_TRUE(h.Feed(*receiver, DataBegin(kId, c.maxSize)));
        ASSERT_EQ(Receiver::kBuffer_Provided, receiver->ProvideBuffer({}));
        EXPECT_EQ(c.buffer, receiver->GetTransferInfo().bufferSize);
        ASSERT_TRUE(h.Feed(*receiver, DataAbort(kId)));
    }
    // One byte more than the pool can ever hold is refused.
    ASSERT_TRUE(h.Feed(*receiver, DataBegin(kId, largest + 1)));
    EXPECT_EQ(Receiver::kBuffer_Refused, receiver->ProvideBuffer({}));
}

TEST_F(ImageReceiverTest, WithTransferDisabledABeginIsAbortedAndNoBufferTaken)
{
    // Disabling transfer queues commands of its own, which are discarded here.
    m_receiver->EnableTransfer(false);
    m_h.TakeCommands();
    ASSERT_TRUE(Feed(DataBegin(kId, kMaxSize)));
    EXPECT_EQ(Receiver::kState_Abort, m_receiver->GetState());
    EXPECT_EQ((std::vector<std::wstring>{A7}), m_h.TakeReplies());
    // The transfer was already aborted at its begin, so a buffer is not wanted.
    EXPECT_EQ(Receiver::kBuffer_NotWanted, m_receiver->ProvideBuffer({}));
    EXPECT_TRUE(m_h.allocator->sizes.empty());
    EXPECT_EQ(1u, m_h.log.Count(L"Vrex ch4 data begin msg received when transfer disabled. Aborting transfer."));

    // While the send thread does not run, the refusal is not queued either.
    m_h.sendQueue.SetOpen(false);
    ASSERT_TRUE(Feed(DataBegin(kOtherId, kMaxSize)));
    ASSERT_TRUE(Feed(DataBegin(kOtherId, kMaxSize)));
    EXPECT_TRUE(m_h.TakeReplies().empty());
}

TEST_F(ImageReceiverTest, TextsAndBlocksLongerThanTheirMessageAreRefusedAsInvalidData)
{
    struct Case {
        const char* name;
        MessageBytes bytes;
        const wchar_t* context;
    };
    MessageBytes shortBlock;
    // The header and total sizes leave 10 bytes of data after the 36-byte header, while the block
    // claims 11.
    shortBlock.CommonHeader(0x02, 0x04, 36, 36 + 10).U32(kId).U64(0).U32(0).U32(11).Pattern(10, 1);
    MessageBytes longName;
    // The name field claims a length of 5 at offset 56, but only 4 bytes follow.
    longName.CommonHeader(0x02, 0x01, 56, 56 + 4).U32(0).U32(kId).U64(0).U64(kMaxSize).U32(0).U32(0);
    longName.U16(5).U16(56).U32(0).Text("name");
    MessageBytes longText;
    // The error text claims a length of 3 at offset 32, but only "ab" follows.
    longText.CommonHeader(0x02, 0xFF, 32, 32 + 2).U32(0x02000001).U8(2).U8(1).U16(0).U16(3).U16(32).U32(kId).Text("ab");
    const Case cases[] = {{"block", shortBlock, L"Vrex ch4 data block message."},
                          {"begin", longName, L"Vrex ch4 data begin message."},
                          {"error", longText, L"Vrex ch4 data error message."}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reach(*m_receiver, m_h, Receiver::kState_Transfer);
        ByteVectorChannelStream stream(c.bytes.Bytes());
        Vrex::CommonMessageHeader commonHeader{};
        ASSERT_EQ(0u, Vrex::ReadCommonMessageHeader(commonHeader, stream, {}, Vrex::Transport::kNoTimeout, L""));
        // HandleMessage must throw ModuleError 0x650003 with a context that names the message;
        // reaching ADD_FAILURE means nothing was thrown.
        try {
            m_receiver->HandleMessage(commonHeader, stream, {});
            ADD_FAILURE() << "no error";
        } catch (const Universal::ModuleError& error) {
            EXPECT_EQ(0x650003u, error.GetCode());
            EXPECT_STREQ(c.context, error.GetContext().GetString());
        }
        // The agent resets its link after such an error.
        m_receiver->ResetTransfer();
        EXPECT_EQ(2u, m_h.FreePoolBuffers());
    }
}

TEST_F(ImageReceiverTest, UnknownMessagesAreAnsweredAndSkippedAndACommonErrorEndsReception)
{
    MessageBytes unknownType;
    // An unknown data type, a message of another class and an unknown type of class 0x68: each one
    // is answered with CommonError 1:1 and skipped, and Feed returns true, so reception goes on.
    unknownType.CommonHeader(0x02, 0x06, 16, 40).Pattern(24, 1);
    MessageBytes otherClass;
    otherClass.CommonHeader(0x66, 0x01, 20, 20).U32(0);
    MessageBytes unknownImageType;
    unknownImageType.CommonHeader(0x68, 0x82, 16, 16);
    for (const MessageBytes* message : {&unknownType, &otherClass, &unknownImageType}) {
        EXPECT_TRUE(Feed(*message));
        EXPECT_EQ(std::vector<std::wstring>{L"CommonError (error=1:1)"}, m_h.TakeReplies());
    }
    // Only the unknown data type writes this line, and it writes it exactly once.
    EXPECT_EQ(1u, m_h.log.Count(L"Vrex ch4 Received unknown message: class = 2 type = 0x06"));

    MessageBytes commonError;
    // A CommonError sent by the camera makes Feed return false, which ends reception, and its text
    // is logged.
    commonError.CommonHeader(0x01, 0xFF, 28, 28 + 3).U32(0x01000002).U8(0x68).U8(0x01).U16(0).U16(3).U16(28);
    commonError.Text("bad");
    EXPECT_FALSE(Feed(commonError));
    EXPECT_EQ(1u, m_h.log.Count(L"Vrex ch4 error: string = \"bad\""));
}

TEST_F(ImageReceiverTest, AMessageLargerThanAnyMessageOfTheChannelIsInvalidData)
{
    // The largest message is a block of the transfer under way, of up to its announced size, or
    // 16 MiB, behind a header of up to 0xFFFF bytes. Up to that an unknown message is skipped
    // (here the stream ends before it does); beyond it, known or not, nothing more than its
    // header is read and nothing is answered.
    struct Case {
        const char* name;
        std::uint64_t announced; // 0: no transfer under way
        MessageBytes message;
        bool skipped;
        std::size_t headerRead; // the bytes read before the claimed size is refused
    };
    // The largest header a message may carry.
    const std::uint64_t header = 0xFFFF;
    const std::uint64_t claimed = 0xF0000000; // 3.75 GiB
    // Builds an unknown data-class message that claims `size` bytes in all but holds only its
    // header.
    const auto unknown = [](std::uint64_t size) { return MessageBytes().CommonHeader(0x02, 0x06, 16, size); };
    // Builds a block header for `id` that claims `size` bytes in all, with no data behind it.
    const auto block = [](std::uint32_t id, std::uint64_t size) {
        return MessageBytes().CommonHeader(0x02, 0x04, 36, size).U32(id).U64(0).U32(0xFFFFFFFFu).U32(100);
    };
    // Without a transfer, the limit is 16 MiB + 0xFFFF; with a 100 MiB transfer, it is 100 MiB +
    // 0xFFFF. headerRead is 16 when only the common header was read; a begin reads its 56-byte
    // header and a block its 36 bytes before refusing.
    const Case cases[] = {
        {"unknown, no transfer, at the limit", 0, unknown(16 * MiB + header), true, 16},
        {"unknown, no transfer, above it", 0, unknown(16 * MiB + header + 1), false, 16},
        {"unknown, a transfer of 100 MiB, at its limit", 100 * MiB, unknown(100 * MiB + header), true, 16},
        {"unknown, a transfer of 100 MiB, above it", 100 * MiB, unknown(100 * MiB + header + 1), false, 16},
        {"an end of 3.75 GiB", 0, MessageBytes().CommonHeader(0x02, 0x02, 32, claimed).U32(kId).U32(0).U64(0), false,
         16},
        {"a begin of 3.75 GiB", 0,
         MessageBytes().CommonHeader(0x02, 0x01, 56, claimed).U32(0).U32(kId).U64(0).U64(MiB).U32(0).U32(0).U16(0)
             .U16(56).U32(0),
         false, 56},
        {"a refused block of 3.75 GiB", 0, block(kId + 1, claimed), false, 36},
        {"a block of the 100 MiB transfer above its limit", 100 * MiB, block(kId, 100 * MiB + header + 1), false,
         36},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from Idle; cases with a transfer then begin one of the announced size.
        m_receiver->ResetTransfer();
        if (c.announced != 0) {
            ASSERT_TRUE(Feed(DataBegin(kId, c.announced)));
        }
        ByteVectorChannelStream stream(c.message.Bytes());
        Vrex::CommonMessageHeader commonHeader{};
        ASSERT_EQ(0u, Vrex::ReadCommonMessageHeader(commonHeader, stream, {}, Vrex::Transport::kNoTimeout, L""));
        if (c.skipped) {
            // Skipping fails because the stream ends early, so HandleMessage returns false after
            // answering.
            EXPECT_FALSE(m_receiver->HandleMessage(commonHeader, stream, {}));
            EXPECT_EQ(std::vector<std::wstring>{L"CommonError (error=1:1)"}, m_h.TakeReplies());
            continue;
        }
        try {
            m_receiver->HandleMessage(commonHeader, stream, {});
            ADD_FAILURE() << "skipped";
        } catch (const Universal::ModuleError& error) {
            EXPECT_EQ(0x650003u, error.GetCode());
            EXPECT_STREQ(L"Vrex ch4 message too large.", error.GetContext().GetString());
        }
        // ReadOffset shows the receiver stopped right after the header and never touched the
        // claimed body.
        EXPECT_EQ(c.headerRead, stream.ReadOffset());
        EXPECT_TRUE(m_h.TakeReplies().empty());
    }
}

TEST_F(ImageReceiverTest, AnInterruptedBlockReadLeavesNoClaimAndEveryBufferReturns)
{
    Reach(*m_receiver, m_h, Receiver::kState_Transfer);
    const MessageBytes block = DataBlock(kId, Pattern(600, 7));
    ByteVectorChannelStream stream(block.Bytes());
    // Reads fail once they reach offset 36 + 250, which is 250 bytes into the block's data.
    stream.FailReadsAt(36 + 250, 1);
    Vrex::CommonMessageHeader commonHeader{};
    ASSERT_EQ(0u, Vrex::ReadCommonMessageHeader(commonHeader, stream, {}, Vrex::Transport::kNoTimeout, L""));
    // The failed read makes HandleMessage return false, as for a broken link.
    EXPECT_FALSE(m_receiver->HandleMessage(commonHeader, stream, {}));

    // The interrupted block adds nothing to the bytes received and leaves no block in flight.
    EXPECT_EQ(0u, m_receiver->GetTransferInfo().bytesReceived);
    EXPECT_EQ(0u, m_receiver->GetTransferInfo().blocksInFlight);
    // Only the bytes really read count as progress.
    std::vector<std::uint64_t> reported;
    m_receiver->GetProgressProvider().SetProgressCallback(
        [&](const Universal::ProgressTask& task) { reported.push_back(task.GetCurrent()); });
    // Reports the 250 bytes that did arrive.
    m_receiver->ApplyBlockProgress();
    EXPECT_EQ(std::vector<std::uint64_t>{250}, reported);

    // The receive thread then resets the link, which returns the buffer.
    m_receiver->ResetTransfer();
    EXPECT_EQ(2u, m_h.FreePoolBuffers());
    EXPECT_EQ(Receiver::kState_Idle, m_receiver->GetState());
}

// A stream whose reads stop at a given offset (the gate) until the test moves the gate on or
// opens it.
class GatedStream : public Vrex::ChannelStreamInterface {
public:
    GatedStream(const std::vector<std::uint8_t>& bytes, std::size_t gateOffset)
        : m_inner(bytes), m_gateOffset(gateOffset)
    {
    }

    std::int32_t Read(void* buffer, std::uint32_t size, const Vrex::Transport::WaitObjectList& abort,
                      std::uint32_t* bytesRead, std::uint32_t timeoutMs) override
    {
        // The offset at which this read would end.
        const std::size_t end = m_inner.ReadOffset() + size;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // A read that would cross the gate announces itself to WaitUntilAtGate and blocks as a
            // whole until the gate moves to `end` or beyond.
            if (end > m_gateOffset) {
                m_waiting = true;
                m_changed.notify_all();
                m_changed.wait(lock, [&] { return end <= m_gateOffset; });
            }
        }
        // The inner read runs outside the lock, so MoveGate is never blocked by it.
        return m_inner.Read(buffer, size, abort, bytesRead, timeoutMs);
    }
    std::int32_t Write(const void*, std::uint32_t, const Vrex::Transport::WaitObjectList&, std::uint32_t*,
                       std::uint32_t) override
    {
        // Nothing is written, and 0 is returned for every call.
        return 0;
    }

    // Until a read waits at the gate.
    void WaitUntilAtGate()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_waiting; });
    }
    void MoveGate(std::size_t offset)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_gateOffset = offset;
        // Clearing m_waiting makes the next WaitUntilAtGate wait for a read that reaches the new
        // gate.
        m_waiting = false;
        m_changed.notify_all();
    }
    // A gate at the largest size_t lets every read through.
    void Open() { MoveGate(std::numeric_limits<std::size_t>::max()); }

private:
    ByteVectorChannelStream m_inner;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::size_t m_gateOffset;
    bool m_waiting = false;
};

TEST_F(ImageReceiverTest, BlocksOnBothSubChannelsTakeSuccessiveRangesAndTheEndWaitsForBoth)
{
    ASSERT_TRUE(Feed(DataBegin(kId, 200)));
    ASSERT_EQ(Receiver::kBuffer_Provided, m_receiver->ProvideBuffer({}));
    const std::vector<std::uint8_t> first = Pattern(100, 8);
    const std::vector<std::uint8_t> second = Pattern(100, 9);

    // Sub-channel 1: the first block stops halfway through its bytes.
    GatedStream slow(DataBlock(kId, first).Bytes(), 36 + 50);
    Vrex::CommonMessageHeader slowHeader{};
    ASSERT_EQ(0u, Vrex::ReadCommonMessageHeader(slowHeader, slow, {}, Vrex::Transport::kNoTimeout, L""));
    // Runs on its own thread, because its read stalls at the gate.
    auto firstBlock = std::async(std::launch::async, [&] { return m_receiver->HandleMessage(slowHeader, slow, {}); });
    slow.WaitUntilAtGate();

    // Sub-channel 2: the second block lands after the first, and the end must wait for the first.
    ASSERT_TRUE(Feed(DataBlock(kId, second)));
    auto end = std::async(std::launch::async, [&] { return Feed(DataEnd(kId, 200)); });
    // The end does not finish within 50 ms while the first block is still being read.
    EXPECT_EQ(std::future_status::timeout, end.wait_for(std::chrono::milliseconds(50)));
    EXPECT_EQ(Receiver::kState_Transfer, m_receiver->GetState());

    // Opening the gate lets the first block finish, and then the end goes through.
    slow.Open();
    EXPECT_TRUE(firstBlock.get());
    EXPECT_TRUE(end.get());
    ASSERT_EQ(Receiver::kState_End, m_receiver->GetState());
    ASSERT_TRUE(m_receiver->CompleteTransfer());
    Vrex::ImageReceivePackage package;
    ASSERT_TRUE(m_receiver->PopPackage(package));
    ASSERT_EQ(200u, package.size);
    EXPECT_EQ(0, std::memcmp(first.data(), package.buffer.GetData(), 100));
    EXPECT_EQ(0, std::memcmp(second.data(), package.buffer.GetData() + 100, 100));
}

TEST_F(ImageReceiverTest, ABufferThatCameTooLateForItsTransferGoesBackToThePool)
{
    // A pool of one buffer.
    ReceiverHarness h(L"Vrex ch4 ", 1);
    auto receiver = MakeImageReceiver(h);
    // Holding that one buffer makes ProvideBuffer wait.
    BufferPtr held = h.pool.GetBuffer(1, {});
    ASSERT_TRUE(h.Feed(*receiver, DataBegin(kId, kMaxSize)));
    auto provided = std::async(std::launch::async, [&] { return receiver->ProvideBuffer({}); });
    // The log line shows that the control thread is waiting inside ProvideBuffer.
    ASSERT_TRUE(h.log.WaitFor(L"Vrex ch4 no buffer currently available. Waiting."));

    // While the control thread waits, the camera gives up and begins anew with the same id.
    ASSERT_TRUE(h.Feed(*receiver, DataAbort(kId)));
    ASSERT_TRUE(h.Feed(*receiver, DataBegin(kId, 2 * kMaxSize)));
    // The released buffer reaches the waiting request, but its transfer was replaced by a new
    // begin with the same id, so the buffer goes back to the pool.
    held.Reset();
    EXPECT_EQ(Receiver::kBuffer_NotWanted, provided.get());
    EXPECT_EQ(Receiver::kState_Begin, receiver->GetState());
    // The new begin is not acknowledged until it is given a buffer.
    EXPECT_TRUE(h.TakeReplies().empty());
    EXPECT_EQ(1u, h.FreePoolBuffers());

    // The next request serves the new transfer.
    EXPECT_EQ(Receiver::kBuffer_Provided, receiver->ProvideBuffer({}));
    EXPECT_EQ(2 * kMaxSize, receiver->GetTransferInfo().maxSize);

    // A stop while waiting ends the request.
    ReceiverHarness h2(L"Vrex ch4 ", 1);
    auto other = MakeImageReceiver(h2);
    BufferPtr held2 = h2.pool.GetBuffer(1, {});
    ASSERT_TRUE(h2.Feed(*other, DataBegin(kId, kMaxSize)));
    Platform::EventCondition_Win stop;
    // The stop is already set, so the request returns Interrupted without waiting, and the state
    // stays Begin.
    stop.Set();
    EXPECT_EQ(Receiver::kBuffer_Interrupted, other->ProvideBuffer({&stop}));
    EXPECT_EQ(Receiver::kState_Begin, other->GetState());
}

// The receiver's clock once it has moved on from `tick`: what happens after this is later, by
// that clock, than what happened before.
std::uint64_t TickAfter(std::uint64_t tick)
{
    // Yields until the clock passes `tick`, which guarantees that later events carry a strictly
    // later tick.
    std::uint64_t now;
    while ((now = Platform::GetTickMilliseconds()) <= tick)
        std::this_thread::yield();
    return now;
}

TEST_F(ImageReceiverTest, ATransferInTheCamerasHandsIsEndedOnceNothingOfItHasComeForTheBound)
{
    const std::uint32_t bound = 1000;
    struct Case {
        const char* message;
        MessageBytes bytes;
        bool heard; // a word of the transfer
    };
    const std::vector<Case> cases = {
        {"a block", DataBlock(kId, Pattern(10, 3)), true},
        {"a seek", DataSeek(kId, 0), true},
        {"an end for another id", DataEnd(kOtherId, 0), false},
        {"a begin for another id", DataBegin(kOtherId, kMaxSize), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        ASSERT_TRUE(Feed(DataBegin(kId, kMaxSize)));
        ASSERT_EQ(Receiver::kBuffer_Provided, m_receiver->ProvideBuffer({}));
        // The acknowledgement came at a tick before `sent`, and the message at `sent` or later.
        const std::uint64_t sent = TickAfter(Platform::GetTickMilliseconds());
        ASSERT_TRUE(Feed(c.bytes));
        m_h.TakeCommands();

        // `bound` ms after the message, less one, only a transfer that heard nothing since its
        // acknowledgement has been silent that long.
        std::uint32_t nextCheckMs = 0;
        // At sent + 999, a block or seek heard at `sent` or later is under 1000 ms old. Messages
        // for another id do not count as hearing, so the silence since the acknowledgement is at
        // least 1000 ms and the transfer ends.
        const Receiver::EnumSilence verdict = m_receiver->EndSilentTransfer(sent + bound - 1, bound, nextCheckMs);
        if (c.heard) {
            EXPECT_EQ(Receiver::kSilence_None, verdict);
            // While a heard transfer is running, the next check is due within the bound.
            EXPECT_GE(nextCheckMs, 1u);
            EXPECT_LE(nextCheckMs, bound);
            EXPECT_EQ(Receiver::kState_Transfer, m_receiver->GetState());
            // A check one full bound after now ends the transfer that was heard.
            EXPECT_EQ(Receiver::kSilence_Ended,
                      m_receiver->EndSilentTransfer(Platform::GetTickMilliseconds() + bound, bound, nextCheckMs));
        } else {
            EXPECT_EQ(Receiver::kSilence_Ended, verdict);
        }
        // After a transfer has ended, no further check is scheduled.
        EXPECT_EQ(Platform::kInfiniteTimeout, nextCheckMs);
        EXPECT_EQ((std::vector<std::wstring>{A7}), m_h.TakeReplies());
        EXPECT_EQ(Receiver::kState_Idle, m_receiver->GetState());
        EXPECT_EQ(2u, m_h.FreePoolBuffers());
        // The camera's next begin is taken.
        ASSERT_TRUE(Feed(DataBegin(kOtherId, kMaxSize)));
        EXPECT_EQ(Receiver::kState_Begin, m_receiver->GetState());
        m_receiver->ResetTransfer();
    }
}

TEST_F(ImageReceiverTest, OnlyATransferInTheCamerasHandsIsBoundAndNotWhileABlockOfItIsRead)
{
    const std::uint32_t bound = 1000;
    std::uint32_t nextCheckMs = 0;
    // Checks ten bounds from now, long enough for any transfer silent that long to end if it is
    // bound at all.
    const auto checkLater = [&](std::uint32_t boundMs) {
        return m_receiver->EndSilentTransfer(Platform::GetTickMilliseconds() + 10 * bound, boundMs, nextCheckMs);
    };
    // Idle, waiting for a buffer (the host holds the acknowledgement back), aborted, and in the
    // host's debug mode: nothing ends, and only a change of state says when to look again.
    const std::uint32_t states[] = {Receiver::kState_Idle, Receiver::kState_Begin, Receiver::kState_Abort};
    // Idle, Begin and Abort never end, and they schedule no further check.
    for (const std::uint32_t state : states) {
        SCOPED_TRACE(Receiver::GetStateName(state));
        Reach(*m_receiver, m_h, state);
        EXPECT_EQ(Receiver::kSilence_None, checkLater(bound));
        EXPECT_EQ(Platform::kInfiniteTimeout, nextCheckMs);
        m_receiver->ResetTransfer();
    }
    ASSERT_TRUE(Feed(DataBegin(kId, 3 * MiB)));
    ASSERT_EQ(Receiver::kBuffer_Provided, m_receiver->ProvideBuffer({}));
    // With an infinite bound, even a running transfer is never ended.
    EXPECT_EQ(Receiver::kSilence_None, checkLater(Platform::kInfiniteTimeout));
    EXPECT_EQ(Platform::kInfiniteTimeout, nextCheckMs);

    // While a block is being read, however long it takes, its reader bounds the camera's silence
    // itself (the stream it reads through throws); the transfer is left alone meanwhile.
    GatedStream slow(DataBlock(kId, Pattern(2 * MiB, 6)).Bytes(), 36);
    Vrex::CommonMessageHeader header{};
    ASSERT_EQ(0u, Vrex::ReadCommonMessageHeader(header, slow, {}, Vrex::Transport::kNoTimeout, L""));
    auto block = std::async(std::launch::async, [&] { return m_receiver->HandleMessage(header, slow, {}); });
    // The first wait is at the start of the data; after the gate moves 1 MiB on, the second wait
    // shows a full piece has been read.
    slow.WaitUntilAtGate();
    slow.MoveGate(36 + MiB);
    slow.WaitUntilAtGate();
    EXPECT_EQ(Receiver::kSilence_None, checkLater(bound));
    // While a block is being read, the receiver only asks to look again after a full bound.
    EXPECT_EQ(bound, nextCheckMs);
    EXPECT_EQ(Receiver::kState_Transfer, m_receiver->GetState());
    // Only the acknowledgement from setup is queued, and no abort is among the replies.
    EXPECT_EQ((std::vector<std::wstring>{L"DataBeginAck (id=7)"}), m_h.TakeReplies()) << "no DataAbort";

    // Once the block is in, the silence counts from its last bytes.
    const std::uint64_t beforeLastBytes = TickAfter(Platform::GetTickMilliseconds());
    slow.Open();
    ASSERT_TRUE(block.get());
    // One millisecond short of a bound after those bytes, the transfer still counts as heard.
    EXPECT_EQ(Receiver::kSilence_None,
              m_receiver->EndSilentTransfer(beforeLastBytes + bound - 1, bound, nextCheckMs));
    // Ten bounds later, it ends, and both buffers come back.
    EXPECT_EQ(Receiver::kSilence_Ended, checkLater(bound));
    EXPECT_EQ(2u, m_h.FreePoolBuffers());
}

TEST_F(ImageReceiverTest, RepliesHaveTheirWireLayout)
{
    // The sequence is: begin with ack, a seek past the maximum (error and abort), a begin in Abort
    // that is accepted, an end of 0 bytes that matches, and completion.
    ASSERT_TRUE(Feed(DataBegin(0x01020304, kMaxSize)));
    ASSERT_EQ(Receiver::kBuffer_Provided, m_receiver->ProvideBuffer({}));
    ASSERT_TRUE(Feed(DataSeek(0x01020304, kMaxSize + 1)));
    ASSERT_TRUE(Feed(DataBegin(0x0A0B0C0D, kMaxSize)));
    ASSERT_EQ(Receiver::kBuffer_Provided, m_receiver->ProvideBuffer({}));
    ASSERT_TRUE(Feed(DataEnd(0x0A0B0C0D, 0)));
    ASSERT_TRUE(m_receiver->CompleteTransfer());

    // The replies in the order they were queued, each compared byte for byte.
    const std::vector<std::vector<std::uint8_t>> expected = {
        // DataBeginAck (id=0x01020304)
        {0x11, 0x22, 0x33, 0x44, 0x02, 0x81, 24, 0, 24, 0, 0, 0, 0, 0, 0, 0, 0x04, 0x03, 0x02, 0x01, 0, 0, 0, 0},
        // DataError 0x02000005, caused by DataSeek (class 2, type 5), for that id
        {0x11, 0x22, 0x33, 0x44, 0x02, 0xFF, 32, 0, 32, 0, 0, 0, 0, 0, 0, 0,
         0x05, 0, 0, 0x02, 0x02, 0x05, 0, 0, 0, 0, 32, 0, 0x04, 0x03, 0x02, 0x01},
        // DataAbort (id=0x01020304)
        {0x11, 0x22, 0x33, 0x44, 0x02, 0x03, 24, 0, 24, 0, 0, 0, 0, 0, 0, 0, 0x04, 0x03, 0x02, 0x01, 0, 0, 0, 0},
        // The begin in abort state is accepted: then DataBeginAck and DataEndAck (id=0x0A0B0C0D)
        {0x11, 0x22, 0x33, 0x44, 0x02, 0x81, 24, 0, 24, 0, 0, 0, 0, 0, 0, 0, 0x0D, 0x0C, 0x0B, 0x0A, 0, 0, 0, 0},
        {0x11, 0x22, 0x33, 0x44, 0x02, 0x82, 24, 0, 24, 0, 0, 0, 0, 0, 0, 0, 0x0D, 0x0C, 0x0B, 0x0A, 0, 0, 0, 0},
    };
    std::vector<std::vector<std::uint8_t>> sent;
    // TakeCommands returns every queued command in the order it was sent, acknowledgements
    // included.
    for (const auto& command : m_h.TakeCommands())
        sent.push_back(command->message);
    EXPECT_EQ(expected, sent);
}

} // namespace
} // namespace Test
} // namespace Quon
