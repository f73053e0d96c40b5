// The image-transfer agent's threads against a simulated camera whose channel-4 side the test
// plays: start and stop, the link-up, an image through the receive, control and delivery threads
// with its progress and status, a receiver that throws, a link lost in the middle of an image,
// and an image that a client keeps after the agent is gone.

#include "DataTransferTestSupport.h"
#include "QuonUniversalProgressTask.h"
#include "ScriptedDataCamera.h"
#include "VrexImageTransferAgent.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>

namespace Quon {
namespace Test {
namespace {

using HostMessage = ScriptedDataCamera::HostMessage;

// Collects what the agent hands on, for the test thread to wait for.
class ImageSink {
public:
    void OnPackage(Vrex::ImageReceivePackage& package)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_packages.push_back(package);
        m_changed.notify_all();
    }
    void OnProgress(const Universal::ProgressTask& task)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_progress.push_back({task.GetCurrent(), task.GetTotal(), task.IsCompleted()});
        m_changed.notify_all();
    }
    void OnNotify(std::uint32_t code, const void* data)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (code == Vrex::ImageTransferAgent::kNotify_TransferStatus)
            m_statuses.push_back(*static_cast<const Vrex::ImageTransferAgent::TransferStatus*>(data));
        m_changed.notify_all();
    }

    bool WaitForPackages(std::size_t count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_packages.size() >= count; });
    }
    bool WaitForCompletedTask()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(20),
                                  [&] { return !m_progress.empty() && m_progress.back().completed; });
    }
    std::vector<Vrex::ImageReceivePackage> TakePackages()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return std::move(m_packages);
    }

    struct Progress {
        std::uint64_t current;
        std::uint64_t total;
        bool completed;
    };
    std::vector<Progress> ProgressReports()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_progress;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Vrex::ImageReceivePackage> m_packages;
    std::vector<Progress> m_progress;
    std::vector<Vrex::ImageTransferAgent::TransferStatus> m_statuses;
};

class ImageTransferAgentTest : public testing::Test {
protected:
    ImageTransferAgentTest()
    {
        EXPECT_TRUE(m_link.Connect());
        m_agent.reset(new Vrex::ImageTransferAgent(std::make_shared<Vrex::Allocator>(), m_link.Transport(),
                                                   m_link.Transport()));
        m_agent->SetImageReceiver([this](Vrex::ImageReceivePackage& package) { m_sink.OnPackage(package); });
        m_agent->SetProgressReceiver([this](const Universal::ProgressTask& task) { m_sink.OnProgress(task); });
    }
    ~ImageTransferAgentTest() override { m_agent.reset(); }

    // Starts the agent with transfer enabled and waits for its link-up.
    void StartEnabled()
    {
        m_agent->EnableTransfer(true);
        m_agent->Start();
        ASSERT_TRUE(m_agent->IsRunning());
        HostMessage enable;
        ASSERT_TRUE(m_camera.WaitForMessage(0x68, 0x02, &enable));
        EXPECT_EQ(1u, enable.Field(16, 1));
    }

    // The camera's side of one image, all on sub-channel 1 but the begin.
    void SendImage(std::uint32_t id, const std::vector<std::uint8_t>& bytes, std::size_t blockSize)
    {
        ASSERT_TRUE(m_camera.Send(4, 2, DataBegin(id, bytes.size(), "IMG_" + std::to_string(id) + ".pelx")));
        HostMessage ack;
        ASSERT_TRUE(m_camera.WaitForMessage(0x02, 0x81, &ack));
        EXPECT_EQ(id, ack.Field(16, 4));
        for (std::size_t offset = 0; offset < bytes.size(); offset += blockSize) {
            const std::size_t size = std::min(blockSize, bytes.size() - offset);
            ASSERT_TRUE(m_camera.Send(
                4, 1, DataBlock(id, std::vector<std::uint8_t>(bytes.begin() + offset, bytes.begin() + offset + size))));
        }
        ASSERT_TRUE(m_camera.Send(4, 1, DataEnd(id, bytes.size())));
        ASSERT_TRUE(m_camera.WaitForMessage(0x02, 0x82, &ack));
        EXPECT_EQ(id, ack.Field(16, 4));
    }

    LogCapture m_log;
    SimulatedCameraLink m_link;
    ScriptedDataCamera m_camera{m_link};
    ImageSink m_sink;
    std::unique_ptr<Vrex::ImageTransferAgent> m_agent;
};

TEST_F(ImageTransferAgentTest, StartBringsTheLinkUpWithTheHostsSideAndStopEndsEveryThread)
{
    m_agent->SetHostStorageSize(500);
    StartEnabled();
    HostMessage storage;
    ASSERT_TRUE(m_camera.WaitForMessage(0x68, 0x03, &storage));
    EXPECT_EQ(500u, storage.Field(16, 4));
    EXPECT_EQ(4u, storage.channel);
    EXPECT_EQ(1u, storage.subChannel);
    for (const wchar_t* name : {L"ctrl", L"dlvr", L"ntfy", L"send", L"rcv1", L"rcv2"})
        EXPECT_EQ(1u, m_log.Count(std::wstring(L"started [Vrex ch4 ") + name + L"]")) << name;
    m_agent->Start(); // running already: nothing happens
    EXPECT_TRUE(m_agent->IsRunning());

    m_agent->Stop();
    EXPECT_FALSE(m_agent->IsRunning());
    for (const wchar_t* name : {L"ctrl", L"dlvr", L"ntfy", L"send", L"rcv1", L"rcv2"})
        EXPECT_EQ(1u, m_log.Count(std::wstring(L"exited [Vrex ch4 ") + name + L"]")) << name;
    // Requests while stopped are dropped; the next start sends the host's side again.
    m_agent->SetHostStorageSize(600);
    m_agent->Start();
    ASSERT_TRUE(m_camera.WaitForMessage(0x68, 0x03, &storage));
    EXPECT_EQ(600u, storage.Field(16, 4));
    EXPECT_EQ(2u, [&] {
        std::size_t count = 0;
        for (const HostMessage& message : m_camera.Messages())
            count += message.Class() == 0x68 && message.Type() == 0x03 ? 1 : 0;
        return count;
    }());
}

TEST_F(ImageTransferAgentTest, ImagesArriveIntactWithTheirProgress)
{
    const std::vector<std::uint8_t> small = Pattern(1000, 1);
    const std::vector<std::uint8_t> large = Pattern(5 * 0x100000 + 3, 2);
    StartEnabled();
    // An empty file completes on the wire but is not handed on.
    SendImage(9, {}, 0x20000);
    ASSERT_TRUE(m_log.WaitFor(L"Vrex ch4 trying to deliver an empty image."));
    SendImage(1, small, 0x20000);
    SendImage(2, large, 0x20000);
    ASSERT_TRUE(m_sink.WaitForPackages(2));
    std::vector<Vrex::ImageReceivePackage> packages = m_sink.TakePackages();
    ASSERT_EQ(small.size(), packages[0].size);
    EXPECT_EQ(0, std::memcmp(small.data(), packages[0].buffer.GetData(), small.size()));
    EXPECT_STREQ(L"IMG_1.pelx", packages[0].fileName.GetString());
    ASSERT_EQ(large.size(), packages[1].size);
    EXPECT_EQ(0, std::memcmp(large.data(), packages[1].buffer.GetData(), large.size()));
    EXPECT_EQ(2u, packages[1].imageId);

    ASSERT_TRUE(m_sink.WaitForCompletedTask());
    const auto reports = m_sink.ProgressReports();
    EXPECT_EQ(large.size(), reports.back().current);
    EXPECT_EQ(large.size(), reports.back().total);
    // Between the begin and the end of the large image, the progress rose in steps.
    std::size_t steps = 0;
    for (const auto& report : reports)
        steps += report.total == large.size() && report.current > 0 && !report.completed ? 1 : 0;
    EXPECT_GT(steps, 1u);
    // The buffers go back to the pool when the packages go.
    packages.clear();
    m_agent->Stop();
    EXPECT_EQ(m_log.Count(L"Vrex ch4 getting buffer from pool"), m_log.Count(L"Vrex ch4 returning buffer to pool."));
}

TEST_F(ImageTransferAgentTest, AReceiverThatThrowsIsLoggedAndTheNextImageStillArrives)
{
    int calls = 0;
    m_agent->SetImageReceiver([&](Vrex::ImageReceivePackage& package) {
        if (++calls == 1)
            throw std::runtime_error("receiver failed");
        m_sink.OnPackage(package);
    });
    StartEnabled();
    SendImage(1, Pattern(10, 1), 10);
    SendImage(2, Pattern(20, 2), 10);
    ASSERT_TRUE(m_sink.WaitForPackages(1));
    EXPECT_EQ(2u, m_sink.TakePackages().at(0).imageId);
    EXPECT_TRUE(m_log.WaitFor(L"Vrex ch4 image receiver"));
    EXPECT_EQ(1u, m_log.Count(L"receiver failed"));
    EXPECT_TRUE(m_agent->IsRunning());
}

TEST_F(ImageTransferAgentTest, AChunkReceiverSeesEveryBlockInPlaceAndTheEndOfTheImage)
{
    struct Chunk {
        std::uint32_t dataId;
        std::uint32_t position;
        std::vector<std::uint8_t> bytes;
        std::uint32_t maxSize;
        std::string name;
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Chunk> chunks;
    m_agent->SetChunkReceiver([&](std::uint32_t dataId, std::uint32_t position, std::uint32_t size,
                                  const std::uint8_t* bytes, std::uint32_t maxSize, const Universal::CharString& name) {
        const std::lock_guard<std::mutex> lock(mutex);
        chunks.push_back({dataId, position, std::vector<std::uint8_t>(bytes, bytes + size), maxSize, name.GetString()});
        changed.notify_all();
    });
    StartEnabled();
    const std::vector<std::uint8_t> image = Pattern(2500, 7);
    SendImage(1, image, 1000);

    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return chunks.size() == 4; }));
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(1u, chunks[i].dataId);
        EXPECT_EQ(i * 1000, chunks[i].position);
        EXPECT_EQ(std::vector<std::uint8_t>(image.begin() + i * 1000, image.begin() + std::min<std::size_t>(2500, i * 1000 + 1000)),
                  chunks[i].bytes);
        EXPECT_EQ(2500u, chunks[i].maxSize);
        EXPECT_EQ("IMG_1.pelx", chunks[i].name);
    }
    // The end marker: nothing but the id that names no transfer.
    EXPECT_EQ(0xFFFFFFFFu, chunks[3].dataId);
    EXPECT_EQ(0u, chunks[3].position);
    EXPECT_TRUE(chunks[3].bytes.empty());
    EXPECT_EQ(0u, chunks[3].maxSize);
    EXPECT_EQ("", chunks[3].name);
}

TEST_F(ImageTransferAgentTest, ALinkLostInTheMiddleOfAnImageReturnsItsBuffer)
{
    StartEnabled();
    ASSERT_TRUE(m_camera.Send(4, 1, DataBegin(1, 4000)));
    ASSERT_TRUE(m_camera.WaitForMessage(0x02, 0x81));
    // Half a block, then the camera goes.
    ASSERT_TRUE(m_camera.Send(4, 1, DataBlock(1, Pattern(4000, 3)), 36 + 2000));
    ASSERT_TRUE(m_log.WaitFor(L"Vrex ch4 getting buffer from pool"));
    ASSERT_TRUE(m_link.Camera().Drop(m_link.ConnectionId(), Simulator::kDropMode_Fin));
    ASSERT_TRUE(m_log.WaitFor(L"Vrex ch4 returning buffer to pool."));
    m_agent->Stop();
    EXPECT_FALSE(m_agent->IsRunning());
    EXPECT_EQ(0u, m_sink.TakePackages().size());
}

TEST_F(ImageTransferAgentTest, AnImageKeptPastTheAgentStaysValidAndIsFreedWhenDropped)
{
    StartEnabled();
    const std::vector<std::uint8_t> bytes = Pattern(3000, 4);
    SendImage(1, bytes, 1000);
    ASSERT_TRUE(m_sink.WaitForPackages(1));
    std::vector<Vrex::ImageReceivePackage> kept = m_sink.TakePackages();
    m_agent.reset();
    EXPECT_EQ(1u, m_log.Count(L"Vrex ch4 freeing buffer pool while in use."));

    Vrex::ImageReceivePackage& package = kept.at(0);
    EXPECT_EQ(0, std::memcmp(bytes.data(), package.buffer.GetData(), bytes.size()));
    std::memset(package.buffer.GetData(), 0, bytes.size());
    kept.clear();
    EXPECT_EQ(1u, m_log.Count(L"Vrex ch4 freeing buffer released after its pool was destroyed."));
}

} // namespace
} // namespace Test
} // namespace Quon
