// WinUSB over the virtual USB bus: the device side feeds and takes the pipes, the host side uses
// the documented overlapped calls.

#ifndef _WIN32

#include "VirtualUsbTestSupport.h"

#include <windows.h>
#include <winusb.h>

#include <thread>
#include <vector>

namespace {

using namespace VirtualUsbTestSupport;

// The device's endpoint addresses: by USB convention bit 0x80 marks an IN endpoint, so 0x81 is IN
// endpoint 1 and 0x01 is OUT endpoint 1.
constexpr UCHAR kOut = 0x01;
constexpr UCHAR kIn = 0x81;
// An upper bound for waits that should end promptly, so that a completion that never comes fails
// the test instead of hanging it.
constexpr DWORD kGenerousMs = 10000;

// One overlapped request record with its own manual-reset event.
struct Request {
    // Manual reset and unsignalled at first: a wait on the event leaves it signalled for the later
    // waits and GetOverlappedResult calls on the same record.
    Request() { overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr); }
    ~Request() { CloseHandle(overlapped.hEvent); }
    // Copying is deleted because two records would close one event handle twice, and a pending
    // OVERLAPPED must keep its address.
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

    OVERLAPPED overlapped{};
    // 64 bytes is the largest length the tests read; IssueWrite replaces the contents with the
    // bytes to write.
    std::vector<UCHAR> buffer = std::vector<UCHAR>(64);
};

class VirtualUsbWinUsbTest : public VirtualUsbTest {
protected:
    void SetUp() override
    {
        // Every test starts with one attached camera (0x04B4/0x00F1, serial SN1); the base
        // fixture's TearDown resets the bus afterwards.
        m_device = VirtualUsbBus::Attach(Camera(0x04B4, 0x00F1, L"SN1"));
        // Opened for overlapped I/O, since every pipe call here passes an OVERLAPPED record and
        // expects ERROR_IO_PENDING.
        m_file = CreateFileW(m_device->InterfacePath().c_str(), GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
        // A failed assertion ends SetUp, but TearDown still runs, which is why it checks each
        // handle before releasing it.
        ASSERT_NE(INVALID_HANDLE_VALUE, m_file);
        ASSERT_TRUE(WinUsb_Initialize(m_file, &m_usb));
    }

    void TearDown() override
    {
        // A test may free or close these itself and reset the member, so each is released only
        // while still held; the WinUSB handle goes before the file it was made on.
        if (m_usb != nullptr)
            WinUsb_Free(m_usb);
        if (m_file != INVALID_HANDLE_VALUE)
            CloseHandle(m_file);
        // The bus is reset last, after the handles into it are gone.
        VirtualUsbTest::TearDown();
    }

    void IssueRead(Request& request, ULONG length)
    {
        // The read must pend: a call that completed or failed at once fails the assertion.
        ASSERT_FALSE(WinUsb_ReadPipe(m_usb, kIn, request.buffer.data(), length, nullptr, &request.overlapped));
        ASSERT_EQ(static_cast<DWORD>(ERROR_IO_PENDING), GetLastError());
    }

    void IssueWrite(Request& request, const std::vector<UCHAR>& data)
    {
        // The bytes are copied into the record's own buffer because the caller's vector may be a
        // temporary that dies before the write completes.
        request.buffer = data;
        ASSERT_FALSE(WinUsb_WritePipe(m_usb, kOut, request.buffer.data(), static_cast<ULONG>(data.size()), nullptr,
                                      &request.overlapped));
        ASSERT_EQ(static_cast<DWORD>(ERROR_IO_PENDING), GetLastError());
    }

    // The bytes of a completed request; -1 when it failed (the error is then the last error).
    static long Result(Request& request, bool wait)
    {
        DWORD count = 0;
        // No file handle is passed, so completion is read through the record's event; without
        // waiting, a request that is still pending fails with ERROR_IO_INCOMPLETE.
        if (!GetOverlappedResult(nullptr, &request.overlapped, &count, wait ? TRUE : FALSE))
            return -1;
        return static_cast<long>(count);
    }

    // Shared with the bus; the tests drive the device side through it.
    std::shared_ptr<VirtualUsbDevice> m_device;
    HANDLE m_file = INVALID_HANDLE_VALUE;
    WINUSB_INTERFACE_HANDLE m_usb = nullptr;
};

TEST_F(VirtualUsbWinUsbTest, ReadsTakeWhatIsLeftOfTheTransferInIssueOrder)
{
    Request first;
    Request second;
    Request third;
    // Both reads pend before any data exists, so they queue on kIn in issue order.
    IssueRead(first, 4);
    IssueRead(second, 64);
    // Nothing is queued yet: the event is unsignalled and a non-waiting result reports
    // ERROR_IO_INCOMPLETE.
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(first.overlapped.hEvent, 0));
    EXPECT_EQ(-1, Result(first, false));
    EXPECT_EQ(static_cast<DWORD>(ERROR_IO_INCOMPLETE), GetLastError());

    // 10 bytes meet a 4-byte read and then a 64-byte read: the first gets 1..4, the second the
    // remaining 6 bytes, 5..10.
    m_device->QueueInTransfer(kIn, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(first.overlapped.hEvent, kGenerousMs));
    EXPECT_EQ(4, Result(first, false));
    EXPECT_EQ((std::vector<UCHAR>{1, 2, 3, 4}), std::vector<UCHAR>(first.buffer.begin(), first.buffer.begin() + 4));
    // The second read gets the rest of that transfer, not more.
    EXPECT_EQ(6, Result(second, true));
    EXPECT_EQ(5, second.buffer[0]);

    // A zero-length transfer completes a read with 0 bytes.
    m_device->QueueInTransfer(kIn, {});
    // The empty transfer is queued before this read, yet IssueRead still expects a pending return,
    // and completion then gives 0 bytes.
    IssueRead(third, 64);
    EXPECT_EQ(0, Result(third, true));

    // readLengths holds the length each read asked for, in order (4, 64, 64), not the bytes it
    // received.
    EXPECT_EQ((std::vector<ULONG>{4, 64, 64}), m_device->PipeCounters(kIn).readLengths);
}

TEST_F(VirtualUsbWinUsbTest, AbortCompletesPendingRequestsAsAbortedAndFlushDropsQueuedData)
{
    Request pending;
    IssueRead(pending, 16);
    // The pending read is counted until the abort completes it, after which the count is 0.
    EXPECT_EQ(1u, m_device->PipeCounters(kIn).pendingReads);
    ASSERT_TRUE(WinUsb_AbortPipe(m_usb, kIn));
    EXPECT_EQ(-1, Result(pending, true));
    EXPECT_EQ(static_cast<DWORD>(ERROR_OPERATION_ABORTED), GetLastError());
    EXPECT_EQ(0u, m_device->PipeCounters(kIn).pendingReads);

    m_device->QueueInTransfer(kIn, {1, 2, 3});
    // The flush discards the 3 queued bytes, so the later read receives only the byte 9 queued
    // after it.
    ASSERT_TRUE(WinUsb_FlushPipe(m_usb, kIn));
    m_device->QueueInTransfer(kIn, {9});
    Request after;
    IssueRead(after, 16);
    EXPECT_EQ(1, Result(after, true));
    EXPECT_EQ(9, after.buffer[0]);

    const VirtualUsbPipeCounters counters = m_device->PipeCounters(kIn);
    EXPECT_EQ(1u, counters.aborts);
    EXPECT_EQ(1u, counters.flushes);
}

TEST_F(VirtualUsbWinUsbTest, WritesAreRecordedLoopedBackOrHeld)
{
    Request recorded;
    // In the default mode a write completes with its byte count and is kept until
    // TakeOutTransfers, which returns exactly that one transfer.
    IssueWrite(recorded, {1, 2, 3});
    EXPECT_EQ(3, Result(recorded, true));
    EXPECT_EQ((std::vector<std::vector<UCHAR>>{{1, 2, 3}}), m_device->TakeOutTransfers(kOut));

    // In loop-back mode the written bytes become an IN transfer, which the next read on kIn
    // receives.
    m_device->SetOutMode(kOut, EnumVirtualUsbOutMode::kLoopBack);
    Request looped;
    IssueWrite(looped, {7, 8});
    EXPECT_EQ(2, Result(looped, true));
    Request echo;
    IssueRead(echo, 64);
    EXPECT_EQ(2, Result(echo, true));
    EXPECT_EQ(7, echo.buffer[0]);

    // Held writes stay pending, and a later write queues behind them.
    m_device->SetOutMode(kOut, EnumVirtualUsbOutMode::kHoldPending);
    Request held;
    Request behind;
    IssueWrite(held, {4});
    // Switching back to record mode does not release the held write; the next write queues behind
    // it, so both are pending until CompletePendingWrites, then both complete and are recorded in
    // order.
    m_device->SetOutMode(kOut, EnumVirtualUsbOutMode::kRecord);
    IssueWrite(behind, {5});
    EXPECT_EQ(-1, Result(behind, false));
    EXPECT_EQ(static_cast<DWORD>(ERROR_IO_INCOMPLETE), GetLastError());
    EXPECT_EQ(2u, m_device->PipeCounters(kOut).pendingWrites);
    m_device->CompletePendingWrites(kOut);
    EXPECT_EQ(1, Result(held, true));
    EXPECT_EQ(1, Result(behind, true));
    EXPECT_EQ((std::vector<std::vector<UCHAR>>{{4}, {5}}), m_device->TakeOutTransfers(kOut));

    // A handler sees the bytes on the writing thread.
    std::vector<UCHAR> seen;
    // `seen` is read below without locking because the handler has run by the time the write
    // completes.
    m_device->SetOutHandler(kOut, [&seen](UCHAR pipe, const UCHAR* data, size_t length) {
        EXPECT_EQ(kOut, pipe);
        seen.assign(data, data + length);
    });
    Request handled;
    IssueWrite(handled, {6, 6});
    EXPECT_EQ(2, Result(handled, true));
    EXPECT_EQ((std::vector<UCHAR>{6, 6}), seen);
}

TEST_F(VirtualUsbWinUsbTest, DetachCompletesPendingRequestsWithTheGoneErrorAndFailsLaterCalls)
{
    Request read;
    Request write;
    IssueRead(read, 16);
    // Hold mode keeps the write pending, so the detach finds one read and one write outstanding.
    m_device->SetOutMode(kOut, EnumVirtualUsbOutMode::kHoldPending);
    IssueWrite(write, {1});

    // The detach runs on another thread while this thread blocks in a waiting Result; the detach
    // has to wake that wait.
    std::thread unplug([this] { m_device->Detach(ERROR_GEN_FAILURE); });
    EXPECT_EQ(-1, Result(read, true));
    EXPECT_EQ(static_cast<DWORD>(ERROR_GEN_FAILURE), GetLastError());
    unplug.join();
    EXPECT_EQ(-1, Result(write, true));
    EXPECT_EQ(static_cast<DWORD>(ERROR_GEN_FAILURE), GetLastError());

    Request later;
    // After the detach, calls fail at once with the error passed to Detach instead of pending.
    EXPECT_FALSE(WinUsb_ReadPipe(m_usb, kIn, later.buffer.data(), 16, nullptr, &later.overlapped));
    EXPECT_EQ(static_cast<DWORD>(ERROR_GEN_FAILURE), GetLastError());
    UCHAR speed = 0;
    ULONG length = sizeof(speed);
    EXPECT_FALSE(WinUsb_QueryDeviceInformation(m_usb, DEVICE_SPEED, &length, &speed));
    EXPECT_EQ(static_cast<DWORD>(ERROR_GEN_FAILURE), GetLastError());

    // The re-attached device is a new connection: the old handles stay dead.
    m_device->Reattach();
    // Reattach makes a new connection, so the old WinUSB handle keeps failing.
    EXPECT_FALSE(WinUsb_ReadPipe(m_usb, kIn, later.buffer.data(), 16, nullptr, &later.overlapped));
    EXPECT_EQ(static_cast<DWORD>(ERROR_GEN_FAILURE), GetLastError());
}

TEST_F(VirtualUsbWinUsbTest, ClosingTheLastHandleCancelsItsRequests)
{
    Request pending;
    IssueRead(pending, 16);
    // Freeing the WinUSB handle alone does not cancel the read: the open file handle still holds
    // it pending.
    ASSERT_TRUE(WinUsb_Free(m_usb));
    // Cleared so that TearDown does not free the handle again; the same holds for m_file below.
    m_usb = nullptr;
    EXPECT_EQ(0u, VirtualUsbBus::Counters().openInterfaceHandles);
    EXPECT_EQ(1u, m_device->PipeCounters(kIn).pendingReads);

    // Closing the file, the last handle, aborts the pending read and leaves no open device handle.
    ASSERT_TRUE(CloseHandle(m_file));
    m_file = INVALID_HANDLE_VALUE;
    EXPECT_EQ(-1, Result(pending, true));
    EXPECT_EQ(static_cast<DWORD>(ERROR_OPERATION_ABORTED), GetLastError());
    EXPECT_EQ(0u, VirtualUsbBus::Counters().openDeviceHandles);
}

TEST_F(VirtualUsbWinUsbTest, InjectedReadFailureHitsTheNthRead)
{
    // The fault makes the second WinUsb_ReadPipe call fail with ERROR_NOT_ENOUGH_MEMORY; the first
    // read still pends, as the count of 1 shows.
    VirtualUsbBus::InjectFault({EnumVirtualUsbCall::kWinUsbReadPipe, 2, ERROR_NOT_ENOUGH_MEMORY, {}});
    Request first;
    Request second;
    IssueRead(first, 16);
    EXPECT_FALSE(WinUsb_ReadPipe(m_usb, kIn, second.buffer.data(), 16, nullptr, &second.overlapped));
    EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY), GetLastError());
    EXPECT_EQ(1u, m_device->PipeCounters(kIn).pendingReads);
    // The record must outlive its request.
    ASSERT_TRUE(WinUsb_AbortPipe(m_usb, kIn));
    EXPECT_EQ(-1, Result(first, true));
}

TEST_F(VirtualUsbWinUsbTest, BadRequestsAreRefused)
{
    Request request;
    // Reads only on IN pipes, writes only on OUT pipes, of the current setting.
    EXPECT_FALSE(WinUsb_ReadPipe(m_usb, kOut, request.buffer.data(), 16, nullptr, &request.overlapped));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
    // 0x02 is an OUT address, but no pipe of the current setting has it.
    EXPECT_FALSE(WinUsb_WritePipe(m_usb, 0x02, request.buffer.data(), 16, nullptr, &request.overlapped));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
    // A read without an OVERLAPPED record is refused on this handle.
    EXPECT_FALSE(WinUsb_ReadPipe(m_usb, kIn, request.buffer.data(), 16, nullptr, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
    EXPECT_FALSE(WinUsb_SetCurrentAlternateSetting(m_usb, 1));
    // A value never returned by WinUsb_Initialize gives ERROR_INVALID_HANDLE.
    WINUSB_INTERFACE_HANDLE bogus = reinterpret_cast<WINUSB_INTERFACE_HANDLE>(0x1234);
    EXPECT_FALSE(WinUsb_AbortPipe(bogus, kIn));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
    // An event handle is not an opened device, so WinUsb_Initialize refuses it.
    EXPECT_FALSE(WinUsb_Initialize(request.overlapped.hEvent, &bogus));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
}

// Queries and descriptors, as the device open reads them: speed, settings, pipes and the first
// endpoint descriptor of the configuration.
TEST(VirtualUsbDescriptorTest, ReportSettingsPipesSpeedAndEndpointPacketSize)
{
    struct Case {
        USHORT packetSize;
        UCHAR speed;
    };
    // Packet sizes 512 and 1024 at high speed and 64 at full speed.
    for (const Case& c : {Case{512, HighSpeed}, Case{1024, HighSpeed}, Case{64, FullSpeed}}) {
        VirtualUsbDeviceDescription description = Camera(0x04B4, 0x00F1, L"D");
        description.speed = c.speed;
        VirtualUsbAlternateSetting setting;
        // Bulk IN 0x81, bulk OUT 0x02 and interrupt IN 0x83, in that order, which the pipe queries
        // and the descriptor walk below rely on.
        setting.pipes = {{0x81, UsbdPipeTypeBulk, c.packetSize, 0}, {0x02, UsbdPipeTypeBulk, c.packetSize, 0},
                         {0x83, UsbdPipeTypeInterrupt, 8, 4}};
        description.alternateSettings = {setting};
        std::shared_ptr<VirtualUsbDevice> device = VirtualUsbBus::Attach(description);
        HANDLE file = CreateFileW(device->InterfacePath().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
        WINUSB_INTERFACE_HANDLE usb = nullptr;
        ASSERT_TRUE(WinUsb_Initialize(file, &usb));
        ASSERT_TRUE(WinUsb_SetCurrentAlternateSetting(usb, 0));

        UCHAR speed = 0;
        ULONG length = sizeof(speed);
        ASSERT_TRUE(WinUsb_QueryDeviceInformation(usb, DEVICE_SPEED, &length, &speed));
        EXPECT_EQ(c.speed, speed);

        USB_INTERFACE_DESCRIPTOR interfaceDescriptor{};
        ASSERT_TRUE(WinUsb_QueryInterfaceSettings(usb, 0, &interfaceDescriptor));
        EXPECT_EQ(3, interfaceDescriptor.bNumEndpoints);
        // Only setting 0 exists, so setting 1 gives ERROR_NO_MORE_ITEMS.
        EXPECT_FALSE(WinUsb_QueryInterfaceSettings(usb, 1, &interfaceDescriptor));
        EXPECT_EQ(static_cast<DWORD>(ERROR_NO_MORE_ITEMS), GetLastError());
        WINUSB_PIPE_INFORMATION pipe{};
        // Pipe index 2 is the third one listed, the interrupt pipe 0x83; index 3 is past the end.
        ASSERT_TRUE(WinUsb_QueryPipe(usb, 0, 2, &pipe));
        EXPECT_EQ(UsbdPipeTypeInterrupt, pipe.PipeType);
        EXPECT_EQ(0x83, pipe.PipeId);
        EXPECT_FALSE(WinUsb_QueryPipe(usb, 0, 3, &pipe));
        EXPECT_EQ(static_cast<DWORD>(ERROR_NO_MORE_ITEMS), GetLastError());

        UCHAR buffer[64] = {};
        ULONG transferred = 0;
        ASSERT_TRUE(WinUsb_GetDescriptor(usb, USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, 0, buffer, sizeof(buffer),
                                         &transferred));
        // 9 bytes of configuration, 9 of interface and 7 for each of the three endpoints: 39
        // bytes, within the 64-byte buffer.
        EXPECT_EQ(9u + 9u + 3u * 7u, transferred);
        auto* endpoint = reinterpret_cast<PUSB_ENDPOINT_DESCRIPTOR>(
            WinUsb_ParseDescriptors(buffer, transferred, buffer, USB_ENDPOINT_DESCRIPTOR_TYPE));
        ASSERT_NE(nullptr, endpoint);
        // The first endpoint descriptor is the one of the first listed pipe, carrying that case's
        // packet size.
        EXPECT_EQ(0x81, endpoint->bEndpointAddress);
        EXPECT_EQ(c.packetSize, endpoint->wMaxPacketSize);

        // A descriptor of length 0 ends the walk instead of looping or running past the buffer.
        buffer[9] = 0;
        // Offset 9 is the length byte of the interface descriptor, right after the 9-byte
        // configuration descriptor.
        EXPECT_EQ(nullptr, WinUsb_ParseDescriptors(buffer, transferred, buffer, USB_ENDPOINT_DESCRIPTOR_TYPE));

        EXPECT_TRUE(WinUsb_Free(usb));
        EXPECT_TRUE(CloseHandle(file));
        // This test uses no fixture, so each iteration resets the bus itself after closing its
        // handles, before attaching the next device.
        VirtualUsbBus::Reset();
    }
}

} // namespace

#endif
