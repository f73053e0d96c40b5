// The enumeration agent against a simulated camera on loopback TCP: opening its channel, the
// device information and the channel list the camera sends, the camera that has no list to send,
// replies of the wrong kind and replies that never come or stop half-way, and Data the camera
// sends while no request awaits its reply.

#include "MessageTestSupport.h"
#include "QuonUniversalModuleError.h"
#include "SimulatedCameraLink.h"
#include "VrexEnumerationAgent.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <sstream>
#include <string>

namespace Quon {
namespace Test {
namespace {

using Vrex::Enumeration::ChannelDescriptorList;
using Vrex::Enumeration::DeviceInfo;

const std::uint8_t kEnumeration = 0x64;
const std::uint8_t kGetDeviceInfo = 0x01;
const std::uint8_t kGetChannelList = 0x02;

// A simulated camera, the host's link to it and an enumeration agent on the link's transport,
// destroyed in the order a camera closes them.
class EnumeratedCamera {
public:
    explicit EnumeratedCamera(const Simulator::SimulatorConfig& config = Simulator::SimulatorConfig(),
                              EnumLinkKind kind = kLink_Tcp)
        : m_link(config, kind)
    {
        if (m_link.Connect())
            m_agent.reset(new Vrex::EnumerationAgent(m_link.Transport()));
    }
    ~EnumeratedCamera() { m_agent.reset(); }

    // Null when the link could not be made.
    Vrex::EnumerationAgent* Agent() { return m_agent.get(); }
    SimulatedCameraLink& Link() { return m_link; }
    std::size_t MessagesReceived(std::uint8_t messageType)
    {
        return m_link.Camera().Record().MessagesOf(kEnumeration, messageType).size();
    }

private:
    SimulatedCameraLink m_link;
    std::unique_ptr<Vrex::EnumerationAgent> m_agent;
};

// One descriptor in a line: transport, channel, versions, pipe and burst-IN of USB ones.
std::string Describe(const ChannelDescriptorList& list)
{
    std::ostringstream text;
    for (const auto& descriptor : list) {
        text << "type" << descriptor->transportType << " " << unsigned(descriptor->channel) << "."
             << unsigned(descriptor->subChannel) << " v" << unsigned(descriptor->majorVersionMin) << "-"
             << unsigned(descriptor->majorVersionMax) << " pipe " << descriptor->GetPipeId();
        if (const auto* usb = dynamic_cast<const Vrex::Enumeration::UsbChannelDescriptor*>(descriptor.get()))
            text << " burst " << usb->enableBurstIn;
        text << "; ";
    }
    return text.str();
}

class EnumerationAgentTest : public ::testing::Test {
protected:
    LogCapture m_log;
};

TEST_F(EnumerationAgentTest, CameraOfVersion2OnTcpGivesItsInformationAndChannelList)
{
    EnumeratedCamera camera;
    Vrex::EnumerationAgent* agent = camera.Agent();
    ASSERT_NE(nullptr, agent);
    ASSERT_TRUE(agent->OpenChannel());
    EXPECT_TRUE(agent->IsChannelOpen());

    DeviceInfo info;
    ASSERT_TRUE(agent->GetDeviceInfo(info));
    const Simulator::DeviceInfo expected = Simulator::SimulatorConfig().deviceInfo;
    EXPECT_EQ(expected.deviceType, info.deviceType);
    EXPECT_EQ(expected.enumerationMajorVersionMin, info.enumerationMajorVersionMin);
    EXPECT_EQ(expected.enumerationMajorVersionMax, info.enumerationMajorVersionMax);
    EXPECT_EQ(expected.deviceFlags, info.deviceFlags);
    EXPECT_EQ(expected.manufacturerId, info.manufacturerId);
    EXPECT_EQ(expected.modelId, info.modelId);
    EXPECT_EQ(expected.mountInterfaceId, info.mountInterfaceId);
    EXPECT_EQ(expected.hardwareRevision, info.hardwareRevision);
    EXPECT_EQ(expected.hardwareConfig, info.hardwareConfig);
    EXPECT_EQ(expected.firmwareVersion, info.firmwareVersion.number);
    EXPECT_EQ(expected.firmwareText, info.firmwareVersion.text.GetString());
    EXPECT_EQ(expected.manufacturerName, info.manufacturerName.GetString());
    EXPECT_EQ(expected.modelName, info.modelName.GetString());
    EXPECT_EQ(expected.mountInterfaceName, info.mountInterfaceName.GetString());
    EXPECT_EQ(expected.serialNumber, info.serialNumber.GetString());
    EXPECT_EQ(expected.additionalDescription, info.additionalDescription.GetString());

    ChannelDescriptorList list;
    ASSERT_TRUE(agent->GetChannelList(list));
    // Every channel is reached on the port the host connected to.
    const std::string port = std::to_string(camera.Link().Device().GetMoniker().m_tcp.m_port);
    std::string channels;
    for (const char* channel : {"0.0 v1-1", "1.0 v1-2", "2.0 v1-1", "4.1 v1-1", "4.2 v1-1", "5.1 v1-1", "5.2 v1-1",
                                "255.0 v1-1"})
        channels += std::string("type2 ") + channel + " pipe " + port + "; ";
    EXPECT_EQ(channels, Describe(list));

    EXPECT_EQ(1u, camera.MessagesReceived(kGetDeviceInfo));
    EXPECT_EQ(1u, camera.MessagesReceived(kGetChannelList));
    EXPECT_TRUE(camera.Link().Camera().Record().faults.empty());
    EXPECT_EQ(1u, m_log.Count(L"Vrex ch0 sending msg: GetDeviceInfo"));
    EXPECT_EQ(1u, m_log.Count(L"- model name                = \"Vrex Simulated Camera\""));
    EXPECT_EQ(1u, m_log.Count(L"Vrex ch0 sending msg: GetChannelList"));
    EXPECT_EQ(1u, m_log.Count(L"------ Vrex channel list ------"));
    EXPECT_EQ(1u, m_log.Count(L"--- entry  7 ---"));
    EXPECT_EQ(8u, m_log.Count(L"- TCP port number     = " + std::wstring(port.begin(), port.end())));
}

TEST_F(EnumerationAgentTest, ChannelListBeforeDeviceInformationReadsTheInformationFirst)
{
    EnumeratedCamera camera;
    ASSERT_NE(nullptr, camera.Agent());
    ASSERT_TRUE(camera.Agent()->OpenChannel());
    ChannelDescriptorList list;
    ASSERT_TRUE(camera.Agent()->GetChannelList(list));
    EXPECT_EQ(8u, list.size());

    const Simulator::ActivityRecord record = camera.Link().Camera().Record();
    ASSERT_EQ(2u, record.messages.size());
    EXPECT_EQ(kGetDeviceInfo, record.messages[0].messageType);
    EXPECT_EQ(kGetChannelList, record.messages[1].messageType);
    EXPECT_EQ(1u, m_log.Count(L"------ Vrex device info ------"));
}

TEST_F(EnumerationAgentTest, TcpCameraWithoutAChannelListFails)
{
    Simulator::SimulatorConfig config;
    config.deviceInfo.enumerationMajorVersionMax = 1;
    EnumeratedCamera camera(config);
    ASSERT_NE(nullptr, camera.Agent());
    ASSERT_TRUE(camera.Agent()->OpenChannel());
    DeviceInfo info;
    ASSERT_TRUE(camera.Agent()->GetDeviceInfo(info));
    ChannelDescriptorList list;
    EXPECT_FALSE(camera.Agent()->GetChannelList(list));
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(0u, camera.MessagesReceived(kGetChannelList));
    EXPECT_EQ(std::vector<std::wstring>{L"E Vrex ch0 camera on TCP has no channel list (enumeration major version "
                                        L"below 2); the default channel list is for USB cameras only."},
              LinesWith(m_log, L"no channel list"));
    EXPECT_EQ(0u, m_log.Count(L"Vrex ch0 using default channel list"));
}

TEST_F(EnumerationAgentTest, ChannelsOfAnotherTransportAreLeftOut)
{
    Simulator::SimulatorConfig config;
    Simulator::ChannelDescriptor tcp0;
    tcp0.tcpPort = 7381;
    Simulator::ChannelDescriptor usb1;
    usb1.transportType = Simulator::kChannelTransport_Usb;
    usb1.channel = 1;
    Simulator::ChannelDescriptor tcp2 = tcp0;
    tcp2.channel = 2;
    tcp2.tcpPort = 7382;
    Simulator::ChannelDescriptor unknown7;
    unknown7.transportType = 3;
    unknown7.channel = 7;
    config.channelList = std::vector<Simulator::ChannelDescriptor>{tcp0, usb1, tcp2, unknown7};
    EnumeratedCamera camera(config);
    ASSERT_NE(nullptr, camera.Agent());
    ASSERT_TRUE(camera.Agent()->OpenChannel());

    ChannelDescriptorList list;
    ASSERT_TRUE(camera.Agent()->GetChannelList(list));
    EXPECT_EQ("type2 0.0 v1-1 pipe 7381; type2 2.0 v1-1 pipe 7382; ", Describe(list));
    const std::vector<std::wstring> warnings = {
        L"W Vrex ch0 skipping channel 1.0: transport type 1 does not match the device's (2).",
        L"W Vrex ch0 skipping channel 7.0: transport type 3 does not match the device's (2).",
    };
    EXPECT_EQ(warnings, LinesWith(m_log, L"skipping"));
    EXPECT_EQ(2u, m_log.Count(L"--- entry "));
}

TEST_F(EnumerationAgentTest, WrongReplyIsDrainedAndTheNextRequestIsAnswered)
{
    EnumeratedCamera camera;
    ASSERT_NE(nullptr, camera.Agent());
    // The first GetDeviceInfo is answered with a channel list, payload and all.
    MessageBytes wrong;
    wrong.CommonHeader(kEnumeration, 0x82, 20, 36).U8(1).Pattern(3, 0).U16(16).U8(2).Pattern(13, 0);
    camera.Link().Camera().SetMessageBehaviour(0, 0, kEnumeration, kGetDeviceInfo,
                                               Simulator::MessageBehaviour::RawReply(wrong.Bytes(), 1));
    ASSERT_TRUE(camera.Agent()->OpenChannel());
    DeviceInfo info;
    try {
        camera.Agent()->GetDeviceInfo(info);
        FAIL() << "no error";
    } catch (const Universal::ModuleError& error) {
        EXPECT_EQ(0x6500CCu, error.GetCode());
    }
    EXPECT_EQ(1u, m_log.Count(L"Vrex ch0 did not receive device info message."));
    EXPECT_TRUE(camera.Agent()->IsChannelOpen());

    ASSERT_TRUE(camera.Agent()->GetDeviceInfo(info));
    EXPECT_EQ(Simulator::SimulatorConfig().deviceInfo.modelId, info.modelId);
}

TEST_F(EnumerationAgentTest, ReplyThatNeverComesOrStopsHalfWayClosesTheChannel)
{
    // Both cameras run at once, so the test waits for one time-out only.
    EnumeratedCamera silent;
    EnumeratedCamera stalling;
    ASSERT_NE(nullptr, silent.Agent());
    ASSERT_NE(nullptr, stalling.Agent());
    silent.Link().Camera().SetMessageBehaviour(0, 0, kEnumeration, kGetDeviceInfo,
                                               Simulator::MessageBehaviour::Silent());
    // A channel list of two descriptors that stops after the first.
    MessageBytes half;
    half.CommonHeader(kEnumeration, 0x82, 20, 52).U8(2).Pattern(3, 0).U16(16).U8(2).Pattern(13, 0);
    stalling.Link().Camera().SetMessageBehaviour(0, 0, kEnumeration, kGetChannelList,
                                                 Simulator::MessageBehaviour::RawReply(half.Bytes()));
    ASSERT_TRUE(silent.Agent()->OpenChannel());
    ASSERT_TRUE(stalling.Agent()->OpenChannel());

    auto deviceInfo = std::async(std::launch::async, [&] {
        DeviceInfo info;
        info.modelId = 5;
        const bool read = silent.Agent()->GetDeviceInfo(info);
        return !read && info.modelId == DeviceInfo::kUnknownModelId;
    });
    ChannelDescriptorList list;
    EXPECT_FALSE(stalling.Agent()->GetChannelList(list));
    EXPECT_TRUE(list.empty());
    EXPECT_TRUE(deviceInfo.get());

    EXPECT_FALSE(silent.Agent()->IsChannelOpen());
    EXPECT_FALSE(stalling.Agent()->IsChannelOpen());
    const std::wstring timeout = L"(101#207) General error: The request did not complete within the specified "
                                 L"timeout period. - ";
    EXPECT_EQ(1u, m_log.Count(timeout + L"Vrex ch0 reading device info."));
    EXPECT_EQ(1u, m_log.Count(timeout + L"Vrex ch0 reading channel list."));
}

TEST_F(EnumerationAgentTest, ChannelOpensOnceClosesAndOpensAgain)
{
    EnumeratedCamera camera;
    Vrex::EnumerationAgent* agent = camera.Agent();
    ASSERT_NE(nullptr, agent);
    EXPECT_FALSE(agent->IsChannelOpen());
    DeviceInfo info;
    info.modelId = 5;
    EXPECT_FALSE(agent->GetDeviceInfo(info));
    EXPECT_EQ(DeviceInfo::kUnknownModelId, info.modelId);

    ASSERT_TRUE(agent->OpenChannel());
    ASSERT_TRUE(agent->OpenChannel());
    agent->CloseChannel();
    EXPECT_FALSE(agent->IsChannelOpen());
    ASSERT_TRUE(agent->OpenChannel());
    EXPECT_TRUE(agent->GetDeviceInfo(info));
    // One OpenRequest for each time the channel was closed.
    EXPECT_EQ(2u, camera.Link().Camera().Record().PacketsOfType(0, 0, 0).size());
}

TEST_F(EnumerationAgentTest, RefusedOpenIsPassedOnWithTheChannelClosed)
{
    // The channel carries 32 zero bytes, which is what a camera with a code expects here; one
    // that refuses them all the same has its refusal passed on.
    Simulator::SimulatorConfig config;
    config.authCode = "secret";
    EnumeratedCamera camera(config);
    ASSERT_NE(nullptr, camera.Agent());
    camera.Link().Camera().SetChannelBehaviour(0, 0, Simulator::ChannelBehaviour::Refuse(6));
    try {
        camera.Agent()->OpenChannel();
        FAIL() << "no error";
    } catch (const Universal::ModuleError& error) {
        EXPECT_EQ(kCameraRefusal_AuthenticationCode, error.GetCode());
    }
    EXPECT_FALSE(camera.Agent()->IsChannelOpen());
}

// The enumeration channel is read only for the replies to the agent's own requests, and stays
// open after the enumeration while nothing reads it. Data the camera sends on it meanwhile, far
// more than a channel keeps for a reader, is dropped, also the Data behind a ping, which takes
// the way through the channel's state thread: the link's other channels go on, a later request
// is still answered, and the drops are logged once and counted when the channel closes.
TEST_F(EnumerationAgentTest, DataOutsideARequestIsDroppedWithoutHoldingUpTheLink)
{
    EnumeratedCamera camera;
    Vrex::EnumerationAgent* agent = camera.Agent();
    ASSERT_NE(nullptr, agent);
    ASSERT_TRUE(agent->OpenChannel());
    ChannelDescriptorList list;
    ASSERT_TRUE(agent->GetChannelList(list));
    Vrex::Channel& control = camera.Link().AddChannel(2, 0);
    ASSERT_EQ(0, control.Open());

    Simulator::CameraSimulator& simulator = camera.Link().Camera();
    const std::uint32_t connection = camera.Link().ConnectionId();
    const std::vector<std::uint8_t> unsolicited(1 << 20, 0x5A);
    const std::vector<std::uint8_t> behind = {1, 2, 3, 4, 5, 6, 7, 8};
    auto sending = std::async(std::launch::async, [&] {
        return simulator.SendPing(connection, 0, 0, 1) &&
               simulator.SendData(connection, 0, 0, unsolicited.data(), unsolicited.size()) &&
               simulator.SendData(connection, 2, 0, behind.data(), behind.size());
    });
    // Should the link stall, only its end lets the camera's sending thread go.
    struct DropOnExit {
        SimulatedCameraLink& link;
        ~DropOnExit() { link.Camera().Drop(link.ConnectionId(), Simulator::kDropMode_Rst); }
    } dropOnExit{camera.Link()};

    std::vector<std::uint8_t> received(behind.size());
    std::uint32_t bytesRead = 0;
    EXPECT_EQ(0, control.Read(received.data(), static_cast<std::uint32_t>(received.size()), {}, &bytesRead, 5000));
    EXPECT_EQ(behind, received);
    ASSERT_EQ(std::future_status::ready, sending.wait_for(std::chrono::seconds(5)));
    EXPECT_TRUE(sending.get());
    // Packets of 0.0 that the state thread still held (the link went on past them) are dropped
    // before a second ping is answered; a request sent before that would read them as its reply.
    ASSERT_TRUE(simulator.SendPing(connection, 0, 0, 2));
    ASSERT_TRUE(simulator.WaitFor(
        [](const Simulator::ActivityRecord& record) {
            return record.PacketsOfType(Vrex::kPacket_PingReply, 0, 0).size() == 2;
        },
        std::chrono::seconds(10)));

    DeviceInfo info;
    ASSERT_TRUE(agent->GetDeviceInfo(info));
    EXPECT_EQ(Simulator::SimulatorConfig().deviceInfo.modelId, info.modelId);
    agent->CloseChannel();
    EXPECT_EQ(1u, m_log.Count(L"Vrex channel 0.0 dropping Data that no Read waits for"));
    EXPECT_EQ(1u, m_log.Count(L"Vrex channel 0.0 dropped 1048576 bytes of Data that no Read waited for."));
}

} // namespace
} // namespace Test
} // namespace Quon
