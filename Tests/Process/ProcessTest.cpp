// Whole processes against the shared library: the demo client end to end against
// vrex-camera-sim over loopback TCP, its messages when a camera cannot be opened, how client
// programs end, and how long one program's stalled open holds up the opens of another. Every
// byte that the demo writes is checked against what the simulated camera sends.

#include "ChildProcess.h"
#include "SimulatedContent.h"

#include <gtest/gtest.h>
#include <png.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

using Quon::Test::ChildProcess;
using Quon::Test::TemporaryFolder;
using namespace std::chrono_literals;
namespace Content = Quon::Simulator::SimulatedContent;

namespace {

constexpr std::uint32_t kImageSize = 300000;
const char kCode[] = "demo-code";

// vrex-camera-sim on the camera's fixed port of a loopback address of its own, chosen at random
// so that test runs in parallel (also of other builds on the machine) do not meet; ready when
// made, unless no address could be bound.
class Simulator {
public:
    // `options` are further options of vrex-camera-sim; without "--quiet" it prints a line for
    // each channel event and message.
    explicit Simulator(const TemporaryFolder& folder, const std::vector<std::string>& options = {"--quiet"})
    {
        std::random_device random;
        std::uniform_int_distribution<int> octet(1, 254);
        for (int attempt = 0; attempt < 10 && !m_ready; ++attempt) {
            m_address = "127." + std::to_string(octet(random)) + "." + std::to_string(octet(random)) + "." +
                        std::to_string(octet(random));
            std::vector<std::string> arguments{"--address", m_address, "--port", "7381", "--code", kCode,
                                               "--image-size", std::to_string(kImageSize), "--frame-width", "320",
                                               "--frame-height", "240"};
            arguments.insert(arguments.end(), options.begin(), options.end());
            m_process = std::make_unique<ChildProcess>(VREX_CAMERA_SIM_PATH, arguments, folder.Path(),
                                                       "simulator-" + m_address);
            m_ready = m_process->WaitForOutput("ready on " + m_address + ":7381", 10s);
        }
    }
    ~Simulator() { m_process->Stop(10s); }

    bool Ready() const { return m_ready; }
    bool WaitForOutput(const std::string& text) { return m_process->WaitForOutput(text, 30s); }
    const std::string& Address() const { return m_address; }
    std::string Errors() const { return m_process->Errors(); }

private:
    std::unique_ptr<ChildProcess> m_process;
    std::string m_address;
    bool m_ready = false;
};

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The pixels of a PNG file as 8-bit RGB; empty when the file is no readable PNG.
std::vector<std::uint8_t> ReadPngAsRgb(const std::string& path, std::uint32_t& width, std::uint32_t& height)
{
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        return {};
    }
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return {};
    }
    width = image.width;
    height = image.height;
    return pixels;
}

} // namespace

TEST(DemoClient, RunsEndToEndAgainstTheSimulatedCamera)
{
    TemporaryFolder folder;
    Simulator simulator(folder);
    ASSERT_TRUE(simulator.Ready()) << simulator.Errors();

    ChildProcess demo(OSTRAD_DEMO_PATH, {"--verbose", "--output", folder.Path(), simulator.Address(), kCode},
                      folder.Path(), "demo");
    const int status = demo.WaitForExit(90s);
    const std::string output = demo.Output();
    ASSERT_EQ(status, 0) << output << demo.Errors();

    // The steps, each seen in the events it printed.
    for (const char* seen : {"camera opened", "Properties: ", "is now ", "image ready", "live view started",
                             "Live-view frame written", "Camera closed."}) {
        EXPECT_NE(output.find(seen), std::string::npos) << "missing: " << seen << "\n" << output;
    }
    EXPECT_NE(output.find("receiving ["), std::string::npos) << "no progress bar\n" << output;
    // The factory reports texts that were never given back on the standard output at the close.
    EXPECT_EQ(output.find("Undeleted string"), std::string::npos) << output;

    const std::string imageName = Content::ImageFileName(1);
    const std::vector<std::uint8_t> image = ReadBytes(std::filesystem::path(folder.Path()) / imageName);
    ASSERT_EQ(image.size(), kImageSize) << imageName;
    for (std::size_t i = 0; i < image.size(); ++i) {
        ASSERT_EQ(image[i], Content::ImageByte(1, i)) << "image byte " << i;
    }

    std::uint32_t width = 0;
    std::uint32_t height = 0;
    const std::vector<std::uint8_t> pixels = ReadPngAsRgb(folder.Path() + "/live-view.png", width, height);
    ASSERT_FALSE(pixels.empty()) << "live-view.png is no readable PNG";
    ASSERT_EQ(width, 320u);
    ASSERT_EQ(height, 240u);
    Content::FrameRecipe recipe;
    recipe.width = width;
    recipe.height = height;
    // The frame's number is in its stamp, the first bytes of the picture.
    std::uint32_t frameNumber = 0;
    for (int i = 0; i < 4; ++i) {
        frameNumber |= std::uint32_t(pixels[16 + i]) << (8 * i);
    }
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        ASSERT_EQ(pixels[i], Content::FramePictureByte(recipe, frameNumber, i)) << "pixel byte " << i;
    }
}

TEST(DemoClient, SaysWhyACameraCouldNotBeOpened)
{
    TemporaryFolder folder;
    Simulator simulator(folder);
    ASSERT_TRUE(simulator.Ready()) << simulator.Errors();
    const std::string& camera = simulator.Address();
    // Nothing listens on the simulator's address with the last group changed.
    const std::string nobody = camera.substr(0, camera.rfind('.')) + (camera.back() == '1' ? ".2" : ".1");

    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        std::string message;
    };
    const Case cases[] = {
        {"a malformed address", {"127.0.0.300", kCode}, "'127.0.0.300' is not an IPv4 address"},
        {"a wrong code", {camera, "not-the-code"}, "The camera at " + camera + " refused the authentication code"},
        {"no camera", {nobody, kCode}, "No camera answers at " + nobody},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> arguments = {"--output", folder.Path()};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        ChildProcess demo(OSTRAD_DEMO_PATH, arguments, folder.Path(), "demo");
        const int status = demo.WaitForExit(60s);
        const std::string errors = demo.Errors();
        EXPECT_EQ(status, 1) << demo.Output() << errors;
        EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
        EXPECT_EQ(demo.Output().find("Undeleted string"), std::string::npos) << demo.Output();
    }
}

TEST(ClientProgramExit, AProgramThatOnlyMakesAListenerExitsCleanly)
{
    TemporaryFolder folder;
    ChildProcess program(LISTENER_ONLY_PATH, {}, folder.Path(), "listener");
    const int status = program.WaitForExit(30s);
    EXPECT_EQ(status, 0) << program.Output() << program.Errors();
    EXPECT_EQ(program.Output(), "listener made\n");
}

TEST(ClientProgramExit, AProgramThatReturnsFromMainWhileThreadsWaitExitsCleanly)
{
    TemporaryFolder folder;
    Simulator simulator(folder);
    ASSERT_TRUE(simulator.Ready()) << simulator.Errors();

    ChildProcess program(RETURN_WHILE_WAITING_PATH, {simulator.Address(), kCode}, folder.Path(), "waiting");
    const int status = program.WaitForExit(60s);
    EXPECT_EQ(status, 0) << program.Output() << program.Errors();
    EXPECT_EQ(program.Output(), "4 threads waiting\n");
}

// Camera opens are serialised across every program on the machine. A camera that never answers
// its enumeration (and announces debug mode, which once switched the host's time-outs off) holds
// the first program's open only until the enumeration deadline, which it then fails as a
// time-out; the second program, opening a camera that answers meanwhile, waits for that and then
// opens. The test takes as long as that deadline, which is what it shows.
TEST(MachineWideOpenLock, AStalledOpenInOneProgramHoldsUpAnotherOnlyUntilItsDeadline)
{
    TemporaryFolder folder;
    Simulator stalled(folder, {"--debug", "--silent-device-info"});
    ASSERT_TRUE(stalled.Ready()) << stalled.Errors();
    Simulator healthy(folder);
    ASSERT_TRUE(healthy.Ready()) << healthy.Errors();

    const auto firstStarted = std::chrono::steady_clock::now();
    ChildProcess first(OPEN_IP_CAMERA_PATH, {stalled.Address(), kCode}, folder.Path(), "first");
    // The first program holds the lock from before its channel 0.0 opens until its open ends.
    ASSERT_TRUE(stalled.WaitForOutput("channel 0.0: not answering, as scripted")) << first.Errors();
    ChildProcess second(OPEN_IP_CAMERA_PATH, {healthy.Address(), kCode}, folder.Path(), "second");

    // Far beyond the deadline, the lock wait of an open, and a loaded machine.
    EXPECT_EQ(second.WaitForExit(60s), 0) << second.Output() << second.Errors();
    EXPECT_EQ(second.Output(), "opened\n");
    // The deadline counts from the first program taking the lock, after it started.
    EXPECT_GE(std::chrono::steady_clock::now() - firstStarted, 5s) << "the second open was not held up";
    EXPECT_EQ(first.WaitForExit(60s), 1) << first.Output() << first.Errors();
    EXPECT_EQ(first.Output(), "open failed: -18 Timed out while connecting to Camera!\n");
}
