// Enumeration on channel 0.0 over TCP: the device information and the channel list.

#include "HostMessages.h"
#include "MessageTestFixture.h"

#include <gtest/gtest.h>

#include <utility>

using namespace Quon::Simulator;
using namespace SimulatorTests;

namespace {

// Adds nothing to MessageTest; the tests use its Start, Connect, Faults, m_port and m_simulator.
class EnumerationTest : public MessageTest {};

// The GetDeviceInfo reply as its layout places every field.
Bytes ExpectedDeviceInfo(const DeviceInfo& info)
{
    // The reply is a bare 288-byte header whose bytes start at zero, so any field or text left
    // unset, and the tail of any short text, stays zero.
    Bytes bytes = Message(0x64, 0x81, 288);
    bytes[16] = info.deviceType;
    bytes[17] = info.enumerationMajorVersionMin;
    bytes[18] = info.enumerationMajorVersionMax;
    Put32(bytes, 20, info.deviceFlags);
    Put32(bytes, 24, info.manufacturerId);
    Put32(bytes, 28, info.modelId);
    Put32(bytes, 32, info.mountInterfaceId);
    Put32(bytes, 36, info.hardwareRevision);
    Put32(bytes, 40, info.hardwareConfig);
    Put32(bytes, 44, info.firmwareVersion);
    // Text fields are 32 bytes apart from offset 48, except the last, which runs from 208 to the
    // end at 288 (80 bytes). The copy does not check that a text fits its field, so callers pass
    // texts already cut to length.
    const std::pair<std::size_t, std::string> texts[] = {{48, info.firmwareText},  {80, info.manufacturerName},
                                                         {112, info.modelName},    {144, info.mountInterfaceName},
                                                         {176, info.serialNumber}, {208, info.additionalDescription}};
    for (const auto& text : texts)
        std::copy(text.second.begin(), text.second.end(), bytes.begin() + std::ptrdiff_t(text.first));
    return bytes;
}

TEST_F(EnumerationTest, DeviceInfoTellsTheConfiguredIdentity)
{
    DeviceInfo custom;
    custom.deviceType = 7;
    custom.enumerationMajorVersionMin = 2;
    custom.enumerationMajorVersionMax = 3;
    custom.deviceFlags = 0x11223344;
    custom.manufacturerId = 0x55667788;
    custom.modelId = 0x99AABBCC;
    custom.mountInterfaceId = 0xDDEEFF01;
    custom.hardwareRevision = 0x02030405;
    custom.hardwareConfig = 0x06070809;
    custom.firmwareVersion = 0x0A0B0C0D;
    // Fills its field: no terminating zero.
    custom.firmwareText = std::string(32, 'F'); // fills its field: no terminating zero
    custom.manufacturerName = "Maker";
    custom.modelName = "Model";
    custom.mountInterfaceName = "Mount";
    custom.serialNumber = "Serial-123";
    // 80 characters fill the last field exactly, from 208 up to 288.
    custom.additionalDescription = std::string(80, 'D');
    DeviceInfo longText = custom;
    longText.modelName = std::string(40, 'M');

    // Covers three cases: the default identity, a custom one whose every field differs from zero,
    // and one whose 40-character model name must come back as its first 32 characters.
    const std::pair<DeviceInfo, Bytes> cases[] = {
        {DeviceInfo(), ExpectedDeviceInfo(DeviceInfo())},
        {custom, ExpectedDeviceInfo(custom)},
        // A text longer than its field is cut to the field.
        {longText, ExpectedDeviceInfo([&] {
             DeviceInfo cut = longText;
             cut.modelName.resize(32);
             return cut;
         }())},
    };
    // Each case starts the simulator afresh with its own identity and opens a new host link on
    // channel 0.0.
    for (const auto& c : cases) {
        SimulatorConfig config;
        config.deviceInfo = c.first;
        Start(config);
        auto host = Connect(0, 0);
        host->Send(0, 0, GetDeviceInfo());
        // The model name in the message shows which case failed.
        EXPECT_EQ(host->Read(0, 0), c.second) << c.first.modelName;
        EXPECT_TRUE(Faults().empty());
    }
    // The default camera names itself and its firmware, and speaks version 2.
    const DeviceInfo defaults;
    EXPECT_FALSE(defaults.modelName.empty() || defaults.serialNumber.empty() || defaults.firmwareText.empty());
    EXPECT_EQ(defaults.enumerationMajorVersionMax, 2);
}

TEST_F(EnumerationTest, TheChannelListNamesThePortTheHostConnectedTo)
{
    Start();
    // Listening on port 0 leaves the choice of port to the system. Each port gets its own
    // connection, so each reply must carry the port that host used.
    const std::uint16_t ports[] = {m_port, m_simulator->ListenTcp("127.0.0.1", 0)};
    for (const std::uint16_t port : ports) {
        m_port = port;
        auto host = Connect(0, 0);
        host->Send(0, 0, GetChannelList());
        const Bytes list = host->Read(0, 0);
        // The size is a 20-byte header plus 8 entries of 16 bytes, which is 148.
        ASSERT_EQ(list.size(), 20u + 8 * 16) << port;
        // The u16 at 6 is the header size, and byte 16 is the entry count.
        EXPECT_EQ(Get16(list, 6), 20);
        EXPECT_EQ(list[16], 8);
        const std::pair<int, int> channels[] = {{0, 0}, {1, 0}, {2, 0}, {4, 1}, {4, 2}, {5, 1}, {5, 2}, {255, 0}};
        for (std::size_t i = 0; i < 8; ++i) {
            // Entry i starts at 20 + 16·i; for example, entry 3 starts at 68.
            const std::size_t entry = 20 + 16 * i;
            EXPECT_EQ(Get16(list, entry), 16);
            EXPECT_EQ(list[entry + 2], 2) << "TCP";
            EXPECT_EQ(std::make_pair(int(list[entry + 3]), int(list[entry + 4])), channels[i]);
            EXPECT_EQ(list[entry + 5], 1);
            // Only the second entry (channel 1.0) allows major version 2; every other entry allows
            // 1.
            EXPECT_EQ(list[entry + 6], i == 1 ? 2 : 1) << "major version max of " << i;
            // Bytes 12–13 of each entry hold the port, so every entry must show the port this host
            // connected to.
            EXPECT_EQ(Get16(list, entry + 12), port);
        }
    }
    EXPECT_TRUE(Faults().empty());
}

TEST_F(EnumerationTest, AConfiguredChannelListIsSentAsItIs)
{
    SimulatorConfig config;
    ChannelDescriptor tcp;
    tcp.channel = 0;
    tcp.tcpPort = 7381;
    ChannelDescriptor usb;
    usb.transportType = kChannelTransport_Usb;
    usb.channel = 4;
    usb.subChannel = 2;
    usb.majorVersionMax = 3;
    usb.flags = 0x10;
    usb.usbEndpoint = 2;
    usb.usbBurstIn = true;
    ChannelDescriptor other;
    other.transportType = 3;
    other.channel = 9;
    config.channelList = std::vector<ChannelDescriptor>{tcp, usb, other};
    Start(config);
    auto host = Connect(0, 0);
    host->Send(0, 0, GetChannelList());
    // The header gives size 20, total 64 (20 + 16 + 16 + 12) and count 3. The TCP entry holds port
    // 7381, which is 0x1CD5, as the low byte first: D5 1C. The USB entry holds transport 1,
    // channel 4.2, version max 3, flags 0x10 at 8, endpoint 2 at 12 and burst 1 at 13. The entry
    // of another kind is 12 bytes and states its own length.
    const Bytes expected = {
        0x11, 0x22, 0x33, 0x44, 0x64, 0x82, 20, 0, 64, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0,
        16, 0, 2, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0xD5, 0x1C, 0, 0,    // TCP 0.0 on port 7381
        16, 0, 1, 4, 2, 1, 3, 0, 0x10, 0, 0, 0, 2, 1, 0, 0,       // USB 4.2 on endpoint 2, burst IN
        12, 0, 3, 9, 0, 1, 1, 0, 0, 0, 0, 0};                     // a transport of another kind
    EXPECT_EQ(host->Read(0, 0), expected);
}

} // namespace
