// Cameras through the exported interface against the simulated camera over loopback TCP:
// opening, identity, refusals, time-outs, an enumeration the camera breaks, closing, a lost link
// (dropped, starved by a packet that runs long, or lost while the open runs), events only for ids
// the client holds, a link that Data nobody reads must not hold up, and discovery.

#include "SimulatedCamera.h"

#include "DefaultProperties.h"
#include "PacketHeader.h"

#include "QuonCameraSdk/Camera.h"
#include "QuonCameraSdk/Listener.h"
#include "QuonCameraSdk/SdkException.h"

// The reaches past the exported interface, for what a client cannot do: set the static camera
// list of the device manager, act at the steps of an open, hold the camera open lock and shorten
// an open's wait for it.
#include "LogCapture.h"
#include "OpenReplyBytes.h"
#include "QuonUniversalModuleError.h"
#include "QuonUniversalModuleErrorTable.h"
#include "Sdk.h"
#include "VrexCamera.h"
#include "VrexCameraInitializationLock.h"
#include "VrexLibTransport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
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
            } catch (const CameraCouldNotConnectExc&) {
                // Device control went down with the link; the camera is not closed yet.
                return false;
            }
        },
        10000);
}

using OpenStep = VrexLibTransport::OpenStep;

// Has the SDK's camera transport call `hook` at the steps of every open, for the scope.
class OpenStepHook {
public:
    explicit OpenStepHook(VrexLibTransport::OpenStepHook hook) : m_sdk(Sdk::GetInstance(false))
    {
        Transport().SetOpenStepHookForTesting(std::move(hook));
    }
    ~OpenStepHook() { Transport().SetOpenStepHookForTesting(nullptr); }
    OpenStepHook(const OpenStepHook&) = delete;
    OpenStepHook& operator=(const OpenStepHook&) = delete;

private:
    VrexLibTransport& Transport() { return dynamic_cast<VrexLibTransport&>(m_sdk->GetTransport()); }

    std::shared_ptr<Sdk> m_sdk;
};

// Holds the camera open lock on a thread of its own, as another camera's open would, until it goes.
class OpenLockHolder {
public:
    OpenLockHolder()
        : m_holder(std::async(std::launch::async, [this] {
              Quon::Vrex::CameraInitializationLock lock(60000);
              m_held.set_value(lock.IsHeld());
              m_release.get_future().wait();
          }))
    {
        if (!m_held.get_future().get()) {
            m_release.set_value();
            throw std::runtime_error("the camera open lock was not taken");
        }
    }
    ~OpenLockHolder()
    {
        m_release.set_value();
        m_holder.get();
    }
    OpenLockHolder(const OpenLockHolder&) = delete;
    OpenLockHolder& operator=(const OpenLockHolder&) = delete;

private:
    std::promise<bool> m_held;
    std::promise<void> m_release;
    std::future<void> m_holder;
};

// Opens wait `waitMs` for the camera open lock, for the scope.
class OpenLockWait {
public:
    explicit OpenLockWait(std::uint32_t waitMs)
        : m_previous(Quon::Vrex::Camera::SetInitializationLockWaitForTesting(waitMs))
    {
    }
    ~OpenLockWait() { Quon::Vrex::Camera::SetInitializationLockWaitForTesting(m_previous); }
    OpenLockWait(const OpenLockWait&) = delete;
    OpenLockWait& operator=(const OpenLockWait&) = delete;

private:
    const std::uint32_t m_previous;
};

// The events that begin and end a camera's life for the client.
bool IsLifeEvent(const NotificationEvent& event)
{
    return event.m_sdkEvent == SdkEventId::CameraOpened || event.m_sdkEvent == SdkEventId::CameraClosed ||
           (event.m_kind == NotificationKind::CameraEvent && event.m_cameraEvent == CameraEventId::Disconnected);
}

std::string Describe(const NotificationEvent& event)
{
    if (event.m_kind == NotificationKind::CameraEvent && event.m_cameraEvent == CameraEventId::Disconnected) {
        return "Disconnected";
    }
    if (event.m_sdkEvent == SdkEventId::CameraOpened) {
        return "CameraOpened";
    }
    return event.m_sdkEvent == SdkEventId::CameraClosed ? "CameraClosed" : "other";
}

// Opens that a test acts on at their steps, with the SDK's log at every level.
class EndToEndOpenSteps : public LogCapture {
protected:
    void SetUp() override
    {
        LogCapture::SetUp();
        EnablePG13(true);
    }

    // The lines logged since the first `from` lines.
    std::vector<Line> LinesSince(std::size_t from)
    {
        std::vector<Line> lines = Lines();
        lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(std::min(from, lines.size())));
        return lines;
    }

    // Waits for a line, logged since the first `from` lines, that holds the fragment.
    bool WaitForLine(const std::string& fragment, std::size_t from = 0)
    {
        return EndToEnd::Eventually(
            [&]() {
                const std::vector<Line> lines = LinesSince(from);
                return std::any_of(lines.begin(), lines.end(),
                                   [&](const Line& line) { return line.first.find(fragment) != std::string::npos; });
            },
            10000);
    }

    // Has the camera end its links when an open reaches `at`, then calls `afterwards` (when set)
    // at that step; for as long as the returned object lives.
    std::function<std::shared_ptr<void>(SimulatedCamera&)> EndLinksAt(OpenStep at,
                                                                     std::function<void(std::size_t)> afterwards)
    {
        return [this, at, afterwards](SimulatedCamera& simulated) {
            return std::make_shared<OpenStepHook>([this, at, afterwards, &simulated](OpenStep step, std::int32_t) {
                if (step == at) {
                    const std::size_t linesBefore = Lines().size();
                    simulated.DropAllLinks();
                    if (afterwards) {
                        afterwards(linesBefore);
                    }
                }
            });
        };
    }

    // Waits until the host has seen the links go that ended since the first `from` lines.
    void AwaitLinksSeenGone(std::size_t from)
    {
        EXPECT_TRUE(WaitForLine("Vrex camera device disconnect detected", from));
    }

    // Whether a line at the level, logged since the first `from` lines, holds every fragment.
    bool LoggedSince(std::size_t from, LogMessageLevel level, const std::vector<std::string>& fragments)
    {
        const std::vector<Line> lines = LinesSince(from);
        const auto holdsAll = [&](const Line& line) {
            return std::all_of(fragments.begin(), fragments.end(), [&](const std::string& fragment) {
                return line.first.find(fragment) != std::string::npos;
            });
        };
        return std::any_of(lines.begin(), lines.end(),
                           [&](const Line& line) { return line.second == level && holdsAll(line); });
    }

    // The camera failed to open and left nothing behind: it is not listed as open, its links are
    // closed, and another camera's open, on another thread, takes the camera open lock and succeeds.
    void ExpectNothingLeftBehind(SimulatedCamera& simulated)
    {
        EXPECT_EQ(FindListed(simulated.Address()), nullptr) << "not listed as open";
        EXPECT_TRUE(simulated.Simulator().WaitFor(
            [](const Quon::Simulator::ActivityRecord& r) {
                return r.connectionsAccepted.size() == r.connectionsEnded.size();
            },
            std::chrono::seconds(10)))
            << "every link closed";
        SimulatedCamera other;
        std::future<bool> opened = std::async(std::launch::async, [&other]() { return other.Open().IsOpen(); });
        ASSERT_EQ(opened.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the open lock is free";
        EXPECT_TRUE(opened.get());
    }
};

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

// The camera refuses its first channel, the enumeration's, with a reason the client is told apart:
// its limit of open connections (status 5) or the authentication code (status 6).
TEST(EndToEndCamera, ACameraThatRefusesItsFirstChannelRefusesWithItsOwnError)
{
    const struct {
        std::uint8_t status;
        ErrorCode expected;
        const char* text;
    } cases[] = {
        {5, ErrorCode::TooManyConnections, "Camera rejected connection: Limit of open connections reached."},
        {6, ErrorCode::AuthenticationFailed, "Camera rejected connection: Authentication code missing or incorrect."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.status));
        SimulatedCamera simulated;
        simulated.Simulator().SetChannelBehaviour(0, 0, Quon::Simulator::ChannelBehaviour::Refuse(c.status));
        try {
            simulated.Open();
            ADD_FAILURE() << "opened";
        } catch (const SdkException& error) {
            EXPECT_EQ(error.GetErrorCode(), c.expected) << error.what();
            EXPECT_STREQ(error.what(), c.text);
        }
    }
}

// A camera that never answers the OpenRequest of its first channel times out, as one silent at a
// later step of its enumeration does.
TEST(EndToEndCamera, ACameraSilentAtItsFirstChannelTimesOut)
{
    SimulatedCamera simulated;
    simulated.Simulator().SetChannelBehaviour(0, 0, Quon::Simulator::ChannelBehaviour::Silent());
    try {
        simulated.Open();
        ADD_FAILURE() << "opened";
    } catch (const SdkException& error) {
        EXPECT_EQ(error.GetErrorCode(), ErrorCode::ConnectionTimedOut) << error.what();
        EXPECT_STREQ(error.what(), "Timed out while connecting to Camera!");
    }
}

// Another open holds the camera open lock for longer than an open waits for it (shortened here),
// when the open begins or between its enumeration and the start of its agents: the open gives up
// as a time-out that names the lock, and opens once the lock is free.
TEST(EndToEndCamera, AnOpenThatCannotTakeTheOpenLockGivesUpAsATimeOut)
{
    SimulatedCamera simulated;
    const OpenLockWait shortWait(200);
    for (const bool heldFromTheStart : {true, false}) {
        SCOPED_TRACE(heldFromTheStart ? "held when the open begins" : "taken once the camera is enumerated");
        std::unique_ptr<OpenLockHolder> holder;
        if (heldFromTheStart) {
            holder = std::make_unique<OpenLockHolder>();
        }
        const OpenStepHook hook([&](OpenStep step, std::int32_t) {
            if (step == OpenStep::Initialized && !holder) {
                holder = std::make_unique<OpenLockHolder>();
            }
        });
        const std::size_t linksBefore = simulated.Simulator().Record().connectionsAccepted.size();
        try {
            simulated.Open();
            ADD_FAILURE() << "opened";
        } catch (const SdkException& error) {
            EXPECT_EQ(error.GetErrorCode(), ErrorCode::ConnectionTimedOut) << error.what();
            EXPECT_STREQ(error.what(), "Timed out while connecting to Camera: another camera open on this machine "
                                       "holds the initialization lock!");
        }
        EXPECT_NE(holder, nullptr) << "the lock was held";
        if (heldFromTheStart) {
            EXPECT_EQ(simulated.Simulator().Record().connectionsAccepted.size(), linksBefore)
                << "the camera was not reached without the lock";
        }
    }
    EXPECT_TRUE(simulated.Open().IsOpen());
}

// A camera that ends the link during the open: it ends each link as it takes it (as a camera does
// while it switches off or its process ends), answers with a channel list that cannot be read, or
// ends the link once it is enumerated, as device control opens its channel or once device control
// is up. The open fails as a connection the camera ended, logged as a warning that names the step
// that found the link gone, not as an internal error, and leaves nothing behind.
TEST_F(EndToEndOpenSteps, ACameraThatEndsTheLinkDuringTheOpenEndedTheConnection)
{
    // One descriptor whose size says 8 bytes, less than its own fixed fields.
    const std::vector<std::uint8_t> unreadableList = {0x11, 0x22, 0x33, 0x44, 0x64, 0x82, 20, 0, 32, 0, 0, 0, 0, 0,
                                                      0,    0,    1,    0,    0,    0,    8,  0, 2,  0, 0, 0, 0, 0,
                                                      0,    0,    0,    0};
    struct Case {
        const char* what;
        // Breaks the camera for its next open; returns what must live as long as the open, if anything.
        std::function<std::shared_ptr<void>(SimulatedCamera&)> breakCamera;
        std::string warning;
    };
    const Case cases[] = {
        {"links ended as they are taken",
         [](SimulatedCamera& simulated) {
             simulated.Simulator().SetLinksEndedOnArrival(true);
             return nullptr;
         },
         "Camera::Initialize(): Enumeration failed to open Vrex channels"},
        {"a channel list that cannot be read",
         [&](SimulatedCamera& simulated) {
             simulated.Simulator().SetMessageBehaviour(0, 0, 0x64, 0x02,
                                                       Quon::Simulator::MessageBehaviour::RawReply(unreadableList));
             return nullptr;
         },
         "Camera::Initialize(): Enumeration failed to read channels list"},
        // Device control's open then fails or finds the channel offline, whichever comes first:
        // either of the two rows below.
        {"links ended once the camera is enumerated", EndLinksAt(OpenStep::Initialized, nullptr),
         "VrexLibTransport: camera lost its link "},
        {"links ended as device control opens its channel, whose open fails",
         EndLinksAt(OpenStep::StartingDeviceControl,
                    [this](std::size_t from) {
                        AwaitLinksSeenGone(from);
                        // What device control's open throws on a link that is gone.
                        throw Quon::Universal::ModuleError(Quon::Universal::kErrorNotOpen,
                                                           L"Vrex channel transport is closed.");
                    }),
         "VrexLibTransport: camera lost its link while device control opened its channel"},
        {"links ended once device control is up",
         EndLinksAt(OpenStep::ReceiversRegistered, [this](std::size_t from) { AwaitLinksSeenGone(from); }),
         "VrexLibTransport: camera lost its link after device control started"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimulatedCamera simulated;
        std::shared_ptr<void> broken = c.breakCamera(simulated);
        const std::size_t linesBefore = Lines().size();
        try {
            simulated.Open();
            ADD_FAILURE() << "opened";
        } catch (const CameraCouldNotConnectExc& error) {
            EXPECT_EQ(error.GetErrorCode(), ErrorCode::ConnectionRefused) << error.what();
            EXPECT_STREQ(error.what(), "Host (camera) actively refused the connection, or intentionally disconnected!");
        } catch (const SdkException& error) {
            ADD_FAILURE() << "not a connection error: " << static_cast<int>(error.GetErrorCode()) << " "
                          << error.what();
        }
        broken.reset();
        EXPECT_TRUE(LoggedSince(linesBefore, LogMessageLevel::Warning, {c.warning})) << "what failed is named";
        EXPECT_FALSE(LoggedSince(linesBefore, LogMessageLevel::Error, {"InternalError:"}))
            << "not the SDK's internal error";
        ExpectNothingLeftBehind(simulated);
    }
}

// Device control's channel 2.0 is the one channel besides the enumeration's that the open opens.
// A camera that answers its OpenRequest with what the host cannot take, refuses it for a reason
// that has no code of its own, or answers with an ErrorReply ended the connection (-12), logged as
// a warning that names the channel and what the camera answered; one that leaves it unanswered
// timed out (-18); the refusals for the connection limit and the authentication code keep their
// codes. None of them is an internal error, and the failed open leaves nothing behind.
TEST_F(EndToEndOpenSteps, ACameraThatEndsOrLeavesDeviceControlsOpenFailsAsItAnswered)
{
    using Quon::Simulator::ChannelBehaviour;
    using Quon::Test::OpenReplyBytes;
    const char* const kEnded = "Host (camera) actively refused the connection, or intentionally disconnected!";
    const char* const kEndedStep = "VrexLibTransport: the camera ended the open of device control's channel 2.0: ";
    struct Case {
        const char* what;
        ChannelBehaviour behaviour;
        ErrorCode expected;
        const char* text;
        // The warning that names the step, and what in it tells the camera's answer (null for a row
        // without one).
        const char* warning;
        const char* answer;
    };
    const char* const kHostRefusal =
        "Vrex channel 2.0 open failed: the host refused the camera's packet with ErrorReply 8";
    const Case cases[] = {
        {"OpenReply with alignment 255", ChannelBehaviour::RawReply(OpenReplyBytes(2, 0xFFFF, 1, 0xFF)),
         ErrorCode::ConnectionRefused, kEnded, kEndedStep, kHostRefusal},
        {"OpenReply with maximum payload 0", ChannelBehaviour::RawReply(OpenReplyBytes(2, 0, 1, 0)),
         ErrorCode::ConnectionRefused, kEnded, kEndedStep, kHostRefusal},
        {"OpenReply with maximum payload 8", ChannelBehaviour::RawReply(OpenReplyBytes(2, 8, 1, 0)),
         ErrorCode::ConnectionRefused, kEnded, kEndedStep, kHostRefusal},
        {"OpenReply of protocol version 0", ChannelBehaviour::RawReply(OpenReplyBytes(2, 0xFFFF, 0, 0)),
         ErrorCode::ConnectionRefused, kEnded, kEndedStep, kHostRefusal},
        {"refusal status 1", ChannelBehaviour::Refuse(1), ErrorCode::ConnectionRefused, kEnded, kEndedStep,
         "Vrex channel 2.0 open refused by the camera with status 1."},
        {"refusal status 2", ChannelBehaviour::Refuse(2), ErrorCode::ConnectionRefused, kEnded, kEndedStep,
         "Vrex channel 2.0 open refused by the camera with status 2."},
        {"refusal status 4", ChannelBehaviour::Refuse(4), ErrorCode::ConnectionRefused, kEnded, kEndedStep,
         "Vrex channel 2.0 open refused by the camera with status 4."},
        {"ErrorReply 5", ChannelBehaviour::ErrorReply(5), ErrorCode::ConnectionRefused, kEnded, kEndedStep,
         "Vrex channel 2.0 open answered by the camera with ErrorReply 5"},
        {"no answer", ChannelBehaviour::Silent(), ErrorCode::ConnectionTimedOut,
         "Timed out while connecting to Camera!",
         "VrexLibTransport: the camera left the open of device control's channel 2.0 unanswered: ",
         "Vrex channel 2.0 open timeout."},
        {"refusal status 5", ChannelBehaviour::Refuse(5), ErrorCode::TooManyConnections,
         "Camera rejected connection: Limit of open connections reached.", nullptr, nullptr},
        {"refusal status 6", ChannelBehaviour::Refuse(6), ErrorCode::AuthenticationFailed,
         "Camera rejected connection: Authentication code missing or incorrect.", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimulatedCamera simulated;
        simulated.Simulator().SetChannelBehaviour(2, 0, c.behaviour);
        const std::size_t linesBefore = Lines().size();
        const auto started = std::chrono::steady_clock::now();
        const std::pair<ErrorCode, std::string> error = EndToEnd::ErrorOf([&simulated]() { simulated.Open(); });
        const auto elapsedMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
        EXPECT_EQ(static_cast<int>(error.first), static_cast<int>(c.expected))
            << error.second << " after " << elapsedMs << " ms";
        EXPECT_EQ(error.second, c.text);
        if (c.warning != nullptr) {
            EXPECT_TRUE(LoggedSince(linesBefore, LogMessageLevel::Warning, {c.warning, c.answer}))
                << "a warning names the step and the camera's answer";
        }
        EXPECT_FALSE(LoggedSince(linesBefore, LogMessageLevel::Error, {"InternalError:"}))
            << "not the SDK's internal error";
        ExpectNothingLeftBehind(simulated);
    }
}

// A fault of the host's own while device control opens its channel, on a link that is up, is no
// answer of the camera's: the open fails as an internal error, with its line in the log.
TEST_F(EndToEndOpenSteps, AFaultOfOurOwnAsDeviceControlOpensStaysAnInternalError)
{
    SimulatedCamera simulated;
    const std::size_t linesBefore = Lines().size();
    std::pair<ErrorCode, std::string> error;
    {
        const OpenStepHook hook([](OpenStep step, std::int32_t) {
            if (step == OpenStep::StartingDeviceControl) {
                // What the channel's open throws when its state thread has ended.
                throw Quon::Universal::ModuleError(Quon::Universal::kErrorNotInitialized, L"State thread not running.");
            }
        });
        error = EndToEnd::ErrorOf([&simulated]() { simulated.Open(); });
    }
    EXPECT_EQ(static_cast<int>(error.first), static_cast<int>(ErrorCode::InternalError)) << error.second;
    EXPECT_EQ(error.second, "Error occurred while opening IP camera");
    EXPECT_TRUE(LoggedSince(linesBefore, LogMessageLevel::Error, {"InternalError:"}));
    EXPECT_FALSE(LoggedSince(linesBefore, LogMessageLevel::Warning, {"the open of device control's channel 2.0"}));
    ExpectNothingLeftBehind(simulated);
}

// The open opens no other channel than the enumeration's and device control's: a camera that
// refuses all the others, for a reason that has no code of its own, still opens, and its
// properties are read.
TEST(EndToEndCamera, ACameraThatRefusesItsOtherChannelsStillOpens)
{
    SimulatedCamera simulated;
    const std::pair<std::uint8_t, std::uint8_t> others[] = {{1, 0}, {4, 1}, {4, 2}, {5, 1}, {5, 2}, {255, 0}};
    for (const auto& channel : others) {
        simulated.Simulator().SetChannelBehaviour(channel.first, channel.second,
                                                  Quon::Simulator::ChannelBehaviour::Refuse(2));
    }
    Camera camera = simulated.Open();
    EXPECT_FALSE(camera.GetAllPropertyIds().empty());
    for (const auto& channel : others) {
        EXPECT_TRUE(simulated.Simulator()
                        .Record()
                        .PacketsOfType(Quon::Simulator::kPacketType_OpenRequest, channel.first, channel.second)
                        .empty())
            << "channel " << int(channel.first) << "." << int(channel.second) << " was opened";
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

// The link goes after the open found it up and before "CameraOpened": the loss is held back and
// reported right after "CameraOpened", "Disconnected" and then "CameraClosed", and the helper
// closes the camera.
TEST_F(EndToEndOpenSteps, ALinkLostJustBeforeCameraOpenedIsReportedRightAfterIt)
{
    SimulatedCamera simulated;
    Listener listener;
    listener.EnableCatchAllNotifications();
    const OpenStepHook hook([&](OpenStep step, std::int32_t id) {
        if (step == OpenStep::LinkChecked) {
            simulated.DropAllLinks();
            EXPECT_TRUE(WaitForLine("VrexLibTransport: camera " + std::to_string(id) + " lost its link while it was "
                                    "being opened; reported once the open is done"));
        }
    });
    Camera camera = simulated.Open();
    const int id = camera.GetId();
    std::vector<std::string> heard;
    EXPECT_TRUE(WaitForEvent(
        listener,
        [&](const NotificationEvent& event) {
            if (event.m_cameraId == id && IsLifeEvent(event)) {
                heard.push_back(Describe(event));
            }
            return event.m_cameraId == id && event.m_sdkEvent == SdkEventId::CameraClosed;
        },
        5000));
    EXPECT_EQ(heard, (std::vector<std::string>{"CameraOpened", "Disconnected", "CameraClosed"}));
    ASSERT_TRUE(ClosedByTheHelper(camera));
}

// An open fails after the camera entered the camera map, and the camera's link goes while the
// open closes it again: the client never had the camera's id, so no event names it.
TEST_F(EndToEndOpenSteps, AnOpenThatFailsPostsNothingForTheIdItNeverReturned)
{
    SimulatedCamera simulated;
    Listener listener;
    listener.EnableCatchAllNotifications();
    std::int32_t abandoned = 0;
    const OpenStepHook hook([&](OpenStep step, std::int32_t id) {
        if (step == OpenStep::ReceiversRegistered) {
            throw std::runtime_error("a failure once the camera is in the map");
        }
        if (step == OpenStep::Abandoning) {
            abandoned = id;
            simulated.DropAllLinks();
            // Heard on the camera's own thread; the camera's close waits for that call to end.
            EXPECT_TRUE(WaitForLine("kNotify_DeviceDisconnected on camera-id:  " + std::to_string(id)));
        }
    });
    try {
        simulated.Open();
        ADD_FAILURE() << "opened";
    } catch (const SdkException& error) {
        EXPECT_EQ(error.GetErrorCode(), ErrorCode::InternalError) << error.what();
    }
    ASSERT_NE(abandoned, 0) << "the open did not fail where the test made it fail";
    NotificationEvent event;
    while (listener.WaitForNotification(event, 300)) {
        EXPECT_FALSE(event.m_cameraId == abandoned && IsLifeEvent(event)) << Describe(event);
    }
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
