// USB devices and bulk endpoints over the virtual bus: how reads are served from the ring of
// reads in flight, how writes, aborts, time-outs, closes and unplugging end a transfer, and how
// the connection type is told from the device.

#ifndef _WIN32

#include "QuonPlatformIoStatus.h"
#include "QuonPlatformUsbBulkEndpoint_Win.h"
#include "QuonPlatformUsbDevice_Win.h"
#include "QuonUniversalModuleError.h"
#include "QuonUniversalModuleErrorTable.h"
#include "UsbTestBus.h"

#include <cstring>
#include <string>
#include <thread>

using Quon::Platform::EventCondition_Win;
using Quon::Platform::Usb::BulkEndpoint_Win;
using Quon::Platform::Usb::BulkEndpointInterface;
using Quon::Platform::Usb::Device_Win;
using Quon::Platform::Win32Posix::EnumVirtualUsbCall;
using Quon::Platform::Win32Posix::EnumVirtualUsbOutMode;
using Quon::Platform::Win32Posix::VirtualUsbFault;
using Quon::Platform::Win32Posix::VirtualUsbPipeCounters;
using namespace UsbTest;

namespace {

// Endpoint addresses in the USB convention: bit 7 marks the IN direction, so 0x81 is IN endpoint 1
// and 0x01 is OUT endpoint 1.
const UCHAR kOutPipe = 0x01;
const UCHAR kInPipe = 0x81;
// A bound that a passing test never reaches; it only keeps a failing wait from hanging the run.
const std::uint32_t kGenerousMs = 10000;

// Copies the characters without the terminating zero, so Bytes("hello") holds five bytes.
std::vector<UCHAR> Bytes(const char* text)
{
    return std::vector<UCHAR>(text, text + std::strlen(text));
}

// Returns the code of a ModuleError thrown by action, or 0 if action returns normally; any other
// exception passes through.
std::uint32_t ModuleCodeOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Quon::Universal::ModuleError& error) {
        return error.GetCode();
    }
    return 0;
}

// An opened device with endpoint 1 open; time-outs and unplugging are statuses unless a test
// switches them to exceptions.
class UsbBulkEndpointTest : public UsbBusTest {
protected:
    void SetUp() override
    {
        UsbBusTest::SetUp();
        m_usb = VirtualUsbBus::Attach(Describe(0x1111, 0x0001, L"SN1", kCameraClass));
        // Set before Open, so that losing the device during Open also gives a status rather than
        // an exception.
        m_device.SetReturnStatusOnDisconnect(1);
        m_device.SetSettingB(1);
        // A fatal failure in SetUp skips the test body, so every test can rely on an open device
        // and endpoint.
        ASSERT_EQ(m_device.Open(MonikerOf(*m_usb), 0), Quon::Platform::kIoStatus_Done);
        // The endpoint is built on m_device and is reset in TearDown before the device closes.
        m_endpoint.reset(new BulkEndpoint_Win(m_device));
        ASSERT_EQ(m_endpoint->Open(kInPipe), Quon::Platform::kIoStatus_Done);
    }

    void TearDown() override
    {
        m_endpoint.reset();
        m_device.Close();
        UsbBusTest::TearDown();
    }

    std::int32_t Read(std::string& text, std::uint32_t length, std::uint32_t timeoutMs = kGenerousMs,
                      const BulkEndpointInterface::AbortObjects* aborts = nullptr)
    {
        // One byte longer than length and zero-filled; only the count bytes reported by the
        // endpoint go into text.
        std::vector<char> buffer(length + 1, '\0');
        std::uint32_t count = 0;
        const std::int32_t status = m_endpoint->Read(buffer.data(), length, &count, aborts, timeoutMs);
        text.assign(buffer.data(), count);
        return status;
    }

    // The status of a read without time-out that `action` ends once all reads are in flight.
    std::int32_t ReadEndedBy(const std::function<void()>& action)
    {
        // -1 is left in place if the reader thread never stores a status.
        std::int32_t status = -1;
        std::thread reader([&] {
            std::string text;
            status = Read(text, 4, INFINITE);
        });
        // Four pending reads show that the endpoint is blocked on its reads, so action ends a read
        // in progress rather than one still starting. This is EXPECT, not ASSERT: returning early
        // would leave the reader joinable, and destroying it would end the process.
        EXPECT_TRUE(WaitForPipe(kInPipe, [](const VirtualUsbPipeCounters& c) { return c.pendingReads == 4; }));
        action();
        reader.join();
        return status;
    }

    bool WaitForPipe(UCHAR pipe, const std::function<bool(const VirtualUsbPipeCounters&)>& predicate)
    {
        return m_usb->WaitForPipe(pipe, predicate, kGenerousMs);
    }

    std::shared_ptr<VirtualUsbDevice> m_usb;
    Device_Win m_device;
    std::unique_ptr<BulkEndpoint_Win> m_endpoint;
};

TEST_F(UsbBulkEndpointTest, ShortReadsKeepTheRestAndEmptyTransfersEndARead)
{
    // One ten-byte transfer: the 4-byte read takes "0123", and the 6-byte read gets the "456789"
    // kept from the same transfer.
    m_usb->QueueInTransfer(kInPipe, Bytes("0123456789"));
    std::string text;
    EXPECT_EQ(Read(text, 4), Quon::Platform::kIoStatus_Done);
    EXPECT_EQ(text, "0123");
    EXPECT_EQ(Read(text, 6), Quon::Platform::kIoStatus_Done);
    EXPECT_EQ(text, "456789");

    // A short transfer does not end a read; a zero-length one does, with what came so far.
    m_usb->QueueInTransfer(kInPipe, Bytes("abc"));
    m_usb->QueueInTransfer(kInPipe, Bytes("de"));
    // An empty vector queues a zero-length transfer.
    m_usb->QueueInTransfer(kInPipe, {});
    EXPECT_EQ(Read(text, 10), Quon::Platform::kIoStatus_Done);
    EXPECT_EQ(text, "abcde");

    // The ring keeps going round: many transfers, each read on its own.
    for (int i = 0; i < 10; ++i)
        m_usb->QueueInTransfer(kInPipe, std::vector<UCHAR>(1, static_cast<UCHAR>('a' + i)));
    EXPECT_EQ(Read(text, 10), Quon::Platform::kIoStatus_Done);
    EXPECT_EQ(text, "abcdefghij");
    // Once every transfer has been consumed, the endpoint is back to four reads in flight.
    EXPECT_TRUE(WaitForPipe(kInPipe, [](const VirtualUsbPipeCounters& c) { return c.pendingReads == 4; }));
}

TEST_F(UsbBulkEndpointTest, ReadsInFlightArePacketsOrAboutOneMebibyte)
{
    std::string text;
    m_usb->QueueInTransfer(kInPipe, Bytes("x"));
    EXPECT_EQ(Read(text, 1), Quon::Platform::kIoStatus_Done);
    VirtualUsbPipeCounters counters = m_usb->PipeCounters(kInPipe);
    EXPECT_EQ(counters.pendingReads, 4u);
    ASSERT_GE(counters.readLengths.size(), 4u);
    // Without the async read flag, each read in flight is 512 bytes, the packet size of the pipe.
    EXPECT_EQ(counters.readLengths[0], 512u);

    m_endpoint->Close();
    EXPECT_EQ(m_usb->PipeCounters(kInPipe).pendingReads, 0u) << "closing gives every read back";
    m_endpoint->SetAsyncReadFlag(true);
    ASSERT_EQ(m_endpoint->Open(kInPipe), Quon::Platform::kIoStatus_Done);
    // Counted after reopening, so the loop below checks only the reads issued with the async read
    // flag set.
    const std::size_t issuedBefore = m_usb->PipeCounters(kInPipe).readLengths.size();
    m_usb->QueueInTransfer(kInPipe, Bytes("y"));
    EXPECT_EQ(Read(text, 1), Quon::Platform::kIoStatus_Done);
    counters = m_usb->PipeCounters(kInPipe);
    EXPECT_EQ(counters.pendingReads, 4u);
    ASSERT_EQ(counters.readLengths.size(), issuedBefore + 5);
    for (std::size_t i = issuedBefore; i < counters.readLengths.size(); ++i)
        EXPECT_EQ(counters.readLengths[i], 1048576u);
}

TEST_F(UsbBulkEndpointTest, WritesReachTheDevice)
{
    // kRecord keeps what reaches the OUT pipe, so TakeOutTransfers can return it as one transfer
    // per write.
    m_usb->SetOutMode(kOutPipe, EnumVirtualUsbOutMode::kRecord);
    std::uint32_t count = 0;
    EXPECT_EQ(m_endpoint->Write("hello", 5, &count, nullptr, kGenerousMs), Quon::Platform::kIoStatus_Done);
    EXPECT_EQ(count, 5u);
    EXPECT_EQ(m_usb->TakeOutTransfers(kOutPipe), std::vector<std::vector<UCHAR>>{Bytes("hello")});
}

TEST_F(UsbBulkEndpointTest, AbortObjectsEndTransfers)
{
    EventCondition_Win abort;
    // The abort object is set before the read, and nothing is queued, so only the abort can end
    // the read.
    abort.Set();
    const BulkEndpointInterface::AbortObjects aborts = {&abort};
    std::string text;
    EXPECT_EQ(Read(text, 4, kGenerousMs, &aborts), Quon::Platform::kIoStatus_Aborted);

    // kHoldPending never completes the write; count starts at 99 to show that Write stores 0 when
    // it is aborted.
    m_usb->SetOutMode(kOutPipe, EnumVirtualUsbOutMode::kHoldPending);
    std::uint32_t count = 99;
    EXPECT_EQ(m_endpoint->Write("held", 4, &count, &aborts, kGenerousMs), Quon::Platform::kIoStatus_Aborted);
    EXPECT_EQ(count, 0u);
    const VirtualUsbPipeCounters out = m_usb->PipeCounters(kOutPipe);
    EXPECT_EQ(out.aborts, 1u);
    EXPECT_EQ(out.pendingWrites, 0u) << "the aborted write has ended before Write returns";
}

TEST_F(UsbBulkEndpointTest, TimeOutsAreStatusesOrExceptions)
{
    std::string text;
    // 20 ms with nothing queued; under the fixture's settings the time-out is a status.
    EXPECT_EQ(Read(text, 4, 20), Quon::Platform::kIoStatus_TimedOut);
    m_usb->SetOutMode(kOutPipe, EnumVirtualUsbOutMode::kHoldPending);
    EXPECT_EQ(m_endpoint->Write("held", 4, nullptr, nullptr, 20), Quon::Platform::kIoStatus_TimedOut);
    // A timed-out write is no longer pending once Write returns.
    EXPECT_EQ(m_usb->PipeCounters(kOutPipe).pendingWrites, 0u);

    // 0 switches time-outs from statuses to ModuleError exceptions carrying kErrorTimeout.
    m_endpoint->SetReturnStatusOnTimeout(0);
    EXPECT_EQ(ModuleCodeOf([&] { Read(text, 4, 20); }), Quon::Universal::kErrorTimeout);
    EXPECT_EQ(ModuleCodeOf([&] { m_endpoint->Write("held", 4, nullptr, nullptr, 20); }),
              Quon::Universal::kErrorTimeout);

    // Data that arrives later is still read in order.
    m_usb->QueueInTransfer(kInPipe, Bytes("late"));
    // After three timed-out reads, the ring still delivers data queued later.
    EXPECT_EQ(Read(text, 4), Quon::Platform::kIoStatus_Done);
    EXPECT_EQ(text, "late");
}

TEST_F(UsbBulkEndpointTest, CloseFromAnotherThreadEndsABlockedRead)
{
    // The reader waits with INFINITE, so only the Close from this thread can end it.
    EXPECT_EQ(ReadEndedBy([&] { m_endpoint->Close(); }), Quon::Platform::kIoStatus_Closed);
    EXPECT_EQ(m_usb->PipeCounters(kInPipe).pendingReads, 0u);
    std::string text;
    // A read on the closed endpoint returns Closed rather than throwing.
    EXPECT_EQ(Read(text, 4), Quon::Platform::kIoStatus_Closed);
}

TEST_F(UsbBulkEndpointTest, UnpluggingDuringAReadIsDisconnected)
{
    // Unplugging sets the device's disconnect event and ends the pending read with Disconnected.
    EXPECT_EQ(ReadEndedBy([&] { m_usb->Detach(); }), Quon::Platform::kIoStatus_Disconnected);
    EXPECT_TRUE(m_device.GetDisconnectEvent().IsSet());
    EXPECT_FALSE(m_endpoint->IsConnected());
    std::string text;
    EXPECT_EQ(Read(text, 4), Quon::Platform::kIoStatus_Disconnected);

    // With 0, the same disconnected read throws kErrorNotConnected instead.
    m_device.SetReturnStatusOnDisconnect(0);
    EXPECT_EQ(ModuleCodeOf([&] { Read(text, 4); }), Quon::Universal::kErrorNotConnected);
}

TEST_F(UsbBulkEndpointTest, OpenRefusesWhatItCannotServe)
{
    BulkEndpoint_Win other(m_device);
    // 0x80 is refused as a parameter, and 0x02, an OUT address that the device does not list, as
    // not found.
    EXPECT_EQ(ModuleCodeOf([&] { other.Open(0x80); }), Quon::Universal::kErrorInvalidParameter);
    EXPECT_EQ(ModuleCodeOf([&] { other.Open(0x02); }), Quon::Universal::kErrorNotFound);
    EXPECT_FALSE(other.IsOpen());
    // A second Open of an open endpoint throws rather than reopening it.
    EXPECT_EQ(ModuleCodeOf([&] { m_endpoint->Open(kInPipe); }), Quon::Universal::kErrorAlreadyOpen);
    std::uint32_t count = 0;
    EXPECT_EQ(ModuleCodeOf([&] { m_endpoint->Read(nullptr, 4, &count, nullptr, 10); }),
              Quon::Universal::kErrorInvalidParameter);
}

// Has no SetUp of its own; each case attaches and configures its own device.
class UsbDeviceTest : public UsbBusTest {};

// Unplugged before or while opening: the open fails as a lost device and keeps no handle.
TEST_F(UsbDeviceTest, OpenOfAGoneDeviceIsDisconnected)
{
    struct Case {
        const char* what;
        bool detachFirst;
        EnumVirtualUsbCall failingCall;
        DWORD error;
    };
    const Case cases[] = {
        {"unplugged before", true, EnumVirtualUsbCall::kCreateFile, 0},
        {"gone at initialise", false, EnumVirtualUsbCall::kWinUsbInitialize, ERROR_BAD_COMMAND},
        {"gone at alternate setting", false, EnumVirtualUsbCall::kWinUsbSetCurrentAlternateSetting,
         ERROR_DEVICE_NOT_CONNECTED},
    };
    for (const Case& c : cases) {
        // Resetting the bus before each case clears the devices, the faults and the handle
        // counters that the case then checks.
        VirtualUsbBus::Reset();
        std::shared_ptr<VirtualUsbDevice> usb = VirtualUsbBus::Attach(Describe(0x1111, 0x0001, L"SN1"));
        if (c.detachFirst) {
            usb->Detach();
        } else {
            VirtualUsbFault fault;
            fault.call = c.failingCall;
            // The fault makes the named call fail with this error, while the device stays
            // attached.
            fault.error = c.error;
            VirtualUsbBus::InjectFault(fault);
        }
        Device_Win device;
        // With 1, a lost device during Open is reported as a status, not thrown.
        device.SetReturnStatusOnDisconnect(1);
        EXPECT_EQ(device.Open(MonikerOf(*usb), 0), Quon::Platform::kIoStatus_Disconnected) << c.what;
        EXPECT_FALSE(device.IsOpen()) << c.what;
        EXPECT_TRUE(device.GetDisconnectEvent().IsSet()) << c.what;
        // Both handle counts at zero show that a failed Open released whatever it had already
        // opened.
        EXPECT_EQ(VirtualUsbBus::Counters().openDeviceHandles, 0u) << c.what;
        EXPECT_EQ(VirtualUsbBus::Counters().openInterfaceHandles, 0u) << c.what;
    }
}

TEST_F(UsbDeviceTest, ConnectionTypeFollowsSpeedAndPacketSize)
{
    struct Case {
        UCHAR speed;
        USHORT packetSize;
        std::uint32_t type;
    };
    // High speed with 512-byte packets is USB 2, high speed with 1024-byte packets is USB 3, and
    // full speed with 64-byte packets is USB 2.
    const Case cases[] = {{HighSpeed, 512, Device_Win::kConnection_Usb2},
                          {HighSpeed, 1024, Device_Win::kConnection_Usb3},
                          {FullSpeed, 64, Device_Win::kConnection_Usb2}};
    for (const Case& c : cases) {
        VirtualUsbBus::Reset();
        VirtualUsbDeviceDescription description = Describe(0x1111, 0x0001, L"SN1");
        description.speed = c.speed;
        // A single alternate setting with bulk OUT 0x01 and IN 0x81, both using the case's packet
        // size.
        description.alternateSettings.resize(1);
        description.alternateSettings[0].pipes = {{0x01, UsbdPipeTypeBulk, c.packetSize, 0},
                                                  {0x81, UsbdPipeTypeBulk, c.packetSize, 0}};
        std::shared_ptr<VirtualUsbDevice> usb = VirtualUsbBus::Attach(description);
        Device_Win device;
        ASSERT_EQ(device.Open(MonikerOf(*usb), 0), Quon::Platform::kIoStatus_Done);
        EXPECT_EQ(device.GetConnectionType(), c.type) << "speed " << int(c.speed) << ", packets of " << c.packetSize;
        // The second Open on an open device throws, and the device stays open.
        EXPECT_EQ(ModuleCodeOf([&] { device.Open(MonikerOf(*usb), 0); }), Quon::Universal::kErrorAlreadyOpen);
    }
}

} // namespace

#endif
