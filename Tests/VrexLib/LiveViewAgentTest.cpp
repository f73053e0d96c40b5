// The live-view agent's threads against a simulated camera whose channel-5 side the test plays:
// the link-up requests, live-view start without a stopped-then-started flicker, frames handed to
// the image-data receiver while live view runs and refused once it is stopped, and a cached read
// answered by the camera.

#include "DataTransferTestSupport.h"
#include "ScriptedDataCamera.h"
#include "VrexLiveViewAgent.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>

namespace Quon {
namespace Test {
namespace {

using HostMessage = ScriptedDataCamera::HostMessage;

class LiveViewSink {
public:
    struct Frame {
        std::uint32_t id;
        std::vector<std::uint8_t> bytes;
        std::wstring name;
    };

    void OnImage(std::uint32_t id, const void* data, std::uint32_t size, const wchar_t* name)
    {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_frames.push_back({id, std::vector<std::uint8_t>(bytes, bytes + size), name});
        m_changed.notify_all();
    }
    void OnNotify(std::uint32_t code, const void* data)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (code == Vrex::LiveViewAgent::kNotify_ControlState)
            m_controls.push_back(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(data)));
        m_changed.notify_all();
    }

    bool WaitForFrames(std::size_t count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_frames.size() >= count; });
    }
    bool WaitForControls(std::size_t count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_controls.size() >= count; });
    }
    std::vector<Frame> Frames()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_frames;
    }
    std::vector<std::uint32_t> Controls()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_controls;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Frame> m_frames;
    std::vector<std::uint32_t> m_controls;
};

MessageBytes ControlReply(std::uint8_t control)
{
    return std::move(MessageBytes().CommonHeader(0x69, 0x85, 20, 20).U8(control).U8(0).U16(0));
}

class LiveViewAgentTest : public testing::Test {
protected:
    LiveViewAgentTest()
    {
        EXPECT_TRUE(m_link.Connect());
        m_agent.reset(
            new Vrex::LiveViewAgent(std::make_shared<Vrex::Allocator>(), m_link.Transport(), m_link.Transport()));
        m_agent->SetImageDataReceiver(Vrex::LiveViewAgent::ImageDataReceiver(&m_sink, &LiveViewSink::OnImage));
        m_agent->SetNotifyCallback(Vrex::LiveViewAgent::NotifyCallback(&m_sink, &LiveViewSink::OnNotify));
    }
    ~LiveViewAgentTest() override { m_agent.reset(); }

    // One frame from the camera; true when the host acknowledged its begin.
    bool SendFrame(std::uint32_t id, const std::vector<std::uint8_t>& bytes)
    {
        EXPECT_TRUE(m_camera.Send(5, 1, DataBegin(id, bytes.size(), "lv.lvim")));
        // The host either acknowledges the begin or aborts the transfer.
        bool acknowledged = false;
        for (int attempt = 0; attempt < 200 && !acknowledged; ++attempt) {
            acknowledged = m_camera.WaitForMessage(0x02, 0x81, nullptr, std::chrono::milliseconds(50));
            if (!acknowledged && m_camera.WaitForMessage(0x02, 0x03, nullptr, std::chrono::milliseconds(50)))
                return false;
        }
        EXPECT_TRUE(acknowledged);
        EXPECT_TRUE(m_camera.Send(5, 1, DataBlock(id, bytes)));
        EXPECT_TRUE(m_camera.Send(5, 1, DataEnd(id, bytes.size())));
        EXPECT_TRUE(m_camera.WaitForMessage(0x02, 0x82));
        return true;
    }

    LogCapture m_log;
    SimulatedCameraLink m_link;
    ScriptedDataCamera m_camera{m_link};
    LiveViewSink m_sink;
    std::unique_ptr<Vrex::LiveViewAgent> m_agent;
};

TEST_F(LiveViewAgentTest, LiveViewStartsWithoutFlickerAndFramesFlowOnlyWhileItRuns)
{
    m_agent->Start();
    ASSERT_TRUE(m_agent->IsRunning());
    HostMessage control;
    ASSERT_TRUE(m_camera.WaitForMessage(0x69, 0x01));
    ASSERT_TRUE(m_camera.WaitForMessage(0x69, 0x02));
    ASSERT_TRUE(m_camera.WaitForMessage(0x69, 0x05, &control));
    EXPECT_EQ(0u, control.Field(16, 1));
    m_agent->StartLiveView();
    ASSERT_TRUE(m_camera.WaitForMessage(0x69, 0x05, &control));
    EXPECT_EQ(1u, control.Field(16, 1));
    // The camera answers both requests in order.
    ASSERT_TRUE(m_camera.Send(5, 1, ControlReply(0)));
    ASSERT_TRUE(m_camera.Send(5, 1, ControlReply(1)));
    ASSERT_TRUE(m_log.WaitFor(L"Vrex ch5 control msg (control=1)"));

    const std::vector<std::uint8_t> frame = Pattern(70000, 5);
    ASSERT_TRUE(SendFrame(1, frame));
    ASSERT_TRUE(m_sink.WaitForFrames(1));
    EXPECT_EQ(frame, m_sink.Frames().at(0).bytes);
    EXPECT_EQ(L"lv.lvim", m_sink.Frames().at(0).name);
    EXPECT_EQ(std::vector<std::uint32_t>{1}, m_sink.Controls());

    m_agent->StopLiveView();
    ASSERT_TRUE(m_sink.WaitForControls(2));
    EXPECT_EQ((std::vector<std::uint32_t>{1, 0}), m_sink.Controls());
    EXPECT_FALSE(SendFrame(2, Pattern(100, 6)));
    EXPECT_EQ(1u, m_sink.Frames().size());
    m_agent->Stop();
    EXPECT_EQ(m_log.Count(L"Vrex ch5 getting buffer from pool"), m_log.Count(L"Vrex ch5 returning buffer to pool."));
}

TEST_F(LiveViewAgentTest, ACachedReadWaitsForTheCamerasReply)
{
    m_agent->Start();
    ASSERT_TRUE(m_camera.WaitForMessage(0x69, 0x01));
    MessageBytes capabilities;
    capabilities.CommonHeader(0x69, 0x81, 56, 56).U32(0).U32(6000).U32(4000).U32(1920);
    capabilities.U32(0).U32(0x3F800000).U32(0).U32(0x3F800000).U32(0x3).U8(0x1).U8(0).U16(0);
    ASSERT_TRUE(m_camera.Send(5, 2, capabilities));
    EXPECT_EQ(6000u, m_agent->GetLiveViewCapabilities().sourceAreaWidth);
    EXPECT_FALSE(m_agent->IsWhiteBalancePointSupported());
}

} // namespace
} // namespace Test
} // namespace Quon
