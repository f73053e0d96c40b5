// Cameras through the exported interface against the simulated camera over loopback TCP:
// opening, identity, refusals, closing, a lost link (dropped, starved by a packet that runs long,
// or lost while the open runs), a link that Data nobody reads must not hold up, and discovery.

#include "SimulatedCamera.h"

#include "DefaultProperties.h"

#include "QuonCameraSdk/Camera.h"
#include "QuonCameraSdk/Listener.h"
#include "QuonCameraSdk/SdkException.h"

// The one reach past the exported interface: the static camera list of the device manager,
// which a client cannot set.
#include "Sdk.h"
#include "VrexLibTransport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

using namespace Quon::CameraSdk;
using EndToEnd::SimulatedCamera;
using EndToEnd::WaitForEvent;

namespace {

// The listed camera at the address, if the list has one.
std::unique_ptr<CameraListElement> FindListed(const std::string& address)
{
    const std::vector<CameraListElement> cameras = Camera::GetAvailableCameras();
    const auto found = std::find_if(cameras.begin(), cameras.end(),
                                    [&](const CameraListElement& camera) { return camera.m_ipAddress == address; });
    return found != cameras.end() ? std::make_unique<CameraListElement>(*found) : nullptr;
}

Quon::Simulator::SimulatorConfig ConfigWithCode(const std::string& code)
{
    Quon::Simulator::SimulatorConfig config;
    config.authCode = code;
    config.deviceInfo.modelName = "Simulated Model";
    config.deviceInfo.serialNumber = "SM123456";
    return config;
}

// Waits until the disconnect helper has closed the camera, so that calls on it are refused as for
// a closed camera.
bool ClosedByTheHelper(Camera& camera)
{
    return EndToEnd::Eventually(
        [&]() {
            try {
                camera.GetAllPropertyIds();
                return false;
            } catch (const CameraNotOpenExc&) {
                return true;
            }
        },
        10000);
}

} // namespace

TEST(EndToEndCamera, OpensWithItsCodeAndTellsItsIdentity)
{
    SimulatedCamera simulated(ConfigWithCode("secret code"));
    Listener listener;
    listener.EnableNotification(SdkEventId::CameraOpened);

    Camera first = simulated.Open();
    ASSERT_TRUE(first.IsOpen());
    EXPECT_EQ(first.GetConnectionType(), TetherConnection::Tcp);

    NotificationEvent opened;
    ASSERT_TRUE(WaitForEvent(
        listener, [](const NotificationEvent& event) { return event.m_sdkEvent == SdkEventId::CameraOpened; }, 5000,
        &opened));
    EXPECT_EQ(opened.m_kind, NotificationKind::SdkEvent);
    EXPECT_EQ(opened.m_cameraId, first.GetId());

    std::unique_ptr<CameraListElement> listed = FindListed(simulated.Address());
    ASSERT_NE(listed, nullptr) << "an open camera that no discovery found is listed by its own information";
    EXPECT_TRUE(listed->m_open);
    EXPECT_EQ(listed->m_connectionType, 4u);
    EXPECT_EQ(listed->m_name, "Simulated Model");
    EXPECT_EQ(listed->m_serialNumber, "SM123456");

    // Ids count up and are never reused.
    const int firstId = first.GetId();
    first.Close();
    EXPECT_FALSE(first.IsOpen());
    EXPECT_EQ(FindListed(simulated.Address()), nullptr);
    Camera second = simulated.Open();
    EXPECT_GT(second.GetId(), firstId);
}

TEST(EndToEndCamera, RefusedOpensThrowTheirErrors)
{
    SimulatedCamera simulated(ConfigWithCode("right"));
    struct Case {
        const char* what;
        std::string address;
        std::string code;
        ErrorCode expected;
    };
    const Case cases[] = {
        {"empty address", "", "right", ErrorCode::InvalidAddress},
        {"three groups", "127.0.0", "right", ErrorCode::InvalidAddress},
        {"five groups", "127.0.0.1.1", "right", ErrorCode::InvalidAddress},
        {"letters", "127.0.0.a", "right", ErrorCode::InvalidAddress},
        {"group above 255", "127.0.0.300", "right", ErrorCode::InvalidAddress},
        {"group of four digits", "127.0.0.0001", "right", ErrorCode::InvalidAddress},
        {"trailing blank", simulated.Address() + " ", "right", ErrorCode::InvalidAddress},
        {"wrong code", simulated.Address(), "wrong", ErrorCode::AuthenticationFailed},
        {"empty code", simulated.Address(), "", ErrorCode::AuthenticationFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            Camera::OpenIpCamera(c.address, c.code, 0);
            ADD_FAILURE() << "opened";
        } catch (const SdkException& error) {
            EXPECT_EQ(error.GetErrorCode(), c.expected) << error.what();
        }
    }
    // The camera still takes the right code afterwards.
    EXPECT_TRUE(simulated.Open().IsOpen());
}

TEST(EndToEndCamera, ACameraAtItsConnectionLimitRefusesWithItsOwnError)
{
    SimulatedCamera simulated;
    // Refusal status 5 is the camera's "too many open connections".
    simulated.Simulator().SetChannelBehaviour(0, 0, Quon::Simulator::ChannelBehaviour::Refuse(5));
    try {
        simulated.Open();
        ADD_FAILURE() << "opened";
    } catch (const SdkException& error) {
        EXPECT_EQ(error.GetErrorCode(), ErrorCode::TooManyConnections) << error.what();
        EXPECT_STREQ(error.what(), "Camera rejected connection: Limit of open connections reached.");
    }
}

TEST(EndToEndCamera, NoCameraAtTheAddressIsAConnectionError)
{
    // A loopback address nobody listens on: the connection is refused at once.
    try {
        Camera::OpenIpCamera("127.254.254.254", "", 0);
        ADD_FAILURE() << "opened";
    } catch (const CameraCouldNotConnectExc& error) {
        EXPECT_NE(error.GetErrorCode(), ErrorCode::InvalidAddress) << error.what();
    }
}

TEST(EndToEndCamera, ALostLinkReportsInOrderWakesWaitersAndClosesTheCamera)
{
    SimulatedCamera simulated;
    Camera camera = simulated.Open();
    const int id = camera.GetId();
    Listener listener;
    listener.EnableCatchAllNotifications();
    camera.EnableImageReceiving(true);

    std::thread waiter([&camera]() {
        try {
            camera.WaitForImage(0);
            ADD_FAILURE() << "an image arrived";
        } catch (const SdkException&) {
            // Woken by the close.
        }
    });
    simulated.DropAllLinks();

    std::vector<NotificationEvent> seen;
    ASSERT_TRUE(WaitForEvent(
        listener,
        [&](const NotificationEvent& event) {
            seen.push_back(event);
            return event.m_sdkEvent == SdkEventId::CameraClosed;
        },
        10000));
    waiter.join();
    const auto disconnected = std::find_if(seen.begin(), seen.end(), [](const NotificationEvent& event) {
        return event.m_kind == NotificationKind::CameraEvent && event.m_cameraEvent == CameraEventId::Disconnected;
    });
    ASSERT_NE(disconnected, seen.end()) << "\"Disconnected\" comes before \"CameraClosed\"";
    EXPECT_EQ(disconnected->m_cameraId, id);
    EXPECT_EQ(seen.back().m_cameraId, id);

    // The helper closes the camera; then every call is refused as for a closed camera.
    ASSERT_TRUE(ClosedByTheHelper(camera));
    EXPECT_THROW(camera.TriggerCapture(), CameraNotOpenExc);
}

// A Data packet on device control's channel whose header says 65534 bytes of payload where the
// camera sends 40 leaves the packet reader waiting for bytes that never come, and every channel
// of the link with it. Once that packet is overdue by twice the longest time-out the channels
// negotiated, the link counts as lost: the client hears "Disconnected" and "CameraClosed", later
// calls fail at once, and the camera opens again. The camera here announces a time-out of 0 ms,
// which the host extends by its own 10 s, so the bound is 20 s: the test takes that long, as the
// bound must stay well above the host's reply time-outs.
TEST(EndToEndCamera, APacketLengthThatRunsLongLosesTheLinkAndTheCameraOpensAgain)
{
    Quon::Simulator::SimulatorConfig config;
    config.timeoutMs = 0;
    SimulatedCamera simulated(config);
    Camera camera = simulated.Open();
    const int id = camera.GetId();
    Listener listener;
    listener.EnableCatchAllNotifications();

    const std::uint16_t announced = 65534;
    std::vector<std::uint8_t> packet(16 + 40, 0x5A);
    const std::uint8_t header[16] = {0xAA, 0xBB, 0xCC, 0xDD, 2, 16, 2, 0, announced & 0xFF, announced >> 8, 0, 0, 0, 0,
                                     0, 0};
    std::copy(header, header + 16, packet.begin());
    const std::uint32_t connection = simulated.Simulator().Record().connectionsAccepted.back();
    ASSERT_TRUE(simulated.Simulator().InjectRaw(connection, packet.data(), packet.size()));

    bool disconnected = false;
    ASSERT_TRUE(WaitForEvent(
        listener,
        [&](const NotificationEvent& event) {
            disconnected = disconnected || (event.m_kind == NotificationKind::CameraEvent &&
                                            event.m_cameraEvent == CameraEventId::Disconnected && event.m_cameraId == id);
            return event.m_sdkEvent == SdkEventId::CameraClosed && event.m_cameraId == id;
        },
        45000));
    EXPECT_TRUE(disconnected) << "\"Disconnected\" comes before \"CameraClosed\"";

    ASSERT_TRUE(ClosedByTheHelper(camera));
    const auto before = std::chrono::steady_clock::now();
    EXPECT_THROW(camera.TriggerCapture(), CameraNotOpenExc);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1)) << "the call fails at once";
    EXPECT_TRUE(simulated.Open().IsOpen());
}

// For IP cameras the enumeration channel stays open after the open, and nothing reads it then.
// Data the camera sends there, four times what a channel keeps for a reader that has not come
// yet, must not hold up the other channels of the link: a property set and a capture that
// follow succeed at once.
TEST(EndToEndCamera, DataOnTheEnumerationChannelAfterTheOpenHoldsUpNothing)
{
    SimulatedCamera simulated;
    Quon::Simulator::ImageTransferSettings smallImages;
    smallImages.imageSize = 200 * 1000;
    simulated.Simulator().ImageTransfer().SetSettings(smallImages);
    Camera camera = simulated.Open();
    Listener listener;
    listener.EnableNotification(camera, Quon::Simulator::kProperty_OwnerName, false);

    const std::uint32_t connection =
        simulated.Simulator().Record().PacketsOfType(0, 0, 0).front()->connectionId; // 0.0's OpenRequest
    const std::vector<std::uint8_t> unsolicited(1 << 20, 0x5A);
    std::future<bool> sending = std::async(std::launch::async, [&]() {
        return simulated.Simulator().SendData(connection, 0, 0, unsolicited.data(), unsolicited.size());
    });
    // Should the link stall, only its end lets the camera's sending thread go.
    struct DropOnExit {
        SimulatedCamera& simulated;
        ~DropOnExit() { simulated.DropAllLinks(); }
    } dropOnExit{simulated};
    ASSERT_EQ(sending.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    ASSERT_TRUE(sending.get());

    camera.SetProperty(Quon::Simulator::kProperty_OwnerName, PropertyValue(std::string("After the flood")));
    EXPECT_TRUE(WaitForEvent(
        listener,
        [](const NotificationEvent& event) {
            return event.m_kind == NotificationKind::PropertyChanged &&
                   event.m_propertyId == static_cast<int>(Quon::Simulator::kProperty_OwnerName);
        },
        5000));
    camera.EnableImageReceiving(true);
    camera.TriggerCapture();
    EXPECT_EQ(camera.WaitForImage(5000).m_size, 200u * 1000u);
}

// The link drops while the open still waits for the camera's property descriptors, before the
// camera is the client's. The loss is not lost: either the open fails, or "Disconnected" and
// "CameraClosed" follow "CameraOpened"; either way the camera does not stay open, and calls on
// it are refused as for a closed camera.
TEST(EndToEndCamera, ALinkLostWhileTheOpenWaitsForDescriptorsIsNotLost)
{
    SimulatedCamera simulated;
    // One descriptor never comes, so the open waits for it, its 5 s: the test takes that long.
    const std::uint32_t kSharpness = Quon::Simulator::kProperty_Sharpness;
    simulated.Simulator().SetMessageBehaviour(2, 0, 0x66, 0x03,
                                              Quon::Simulator::MessageBehaviour::Silent().For(kSharpness));
    Listener listener;
    listener.EnableCatchAllNotifications();
    std::future<Camera> opening = std::async(std::launch::async, [&simulated]() { return simulated.Open(); });
    const bool asked = simulated.Simulator().WaitFor(
        [&](const Quon::Simulator::ActivityRecord& record) {
            for (const Quon::Simulator::ReceivedMessage* message : record.MessagesOf(0x66, 0x03)) {
                std::uint32_t id = 0;
                std::memcpy(&id, message->bytes.data() + 16, sizeof(id));
                if (id == kSharpness) {
                    return true;
                }
            }
            return false;
        },
        std::chrono::seconds(10));
    simulated.DropAllLinks();
    ASSERT_TRUE(asked) << "the open did not ask for the descriptor";

    const auto isOpened = [](const NotificationEvent& event) { return event.m_sdkEvent == SdkEventId::CameraOpened; };
    std::unique_ptr<Camera> camera;
    try {
        camera = std::make_unique<Camera>(opening.get());
    } catch (const CameraCouldNotConnectExc& error) {
        EXPECT_EQ(error.GetErrorCode(), ErrorCode::ConnectionRefused) << error.what();
        EXPECT_FALSE(WaitForEvent(listener, isOpened, 300)) << "no \"CameraOpened\" for an open that failed";
        EXPECT_EQ(FindListed(simulated.Address()), nullptr) << "not listed as open";
        return;
    }
    const int id = camera->GetId();
    std::vector<NotificationEvent> seen;
    // Generous: the loss happened before the open returned.
    ASSERT_TRUE(WaitForEvent(
        listener,
        [&](const NotificationEvent& event) {
            seen.push_back(event);
            return event.m_sdkEvent == SdkEventId::CameraClosed && event.m_cameraId == id;
        },
        5000))
        << "the loss was not reported";
    const auto position = [&](const std::function<bool(const NotificationEvent&)>& test) {
        return std::find_if(seen.begin(), seen.end(), test) - seen.begin();
    };
    const auto disconnected = position([&](const NotificationEvent& event) {
        return event.m_cameraEvent == CameraEventId::Disconnected && event.m_cameraId == id;
    });
    EXPECT_LT(position(isOpened), disconnected) << "\"CameraOpened\" before \"Disconnected\"";
    EXPECT_LT(disconnected, static_cast<std::ptrdiff_t>(seen.size()) - 1) << "\"Disconnected\" before \"CameraClosed\"";
    ASSERT_TRUE(ClosedByTheHelper(*camera));
    EXPECT_THROW(camera->TriggerCapture(), CameraNotOpenExc);
}

TEST(EndToEndCamera, ADeliberateClosePostsNoDisconnect)
{
    SimulatedCamera simulated;
    Camera camera = simulated.Open();
    const int id = camera.GetId();
    Listener listener;
    listener.EnableNotification(camera, CameraEventId::Disconnected);
    listener.EnableNotification(SdkEventId::CameraClosed);
    camera.Close();
    NotificationEvent event;
    bool heard = false;
    while (listener.WaitForNotification(event, 300)) {
        heard = heard || event.m_cameraId == id;
    }
    EXPECT_FALSE(heard);
}

TEST(EndToEndCamera, TheClientsCloseAndTheClosingOfALostLinkMeetSafely)
{
    for (int round = 0; round < 5; ++round) {
        SimulatedCamera simulated;
        Camera camera = simulated.Open();
        Listener listener;
        listener.EnableNotification(SdkEventId::CameraClosed);
        // The link goes while the client closes: whichever closer comes second finds nothing.
        std::thread dropper([&simulated]() { simulated.DropAllLinks(); });
        camera.Close();
        dropper.join();
        EXPECT_FALSE(camera.IsOpen());
    }
}

TEST(EndToEndCamera, DiscoveryThroughTheStaticListFindsListsOpensAndRemoves)
{
    SimulatedCamera simulated(ConfigWithCode(""));
    Listener listener;
    listener.EnableNotification(SdkEventId::CameraFound);
    listener.EnableNotification(SdkEventId::CameraRemoved);

    const std::shared_ptr<Sdk> sdk = Sdk::GetInstance(false);
    ASSERT_NE(sdk, nullptr);
    auto& transport = dynamic_cast<VrexLibTransport&>(sdk->GetTransport());
    const std::string name = "Studio camera (SM123456)";
    transport.GetDeviceManager().SetStaticIpConfiguration((name + "|" + simulated.Address()).c_str());

    NotificationEvent found;
    ASSERT_TRUE(WaitForEvent(
        listener,
        [&](const NotificationEvent& event) {
            return event.m_sdkEvent == SdkEventId::CameraFound && event.m_cameraInfo.m_ipAddress == simulated.Address();
        },
        5000, &found));
    EXPECT_EQ(found.m_cameraInfo.m_valid, 1u);
    EXPECT_EQ(found.m_cameraInfo.m_connectionType, 4u);
    EXPECT_EQ(found.m_cameraInfo.m_name, name);
    EXPECT_EQ(found.m_cameraInfo.m_serialNumber, "SM123456");

    std::unique_ptr<CameraListElement> listed = FindListed(simulated.Address());
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(listed->m_name, name);
    EXPECT_FALSE(listed->m_open);

    Camera camera = Camera::OpenIpCamera(listed->m_ipAddress, "", 0);
    listed = FindListed(simulated.Address());
    ASSERT_NE(listed, nullptr);
    EXPECT_TRUE(listed->m_open);
    EXPECT_EQ(listed->m_name, name) << "the discovered entry, marked open, not a second one";

    transport.GetDeviceManager().SetStaticIpConfiguration("");
    NotificationEvent removed;
    ASSERT_TRUE(WaitForEvent(
        listener,
        [&](const NotificationEvent& event) {
            return event.m_sdkEvent == SdkEventId::CameraRemoved &&
                   event.m_cameraInfo.m_ipAddress == simulated.Address();
        },
        5000, &removed));
    EXPECT_EQ(removed.m_cameraId, camera.GetId()) << "the open camera is named in its removal";
    // Removed from the device list while open: no longer listed, still usable.
    EXPECT_EQ(FindListed(simulated.Address()), nullptr);
    EXPECT_FALSE(camera.GetAllPropertyIds().empty());
}
