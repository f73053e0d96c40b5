// An image over the virtual USB bus, and the dropped link of the USB camera: the device is
// unplugged in the middle of the image.

#include "CameraSimulator.h"
#include "HostMessages.h"
#include "HostMessenger.h"
#include "HostTransfers.h"
#include "SimulatedContent.h"
#include "UsbHostLink.h"
#include "UsbTransport.h"

#include <gtest/gtest.h>

using namespace Quon::Simulator;
using namespace Quon::Platform::Win32Posix;
using namespace SimulatorTests;
using namespace std::chrono_literals;

namespace {

// {5A0E8C31-7B2D-4E96-A1C4-2F8D6B3E9A07}
constexpr GUID kCameraInterface = {0x5A0E8C31, 0x7B2D, 0x4E96, {0xA1, 0xC4, 0x2F, 0x8D, 0x6B, 0x3E, 0x9A, 0x07}};

TEST(UsbImageTransferTest, AnImageCrossesTheBusAndADroppedLinkUnplugsTheCameraInTheMiddleOfTheNext)
{
    {
        CameraSimulator simulator;
        ImageTransferSettings settings;
        settings.blockSize = 10000;
        simulator.ImageTransfer().SetSettings(settings);
        VirtualUsbDeviceDescription description;
        description.vendorId = 0xC5A1; // the maker's own vendor id, as the host's device manager expects
        description.productId = 0x0C03;
        description.interfaceClasses = {kCameraInterface};
        UsbTransport& usb = simulator.AttachUsb(description);
        // The link uses its default OUT pipe 0x01 and reads from 0x81.
        HostMessenger host(std::make_unique<UsbHostLink>(usb.Device()->InterfacePath()));
        ASSERT_TRUE(host.Open(4, 1));
        ASSERT_TRUE(host.Open(4, 2));
        host.Send(4, 1, EnableTransfer(1));
        host.Send(4, 1, SetHostStorageSize(16));

        // Capture returns the image's data id, which the received DataBegin must carry.
        const std::uint32_t whole = simulator.ImageTransfer().Capture(100000);
        const auto image = ReceiveObject(host, 4, 1);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->begin.dataId, whole);
        // Both the length and every byte must match SimulatedContent::ImageByte; the check stops
        // at the first mismatch.
        bool asFormula = image->bytes.size() == 100000;
        for (std::size_t i = 0; i < image->bytes.size() && asFormula; ++i)
            asFormula = image->bytes[i] == SimulatedContent::ImageByte(whole, i);
        EXPECT_TRUE(asFormula);

        // The fault is scheduled before the next capture, so it applies to that image and drops
        // the link with a reset after 30000 bytes.
        simulator.ImageTransfer().ScheduleFault(TransferFault::DropLink(30000, kDropMode_Rst));
        const std::uint32_t broken = simulator.ImageTransfer().Capture(100000);
        std::uint8_t subChannel = 0;
        Bytes message;
        // Skips messages until a DataBegin (class 0x02, type 0x01), or until an empty read ends
        // the link.
        while (!(message = host.ReadAny(4, subChannel)).empty() && !IsMessage(message, 0x02, 0x01)) {
        }
        ASSERT_TRUE(ParseDataBegin(message));
        // Acknowledging by hand lets the test gather the blocks itself until the link breaks.
        host.Send(4, 1, DataBeginAck(broken));
        // Blocks until the bus loses the device: at most the bytes before the drop.
        Bytes received;
        // An empty read means the device is gone and nothing more will arrive.
        while (!(message = host.ReadAny(4, subChannel)).empty()) {
            if (const auto block = ParseDataBlock(message))
                received.insert(received.end(), block->bytes.begin(), block->bytes.end());
        }
        // No more than the bytes before the drop can arrive, and those must be the start of the
        // broken image.
        EXPECT_LE(received.size(), 30000u);
        bool prefixAsFormula = true;
        for (std::size_t i = 0; i < received.size() && prefixAsFormula; ++i)
            prefixAsFormula = received[i] == SimulatedContent::ImageByte(broken, i);
        EXPECT_TRUE(prefixAsFormula);

        // Two transfers ended: the whole image and the broken one. The camera's record can lag
        // behind what the host has seen, so the test waits up to 10 s.
        ASSERT_TRUE(simulator.WaitFor([](const ActivityRecord& r) { return r.transfersEnded == 2; }, 10s));
        const ActivityRecord record = simulator.Record();
        EXPECT_EQ(record.transfers.back().dataId, broken);
        EXPECT_EQ(record.transfers.back().outcome, kTransferOutcome_EndedByCamera);
        // On USB, dropping the link unplugs the device, and exactly one connection ends.
        EXPECT_FALSE(usb.Device()->IsAttached());
        EXPECT_EQ(record.connectionsEnded.size(), 1u);
    }
    // Runs after the scope, once no device or handle is left.
    VirtualUsbBus::Reset();
}

} // namespace
