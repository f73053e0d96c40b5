// The live-view agent end to end against the simulated camera's live view on 5.1 and 5.2: the
// camera's capabilities and configuration as the agent reads them, live-view start without a
// stopped-then-started flicker, every control change passed on in order however late the notify
// thread runs, frames that arrive whole and in order while live view runs and stop when it stops,
// a frame whose end never comes ended once the camera's time-out has passed without a word of it,
// and every pool buffer back afterwards.

#include "QuonTestLogCapture.h"
#include "SimulatedCameraLink.h"
#include "SimulatedContent.h"
#include "TransferSilenceBounds.h"
#include "VrexLiveViewAgent.h"
#include "VrexLiveViewImage.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <utility>

namespace Quon {
namespace Test {
namespace {

namespace Content = Simulator::SimulatedContent;

// The frames the camera makes in these tests.
Content::FrameRecipe Recipe()
{
    Content::FrameRecipe recipe;
    recipe.width = 320;
    recipe.height = 200;
    return recipe;
}

// The frames and control changes the agent hands on, each frame checked as it arrives.
class FrameCollector {
public:
    struct Frame {
        std::uint32_t id;
        std::wstring name;
        std::uint32_t frameNumber;
        std::uint32_t width;
        std::uint32_t height;
        std::int64_t firstWrongPictureByte;
    };

    void OnImage(std::uint32_t id, const void* data, std::uint32_t size, const wchar_t* name)
    {
        Frame frame{id, name, 0, 0, 0, -2};
        Vrex::LiveViewImage image;
        image.Attach(static_cast<const std::uint8_t*>(data), size, false);
        try {
            image.Validate();
            frame.frameNumber = image.GetFrameNumber();
            frame.width = image.GetWidth();
            frame.height = image.GetHeight();
            frame.firstWrongPictureByte = -1;
            const std::uint8_t* picture = image.GetImageData();
            for (std::uint32_t i = 0; i < image.GetImageSize(); ++i) {
                if (picture[i] != Content::FramePictureByte(m_recipe, id, i)) {
                    frame.firstWrongPictureByte = i;
                    break;
                }
            }
        } catch (const Universal::UniversalError&) {
        }
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_frames.push_back(frame);
        m_changed.notify_all();
    }
    void OnNotify(std::uint32_t code, const void* data)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (code == Vrex::LiveViewAgent::kNotify_ControlState) {
            m_controls.push_back(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(data)));
            m_framesBeforeControl.push_back(m_frames.size());
        }
        if (code == Vrex::LiveViewAgent::kNotify_Configuration) {
            m_preferredMaxDimensions.push_back(static_cast<const Vrex::LiveViewConfiguration*>(data)->preferredMaxDimension);
            if (m_holdConfiguration) {
                // Keeps the notify thread here, as a loaded machine may keep it from running.
                m_holdConfiguration = false;
                m_holding = true;
                m_changed.notify_all();
                m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return !m_holding; });
                m_holding = false;
            }
        }
        m_changed.notify_all();
    }

    // The next configuration notification keeps the notify thread until Release.
    void HoldNextConfigurationNotification()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_holdConfiguration = true;
    }
    bool WaitUntilHeld()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_holding; });
    }
    void Release()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_holding = false;
        }
        m_changed.notify_all();
    }

    bool WaitForFrames(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(30))
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_frames.size() >= count; });
    }
    bool WaitForControls(std::size_t count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_controls.size() >= count; });
    }
    // Until a configuration notification carries this preferred maximum dimension.
    bool WaitForPreferredMaxDimension(std::uint32_t dimension)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(30), [&] {
            return !m_preferredMaxDimensions.empty() && m_preferredMaxDimensions.back() == dimension;
        });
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
    // For each control change, how many frames had been handed on before it.
    std::vector<std::size_t> FramesBeforeControl()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_framesBeforeControl;
    }

private:
    const Content::FrameRecipe m_recipe = Recipe();
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Frame> m_frames;
    std::vector<std::uint32_t> m_controls;
    std::vector<std::size_t> m_framesBeforeControl;
    std::vector<std::uint32_t> m_preferredMaxDimensions;
    bool m_holdConfiguration = false;
    bool m_holding = false;
};

class LiveViewAgentTest : public testing::Test {
protected:
    explicit LiveViewAgentTest(const Simulator::SimulatorConfig& config = Simulator::SimulatorConfig())
        : m_link(config)
    {
        Simulator::LiveViewFrameSettings settings;
        settings.width = Recipe().width;
        settings.height = Recipe().height;
        settings.framesPerSecond = 0;
        m_link.Camera().LiveView().SetFrameSettings(settings);
        EXPECT_TRUE(m_link.Connect());
        m_agent.reset(
            new Vrex::LiveViewAgent(std::make_shared<Vrex::Allocator>(), m_link.Transport(), m_link.Transport()));
        m_agent->SetImageDataReceiver(Vrex::LiveViewAgent::ImageDataReceiver(&m_frames, &FrameCollector::OnImage));
        m_agent->SetNotifyCallback(Vrex::LiveViewAgent::NotifyCallback(&m_frames, &FrameCollector::OnNotify));
        m_agent->Start();
        EXPECT_TRUE(m_agent->IsRunning());
    }
    ~LiveViewAgentTest() override
    {
        m_agent.reset();
        EXPECT_EQ(std::vector<std::string>(), m_link.Camera().Record().faults);
    }

    // Keeps the notify thread in the notification of a configuration change, made once the
    // camera's configuration is known.
    void HoldNotifyThread()
    {
        ASSERT_TRUE(m_frames.WaitForPreferredMaxDimension(1024));
        m_frames.HoldNextConfigurationNotification();
        Vrex::LiveViewConfiguration configuration = m_agent->GetLiveViewConfiguration();
        configuration.preferredMaxDimension = 512;
        m_agent->SetLiveViewConfiguration(configuration);
        ASSERT_TRUE(m_frames.WaitUntilHeld());
    }

    LogCapture m_log;
    SimulatedCameraLink m_link;
    FrameCollector m_frames;
    std::unique_ptr<Vrex::LiveViewAgent> m_agent;
};

TEST_F(LiveViewAgentTest, FramesArriveWholeAndInOrderWhileLiveViewRuns)
{
    m_agent->StartLiveView();
    ASSERT_TRUE(m_frames.WaitForFrames(5));
    m_agent->StopLiveView();
    ASSERT_TRUE(m_frames.WaitForControls(2));
    // The camera echoes the link-up's "stopped" before it answers the start: no flicker.
    EXPECT_EQ((std::vector<std::uint32_t>{1, 0}), m_frames.Controls());

    const std::vector<FrameCollector::Frame> frames = m_frames.Frames();
    for (std::size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        const FrameCollector::Frame& frame = frames[i];
        EXPECT_EQ(i + 1, frame.id);
        EXPECT_EQ(frame.id, frame.frameNumber);
        const std::string name = Content::FrameFileName(frame.id);
        EXPECT_EQ(std::wstring(name.begin(), name.end()), frame.name);
        EXPECT_EQ(320u, frame.width);
        EXPECT_EQ(200u, frame.height);
        EXPECT_EQ(-1, frame.firstWrongPictureByte);
    }
    // The camera heard the stop.
    ASSERT_TRUE(m_link.Camera().WaitFor(
        [](const Simulator::ActivityRecord& record) {
            const auto requests = record.MessagesOf(0x69, 0x05);
            return !requests.empty() && requests.back()->bytes.at(16) == 0;
        },
        std::chrono::seconds(20)));
    m_agent->Stop();
    EXPECT_EQ(m_log.Count(L"Vrex ch5 getting buffer from pool"), m_log.Count(L"Vrex ch5 returning buffer to pool."));
}

TEST_F(LiveViewAgentTest, EveryControlChangeIsPassedOnInOrderWhileTheNotifyThreadLags)
{
    HoldNotifyThread();
    m_agent->StartLiveView();
    m_agent->StopLiveView();
    m_agent->StartLiveView();
    m_agent->StopLiveView();
    m_frames.Release();
    m_frames.WaitForControls(4);
    EXPECT_EQ((std::vector<std::uint32_t>{1, 0, 1, 0}), m_frames.Controls());
}

TEST_F(LiveViewAgentTest, ARunIsAnnouncedBeforeItsFirstFrameIsHandedOn)
{
    HoldNotifyThread();
    m_agent->StartLiveView();
    // Two whole frames have come while the start waits to be announced: the first had a frame's
    // time to be handed on, and none may be before the start is.
    ASSERT_TRUE(m_log.WaitForCount(L"Vrex ch5 data end msg", 2));
    EXPECT_TRUE(m_frames.Frames().empty());
    m_frames.Release();
    ASSERT_TRUE(m_frames.WaitForFrames(1));
    ASSERT_TRUE(m_frames.WaitForControls(1));
    EXPECT_EQ(1u, m_frames.Controls().front());
    EXPECT_EQ(0u, m_frames.FramesBeforeControl().front());
    m_agent->StopLiveView();
}

TEST_F(LiveViewAgentTest, TheAgentReadsTheCamerasCapabilitiesAndConfigurationAndChangesThem)
{
    // The link-up asked for both; the replies fill the agent's copies.
    ASSERT_TRUE(m_frames.WaitForPreferredMaxDimension(1024));
    const Vrex::LiveViewCapabilities capabilities = m_agent->GetLiveViewCapabilities();
    const Simulator::LiveViewCapabilities camera = m_link.Camera().LiveView().Capabilities();
    EXPECT_EQ(camera.sourceWidth, capabilities.sourceAreaWidth);
    EXPECT_EQ(camera.sourceHeight, capabilities.sourceAreaHeight);
    EXPECT_EQ(camera.maxDimension, capabilities.maxDimension);
    EXPECT_EQ(camera.qualityMax, capabilities.qualityMax);
    EXPECT_EQ(camera.lightnessMin, capabilities.lightnessMin);
    EXPECT_EQ(camera.formatMask, capabilities.formatMask);
    EXPECT_TRUE(m_agent->IsWhiteBalancePointSupported());

    Vrex::LiveViewConfiguration configuration = m_agent->GetLiveViewConfiguration();
    EXPECT_EQ(m_link.Camera().LiveView().Configuration().cropWidth, configuration.cropWidth);
    configuration.preferredMaxDimension = 512;
    m_agent->SetLiveViewConfiguration(configuration);
    m_agent->SetWhiteBalancePoint(10, 20);
    // The camera handles a link's messages in order: once the time request has come, the
    // configuration and the white-balance point sent before it are set.
    std::uint32_t time = 0;
    m_agent->GetLiveViewTime(time);
    ASSERT_TRUE(m_link.Camera().WaitFor(
        [](const Simulator::ActivityRecord& record) { return !record.MessagesOf(0x69, 0x06).empty(); },
        std::chrono::seconds(20)));
    EXPECT_EQ(512u, m_link.Camera().LiveView().Configuration().preferredMaxDimension);
    EXPECT_EQ((std::make_pair<std::uint32_t, std::uint32_t>(10, 20)), m_link.Camera().LiveView().WhiteBalancePoint());
    ASSERT_TRUE(m_log.WaitFor(L"Vrex ch5 config pref dim      = 512"));
    EXPECT_EQ(512u, m_agent->GetLiveViewConfiguration().preferredMaxDimension);
}

// A camera that gives its channels half a second, which sets the bound on a silent transfer, and
// sends 50 frames a second.
class LiveViewSilenceTest : public LiveViewAgentTest {
protected:
    LiveViewSilenceTest() : LiveViewAgentTest(HalfSecondTimeout())
    {
        Simulator::LiveViewFrameSettings settings = m_link.Camera().LiveView().FrameSettings();
        settings.framesPerSecond = 50;
        m_link.Camera().LiveView().SetFrameSettings(settings);
    }

    static Simulator::SimulatorConfig HalfSecondTimeout()
    {
        Simulator::SimulatorConfig config;
        config.timeoutMs = 500;
        return config;
    }

    const TransferSilenceBounds m_bounds{0, 60000};
};

TEST_F(LiveViewSilenceTest, AFrameWhoseEndNeverComesIsEndedOnceSilentAndFramesGoOn)
{
    // The camera sends the next frame only once the host has answered this one.
    const std::pair<const char*, Simulator::TransferFault> cases[] = {
        {"neither blocks nor end follow the begin", Simulator::TransferFault::Stall(0)},
        {"blocks and end go on a sub-channel the host has not opened", Simulator::TransferFault::UnknownSubChannel()},
    };
    m_agent->StartLiveView();
    ASSERT_TRUE(m_frames.WaitForFrames(2));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        const Simulator::TransferFault& fault = c.second;
        m_link.Camera().LiveView().ScheduleFault(fault);
        ASSERT_TRUE(m_link.Camera().WaitFor(
            [&](const Simulator::ActivityRecord& record) {
                for (const Simulator::SentTransfer& transfer : record.transfers) {
                    if (transfer.fault == fault.kind)
                        return transfer.outcome == Simulator::kTransferOutcome_AbortedByHost;
                }
                return false;
            },
            std::chrono::seconds(30)));
        const std::size_t before = m_frames.Frames().size();
        ASSERT_TRUE(m_frames.WaitForFrames(before + 3));
    }
    m_agent->StopLiveView();
    m_agent->Stop();
    EXPECT_EQ(m_log.Count(L"Vrex ch5 getting buffer from pool"), m_log.Count(L"Vrex ch5 returning buffer to pool."));
}

} // namespace
} // namespace Test
} // namespace Quon
