// The camera object's faults as its owner meets them: the link dropped (FIN, RST, a USB camera
// unplugged) while idle, while an image is in flight and while live view runs; a wait for the
// camera's transfer status that the camera never answers; device control's channel refused after
// the camera ended it; opens the camera refuses; enumeration failing half-way, broken by the
// camera or never answered; the enumeration deadline against links slow to come up.
// Each ends with nothing left running and, where it matters, the camera open again afterwards.

#include "CameraTestSupport.h"
#include "EnumerationService.h"
#include "MessageTestSupport.h"
#include "OpenReplyBytes.h"
#include "QuonUniversalModuleError.h"
#include "QuonUniversalModuleErrorTable.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace Quon {
namespace Test {
namespace {

const std::uint32_t kMessageClass_ImageTransfer = 0x68;
const std::uint32_t kImageTransfer_GetStatus = 0x01;
const std::uint32_t kImageTransfer_EnableTransfer = 0x02;

void SetQuickContent(Simulator::CameraSimulator& camera)
{
    Simulator::LiveViewFrameSettings frames;
    frames.width = 160;
    frames.height = 120;
    frames.framesPerSecond = 0;
    camera.LiveView().SetFrameSettings(frames);
    Simulator::ImageTransferSettings images;
    images.imageSize = 2 * 0x100000;
    images.blockSize = 0x20000;
    images.subChannels = Simulator::kSubChannels_First;
    camera.ImageTransfer().SetSettings(images);
}

// Opens a camera of the site with its agents and device control running; false when it did not.
bool OpenFully(Vrex::Camera& camera, const SimulatedCameraSite& site,
               const std::shared_ptr<Vrex::IAllocator<unsigned char>>& allocator = nullptr)
{
    if (camera.Initialize(site.KeepOpen()) != 0 || camera.InitializeAgents(allocator) != 0)
        return false;
    camera.StartDeviceControl();
    return !camera.GetPropertyList().empty();
}

// Whether every link the camera accepted has ended, or does within a generous time.
bool EveryLinkEnds(const Simulator::CameraSimulator& camera)
{
    return camera.WaitFor(
        [](const Simulator::ActivityRecord& r) { return r.connectionsAccepted.size() == r.connectionsEnded.size(); },
        std::chrono::seconds(10));
}

// Opening the same camera again after a fault works: the fault left nothing behind.
void ExpectOpensAgain(SimulatedCameraSite& site)
{
    site.Reattach();
    Vrex::Camera camera(site.Moniker());
    EXPECT_TRUE(OpenFully(camera, site)) << "the camera opens again";
    camera.Close();
}

// Another camera opens at once, on another thread than the one that held the camera open lock:
// a failed open left the lock free.
void ExpectAnotherCameraOpens()
{
    SimulatedCameraSite other(kLink_Tcp);
    Vrex::Camera second(other.Moniker());
    std::future<bool> opened = std::async(std::launch::async, [&] { return OpenFully(second, other); });
    // Beyond an open's own wait for the lock (30 s), on a loaded machine.
    ASSERT_EQ(std::future_status::ready, opened.wait_for(std::chrono::seconds(60)));
    EXPECT_TRUE(opened.get()) << "the lock is free";
    second.Close();
}

// Link drops ---------------------------------------------------------------------------------------

enum EnumActivity { kActivity_Idle, kActivity_ImageInFlight, kActivity_LiveView };

struct DropCase {
    const char* name;
    EnumLinkKind kind;
    Simulator::EnumDropMode mode;
    EnumActivity activity;
};

class CameraLinkDropTest : public testing::TestWithParam<DropCase> {};

TEST_P(CameraLinkDropTest, TheDisconnectIsReportedOnceAndCloseLeavesNothingBehind)
{
    const DropCase c = GetParam();
    LogCapture log;
    SimulatedCameraSite site(c.kind);
    SetQuickContent(site.Camera());
    const auto allocator = std::make_shared<OutstandingBufferAllocator>();
    CameraRecorder recorder;
    {
        Vrex::Camera camera(site.Moniker());
        ASSERT_TRUE(OpenFully(camera, site, allocator));
        recorder.Attach(camera);
        switch (c.activity) {
        case kActivity_Idle:
            break;
        case kActivity_ImageInFlight:
            camera.SetHostStorageSize(64);
            camera.EnableImageTransfer();
            site.Camera().ImageTransfer().ScheduleFault(Simulator::TransferFault::Stall(0x60000));
            camera.TriggerCapture();
            ASSERT_TRUE(log.WaitFor(L"Vrex ch4 data state begin -> transfer"));
            break;
        case kActivity_LiveView:
            camera.StartLiveView();
            ASSERT_TRUE(recorder.WaitForFrames(2));
            break;
        }
        site.DropLinks(c.mode);
        ASSERT_TRUE(recorder.WaitForNotification(Vrex::Camera::kNotify_DeviceDisconnected));
        EXPECT_EQ(0u, camera.GetConnectionType());
        // The owner's calls after the loss neither hang nor fail.
        camera.StopLiveView();
        camera.DisableImageTransfer();
        camera.Close();
    }
    EXPECT_EQ(1u, recorder.Count(Vrex::Camera::kNotify_DeviceDisconnected));
    EXPECT_TRUE(recorder.Images().empty());
    EXPECT_EQ(0, RunningThreads(log));
    EXPECT_EQ(0, allocator->Outstanding()) << "every pool buffer freed";
    ExpectOpensAgain(site);
}

const DropCase kDropCases[] = {
    {"TcpFinIdle", kLink_Tcp, Simulator::kDropMode_Fin, kActivity_Idle},
    {"TcpFinImage", kLink_Tcp, Simulator::kDropMode_Fin, kActivity_ImageInFlight},
    {"TcpFinLiveView", kLink_Tcp, Simulator::kDropMode_Fin, kActivity_LiveView},
    {"TcpRstIdle", kLink_Tcp, Simulator::kDropMode_Rst, kActivity_Idle},
    {"TcpRstImage", kLink_Tcp, Simulator::kDropMode_Rst, kActivity_ImageInFlight},
    {"TcpRstLiveView", kLink_Tcp, Simulator::kDropMode_Rst, kActivity_LiveView},
#ifndef _WIN32
    {"UsbDetachIdle", kLink_Usb, Simulator::kDropMode_Fin, kActivity_Idle},
    {"UsbDetachImage", kLink_Usb, Simulator::kDropMode_Fin, kActivity_ImageInFlight},
    {"UsbDetachLiveView", kLink_Usb, Simulator::kDropMode_Fin, kActivity_LiveView},
#endif
};

INSTANTIATE_TEST_SUITE_P(Drops, CameraLinkDropTest, testing::ValuesIn(kDropCases),
                         [](const testing::TestParamInfo<DropCase>& info) { return std::string(info.param.name); });

// The transfer-status wait ------------------------------------------------------------------------

// The camera takes the enable and never says what its transfer status is; the owner's thread
// waits in EnableImageTransfer until something ends the wait. Each end is an error, and the
// enable leaves transfer off, so that the next one starts over.
TEST(CameraTransferStatusTest, AnEnableTheCameraNeverAnswersFailsOnALostLinkOnCloseOrAfterItsWait)
{
    enum EnumEnd { kEnd_LinkLost, kEnd_Close, kEnd_NoAnswer };
    for (const EnumEnd end : {kEnd_LinkLost, kEnd_Close, kEnd_NoAnswer}) {
        SCOPED_TRACE(end);
        LogCapture log;
        SimulatedCameraSite site(kLink_Tcp);
        for (const std::uint32_t type : {kImageTransfer_GetStatus, kImageTransfer_EnableTransfer})
            site.Camera().SetMessageBehaviour(4, 1, kMessageClass_ImageTransfer, type,
                                              Simulator::MessageBehaviour::Silent());
        Vrex::Camera camera(site.Moniker());
        ASSERT_TRUE(OpenFully(camera, site));
        std::future<void> enable = std::async(std::launch::async, [&] { camera.EnableImageTransfer(); });
        ASSERT_TRUE(log.WaitFor(L"Vrex ch4 sending msg: EnableTransfer (1)"));
        if (end == kEnd_LinkLost)
            site.DropLinks(Simulator::kDropMode_Rst);
        else if (end == kEnd_Close)
            camera.Close();
        ASSERT_EQ(std::future_status::ready, enable.wait_for(std::chrono::seconds(30)));
        try {
            enable.get();
            ADD_FAILURE() << "the enable reported success";
        } catch (const Universal::ModuleError& error) {
            EXPECT_EQ(end == kEnd_NoAnswer ? Universal::kErrorTimeout : Universal::kErrorNotConnected, error.GetCode());
        }
        EXPECT_EQ(end == kEnd_NoAnswer ? 1u : 0u, log.Count(L"Vrex camera no transfer status from the camera"));
        if (end == kEnd_NoAnswer) {
            EXPECT_EQ(Vrex::Camera::kFunction_Off, camera.GetFunctionState(Vrex::Camera::kFunction_ImageTransfer));
        }
        camera.Close();
        EXPECT_EQ(0, RunningThreads(log));
    }
}

// Device control's channel ended by the camera and refused back: the function is down and its
// reads say so; once the camera accepts, it is up; with the link gone, it is off.
TEST(CameraDeviceControlStateTest, DownWhileItsChannelIsRefusedUpOnceBackAndOffWithTheLink)
{
    LogCapture log;
    SimulatedCameraSite site(kLink_Tcp);
    Vrex::Camera camera(site.Moniker());
    ASSERT_TRUE(OpenFully(camera, site));
    const auto becomes = [&](Vrex::Camera::EnumFunctionState expected) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (camera.GetFunctionState(Vrex::Camera::kFunction_DeviceControl) != expected) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    };
    EXPECT_TRUE(becomes(Vrex::Camera::kFunction_Up));
    const std::size_t properties = camera.GetPropertyList().size();

    site.Camera().SetChannelBehaviour(2, 0, Simulator::ChannelBehaviour::Refuse(5));
    const std::size_t opened = site.Camera().Record().PacketsOfType(0, 2, 0).size();
    ASSERT_TRUE(site.Camera().SendCloseRequest(site.Camera().Record().connectionsAccepted.back(), 2, 0));
    ASSERT_TRUE(becomes(Vrex::Camera::kFunction_Down));
    ASSERT_TRUE(site.Camera().WaitFor(
        [&](const Simulator::ActivityRecord& record) { return record.PacketsOfType(0, 2, 0).size() > opened; },
        std::chrono::seconds(20)))
        << "no refused reopen";
    EXPECT_EQ(Vrex::Camera::kFunction_Down, camera.GetFunctionState(Vrex::Camera::kFunction_DeviceControl));
    try {
        camera.GetPropertyList();
        ADD_FAILURE() << "the properties were read while device control was down";
    } catch (const Universal::ModuleError& error) {
        EXPECT_EQ(Universal::kErrorNotConnected, error.GetCode());
    }

    site.Camera().SetChannelBehaviour(2, 0, Simulator::ChannelBehaviour::Accept());
    ASSERT_TRUE(becomes(Vrex::Camera::kFunction_Up));
    EXPECT_EQ(properties, camera.GetPropertyList().size());

    site.DropLinks(Simulator::kDropMode_Rst);
    EXPECT_TRUE(becomes(Vrex::Camera::kFunction_Off));
    camera.Close();
    EXPECT_EQ(0, RunningThreads(log));
}

// A camera that stopped answering -----------------------------------------------------------------

// How long Close takes is measured by the soak bench; here: that the links are ended, quietly.
TEST(CameraSilentCloseTest, ACameraThatStoppedAnsweringHasItsLinksEndedAndNoDisconnectReported)
{
    for (const EnumLinkKind kind : {kLink_Tcp, kLink_Usb}) {
#ifdef _WIN32
        if (kind == kLink_Usb)
            continue;
#endif
        SCOPED_TRACE(kind);
        LogCapture log;
        SimulatedCameraSite site(kind);
        SetQuickContent(site.Camera());
        CameraRecorder recorder;
        {
            Vrex::Camera camera(site.Moniker());
            ASSERT_TRUE(OpenFully(camera, site));
            recorder.Attach(camera);
            camera.SetHostStorageSize(64);
            camera.EnableImageTransfer();
            camera.StartLiveView();
            ASSERT_TRUE(recorder.WaitForFrames(1));
            // The camera reads nothing more; its links stay up.
            site.Camera().SetReadPaused(true);
            camera.Close();
        }
        EXPECT_EQ(1u, log.Count(L"Vrex camera channels not closed within 500 ms; ending the camera's links."));
        EXPECT_EQ(0u, recorder.Count(Vrex::Camera::kNotify_DeviceDisconnected));
        EXPECT_EQ(0, RunningThreads(log));
        site.Camera().SetReadPaused(false);
        site.DropLinks(Simulator::kDropMode_Fin);
        ExpectOpensAgain(site);
    }
}

// Refused opens -------------------------------------------------------------------------------------

struct RefusalCase {
    const char* name;
    EnumLinkKind kind;
    bool wrongCode;
};

class CameraRefusalTest : public testing::TestWithParam<RefusalCase> {};

TEST_P(CameraRefusalTest, ARefusedOpenThrowsTheCamerasReasonAndLeavesNothingOpen)
{
    const RefusalCase c = GetParam();
    LogCapture log;
    Simulator::SimulatorConfig config;
    config.authCode = "right";
    SimulatedCameraSite site(c.kind, config);
    // The limit holds until the camera frees a connection: a refused channel that is still asked
    // to open sends its OpenRequest again by itself, and a limit that let that one through would
    // race the refusal to the caller.
    if (!c.wrongCode)
        site.Camera().SetChannelBehaviour(0, 0, Simulator::ChannelBehaviour::Refuse(5));
    {
        Vrex::Camera camera(site.Moniker());
        camera.SetAuthenticationCode(c.wrongCode ? "wrong" : "right");
        try {
            // Enumeration opens without the code: the first channel to carry it is device
            // control's, so a wrong code is refused there, with the camera initialised.
            OpenFully(camera, site);
            FAIL() << "the open was not refused";
        } catch (const Universal::ModuleError& error) {
            EXPECT_EQ(c.wrongCode ? kCameraRefusal_AuthenticationCode : kCameraRefusal_ConnectionLimit,
                      error.GetCode());
        }
        if (c.wrongCode)
            camera.Close();
        else
            EXPECT_THROW(camera.GetDeviceInfo(), Universal::ModuleError) << "not open";
        EXPECT_EQ(0u, camera.GetConnectionType());
        EXPECT_EQ(0, RunningThreads(log)) << "nothing left running before the camera goes";
    }
    if (c.kind == kLink_Tcp) {
        EXPECT_TRUE(EveryLinkEnds(site.Camera())) << "every link closed";
    }
    site.Camera().SetChannelBehaviour(0, 0, Simulator::ChannelBehaviour::Accept());
    Vrex::Camera camera(site.Moniker());
    camera.SetAuthenticationCode("right");
    EXPECT_TRUE(OpenFully(camera, site));
}

const RefusalCase kRefusalCases[] = {
    {"TcpWrongCode", kLink_Tcp, true},
    {"TcpConnectionLimit", kLink_Tcp, false},
#ifndef _WIN32
    {"UsbWrongCode", kLink_Usb, true},
    {"UsbConnectionLimit", kLink_Usb, false},
#endif
};

INSTANTIATE_TEST_SUITE_P(Refusals, CameraRefusalTest, testing::ValuesIn(kRefusalCases),
                         [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// Enumeration failing ---------------------------------------------------------------------------------

TEST(CameraEnumerationFailureTest, ALinkLostAtTheDeviceInformationGivesStatus4AndFreesTheMachineWideLock)
{
    LogCapture log;
    SimulatedCameraSite site(kLink_Tcp);
    // The camera takes the request and says nothing, until the link goes.
    site.Camera().SetMessageBehaviour(0, 0, Simulator::kMessageClass_Enumeration,
                                      Simulator::EnumerationService::kGetDeviceInfo,
                                      Simulator::MessageBehaviour::Silent(1));
    Vrex::Camera camera(site.Moniker());
    std::future<std::uint32_t> status =
        std::async(std::launch::async, [&] { return camera.Initialize(site.KeepOpen()); });
    ASSERT_TRUE(log.WaitFor(L"Vrex ch0 sending msg: GetDeviceInfo"));
    site.DropLinks(Simulator::kDropMode_Fin);
    ASSERT_EQ(std::future_status::ready, status.wait_for(std::chrono::seconds(30)));
    EXPECT_EQ(4u, status.get());
    EXPECT_EQ(1u, log.Count(L"Camera::Initialize(): Enumeration failed to read device info"));
    EXPECT_EQ(0, RunningThreads(log)) << "no channel transport left";

    ExpectAnotherCameraOpens();
}

// A camera that breaks a step of its enumeration: it ends each link as it takes it (as a camera
// does while it switches off), or answers with an OpenReply of channel 0.0, device information or
// a channel list that cannot be read. The enumeration fails (status 4) with a warning that names
// the step and, where the step threw, the error; the open leaves nothing behind.
TEST(CameraEnumerationFailureTest, AStepTheCameraBreaksFailsTheEnumerationNamingTheStep)
{
    const std::uint8_t kEnumeration = Simulator::kMessageClass_Enumeration;
    MessageBytes shortDeviceInfo; // a header of 200 bytes, where every one of 288 is needed
    shortDeviceInfo.CommonHeader(kEnumeration, 0x81, 200, 200).Pattern(184, 0);
    MessageBytes shortDescriptor; // its one descriptor says it is 8 bytes long, less than its fixed fields
    shortDescriptor.CommonHeader(kEnumeration, 0x82, 20, 32).U8(1).Pattern(3, 0).U16(8).U8(2).Pattern(9, 0);
    struct Case {
        const char* what;
        std::function<void(Simulator::CameraSimulator&)> script;
        std::wstring step;
        // A link ended at once may also find the channel offline, a failure without an error.
        bool throws;
    };
    const Case cases[] = {
        {"link ended as it is taken", [](Simulator::CameraSimulator& camera) { camera.SetLinksEndedOnArrival(true); },
         L"Camera::Initialize(): Enumeration failed to open Vrex channels", false},
        {"OpenReply of protocol version 2",
         [](Simulator::CameraSimulator& camera) {
             camera.SetChannelBehaviour(0, 0, Simulator::ChannelBehaviour::RawReply(OpenReplyBytes(0, 0xFFFF, 2, 0)));
         },
         L"Camera::Initialize(): Enumeration failed to open Vrex channels", true},
        {"device information with a header too short",
         [&](Simulator::CameraSimulator& camera) {
             camera.SetMessageBehaviour(0, 0, kEnumeration, Simulator::EnumerationService::kGetDeviceInfo,
                                        Simulator::MessageBehaviour::RawReply(shortDeviceInfo.Bytes()));
         },
         L"Camera::Initialize(): Enumeration failed to read device info", true},
        {"channel list with a descriptor too short",
         [&](Simulator::CameraSimulator& camera) {
             camera.SetMessageBehaviour(0, 0, kEnumeration, Simulator::EnumerationService::kGetChannelList,
                                        Simulator::MessageBehaviour::RawReply(shortDescriptor.Bytes()));
         },
         L"Camera::Initialize(): Enumeration failed to read channels list", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        SimulatedCameraSite site(kLink_Tcp);
        c.script(site.Camera());
        {
            Vrex::Camera camera(site.Moniker());
            try {
                EXPECT_EQ(Vrex::Camera::kInitialize_EnumerationFailed, camera.Initialize(site.KeepOpen()));
            } catch (const Universal::ModuleError& error) {
                ADD_FAILURE() << "the open threw module error 0x" << std::hex << error.GetCode();
            }
            const std::vector<std::wstring> warnings = LinesWith(log, c.step);
            EXPECT_EQ(1u, warnings.size());
            for (const std::wstring& warning : warnings) {
                EXPECT_EQ(0u, warning.find(L"W " + c.step)) << warning;
                if (c.throws) {
                    EXPECT_NE(std::wstring::npos, warning.find(c.step + L": (")) << "with the error: " << warning;
                }
            }
            // What the camera broke is no fault of the library's.
            EXPECT_EQ(std::vector<std::wstring>{}, log.LinesOfType(Universal::kLogInternalError));
            EXPECT_EQ(0, RunningThreads(log)) << "no channel transport left";
        }
        EXPECT_TRUE(EveryLinkEnds(site.Camera())) << "every link closed";
        ExpectAnotherCameraOpens();
    }
}

// A camera that opens channel 0.0 and then never answers its device information, with and
// without announcing debug mode: the open gives up once the enumeration deadline has passed, as
// a time-out, and leaves the camera open lock free. Each case holds that lock for the deadline,
// which is what it tests.
TEST(CameraEnumerationFailureTest, ACameraSilentAtTheDeviceInformationTimesOutAtTheEnumerationDeadline)
{
    const auto deadline = std::chrono::milliseconds(Vrex::Camera::kEnumerationDeadlineMs);
    for (const bool cameraDebug : {false, true}) {
        SCOPED_TRACE(cameraDebug ? "camera in debug mode" : "camera not in debug mode");
        LogCapture log;
        Simulator::SimulatorConfig config;
        config.debug = cameraDebug;
        SimulatedCameraSite site(kLink_Tcp, config);
        site.Camera().SetMessageBehaviour(0, 0, Simulator::kMessageClass_Enumeration,
                                          Simulator::EnumerationService::kGetDeviceInfo,
                                          Simulator::MessageBehaviour::Silent());
        Vrex::Camera camera(site.Moniker());
        const auto start = std::chrono::steady_clock::now();
        std::future<std::uint32_t> status =
            std::async(std::launch::async, [&] { return camera.Initialize(site.KeepOpen()); });
        // Generous: the deadline counts from taking the lock, and a loaded machine needs time to
        // end the links.
        if (status.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            site.DropLinks(Simulator::kDropMode_Rst);
            FAIL() << "the open outlasted the enumeration deadline";
        }
        EXPECT_EQ(Vrex::Camera::kInitialize_TimedOut, status.get());
        EXPECT_GE(std::chrono::steady_clock::now() - start, deadline) << "the camera had the whole deadline";
        EXPECT_EQ(1u, log.Count(L"Vrex camera enumeration not done within"));
        EXPECT_EQ(0, RunningThreads(log)) << "no channel transport left";

        ExpectAnotherCameraOpens();
    }
}

// A camera that never answers the OpenRequest of channel 0.0: the channel gives up after its
// attempts, before the deadline passes, and the open fails as the time-out that it is.
TEST(CameraEnumerationFailureTest, ACameraSilentAtTheOpenOfChannel0TimesOut)
{
    LogCapture log;
    SimulatedCameraSite site(kLink_Tcp);
    site.Camera().SetChannelBehaviour(0, 0, Simulator::ChannelBehaviour::Silent());
    Vrex::Camera camera(site.Moniker());
    try {
        EXPECT_EQ(Vrex::Camera::kInitialize_TimedOut, camera.Initialize(site.KeepOpen()));
    } catch (const Universal::ModuleError& error) {
        ADD_FAILURE() << "the open threw module error 0x" << std::hex << error.GetCode();
    }
    EXPECT_EQ(0u, log.Count(L"Vrex camera enumeration not done within")) << "the channel gave up first";
    EXPECT_EQ(0, RunningThreads(log)) << "no channel transport left";
}

// The enumeration deadline -----------------------------------------------------------------------------

// The steps before the enumeration end by time-outs of their own, and the time they take counts
// against the deadline. Here the deadline is shortened, and the test makes a pipe's start (a TCP
// connect whose SYN had to be sent again, a USB pipe slow to empty) outlast it.
const std::uint32_t kShortDeadlineMs = 200;

void StartSlowly()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(kShortDeadlineMs + 150));
}

// A camera whose link took longer than the whole deadline to come up, and which then answers at
// once, still has its enumeration done: it opens.
TEST(CameraEnumerationDeadlineTest, ALinkSlowToComeUpLeavesTheEnumerationTimeToBeDone)
{
    Simulator::SimulatorConfig config;
    config.deviceInfo.serialNumber = "SL123456";
    SimulatedCameraSite site(kLink_Tcp, config);
    Vrex::Camera camera(site.Moniker());
    camera.SetEnumerationDeadlineForTesting(kShortDeadlineMs);
    camera.SetPipeStartedHookForTesting([](std::uint32_t) { StartSlowly(); });
    ASSERT_EQ(0u, camera.Initialize(site.KeepOpen()));
    EXPECT_STREQ("SL123456", camera.GetDeviceInfo().serialNumber.GetString());
    ASSERT_EQ(0u, camera.InitializeAgents());
    camera.Close();
}

// A kept-open camera whose channels use three ports: once the pipes' starts have taken the whole
// deadline, the open gives up before the next one instead of letting their time-outs add up.
TEST(CameraEnumerationDeadlineTest, PipesThatTogetherOutlastTheDeadlineEndTheOpenAsATimeOut)
{
    LogCapture log;
    SimulatedCameraSite site(kLink_Tcp);
    const std::uint16_t secondPort = site.ListenOnAnotherPort();
    const std::uint16_t thirdPort = site.ListenOnAnotherPort();
    std::vector<Simulator::ChannelDescriptor> list;
    for (const auto& channel : {std::make_tuple(0, 0, site.Port()), std::make_tuple(2, 0, site.Port()),
                                std::make_tuple(4, 1, secondPort), std::make_tuple(4, 2, secondPort),
                                std::make_tuple(5, 1, thirdPort), std::make_tuple(5, 2, thirdPort)}) {
        Simulator::ChannelDescriptor descriptor;
        descriptor.transportType = Simulator::kChannelTransport_Tcp;
        descriptor.channel = static_cast<std::uint8_t>(std::get<0>(channel));
        descriptor.subChannel = static_cast<std::uint8_t>(std::get<1>(channel));
        descriptor.tcpPort = std::get<2>(channel);
        list.push_back(descriptor);
    }
    site.Camera().SetMessageBehaviour(0, 0, Simulator::kMessageClass_Enumeration,
                                      Simulator::EnumerationService::kGetChannelList,
                                      Simulator::MessageBehaviour::RawReply(ChannelListReply(list)));
    Vrex::Camera camera(site.Moniker());
    camera.SetEnumerationDeadlineForTesting(kShortDeadlineMs);
    camera.SetPipeStartedHookForTesting([secondPort](std::uint32_t pipeId) {
        if (pipeId == secondPort)
            StartSlowly();
    });
    ASSERT_EQ(0u, camera.Initialize(true));
    EXPECT_EQ(Vrex::Camera::kInitialize_TimedOut, camera.InitializeAgents());
    EXPECT_EQ(1u, log.Count(L"Vrex camera pipes not started within 200 ms; giving up."));
    EXPECT_EQ(2u, site.Camera().Record().connectionsAccepted.size()) << "the third port was never connected";
    EXPECT_EQ(0, RunningThreads(log)) << "the open closed what it had started";
}

} // namespace
} // namespace Test
} // namespace Quon
