// Image transfer on channels 4.1 and 4.2: captures sent with the data-transfer messages and
// the published content formula, the acknowledgements the camera waits for, the host's aborts
// and errors, the status and the storage grant, the scripted faults, and the record's bounds.

#include "HostMessages.h"
#include "HostTransfers.h"
#include "PacketHeader.h"
#include "MessageTestFixture.h"
#include "SimulatedContent.h"
#include "TcpHostLink.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace Quon::Simulator;
using namespace SimulatorTests;
using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

namespace {

// The image-transfer status as it travels: pending image count at 16, granted storage at 20,
// enable flag at 24.
struct WireStatus {
    std::uint32_t pending;
    std::uint32_t storage;
    std::uint8_t enabled;
    bool operator==(const WireStatus& o) const
    {
        return pending == o.pending && storage == o.storage && enabled == o.enabled;
    }
};

// Lets gtest print a status when an EXPECT_EQ on two statuses fails.
std::ostream& operator<<(std::ostream& out, const WireStatus& s)
{
    return out << "{pending " << s.pending << ", storage " << s.storage << ", enabled " << int(s.enabled) << "}";
}

std::optional<WireStatus> ParseStatus(const Bytes& m)
{
    // Accepts only a message of exactly 28 bytes whose header size and size field also say 28. Any
    // other class, type or length gives nothing.
    if (!IsMessage(m, 0x68, 0x81) || m.size() != 28 || Get16(m, 6) != 28 || Get64(m, 8) != 28)
        return std::nullopt;
    return WireStatus{Get32(m, 16), Get32(m, 20), m[24]};
}

// The bytes the simulator must send for image `number`, one at a time from SimulatedContent's
// formula. Size 0 gives an empty buffer.
Bytes ImageBytes(std::uint32_t number, std::uint64_t size)
{
    Bytes bytes(size);
    for (std::uint64_t i = 0; i < size; ++i)
        bytes[i] = SimulatedContent::ImageByte(number, i);
    return bytes;
}

class ImageTransferTest : public MessageTest {
protected:
    // Builds a fresh ImageTransferSettings, so every setting other than blockSize goes back to its
    // default. Each test calls this before any capture.
    void Start(std::uint32_t blockSize = 0x20000)
    {
        MessageTest::Start();
        ImageTransferSettings settings;
        settings.blockSize = blockSize;
        m_simulator->ImageTransfer().SetSettings(settings);
    }

    // A host with 4.1 and 4.2 open that has enabled transfer and granted storage, once the camera
    // has confirmed both.
    std::unique_ptr<HostMessenger> ConnectImageHost(std::uint32_t storageMiB = 0xFFFFF)
    {
        auto host = Connect(4, 1);
        EXPECT_TRUE(host->Open(4, 2));
        // EnableTransfer and the storage grant each produce one status on 4.1, in the order they
        // were sent.
        host->Send(4, 1, EnableTransfer(1));
        host->Send(4, 1, SetHostStorageSize(storageMiB));
        // The pending count is read from the simulator instead of assumed to be zero, so hosts
        // connected after captures also pass.
        const std::uint32_t pending = m_simulator->ImageTransfer().PendingImages();
        EXPECT_EQ(NextStatus(*host), (WireStatus{pending, 0, 1}));
        // A grant of 0 repeats the current value, and a repeated value sends no status, so no
        // second status is awaited.
        if (storageMiB != 0) {
            EXPECT_EQ(NextStatus(*host), (WireStatus{pending, storageMiB, 1}));
        }
        return host;
    }

    // The next message on channel 4 must be a status.
    static WireStatus NextStatus(HostMessenger& host)
    {
        std::uint8_t subChannel = 0;
        const Bytes message = host.ReadAny(4, subChannel);
        const auto status = ParseStatus(message);
        EXPECT_TRUE(status) << "class " << int(message.empty() ? 0 : message[4]) << " type "
                            << int(message.empty() ? 0 : message[5]);
        EXPECT_EQ(subChannel, 1);
        // On failure this returns a status whose pending count has all bits set, which matches no
        // expected value, so the caller's EXPECT_EQ also fails.
        return status.value_or(WireStatus{0xFFFFFFFF, 0, 0});
    }

    // Nothing but the status answering a GetStatus sent now is on its way on channel 4.
    static WireStatus ExpectOnlyTheStatus(HostMessenger& host)
    {
        // The answer is queued behind anything the camera has already sent on channel 4. Any image
        // message sent earlier therefore arrives first and makes NextStatus fail. This is how the
        // tests show that the camera is holding back.
        host.Send(4, 1, GetStatus());
        return NextStatus(host);
    }

    // The host's side of the next image, which must be image `number` of `size` bytes.
    static ReceivedObject ExpectImage(HostMessenger& host, std::uint32_t number, std::uint64_t size)
    {
        // Acknowledges on 4.1, whichever sub-channel the image travels on.
        const auto image = ReceiveObject(host, 4, 1);
        EXPECT_TRUE(image);
        // An empty object is returned on failure so the caller can go on; the failure is already
        // recorded.
        if (!image)
            return {};
        EXPECT_EQ(image->begin.dataId, number);
        EXPECT_EQ(image->begin.name, SimulatedContent::ImageFileName(number));
        EXPECT_EQ(image->begin.maxSize, size);
        EXPECT_TRUE(image->bytes == ImageBytes(number, size)) << "image " << number;
        return *image;
    }

    SentTransfer LastTransfer() const
    {
        const ActivityRecord record = m_simulator->Record();
        // Works on a copy of the record, and gives a default SentTransfer when no transfer is
        // listed.
        return record.transfers.empty() ? SentTransfer() : record.transfers.back();
    }

    bool WaitForTransfers(std::size_t count) const
    {
        // Waits up to ten seconds on the cumulative count of ended transfers. That count keeps
        // growing after the bounded list drops old entries.
        return m_simulator->WaitFor([count](const ActivityRecord& r) { return r.transfersEnded >= count; }, 10s);
    }
};

TEST_F(ImageTransferTest, ImagesOfAnySizeCarryTheFormulasBytesInBlocksOfAtMostTheBlockSize)
{
    // A block size of 1000 makes small images split into several blocks.
    Start(1000);
    auto host = ConnectImageHost();
    // Each size is paired with the blocks it must arrive in. 0 bytes gives a begin and an end with
    // no block, and 3500 gives three full blocks and the remaining 500.
    const struct {
        std::uint64_t size;
        std::vector<std::uint32_t> blocks;
    } rows[] = {
        {0, {}},
        {1, {1}},
        {1000, {1000}},
        {3500, {1000, 1000, 1000, 500}},
    };
    std::uint32_t number = 0;
    for (const auto& row : rows) {
        // Capture returns the image number, which the begin must carry as its data id. In this
        // test the numbers run 1 to 4 over the rows.
        number = m_simulator->ImageTransfer().Capture(row.size);
        const ReceivedObject image = ExpectImage(*host, number, row.size);
        EXPECT_EQ(image.blockSizes, row.blocks) << row.size;
        // Odd images go on 4.1, even ones on 4.2, each whole on its own.
        const std::uint8_t subChannel = number % 2 == 1 ? 1 : 2;
        EXPECT_EQ(image.subChannel, subChannel) << row.size;
        // An empty image has no blocks, so there is no block sub-channel to check.
        if (!row.blocks.empty()) {
            EXPECT_THAT(image.blockSubChannels, ElementsAre(subChannel)) << row.size;
        }
        EXPECT_EQ(image.begin.dataType, 0u);
        EXPECT_EQ(image.begin.valueAfterSize, 0u);
        EXPECT_EQ(image.begin.senderValue, 0xFFFFFFFFu);
    }

    // A block larger than the host's packets, and the capture of device control, which takes the
    // settings' size; another command captures nothing.
    ImageTransferSettings settings;
    // The 250000-byte image goes in one block. Its message is longer than 65535 bytes, so it
    // crosses several packets, which HostMessenger joins back together.
    settings.blockSize = 300000;
    settings.imageSize = 250000;
    // Image 5 is odd and would go on 4.1 by default. This setting sends it on 4.2.
    settings.subChannels = kSubChannels_Second;
    m_simulator->ImageTransfer().SetSettings(settings);
    auto control = Connect(2, 0);
    control->Send(2, 0, ExecuteCmd(2, 0, 0));
    // Command 1 follows command 2. If it captured anything, a sixth image would follow, and the
    // status check below would fail.
    control->Send(2, 0, ExecuteCmd(1, 0, 0));
    const ReceivedObject image = ExpectImage(*host, number + 1, 250000);
    EXPECT_THAT(image.blockSizes, ElementsAre(250000u));
    EXPECT_EQ(image.subChannel, 2);

    // Five transfers: the four rows plus the capture made by device control.
    ASSERT_TRUE(WaitForTransfers(5));
    EXPECT_EQ(LastTransfer().outcome, kTransferOutcome_Completed);
    EXPECT_EQ(LastTransfer().bytesSent, 250000u);
    // Nothing pending, and a status as the very next message, show that no further image came.
    EXPECT_EQ(ExpectOnlyTheStatus(*host), (WireStatus{0, 0xFFFFF, 1}));
    EXPECT_TRUE(Faults().empty());
}

TEST_F(ImageTransferTest, GoldenBytesOfADataBeginAndADataBlock)
{
    Start();
    auto host = ConnectImageHost();
    // The first capture is image 1, five bytes long.
    m_simulator->ImageTransfer().Capture(5);
    EXPECT_EQ(NextStatus(*host), (WireStatus{1, 0xFFFFF, 1}));
    // Written from the message layouts by hand.
    const Bytes begin = {0x11, 0x22, 0x33, 0x44, 0x02, 0x01, 56, 0, 69, 0, 0, 0, 0, 0, 0, 0, // header, 69 bytes
                         0, 0, 0, 0,                                                    // reserved
                         1, 0, 0, 0,                                                    // data id
                         0, 0, 0, 0, 0, 0, 0, 0,                                        // reserved
                         5, 0, 0, 0, 0, 0, 0, 0,                                        // maximum size
                         0, 0, 0, 0,                                                    // reserved
                         0xFF, 0xFF, 0xFF, 0xFF,                                        // sender's value, unused
                         13, 0, 56, 0,                                                  // name: 13 bytes at 56
                         0, 0, 0, 0,                                                    // reserved
                         'I', 'M', 'G', '_', '0', '0', '0', '1', '.', 'p', 'e', 'l', 'x'};
    const Bytes block = {0x11, 0x22, 0x33, 0x44, 0x02, 0x04, 36, 0, 41, 0, 0, 0, 0, 0, 0, 0, // header, 41 bytes
                         1, 0, 0, 0,                                                    // data id
                         0, 0, 0, 0, 0, 0, 0, 0,                                        // reserved
                         0xFF, 0xFF, 0xFF, 0xFF,                                        // sender's value, unused
                         5, 0, 0, 0,                                                    // block size
                         1, 2, 3, 4, 5};                                                // image 1, shifted by 1
    const Bytes end = {0x11, 0x22, 0x33, 0x44, 0x02, 0x02, 32, 0, 32, 0, 0, 0, 0, 0, 0, 0,
                       1, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0};
    // Image 1 is odd, so all of its messages arrive on 4.1.
    EXPECT_EQ(host->Read(4, 1), begin);
    // Without this acknowledgement the block would never be sent.
    host->Send(4, 1, DataBeginAck(1));
    EXPECT_EQ(host->Read(4, 1), block);
    EXPECT_EQ(host->Read(4, 1), end);
}

TEST_F(ImageTransferTest, TheCameraWaitsForEachAcknowledgement)
{
    Start(1000);
    auto host = ConnectImageHost();
    // 2500 bytes in blocks of 1000: three blocks.
    m_simulator->ImageTransfer().Capture(2500);
    // The status that announces an image leaves before it.
    EXPECT_EQ(NextStatus(*host), (WireStatus{1, 0xFFFFF, 1}));
    std::uint8_t subChannel = 0;
    const auto begin = ParseDataBegin(host->ReadAny(4, subChannel));
    ASSERT_TRUE(begin);
    // A second capture in the middle of a transfer only raises the pending count to 2.
    m_simulator->ImageTransfer().Capture(10);
    EXPECT_EQ(NextStatus(*host), (WireStatus{2, 0xFFFFF, 1}));
    // No block before the DataBeginAck.
    EXPECT_EQ(ExpectOnlyTheStatus(*host), (WireStatus{2, 0xFFFFF, 1}));
    host->Send(4, 1, DataBeginAck(begin->dataId));
    Bytes received;
    Bytes message;
    // Any message other than a block ends the loop, and it must then be the DataEnd.
    while (!(message = host->ReadAny(4, subChannel)).empty() && IsMessage(message, 0x02, 0x04)) {
        const auto block = ParseDataBlock(message);
        ASSERT_TRUE(block);
        received.insert(received.end(), block->bytes.begin(), block->bytes.end());
    }
    ASSERT_TRUE(IsMessage(message, 0x02, 0x02)) << "DataEnd";
    EXPECT_EQ(received, ImageBytes(1, 2500));
    // No next image before the DataEndAck.
    EXPECT_EQ(ExpectOnlyTheStatus(*host), (WireStatus{2, 0xFFFFF, 1}));
    host->Send(4, 1, DataEndAck(begin->dataId));
    // The DataEndAck lowers the pending count to 1 before image 2 starts.
    EXPECT_EQ(NextStatus(*host), (WireStatus{1, 0xFFFFF, 1}));
    // Image 2 is even and goes on 4.2; ExpectImage reads every sub-channel of channel 4.
    ExpectImage(*host, 2, 10);
    EXPECT_EQ(NextStatus(*host), (WireStatus{0, 0xFFFFF, 1}));
    EXPECT_TRUE(Faults().empty());
}

TEST_F(ImageTransferTest, AnAbortOrErrorFromTheHostEndsTheImageAndTheNextFollows)
{
    // Blocks of 100 and a 100000-byte image leave the transfer far from done when the host refuses
    // it.
    Start(100);
    auto host = ConnectImageHost();
    const struct {
        const char* what;
        bool afterABlock;
        bool error;
        EnumTransferOutcome outcome;
    } rows[] = {
        {"DataAbort for the begin", false, false, kTransferOutcome_AbortedByHost},
        {"DataError for the begin", false, true, kTransferOutcome_ErrorFromHost},
        {"DataError after a block", true, true, kTransferOutcome_ErrorFromHost},
    };
    for (const auto& row : rows) {
        // Each row captures two images: one to refuse and a small one that must then arrive whole.
        const std::uint32_t refused = m_simulator->ImageTransfer().Capture(100000);
        const std::uint32_t next = m_simulator->ImageTransfer().Capture(300);
        std::uint8_t subChannel = 0;
        Bytes message;
        // Skips statuses until the begin arrives.
        while (!(message = host->ReadAny(4, subChannel)).empty() && !IsMessage(message, 0x02, 0x01)) {
        }
        const auto begin = ParseDataBegin(message);
        ASSERT_TRUE(begin) << row.what;
        ASSERT_EQ(begin->dataId, refused) << row.what;
        if (row.afterABlock) {
            host->Send(4, 1, DataBeginAck(refused));
            // Statuses may still come in between; the first message that is not a status must be a
            // block.
            while (IsMessage(message = host->ReadAny(4, subChannel), 0x68, 0x81)) {
            }
            ASSERT_TRUE(ParseDataBlock(message)) << row.what;
        }
        host->Send(4, 1, row.error ? DataError(0x02000004, 0x02, 0x04, refused, "no room") : DataAbort(refused));
        // What was already on its way of the refused image, then the next one whole.
        const auto image = ReceiveObject(*host, 4, 1, refused);
        ASSERT_TRUE(image) << row.what;
        EXPECT_EQ(image->begin.dataId, next) << row.what;
        EXPECT_EQ(image->bytes, ImageBytes(next, 300)) << row.what;

        // Relies on image numbers starting at 1, with exactly one ended transfer per image, so
        // `next` ended transfers means the small image is done.
        ASSERT_TRUE(WaitForTransfers(next));
        const ActivityRecord record = m_simulator->Record();
        // The refused image's transfer is the one before the last.
        const SentTransfer& transfer = record.transfers[record.transfers.size() - 2];
        EXPECT_EQ(transfer.dataId, refused) << row.what;
        EXPECT_EQ(transfer.outcome, row.outcome) << row.what;
        EXPECT_EQ(transfer.hostErrorId, row.error ? 0x02000004u : 0u) << row.what;
        // bytesSent is zero only when the host refuses before acknowledging the begin.
        EXPECT_EQ(transfer.bytesSent == 0, !row.afterABlock) << row.what;
        EXPECT_EQ(ExpectOnlyTheStatus(*host), (WireStatus{0, 0xFFFFF, 1})) << row.what;
    }
    EXPECT_TRUE(Faults().empty());
}

TEST_F(ImageTransferTest, AnAcknowledgementThatFitsNoTransferIsAnsweredWithDataError)
{
    Start();
    auto host = ConnectImageHost();
    // Data id 77 names no transfer, and the error comes back on 4.1.
    host->Send(4, 1, DataBeginAck(77));
    auto error = ParseDataError(host->Read(4, 1));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorId, 0x02000003u);
    EXPECT_EQ(error->dataId, 77u);
    // The cause type is 0x81, the type of the DataBeginAck that caused the error.
    EXPECT_EQ(error->causeType, 0x81);

    m_simulator->ImageTransfer().Capture(10);
    EXPECT_EQ(NextStatus(*host), (WireStatus{1, 0xFFFFF, 1}));
    const auto begin = ParseDataBegin(host->Read(4, 1));
    ASSERT_TRUE(begin);
    host->Send(4, 1, DataBeginAck(begin->dataId));
    // The duplicate arrives after the first acknowledgement has already started the transfer.
    host->Send(4, 1, DataBeginAck(begin->dataId));
    // The block and the end, and the answer to the second acknowledgement somewhere among them.
    std::vector<Bytes> messages;
    // Three messages arrive: the block, the end and the error, in no fixed order.
    for (int i = 0; i < 3; ++i)
        messages.push_back(host->Read(4, 1));
    const auto errorAt = std::find_if(messages.begin(), messages.end(),
                                      [](const Bytes& m) { return IsMessage(m, 0x02, 0xFF); });
    ASSERT_NE(errorAt, messages.end());
    error = ParseDataError(*errorAt);
    messages.erase(errorAt);
    // Once the error is removed, the block and the end must still be in that order.
    EXPECT_TRUE(ParseDataBlock(messages[0]));
    EXPECT_TRUE(IsMessage(messages[1], 0x02, 0x02));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorId, 0x02000002u);
    EXPECT_EQ(error->dataId, begin->dataId);
    host->Send(4, 1, DataEndAck(begin->dataId));
    EXPECT_EQ(NextStatus(*host), (WireStatus{0, 0xFFFFF, 1}));
    // Both unexpected acknowledgements are logged as faults, in the order they came.
    EXPECT_THAT(Faults(), ElementsAre(HasSubstr("DataBeginAck for data id 77, which the camera is not sending"),
                                      HasSubstr("DataBeginAck for data id 1, which does not wait for it")));
}

TEST_F(ImageTransferTest, TheStatusFollowsChangesAndAnswersEachHostWithItsOwn)
{
    Start();
    auto host = Connect(4, 1);
    ASSERT_TRUE(host->Open(4, 2));
    // With only the two sub-channels open and nothing enabled, the camera sends a status only when
    // asked.
    host->Send(4, 1, GetStatus());
    EXPECT_EQ(NextStatus(*host), (WireStatus{0, 0, 0}));
    host->Send(4, 1, EnableTransfer(1));
    EXPECT_EQ(NextStatus(*host), (WireStatus{0, 0, 1}));
    // Repeated values change nothing, so nothing is sent.
    host->Send(4, 1, EnableTransfer(1));
    // Storage 0 is the same as the current grant.
    host->Send(4, 1, SetHostStorageSize(0));
    EXPECT_EQ(ExpectOnlyTheStatus(*host), (WireStatus{0, 0, 1}));

    // Without a storage grant the image stays pending.
    m_simulator->ImageTransfer().Capture(1);
    // The pending count rises to 1 while no grant allows sending.
    EXPECT_EQ(NextStatus(*host), (WireStatus{1, 0, 1}));
    auto other = Connect(4, 1);
    other->Send(4, 1, GetStatus());
    // The second host sees the camera's pending count, but its own settings: transfer not enabled
    // and no grant.
    EXPECT_EQ(NextStatus(*other), (WireStatus{1, 0, 0}));
    // One MiB is enough for a one-byte image.
    host->Send(4, 1, SetHostStorageSize(1));
    EXPECT_EQ(NextStatus(*host), (WireStatus{1, 1, 1}));
    ExpectImage(*host, 1, 1);
    EXPECT_EQ(NextStatus(*host), (WireStatus{0, 1, 1}));
    // The second host is also told when the pending count changes.
    EXPECT_EQ(NextStatus(*other), (WireStatus{0, 0, 0}));

    // Disabled, the camera keeps its images.
    host->Send(4, 1, EnableTransfer(0));
    // The grant of 1 is kept while transfer is disabled.
    EXPECT_EQ(NextStatus(*host), (WireStatus{0, 1, 0}));
    m_simulator->ImageTransfer().Capture(1);
    EXPECT_EQ(NextStatus(*host), (WireStatus{1, 1, 0}));
    // While transfer is disabled, no message is sent for the pending image.
    EXPECT_EQ(ExpectOnlyTheStatus(*host), (WireStatus{1, 1, 0}));
    EXPECT_TRUE(Faults().empty());
}

TEST_F(ImageTransferTest, ImagesWaitForAStorageGrantTheyFitAndForAHostThatEnabledTransfer)
{
    Start();
    // The grant is 1 MiB, and the first image is one byte larger than 1 MiB.
    auto host = ConnectImageHost(1);
    m_simulator->ImageTransfer().Capture(1024 * 1024 + 1);
    m_simulator->ImageTransfer().Capture(10);
    EXPECT_EQ(NextStatus(*host), (WireStatus{1, 1, 1}));
    EXPECT_EQ(NextStatus(*host), (WireStatus{2, 1, 1}));
    // The oldest image does not fit, and the newer one waits behind it.
    EXPECT_EQ(ExpectOnlyTheStatus(*host), (WireStatus{2, 1, 1}));

    // A host whose channel closes is forgotten, and its settings with it.
    host->Link().Send(CloseRequest(4, 1));
    ASSERT_TRUE(host->Open(4, 1));
    host->Send(4, 1, SetHostStorageSize(2));
    // The reopened channel is a new host: it has the storage it just granted, but transfer is not
    // enabled.
    EXPECT_EQ(NextStatus(*host), (WireStatus{2, 2, 0}));
    EXPECT_EQ(ExpectOnlyTheStatus(*host), (WireStatus{2, 2, 0}));
    host->Send(4, 1, EnableTransfer(1));
    EXPECT_EQ(NextStatus(*host), (WireStatus{2, 2, 1}));
    // Images go in the order they were captured. The large one goes first now that 2 MiB holds it.
    ExpectImage(*host, 1, 1024 * 1024 + 1);
    EXPECT_EQ(NextStatus(*host), (WireStatus{1, 2, 1}));
    ExpectImage(*host, 2, 10);
    EXPECT_EQ(NextStatus(*host), (WireStatus{0, 2, 1}));
}

TEST_F(ImageTransferTest, AnImageWhoseChannelClosesIsGivenUp)
{
    Start(1000);
    auto host = ConnectImageHost();
    m_simulator->ImageTransfer().Capture(5000);
    EXPECT_EQ(NextStatus(*host), (WireStatus{1, 0xFFFFF, 1}));
    // Image 1 is odd, so its begin comes on 4.1.
    ASSERT_TRUE(ParseDataBegin(host->Read(4, 1)));
    // The close comes after the begin and before its acknowledgement.
    host->Link().Send(CloseRequest(4, 1));
    ASSERT_TRUE(WaitForTransfers(1));
    EXPECT_EQ(LastTransfer().outcome, kTransferOutcome_LinkLost);
    // The broken image is not kept pending for another host.
    EXPECT_EQ(m_simulator->ImageTransfer().PendingImages(), 0u);
}

TEST_F(ImageTransferTest, AHostThatClosesEitherSubChannelIsForgottenAndTheNextImageWaitsForAnother)
{
    Start(1000);
    // Round 1 closes 4.1 and round 2 closes 4.2; the settings route the first image onto the
    // sub-channel that gets closed.
    for (const std::uint8_t closed : {1, 2}) {
        SCOPED_TRACE(int(closed));
        // Starts from the current settings, so the block size of 1000 set by Start is kept.
        ImageTransferSettings settings = m_simulator->ImageTransfer().Settings();
        settings.subChannels = closed == 1 ? kSubChannels_First : kSubChannels_Second;
        m_simulator->ImageTransfer().SetSettings(settings);
        auto host = ConnectImageHost();
        // Two captures: the close breaks the first, and the second must go to a fresh host.
        const std::uint32_t number = m_simulator->ImageTransfer().Capture(5000);
        m_simulator->ImageTransfer().Capture(5000);
        std::uint8_t subChannel = 0;
        Bytes begin;
        while (!(begin = host->ReadAny(4, subChannel)).empty() && !ParseDataBegin(begin)) {
        }
        ASSERT_EQ(subChannel, closed);
        host->Link().Send(CloseRequest(4, closed));
        // Image numbers match the count of ended transfers here.
        ASSERT_TRUE(WaitForTransfers(number));
        EXPECT_EQ(LastTransfer().outcome, kTransferOutcome_LinkLost);
        // The host closing its channels is gone at once: the next image goes to the next host
        // that enables transfer.
        auto fresh = ConnectImageHost();
        ExpectImage(*fresh, number + 1, 5000);
        ASSERT_TRUE(WaitForTransfers(number + 1));
        // Closes the remaining sub-channels of both hosts, so the next round starts with no host.
        host->Link().Send(CloseRequest(4, closed == 1 ? 2 : 1));
        fresh->Link().Send(CloseRequest(4, 2));
        fresh->Link().Send(CloseRequest(4, 1));
        // Both hosts are forgotten before the next round's images look for one: each round's four
        // closes are in the record once the camera has handled them.
        ASSERT_TRUE(m_simulator->WaitFor(
            [closed](const ActivityRecord& record) {
                // Counts close requests over the whole record: round 1 needs 4 and round 2 needs
                // 8.
                return record.PacketsOfType(kPacketType_CloseRequest, 4, 1).size() +
                           record.PacketsOfType(kPacketType_CloseRequest, 4, 2).size() >=
                       4u * closed;
            },
            10s));
    }
    EXPECT_TRUE(Faults().empty());
}

// The host's view of a transfer that a fault breaks off: the object's bytes that came in blocks
// before the message that ended them, and that message (empty when none came before the link
// ended or fell silent).
struct BrokenTransfer {
    std::optional<BeginFields> begin;
    std::uint8_t subChannel = 0;
    std::set<std::uint8_t> blockSubChannels;
    Bytes bytes;
    Bytes last;
    std::uint8_t lastSubChannel = 0;
    // Set only when the last message is a block that the host must refuse.
    std::optional<BlockFields> badBlock;
};

// Skips messages of other classes until the first class-0x02 message, which must be the begin, and
// acknowledges it on 4.1. Statuses are then skipped. A valid block within maxSize is gathered.
// Anything else, or silence lasting `silence`, ends the loop with that message, or an empty one,
// in last.
BrokenTransfer ReceiveUntilBroken(HostMessenger& host, std::chrono::milliseconds silence)
{
    BrokenTransfer transfer;
    Bytes first;
    while (!(first = host.ReadAny(4, transfer.subChannel)).empty() && first[4] != 0x02) {
    }
    transfer.begin = ParseDataBegin(first);
    if (!transfer.begin)
        return transfer;
    host.Send(4, 1, DataBeginAck(transfer.begin->dataId));
    for (;;) {
        std::uint8_t& subChannel = transfer.lastSubChannel;
        // Each read waits at most `silence`; the stall tests keep it short so that silence is
        // noticed quickly.
        transfer.last = host.ReadAny(4, subChannel, silence);
        if (IsMessage(transfer.last, 0x68, 0x81))
            continue;
        if (!IsMessage(transfer.last, 0x02, 0x04))
            return transfer;
        const auto block = ParseDataBlock(transfer.last);
        // Checks the size the block claims against maxSize, not the bytes it carries. A block that
        // cannot be parsed also counts as bad.
        if (!block || transfer.bytes.size() + block->blockSize > transfer.begin->maxSize) {
            // A block the host must refuse: what it claims, as far as its message carries it.
            transfer.badBlock = BlockFields{Get32(transfer.last, 16), Get32(transfer.last, 32),
                                            Bytes(transfer.last.begin() + 36, transfer.last.end())};
            return transfer;
        }
        transfer.blockSubChannels.insert(subChannel);
        transfer.bytes.insert(transfer.bytes.end(), block->bytes.begin(), block->bytes.end());
    }
}

TEST_F(ImageTransferTest, ScriptedFaultsBreakTheNextImageAfterTheirBytes)
{
    Start(1000);
    // 4500 bytes in blocks of 1000: four full blocks and one of 500.
    const std::uint64_t size = 4500;
    auto host = ConnectImageHost();
    {
        SCOPED_TRACE("the camera aborts, or reports an error, and goes on with the next image");
        // The abort comes after 2500 bytes; the error comes after 0 bytes, right after the begin's
        // acknowledgement.
        for (const TransferFault& fault : {TransferFault::Abort(2500), TransferFault::Error(0, 0x02000042, "sensor")}) {
            m_simulator->ImageTransfer().ScheduleFault(fault);
            const std::uint32_t number = m_simulator->ImageTransfer().Capture(size);
            // The pending count is 1 before the break and 0 after it.
            EXPECT_EQ(NextStatus(*host).pending, 1u);
            const BrokenTransfer broken = ReceiveUntilBroken(*host, 5s);
            ASSERT_TRUE(broken.begin);
            EXPECT_EQ(broken.bytes, ImageBytes(number, fault.afterBytes));
            if (fault.kind == kTransferFault_Abort) {
                EXPECT_EQ(broken.last, DataAbort(number));
            } else {
                // The camera's error names a DataBlock, class 0x02 and type 0x04, as its cause.
                EXPECT_EQ(broken.last, DataError(0x02000042, 0x02, 0x04, number, "sensor"));
            }
            EXPECT_EQ(NextStatus(*host).pending, 0u);
            EXPECT_EQ(LastTransfer().outcome, kTransferOutcome_EndedByCamera);
            EXPECT_EQ(LastTransfer().fault, fault.kind);
        }
        // The fault was for one image only.
        ExpectImage(*host, m_simulator->ImageTransfer().Capture(size), size);
    }
    {
        SCOPED_TRACE("a stall waits for the host's abort");
        // After 3000 bytes the camera stops sending but keeps the image.
        m_simulator->ImageTransfer().ScheduleFault(TransferFault::Stall(3000));
        const std::uint32_t number = m_simulator->ImageTransfer().Capture(size);
        // 300 ms without a message is taken to be the stall.
        const BrokenTransfer broken = ReceiveUntilBroken(*host, 300ms);
        EXPECT_TRUE(broken.last.empty()) << "silence after the stall";
        EXPECT_EQ(broken.bytes, ImageBytes(number, 3000));
        // The status still answers during a stall, and the image still counts as pending.
        EXPECT_EQ(ExpectOnlyTheStatus(*host).pending, 1u);
        host->Send(4, 1, DataAbort(number));
        EXPECT_EQ(NextStatus(*host).pending, 0u);
        EXPECT_EQ(LastTransfer().outcome, kTransferOutcome_AbortedByHost);
        EXPECT_EQ(LastTransfer().bytesSent, 3000u);
    }
    {
        SCOPED_TRACE("an oversize block waits for the host's error");
        // After 2000 bytes, a block claims one byte more than remains: 4500 - 2000 + 1 = 2501.
        m_simulator->ImageTransfer().ScheduleFault(TransferFault::OversizeBlock(2000));
        const std::uint32_t number = m_simulator->ImageTransfer().Capture(size);
        const BrokenTransfer broken = ReceiveUntilBroken(*host, 5s);
        ASSERT_TRUE(broken.badBlock);
        EXPECT_EQ(broken.bytes, ImageBytes(number, 2000));
        EXPECT_EQ(broken.badBlock->blockSize, size - 2000 + 1) << "one byte beyond the maximum";
        Bytes expected = ImageBytes(number, size);
        // The oversize block carries the remaining 2500 image bytes plus one extra zero byte.
        expected.push_back(0);
        EXPECT_EQ(broken.badBlock->bytes, Bytes(expected.begin() + 2000, expected.end()));
        host->Send(4, 1, DataError(0x02000004, 0x02, 0x04, number, ""));
        // The abort follows the error. The recorded outcome is still the error, which was sent
        // first.
        host->Send(4, 1, DataAbort(number));
        EXPECT_EQ(NextStatus(*host).pending, 0u);
        EXPECT_EQ(LastTransfer().outcome, kTransferOutcome_ErrorFromHost);
        EXPECT_EQ(LastTransfer().hostErrorId, 0x02000004u);
    }
    {
        SCOPED_TRACE("the blocks cross to the other sub-channel");
        m_simulator->ImageTransfer().ScheduleFault(TransferFault::CrossSubChannel());
        const std::uint32_t number = m_simulator->ImageTransfer().Capture(size);
        // ReceiveObject still succeeds; only the sub-channel of the blocks is different.
        const auto image = ReceiveObject(*host, 4, 1);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->bytes, ImageBytes(number, size));
        const std::uint8_t own = number % 2 == 1 ? 1 : 2;
        EXPECT_EQ(image->subChannel, own);
        // Every block arrives on the sub-channel other than the begin's.
        EXPECT_THAT(image->blockSubChannels, ElementsAre(own == 1 ? 2 : 1));
    }
    {
        SCOPED_TRACE("a malformed block waits until the host closes the channels");
        // After 1000 good bytes, a block claims 1001 bytes but carries only the next 1000 image
        // bytes, so ParseDataBlock rejects it.
        m_simulator->ImageTransfer().ScheduleFault(TransferFault::MalformedBlock(1000));
        const std::uint32_t number = m_simulator->ImageTransfer().Capture(size);
        const BrokenTransfer broken = ReceiveUntilBroken(*host, 5s);
        ASSERT_TRUE(broken.badBlock);
        EXPECT_EQ(broken.bytes, ImageBytes(number, 1000));
        EXPECT_EQ(broken.badBlock->blockSize, 1001u);
        const Bytes image = ImageBytes(number, 2000);
        EXPECT_EQ(broken.badBlock->bytes, Bytes(image.begin() + 1000, image.end()));
        // The camera keeps waiting until both channels close, which ends the transfer as link
        // lost.
        host->Link().Send(CloseRequest(4, 2));
        host->Link().Send(CloseRequest(4, 1));
        ASSERT_TRUE(WaitForTransfers(number));
        EXPECT_EQ(LastTransfer().outcome, kTransferOutcome_LinkLost);
    }
    {
        SCOPED_TRACE("a stall halfway through a block waits until the host closes the channels");
        // The first host's channels are closed: a new one takes the images.
        auto fresh = ConnectImageHost();
        m_simulator->ImageTransfer().ScheduleFault(TransferFault::StallInBlock(1000));
        const std::uint32_t number = m_simulator->ImageTransfer().Capture(size);
        // After the first block, half of the next one, 500 bytes, goes out and never becomes a
        // whole message: 1000 + 500 = 1500 bytes sent.
        const BrokenTransfer broken = ReceiveUntilBroken(*fresh, 300ms);
        EXPECT_TRUE(broken.last.empty()) << "the block never comes whole";
        EXPECT_EQ(broken.bytes, ImageBytes(number, 1000));
        fresh->Link().Send(CloseRequest(4, 2));
        fresh->Link().Send(CloseRequest(4, 1));
        ASSERT_TRUE(WaitForTransfers(number));
        EXPECT_EQ(LastTransfer().outcome, kTransferOutcome_LinkLost);
        EXPECT_EQ(LastTransfer().bytesSent, 1500u) << "half of the block";
    }
    EXPECT_TRUE(Faults().empty());
}

TEST_F(ImageTransferTest, AnEndThatNeverReachesTheHostLeavesTheCameraWaitingForItsAcknowledgement)
{
    Start(1000);
    const std::uint64_t size = 2500;
    auto host = ConnectImageHost();
    {
        SCOPED_TRACE("the end names another data id");
        // The DataEnd carries id 65536 instead of the image's id, so the host does not acknowledge
        // it.
        m_simulator->ImageTransfer().ScheduleFault(TransferFault::WrongEndId(65536));
        const std::uint32_t number = m_simulator->ImageTransfer().Capture(size);
        const BrokenTransfer broken = ReceiveUntilBroken(*host, 5s);
        EXPECT_EQ(broken.bytes, ImageBytes(number, size));
        // The helper's DataEnd must match the camera's bytes exactly.
        EXPECT_EQ(broken.last, DataEnd(65536, size));
        EXPECT_EQ(ExpectOnlyTheStatus(*host).pending, 1u) << "the image waits for its DataEndAck";
        // An abort with the image's real id releases it.
        host->Send(4, 1, DataAbort(number));
        EXPECT_EQ(NextStatus(*host).pending, 0u);
        EXPECT_EQ(LastTransfer().outcome, kTransferOutcome_AbortedByHost);
    }
    {
        SCOPED_TRACE("the blocks and the end go on a sub-channel the host has not opened");
        // HostMessenger files Data packets by the channel bytes in each packet, so messages on the
        // unopened 4.3 still reach ReadAny.
        m_simulator->ImageTransfer().ScheduleFault(TransferFault::UnknownSubChannel());
        const std::uint32_t number = m_simulator->ImageTransfer().Capture(size);
        const BrokenTransfer broken = ReceiveUntilBroken(*host, 5s);
        EXPECT_EQ(broken.subChannel, number % 2 == 1 ? 1 : 2) << "the begin on the image's own sub-channel";
        EXPECT_EQ(broken.bytes, ImageBytes(number, size));
        EXPECT_THAT(broken.blockSubChannels, ElementsAre(3));
        EXPECT_EQ(broken.last, DataEnd(number, size));
        EXPECT_EQ(broken.lastSubChannel, 3);
        EXPECT_EQ(ExpectOnlyTheStatus(*host).pending, 1u) << "the image waits for its DataEndAck";
        // An acknowledgement with the right id on 4.1 completes the image, even though its blocks
        // came on 4.3.
        host->Send(4, 1, DataEndAck(number));
        EXPECT_EQ(NextStatus(*host).pending, 0u);
        EXPECT_EQ(LastTransfer().outcome, kTransferOutcome_Completed);
    }
    EXPECT_TRUE(Faults().empty());
}

TEST_F(ImageTransferTest, ABeginThatNeverReachesTheHostLeavesTheCameraWaitingForItsAcknowledgement)
{
    Start(1000);
    const std::uint64_t size = 2500;
    auto host = ConnectImageHost();
    struct Row {
        const char* what;
        TransferFault fault;
        // What the begin carries, and where it goes (0: the image's own sub-channel and id).
        std::uint8_t messageClass;
        std::uint8_t messageType;
        std::uint8_t subChannel;
        std::uint32_t dataId;
    };
    const Row rows[] = {
        {"a damaged class", TransferFault::DamagedBegin(0x12, 0x01), 0x12, 0x01, 0, 0},
        {"a damaged type", TransferFault::DamagedBegin(0x02, 0x11), 0x02, 0x11, 0, 0},
        {"a sub-channel the host has not opened", TransferFault::BeginOnUnknownSubChannel(), 0x02, 0x01, 3, 0},
        {"another data id", TransferFault::WrongBeginId(65536), 0x02, 0x01, 0, 65536},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        m_simulator->ImageTransfer().ScheduleFault(row.fault);
        const std::uint32_t number = m_simulator->ImageTransfer().Capture(size);
        EXPECT_EQ(NextStatus(*host).pending, 1u);
        std::uint8_t subChannel = 0;
        const Bytes begin = host->ReadAny(4, subChannel);
        // Whatever the damage, the begin is 56 header bytes plus the file name.
        ASSERT_EQ(begin.size(), 56u + SimulatedContent::ImageFileName(number).size());
        // Read as a little-endian word, the bytes 11 22 33 44 give 0x44332211.
        EXPECT_EQ(Get32(begin, 0), 0x44332211u) << "the message magic";
        EXPECT_EQ(begin[4], row.messageClass);
        EXPECT_EQ(begin[5], row.messageType);
        // A row value of 0 means the image's own sub-channel, chosen by parity, and the image's
        // own id.
        EXPECT_EQ(subChannel, row.subChannel != 0 ? row.subChannel : (number % 2 == 1 ? 1 : 2));
        EXPECT_EQ(Get32(begin, 20), row.dataId != 0 ? row.dataId : number);
        if (row.dataId != 0) {
            // A host that takes the begin as it is acknowledges the other id, and later aborts it.
            host->Send(4, 1, DataBeginAck(row.dataId));
            host->Send(4, 1, DataAbort(row.dataId));
        }
        EXPECT_EQ(ExpectOnlyTheStatus(*host).pending, 1u) << "the image waits for its DataBeginAck";

        // Its own acknowledgement lets the image go.
        host->Send(4, 1, DataBeginAck(number));
        Bytes bytes;
        Bytes message;
        // Gathers blocks until DataEnd; messages that do not parse as blocks, such as statuses,
        // are skipped.
        while (!(message = host->ReadAny(4, subChannel)).empty() && !IsMessage(message, 0x02, 0x02)) {
            if (const auto block = ParseDataBlock(message))
                bytes.insert(bytes.end(), block->bytes.begin(), block->bytes.end());
        }
        EXPECT_EQ(message, DataEnd(number, size));
        EXPECT_EQ(bytes, ImageBytes(number, size));
        host->Send(4, 1, DataEndAck(number));
        EXPECT_EQ(NextStatus(*host).pending, 0u);
        EXPECT_EQ(LastTransfer().outcome, kTransferOutcome_Completed);
        EXPECT_EQ(LastTransfer().fault, row.fault.kind);
    }
    EXPECT_TRUE(Faults().empty()) << "the other id's acknowledgement is not the host's fault";
}

TEST_F(ImageTransferTest, ADroppedLinkEndsInTheMiddleOfAnImage)
{
    Start(1000);
    // Runs once for a clean close and once for a reset.
    for (const EnumDropMode mode : {kDropMode_Fin, kDropMode_Rst}) {
        // Each mode gets a new TCP host, since the dropped link cannot be used again.
        auto host = std::make_unique<HostMessenger>(std::make_unique<TcpHostLink>(m_port));
        ASSERT_TRUE(host->Open(4, 1));
        ASSERT_TRUE(host->Open(4, 2));
        host->Send(4, 1, EnableTransfer(1));
        host->Send(4, 1, SetHostStorageSize(100));
        // The link drops after 2000 bytes have been sent.
        m_simulator->ImageTransfer().ScheduleFault(TransferFault::DropLink(2000, mode));
        const std::uint32_t number = m_simulator->ImageTransfer().Capture(4500);
        const BrokenTransfer broken = ReceiveUntilBroken(*host, 5s);
        ASSERT_TRUE(broken.begin) << mode;
        EXPECT_TRUE(broken.last.empty()) << mode;
        // Only a clean close surely delivers every byte sent; a TCP reset may throw away data
        // still in flight.
        if (mode == kDropMode_Fin) {
            EXPECT_EQ(broken.bytes, ImageBytes(number, 2000));
        }
        // The link must end rather than time out.
        EXPECT_NE(static_cast<TcpHostLink&>(host->Link()).WaitForLinkEnd(), kLinkEnd_Timeout) << mode;
        ASSERT_TRUE(WaitForTransfers(number));
        // A dropped link counts as ended by the camera, while the earlier tests' host closes count
        // as link lost.
        EXPECT_EQ(LastTransfer().outcome, kTransferOutcome_EndedByCamera);
        EXPECT_EQ(LastTransfer().bytesSent, 2000u);
    }
    // One ended connection per mode.
    EXPECT_EQ(m_simulator->Record().connectionsEnded.size(), 2u);
}

TEST_F(ImageTransferTest, TheRecordKeepsNoStreamOfAcknowledgementsAndABoundedListOfTransfers)
{
    Start();
    auto host = ConnectImageHost();
    // With transfer messages not recorded, acknowledgements are counted but not kept.
    m_simulator->SetRecordTransferMessages(false);
    // Ten more empty images than the record keeps.
    const std::size_t images = ActivityRecord::kTransfersKept + 10;
    for (std::size_t i = 0; i < images; ++i)
        m_simulator->ImageTransfer().Capture(0);
    for (std::size_t i = 1; i <= images; ++i)
        ASSERT_TRUE(ReceiveObject(*host, 4, 1)) << i;
    ASSERT_TRUE(WaitForTransfers(images));
    const ActivityRecord record = m_simulator->Record();
    EXPECT_EQ(record.transfersEnded, images);
    ASSERT_EQ(record.transfers.size(), ActivityRecord::kTransfersKept);
    // The oldest ten transfers drop off the front, so the first one kept has data id 11.
    EXPECT_EQ(record.transfers.front().dataId, 11u);
    EXPECT_EQ(record.transfers.back().dataId, images);
    EXPECT_TRUE(record.MessagesOf(0x02, 0x81).empty());
    // Two acknowledgements per image are counted, beside the two settings.
    EXPECT_EQ(record.messagesReceived, 2 + 2 * images);
    // Messages of other classes are still kept in the record: exactly one of class 0x68, type
    // 0x02.
    EXPECT_EQ(record.MessagesOf(0x68, 0x02).size(), 1u);
}

} // namespace
