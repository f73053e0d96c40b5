// A camera on a slow but steady link, and one that stops inside a message, through the exported
// interface. An image or a live-view frame sent as one block that takes several times the
// library's silence bound arrives whole: every byte that comes counts as hearing from the camera,
// however long a read of the block takes. A camera that stops in the middle of a message (a
// block, a begin) while it waits for the library costs image transfer its link within the bound,
// and the next capture arrives.

#include "LogCapture.h"
#include "SimulatedCamera.h"

#include "QuonCameraSdk/Camera.h"
#include "QuonCameraSdk/Listener.h"

#include "PacketHeader.h"
#include "SimulatedContent.h"
#include "TransferSilenceBounds.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace Quon::CameraSdk;
using EndToEnd::ErrorOf;
using EndToEnd::SimulatedCamera;
namespace Sim = Quon::Simulator;

namespace {

using Clock = std::chrono::steady_clock;

// The camera gives its channels 1 s, and without a floor that is the library's silence bound.
const unsigned kBoundMs = 1000;

// About 256 KB/s: a quarter of a megabyte per bound, far below a megabyte per bound.
const std::size_t kSlowPacketBytes = 4096;
const std::chrono::milliseconds kSlowPacketPause(16);

Sim::SimulatorConfig WithBound()
{
    Sim::SimulatorConfig config;
    config.timeoutMs = kBoundMs;
    return config;
}

// Images of 1 MiB, each sent as one block. On 4.2 the camera sends nothing but the images: its
// status goes on 4.1, so a message it cuts short on 4.2 stays cut short.
void WithOneBlockImages(SimulatedCamera& simulated)
{
    Sim::ImageTransferSettings settings;
    settings.imageSize = 1024 * 1024;
    settings.blockSize = 2 * 1024 * 1024;
    settings.subChannels = Sim::kSubChannels_Second;
    simulated.Simulator().ImageTransfer().SetSettings(settings);
}

// The first byte that differs from image `number`, or -1.
long long FirstWrongByte(const PelxImageFile& image, std::uint32_t number)
{
    for (std::uint32_t i = 0; i < image.m_size; ++i) {
        if (image.m_data.get()[i] != Sim::SimulatedContent::ImageByte(number, i)) {
            return i;
        }
    }
    return -1;
}

long long MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

std::size_t OpenRequestsOf(SimulatedCamera& simulated, std::uint8_t channel)
{
    return simulated.Simulator().Record().PacketsOfType(Sim::kPacketType_OpenRequest, channel, 1).size();
}

std::size_t HostAborts(SimulatedCamera& simulated)
{
    return simulated.Simulator().Record().MessagesOf(0x02, 0x03).size();
}

class EndToEndSlowLink : public LogCapture {
protected:
    void SetUp() override
    {
        LogCapture::SetUp();
        // The library's own lines, which say when it found the camera silent.
        EnablePG13(true);
    }

    // How long the camera had been silent, by each line in which the library found it silent
    // inside a message.
    std::vector<long long> SilencesFound()
    {
        const std::string said = "has not come in ";
        std::vector<long long> found;
        for (const Line& line : LinesWith(said)) {
            found.push_back(std::atoll(line.first.c_str() + line.first.find(said) + said.size()));
        }
        return found;
    }

    const Quon::Test::TransferSilenceBounds m_bounds{0, 60000};
};

TEST_F(EndToEndSlowLink, AnImageAndAFrameOfOneSlowBlockArriveWholeWithNothingAbortedOrReset)
{
    SimulatedCamera simulated(WithBound());
    WithOneBlockImages(simulated);
    Sim::LiveViewFrameSettings frames;
    frames.width = 512;
    frames.height = 384;
    frames.blockSize = 2 * 1024 * 1024;
    frames.framesPerSecond = 1;
    simulated.Simulator().LiveView().SetFrameSettings(frames);
    simulated.Simulator().SetSlowSending(4, kSlowPacketBytes, kSlowPacketPause);
    simulated.Simulator().SetSlowSending(5, kSlowPacketBytes, kSlowPacketPause);
    Camera camera = simulated.Open();
    Listener listener;
    listener.EnableNotification(camera, CameraEventId::LiveViewStopped);
    camera.EnableImageReceiving(true);
    const std::size_t imageOpens = OpenRequestsOf(simulated, 4);

    const Clock::time_point capture = Clock::now();
    camera.TriggerCapture();
    PelxImageFile image;
    const auto waited = ErrorOf([&] { image = camera.WaitForImage(60000); });
    ASSERT_EQ(waited.first, ErrorCode::Success) << waited.second;
    // The link is as slow as it claims: the block took at least twice the bound.
    EXPECT_GE(MillisecondsSince(capture), 2 * kBoundMs);
    EXPECT_EQ(image.m_size, 1024u * 1024u);
    EXPECT_EQ(FirstWrongByte(image, 1), -1);

    const Clock::time_point start = Clock::now();
    camera.EnableLiveView();
    const std::size_t liveViewOpens = OpenRequestsOf(simulated, 5);
    const LiveViewImage frame = camera.WaitForLiveView(60000);
    EXPECT_GE(MillisecondsSince(start), 2 * kBoundMs);
    EXPECT_EQ(frame.m_width, 512u);
    camera.DisableLiveView();

    EXPECT_EQ(HostAborts(simulated), 0u);
    EXPECT_EQ(OpenRequestsOf(simulated, 4), imageOpens) << "image transfer's link was reset";
    EXPECT_EQ(OpenRequestsOf(simulated, 5), liveViewOpens) << "live view's link was reset";
    EXPECT_EQ(SilencesFound(), std::vector<long long>());
    EXPECT_FALSE(EndToEnd::WaitForEvent(
        listener, [](const NotificationEvent& event) { return event.m_cameraEvent == CameraEventId::LiveViewStopped; },
        0));
}

TEST_F(EndToEndSlowLink, ACameraThatStopsInsideAMessageCostsTheLinkWithinTheBoundAndTheNextCapturesArrive)
{
    struct Case {
        const char* what;
        Sim::TransferFault fault;
        bool slow;
    };
    const Case cases[] = {
        {"halfway through a slow block", Sim::TransferFault::StallInBlock(0), true},
        {"halfway through a begin", Sim::TransferFault::BeginCutShort(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimulatedCamera simulated(WithBound());
        WithOneBlockImages(simulated);
        Camera camera = simulated.Open();
        camera.EnableImageReceiving(true);
        if (c.slow) {
            simulated.Simulator().SetSlowSending(4, kSlowPacketBytes, kSlowPacketPause);
        }
        simulated.Simulator().ImageTransfer().ScheduleFault(c.fault);
        const std::size_t silencesBefore = SilencesFound().size();
        const std::size_t enablesBefore = simulated.Simulator().Record().MessagesOf(0x68, 0x02).size();
        camera.TriggerCapture();
        // The camera waits for the library, and the library for the rest of the message, until
        // the bound has passed: then the link goes, and the camera gives the image up.
        ASSERT_TRUE(simulated.Simulator().WaitFor(
            [](const Sim::ActivityRecord& record) {
                return !record.transfers.empty() && record.transfers.front().outcome == Sim::kTransferOutcome_LinkLost;
            },
            std::chrono::seconds(60)));
        const std::vector<long long> silences = SilencesFound();
        ASSERT_EQ(silences.size(), silencesBefore + 1);
        EXPECT_GE(silences.back(), static_cast<long long>(kBoundMs));
        // The bound, one of its eighths, and room for a loaded machine.
        EXPECT_LT(silences.back(), static_cast<long long>(2 * kBoundMs));

        // Once image transfer is back (it enables transfer again), two more captures arrive, held
        // at once: both buffers of the library's pool are free again.
        ASSERT_TRUE(simulated.Simulator().WaitFor(
            [&](const Sim::ActivityRecord& record) { return record.MessagesOf(0x68, 0x02).size() > enablesBefore; },
            std::chrono::seconds(20)));
        simulated.Simulator().SetSlowSending(4, 0, std::chrono::milliseconds(0));
        camera.TriggerCapture();
        camera.TriggerCapture();
        PelxImageFile second;
        PelxImageFile third;
        const auto waited = ErrorOf([&] {
            second = camera.WaitForImage(20000);
            third = camera.WaitForImage(20000);
        });
        ASSERT_EQ(waited.first, ErrorCode::Success) << waited.second;
        EXPECT_EQ(FirstWrongByte(second, 2), -1);
        EXPECT_EQ(FirstWrongByte(third, 3), -1);
    }
}

} // namespace
