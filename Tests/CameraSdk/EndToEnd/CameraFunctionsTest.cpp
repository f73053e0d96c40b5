// Cameras whose channel list leaves functions out, through the exported interface: every call
// that needs a function the camera does not offer fails at once with an error that names it,
// switching such a function off does nothing, the functions it does offer go on working, and a
// camera that offers nothing the SDK can use does not open.

#include "SimulatedCamera.h"

#include "DefaultProperties.h"

#include "QuonCameraSdk/Camera.h"
#include "QuonCameraSdk/Listener.h"
#include "QuonCameraSdk/LiveViewConfiguration.h"
#include "QuonCameraSdk/SdkException.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace Quon::CameraSdk;
using EndToEnd::ErrorOf;
using EndToEnd::SimulatedCamera;
namespace Sim = Quon::Simulator;

namespace {

// A camera whose channel list names only `channels` (channel, sub-channel), all on its port.
Sim::SimulatorConfig Listing(const std::vector<std::pair<std::uint8_t, std::uint8_t>>& channels)
{
    Sim::SimulatorConfig config;
    std::vector<Sim::ChannelDescriptor> list;
    for (const auto& channel : channels) {
        Sim::ChannelDescriptor descriptor;
        descriptor.channel = channel.first;
        descriptor.subChannel = channel.second;
        descriptor.tcpPort = EndToEnd::kCameraPort;
        list.push_back(descriptor);
    }
    config.channelList = list;
    return config;
}

} // namespace

TEST(EndToEndCameraFunctions, CallsOfFunctionsTheCameraDoesNotOfferFailAtOnceAndItsPropertiesStillWork)
{
    SimulatedCamera simulated(Listing({{0, 0}, {2, 0}}));
    Camera camera = simulated.Open();
    LiveViewConfiguration& liveView = camera.GetLiveViewConfiguration();
    const ValueRect crop{};
    const ValuePoint point{};

    using Outcome = std::pair<ErrorCode, std::string>;
    struct Case {
        const char* what;
        std::function<void()> call;
        Outcome outcome;
    };
    const Outcome noImages{ErrorCode::InternalError, "The camera offers no image transfer."};
    const Outcome noLiveView{ErrorCode::InternalError, "The camera offers no live view."};
    // Switching off what is not there succeeds: a client's teardown switches both off for every
    // camera.
    const Outcome switchedOff{ErrorCode::Success, ""};
    const Case cases[] = {
        {"enable image receiving", [&] { camera.EnableImageReceiving(true); }, noImages},
        {"disable image receiving", [&] { camera.EnableImageReceiving(false); }, switchedOff},
        {"host storage", [&] { camera.SetHostStorageCapacity(100); }, noImages},
        {"capture", [&] { camera.TriggerCapture(); }, noImages},
        {"image wait", [&] { camera.WaitForImage(3000); }, noImages},
        {"live view on", [&] { camera.EnableLiveView(); }, noLiveView},
        {"live view off", [&] { camera.DisableLiveView(); }, switchedOff},
        {"live-view wait", [&] { camera.WaitForLiveView(3000); }, noLiveView},
        {"format", [&] { liveView.Format(); }, noLiveView},
        {"set format", [&] { liveView.SetFormat(LiveViewBitmapFormat::Rgb24); }, noLiveView},
        {"crop", [&] { liveView.Crop(); }, noLiveView},
        {"set crop", [&] { liveView.SetCrop(crop); }, noLiveView},
        {"max dimension", [&] { liveView.PreferredMaxDimension(); }, noLiveView},
        {"set max dimension", [&] { liveView.SetPreferredMaxDimension(512); }, noLiveView},
        {"lightness", [&] { liveView.Lightness(); }, noLiveView},
        {"set lightness", [&] { liveView.SetLightness(0.5f); }, noLiveView},
        {"white-balance point", [&] { liveView.SetWhiteBalancePoint(point); }, noLiveView},
        {"full image size", [&] { liveView.FullImageSize(); }, noLiveView},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ErrorOf(c.call), c.outcome);
    }

    // Device control goes on: a write comes back as a change.
    Listener listener;
    listener.EnableNotification(camera, Sim::kProperty_FocusPosition, false);
    camera.SetProperty(Sim::kProperty_FocusPosition, PropertyValue(17));
    EXPECT_TRUE(EndToEnd::WaitForEvent(
        listener, [](const NotificationEvent& event) { return event.m_kind == NotificationKind::PropertyChanged; },
        10000));
    EXPECT_EQ(camera.GetProperty(Sim::kProperty_FocusPosition).m_integer, 17);
}

TEST(EndToEndCameraFunctions, ACameraThatOffersNothingTheSdkCanUseDoesNotOpen)
{
    struct Case {
        const char* what;
        std::vector<std::pair<std::uint8_t, std::uint8_t>> channels;
    };
    const Case cases[] = {
        {"no channels", {}},
        {"programming and development only", {{0, 0}, {1, 0}, {255, 0}}},
        {"half of image transfer and half of live view", {{0, 0}, {4, 1}, {5, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimulatedCamera simulated(Listing(c.channels));
        EXPECT_EQ(ErrorOf([&] { simulated.Open(); }),
                  std::make_pair(ErrorCode::CameraInitializationFailed,
                                 std::string("Camera initialization failed! The camera offers no device control, "
                                             "image transfer or live view.")));
        // Nothing stays open: the camera's link has ended.
        EXPECT_TRUE(simulated.Simulator().WaitFor(
            [](const Sim::ActivityRecord& record) {
                return !record.connectionsAccepted.empty() &&
                       record.connectionsEnded.size() == record.connectionsAccepted.size();
            },
            std::chrono::seconds(10)));
    }
}
