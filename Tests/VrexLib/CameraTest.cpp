// The camera object end to end against the simulated camera, over loopback TCP (the device kept
// open) and over the virtual USB bus (the device shut after enumeration and opened again for the
// agents): open, properties listed and set, a capture arriving as an image with its progress,
// live-view frames, close; the agents a channel list allows and no others; receivers that throw.

#include "CameraTestSupport.h"
#include "QuonPlatformSha256.h"
#include "QuonUniversalModuleError.h"
#include "QuonUniversalModuleErrorTable.h"
#include "ScratchFolder.h"
#include "SimulatedContent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>

namespace Quon {
namespace Test {
namespace {

namespace Content = Simulator::SimulatedContent;
using Simulator::ChannelDescriptor;

// The one code both sides use: CameraConfig gives it to the simulated camera, the host camera gets
// it through SetAuthenticationCode, and the digest test hashes it to work out the bytes each open
// request must carry.
const char* const kAuthCode = "open sesame";

// A camera built from this config refuses device control unless the host sends the digest of
// kAuthCode, so every test that uses it must call SetAuthenticationCode(kAuthCode) before the
// agents open their channels.
Simulator::SimulatorConfig CameraConfig()
{
    Simulator::SimulatorConfig config;
    config.authCode = kAuthCode;
    return config;
}

// Small frames, sent as fast as the host takes them, and images of several blocks.
void SetQuickContent(Simulator::CameraSimulator& camera)
{
    Simulator::LiveViewFrameSettings frames;
    frames.width = 160;
    frames.height = 120;
    // A frame rate of 0 is how the simulator is told not to pace its frames.
    frames.framesPerSecond = 0;
    camera.LiveView().SetFrameSettings(frames);
    Simulator::ImageTransferSettings images;
    // This is 3 * 1,048,576 + 12,345 = 3,158,073 bytes. At 262,144 bytes a block that makes twelve
    // full blocks (3,145,728 bytes) plus a last block of 12,345 bytes, so a short final block is
    // always tested.
    images.imageSize = 3 * 0x100000 + 12345;
    images.blockSize = 0x40000;
    camera.ImageTransfer().SetSettings(images);
}

// Reduces a property list to its ids so lists can be compared whatever their order. A duplicate id
// collapses into one entry.
std::set<std::uint32_t> IdsOf(const std::list<Vrex::DeviceControl::Property>& properties)
{
    std::set<std::uint32_t> ids;
    for (const Vrex::DeviceControl::Property& property : properties)
        ids.insert(property.id);
    return ids;
}

// The same reduction for the simulator's own property table, so the two sides compare as equal
// sets.
std::set<std::uint32_t> IdsOf(const std::vector<Simulator::SimulatedProperty>& properties)
{
    std::set<std::uint32_t> ids;
    for (const Simulator::SimulatedProperty& property : properties)
        ids.insert(property.id);
    return ids;
}

// Whether the camera was ever asked to open a channel of `channel`.
bool OpenRequested(const Simulator::CameraSimulator& camera, std::uint8_t channel)
{
    // Works on a local copy of the record, so packets the camera receives later do not change this
    // scan.
    const Simulator::ActivityRecord record = camera.Record();
    for (const Simulator::ReceivedPacket& packet : record.packets) {
        if (packet.packetType == 0x00 && packet.channelNumber == channel)
            return true;
    }
    return false;
}

// Gives the agents whose initializing line appears in the log, in the fixed order of this list and
// not the order they were logged. The expected vectors in the tests must use the same order. An
// agent logged twice still appears only once.
std::vector<std::string> AgentsInitialized(const LogCapture& log)
{
    std::vector<std::string> agents;
    for (const char* agent : {"programming", "device control", "image transfer", "live view", "development"}) {
        // Each char is widened one by one, which matches the wide log text only because these
        // names are plain ASCII.
        const std::string line = std::string("Vrex camera initializing ") + agent + " agent";
        if (log.Count(std::wstring(line.begin(), line.end())) > 0)
            agents.push_back(agent);
    }
    return agents;
}

std::vector<std::uint8_t> ReadBytes(const std::string& path)
{
    // If the file cannot be opened, the stream is in a failed state, the iterators compare equal
    // at once and an empty vector comes back.
    std::ifstream file(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    // Opening for output truncates any existing file, so a second write replaces the contents.
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> Bytes(std::size_t count, std::uint32_t seed)
{
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<std::uint8_t>((i * 31 + seed * 7 + (i >> 9)) & 0xFF);
    return bytes;
}

std::wstring Wide(const std::string& text)
{
    // A byte-by-byte widening, correct only for ASCII text such as the scratch paths used here.
    return std::wstring(text.begin(), text.end());
}

// Each TEST_P runs once for every link kind listed in the instantiation below.
class CameraTest : public testing::TestWithParam<EnumLinkKind> {};

TEST_P(CameraTest, OpensListsAndSetsPropertiesCapturesRunsLiveViewAndCloses)
{
    // Created first, so that it sees the log lines of the site and camera set up after it.
    // RunningThreads and Count read from it at the end.
    LogCapture log;
    SimulatedCameraSite site(GetParam(), CameraConfig());
    SetQuickContent(site.Camera());
    // Shared with the camera's agents. At the end, Outstanding() must be 0, meaning every buffer
    // handed out came back by the time the camera was destroyed.
    const auto allocator = std::make_shared<OutstandingBufferAllocator>();
    // Declared outside the camera's scope, so it outlives the camera whose threads call into it.
    CameraRecorder recorder;
    {
        // The inner scope destroys the camera before the final checks on threads, buffers and the
        // simulator's record.
        Vrex::Camera camera(site.Moniker());
        camera.SetAuthenticationCode(kAuthCode);
        // On TCP KeepOpen leaves the enumerating link open for the agents. On USB the device is
        // shut after enumeration and opened again by InitializeAgents.
        ASSERT_EQ(0u, camera.Initialize(site.KeepOpen()));
        EXPECT_EQ(0u, camera.Initialize(site.KeepOpen())) << "a second Initialize returns at once";
        const Vrex::Enumeration::DeviceInfo info = camera.GetDeviceInfo();
        EXPECT_STREQ("Vrex Simulated Camera", info.modelName.GetString());
        EXPECT_STREQ("SIM00001", info.serialNumber.GetString());
        EXPECT_EQ(0u, camera.GetConnectionType()) << "no agents yet";

        // The recorder is attached after the agents exist but before StartDeviceControl, so the
        // PropertyAdded notification that device control raises is not missed.
        ASSERT_EQ(0u, camera.InitializeAgents(allocator));
        recorder.Attach(camera);
        camera.StartDeviceControl();
        // Only once agents run does the camera report a connection type, and it must match the
        // parameter's link.
        EXPECT_EQ(GetParam() == kLink_Tcp ? Vrex::Transport::kConnection_Tcp : Vrex::Transport::kConnection_Usb2,
                  camera.GetConnectionType());

        // Every property of the camera, announced together once all are described.
        const std::set<std::uint32_t> cameraIds = IdsOf(site.Camera().DeviceControl().Properties());
        EXPECT_EQ(cameraIds, IdsOf(camera.GetPropertyList()));
        ASSERT_TRUE(recorder.WaitForNotification(Vrex::Camera::kNotify_PropertyAdded));
        // Taking front() checks that the property announcement is the first notification the
        // recorder got, not just one among others.
        const CameraRecorder::Notification added = recorder.Notifications().front();
        EXPECT_EQ(Vrex::Camera::kNotify_PropertyAdded, added.code);
        EXPECT_EQ(cameraIds, std::set<std::uint32_t>(added.propertyIds.begin(), added.propertyIds.end()));

        // A write reaches the camera and comes back as a state change.
        const std::uint32_t focusId = Simulator::kProperty_FocusPosition;
        const std::int32_t focus = -1234;
        // The value is built from the simulator's Int32 type tag and the raw four bytes of focus.
        // It is compared both with the host's cached state and with the bytes the simulator
        // stored.
        const Vrex::Value focusValue(Simulator::kValueType_Int32, &focus, sizeof(focus));
        ASSERT_TRUE(camera.SetProperty(focusId, focusValue));
        ASSERT_TRUE(recorder.WaitForNotification([&](const CameraRecorder::Notification& n) {
            return n.code == Vrex::Camera::kNotify_PropertyStateChange &&
                   std::find(n.propertyIds.begin(), n.propertyIds.end(), focusId) != n.propertyIds.end();
        }));
        Vrex::DeviceControl::Property focusProperty;
        ASSERT_TRUE(camera.GetProperty(focusId, focusProperty));
        EXPECT_EQ(focusValue, focusProperty.state.value.value);
        EXPECT_EQ(Simulator::TypedValue::Int32(focus).bytes,
                  site.Camera().DeviceControl().FindProperty(focusId)->value.value.bytes);
        const std::uint32_t counterId = Simulator::kProperty_ImageCounter;
        const std::uint32_t counter = 7;
        // The type is taken from the camera's own list, so the only reason left for this write to
        // be refused is that the counter is read-only.
        EXPECT_FALSE(camera.SetProperty(counterId, Vrex::Value(camera.GetPropertyType(counterId), &counter, 4)))
            << "read-only";

        // A capture arrives whole, with its progress, once the camera has said it sends.
        camera.SetHostStorageSize(64);
        camera.EnableImageTransfer();
        // Image transfer counts as enabled only when the camera reports transfer status 1. The log
        // check below confirms the host did not give up waiting for that status.
        EXPECT_TRUE(recorder.WaitForNotification([](const CameraRecorder::Notification& n) {
            return n.code == Vrex::Camera::kNotify_TransferStatusChange && n.value == 1;
        }));
        EXPECT_EQ(0u, log.Count(L"Vrex camera no transfer status")) << "the enable waited for the camera's status";
        camera.TriggerCapture();
        ASSERT_TRUE(recorder.WaitForImages(1));
        const CameraRecorder::Image image = recorder.Images().front();
        // The first capture gets id 1, and its name must equal the simulator's file name for image
        // 1, widened.
        EXPECT_EQ(1u, image.id);
        const std::string name = Content::ImageFileName(1);
        EXPECT_EQ(std::wstring(name.begin(), name.end()), image.name);
        // The size must equal the 3,158,073 bytes set in SetQuickContent, so every block,
        // including the short last one, arrived.
        EXPECT_EQ(site.Camera().ImageTransfer().Settings().imageSize, image.size);
        EXPECT_EQ(-1, image.firstWrongByte);
        EXPECT_TRUE(recorder.WaitForCompletedProgressTasks(1));

        // Live view: the camera's capabilities, then frames while it runs.
        EXPECT_EQ(site.Camera().LiveView().Capabilities().sourceWidth,
                  camera.GetLiveViewCapabilities().sourceAreaWidth);
        EXPECT_TRUE(camera.IsWhiteBalancePointSupported());
        camera.StartLiveView();
        // Frames come at full speed because the frame rate is 0, so three frames arrive quickly
        // once live view starts.
        ASSERT_TRUE(recorder.WaitForFrames(3));
        camera.StopLiveView();
        ASSERT_TRUE(recorder.WaitForNotification([](const CameraRecorder::Notification& n) {
            return n.code == Vrex::Camera::kNotify_LiveViewStateChange && n.value == 0;
        }));
        for (const CameraRecorder::Frame& frame : recorder.Frames())
            EXPECT_TRUE(frame.valid) << "frame " << frame.id;
        std::vector<std::uint32_t> states;
        for (const CameraRecorder::Notification& n : recorder.Notifications()) {
            if (n.code == Vrex::Camera::kNotify_LiveViewStateChange)
                states.push_back(n.value);
        }
        // Exactly one start (1) and one stop (0) must have been announced: no repeated or missing
        // state change.
        EXPECT_EQ((std::vector<std::uint32_t>{1, 0}), states);

        camera.Close();
        // Close drops the agents, so the connection type goes back to the 0 reported before
        // InitializeAgents.
        EXPECT_EQ(0u, camera.GetConnectionType());
        EXPECT_FALSE(camera.SetProperty(focusId, focusValue)) << "no agent after close";
    }
    EXPECT_EQ(0u, recorder.Count(Vrex::Camera::kNotify_DeviceDisconnected)) << "a close is no disconnect";
    // Every thread the camera started must have ended by the time the camera was destroyed.
    EXPECT_EQ(0, RunningThreads(log));
    EXPECT_EQ(0, allocator->Outstanding());
    const Simulator::ActivityRecord record = site.Camera().Record();
    EXPECT_EQ(std::vector<std::string>(), record.faults);
    // Only a kept-open TCP link has exactly one connection. On USB the device is shut and
    // reopened, so the count differs.
    if (GetParam() == kLink_Tcp) {
        // Kept open: the link that enumerated carried every channel.
        EXPECT_EQ(1u, record.connectionsAccepted.size());
        // The camera may notice the link closing after the host has finished, so the test waits up
        // to ten seconds for it.
        EXPECT_TRUE(site.Camera().WaitFor(
            [](const Simulator::ActivityRecord& r) { return r.connectionsEnded.size() == 1; }, std::chrono::seconds(10)))
            << "the camera saw the link end";
    }
}

// The development channel carries no digest, so these run against a camera without a code.
TEST_P(CameraTest, ALogIsDownloadedAFileUploadedAndADevelopmentMessageEchoed)
{
    LogCapture log;
    // No config, so this camera has no code and accepts the 32 zero bytes every channel then
    // sends.
    SimulatedCameraSite site(GetParam());
    // 150 * 1024 + 17 = 153,617 bytes, a size that is not a round multiple, so a partial last
    // piece is part of the download.
    const std::vector<std::uint8_t> logContents = Bytes(150 * 1024 + 17, 3);
    // Stored as log number 3, which is the number DownloadLog asks for below.
    site.Camera().Programming().SetLog(3, Simulator::SimulatedLog{"trace.log", logContents, true});
    const ScratchFolder scratch;
    const std::string logPath = (scratch.Folder() / "downloaded.log").string();
    const std::string uploadPath = (scratch.Folder() / "upload.bin").string();
    const std::vector<std::uint8_t> uploadContents = Bytes(70000, 9);
    WriteBytes(uploadPath, uploadContents);
    // The development receiver runs on a camera thread, so messages is only touched under this
    // mutex, here and in the check after the camera is gone.
    std::mutex mutex;
    std::vector<std::pair<std::uint8_t, std::vector<std::uint8_t>>> messages;
    {
        Vrex::Camera camera(site.Moniker());
        ASSERT_EQ(0u, camera.Initialize(site.KeepOpen()));
        ASSERT_EQ(0u, camera.InitializeAgents());
        EXPECT_EQ((std::vector<std::string>{"programming", "device control", "image transfer", "live view",
                                            "development"}),
                  AgentsInitialized(log));
        camera.SetDevelopmentReceiver([&](std::uint8_t type, const void* data, std::uint32_t size) {
            const std::uint8_t* bytes = static_cast<const std::uint8_t*>(data);
            const std::lock_guard<std::mutex> lock(mutex);
            // The bytes are copied out during the call, so the check after Close does not depend
            // on the camera's buffer.
            messages.emplace_back(type, std::vector<std::uint8_t>(bytes, bytes + size));
        });

        ASSERT_TRUE(camera.DownloadLog(3, Wide(logPath).c_str()));
        EXPECT_EQ(logContents, ReadBytes(logPath));
        // The upload is stored as data type 4. Its 70,000 bytes must reach the simulator
        // unchanged.
        ASSERT_TRUE(camera.UploadFile(4, Wide(uploadPath).c_str()));
        const std::vector<Simulator::UploadedFile> uploads = site.Camera().Programming().Uploads();
        ASSERT_EQ(1u, uploads.size());
        EXPECT_EQ(4u, uploads[0].dataType);
        // Compares only the last 10 characters, the length of "upload.bin", so the stored name may
        // carry a folder in front of it.
        EXPECT_EQ("upload.bin", uploads[0].name.substr(uploads[0].name.size() - 10));
        EXPECT_EQ(uploadContents, uploads[0].contents);

        const std::uint8_t payload[] = {1, 2, 3, 250};
        // 0x42 is 66, the number the log line below must show.
        ASSERT_TRUE(camera.SendDevelopmentMessage(0x42, payload, sizeof(payload)));
        // Waiting for the echo to be logged makes sure the message came back before Close tears
        // the agent down.
        ASSERT_TRUE(log.WaitFor(L"Got message callback from development: 66"));
        camera.Close();
        EXPECT_FALSE(camera.DownloadLog(3, Wide(logPath).c_str())) << "no agent after close";
    }
    {
        const std::lock_guard<std::mutex> lock(mutex);
        ASSERT_EQ(1u, messages.size());
        EXPECT_EQ(0x42, messages[0].first);
        EXPECT_EQ(std::vector<std::uint8_t>({1, 2, 3, 250}), messages[0].second);
    }
    EXPECT_EQ(0, RunningThreads(log));
    EXPECT_EQ(std::vector<std::string>(), site.Camera().Record().faults);
}

// The code's digest goes to the channels of the agents that carry it; enumeration opens with 32
// zero bytes, which a camera may insist on. So a wrong code is not noticed before device control
// opens its channel.
TEST_P(CameraTest, EnumerationOpensWithoutTheCodeAndDeviceControlCarriesIt)
{
    LogCapture log;
    SimulatedCameraSite site(GetParam(), CameraConfig());
    {
        Vrex::Camera camera(site.Moniker());
        camera.SetAuthenticationCode(kAuthCode);
        ASSERT_EQ(0u, camera.Initialize(site.KeepOpen()));
        ASSERT_EQ(0u, camera.InitializeAgents());
        camera.StartDeviceControl();
        EXPECT_FALSE(camera.GetPropertyList().empty());
        camera.Close();
    }
    const Simulator::ActivityRecord record = site.Camera().Record();
    // Value-initialized, so every byte is zero. Channel 0's open requests must carry these zeros.
    const Platform::Sha256::Digest zeros{};
    // Where an OpenRequest carries the digest: after its 16-byte header and 18 bytes of fields.
    const std::size_t kOpenRequestDigestAt = 34;
    // The digest the channel 2 open requests must carry: SHA-256 of the same text the camera was
    // given.
    const Platform::Sha256::Digest code = Platform::Sha256::Hash(std::string(kAuthCode));
    // The reference members bind to zeros and code, which live until the end of the test, so the
    // loop reads valid digests.
    const struct {
        std::uint8_t channel;
        const Platform::Sha256::Digest& digest;
    } expected[] = {{0, zeros}, {2, code}};
    for (const auto& e : expected) {
        SCOPED_TRACE(static_cast<int>(e.channel));
        const auto requests = record.PacketsOfType(0x00, e.channel, 0);
        ASSERT_FALSE(requests.empty());
        for (const Simulator::ReceivedPacket* request : requests) {
            // Every open request is 256 bytes, so the 32 digest bytes at offset 34 (ending at byte
            // 66) lie well inside it.
            ASSERT_EQ(256u, request->bytes.size());
            EXPECT_TRUE(std::equal(e.digest.begin(), e.digest.end(), request->bytes.begin() + kOpenRequestDigestAt));
        }
    }

    Vrex::Camera camera(site.Moniker());
    camera.SetAuthenticationCode("wrong");
    // This succeeds with a wrong code because enumeration sends zeros. The mismatch can only show
    // when device control opens its channel.
    ASSERT_EQ(0u, camera.Initialize(site.KeepOpen())) << "enumeration does not carry the code";
    ASSERT_EQ(0u, camera.InitializeAgents());
    // StartDeviceControl must throw a ModuleError carrying the camera's refusal code. If it does
    // not throw, ADD_FAILURE records it.
    try {
        camera.StartDeviceControl();
        ADD_FAILURE() << "device control opened with a wrong code";
    } catch (const Universal::ModuleError& error) {
        EXPECT_EQ(kCameraRefusal_AuthenticationCode, error.GetCode()) << "the camera's refusal of the code";
    }
    // Close is still called after the refusal, and afterwards no thread may be left running.
    camera.Close();
    EXPECT_EQ(0, RunningThreads(log));
}

#ifdef _WIN32
// On Windows only the TCP link is run. Elsewhere every test runs over both TCP and USB.
INSTANTIATE_TEST_SUITE_P(Links, CameraTest, testing::Values(kLink_Tcp));
#else
INSTANTIATE_TEST_SUITE_P(Links, CameraTest, testing::Values(kLink_Tcp, kLink_Usb));
#endif

// Channel lists -----------------------------------------------------------------------------------

ChannelDescriptor Tcp(std::uint8_t channel, std::uint8_t subChannel, std::uint16_t port)
{
    // One TCP entry of a channel list: channel, sub-channel and the port it is reached on.
    ChannelDescriptor descriptor;
    descriptor.transportType = Simulator::kChannelTransport_Tcp;
    descriptor.channel = channel;
    descriptor.subChannel = subChannel;
    descriptor.tcpPort = port;
    return descriptor;
}

// A TCP camera whose channel list names the channels given (on its first port unless a channel
// names the second, 0 standing for it), opened and with device control running.
struct ListedCamera {
    ListedCamera(const std::vector<std::pair<std::uint8_t, std::uint8_t>>& onFirstPort,
                 const std::vector<std::pair<std::uint8_t, std::uint8_t>>& onSecondPort)
        : site(kLink_Tcp)
    {
        SetQuickContent(site.Camera());
        // A second listening port is opened only when some channel needs it. Otherwise 0 is kept,
        // and no entry uses it.
        const std::uint16_t secondPort = onSecondPort.empty() ? 0 : site.ListenOnAnotherPort();
        std::vector<ChannelDescriptor> list;
        for (const auto& channel : onFirstPort)
            list.push_back(Tcp(channel.first, channel.second, site.Port()));
        for (const auto& channel : onSecondPort)
            list.push_back(Tcp(channel.first, channel.second, secondPort));
        // The simulator answers this message with the list built here as raw bytes, so the host
        // sees only these channels. It must be set before Initialize below asks for it.
        site.Camera().SetMessageBehaviour(0, 0, 0x64, 0x02,
                                          Simulator::MessageBehaviour::RawReply(ChannelListReply(list)));
        camera.reset(new Vrex::Camera(site.Moniker()));
        // A failure is thrown rather than asserted because gtest's ASSERT macros cannot be used in
        // a constructor.
        if (camera->Initialize(true) != 0 || camera->InitializeAgents() != 0)
            throw std::runtime_error("the camera did not open");
        recorder.Attach(*camera);
        camera->StartDeviceControl();
    }

    // Members are built in declaration order and destroyed in reverse. The log therefore exists
    // before the site and camera and outlives them, and the camera (last) is destroyed first.
    LogCapture log;
    SimulatedCameraSite site;
    // Before the camera, whose threads call it until the camera is gone.
    CameraRecorder recorder;
    // Held through a pointer so the camera is created only after the constructor body has set the
    // simulator's channel list.
    std::unique_ptr<Vrex::Camera> camera;
};

// The module error a call throws; 0 when it throws none.
std::uint32_t ModuleErrorOf(const std::function<void()>& call)
{
    // Only ModuleError is caught, so any other exception propagates to the test. A ModuleError
    // whose code is 0 cannot be told apart from no throw.
    try {
        call();
    } catch (const Universal::ModuleError& error) {
        return error.GetCode();
    }
    return 0;
}

TEST(CameraChannelListTest, ACameraGetsOnlyTheAgentsItsChannelListAllows)
{
    {
        SCOPED_TRACE("no live view and no development");
        // Channels 5 and 255 are left out. The checks below show the host then starts no live-view
        // or development agent and never asks to open those channels.
        ListedCamera listed({{0, 0}, {1, 0}, {2, 0}, {4, 1}, {4, 2}}, {});
        EXPECT_EQ((std::vector<std::string>{"programming", "device control", "image transfer"}),
                  AgentsInitialized(listed.log));
        Vrex::Camera& camera = *listed.camera;
        // Every live-view request says that the camera has no live view; stopping it is no request.
        const std::function<void()> requests[] = {
            [&] { camera.GetLiveViewCapabilities(); },
            [&] { camera.GetLiveViewConfiguration(); },
            [&] { camera.SetLiveViewConfiguration(Vrex::LiveViewConfiguration()); },
            [&] { camera.IsWhiteBalancePointSupported(); },
            [&] { camera.SetLiveViewWhiteBalancePoint(1, 2); },
            [&] { camera.StartLiveView(); },
        };
        for (const auto& request : requests)
            EXPECT_EQ(Universal::kErrorNotAvailable, ModuleErrorOf(request));
        // With no live-view agent, stopping must still not throw, unlike every request in the list
        // above.
        camera.StopLiveView();
        EXPECT_EQ(Vrex::Camera::kFunction_Missing, camera.GetFunctionState(Vrex::Camera::kFunction_LiveView));
        // The image agent still works beside the missing ones.
        listed.camera->SetHostStorageSize(64);
        listed.camera->EnableImageTransfer();
        listed.camera->TriggerCapture();
        EXPECT_TRUE(listed.recorder.WaitForImages(1));
        EXPECT_FALSE(OpenRequested(listed.site.Camera(), 5));
        EXPECT_FALSE(OpenRequested(listed.site.Camera(), 255));
    }
    {
        SCOPED_TRACE("4.1 without 4.2");
        // 4.1 is listed without 4.2, and that alone is enough for the host to leave out the image
        // agent, as the absent "image transfer" line shows.
        ListedCamera listed({{0, 0}, {1, 0}, {2, 0}, {4, 1}, {5, 1}, {5, 2}, {255, 0}}, {});
        EXPECT_EQ((std::vector<std::string>{"programming", "device control", "live view", "development"}),
                  AgentsInitialized(listed.log));
        Vrex::Camera& camera = *listed.camera;
        const std::function<void()> requests[] = {
            [&] { camera.SetHostStorageSize(64); },
            [&] { camera.EnableImageTransfer(); },
            [&] { camera.DisableImageTransfer(); },
        };
        for (const auto& request : requests)
            EXPECT_EQ(Universal::kErrorNotAvailable, ModuleErrorOf(request));
        EXPECT_EQ(0u, listed.log.Count(L"Vrex camera no transfer status")) << "nothing to wait for";
        EXPECT_EQ(Vrex::Camera::kFunction_Missing, camera.GetFunctionState(Vrex::Camera::kFunction_ImageTransfer));
        // TriggerCapture does not throw without an image agent, and no image ever arrives, as the
        // final check confirms. Live view still delivers frames.
        camera.TriggerCapture();
        camera.StartLiveView();
        EXPECT_TRUE(listed.recorder.WaitForFrames(1));
        // No open is ever requested on channel 4, not even on its listed 4.1.
        EXPECT_FALSE(OpenRequested(listed.site.Camera(), 4));
        EXPECT_TRUE(listed.recorder.Images().empty());
    }
}

TEST(CameraChannelListTest, AKeptOpenCameraWhoseChannelsUseTwoPortsRunsAllOfThem)
{
    // Channels 0 to 2 are on the first port and the rest on a second, so the host needs one link
    // per port with both kept open.
    ListedCamera listed({{0, 0}, {1, 0}, {2, 0}}, {{4, 1}, {4, 2}, {5, 1}, {5, 2}, {255, 0}});
    EXPECT_EQ((std::vector<std::string>{"programming", "device control", "image transfer", "live view", "development"}),
              AgentsInitialized(listed.log));
    listed.camera->SetHostStorageSize(64);
    listed.camera->EnableImageTransfer();
    listed.camera->TriggerCapture();
    ASSERT_TRUE(listed.recorder.WaitForImages(1));
    EXPECT_EQ(-1, listed.recorder.Images().front().firstWrongByte);
    listed.camera->StartLiveView();
    EXPECT_TRUE(listed.recorder.WaitForFrames(2));
    listed.camera->Close();
    // The two accepted connections are the kept-open first port and the one link to the second
    // port.
    EXPECT_EQ(2u, listed.site.Camera().Record().connectionsAccepted.size()) << "one link per port";
    EXPECT_EQ(std::vector<std::string>(), listed.site.Camera().Record().faults);
}

#ifndef _WIN32
TEST(CameraChannelListTest, AUsbCameraWithoutAListOfItsOwnGetsTheBuiltInOneWithChannelsOnTwoEndpoints)
{
    LogCapture log;
    Simulator::SimulatorConfig config;
    // With this setting the camera offers no channel list of its own, and the host logs that it
    // falls back to its default list.
    config.deviceInfo.enumerationMajorVersionMax = 1;
    SimulatedCameraSite site(kLink_Usb, config);
    SetQuickContent(site.Camera());
    // The simulator answers on the pipe pair a request came in on, so its images use 4.1 only.
    Simulator::ImageTransferSettings images = site.Camera().ImageTransfer().Settings();
    // Restricted to 4.1, because the simulator would otherwise send image blocks on the pipe pair
    // of 4.2 as well.
    images.subChannels = Simulator::kSubChannels_First;
    site.Camera().ImageTransfer().SetSettings(images);
    CameraRecorder recorder;
    Vrex::Camera camera(site.Moniker());
    // False here: over USB the device is shut after enumeration and reopened by InitializeAgents.
    ASSERT_EQ(0u, camera.Initialize(false));
    ASSERT_EQ(0u, camera.InitializeAgents());
    recorder.Attach(camera);
    EXPECT_EQ(1u, log.Count(L"Vrex ch0 using default channel list"));
    // The default list gives only these three agents. Neither live view nor development is
    // started.
    EXPECT_EQ((std::vector<std::string>{"programming", "device control", "image transfer"}), AgentsInitialized(log));
    camera.StartDeviceControl();
    camera.SetHostStorageSize(64);
    camera.EnableImageTransfer();
    camera.TriggerCapture();
    // Two captures in a row: both must arrive whole, each checked below.
    camera.TriggerCapture();
    ASSERT_TRUE(recorder.WaitForImages(2));
    for (const CameraRecorder::Image& image : recorder.Images())
        EXPECT_EQ(-1, image.firstWrongByte) << "image " << image.id;
    camera.Close();
    // 4.2 was opened on the second pipe pair, everything else on the first.
    std::map<std::pair<int, int>, std::set<std::uint32_t>> linksOfChannel;
    for (const Simulator::ReceivedPacket& packet : site.Camera().Record().packets) {
        if (packet.packetType == 0x01)
            linksOfChannel[{packet.channelNumber, packet.subChannelNumber}].insert(packet.connectionId);
    }
    // operator[] inserts an empty set for a missing key, so a channel never seen fails this size
    // check instead of crashing. The begin() calls below run only after both checks pass.
    ASSERT_EQ(1u, linksOfChannel[std::make_pair(4, 2)].size());
    ASSERT_EQ(1u, linksOfChannel[std::make_pair(4, 1)].size());
    // Different connection ids mean 4.1 and 4.2 used separate pipe pairs.
    EXPECT_NE(*linksOfChannel[std::make_pair(4, 1)].begin(), *linksOfChannel[std::make_pair(4, 2)].begin());
    EXPECT_EQ(std::vector<std::string>(), site.Camera().Record().faults);
}
#endif

// Receivers and the authentication code -----------------------------------------------------------

TEST(CameraReceiverTest, ReceiversThatThrowAreLoggedAndTheAgentsGoOn)
{
    LogCapture log;
    SimulatedCameraSite site(kLink_Tcp);
    SetQuickContent(site.Camera());
    Vrex::Camera camera(site.Moniker());
    ASSERT_EQ(0u, camera.Initialize(true));
    ASSERT_EQ(0u, camera.InitializeAgents());
    std::mutex mutex;
    std::vector<Vrex::Camera::EnumNotify> heard;
    // Counts image deliveries. Like heard, it is written on camera threads and read by the waiting
    // test, always under mutex.
    std::size_t frames = 0;
    std::condition_variable changed;
    camera.SetNotifyReceiver([&](Vrex::Camera::EnumNotify code, const void*) {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            heard.push_back(code);
        }
        // Notified after the lock is released, so the woken test thread can take the mutex at
        // once.
        changed.notify_all();
        // Only the property announcement throws. The state change after SetProperty must still
        // arrive, showing that notifications go on after a receiver failure.
        if (code == Vrex::Camera::kNotify_PropertyAdded)
            throw std::runtime_error("a receiver that fails");
    });
    camera.SetImageDataReceiver([&](Vrex::Camera::EnumImageType, std::uint32_t, const void*, std::uint32_t,
                                    const wchar_t*) {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            ++frames;
        }
        changed.notify_all();
        // Every frame's receiver throws, so each delivery must be logged and the next frame
        // delivered anyway.
        throw Universal::ModuleError(Universal::kErrorInvalidData);
    });
    camera.StartDeviceControl();
    const std::int32_t focus = 5;
    // The write causes a state change, which the wait below requires after the earlier
    // notification threw.
    ASSERT_TRUE(camera.SetProperty(Simulator::kProperty_FocusPosition,
                                   Vrex::Value(Simulator::kValueType_Int32, &focus, sizeof(focus))));
    camera.StartLiveView();
    // A frame handed over means the previous one's failure was logged: one thread delivers both.
    std::unique_lock<std::mutex> lock(mutex);
    // Four frames handed over means at least three earlier failures were logged, which is the
    // count checked below. The wait gives up after 30 seconds.
    EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] {
        return frames >= 4 &&
               std::find(heard.begin(), heard.end(), Vrex::Camera::kNotify_PropertyStateChange) != heard.end();
    }));
    lock.unlock();
    EXPECT_LE(1u, log.Count(L"Vrex camera notify receiver"));
    EXPECT_LE(3u, log.Count(L"Vrex camera image receiver"));
    camera.Close();
}

TEST(CameraAuthenticationTest, AnEmptyAndANullCodeBothSendTheDigestOfNoCode)
{
    // A camera without a code wants 32 zero bytes and refuses anything else, on device control
    // as on every channel that carries the code.
    SimulatedCameraSite site(kLink_Tcp);
    // Null and empty are each tried on a fresh camera against the same code-less site, and both
    // must be accepted.
    for (const char* code : {static_cast<const char*>(nullptr), ""}) {
        Vrex::Camera camera(site.Moniker());
        camera.SetAuthenticationCode(code);
        ASSERT_EQ(0u, camera.Initialize(true));
        ASSERT_EQ(0u, camera.InitializeAgents());
        EXPECT_NO_THROW(camera.StartDeviceControl());
    }
    Vrex::Camera camera(site.Moniker());
    // Any real code sends a digest other than zeros, which the code-less camera refuses when
    // device control opens.
    camera.SetAuthenticationCode("something");
    ASSERT_EQ(0u, camera.Initialize(true));
    ASSERT_EQ(0u, camera.InitializeAgents());
    EXPECT_THROW(camera.StartDeviceControl(), Universal::ModuleError);
}

} // namespace
} // namespace Test
} // namespace Quon
