// Captures, image waits and live view through the exported interface against the simulated
// camera.

#include "SimulatedCamera.h"

#include "QuonCameraSdk/Camera.h"
#include "QuonCameraSdk/Listener.h"
#include "QuonCameraSdk/LiveViewConfiguration.h"
#include "QuonCameraSdk/SdkException.h"

#include "PacketHeader.h"
#include "SimulatedContent.h"
#include "TransferSilenceBounds.h"
#include "WakeUntilDone.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace Quon::CameraSdk;
using EndToEnd::DeviceControlMessage;
using EndToEnd::ErrorOf;
using EndToEnd::SimulatedCamera;
namespace Sim = Quon::Simulator;

namespace {

// Small images keep the tests quick; the bytes are still checked throughout.
SimulatedCamera& WithSmallImages(SimulatedCamera& simulated)
{
    Sim::ImageTransferSettings settings;
    settings.imageSize = 200 * 1000;
    settings.blockSize = 64 * 1024;
    simulated.Simulator().ImageTransfer().SetSettings(settings);
    return simulated;
}

bool HasContentOf(const PelxImageFile& image, std::uint32_t imageNumber)
{
    for (std::uint32_t i = 0; i < image.m_size; i += 997) {
        if (image.m_data.get()[i] != Sim::SimulatedContent::ImageByte(imageNumber, i)) {
            return false;
        }
    }
    return true;
}

// A write of the 32-bit focus position, and the wait for the camera's answer to it.
bool SetFocusAndWaitForItsChange(Camera& camera, Listener& listener, int focus)
{
    camera.SetProperty(Sim::kProperty_FocusPosition, PropertyValue(focus));
    return EndToEnd::WaitForEvent(
        listener,
        [](const NotificationEvent& event) {
            return event.m_kind == NotificationKind::PropertyChanged &&
                   event.m_propertyId == static_cast<int>(Sim::kProperty_FocusPosition);
        },
        10000);
}

ErrorCode WaitError(const Camera& camera, unsigned timeoutMs)
{
    try {
        camera.WaitForImage(timeoutMs);
    } catch (const ImageReceiveTimeoutExc& error) {
        return error.GetErrorCode();
    }
    return ErrorCode::Success;
}

// A message of `messageClass` whose header claims 8 bytes, fewer than a common header has: the
// library cannot find the next message on that channel and must open the channel again.
std::vector<std::uint8_t> MalformedMessage(std::uint8_t messageClass)
{
    return {0x11, 0x22, 0x33, 0x44, messageClass, 0x81, 8, 0, 16, 0, 0, 0, 0, 0, 0, 0};
}

// The camera sends `message` on `channel`.1 of its (only) link.
void SendOnFirstSubChannel(SimulatedCamera& simulated, std::uint8_t channel, const std::vector<std::uint8_t>& message)
{
    const std::uint32_t link = simulated.Simulator().Record().connectionsAccepted.back();
    ASSERT_TRUE(simulated.Simulator().SendData(link, channel, 1, message.data(), message.size()));
}

std::size_t MessagesOf(SimulatedCamera& simulated, std::uint8_t messageClass, std::uint8_t messageType)
{
    return simulated.Simulator().Record().MessagesOf(messageClass, messageType).size();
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

std::size_t OpenRequestsOf(SimulatedCamera& simulated, std::uint8_t channel, std::uint8_t subChannel)
{
    return simulated.Simulator().Record().PacketsOfType(Sim::kPacketType_OpenRequest, channel, subChannel).size();
}

// Waits until the library has had an open of `channel`.2 refused and tried again (the camera
// had `opensBefore` requests to open it; one try may send its request twice), and finds the
// function down: the wait that needs it, cut short, reports that it is not connected. While the
// camera refuses, the function stays down from then on.
bool RefusedAndDown(SimulatedCamera& simulated, std::uint8_t channel, std::size_t opensBefore,
                    const std::function<void()>& wait)
{
    return simulated.Simulator().WaitFor(
               [&](const Sim::ActivityRecord& record) {
                   return record.PacketsOfType(Sim::kPacketType_OpenRequest, channel, 2).size() >= opensBefore + 3;
               },
               std::chrono::seconds(20)) &&
           EndToEnd::Eventually([&]() { return ErrorOf(wait).first == ErrorCode::ConnectionFailed; }, 20000);
}

// The time-out the camera gives its channels in the tests of silent transfers; without a floor
// (TransferSilenceBounds) that is how long the library lets image transfer go without a word from
// the camera.
const unsigned kCameraTimeoutMs = 1500;

// A camera that plays `fault` in the first of two captures: the first image is given up, and the
// second arrives within `waitMs`; then two more, held at once: both buffers of the library's
// pool are free again.
void ExpectTheFaultCostsTheFirstImageOnly(const Sim::TransferFault& fault, unsigned waitMs)
{
    Sim::SimulatorConfig config;
    config.timeoutMs = kCameraTimeoutMs;
    SimulatedCamera simulated(config);
    WithSmallImages(simulated);
    Camera camera = simulated.Open();
    camera.EnableImageReceiving(true);
    simulated.Simulator().ImageTransfer().ScheduleFault(fault);
    camera.TriggerCapture();
    camera.TriggerCapture();
    {
        PelxImageFile image;
        ASSERT_EQ(ErrorOf([&] { image = camera.WaitForImage(waitMs); }).first, ErrorCode::Success);
        EXPECT_EQ(image.m_fileName, Sim::SimulatedContent::ImageFileName(2));
        EXPECT_TRUE(HasContentOf(image, 2));
    }
    camera.TriggerCapture();
    camera.TriggerCapture();
    const PelxImageFile third = camera.WaitForImage(10000);
    const PelxImageFile fourth = camera.WaitForImage(10000);
    EXPECT_EQ(third.m_fileName, Sim::SimulatedContent::ImageFileName(3));
    EXPECT_EQ(fourth.m_fileName, Sim::SimulatedContent::ImageFileName(4));
}

const char* const kImageTransferNotConnected = "The camera's image transfer is not connected.";
const char* const kLiveViewNotConnected = "The camera's live view is not connected.";

} // namespace

TEST(EndToEndImages, CapturesArriveInOrderAndOutliveTheirCamera)
{
    SimulatedCamera simulated;
    WithSmallImages(simulated);
    Camera camera = simulated.Open();
    Listener listener;
    listener.EnableNotification(camera, CameraEventId::ImageReady);
    listener.EnableNotification(camera, CameraEventId::ImageTransferBegin);
    camera.EnableImageReceiving(true);
    // Enabling twice changes nothing.
    camera.EnableImageReceiving(true);

    for (int i = 0; i < 3; ++i) {
        camera.TriggerCapture();
    }
    // Images reach the client in the protocol library's pool buffers, without a copy: while the
    // client holds both buffers of the pool, the third image waits for one.
    std::vector<PelxImageFile> held;
    held.push_back(camera.WaitForImage(10000));
    held.push_back(camera.WaitForImage(10000));
    EXPECT_EQ(WaitError(camera, 300), ErrorCode::ImageWaitTimeout);
    held.erase(held.begin());
    held.push_back(camera.WaitForImage(10000));

    for (std::uint32_t number = 2; number <= 3; ++number) {
        const PelxImageFile& image = held[number - 2];
        EXPECT_EQ(image.m_fileName, Sim::SimulatedContent::ImageFileName(number));
        EXPECT_EQ(image.m_size, 200u * 1000u);
        EXPECT_TRUE(HasContentOf(image, number)) << number;
    }

    int ready = 0;
    int begun = 0;
    NotificationEvent event;
    while (listener.WaitForNotification(event, 200)) {
        EXPECT_EQ(event.m_cameraId, camera.GetId());
        ready += event.m_cameraEvent == CameraEventId::ImageReady ? 1 : 0;
        begun += event.m_cameraEvent == CameraEventId::ImageTransferBegin ? 1 : 0;
    }
    EXPECT_EQ(ready, 3);
    EXPECT_GE(begun, 1);

    // Both are still held when the camera closes; their bytes stay readable and their buffers
    // go back when the records go.
    camera.Close();
    for (std::uint32_t number = 2; number <= 3; ++number) {
        EXPECT_TRUE(HasContentOf(held[number - 2], number)) << number;
    }
    held.clear();
}

TEST(EndToEndImages, AMalformedMessageCostsOneImageAndTheNextCaptureArrives)
{
    SimulatedCamera simulated;
    WithSmallImages(simulated);
    Camera camera = simulated.Open();
    camera.EnableImageReceiving(true);
    simulated.Simulator().ImageTransfer().ScheduleFault(Sim::TransferFault::MalformedBlock(64 * 1024));
    camera.TriggerCapture();
    camera.TriggerCapture();
    const PelxImageFile image = camera.WaitForImage(10000);
    EXPECT_EQ(image.m_fileName, Sim::SimulatedContent::ImageFileName(2));
    EXPECT_TRUE(HasContentOf(image, 2));
}

TEST(EndToEndImages, AnImageWhoseEndNeverComesCostsThatImageAndTheNextCapturesArrive)
{
    const Quon::Test::TransferSilenceBounds bounds(0, 60000);
    const std::pair<const char*, Sim::TransferFault> faults[] = {
        {"the end names another data id", Sim::TransferFault::WrongEndId(65536)},
        {"neither blocks nor end follow the begin", Sim::TransferFault::Stall(0)},
        {"blocks and end go on a sub-channel the library has not opened", Sim::TransferFault::UnknownSubChannel()},
    };
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.first);
        ExpectTheFaultCostsTheFirstImageOnly(fault.second, kCameraTimeoutMs + 15000);
    }
}

TEST(EndToEndImages, AnImageWhoseBeginNeverReachesTheLibraryCostsTheLinkAndTheNextCapturesArrive)
{
    // The camera keeps announcing pending images and waits for the acknowledgement of a begin the
    // library never took as that image's. Once nothing has begun for the bound, the library opens
    // image transfer's channels again: at once, as the link had stayed up. The camera gives up
    // the image whose link went, and the next capture arrives. A begin for another id is taken
    // and ended by silence first, and the camera then has the bound to act on the abort: twice
    // the bound on that road.
    const unsigned marginMs = 5000;
    const Quon::Test::TransferSilenceBounds bounds(0, 60000);
    const std::pair<const char*, Sim::TransferFault> faults[] = {
        {"the begin's class is damaged", Sim::TransferFault::DamagedBegin(0x12, 0x01)},
        {"the begin's type is damaged", Sim::TransferFault::DamagedBegin(0x02, 0x11)},
        {"the begin goes on a sub-channel the library has not opened", Sim::TransferFault::BeginOnUnknownSubChannel()},
        {"the begin names another data id", Sim::TransferFault::WrongBeginId(65536)},
    };
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.first);
        ExpectTheFaultCostsTheFirstImageOnly(fault.second, 2 * kCameraTimeoutMs + marginMs);
    }
}

TEST(EndToEndImages, ImageTransferRefusedOnceAfterAMalformedMessageComesBackAndTheNextCaptureArrives)
{
    SimulatedCamera simulated;
    WithSmallImages(simulated);
    Camera camera = simulated.Open();
    camera.EnableImageReceiving(true);
    const std::size_t enablesBefore = MessagesOf(simulated, 0x68, 0x02);
    simulated.Simulator().SetChannelBehaviour(4, 2, Sim::ChannelBehaviour::Refuse(3, 1));
    SendOnFirstSubChannel(simulated, 4, MalformedMessage(0x68));
    // Back up, the library enables transfer again.
    ASSERT_TRUE(MessagesOfGrowPast(simulated, 0x68, 0x02, enablesBefore));
    camera.TriggerCapture();
    const PelxImageFile image = camera.WaitForImage(10000);
    EXPECT_EQ(image.m_fileName, Sim::SimulatedContent::ImageFileName(1));
    EXPECT_TRUE(HasContentOf(image, 1));
}

TEST(EndToEndImages, WhileImageTransferIsRefusedItsCallsSaySoAndOnceItAnswersACaptureArrives)
{
    SimulatedCamera simulated;
    WithSmallImages(simulated);
    Camera camera = simulated.Open();
    camera.EnableImageReceiving(true);
    const std::size_t opensBefore = OpenRequestsOf(simulated, 4, 2);
    simulated.Simulator().SetChannelBehaviour(4, 2, Sim::ChannelBehaviour::Refuse(3));
    SendOnFirstSubChannel(simulated, 4, MalformedMessage(0x68));
    ASSERT_TRUE(RefusedAndDown(simulated, 4, opensBefore, [&] { camera.WaitForImage(1); }));

    const std::size_t capturesBefore = MessagesOf(simulated, 0x66, 0x0A);
    const std::pair<ErrorCode, std::string> notConnected{ErrorCode::ConnectionFailed, kImageTransferNotConnected};
    EXPECT_EQ(ErrorOf([&] { camera.EnableImageReceiving(true); }), notConnected);
    EXPECT_EQ(ErrorOf([&] { camera.TriggerCapture(); }), notConnected);
    EXPECT_EQ(ErrorOf([&] { camera.WaitForImage(200); }), notConnected);
    EXPECT_EQ(MessagesOf(simulated, 0x66, 0x0A), capturesBefore) << "no capture the camera would keep unseen";

    // The camera answers again: the library opens the channels by itself, and a capture arrives.
    const std::size_t enablesBefore = MessagesOf(simulated, 0x68, 0x02);
    simulated.Simulator().SetChannelBehaviour(4, 2, Sim::ChannelBehaviour::Accept());
    ASSERT_TRUE(MessagesOfGrowPast(simulated, 0x68, 0x02, enablesBefore));
    camera.TriggerCapture();
    EXPECT_EQ(camera.WaitForImage(10000).m_fileName, Sim::SimulatedContent::ImageFileName(1));
}

TEST(EndToEndImages, AnEnableTheCameraNeverAnswersTimesOutAndALaterOneWorks)
{
    SimulatedCamera simulated;
    WithSmallImages(simulated);
    Sim::CameraSimulator& sim = simulated.Simulator();
    for (const std::uint8_t type : {0x01, 0x02}) { // GetStatus, EnableTransfer
        sim.SetMessageBehaviour(4, 1, 0x68, type, Sim::MessageBehaviour::Silent());
    }
    Camera camera = simulated.Open();
    EXPECT_EQ(ErrorOf([&] { camera.EnableImageReceiving(true); }),
              std::make_pair(ErrorCode::ConnectionTimedOut,
                             std::string("The camera did not answer the image-transfer enable in time.")));

    for (const std::uint8_t type : {0x01, 0x02}) {
        sim.SetMessageBehaviour(4, 1, 0x68, type, Sim::MessageBehaviour::Answer());
    }
    camera.EnableImageReceiving(true);
    camera.TriggerCapture();
    EXPECT_EQ(camera.WaitForImage(10000).m_fileName, Sim::SimulatedContent::ImageFileName(1));
}

TEST(EndToEndImages, CaptureArrivesAfterAMalformedPropertyReply)
{
    SimulatedCamera simulated;
    WithSmallImages(simulated);
    Camera camera = simulated.Open();
    Listener listener;
    listener.EnableNotification(camera, Sim::kProperty_FocusPosition, false);
    camera.EnableImageReceiving(true);

    // The camera answers the state request after the first write with a state of 2 value bytes
    // for its 4-byte type; its own announcement of the new value comes first, well formed.
    const std::vector<std::uint8_t> state = {0x05, 0x10, 0, 0, 0, 0, 0, 0, 2, 0, 5, 0, 0, 0, 0, 0, 7, 0};
    simulated.Simulator().SetMessageBehaviour(2, 0, 0x66, 0x04,
                                              Sim::MessageBehaviour::RawReply(DeviceControlMessage(0x84, 32, state), 1));
    ASSERT_TRUE(SetFocusAndWaitForItsChange(camera, listener, 11));
    // The reply was skipped and the session goes on: the next write comes back, and a capture
    // arrives.
    ASSERT_TRUE(SetFocusAndWaitForItsChange(camera, listener, 12));
    EXPECT_EQ(camera.GetProperty(Sim::kProperty_FocusPosition).m_integer, 12);
    camera.TriggerCapture();
    const PelxImageFile image = camera.WaitForImage(10000);
    EXPECT_EQ(image.m_fileName, Sim::SimulatedContent::ImageFileName(1));
}

TEST(EndToEndImages, AStateCutShortCostsDeviceControlItsConnectionAndThePropertiesAndCapturesComeBack)
{
    SimulatedCamera simulated;
    WithSmallImages(simulated);
    Camera camera = simulated.Open();
    const std::vector<unsigned> ids = camera.GetAllPropertyIds();
    ASSERT_FALSE(ids.empty());
    Listener listener;
    listener.EnableNotification(camera, CameraEventId::PropertyAdded);
    camera.EnableImageReceiving(true);

    // The camera answers the state request after a write with a state cut to 21 of its 36
    // bytes, its size left as it was, and then a whole one: the library takes the rest of the
    // first from the second and reads the next header out of place, where its header size is 0.
    // Nothing then tells where the camera's next message begins.
    const std::vector<std::uint8_t> whole =
        DeviceControlMessage(0x84, 32, {0x05, 0x10, 0, 0, 0, 0, 0, 0, 4, 0, 5, 0, 0, 0, 0, 0, 11, 0, 0, 0});
    std::vector<std::uint8_t> reply(whole.begin(), whole.begin() + 21);
    reply.insert(reply.end(), whole.begin(), whole.end());
    simulated.Simulator().SetMessageBehaviour(2, 0, 0x66, 0x04, Sim::MessageBehaviour::RawReply(reply, 1));
    camera.SetProperty(Sim::kProperty_FocusPosition, PropertyValue(11));

    // Device control opens its channel again and reads the camera's properties anew; they are
    // announced again once they are all known, and the list is whole.
    ASSERT_TRUE(EndToEnd::WaitForEvent(
        listener,
        [](const NotificationEvent& event) {
            return event.m_cameraEvent == CameraEventId::PropertyAdded &&
                   event.m_propertyId == static_cast<int>(Sim::kProperty_FocusPosition);
        },
        10000))
        << "the properties did not come back";
    EXPECT_EQ(camera.GetAllPropertyIds(), ids);
    camera.TriggerCapture();
    EXPECT_EQ(camera.WaitForImage(10000).m_fileName, Sim::SimulatedContent::ImageFileName(1));
}

TEST(EndToEndImages, WaitsTimeOutAndEndWhenWokenOrDisabled)
{
    SimulatedCamera simulated;
    WithSmallImages(simulated);
    Camera camera = simulated.Open();
    camera.EnableImageReceiving(true);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitError(camera, 200), ErrorCode::ImageWaitTimeout);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(190));

    // A wake from another thread ends a wait without limit.
    std::future<ErrorCode> woken = std::async(std::launch::async, [&camera] { return WaitError(camera, 0); });
    EXPECT_EQ(WakeUntilDone(woken, [&camera] { camera.WakeUpWaitingImageThreads(); }), ErrorCode::ImageWaitWoken);

    // A wake before the wait begins is not this wait's.
    camera.WakeUpWaitingImageThreads();
    EXPECT_EQ(WaitError(camera, 100), ErrorCode::ImageWaitTimeout);

    // Disabling receiving ends a wait as well.
    std::future<ErrorCode> disabled = std::async(std::launch::async, [&camera] { return WaitError(camera, 0); });
    EXPECT_EQ(WakeUntilDone(disabled, [&camera] { camera.EnableImageReceiving(false); }),
              ErrorCode::ImageWaitWoken);

    // Enabled again, images arrive again.
    camera.EnableImageReceiving(true);
    const std::uint32_t number = simulated.Simulator().ImageTransfer().Capture();
    const PelxImageFile image = camera.WaitForImage(10000);
    EXPECT_EQ(image.m_fileName, Sim::SimulatedContent::ImageFileName(number));
}

TEST(EndToEndImages, ClosingTheCameraEndsItsWaits)
{
    SimulatedCamera simulated;
    Camera camera = simulated.Open();
    camera.EnableImageReceiving(true);
    camera.EnableLiveView();
    std::atomic<int> ended{0};
    std::thread imageWaiter([&]() {
        EXPECT_THROW(camera.WaitForImage(0), SdkException);
        ++ended;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    camera.Close();
    imageWaiter.join();
    EXPECT_EQ(ended.load(), 1);
}

TEST(EndToEndLiveView, FramesArriveNewestFirstWithTheirDescription)
{
    SimulatedCamera simulated;
    Sim::LiveViewFrameSettings frames;
    frames.width = 64;
    frames.height = 48;
    frames.framesPerSecond = 50;
    simulated.Simulator().LiveView().SetFrameSettings(frames);
    Camera camera = simulated.Open();

    LiveViewConfiguration& configuration = camera.GetLiveViewConfiguration();
    configuration.SetFormat(LiveViewBitmapFormat::Rgb24);
    EXPECT_EQ(configuration.Format(), LiveViewBitmapFormat::Rgb24);
    configuration.SetPreferredMaxDimension(512);
    EXPECT_EQ(configuration.PreferredMaxDimension(), 512u);
    const ValueArea full = configuration.FullImageSize();
    EXPECT_EQ(full.m_width, simulated.Simulator().LiveView().Capabilities().sourceWidth);

    camera.EnableLiveView();
    const LiveViewImage image = camera.WaitForLiveView(5000);
    EXPECT_EQ(image.m_format, LiveViewBitmapFormat::Rgb24);
    EXPECT_EQ(image.m_width, 64u);
    EXPECT_EQ(image.m_height, 48u);
    EXPECT_EQ(image.m_pixelSize, 3u);
    EXPECT_GE(image.m_size, 64u * 48u * 3u);

    // Frames nobody takes are replaced: after a pause the wait gets one at once, and a newer
    // one than before.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto start = std::chrono::steady_clock::now();
    const LiveViewImage newest = camera.WaitForLiveView(5000);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
    EXPECT_NE(newest.m_data.get(), image.m_data.get());

    // Switching live view off ends a wait, also one that takes frames until then.
    std::future<ErrorCode> waiting = std::async(std::launch::async, [&camera] {
        try {
            for (;;) {
                camera.WaitForLiveView(0);
            }
        } catch (const SdkException& error) {
            return error.GetErrorCode();
        }
    });
    EXPECT_EQ(WakeUntilDone(waiting, [&camera] { camera.DisableLiveView(); }), ErrorCode::ImageWaitWoken);
}

TEST(EndToEndLiveView, WhileLiveViewIsRefusedItsStartFailsAndNoRunIsAnnounced)
{
    SimulatedCamera simulated;
    Sim::LiveViewFrameSettings frames;
    frames.width = 32;
    frames.height = 24;
    simulated.Simulator().LiveView().SetFrameSettings(frames);
    Camera camera = simulated.Open();
    Listener listener;
    listener.EnableNotification(camera, CameraEventId::LiveViewStarted);
    camera.EnableLiveView();
    camera.WaitForLiveView(5000);

    const std::size_t opensBefore = OpenRequestsOf(simulated, 5, 2);
    simulated.Simulator().SetChannelBehaviour(5, 2, Sim::ChannelBehaviour::Refuse(3));
    SendOnFirstSubChannel(simulated, 5, MalformedMessage(0x69));
    ASSERT_TRUE(RefusedAndDown(simulated, 5, opensBefore, [&] { camera.WaitForLiveView(1); }));
    const std::pair<ErrorCode, std::string> notConnected{ErrorCode::ConnectionFailed, kLiveViewNotConnected};
    EXPECT_EQ(ErrorOf([&] { camera.EnableLiveView(); }), notConnected);
    EXPECT_EQ(ErrorOf([&] { camera.WaitForLiveView(200); }), notConnected);

    // The camera answers again: once the library has the channels back (its first request
    // there), live view starts, announced once.
    const std::size_t requestsBefore = MessagesOf(simulated, 0x69, 0x01);
    simulated.Simulator().SetChannelBehaviour(5, 2, Sim::ChannelBehaviour::Accept());
    ASSERT_TRUE(MessagesOfGrowPast(simulated, 0x69, 0x01, requestsBefore));
    camera.EnableLiveView();
    EXPECT_EQ(camera.WaitForLiveView(5000).m_width, 32u);
    int started = 0;
    NotificationEvent event;
    while (listener.WaitForNotification(event, 200)) {
        started += event.m_cameraEvent == CameraEventId::LiveViewStarted ? 1 : 0;
    }
    EXPECT_EQ(started, 2) << "the first run and the last one";
}

TEST(EndToEndLiveView, LiveViewWhoseChannelsDoNotComeUpWithinASecondFailsToStart)
{
    SimulatedCamera simulated;
    simulated.Simulator().SetChannelBehaviour(5, 2, Sim::ChannelBehaviour::Silent());
    Camera camera = simulated.Open();
    Listener listener;
    listener.EnableNotification(camera, CameraEventId::LiveViewStarted);
    EXPECT_EQ(ErrorOf([&] { camera.EnableLiveView(); }),
              std::make_pair(ErrorCode::ConnectionTimedOut,
                             std::string("The camera did not answer the live-view start in time.")));
    NotificationEvent event;
    EXPECT_FALSE(listener.WaitForNotification(event, 200)) << "no run was announced";
}

TEST(EndToEndLiveView, WhileLiveViewIsRefusedItsSettingsCallsSaySoAndOnceItAnswersTheyWork)
{
    // The camera takes the probe of 5.1 and refuses 5.2: the first call starts live view and
    // finds it down, the later ones find it down already.
    SimulatedCamera simulated;
    simulated.Simulator().SetChannelBehaviour(5, 2, Sim::ChannelBehaviour::Refuse(3));
    Camera camera = simulated.Open();
    LiveViewConfiguration& settings = camera.GetLiveViewConfiguration();
    const ValueRect crop{100, 200, 3000, 2000};
    const ValuePoint point{640, 480};
    const std::pair<const char*, std::function<void()>> calls[] = {
        {"format", [&] { settings.Format(); }},
        {"set format", [&] { settings.SetFormat(LiveViewBitmapFormat::Rgb24); }},
        {"crop", [&] { settings.Crop(); }},
        {"set crop", [&] { settings.SetCrop(crop); }},
        {"max dimension", [&] { settings.PreferredMaxDimension(); }},
        {"set max dimension", [&] { settings.SetPreferredMaxDimension(512); }},
        {"lightness", [&] { settings.Lightness(); }},
        {"set lightness", [&] { settings.SetLightness(0.5f); }},
        {"white-balance point", [&] { settings.SetWhiteBalancePoint(point); }},
        {"full image size", [&] { settings.FullImageSize(); }},
    };
    const std::pair<ErrorCode, std::string> notConnected{ErrorCode::ConnectionFailed, kLiveViewNotConnected};
    for (const auto& call : calls) {
        SCOPED_TRACE(call.first);
        EXPECT_EQ(ErrorOf(call.second), notConnected);
    }

    simulated.Simulator().SetChannelBehaviour(5, 2, Sim::ChannelBehaviour::Accept());
    EXPECT_TRUE(EndToEnd::Eventually(
        [&]() { return ErrorOf([&] { settings.SetCrop(crop); }).first == ErrorCode::Success; }, 20000));
    EXPECT_EQ(settings.Crop(), crop);
}

TEST(EndToEndLiveView, ASettingsCallTheCameraLeavesUnansweredNamesWhatItWaitedFor)
{
    const char* const configuration = "The camera did not answer the live-view configuration in time.";
    const char* const capabilities = "The camera did not answer the live-view capabilities in time.";
    struct Case {
        const char* what;
        std::uint8_t silentSubChannel; // 1: the probe that starts live view; 2: its link
        std::function<void(LiveViewConfiguration&)> call;
        const char* text;
    };
    const Case cases[] = {
        {"format, silent probe", 1, [](LiveViewConfiguration& settings) { settings.Format(); }, configuration},
        {"format, silent link", 2, [](LiveViewConfiguration& settings) { settings.Format(); }, configuration},
        {"full image size, silent link", 2, [](LiveViewConfiguration& settings) { settings.FullImageSize(); },
         capabilities},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimulatedCamera simulated;
        simulated.Simulator().SetChannelBehaviour(5, c.silentSubChannel, Sim::ChannelBehaviour::Silent());
        Camera camera = simulated.Open();
        EXPECT_EQ(ErrorOf([&] { c.call(camera.GetLiveViewConfiguration()); }),
                  std::make_pair(ErrorCode::ConnectionTimedOut, std::string(c.text)));
    }
}

TEST(EndToEndLiveView, AMalformedFrameIsRefusedAndTheNextOneArrives)
{
    struct Case {
        const char* what;
        Sim::EnumFrameHeaderFault fault;
    };
    const Case cases[] = {
        {"wrong marker", Sim::kFrameHeaderFault_WrongMarker},
        {"unknown version", Sim::kFrameHeaderFault_UnknownVersion},
        {"picture beyond the file", Sim::kFrameHeaderFault_PictureBeyondFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimulatedCamera simulated;
        Sim::LiveViewFrameSettings frames;
        frames.width = 32;
        frames.height = 24;
        // One frame at a time, each after the test has looked at the one before.
        frames.framesPerSecond = 2;
        simulated.Simulator().LiveView().SetFrameSettings(frames);
        simulated.Simulator().LiveView().ScheduleHeaderFault(c.fault);
        Camera camera = simulated.Open();
        camera.EnableLiveView();
        try {
            camera.WaitForLiveView(5000);
            ADD_FAILURE() << "a malformed frame was handed out";
        } catch (const SdkException& error) {
            EXPECT_EQ(error.GetErrorCode(), ErrorCode::BadLiveViewImage) << error.what();
        }
        EXPECT_EQ(camera.WaitForLiveView(5000).m_width, 32u);
    }
}

TEST(EndToEndLiveView, SettingsReachTheCameraAndReadBack)
{
    SimulatedCamera simulated;
    Camera camera = simulated.Open();
    LiveViewConfiguration& configuration = camera.GetLiveViewConfiguration();

    ValueRect crop;
    crop.m_x = 100;
    crop.m_y = 200;
    crop.m_width = 3000;
    crop.m_height = 2000;
    configuration.SetCrop(crop);
    configuration.SetLightness(0.25f);
    ValuePoint point;
    point.m_x = 640;
    point.m_y = 480;
    configuration.SetWhiteBalancePoint(point);

    // The settings travel to the camera after the calls return.
    Sim::LiveViewService& service = simulated.Simulator().LiveView();
    EXPECT_TRUE(EndToEnd::Eventually(
        [&]() {
            const Sim::LiveViewConfiguration atCamera = service.Configuration();
            return atCamera.cropX == 100 && atCamera.cropWidth == 3000 && atCamera.lightness == 0.25f;
        },
        5000));
    EXPECT_TRUE(EndToEnd::Eventually([&]() { return service.WhiteBalancePoint().has_value(); }, 5000));
    const ValueRect readBack = configuration.Crop();
    EXPECT_EQ(readBack.m_y, 200);
    EXPECT_EQ(readBack.m_height, 2000);
    EXPECT_FLOAT_EQ(configuration.Lightness(), 0.25f);
    ASSERT_TRUE(service.WhiteBalancePoint().has_value());
    EXPECT_EQ(service.WhiteBalancePoint()->first, 640u);

    // A camera without the capability refuses the white-balance point.
    SimulatedCamera without;
    Sim::LiveViewCapabilities capabilities = without.Simulator().LiveView().Capabilities();
    capabilities.flags = 0;
    without.Simulator().LiveView().SetCapabilities(capabilities);
    Camera other = without.Open();
    EXPECT_THROW(other.GetLiveViewConfiguration().SetWhiteBalancePoint(point), SdkException);
}
