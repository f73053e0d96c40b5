// Writing packets when the pipe takes only part of one: the bytes on the wire cannot be taken
// back, so the camera would read what follows from the middle of a packet. Shown with a pipe
// whose writes stop after a set number of bytes.

#include "VrexChannelTransport.h"
#include "VrexTransportDeviceMoniker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace Quon {
namespace Test {
namespace {

using namespace Vrex::Transport;

// A pipe that is open from the start and whose writes end with a time-out after `cutAfter` bytes.
class CuttingPipe : public PipeInterface {
public:
    // Holds a reference to the device, so the device must outlive the pipe; `cutAfter` caps what
    // each single Write call takes, not a running total.
    CuttingPipe(DeviceInterface& device, std::uint32_t cutAfter) : m_device(device), m_cutAfter(cutAfter) {}

    std::uint32_t GetPipeId() const override { return 1; }
    DeviceInterface& GetDevice() override { return m_device; }
    // Reports success at once, so the transport can use the pipe without any real opening step.
    std::uint32_t Open() override { return kTransfer_Done; }
    void Close() override { m_closed.Set(); }
    bool IsOpen() override { return !m_closed.IsSet(); }
    // Connected only while the pipe is open and the device's disconnect event is unset, so the
    // test's check of that event shows whether the transport gave up the link.
    bool IsConnected() override { return IsOpen() && !m_device.GetDisconnectEvent().IsSet(); }
    Platform::BaseEventCondition& GetCloseEvent() override { return m_closed; }
    Platform::BaseEventCondition& GetDisconnectEvent() override { return m_device.GetDisconnectEvent(); }
    bool Flush() override { return true; }
    std::uint32_t Read(void*, std::uint32_t, const WaitObjectList&, std::uint32_t*, std::uint32_t) override
    {
        // Every read ends as closed; these tests only write.
        return kTransfer_Closed;
    }
    std::uint32_t Write(const void*, std::uint32_t size, const WaitObjectList&, std::uint32_t* bytesWritten,
                        std::uint32_t) override
    {
        // Example: a 240-byte write with `cutAfter` 100 reports 100 bytes written; with `cutAfter`
        // 0 it reports 0.
        const std::uint32_t written = std::min(size, m_cutAfter);
        if (bytesWritten)
            *bytesWritten = written;
        // A partial write and a write that took nothing both report a time-out, so only
        // `bytesWritten` tells the transport whether part of a packet already went out.
        return written == size ? kTransfer_Done : kTransfer_TimedOut;
    }

private:
    DeviceInterface& m_device;
    const std::uint32_t m_cutAfter;
    Platform::EventCondition_Win m_closed;
};

class CuttingDevice : public DeviceInterface {
public:
    explicit CuttingDevice(std::uint32_t cutAfter) : m_cutAfter(cutAfter) {}

    const DeviceMoniker& GetMoniker() const override { return m_moniker; }
    std::uint32_t Open() override { return kTransfer_Done; }
    void Close() override { m_closed.Set(); }
    bool IsOpen() override { return !m_closed.IsSet(); }
    bool IsConnected() override { return IsOpen() && !m_disconnected.IsSet(); }
    Platform::BaseEventCondition& GetCloseEvent() override { return m_closed; }
    Platform::BaseEventCondition& GetDisconnectEvent() override { return m_disconnected; }
    // Every pipe made here shares the device's cut limit, so each write through any pipe stops at
    // the same byte count.
    PipeInterface* CreatePipe(std::uint32_t) override { return new CuttingPipe(*this, m_cutAfter); }
    std::uint32_t GetConnectionType() override { return kConnection_Unknown; }
    void SetDisconnectCallback(const DisconnectCallback&) override {}

private:
    const std::uint32_t m_cutAfter;
    DeviceMoniker m_moniker;
    Platform::EventCondition_Win m_closed;
    Platform::EventCondition_Win m_disconnected;
};

// A cut after 100 bytes must set the device's disconnect event and close the transport; a cut at 0
// bytes must leave both untouched, for a data packet and an error reply alike.
TEST(PacketWrite, APacketCutShortLosesTheLinkAndOneNotStartedKeepsIt)
{
    const std::vector<std::uint8_t> payload(240, 0x5A);
    // The 240 in the data header matches the payload's length, so the whole packet cannot fit
    // under a 100-byte cut.
    const Vrex::CommonPacketHeader data = Vrex::CommonPacketHeader::Make(Vrex::kPacket_Data, 2, 0, 240, 0);
    const Vrex::CommonPacketHeader ping = Vrex::CommonPacketHeader::Make(Vrex::kPacket_PingRequest, 2, 0, 8, 0);
    struct Case {
        const char* what;
        std::uint32_t cutAfter;
        std::function<void(Vrex::ChannelTransport&)> write;
        bool linkLost;
    };
    const Case cases[] = {
        {"Data cut after 100 bytes", 100, [&](Vrex::ChannelTransport& t) { t.WritePacket(data, payload.data()); }, true},
        {"ErrorReply cut after 100 bytes", 100, [&](Vrex::ChannelTransport& t) { t.SendErrorReply(3, ping); }, true},
        {"Data not started", 0, [&](Vrex::ChannelTransport& t) { t.WritePacket(data, payload.data()); }, false},
        {"ErrorReply not started", 0, [&](Vrex::ChannelTransport& t) { t.SendErrorReply(3, ping); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CuttingDevice device(c.cutAfter);
        Vrex::ChannelTransport transport(device, kDefaultPipeId);
        // Opens channel 2, 0, the channel number both headers carry.
        transport.SetChannelOpen(2, 0, true);
        c.write(transport);
        // Both checks together show whether the transport dropped the link or left it working.
        EXPECT_EQ(c.linkLost, device.GetDisconnectEvent().IsSet());
        EXPECT_EQ(c.linkLost, !transport.IsOpen());
    }
}

} // namespace
} // namespace Test
} // namespace Quon
