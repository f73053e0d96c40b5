// Device monikers: which monikers name the same camera, the address text, and monikers made
// from configured names.

#include "QuonUniversalModuleError.h"
#include "VrexTransportDeviceMoniker.h"

#include <gtest/gtest.h>

#include <cstring>

namespace Quon {
namespace Test {
namespace {

using Vrex::Transport::DeviceMoniker;
using Vrex::Transport::TcpMoniker;

// Only the type, path and friendly name are set; every other field keeps the default of a new
// moniker.
DeviceMoniker Usb(const char* path, const char* friendlyName)
{
    DeviceMoniker moniker;
    moniker.m_type = Vrex::Transport::kDeviceType_Usb;
    moniker.m_usb.m_devicePath = path;
    moniker.m_usb.m_friendlyName = friendlyName;
    return moniker;
}

// Sets every TCP field; creatorValue defaults to 0 so most cases can leave it out.
DeviceMoniker Tcp(const char* name, const char* host, std::uint32_t address, std::uint16_t port, std::uint8_t isStatic,
                  std::uint32_t creatorValue = 0)
{
    DeviceMoniker moniker;
    moniker.m_type = Vrex::Transport::kDeviceType_Tcp;
    moniker.m_tcp.m_name = name;
    moniker.m_tcp.m_host = host;
    moniker.m_tcp.m_ipAddress = address;
    moniker.m_tcp.m_port = port;
    moniker.m_tcp.m_static = isStatic;
    moniker.m_tcp.m_creatorValue = creatorValue;
    return moniker;
}

// USB monikers compare by path alone; TCP monikers by name, host, address and port, ignoring the
// static flag and creator value, with a null name equal to an empty one; a USB and a TCP moniker
// with empty fields are not equal.
TEST(DeviceMoniker, EqualityFollowsTheIdentifyingFieldsOnly)
{
    struct Case {
        const char* what;
        DeviceMoniker first;
        DeviceMoniker second;
        bool equal;
    };
    const Case cases[] = {
        {"USB: same path, other friendly name", Usb("\\\\?\\usb#a", "One"), Usb("\\\\?\\usb#a", "Two"), true},
        {"USB: other path", Usb("\\\\?\\usb#a", "One"), Usb("\\\\?\\usb#b", "One"), false},
        {"TCP: empty names, other static flag and value", Tcp("", "cam", 0x0A000001, 7381, 0),
         Tcp(nullptr, "cam", 0x0A000001, 7381, 1, 42), true},
        {"TCP: empty against non-empty name", Tcp("", "cam", 0x0A000001, 7381, 1), Tcp("x", "cam", 0x0A000001, 7381, 1),
         false},
        {"TCP: other host", Tcp("n", "cam", 0x0A000001, 7381, 1), Tcp("n", "cam2", 0x0A000001, 7381, 1), false},
        {"TCP: other address", Tcp("n", "cam", 0x0A000001, 7381, 1), Tcp("n", "cam", 0x0A000002, 7381, 1), false},
        {"TCP: other port", Tcp("n", "cam", 0x0A000001, 7381, 1), Tcp("n", "cam", 0x0A000001, 7382, 1), false},
        {"USB against TCP", Usb("", ""), Tcp("", "", 0, 0, 0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case is checked both ways round and through != as well, so the operators must be
        // symmetric and agree with each other.
        EXPECT_EQ(c.equal, c.first == c.second);
        EXPECT_EQ(c.equal, c.second == c.first);
        EXPECT_EQ(!c.equal, c.first != c.second);
    }
    DeviceMoniker unknown;
    unknown.m_type = 7;
    // A moniker whose type is neither USB nor TCP is not equal even to itself.
    EXPECT_FALSE(unknown == unknown);
}

TEST(DeviceMoniker, AddressTextHasTheMostSignificantOctetFirst)
{
    TcpMoniker moniker;
    moniker.m_ipAddress = 0x0A000001;
    EXPECT_STREQ("10.0.0.1", moniker.GetIpAddressString().GetString());
    // 0xC0A8FFFE splits into C0, A8, FF and FE, that is 192, 168, 255 and 254.
    moniker.m_ipAddress = 0xC0A8FFFE;
    EXPECT_STREQ("192.168.255.254", moniker.GetIpAddressString().GetString());
}

TEST(DeviceMoniker, ConfiguredMonikersResolveTheHostAndDefaultThePort)
{
    TcpMoniker moniker;
    moniker.m_creatorValue = 99;
    // An empty port text gives 7381, the host text is resolved into m_ipAddress, and the moniker
    // is marked static with its creator value reset from 99 to 0.
    ASSERT_TRUE(Vrex::Transport::MakeTcpMoniker(moniker, "Studio", "127.0.0.1", ""));
    EXPECT_STREQ("Studio", moniker.m_name.GetString());
    EXPECT_STREQ("127.0.0.1", moniker.m_host.GetString());
    EXPECT_EQ(0x7F000001u, moniker.m_ipAddress);
    EXPECT_EQ(7381, moniker.m_port);
    EXPECT_EQ(0u, moniker.m_creatorValue);
    EXPECT_EQ(1, moniker.m_static);

    ASSERT_TRUE(Vrex::Transport::MakeTcpMoniker(moniker, "Studio", "127.0.0.1", "65535"));
    EXPECT_EQ(65535, moniker.m_port);
    // 65535 is accepted, while a port text with a non-digit throws ModuleError.
    EXPECT_THROW(Vrex::Transport::MakeTcpMoniker(moniker, "Studio", "127.0.0.1", "12a"), Universal::ModuleError);
}

} // namespace
} // namespace Test
} // namespace Quon
