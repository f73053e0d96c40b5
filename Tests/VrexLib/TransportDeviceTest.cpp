// The transport devices and pipes on their own: pipe ids, connection types, and a TCP pipe whose
// camera neither reads nor sends, which must still honour abort objects, time-outs and a close
// from another thread.

#include "QuonPlatformEventCondition_Win.h"
#include "QuonUniversalModuleError.h"
#include "SimulatedCameraLink.h"
#include "VrexTransportTcpPipe.h"
#include "VrexTransport_UsbDevice.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace Quon {
namespace Test {
namespace {

using namespace Vrex::Transport;

// Returns 0 when `action` returns normally. Only ModuleError is caught; any other exception
// escapes and fails the test.
std::uint32_t ErrorCodeOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Universal::ModuleError& error) {
        return error.GetCode();
    }
    return 0;
}

TEST(TcpDevice, PipesAreNamedByPortAndCheckedWhenOpened)
{
    // The test starts no listener on port 40001, yet the device opens and reports itself
    // connected, so no connection to the port is needed before a pipe opens.
    TcpDevice device(SimulatedCameraLink::LoopbackMoniker(40001));
    EXPECT_EQ(static_cast<std::uint32_t>(kConnection_Tcp), device.GetConnectionType());
    EXPECT_FALSE(device.IsOpen());
    ASSERT_EQ(0u, device.Open());
    EXPECT_TRUE(device.IsConnected());

    std::unique_ptr<PipeInterface> byDefault(device.CreatePipe(kDefaultPipeId));
    // On a TCP device, kDefaultPipeId becomes the moniker's port.
    EXPECT_EQ(40001u, byDefault->GetPipeId());
    // CreatePipe takes an id above 65535; the refusal comes only from Open, as a module error.
    std::unique_ptr<PipeInterface> tooLarge(device.CreatePipe(65536));
    EXPECT_EQ(0x650004u, ErrorCodeOf([&] { tooLarge->Open(); }));

    DeviceMoniker noAddress = SimulatedCameraLink::LoopbackMoniker(40001);
    // With the IP address zeroed, the pipe again fails only at Open, with its own code.
    noAddress.m_tcp.m_ipAddress = 0;
    TcpDevice unaddressed(noAddress);
    std::unique_ptr<PipeInterface> pipe(unaddressed.CreatePipe(kDefaultPipeId));
    EXPECT_EQ(0x6500CAu, ErrorCodeOf([&] { pipe->Open(); }));
    device.Close();
    EXPECT_FALSE(device.IsOpen());
}

TEST(UsbDevice, PipeIdsRunFrom1To15AndOnlyUsbMonikersAreTaken)
{
    DeviceMoniker moniker;
    moniker.m_type = kDeviceType_Usb;
    // The device is never opened; making pipes and checking their ids does not need it.
    moniker.m_usb.m_devicePath = "\\\\?\\usb#none";
    UsbDevice device(moniker);
    std::unique_ptr<PipeInterface> byDefault(device.CreatePipe(kDefaultPipeId));
    // On USB, kDefaultPipeId becomes pipe 1, and 15 is the highest id accepted.
    EXPECT_EQ(1u, byDefault->GetPipeId());
    std::unique_ptr<PipeInterface> last(device.CreatePipe(15));
    EXPECT_EQ(15u, last->GetPipeId());
    // Unlike the TCP device, ids 0 and 16 throw from CreatePipe itself. The delete frees a pipe
    // only if one had been returned.
    EXPECT_EQ(0x650001u, ErrorCodeOf([&] { delete device.CreatePipe(0); }));
    EXPECT_EQ(0x650001u, ErrorCodeOf([&] { delete device.CreatePipe(16); }));
    // The UsbDevice constructor refuses a TCP moniker with the same code.
    EXPECT_EQ(0x650001u, ErrorCodeOf([] { UsbDevice tcp(SimulatedCameraLink::LoopbackMoniker(1)); }));
}

// A TCP pipe to a camera that has stopped reading, and whose buffers are full.
class StalledTcpPipeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Reading is paused before the listener starts, so the camera never drains the socket and
        // the host's writes fill the buffers and block.
        m_camera.SetReadPaused(true);
        const std::uint16_t port = m_camera.ListenTcp("127.0.0.1", 0);
        m_device.reset(new TcpDevice(SimulatedCameraLink::LoopbackMoniker(port)));
        ASSERT_EQ(0u, m_device->Open());
        m_pipe.reset(m_device->CreatePipe(kDefaultPipeId));
        ASSERT_EQ(0u, m_pipe->Open());
    }
    void TearDown() override
    {
        // The pipe is closed before its device, and both are closed before the simulator stops.
        m_pipe->Close();
        m_device->Close();
        m_camera.Stop();
    }

    // Writes far more than the socket buffers hold; returns status and bytes written.
    std::pair<std::uint32_t, std::uint32_t> WriteTooMuch(const WaitObjectList& abort, std::uint32_t timeoutMs)
    {
        // 64 << 20 is 67,108,864 bytes.
        std::vector<std::uint8_t> data(64 << 20);
        std::uint32_t written = 0;
        const std::uint32_t status =
            m_pipe->Write(data.data(), static_cast<std::uint32_t>(data.size()), abort, &written, timeoutMs);
        return {status, written};
    }

    Simulator::CameraSimulator m_camera;
    std::unique_ptr<TcpDevice> m_device;
    std::unique_ptr<PipeInterface> m_pipe;
};

TEST_F(StalledTcpPipeTest, WriteEndsOnItsTimeOutItsAbortObjectOrAClose)
{
    // The write stalls, times out after 200 ms, and still reports the bytes that fit in the
    // buffers before that.
    const auto timedOut = WriteTooMuch({}, 200);
    EXPECT_EQ(static_cast<std::uint32_t>(kTransfer_TimedOut), timedOut.first);
    EXPECT_GT(timedOut.second, 0u);

    Platform::EventCondition_Win abort;
    auto aborted = std::async(std::launch::async, [&] { return WriteTooMuch({&abort}, kNoTimeout); });
    // The sleep lets the write block first. With kNoTimeout, only the abort object can end it.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    abort.Set();
    EXPECT_EQ(static_cast<std::uint32_t>(kTransfer_Aborted), aborted.get().first);

    auto closed = std::async(std::launch::async, [&] { return WriteTooMuch({}, kNoTimeout); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Closing from the test thread ends the write blocked on the other thread with Closed.
    m_pipe->Close();
    EXPECT_EQ(static_cast<std::uint32_t>(kTransfer_Closed), closed.get().first);
    EXPECT_TRUE(m_device->IsConnected()); // a close on our side is no lost link
}

TEST_F(StalledTcpPipeTest, ReadEndsOnItsTimeOutItsAbortObjectOrAClose)
{
    std::uint8_t buffer[16];
    std::uint32_t bytesRead = 0;
    // The camera sends nothing, so 16 bytes never arrive and the read times out after 100 ms.
    EXPECT_EQ(static_cast<std::uint32_t>(kTransfer_TimedOut), m_pipe->Read(buffer, 16, {}, &bytesRead, 100));

    Platform::EventCondition_Win abort;
    // The abort object is set before the read starts, so the read returns Aborted at once instead
    // of waiting without limit.
    abort.Set();
    EXPECT_EQ(static_cast<std::uint32_t>(kTransfer_Aborted), m_pipe->Read(buffer, 16, {&abort}, &bytesRead, kNoTimeout));

    auto closed = std::async(std::launch::async, [&] { return m_pipe->Read(buffer, 16, {}, nullptr, kNoTimeout); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    m_pipe->Close();
    EXPECT_EQ(static_cast<std::uint32_t>(kTransfer_Closed), closed.get());
    // The closed read passed nullptr, so bytesRead still holds what the aborted read wrote: no
    // read delivered bytes.
    EXPECT_EQ(0u, bytesRead);
}

} // namespace
} // namespace Test
} // namespace Quon
