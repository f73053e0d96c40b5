// What the image-transfer agent reads beyond the data-transfer messages, without its threads: the
// camera's status message and the host's side of the transfer status, the progress of each image,
// the queue of received blocks for a chunk receiver, and when a camera that reports pending
// images yet begins none is found stuck.

#include "DataTransferTestSupport.h"
#include "QuonUniversalProgressTask.h"
#include "QuonPlatformGeneral_Win.h"
#include "VrexImageTransferMessages.h"
#include "VrexImageTransferReceiver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>

namespace Quon {
namespace Test {
namespace {

using Receiver = Vrex::DataTransferReceiver;

// One mebibyte, 1048576 bytes. The 40 * MiB below is the size a begin announces for the large
// images, and the raw block of 0x1100001 bytes is one byte above 17 MiB (0x1100000).
const std::uint32_t MiB = 0x100000;

MessageBytes StatusMessage(std::uint32_t pending, std::uint32_t storageMB, std::uint8_t enabled)
{
    // The length fields read 28 because the 16-byte header is followed by 4 + 4 + 1 + 1 + 2
    // payload bytes: pending, storage in MB, the enabled byte, a zero byte and a zero 16-bit
    // field.
    return std::move(MessageBytes().CommonHeader(0x68, 0x81, 28, 28).U32(pending).U32(storageMB).U8(enabled).U8(0).U16(0));
}

class ImageTransferReceiverTest : public testing::Test {
protected:
    // Hands the bytes to the receiver through the harness; the result tells whether the receiver
    // accepted the message.
    bool Feed(const MessageBytes& message) { return m_h.Feed(m_receiver, message); }

    // Runs one whole image of `size` bytes in one block through the receiver and the control
    // thread's steps.
    void TransferImage(std::uint32_t id, std::uint32_t size)
    {
        // The steps run in the order the receiver needs: begin, a pool buffer, one block holding
        // all `size` bytes, the end with the same size, and then the control thread's completion.
        ASSERT_TRUE(Feed(DataBegin(id, size)));
        ASSERT_EQ(Receiver::kBuffer_Provided, m_receiver.ProvideBuffer({}));
        ASSERT_TRUE(Feed(DataBlock(id, Pattern(size, id))));
        ASSERT_TRUE(Feed(DataEnd(id, size)));
        ASSERT_TRUE(m_receiver.CompleteTransfer());
    }

    // The log prefix that every log line counted in these tests begins with.
    ReceiverHarness m_h{L"Vrex ch4 "};
    // Declared after m_h, so the language constructs it after the harness whose pool and send
    // queue it is given.
    Vrex::ImageTransferReceiver m_receiver{m_h.pool, m_h.sendQueue};
};

// The control thread's look at a camera that reports pending images, `afterMs` from now, with a
// bound of kStuckBoundMs (or none).
const std::uint32_t kStuckBoundMs = 10000;
struct StuckLook {
    // Whether the look found the camera stuck.
    bool stuck;
    // The time until the next look is due, as the receiver reports it.
    std::uint32_t nextCheckMs;
};
StuckLook LookForStuckCamera(Vrex::ImageTransferReceiver& receiver, std::uint64_t afterMs,
                             std::uint32_t boundMs = kStuckBoundMs)
{
    // Starts at kInfiniteTimeout, so a look that sets no due time reads as "no look is due".
    std::uint32_t nextCheckMs = Platform::kInfiniteTimeout;
    // Passing the tick count plus `afterMs` lets a test look as if that much time had passed,
    // without sleeping.
    const bool stuck =
        receiver.IsCameraStuckBeforeBegin(Platform::GetTickMilliseconds() + afterMs, boundMs, nextCheckMs);
    return {stuck, nextCheckMs};
}

// A receiver that takes every image and has heard that the camera has `pending` of them.
void TakeEveryImage(ReceiverHarness& h, Vrex::ImageTransferReceiver& receiver, std::uint32_t pending)
{
    // Removes the host's own reasons for a camera to hold back: receiving is on and the storage
    // grant is unlimited.
    receiver.EnableTransfer(true);
    receiver.SetHostStorageSize(Vrex::kUnlimitedHostStorageMB);
    ASSERT_TRUE(h.Feed(receiver, StatusMessage(pending, Vrex::kUnlimitedHostStorageMB, 1)));
}

TEST_F(ImageTransferReceiverTest, TheCameraStatusIsKeptAndOnlyAChangeIsSignalled)
{
    Platform::EventCondition_Win& changed = m_receiver.GetStatusEvent();
    // The enabled byte is 7 here, and the log shows enabled=1.
    ASSERT_TRUE(Feed(StatusMessage(3, 1024, 7)));
    EXPECT_TRUE(changed.IsSet());
    EXPECT_EQ(1u, m_h.log.Count(L"Vrex ch4 status msg (pending=3, enabled=1, storage=1024 MB)"));
    changed.Reset();
    // Pending and storage are unchanged, and the byte 1 reads as enabled just as 7 did, so nothing
    // has changed and the event stays unset.
    ASSERT_TRUE(Feed(StatusMessage(3, 1024, 1)));
    EXPECT_FALSE(changed.IsSet());

    // The status as returned asks the camera again, and counts images not yet delivered as
    // pending; a finished image moves from the camera's count to the host's.
    m_receiver.EnableTransfer(true);
    // Drops the command that EnableTransfer queued, so that only what follows is taken later.
    m_h.TakeCommands();
    TransferImage(1, 10);
    EXPECT_TRUE(changed.IsSet());
    const Vrex::ImageTransferReceiver::TransferStatus status = m_receiver.GetTransferStatus();
    EXPECT_EQ(1u, status.enabled);
    EXPECT_EQ(1024u, status.storageMB);
    // Still 3 even though image 1 has finished, because it has not yet been delivered.
    EXPECT_EQ(3u, status.pending);
    m_receiver.OnImageDelivered();
    // Delivery lowers the count from 3 to 2.
    EXPECT_EQ(2u, m_receiver.GetPendingImageCount());
    EXPECT_EQ(1024u, m_receiver.GetHostStorageSize());
    const std::vector<std::wstring> requests = m_h.TakeReplies();
    // Counts the status requests sent to the camera over all the steps above.
    EXPECT_EQ(3, std::count(requests.begin(), requests.end(), L"GetStatus"));

    // A link reset forgets the camera's side and tells so.
    changed.Reset();
    m_receiver.OnLinkReset();
    EXPECT_TRUE(changed.IsSet());
    // The camera's storage reads 0 once its side is forgotten.
    EXPECT_EQ(0u, m_receiver.GetTransferStatus().storageMB);
    changed.Reset();
    m_receiver.OnLinkReset();
    // A second reset has nothing left to forget, so it signals nothing.
    EXPECT_FALSE(changed.IsSet());
}

TEST_F(ImageTransferReceiverTest, TheHostsSideIsSentWhenSetAndAfterEveryLinkUp)
{
    m_receiver.EnableTransfer(true);
    m_receiver.SetHostStorageSize(0x12345);
    m_receiver.GetTransferStatus();
    m_receiver.OnLinkUp();
    // The five messages follow the calls in order: enable, storage, the status request that
    // GetTransferStatus sends (16 bytes, no payload), and then enable and storage again, sent by
    // OnLinkUp. Each of the others is 20 bytes, a 4-byte payload after the 16-byte header. The
    // storage payload 0x45, 0x23, 0x01, 0 is 0x12345 low byte first, which the description shows
    // as 74565 MB.
    const std::vector<std::vector<std::uint8_t>> expected = {
        {0x11, 0x22, 0x33, 0x44, 0x68, 0x02, 20, 0, 20, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0},
        {0x11, 0x22, 0x33, 0x44, 0x68, 0x03, 20, 0, 20, 0, 0, 0, 0, 0, 0, 0, 0x45, 0x23, 0x01, 0},
        {0x11, 0x22, 0x33, 0x44, 0x68, 0x01, 16, 0, 16, 0, 0, 0, 0, 0, 0, 0},
        {0x11, 0x22, 0x33, 0x44, 0x68, 0x02, 20, 0, 20, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0},
        {0x11, 0x22, 0x33, 0x44, 0x68, 0x03, 20, 0, 20, 0, 0, 0, 0, 0, 0, 0, 0x45, 0x23, 0x01, 0},
    };
    std::vector<std::vector<std::uint8_t>> sent;
    std::vector<std::wstring> descriptions;
    for (const auto& command : m_h.TakeCommands()) {
        sent.push_back(command->message);
        descriptions.push_back(command->description.GetString());
    }
    EXPECT_EQ(expected, sent);
    EXPECT_EQ(L"EnableTransfer (1)", descriptions.at(0));
    EXPECT_EQ(L"SetHostStorageSize (74565 MB)", descriptions.at(1));
}

TEST_F(ImageTransferReceiverTest, ProgressFollowsTheBytesReadInStepsOfOnePercent)
{
    std::vector<std::pair<std::uint64_t, std::uint64_t>> reports; // current, total
    std::vector<bool> completed;
    m_receiver.GetProgressProvider().SetProgressCallback([&](const Universal::ProgressTask& task) {
        reports.emplace_back(task.GetCurrent(), task.GetTotal());
        completed.push_back(task.IsCompleted());
    });
    m_receiver.EnableTransfer(true);
    ASSERT_TRUE(Feed(DataBegin(1, 1000, "a.pelx")));
    // The begin event tells the delivery thread that a task should be started; StartCurrentTask
    // clears it.
    EXPECT_TRUE(m_receiver.GetBeginEvent().IsSet());
    // Produces the first report, 0 of 1000, before any block is applied.
    m_receiver.StartCurrentTask();
    EXPECT_FALSE(m_receiver.GetBeginEvent().IsSet());
    ASSERT_EQ(Receiver::kBuffer_Provided, m_receiver.ProvideBuffer({}));
    ASSERT_TRUE(Feed(DataBlock(1, Pattern(600, 1))));
    EXPECT_TRUE(m_receiver.GetBlockProgressEvent().IsSet());
    // 600 of 1000 bytes is 60 %, so a report is made.
    m_receiver.ApplyBlockProgress();
    ASSERT_TRUE(Feed(DataBlock(1, Pattern(5, 2))));
    // 5 more bytes take 600 to 605, a change of 0.5 % of 1000, so no report is made.
    m_receiver.ApplyBlockProgress(); // below 1 %: not reported
    ASSERT_TRUE(Feed(DataBlock(1, Pattern(395, 3))));
    // 395 more bytes reach 1000 of 1000, a change of 39.5 %, so this is reported.
    m_receiver.ApplyBlockProgress();
    ASSERT_TRUE(Feed(DataEnd(1, 1000)));
    ASSERT_TRUE(m_receiver.CompleteTransfer());
    EXPECT_TRUE(m_receiver.GetFinishedEvent().IsSet());
    // Only FinishTasks marks the task completed: the fourth report repeats 1000 of 1000 with
    // completed set.
    m_receiver.FinishTasks();
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> expected = {{0, 1000}, {600, 1000}, {1000, 1000},
                                                                           {1000, 1000}};
    EXPECT_EQ(expected, reports);
    EXPECT_EQ((std::vector<bool>{false, false, false, true}), completed);
}

TEST_F(ImageTransferReceiverTest, ImagesFinishedBeforeTheDeliveryThreadCameAreAllReportedComplete)
{
    // Keyed by task id, so a size of 2 shows that there was one task for each image, whatever the
    // order of the reports.
    std::map<std::uint32_t, bool> completedById;
    m_receiver.GetProgressProvider().SetProgressCallback(
        [&](const Universal::ProgressTask& task) { completedById[task.GetId()] = task.IsCompleted(); });
    m_receiver.EnableTransfer(true);
    TransferImage(1, 10);
    TransferImage(2, 20);
    // A single call, made after both images have already finished, has to complete both tasks.
    m_receiver.FinishTasks();
    ASSERT_EQ(2u, completedById.size());
    for (const auto& entry : completedById)
        EXPECT_TRUE(entry.second) << "task " << entry.first;
}

TEST_F(ImageTransferReceiverTest, TheHeaderAllowanceLearnsFromEachImageButNeverGoesBelowZero)
{
    m_receiver.EnableTransfer(true);
    const std::uint32_t initial = m_receiver.GetHeaderAllowance();
    // The allowance that a freshly made receiver starts with.
    EXPECT_EQ(1511102u, initial);

    // A raw image block above 17 MiB fixes the total at the allowance plus the block.
    std::vector<std::uint64_t> totals;
    m_receiver.GetProgressProvider().SetProgressCallback(
        [&](const Universal::ProgressTask& task) { totals.push_back(task.GetTotal()); });
    const std::uint32_t raw = 0x1100001;
    ASSERT_TRUE(Feed(DataBegin(1, 40 * MiB)));
    ASSERT_EQ(Receiver::kBuffer_Provided, m_receiver.ProvideBuffer({}));
    ASSERT_TRUE(Feed(DataBlock(1, std::vector<std::uint8_t>(raw, 0x5A))));
    m_receiver.ApplyBlockProgress();
    ASSERT_EQ(1u, totals.size());
    // The single report's total is 1511102 + 17825793 = 19336895.
    EXPECT_EQ(std::uint64_t{initial} + raw, totals.front());
    // The file turned out 100 bytes longer than that: the allowance grows by 100.
    ASSERT_TRUE(Feed(DataSeek(1, std::uint64_t{initial} + raw + 100 - 1)));
    ASSERT_TRUE(Feed(DataBlock(1, {0x01})));
    ASSERT_TRUE(Feed(DataEnd(1, std::uint64_t{initial} + raw + 100)));
    EXPECT_EQ(initial + 100, m_receiver.GetHeaderAllowance());
    ASSERT_TRUE(m_receiver.CompleteTransfer());

    // An image far smaller than announced would take more than the whole allowance.
    ASSERT_TRUE(Feed(DataBegin(2, 40 * MiB)));
    ASSERT_EQ(Receiver::kBuffer_Provided, m_receiver.ProvideBuffer({}));
    // An end size of 0 against the announced 40 MiB would take the allowance below zero, so it
    // stops at 0.
    ASSERT_TRUE(Feed(DataEnd(2, 0)));
    EXPECT_EQ(0u, m_receiver.GetHeaderAllowance());
}

TEST(ImageTransferReceiverAllowanceTest, AnEndSizeAnywhereInSixtyFourBitsKeepsTheAllowanceInRange)
{
    // The end size is the camera's word: at the edges of 64 bits it must neither overflow the
    // arithmetic nor wrap the allowance around.
    const std::uint64_t maxSize = 40 * MiB;
    const std::uint64_t initial = 1511102;
    // Every row fits the rule: the new allowance is the initial one plus the end size minus the
    // announced 40 MiB, held between 0 and 0xFFFFFFFF. For example, 40 MiB + 7 gives 1511109, and
    // 41943040 − 1511102 = 40431938 gives 0.
    const struct {
        std::uint64_t endSize;
        std::uint32_t allowance;
    } cases[] = {
        {UINT64_MAX, 0xFFFFFFFFu},
        {std::uint64_t{1} << 63, 0xFFFFFFFFu},
        {maxSize + 0xFFFFFFFFu - initial, 0xFFFFFFFFu},
        {maxSize + 0xFFFFFFFFu - initial - 1, 0xFFFFFFFEu},
        {maxSize + 7, static_cast<std::uint32_t>(initial + 7)},
        {maxSize - initial + 1, 1},
        {maxSize - initial, 0},
        {0, 0},
    };
    for (const auto& c : cases) {
        // A fresh harness and receiver for each case, so each one starts from the initial
        // allowance and an empty log.
        ReceiverHarness h{L"Vrex ch4 "};
        Vrex::ImageTransferReceiver receiver{h.pool, h.sendQueue};
        receiver.EnableTransfer(true);
        ASSERT_TRUE(h.Feed(receiver, DataBegin(1, static_cast<std::uint32_t>(maxSize))));
        ASSERT_EQ(Receiver::kBuffer_Provided, receiver.ProvideBuffer({}));
        ASSERT_TRUE(h.Feed(receiver, DataEnd(1, c.endSize)));
        EXPECT_EQ(c.allowance, receiver.GetHeaderAllowance()) << "end size " << c.endSize;
    }
}

TEST_F(ImageTransferReceiverTest, BlocksAreQueuedForAChunkReceiverOnlyWhenOneIsWanted)
{
    m_receiver.EnableTransfer(true);
    TransferImage(1, 10);
    Vrex::ImageChunkPackage chunk;
    // Blocks are not wanted yet, so image 1's block was never queued.
    EXPECT_FALSE(m_receiver.PopChunk(chunk));
    // The end-of-image event is set even though no chunk receiver wanted the blocks; it is reset
    // so that image 2 starts clear.
    EXPECT_TRUE(m_receiver.GetEndOfImageEvent().IsSet());
    m_receiver.ResetEndOfImage();

    m_receiver.SetBlocksWanted(true);
    ASSERT_TRUE(Feed(DataBegin(2, 300, "b.pelx")));
    ASSERT_EQ(Receiver::kBuffer_Provided, m_receiver.ProvideBuffer({}));
    const std::vector<std::uint8_t> first = Pattern(100, 1);
    ASSERT_TRUE(Feed(DataBlock(2, first)));
    // The second block lands at offset 200, so the queue holds two chunks with a gap between them.
    ASSERT_TRUE(Feed(DataSeek(2, 200)));
    ASSERT_TRUE(Feed(DataBlock(2, Pattern(100, 2))));
    EXPECT_TRUE(m_receiver.GetChunkEvent().IsSet());
    ASSERT_TRUE(m_receiver.PopChunk(chunk));
    EXPECT_EQ(2u, chunk.dataId);
    EXPECT_EQ(0u, chunk.position);
    EXPECT_EQ(100u, chunk.size);
    EXPECT_EQ(300u, chunk.maxSize);
    EXPECT_STREQ("b.pelx", chunk.name.GetString());
    // The chunk's buffer holds the block at its position in the file, so the bytes are compared
    // from buffer + position.
    EXPECT_EQ(0, std::memcmp(first.data(), chunk.buffer.GetData() + chunk.position, 100));
    ASSERT_TRUE(m_receiver.PopChunk(chunk));
    EXPECT_EQ(200u, chunk.position);
    EXPECT_FALSE(m_receiver.PopChunk(chunk));
    // Popping the last chunk leaves the queue empty and clears the chunk event.
    EXPECT_FALSE(m_receiver.GetChunkEvent().IsSet());
    // No end was fed for image 2, so the event stays unset.
    EXPECT_FALSE(m_receiver.GetEndOfImageEvent().IsSet());
}

} // namespace
} // namespace Test
} // namespace Quon

namespace Quon {
namespace Test {
namespace {

TEST_F(ImageTransferReceiverTest, ACameraThatReportsPendingImagesIsStuckOnceNoneHasBegunForTheBound)
{
    const wchar_t* const found = L"Vrex ch4 no image has begun in ";
    m_receiver.EnableTransfer(true);
    m_receiver.SetHostStorageSize(Vrex::kUnlimitedHostStorageMB);
    // Nothing pending: no look is due.
    EXPECT_FALSE(LookForStuckCamera(m_receiver, 10 * kStuckBoundMs).stuck);
    EXPECT_EQ(Platform::kInfiniteTimeout, LookForStuckCamera(m_receiver, 0).nextCheckMs);

    // The clock starts with the camera's report, and the look is due when the bound has passed.
    ASSERT_TRUE(Feed(StatusMessage(2, Vrex::kUnlimitedHostStorageMB, 1)));
    const StuckLook early = LookForStuckCamera(m_receiver, kStuckBoundMs / 2);
    EXPECT_FALSE(early.stuck);
    // The next look is due within the 5000 ms that remain of the bound, but more than 4000 ms
    // away; the 1 s margin allows for time passing during the test.
    EXPECT_LE(early.nextCheckMs, kStuckBoundMs / 2);
    EXPECT_GT(early.nextCheckMs, kStuckBoundMs / 2 - 1000);
    EXPECT_EQ(0u, m_h.log.Count(found));
    // At the bound the camera is stuck, and the log names the time, the pending count of 2 and the
    // link reset, each once.
    EXPECT_TRUE(LookForStuckCamera(m_receiver, kStuckBoundMs).stuck);
    EXPECT_EQ(1u, m_h.log.Count(found));
    EXPECT_EQ(1u, m_h.log.Count(L" ms while the camera reports 2 pending. Resetting the link."));

    // A begin, waiting for its buffer and then in transfer, is not the camera's to move; once it
    // has ended, the next image is due.
    ASSERT_TRUE(Feed(DataBegin(1, 10)));
    // Even ten bounds later, an image that has begun holds off the finding, both before and after
    // its buffer is provided.
    EXPECT_FALSE(LookForStuckCamera(m_receiver, 10 * kStuckBoundMs).stuck) << "begin";
    ASSERT_EQ(Receiver::kBuffer_Provided, m_receiver.ProvideBuffer({}));
    EXPECT_FALSE(LookForStuckCamera(m_receiver, 10 * kStuckBoundMs).stuck) << "transfer";
    ASSERT_TRUE(Feed(DataBlock(1, Pattern(10, 1))));
    ASSERT_TRUE(Feed(DataEnd(1, 10)));
    ASSERT_TRUE(m_receiver.CompleteTransfer());
    EXPECT_TRUE(LookForStuckCamera(m_receiver, kStuckBoundMs).stuck);
    // The finished image has lowered the count that the log reports from 2 to 1.
    EXPECT_EQ(1u, m_h.log.Count(L"while the camera reports 1 pending."));

    // What starts the clock again wakes the control thread, which may wait without a time-out.
    const std::pair<const char*, std::function<void()>> news[] = {
        {"enable", [&] { m_receiver.EnableTransfer(true); }},
        {"storage", [&] { m_receiver.SetHostStorageSize(Vrex::kUnlimitedHostStorageMB); }},
        {"another count", [&] { ASSERT_TRUE(Feed(StatusMessage(3, Vrex::kUnlimitedHostStorageMB, 1))); }},
    };
    for (const auto& item : news) {
        SCOPED_TRACE(item.first);
        // Reset before each call, so each call must set the event itself.
        m_receiver.GetStateChangedEvent().Reset();
        item.second();
        EXPECT_TRUE(m_receiver.GetStateChangedEvent().IsSet());
    }
}

TEST(ImageTransferReceiverStuckTest, ACameraThatWaitsForAReasonTheHostGaveIsNeverStuck)
{
    const struct {
        const char* what;
        std::function<void(ReceiverHarness&, Vrex::ImageTransferReceiver&)> reason;
        std::uint32_t boundMs;
    } cases[] = {
        {"none: the camera should have begun", [](ReceiverHarness&, Vrex::ImageTransferReceiver&) {},
         kStuckBoundMs},
        {"receiving disabled", [](ReceiverHarness&, Vrex::ImageTransferReceiver& r) { r.EnableTransfer(false); },
         kStuckBoundMs},
        {"a storage grant below the unlimited one",
         [](ReceiverHarness&, Vrex::ImageTransferReceiver& r) {
             // Any grant below the unlimited one, even by a single megabyte, counts as the host's
             // reason.
             r.SetHostStorageSize(Vrex::kUnlimitedHostStorageMB - 1);
         },
         kStuckBoundMs},
        {"the host's debug mode, without a bound", [](ReceiverHarness&, Vrex::ImageTransferReceiver&) {},
         Platform::kInfiniteTimeout},
        {"a begin whose acknowledgement waits for a pool buffer",
         [](ReceiverHarness& h, Vrex::ImageTransferReceiver& r) { ASSERT_TRUE(h.Feed(r, DataBegin(1, 10))); },
         kStuckBoundMs},
        {"nothing pending any more",
         [](ReceiverHarness& h, Vrex::ImageTransferReceiver& r) {
             ASSERT_TRUE(h.Feed(r, StatusMessage(0, Vrex::kUnlimitedHostStorageMB, 1)));
         },
         kStuckBoundMs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ReceiverHarness h{L"Vrex ch4 "};
        Vrex::ImageTransferReceiver receiver{h.pool, h.sendQueue};
        // Pending 2, receiving on and unlimited storage: the camera has no reason from the host to
        // wait, until a case's reason is applied.
        TakeEveryImage(h, receiver, 2);
        c.reason(h, receiver);
        // Only the first case, which applies no reason, expects the camera to be found stuck.
        const bool expectStuck = &c == &cases[0];
        const StuckLook look = LookForStuckCamera(receiver, 10 * kStuckBoundMs, c.boundMs);
        EXPECT_EQ(expectStuck, look.stuck);
        // Only the stuck case logs the link reset.
        EXPECT_EQ(expectStuck ? 1u : 0u, h.log.Count(L"Resetting the link."));
        if (!expectStuck) {
            // Every other case's reason also leaves no look due at all.
            EXPECT_EQ(Platform::kInfiniteTimeout, look.nextCheckMs) << "no look is due";
        }
    }
}

} // namespace
} // namespace Test
} // namespace Quon
