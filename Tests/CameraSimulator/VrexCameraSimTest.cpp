// The vrex-camera-sim executable, run as a child process.

#include "DefaultProperties.h"
#include "HostMessages.h"
#include "HostMessenger.h"
#include "HostPackets.h"
#include "HostTransfers.h"
#include "QuonPlatformSha256.h"
#include "TcpHostLink.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

using namespace SimulatorTests;
using namespace std::chrono_literals;

namespace {

// One run of the executable with its standard output and error on pipes.
class SimulatorProcess {
public:
    explicit SimulatorProcess(std::vector<std::string> arguments)
    {
        int out[2];
        int err[2];
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        arguments.insert(arguments.begin(), VREX_CAMERA_SIM_PATH);
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        const int spawned = ::posix_spawn(&m_pid, VREX_CAMERA_SIM_PATH, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(err[1]);
        m_out = out[0];
        m_err = err[0];
        if (spawned != 0)
            throw std::runtime_error("posix_spawn");
    }

    ~SimulatorProcess()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        ::close(m_out);
        ::close(m_err);
    }

    // The next line of the standard output; empty when none comes in time.
    std::string ReadLine(std::chrono::milliseconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        std::string line;
        char c = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd ready = {m_out, POLLIN, 0};
            if (::poll(&ready, 1, 100) <= 0)
                continue;
            if (::read(m_out, &c, 1) != 1 || c == '\n')
                break;
            line += c;
        }
        return line;
    }

    // Waits for the process to end; returns its exit status, or -1 when it did not exit normally.
    int Wait()
    {
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    void Signal(int signal) { ::kill(m_pid, signal); }

    std::string ReadAllErrors()
    {
        std::string text;
        char buffer[512];
        for (ssize_t n; (n = ::read(m_err, buffer, sizeof(buffer))) > 0;)
            text.append(buffer, std::size_t(n));
        return text;
    }

private:
    pid_t m_pid = -1;
    int m_out = -1;
    int m_err = -1;
};

TEST(VrexCameraSimTest, ServesChannelsWithItsOptionsUntilTerminated)
{
    SimulatorProcess simulator({"--address", "127.0.0.1", "--port", "0", "--code", "abc", "--max-payload", "4096",
                                "--alignment", "0x12", "--timeout", "2500", "--debug", "--echo", "--quiet"});
    const std::string ready = simulator.ReadLine(10s);
    const std::string prefix = "vrex-camera-sim: ready on 127.0.0.1:";
    ASSERT_EQ(ready.compare(0, prefix.size(), prefix), 0) << ready;
    TcpHostLink client(std::uint16_t(std::stoul(ready.substr(prefix.size()))));

    client.Send(OpenRequest(2, 0, Quon::Platform::Sha256::Hash(std::string("abc"))));
    EXPECT_EQ(client.ReadPacket(), ExpectedOpenReply(2, 0, 1, 4096, 0x12, 2500, 0));
    client.Send(OpenRequest(3, 0, Digest{}));
    EXPECT_EQ(client.ReadPacket(), ExpectedOpenReply(3, 0, 1, 4096, 0x12, 2500, 6));
    // Echoed and padded to 4 bytes; the host's packet is padded to 2.
    client.Send(Packet(2, 2, 0, {1, 2, 3}, 1));
    EXPECT_EQ(client.ReadPacket(), Packet(2, 2, 0, {1, 2, 3}, 1));

    simulator.Signal(SIGTERM);
    EXPECT_EQ(simulator.Wait(), 0);
    EXPECT_EQ(client.WaitForLinkEnd(), kLinkEnd_Fin);
}

TEST(VrexCameraSimTest, ServesEnumerationAndDeviceControlByDefault)
{
    SimulatorProcess simulator({"--port", "0", "--quiet"});
    const std::string ready = simulator.ReadLine(10s);
    const std::string prefix = "vrex-camera-sim: ready on 127.0.0.1:";
    ASSERT_EQ(ready.compare(0, prefix.size(), prefix), 0) << ready;
    const std::uint16_t port = std::uint16_t(std::stoul(ready.substr(prefix.size())));
    HostMessenger host(std::make_unique<TcpHostLink>(port));

    ASSERT_TRUE(host.Open(0, 0));
    host.Send(0, 0, GetDeviceInfo());
    const Bytes info = host.Read(0, 0);
    ASSERT_EQ(info.size(), 288u);
    EXPECT_NE(info[112], 0) << "a model name";
    host.Send(0, 0, GetChannelList());
    const Bytes list = host.Read(0, 0);
    ASSERT_GT(list.size(), 20u + 16);
    EXPECT_EQ(Get16(list, 20 + 12), port);

    ASSERT_TRUE(host.Open(2, 0));
    host.Send(2, 0, GetPropList());
    EXPECT_EQ(Get32(host.Read(2, 0), 16), Quon::Simulator::DefaultProperties().size());

    simulator.Signal(SIGINT);
    EXPECT_EQ(simulator.Wait(), 0);
}

TEST(VrexCameraSimTest, CapturesImagesAndStreamsLiveViewOfTheSizesItIsGiven)
{
    SimulatorProcess simulator({"--port", "0", "--quiet", "--image-size", "70000", "--frame-width", "20",
                                "--frame-height", "10", "--frame-rate", "0"});
    const std::string ready = simulator.ReadLine(10s);
    const std::string prefix = "vrex-camera-sim: ready on 127.0.0.1:";
    ASSERT_EQ(ready.compare(0, prefix.size(), prefix), 0) << ready;
    HostMessenger host(std::make_unique<TcpHostLink>(std::uint16_t(std::stoul(ready.substr(prefix.size())))));

    ASSERT_TRUE(host.Open(2, 0));
    for (const std::uint8_t channel : {4, 5})
        ASSERT_TRUE(host.Open(channel, 1) && host.Open(channel, 2)) << int(channel);
    host.Send(4, 1, EnableTransfer(1));
    host.Send(4, 1, SetHostStorageSize(1));
    host.Send(2, 0, ExecuteCmd(1, 0, 0));
    const auto image = ReceiveObject(host, 4, 1);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->begin.name, "IMG_0001.pelx");
    EXPECT_EQ(image->bytes.size(), 70000u);

    host.Send(5, 1, SetControl(1));
    const auto frame = ReceiveObject(host, 5, 1);
    ASSERT_TRUE(frame);
    // The default configuration's format: three bytes per pixel.
    EXPECT_EQ(frame->bytes.size(), 148u + 20 * 10 * 3);

    simulator.Signal(SIGTERM);
    EXPECT_EQ(simulator.Wait(), 0);
}

TEST(VrexCameraSimTest, ExplainsItsOptions)
{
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
        SimulatorProcess simulator(c.arguments);
        EXPECT_EQ(simulator.Wait(), c.exitStatus) << c.arguments[0];
        const std::string errors = simulator.ReadAllErrors();
        EXPECT_NE(errors.find(c.error), std::string::npos) << errors;
        if (c.exitStatus == 0) {
            EXPECT_EQ(simulator.ReadLine(1s), "Usage: vrex-camera-sim [options]");
        } else if (c.exitStatus == 2) {
            EXPECT_NE(errors.find("Usage: vrex-camera-sim [options]"), std::string::npos) << errors;
        }
    }
}

} // namespace
