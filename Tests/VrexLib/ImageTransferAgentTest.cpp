// The image-transfer agent end to end against the simulated camera's image transfer on 4.1 and
// 4.2: start, link-up and stop of its threads; captured images of every size arriving intact with
// their progress, also to a chunk receiver, and past a receiver that throws; every pool buffer
// back on every path the camera can take (abort, error, a block too large or malformed, blocks on
// the other sub-channel, a stall, a lost link), also when a client keeps an image after the agent
// and the camera are gone; an image whose end never comes ended once the camera's time-out has
// passed without a word of it, and not while the host holds it back; a camera that keeps back
// its images for a reason the host gave left alone, and its link reset once the reason has gone
// and nothing has begun for as long.

#include "QuonTestLogCapture.h"
#include "QuonUniversalProgressTask.h"
#include "SimulatedCameraLink.h"
#include "SimulatedContent.h"
#include "TransferSilenceBounds.h"
#include "VrexImageTransferAgent.h"
#include "VrexImageTransferMessages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>

namespace Quon {
namespace Test {
namespace {

using Simulator::TransferFault;
namespace Content = Simulator::SimulatedContent;

const std::uint64_t MiB = 0x100000;
const std::uint8_t kEnableTransfer = 0x02;

// A camera whose OpenReplies give `timeoutMs` as the channels' time-out.
Simulator::SimulatorConfig WithChannelTimeout(std::uint32_t timeoutMs)
{
    Simulator::SimulatorConfig config;
    config.timeoutMs = timeoutMs;
    return config;
}

// A message of the image-transfer class whose header claims 8 bytes, fewer than a common header
// has: the host cannot find the next message on the channel and opens the channels again.
const std::vector<std::uint8_t> kMalformedMessage = {0x11, 0x22, 0x33, 0x44, 0x68, 0x81, 8, 0,
                                                     16,   0,    0,    0,    0,    0,    0, 0};

// The first byte where `size` bytes at `data` differ from image `number`, or -1.
std::int64_t FirstWrongByte(const unsigned char* data, std::uint64_t size, std::uint32_t number)
{
    for (std::uint64_t i = 0; i < size; ++i) {
        if (data[i] != Content::ImageByte(number, i))
            return static_cast<std::int64_t>(i);
    }
    return -1;
}

// What the agent hands on, checked against the camera's content as it arrives. Packages are kept
// (with their buffers) only when the test asks for it: the agent has two buffers, and a third
// image waits until one comes back.
class ImageCollector {
public:
    struct Image {
        std::uint32_t id;
        std::wstring name;
        std::uint64_t size;
        std::int64_t firstWrongByte;
    };
    struct Progress {
        std::uint32_t task;
        std::uint64_t current;
        std::uint64_t total;
        bool completed;
    };

    void KeepPackages() { m_keep = true; }

    void OnPackage(Vrex::ImageReceivePackage& package)
    {
        const Image image{package.imageId, package.fileName.GetString(), package.size,
                          FirstWrongByte(package.buffer.GetData(), package.size, package.imageId)};
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_images.push_back(image);
        m_deliveredIds.push_back(image.id);
        if (m_keep)
            m_kept.push_back(package);
        m_changed.notify_all();
    }
    void OnProgress(const Universal::ProgressTask& task)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_progress.push_back({task.GetId(), task.GetCurrent(), task.GetTotal(), task.IsCompleted()});
        m_changed.notify_all();
    }
    bool WaitForImages(std::size_t count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_images.size() >= count; });
    }
    // Until image `id` has been handed on.
    bool WaitForDelivery(std::uint32_t id)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(30), [&] {
            return std::find(m_deliveredIds.begin(), m_deliveredIds.end(), id) != m_deliveredIds.end();
        });
    }
    bool WaitForCompletedTasks(std::size_t count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(30), [&] {
            std::size_t completed = 0;
            for (const Progress& report : m_progress)
                completed += report.completed ? 1 : 0;
            return completed >= count;
        });
    }
    // Every image handed on so far, also those taken.
    std::vector<std::uint32_t> DeliveredIds()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_deliveredIds;
    }
    std::vector<Image> TakeImages()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return std::move(m_images);
    }
    std::vector<Vrex::ImageReceivePackage> TakeKept()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return std::move(m_kept);
    }
    std::vector<Progress> ProgressReports()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_progress;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_keep = false;
    std::vector<Image> m_images;
    std::vector<std::uint32_t> m_deliveredIds;
    std::vector<Vrex::ImageReceivePackage> m_kept;
    std::vector<Progress> m_progress;
};

void ExpectImage(const ImageCollector::Image& image, std::uint32_t number, std::uint64_t size)
{
    SCOPED_TRACE(testing::Message() << "image " << number);
    EXPECT_EQ(number, image.id);
    const std::string name = Content::ImageFileName(number);
    EXPECT_EQ(std::wstring(name.begin(), name.end()), image.name);
    EXPECT_EQ(size, image.size);
    EXPECT_EQ(-1, image.firstWrongByte);
}

class ImageTransferAgentTest : public testing::Test {
protected:
    ImageTransferAgentTest() { Open(); }
    ~ImageTransferAgentTest() override
    {
        if (m_agent && m_link)
            StopAgent();
        m_agent.reset();
        if (m_link) {
            // The camera saw nothing wrong in what the host sent.
            EXPECT_EQ(std::vector<std::string>(), m_link->Camera().Record().faults);
            m_link.reset();
        }
    }

    // A camera and a running agent with transfer enabled and storage granted; `script` sets the
    // camera's behaviour before the agent starts.
    void Open(const std::function<void(Simulator::CameraSimulator&)>& script = nullptr,
              const Simulator::SimulatorConfig& config = Simulator::SimulatorConfig())
    {
        m_agent.reset();
        m_link.reset(new SimulatedCameraLink(config));
        ASSERT_TRUE(m_link->Connect());
        if (script)
            script(m_link->Camera());
        m_agent.reset(new Vrex::ImageTransferAgent(std::make_shared<Vrex::Allocator>(), m_link->Transport(),
                                                   m_link->Transport()));
        m_agent->SetImageReceiver([this](Vrex::ImageReceivePackage& package) { m_images.OnPackage(package); });
        m_agent->SetProgressReceiver([this](const Universal::ProgressTask& task) { m_images.OnProgress(task); });
        m_agent->SetHostStorageSize(1024);
        m_agent->EnableTransfer(true);
        m_agent->Start();
        ASSERT_TRUE(m_agent->IsRunning());
    }

    Simulator::ImageTransferService& Camera() { return m_link->Camera().ImageTransfer(); }

    // Waits until the camera has been asked to enable transfer `count` times: once per link-up.
    bool WaitForEnables(std::size_t count)
    {
        return m_link->Camera().WaitFor(
            [count](const Simulator::ActivityRecord& record) {
                return record.MessagesOf(0x68, kEnableTransfer).size() >= count;
            },
            std::chrono::seconds(30));
    }

    // Waits until the camera's transfer of image `number` has ended as `outcome`.
    bool WaitForTransfer(std::uint32_t number, Simulator::EnumTransferOutcome outcome,
                         std::chrono::milliseconds timeout = std::chrono::seconds(30))
    {
        return m_link->Camera().WaitFor(
            [&](const Simulator::ActivityRecord& record) {
                for (const Simulator::SentTransfer& transfer : record.transfers) {
                    if (transfer.dataId == number && transfer.channelNumber == 4 && transfer.outcome == outcome)
                        return true;
                }
                return false;
            },
            timeout);
    }

    // Stops the agent once the camera has the acknowledgement of every image the client got. The
    // host queues it before it hands the image on, but a Stop may close the image's sub-channel
    // before the acknowledgement, sent on the other one, reaches the camera, which then counts
    // the transfer as cut off and the acknowledgement as a fault.
    void StopAgent()
    {
        for (const std::uint32_t id : m_images.DeliveredIds())
            EXPECT_TRUE(WaitForTransfer(id, Simulator::kTransferOutcome_Completed)) << "image " << id;
        m_agent->Stop();
    }

    // Every buffer the pool handed out has come back.
    void ExpectEveryBufferReturned()
    {
        EXPECT_EQ(m_log.Count(L"Vrex ch4 getting buffer from pool"), m_log.Count(L"Vrex ch4 returning buffer to pool."));
    }

    LogCapture m_log;
    std::unique_ptr<SimulatedCameraLink> m_link;
    ImageCollector m_images;
    std::unique_ptr<Vrex::ImageTransferAgent> m_agent;
};

TEST_F(ImageTransferAgentTest, StartBringsTheLinkUpWithTheHostsSideAndStopEndsEveryThread)
{
    const auto sent = [this](std::uint8_t type) {
        std::vector<std::uint32_t> values;
        const Simulator::ActivityRecord record = m_link->Camera().Record();
        for (const Simulator::ReceivedMessage* message : record.MessagesOf(0x68, type)) {
            EXPECT_EQ(4u, message->channelNumber);
            EXPECT_EQ(1u, message->subChannelNumber);
            values.push_back(message->bytes.at(16) | message->bytes.at(17) << 8);
        }
        return values;
    };
    ASSERT_TRUE(m_link->Camera().WaitFor(
        [](const Simulator::ActivityRecord& record) { return !record.MessagesOf(0x68, 0x03).empty(); },
        std::chrono::seconds(20)));
    EXPECT_EQ(std::vector<std::uint32_t>{1}, sent(0x02));
    EXPECT_EQ(std::vector<std::uint32_t>{1024}, sent(0x03));
    const wchar_t* const roles[] = {L"ctrl", L"dlvr", L"ntfy", L"send", L"rcv1", L"rcv2"};
    for (const wchar_t* role : roles)
        EXPECT_EQ(1u, m_log.Count(std::wstring(L"started [Vrex ch4 ") + role + L"]")) << role;
    m_agent->Start(); // all run already: nothing happens
    EXPECT_EQ(1u, m_log.Count(L"started [Vrex ch4 ctrl]"));

    m_agent->Stop();
    EXPECT_FALSE(m_agent->IsRunning());
    for (const wchar_t* role : roles)
        EXPECT_EQ(1u, m_log.Count(std::wstring(L"exited [Vrex ch4 ") + role + L"]")) << role;
    // While stopped nothing is sent; the next link-up sends the host's side as it is then.
    m_agent->SetHostStorageSize(600);
    m_agent->Start();
    ASSERT_TRUE(m_agent->IsRunning());
    ASSERT_TRUE(m_link->Camera().WaitFor(
        [](const Simulator::ActivityRecord& record) { return record.MessagesOf(0x68, 0x03).size() == 2; },
        std::chrono::seconds(20)));
    EXPECT_EQ((std::vector<std::uint32_t>{1024, 600}), sent(0x03));
}

TEST_F(ImageTransferAgentTest, ImagesOfEverySizeArriveIntactWithTheirProgress)
{
    // Empty, one block, many blocks, and larger than one allocation unit of the pool.
    const std::uint64_t sizes[] = {0, 1000, 3 * 0x20000 + 7, 4 * MiB + MiB + 3};
    std::uint32_t numbers[4];
    for (int i = 0; i < 4; ++i)
        numbers[i] = Camera().Capture(sizes[i]);
    ASSERT_TRUE(m_images.WaitForImages(3));
    // The empty one completes on the wire and is not handed on.
    ASSERT_TRUE(WaitForTransfer(numbers[0], Simulator::kTransferOutcome_Completed));
    EXPECT_EQ(1u, m_log.Count(L"Vrex ch4 trying to deliver an empty image."));
    const std::vector<ImageCollector::Image> images = m_images.TakeImages();
    ASSERT_EQ(3u, images.size());
    for (int i = 0; i < 3; ++i)
        ExpectImage(images[i], numbers[i + 1], sizes[i + 1]);

    // Every image reports its start and its completion, and the large one the bytes read in
    // between, never backwards. How many steps the client sees depends on when the delivery
    // thread runs: one that gets to run only after the last block folds them into the completion
    // (the steps themselves are the receiver's, see ImageTransferReceiverTest).
    ASSERT_TRUE(m_images.WaitForCompletedTasks(4));
    const auto reports = m_images.ProgressReports();
    const std::uint32_t largeTask = reports.back().task;
    std::uint64_t previous = 0;
    for (const auto& report : reports) {
        if (report.task != largeTask)
            continue;
        EXPECT_GE(report.current, previous);
        EXPECT_LE(report.current, report.total);
        previous = report.current;
    }
    EXPECT_EQ(sizes[3], reports.back().current);
    EXPECT_EQ(sizes[3], reports.back().total);

    StopAgent();
    ExpectEveryBufferReturned();
}

TEST_F(ImageTransferAgentTest, AReceiverThatThrowsIsLoggedAndTheNextImageStillArrives)
{
    int calls = 0;
    m_agent->SetImageReceiver([&](Vrex::ImageReceivePackage& package) {
        if (++calls == 1)
            throw std::runtime_error("receiver failed");
        m_images.OnPackage(package);
    });
    m_agent->Start();
    Camera().Capture(10);
    const std::uint32_t second = Camera().Capture(20);
    ASSERT_TRUE(m_images.WaitForImages(1));
    ExpectImage(m_images.TakeImages().at(0), second, 20);
    EXPECT_EQ(1u, m_log.Count(L"receiver failed"));
    EXPECT_EQ(1u, m_log.Count(L"Vrex ch4 image receiver"));
    EXPECT_TRUE(m_agent->IsRunning());
}

TEST_F(ImageTransferAgentTest, AChunkReceiverSeesEveryBlockInPlaceAndTheEndOfTheImage)
{
    struct Chunk {
        std::uint32_t dataId;
        std::uint32_t position;
        std::uint32_t size;
        std::int64_t firstWrongByte;
        std::uint32_t maxSize;
        std::string name;
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Chunk> chunks;
    m_agent->SetChunkReceiver([&](std::uint32_t dataId, std::uint32_t position, std::uint32_t size,
                                  const std::uint8_t* bytes, std::uint32_t maxSize, const Universal::CharString& name) {
        std::int64_t wrong = -1;
        for (std::uint32_t i = 0; i < size && wrong < 0; ++i) {
            if (bytes[i] != Content::ImageByte(dataId, position + i))
                wrong = position + i;
        }
        const std::lock_guard<std::mutex> lock(mutex);
        chunks.push_back({dataId, position, size, wrong, maxSize, name.GetString()});
        changed.notify_all();
    });
    Simulator::ImageTransferSettings settings = Camera().Settings();
    settings.blockSize = 1000;
    Camera().SetSettings(settings);
    m_agent->Start();
    const std::uint32_t number = Camera().Capture(2500);

    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return chunks.size() == 4; }));
    for (std::uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(number, chunks[i].dataId);
        EXPECT_EQ(i * 1000, chunks[i].position);
        EXPECT_EQ(i < 2 ? 1000u : 500u, chunks[i].size);
        EXPECT_EQ(-1, chunks[i].firstWrongByte);
        EXPECT_EQ(2500u, chunks[i].maxSize);
        EXPECT_EQ(Content::ImageFileName(number), chunks[i].name);
    }
    // The end marker names no transfer and carries nothing.
    EXPECT_EQ(0xFFFFFFFFu, chunks[3].dataId);
    EXPECT_EQ(0u, chunks[3].position);
    EXPECT_EQ(0u, chunks[3].size);
    EXPECT_EQ(0u, chunks[3].maxSize);
    EXPECT_EQ("", chunks[3].name);
    lock.unlock();
    EXPECT_TRUE(WaitForTransfer(number, Simulator::kTransferOutcome_Completed));
}

TEST_F(ImageTransferAgentTest, AfterTheCameraGivesUpAnImageTheNextOneArrivesAndNoBufferIsLost)
{
    struct Case {
        const char* name;
        TransferFault fault;
        Simulator::EnumTransferOutcome outcome;
    };
    const Case cases[] = {
        {"camera aborts", TransferFault::Abort(0x30000), Simulator::kTransferOutcome_EndedByCamera},
        {"camera reports an error", TransferFault::Error(0x30000, 0x02000001, "out of film"),
         Simulator::kTransferOutcome_EndedByCamera},
        {"block beyond the maximum size", TransferFault::OversizeBlock(0x30000),
         Simulator::kTransferOutcome_ErrorFromHost},
        // The host cannot read on past a message that contradicts itself: it closes the channels
        // and opens them again.
        {"malformed block", TransferFault::MalformedBlock(0x30000), Simulator::kTransferOutcome_LinkLost},
    };
    const std::uint64_t size = 0x20000 * 4;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Camera().ScheduleFault(c.fault);
        const std::uint32_t failed = Camera().Capture(size);
        ASSERT_TRUE(WaitForTransfer(failed, c.outcome));
        const std::uint32_t next = Camera().Capture(size);
        ASSERT_TRUE(m_images.WaitForImages(1));
        const std::vector<ImageCollector::Image> images = m_images.TakeImages();
        ASSERT_EQ(1u, images.size());
        ExpectImage(images[0], next, size);
    }
    EXPECT_EQ(1u, m_log.Count(L"Vrex ch4 data error: string = \"out of film\""));
    EXPECT_EQ(1u, m_log.Count(L"blockSize (")) << "the malformed block's error";
    EXPECT_TRUE(m_agent->IsRunning());
    StopAgent();
    ExpectEveryBufferReturned();
}

TEST_F(ImageTransferAgentTest, ChannelsRefusedAfterAMalformedMessageAreOpenedAgainAndTheNextImageArrives)
{
    ASSERT_TRUE(WaitForEnables(1));
    m_link->Camera().SetChannelBehaviour(4, 2, Simulator::ChannelBehaviour::Refuse(3, 1));
    ASSERT_TRUE(m_link->Camera().SendData(m_link->ConnectionId(), 4, 1, kMalformedMessage.data(),
                                          kMalformedMessage.size()));
    // Up again, the agent enables transfer again.
    ASSERT_TRUE(WaitForEnables(2));
    EXPECT_EQ(1u, m_log.Count(L"Vrex ch4 link is down; opening its channels again in 100 ms."));
    const std::uint32_t number = Camera().Capture(1000);
    ASSERT_TRUE(m_images.WaitForImages(1));
    ExpectImage(m_images.TakeImages().at(0), number, 1000);
    EXPECT_TRUE(m_agent->IsRunning());
    // The camera's doing, logged as the camera's error, not as one of the library's own.
    EXPECT_EQ(1u, m_log.Count(L"Vrex ch4 malformed message from the camera; its channels are opened again."));
    EXPECT_EQ(0u, m_log.Count(L"Unexpected exception in Vrex ch4 rcv1"));
}

TEST_F(ImageTransferAgentTest, ACameraThatEndsEveryLinkWithAMalformedMessageIsOpenedAgainLessAndLessOften)
{
    // The camera answers the first four enables with a message the host cannot read, and so
    // ends four links soon after they came up: the opens after them wait 100, 200, 400 and
    // 800 ms. Today's count of opens would otherwise be dozens a second.
    const auto start = std::chrono::steady_clock::now();
    Open([](Simulator::CameraSimulator& camera) {
        camera.SetMessageBehaviour(4, 1, 0x68, kEnableTransfer,
                                   Simulator::MessageBehaviour::RawReply(kMalformedMessage, 4));
    });
    ASSERT_TRUE(WaitForEnables(5));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1400));
    for (const unsigned delay : {100, 200, 400, 800})
        EXPECT_EQ(1u, m_log.Count(L"opening its channels again in " + std::to_wstring(delay) + L" ms.")) << delay;
    // The fifth link stays, and images arrive on it.
    EXPECT_TRUE(m_agent->IsRunning());
    const std::uint32_t number = Camera().Capture(1000);
    ASSERT_TRUE(m_images.WaitForImages(1));
    ExpectImage(m_images.TakeImages().at(0), number, 1000);
}

TEST_F(ImageTransferAgentTest, BlocksOnTheOtherSubChannelLeaveTheImageWholeOrAborted)
{
    const std::uint64_t size = 0x20000 * 8 + 5;
    Camera().ScheduleFault(TransferFault::CrossSubChannel());
    const std::uint32_t crossed = Camera().Capture(size);
    const std::uint32_t next = Camera().Capture(size);
    // The end may overtake blocks that travel on the other sub-channel: then the host aborts the
    // image. Either way nothing lands out of place, and the next image arrives.
    ASSERT_TRUE(WaitForTransfer(next, Simulator::kTransferOutcome_Completed));
    ASSERT_TRUE(m_images.WaitForImages(1));
    if (m_link->Camera().Record().transfers.front().outcome == Simulator::kTransferOutcome_Completed) {
        ASSERT_TRUE(m_images.WaitForImages(2));
    }
    for (const ImageCollector::Image& image : m_images.TakeImages()) {
        EXPECT_TRUE(image.id == crossed || image.id == next);
        ExpectImage(image, image.id, size);
    }
    StopAgent();
    ExpectEveryBufferReturned();
}

TEST_F(ImageTransferAgentTest, AnImageCutShortByAStallALostLinkOrAMalformedBlockReturnsItsBuffer)
{
    struct Case {
        const char* name;
        TransferFault fault;
        // What the host has seen once the fault struck.
        const wchar_t* hostSees;
    };
    const Case cases[] = {
        {"stall", TransferFault::Stall(0x30000), L"Vrex ch4 data state begin -> transfer"},
        {"link dropped", TransferFault::DropLink(0x30000, Simulator::kDropMode_Fin), L"Vrex ch4 data state transfer -> idle"},
        {"link reset", TransferFault::DropLink(0x30000, Simulator::kDropMode_Rst), L"Vrex ch4 data state transfer -> idle"},
        {"malformed block", TransferFault::MalformedBlock(0x30000), L"is too large."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open();
        m_log.Clear();
        Camera().ScheduleFault(c.fault);
        Camera().Capture(0x20000 * 4);
        ASSERT_TRUE(m_log.WaitFor(c.hostSees));
        m_agent->Stop();
        EXPECT_FALSE(m_agent->IsRunning());
        EXPECT_EQ(0u, m_images.TakeImages().size());
        ExpectEveryBufferReturned();
    }
}

TEST_F(ImageTransferAgentTest, AnImageWhoseEndNeverComesIsEndedOnceSilentAndTheNextImagesArrive)
{
    struct Case {
        const char* name;
        TransferFault fault;
        std::uint32_t cameraTimeoutMs;
        std::uint32_t floorMs;
        std::uint32_t limitMs;
        Simulator::EnumTransferOutcome outcome;
    };
    // Every bound is 1.5 s: the camera's time-out, the floor above a shorter one, or the limit
    // below a camera's "no limit".
    const std::uint32_t boundMs = 1500;
    const Case cases[] = {
        {"the end names another data id", TransferFault::WrongEndId(65536), boundMs, 0, 60000,
         Simulator::kTransferOutcome_AbortedByHost},
        {"neither blocks nor end follow the begin", TransferFault::Stall(0), 100, boundMs, 60000,
         Simulator::kTransferOutcome_AbortedByHost},
        {"blocks and end go on a sub-channel the host has not opened", TransferFault::UnknownSubChannel(),
         0xFFFFFFFFu, 0, boundMs, Simulator::kTransferOutcome_AbortedByHost},
        // The receive thread waits inside the block's message, which only a new link ends.
        {"the camera stops halfway through a block", TransferFault::StallInBlock(0x30000), boundMs, 0, 60000,
         Simulator::kTransferOutcome_LinkLost},
    };
    const std::uint64_t size = 0x20000 * 4;
    m_images.KeepPackages();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TransferSilenceBounds bounds(c.floorMs, c.limitMs);
        Open(nullptr, WithChannelTimeout(c.cameraTimeoutMs));
        // The grant under which the host resets a camera that begins none of its pending images:
        // one that takes the host's abort and begins the next is not reset, and loses no more.
        m_agent->SetHostStorageSize(Vrex::kUnlimitedHostStorageMB);
        Camera().ScheduleFault(c.fault);
        const auto start = std::chrono::steady_clock::now();
        const std::uint32_t failed = Camera().Capture(size);
        Camera().Capture(size);
        Camera().Capture(size);
        ASSERT_TRUE(WaitForTransfer(failed, c.outcome));
        const auto elapsed = std::chrono::steady_clock::now() - start;
        EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count(), boundMs);
        // Both later images arrive and are held at once: the pool has both its buffers again.
        ASSERT_TRUE(m_images.WaitForImages(2));
        const std::vector<ImageCollector::Image> images = m_images.TakeImages();
        ASSERT_EQ(2u, images.size());
        ExpectImage(images[0], failed + 1, size);
        ExpectImage(images[1], failed + 2, size);
        EXPECT_EQ(2u, m_images.TakeKept().size());
        EXPECT_TRUE(m_agent->IsRunning());
        EXPECT_EQ(std::vector<std::string>(), m_link->Camera().Record().faults);
        EXPECT_EQ(0u, m_log.Count(L"Vrex ch4 no image has begun in "));
        StopAgent();
    }
    ExpectEveryBufferReturned();
}

TEST_F(ImageTransferAgentTest, AnImageTheHostHoldsBackOrDebugsIsNotEndedBySilence)
{
    const std::uint32_t boundMs = 1500;
    const TransferSilenceBounds bounds(0, 60000);
    Open(nullptr, WithChannelTimeout(boundMs));
    // Whether the host aborts a transfer within twice the bound.
    const auto aborts = [this] {
        return m_link->Camera().WaitFor(
            [](const Simulator::ActivityRecord& record) { return !record.MessagesOf(0x02, 0x03).empty(); },
            std::chrono::milliseconds(2 * boundMs));
    };
    {
        SCOPED_TRACE("the client keeps both buffers, and the third image waits for one");
        m_images.KeepPackages();
        for (int i = 0; i < 3; ++i)
            Camera().Capture(1000);
        ASSERT_TRUE(m_images.WaitForImages(2));
        ASSERT_TRUE(m_log.WaitFor(L"Vrex ch4 no buffer currently available. Waiting."));
        EXPECT_FALSE(aborts());
        m_images.TakeKept();
        ASSERT_TRUE(m_images.WaitForImages(3));
        ExpectImage(m_images.TakeImages().at(2), 3, 1000);
    }
    {
        SCOPED_TRACE("the host's debug mode waits for the camera without limit");
        m_link->Transport().SetDebug(4, 1, true);
        m_log.Clear();
        Camera().ScheduleFault(TransferFault::Stall(0));
        Camera().Capture(1000);
        ASSERT_TRUE(m_log.WaitFor(L"Vrex ch4 data state begin -> transfer"));
        EXPECT_FALSE(aborts());
    }
}

TEST_F(ImageTransferAgentTest, ACameraThatKeepsBackImagesForAReasonTheHostGaveIsLeftAloneAndResetOnceTheReasonGoes)
{
    // The camera reports pending images and keeps them back, for a reason the host gave it.
    // Once the reason goes, it sends the first with a begin the host cannot read and waits for its
    // acknowledgement: the host resets the link once nothing has begun for the bound since, and
    // the camera gives that image up and sends the next.
    const std::uint32_t boundMs = 1000;
    const std::uint64_t size = 2 * MiB;
    const TransferSilenceBounds bounds(0, 60000);
    const auto damagedNext = [this] {
        Camera().ScheduleFault(TransferFault::DamagedBegin(0x12, 0x01));
        const std::uint32_t stuck = Camera().Capture(size);
        Camera().Capture(size);
        return stuck;
    };
    struct Case {
        const char* name;
        // Gives the reason and captures; the image whose begin the host will not read.
        std::function<std::uint32_t()> holdBack;
        std::function<void()> release;
    };
    const Case cases[] = {
        {"receiving disabled",
         [&] {
             m_agent->EnableTransfer(false);
             const std::uint32_t stuck = damagedNext();
             EXPECT_TRUE(m_log.WaitFor(L"Vrex ch4 status msg (pending=2, enabled=0"));
             return stuck;
         },
         [&] { m_agent->EnableTransfer(true); }},
        {"a storage grant the images do not fit",
         [&] {
             m_agent->SetHostStorageSize(1);
             const std::uint32_t stuck = damagedNext();
             EXPECT_TRUE(m_log.WaitFor(L"Vrex ch4 status msg (pending=2, enabled=1, storage=1 MB)"));
             return stuck;
         },
         [&] { m_agent->SetHostStorageSize(Vrex::kUnlimitedHostStorageMB); }},
        {"the host's debug mode",
         [&] {
             m_link->Transport().SetDebug(4, 1, true);
             const std::uint32_t stuck = damagedNext();
             EXPECT_TRUE(m_log.WaitFor(L"Vrex ch4 Received unknown message: class = 18 type = 0x01"));
             return stuck;
         },
         [&] {
             m_link->Transport().SetDebug(4, 1, false);
             // The host looks again at the camera's next news.
             Camera().Capture(size);
         }},
        // Last: the client keeps what it was given.
        {"the client keeps both buffers, and the third image waits for one",
         [&] {
             m_images.KeepPackages();
             for (int i = 0; i < 3; ++i)
                 Camera().Capture(1000);
             EXPECT_TRUE(m_images.WaitForImages(2));
             EXPECT_TRUE(m_log.WaitFor(L"Vrex ch4 no buffer currently available. Waiting."));
             return damagedNext();
         },
         [&] { m_images.TakeKept(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open(nullptr, WithChannelTimeout(boundMs));
        m_agent->SetHostStorageSize(Vrex::kUnlimitedHostStorageMB);
        m_log.Clear();
        const std::uint32_t stuck = c.holdBack();
        EXPECT_FALSE(WaitForTransfer(stuck, Simulator::kTransferOutcome_LinkLost, std::chrono::milliseconds(2 * boundMs)))
            << "the link was reset while the camera had reason to wait";
        EXPECT_EQ(0u, m_log.Count(L"Vrex ch4 no image has begun in "));

        const auto start = std::chrono::steady_clock::now();
        c.release();
        ASSERT_TRUE(WaitForTransfer(stuck, Simulator::kTransferOutcome_LinkLost, std::chrono::milliseconds(boundMs + 10000)))
            << "the link was never reset";
        const auto elapsed = std::chrono::steady_clock::now() - start;
        EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count(), boundMs);
        EXPECT_EQ(1u, m_log.Count(L"Vrex ch4 no image has begun in "));
        ASSERT_TRUE(m_images.WaitForDelivery(stuck + 1));
        EXPECT_TRUE(m_agent->IsRunning());
        StopAgent();
    }
}

TEST_F(ImageTransferAgentTest, AClientMayKeepAnImageAfterTheAgentAndTheCameraAreGone)
{
    m_images.KeepPackages();
    const std::uint32_t number = Camera().Capture(2 * MiB + 1);
    ASSERT_TRUE(m_images.WaitForImages(1));
    std::vector<Vrex::ImageReceivePackage> kept = m_images.TakeKept();
    m_agent.reset();
    m_link.reset();
    ASSERT_EQ(2 * MiB + 1, kept.at(0).size);
    EXPECT_EQ(-1, FirstWrongByte(kept.at(0).buffer.GetData(), kept.at(0).size, number));
    kept.clear();
    EXPECT_EQ(1u, m_log.Count(L"Vrex ch4 freeing buffer released after its pool was destroyed."));
}

} // namespace
} // namespace Test
} // namespace Quon
