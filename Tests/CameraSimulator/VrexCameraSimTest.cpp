// The vrex-camera-sim executable, run as a child process.

#include "ChildProcess.h"
#include "DefaultProperties.h"
#include "HostMessages.h"
#include "HostMessenger.h"
#include "HostPackets.h"
#include "HostTransfers.h"
#include "QuonPlatformSha256.h"
#include "TcpHostLink.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

using namespace SimulatorTests;
using Quon::Test::ChildProcess;
using Quon::Test::TemporaryFolder;
using namespace std::chrono_literals;

namespace {

// The port number follows this prefix on the ready line.
constexpr const char* kReadyPrefix = "vrex-camera-sim: ready on 127.0.0.1:";

// The executable started with the arguments, its output in files of its own temporary folder.
class Simulator {
public:
    // m_folder is declared before m_process, so it is built first and its Path() is valid when the
    // process starts.
    explicit Simulator(const std::vector<std::string>& arguments)
        : m_process(VREX_CAMERA_SIM_PATH, arguments, m_folder.Path(), "simulator")
    {
    }

    // The port of its ready line, the first line it prints; 0 when that line did not come in
    // time or says something else.
    std::uint16_t ReadyPort()
    {
        // Waits up to 10 s for the first newline of the output.
        if (!m_process.WaitForOutput("\n", 10s))
            return 0;
        const std::string output = m_process.Output();
        const std::string line = output.substr(0, output.find('\n'));
        if (line.compare(0, std::strlen(kReadyPrefix), kReadyPrefix) != 0)
            return 0;
        // stoul reads the digits right after the prefix and stops at the first non-digit.
        return std::uint16_t(std::stoul(line.substr(std::strlen(kReadyPrefix))));
    }

    ChildProcess& Process() { return m_process; }

private:
    TemporaryFolder m_folder;
    ChildProcess m_process;
};

TEST(VrexCameraSimTest, ServesChannelsWithItsOptionsUntilTerminated)
{
    // Port 0 lets the system pick a free port, which ReadyPort then reads from the ready line.
    Simulator simulator({"--address", "127.0.0.1", "--port", "0", "--code", "abc", "--max-payload", "4096",
                         "--alignment", "0x12", "--timeout", "2500", "--debug", "--echo", "--quiet"});
    const std::uint16_t port = simulator.ReadyPort();
    // On failure, the child's output and errors are printed.
    ASSERT_NE(port, 0) << simulator.Process().Output() << simulator.Process().Errors();
    TcpHostLink client(port);

    client.Send(OpenRequest(2, 0, Quon::Platform::Sha256::Hash(std::string("abc"))));
    // The replies show --max-payload 4096, --alignment 0x12 and --timeout 2500. The second
    // request, with an all-zero digest, differs only in its last field.
    EXPECT_EQ(client.ReadPacket(), ExpectedOpenReply(2, 0, 1, 4096, 0x12, 2500, 0));
    client.Send(OpenRequest(3, 0, Digest{}));
    EXPECT_EQ(client.ReadPacket(), ExpectedOpenReply(3, 0, 1, 4096, 0x12, 2500, 6));
    // Echoed and padded to 4 bytes; the host's packet is padded to 2.
    client.Send(Packet(2, 2, 0, {1, 2, 3}, 1));
    // The packet comes back because of --echo.
    EXPECT_EQ(client.ReadPacket(), Packet(2, 2, 0, {1, 2, 3}, 1));

    // SIGTERM must end the process with status 0, and the client must then see an orderly close,
    // not a reset.
    EXPECT_EQ(simulator.Process().Stop(10s, SIGTERM), 0);
    EXPECT_EQ(client.WaitForLinkEnd(), kLinkEnd_Fin);
}

TEST(VrexCameraSimTest, ServesEnumerationAndDeviceControlByDefault)
{
    // With no service options, enumeration (channel 0) and device control (channel 2) are still
    // served.
    Simulator simulator({"--port", "0", "--quiet"});
    const std::uint16_t port = simulator.ReadyPort();
    ASSERT_NE(port, 0) << simulator.Process().Output() << simulator.Process().Errors();
    HostMessenger host(std::make_unique<TcpHostLink>(port));

    ASSERT_TRUE(host.Open(0, 0));
    host.Send(0, 0, GetDeviceInfo());
    const Bytes info = host.Read(0, 0);
    ASSERT_EQ(info.size(), 288u);
    // Byte 112 of the 288-byte device info must not be zero.
    EXPECT_NE(info[112], 0) << "a model name";
    host.Send(0, 0, GetChannelList());
    const Bytes list = host.Read(0, 0);
    ASSERT_GT(list.size(), 20u + 16);
    // The first channel entry starts at offset 20, and its 16-bit field at offset 12 holds the TCP
    // port the host connected to.
    EXPECT_EQ(Get16(list, 20 + 12), port);

    ASSERT_TRUE(host.Open(2, 0));
    host.Send(2, 0, GetPropList());
    // The count at offset 16 of the property list must equal the number of DefaultProperties.
    EXPECT_EQ(Get32(host.Read(2, 0), 16), Quon::Simulator::DefaultProperties().size());

    // SIGINT must also end the process with status 0.
    EXPECT_EQ(simulator.Process().Stop(10s, SIGINT), 0);
}

TEST(VrexCameraSimTest, CapturesImagesAndStreamsLiveViewOfTheSizesItIsGiven)
{
    Simulator simulator({"--port", "0", "--quiet", "--image-size", "70000", "--frame-width", "20", "--frame-height",
                         "10", "--frame-rate", "0"});
    const std::uint16_t port = simulator.ReadyPort();
    ASSERT_NE(port, 0) << simulator.Process().Output() << simulator.Process().Errors();
    HostMessenger host(std::make_unique<TcpHostLink>(port));

    ASSERT_TRUE(host.Open(2, 0));
    for (const std::uint8_t channel : {4, 5})
        ASSERT_TRUE(host.Open(channel, 1) && host.Open(channel, 2)) << int(channel);
    host.Send(4, 1, EnableTransfer(1));
    host.Send(4, 1, SetHostStorageSize(1));
    // The command on channel 2 starts the capture whose image ReceiveObject then collects from
    // channel 4.
    host.Send(2, 0, ExecuteCmd(1, 0, 0));
    const auto image = ReceiveObject(host, 4, 1);
    ASSERT_TRUE(image);
    // The first image is named IMG_0001.pelx and has the size given by --image-size.
    EXPECT_EQ(image->begin.name, "IMG_0001.pelx");
    EXPECT_EQ(image->bytes.size(), 70000u);

    // This control on channel 5 starts the live view whose frame is read next.
    host.Send(5, 1, SetControl(1));
    const auto frame = ReceiveObject(host, 5, 1);
    ASSERT_TRUE(frame);
    // The default configuration's format: three bytes per pixel.
    EXPECT_EQ(frame->bytes.size(), 148u + 20 * 10 * 3);

    EXPECT_EQ(simulator.Process().Stop(10s, SIGTERM), 0);
}

TEST(VrexCameraSimTest, ExplainsItsOptions)
{
    // Exit status 2 is expected when an option cannot be parsed, and 1 when it parses but is
    // rejected.
    const struct {
        std::vector<std::string> arguments;
        int exitStatus;
        const char* error;
    } cases[] = {
        {{"--help"}, 0, ""},
        {{"--bogus"}, 2, "unknown option or missing value: --bogus"},
        {{"--port"}, 2, "missing value: --port"},
        {{"--port", "65536"}, 2, "bad value for --port: 65536"},
        {{"--max-payload", "-1"}, 2, "bad value for --max-payload: -1"},
        {{"--alignment", "0x90"}, 1, "alignment shifts must be 0 to 8"},
        {{"--frame-rate", "fast"}, 2, "bad value for --frame-rate: fast"},
        {{"--frame-width", "100000", "--frame-height", "100000"}, 1, "frames beyond 4 GiB"},
    };
    for (const auto& c : cases) {
        Simulator simulator(c.arguments);
        // A hung child fails within 10 s; the message names the first argument.
        EXPECT_EQ(simulator.Process().WaitForExit(10s), c.exitStatus) << c.arguments[0];
        const std::string errors = simulator.Process().Errors();
        EXPECT_NE(errors.find(c.error), std::string::npos) << errors;
        if (c.exitStatus == 0) {
            const std::string output = simulator.Process().Output();
            // --help prints the usage line first on standard output.
            EXPECT_EQ(output.substr(0, output.find('\n')), "Usage: vrex-camera-sim [options]");
        } else if (c.exitStatus == 2) {
            // Parse errors also print the usage on standard error.
            EXPECT_NE(errors.find("Usage: vrex-camera-sim [options]"), std::string::npos) << errors;
        }
    }
}

} // namespace
