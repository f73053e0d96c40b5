// A camera that puts the library's reading of a channel out of place, through the exported
// interface: stray bytes between two messages, so that the next header is read off by as many
// bytes, or a header that claims 3.75 GiB. Three bytes off, a header reads as a message of an
// unknown class whose size field claims hundreds of megabytes, more than any message of the
// channel can have; one byte off, as one of a few kilobytes, a size a message may have, but
// without the message magic that every message begins with. Either way the library takes the
// channel's stream as broken, as it takes any malformed message there, and the function comes
// back or its calls say that it is down. It never discards what the camera sends next: a message
// that the camera is waiting on to be answered, the states of the client's writes, or the
// properties described while the camera opens.

#include "SimulatedCamera.h"

#include "QuonCameraSdk/Camera.h"
#include "QuonCameraSdk/Listener.h"
#include "QuonCameraSdk/SdkException.h"

#include "SimulatedContent.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

using namespace Quon::CameraSdk;
using EndToEnd::SimulatedCamera;
namespace Sim = Quon::Simulator;

namespace {

const std::vector<std::uint8_t> kStrayBytes = {0xA5, 0x5A, 0xC3};
const std::vector<std::uint8_t> kStrayByte = {0xA5};

// A header of `messageClass` and `messageType` whose message size claims 3.75 GiB; nothing follows.
std::vector<std::uint8_t> HugeHeader(std::uint8_t messageClass, std::uint8_t messageType)
{
    return {0x11, 0x22, 0x33, 0x44, messageClass, messageType, 16, 0, 0, 0, 0, 0xF0, 0, 0, 0, 0};
}

// The camera sends `bytes` on `channel`.`subChannel` of its (only) link, between two messages.
void SendBetweenMessages(SimulatedCamera& simulated, std::uint8_t channel, std::uint8_t subChannel,
                         const std::vector<std::uint8_t>& bytes)
{
    const std::uint32_t link = simulated.Simulator().Record().connectionsAccepted.back();
    ASSERT_TRUE(simulated.Simulator().SendData(link, channel, subChannel, bytes.data(), bytes.size()));
}

// Waits until the camera has had more than `before` messages of the class and type: the library
// has its channels back and sends its link-up requests again.
bool MessagesOfGrowPast(SimulatedCamera& simulated, std::uint8_t messageClass, std::uint8_t messageType,
                        std::size_t before)
{
    return simulated.Simulator().WaitFor(
        [&](const Sim::ActivityRecord& record) { return record.MessagesOf(messageClass, messageType).size() > before; },
        std::chrono::seconds(20));
}

bool IsFocusChange(const NotificationEvent& event)
{
    return event.m_kind == NotificationKind::PropertyChanged &&
           event.m_propertyId == static_cast<int>(Sim::kProperty_FocusPosition);
}

// Image transfer on 4.2: the fault comes after the first image's DataEnd, and the second image's
// DataBegin behind it. The library resets the link (a capture meanwhile is refused: the link is
// down) and enables transfer again once it is back; then a capture arrives.
void ImageTransferComesBack(SimulatedCamera& simulated, const std::vector<std::uint8_t>& fault)
{
    Sim::ImageTransferSettings settings;
    settings.imageSize = 200 * 1000;
    settings.blockSize = 64 * 1024;
    settings.subChannels = Sim::kSubChannels_Second;
    simulated.Simulator().ImageTransfer().SetSettings(settings);
    Camera camera = simulated.Open();
    camera.EnableImageReceiving(true);
    camera.TriggerCapture();
    ASSERT_EQ(camera.WaitForImage(10000).m_fileName, Sim::SimulatedContent::ImageFileName(1));

    const std::size_t enablesBefore = simulated.Simulator().Record().MessagesOf(0x68, 0x02).size();
    SendBetweenMessages(simulated, 4, 2, fault);
    // Sent, or refused when a fault that is a message of its own has reset the link already.
    const ErrorCode capture = EndToEnd::ErrorOf([&] { camera.TriggerCapture(); }).first;
    EXPECT_TRUE(capture == ErrorCode::Success || capture == ErrorCode::ConnectionFailed) << static_cast<int>(capture);
    ASSERT_TRUE(MessagesOfGrowPast(simulated, 0x68, 0x02, enablesBefore)) << "image transfer never came back";
    camera.TriggerCapture();
    // The second image went with the link, or comes again now.
    PelxImageFile image;
    const auto error = EndToEnd::ErrorOf([&] { image = camera.WaitForImage(10000); });
    ASSERT_EQ(error.first, ErrorCode::Success) << error.second;
    EXPECT_TRUE(image.m_fileName == Sim::SimulatedContent::ImageFileName(2) ||
                image.m_fileName == Sim::SimulatedContent::ImageFileName(3))
        << image.m_fileName;
}

// Device control on 2.0: the fault comes after a property state, and the next write's state
// behind it. Device control either comes back, and a later write's change arrives, or it has
// stopped and a write fails; a write taken that never changes anything is the fault.
void DeviceControlComesBackOrFails(SimulatedCamera& simulated, const std::vector<std::uint8_t>& fault)
{
    Camera camera = simulated.Open();
    Listener listener;
    listener.EnableNotification(camera, Sim::kProperty_FocusPosition, false);
    camera.SetProperty(Sim::kProperty_FocusPosition, PropertyValue(11));
    ASSERT_TRUE(EndToEnd::WaitForEvent(listener, IsFocusChange, 10000));

    SendBetweenMessages(simulated, 2, 0, fault);
    EndToEnd::ErrorOf([&] { camera.SetProperty(Sim::kProperty_FocusPosition, PropertyValue(12)); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int focus = 100; std::chrono::steady_clock::now() < deadline; ++focus) {
        if (EndToEnd::ErrorOf([&] { camera.SetProperty(Sim::kProperty_FocusPosition, PropertyValue(focus)); })
                .first != ErrorCode::Success) {
            return;
        }
        // Its change, not a state of an earlier write: the value read is the one written.
        const auto written = [&](const NotificationEvent& event) {
            if (!IsFocusChange(event)) {
                return false;
            }
            try {
                return camera.GetProperty(Sim::kProperty_FocusPosition).m_integer == focus;
            } catch (const SdkException&) {
                return false;
            }
        };
        if (EndToEnd::WaitForEvent(listener, written, 2000)) {
            return;
        }
    }
    ADD_FAILURE() << "every write was taken and none changed the property";
}

// Device control while the camera opens: the fault comes after the state of the first property
// that the camera describes, and the answers for the others behind it. The open waits until
// every property is described, also by a connection opened again: the camera opens with all of
// its properties.
void DeviceControlOpensWithEveryProperty(SimulatedCamera& simulated, const std::vector<std::uint8_t>& fault)
{
    Sim::CameraSimulator& sim = simulated.Simulator();
    sim.SetMessageBehaviour(
        2, 0, 0x66, 0x04,
        Sim::MessageBehaviour::AnswerFollowedBy(fault, 1).For(Sim::kProperty_ExposureCompensation));
    Camera camera = simulated.Open();
    EXPECT_EQ(camera.GetAllPropertyIds(), EndToEnd::VisibleIds(sim.DeviceControl().Properties(), false))
        << "properties missing";
}

// Live view on 5.2: the fault comes after a frame, and the next frame's DataBegin behind it. The
// run ends and the client hears so; once the library has the channels back, live view starts
// again.
void LiveViewStopsAndStartsAgain(SimulatedCamera& simulated, const std::vector<std::uint8_t>& fault)
{
    Sim::LiveViewFrameSettings frames;
    frames.width = 32;
    frames.height = 24;
    // Each frame after the test has looked at the one before.
    frames.framesPerSecond = 2;
    frames.subChannels = Sim::kSubChannels_Second;
    simulated.Simulator().LiveView().SetFrameSettings(frames);
    Camera camera = simulated.Open();
    Listener listener;
    listener.EnableNotification(camera, CameraEventId::LiveViewStopped);
    camera.EnableLiveView();
    camera.WaitForLiveView(5000);

    const std::size_t requestsBefore = simulated.Simulator().Record().MessagesOf(0x69, 0x01).size();
    SendBetweenMessages(simulated, 5, 2, fault);
    EXPECT_TRUE(EndToEnd::WaitForEvent(
        listener, [](const NotificationEvent& event) { return event.m_cameraEvent == CameraEventId::LiveViewStopped; },
        10000))
        << "live view stopped unannounced";
    ASSERT_TRUE(MessagesOfGrowPast(simulated, 0x69, 0x01, requestsBefore)) << "live view never came back";
    camera.EnableLiveView();
    EXPECT_EQ(camera.WaitForLiveView(5000).m_width, 32u);
}

} // namespace

TEST(EndToEndMessageStream, AChannelReadOutOfPlaceComesBackOrSaysItIsDown)
{
    struct Case {
        const char* what;
        std::function<void(SimulatedCamera&, const std::vector<std::uint8_t>&)> run;
        std::vector<std::uint8_t> fault;
    };
    const Case cases[] = {
        {"image transfer, three stray bytes", ImageTransferComesBack, kStrayBytes},
        {"image transfer, an unknown header of 3.75 GiB", ImageTransferComesBack, HugeHeader(0x7E, 0x01)},
        {"image transfer, one stray byte", ImageTransferComesBack, kStrayByte},
        {"device control, three stray bytes", DeviceControlComesBackOrFails, kStrayBytes},
        {"device control, an unknown header of 3.75 GiB", DeviceControlComesBackOrFails, HugeHeader(0x7E, 0x01)},
        {"device control, a property state of 3.75 GiB", DeviceControlComesBackOrFails, HugeHeader(0x66, 0x84)},
        {"device control, one stray byte", DeviceControlComesBackOrFails, kStrayByte},
        {"device control while the camera opens, one stray byte", DeviceControlOpensWithEveryProperty, kStrayByte},
        {"live view, three stray bytes", LiveViewStopsAndStartsAgain, kStrayBytes},
        {"live view, an unknown header of 3.75 GiB", LiveViewStopsAndStartsAgain, HugeHeader(0x7E, 0x01)},
        {"live view, one stray byte", LiveViewStopsAndStartsAgain, kStrayByte},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimulatedCamera simulated;
        c.run(simulated, c.fault);
    }
}
