// The device manager without USB: the static IP configuration and its file, how a new list is
// applied and reported (removed first, each camera once), the transport selection, a start
// without callback, a callback that throws, and a configured camera whose device connects to a
// simulated camera.

#include "DeviceManagerRecorder.h"
#include "QuonTestLogCapture.h"
#include "QuonUniversalModuleError.h"
#include "QuonUniversalStandardError.h"
#include "SimulatedCameraLink.h"
#include "VrexTransportPipeInterface.h"
#include "VrexTransportStaticIpConfiguration.h"
#include "VrexTransportTcpDevice.h"
#include "VrexTransport_UsbDevice.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace Quon {
namespace Test {
namespace {

using Vrex::Transport::DeviceManager;
using Vrex::Transport::DeviceMoniker;
using Vrex::Transport::TcpMoniker;

// The manager writes this exact line once for each exception it catches from the notify callback,
// whatever was thrown, so the callback test expects it three times.
const wchar_t* const kCallbackThrew = L"Vrex device manager: ignoring exception thrown from notify callback.";

// The context of the ModuleError that `action` throws, with its code; code 0 when none.
std::pair<std::uint32_t, std::wstring> ModuleErrorOf(const std::function<void()>& action)
{
    // Only ModuleError is caught: any other exception leaves this helper and fails the calling
    // test, so a wrong error type is not mistaken for no error.
    try {
        action();
    } catch (const Universal::ModuleError& error) {
        return {error.GetCode(), error.GetContext().GetString()};
    }
    // Reached when the action returns normally; code 0 never equals an expected error code, so a
    // call that should have thrown fails the comparison.
    return {0, std::wstring()};
}

// Labels keep the order of the monikers, so comparing them with a vector also checks the order in
// which EnumerateDevices lists cameras.
std::vector<std::string> Labels(const std::vector<DeviceMoniker>& monikers)
{
    std::vector<std::string> labels;
    for (const DeviceMoniker& moniker : monikers)
        labels.push_back(DeviceManagerRecorder::Label(moniker));
    return labels;
}

// A line is name|host with an optional port: a missing or empty port gives 7381, blanks and tabs
// around fields are trimmed, a backslash escapes the next character, blank lines and lines whose
// first non-blank is # are skipped, and an unresolvable host drops only its own line.
TEST(StaticIpConfiguration, LinesBecomeMonikers)
{
    struct Expected {
        std::string name;
        std::string host;
        std::uint32_t address;
        std::uint16_t port;
    };
    struct Case {
        const char* text;
        std::vector<Expected> monikers;
    };
    const Case cases[] = {
        {"cam1|10.0.0.5", {{"cam1", "10.0.0.5", 0x0A000005, 7381}}},
        {"a\\|b|10.0.0.5|80", {{"a|b", "10.0.0.5", 0x0A000005, 80}}},
        {"  \tc\\ am  |  10.0.0.6  |  81 \t", {{"c am", "10.0.0.6", 0x0A000006, 81}}},
        {"cam|10.0.0.5|", {{"cam", "10.0.0.5", 0x0A000005, 7381}}},
        // Escapes resolve after trimming: an escaped blank inside the field's ends survives, one at
        // its end is trimmed and leaves its backslash, which is then literal.
        {"\\ cam|10.0.0.5", {{" cam", "10.0.0.5", 0x0A000005, 7381}}},
        {"cam\\ |10.0.0.5", {{"cam\\", "10.0.0.5", 0x0A000005, 7381}}},
        {"a\\\\|10.0.0.5", {{"a\\", "10.0.0.5", 0x0A000005, 7381}}},
        {"cam|10.0.0.5|80\nx|10.0.0.7\\", {{"cam", "10.0.0.5", 0x0A000005, 80}}},
        {"\n# off|10.0.0.9\r\n\t \r  #also|10.0.0.9\none|10.0.0.1\rtwo|10.0.0.2",
         {{"one", "10.0.0.1", 0x0A000001, 7381}, {"two", "10.0.0.2", 0x0A000002, 7381}}},
        {"gone|nonexistent.invalid\nstays|10.0.0.3", {{"stays", "10.0.0.3", 0x0A000003, 7381}}},
        {"", {}},
        {nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        // Both the empty text and a null pointer give an empty list rather than an error.
        const std::vector<TcpMoniker> monikers = Vrex::Transport::ParseStaticIpConfiguration(c.text);
        ASSERT_EQ(monikers.size(), c.monikers.size());
        for (std::size_t i = 0; i < monikers.size(); ++i) {
            EXPECT_EQ(monikers[i].m_name.GetString(), c.monikers[i].name);
            EXPECT_EQ(monikers[i].m_host.GetString(), c.monikers[i].host);
            EXPECT_EQ(monikers[i].m_ipAddress, c.monikers[i].address);
            EXPECT_EQ(monikers[i].m_port, c.monikers[i].port);
            // m_static is 1 for every moniker that comes from configuration text.
            EXPECT_EQ(monikers[i].m_static, 1);
        }
    }
}

// Any malformed line fails the whole text with code 0x650007; the context names the line, counted
// from 1 over all lines including comments and empty ones, and quotes it trimmed, cut to 40
// characters and followed by " ...".
TEST(StaticIpConfiguration, MalformedLinesFailForTheirLineNumber)
{
    struct Case {
        const char* text;
        const wchar_t* context;
    };
    const Case cases[] = {
        {"x||80", L"static IP configuration (line 1: \"x||80 ...\")"},
        {"|10.0.0.5", L"static IP configuration (line 1: \"|10.0.0.5 ...\")"},
        {"a|10.0.0.5|80|x", L"static IP configuration (line 1: \"a|10.0.0.5|80|x ...\")"},
        // CR and LF each end a line, so CR LF leaves an empty line between.
        {"# cams\r\nok|10.0.0.1\r\n  only-a-name  ", L"static IP configuration (line 5: \"only-a-name ...\")"},
        {"ok|10.0.0.1\n\ncam\\|10.0.0.5", L"static IP configuration (line 3: \"cam\\|10.0.0.5 ...\")"},
        {"n|h|p|0123456789012345678901234567890123456789",
         L"static IP configuration (line 1: \"n|h|p|0123456789012345678901234567890123 ...\")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto error = ModuleErrorOf([&] { Vrex::Transport::ParseStaticIpConfiguration(c.text); });
        EXPECT_EQ(error.first, 0x650007u);
        EXPECT_EQ(error.second, c.context);
    }
}

// Each test gets its own file under the test temp directory; TearDown removes it, and a failed
// remove of a file never written goes unchecked.
class StaticIpConfigurationFile : public ::testing::Test {
protected:
    void TearDown() override { std::remove(m_path.c_str()); }

    void Write(const std::string& content)
    {
        std::ofstream file(m_path, std::ios::binary | std::ios::trunc);
        file << content;
    }

    // Lines of blanks after one camera, to an exact size.
    static std::string PaddedTo(std::size_t size)
    {
        std::string content = "cam|10.0.0.5\n";
        // The first line is 13 bytes, so 10000 gives 9987 spaces on a last line that trims to
        // nothing and adds no camera.
        content.resize(size, ' ');
        return content;
    }

    // Test programs run side by side and thread ids are counted per process: a random part keeps
    // their files apart.
    const std::string m_path = ::testing::TempDir() + "ostrad-static-ip-" +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
                               std::to_string(std::random_device{}()) + ".txt";
};

// 10000 bytes are read and parsed whole; one byte more fails with 0x6500CD and a context naming
// the path.
TEST_F(StaticIpConfigurationFile, IsReadWholeUpToItsSizeLimit)
{
    Write(PaddedTo(10000));
    const std::vector<TcpMoniker> monikers = Vrex::Transport::ReadStaticIpConfigurationFile(m_path.c_str());
    ASSERT_EQ(monikers.size(), 1u);
    EXPECT_STREQ(monikers[0].m_name.GetString(), "cam");

    Write(PaddedTo(10001));
    const auto error = ModuleErrorOf([&] { Vrex::Transport::ReadStaticIpConfigurationFile(m_path.c_str()); });
    EXPECT_EQ(error.first, 0x6500CDu);
    // Widened char by char to compare with the wide error context.
    const std::wstring widePath(m_path.begin(), m_path.end());
    EXPECT_EQ(error.second, L"File \"" + widePath + L"\" is too large");

    // An empty or null path is treated as no file: an empty list and no error.
    EXPECT_TRUE(Vrex::Transport::ReadStaticIpConfigurationFile("").empty());
    EXPECT_TRUE(Vrex::Transport::ReadStaticIpConfigurationFile(nullptr).empty());
}

// A missing file throws StandardError and keeps the list set before, while the attempt is still
// logged once; the manager is never started, yet EnumerateDevices lists the configured camera.
TEST_F(StaticIpConfigurationFile, AFileThatCannotBeReadChangesNothing)
{
    LogCapture log;
    DeviceManager manager(Vrex::Transport::kTransports_TcpOnly);
    manager.SetStaticIpConfiguration("cam|10.0.0.5");
    EXPECT_THROW(manager.SetStaticIpConfigurationFile((m_path + ".missing").c_str()), Universal::StandardError);
    EXPECT_EQ(1u, log.Count(L"Vrex - setting static IP configuration file"));
    std::vector<DeviceMoniker> devices;
    manager.EnumerateDevices(devices);
    EXPECT_EQ(Labels(devices), std::vector<std::string>{"cam"});

    Write("other|10.0.0.6\n");
    manager.SetStaticIpConfigurationFile(m_path.c_str());
    manager.EnumerateDevices(devices);
    EXPECT_EQ(Labels(devices), std::vector<std::string>{"other"});
}

// Lists are applied as wholes: what went is reported before what came, a camera listed twice
// comes once, one that stays is not reported again, and a malformed list changes nothing.
TEST(DeviceManager, StaticCamerasComeAndGoRemovedFirst)
{
    LogCapture log;
    DeviceManagerRecorder recorder;
    DeviceManager manager(Vrex::Transport::kTransports_TcpOnly);
    recorder.Attach(manager);
    manager.Start();
    EXPECT_EQ(1u, log.Count(L"Zero Configuration Service Monitor is running"));

    struct Step {
        const char* configuration;
        std::vector<std::string> events;
        std::vector<std::string> list;
    };
    // Events accumulate in the recorder, so each step's events are appended to expected; step two
    // reports -a before +c, step three lists c twice, adds no event for it and removes b, and the
    // empty text removes c.
    const Step steps[] = {
        {"a|10.0.0.1\nb|10.0.0.2", {"+a", "+b"}, {"a", "b"}},
        {"b|10.0.0.2\nc|10.0.0.3", {"-a", "+c"}, {"b", "c"}},
        {"c|10.0.0.3\nc|10.0.0.3", {"-b"}, {"c"}},
        {"", {"-c"}, {}},
    };
    std::vector<std::string> expected;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.configuration);
        manager.SetStaticIpConfiguration(step.configuration);
        expected.insert(expected.end(), step.events.begin(), step.events.end());
        // Events are read without waiting: the reports for a static list have arrived by the time
        // SetStaticIpConfiguration returns.
        EXPECT_EQ(recorder.Events(), expected);
        std::vector<DeviceMoniker> devices;
        manager.EnumerateDevices(devices);
        EXPECT_EQ(Labels(devices), step.list);
    }
    EXPECT_EQ(4u, log.Count(L"Vrex - setting static IP configuration"));

    manager.SetStaticIpConfiguration("d|10.0.0.4");
    // The second line has an empty host, so the whole text is rejected: d stays listed and no
    // event follows +d, neither for e nor for d again.
    EXPECT_EQ(0x650007u, ModuleErrorOf([&] { manager.SetStaticIpConfiguration("d|10.0.0.4\ne|"); }).first);
    std::vector<DeviceMoniker> devices;
    manager.EnumerateDevices(devices);
    EXPECT_EQ(Labels(devices), std::vector<std::string>{"d"});
    EXPECT_EQ(recorder.Events().back(), "+d");
}

TEST(DeviceManager, UnknownTransportSelectionEnablesNothing)
{
    LogCapture log;
    DeviceManagerRecorder recorder;
    // 3 is passed as an unknown selection: the constructor logs it, and Start then succeeds while
    // starting no monitor, so nothing is listed or reported.
    DeviceManager manager(3);
    EXPECT_EQ(1u, log.Count(L"DeviceManager cannot handled Transport layer selection!"));
    recorder.Attach(manager);
    manager.Start();
    std::vector<DeviceMoniker> devices;
    manager.EnumerateDevices(devices);
    EXPECT_TRUE(devices.empty());
    manager.Stop();
    EXPECT_EQ(0u, log.Count(L"Zero Configuration Service Monitor is starting"));
    EXPECT_TRUE(recorder.Events().empty());
}

TEST(DeviceManager, StartWithoutCallbackThrowsAndStartsNothing)
{
    LogCapture log;
    DeviceManagerRecorder recorder;
    DeviceManager manager(Vrex::Transport::kTransports_UsbAndTcp);
    // Start fails with 0x650066 when no callback has been set.
    const auto unset = ModuleErrorOf([&] { manager.Start(); });
    EXPECT_EQ(unset.first, 0x650066u);
    EXPECT_EQ(unset.second, L"Vrex device manager: notify callback not set.");

    // An empty callback clears the one set before.
    recorder.Attach(manager);
    // A function object with null object and null member counts as no callback, so setting it
    // replaces the recorder and Start fails again.
    Universal::MemberFunctionObject2<DeviceManagerRecorder, void, DeviceManager::EnumNotify, const DeviceMoniker*>
        empty(nullptr, nullptr);
    manager.SetNotifyCallback(&empty);
    EXPECT_EQ(0x650066u, ModuleErrorOf([&] { manager.Start(); }).first);
    EXPECT_EQ(0u, log.Count(L"Zero Configuration Service Monitor is starting"));
}

// Whatever the client's callback throws is logged and swallowed; the rest of the list is still
// reported, and the call that caused the reports succeeds.
TEST(DeviceManager, ExceptionsFromTheCallbackAreLoggedAndGoNoFurther)
{
    LogCapture log;
    DeviceManagerRecorder recorder;
    DeviceManager manager(Vrex::Transport::kTransports_TcpOnly);
    // Three labels throw three kinds: a ModuleError, a std::exception and an int that is no
    // exception class; the recorder records each event before calling this, so thrown labels are
    // still listed.
    recorder.m_throwFor = [](const std::string& label) {
        if (label == "module")
            throw Universal::ModuleError(Universal::kErrorNotFound);
        if (label == "standard")
            throw std::runtime_error("client failure");
        if (label == "other")
            throw 7;
    };
    recorder.Attach(manager);
    // The manager is not started: setting the list alone reports through the callback, and the
    // call returns normally despite three throws.
    EXPECT_NO_THROW(manager.SetStaticIpConfiguration("module|10.0.0.1\nstandard|10.0.0.2\nother|10.0.0.3\nlast|10.0.0.4"));
    EXPECT_EQ(recorder.Events(), (std::vector<std::string>{"+module", "+standard", "+other", "+last"}));
    EXPECT_EQ(3u, log.Count(kCallbackThrew));
    // The ModuleError's message and the runtime_error's text are logged too; the int leaves only
    // the generic line.
    EXPECT_EQ(1u, log.Count(L"The name, item, or resource is not found."));
    EXPECT_EQ(1u, log.Count(L"client failure"));
}

TEST(DeviceManager, CreatesTheDeviceOfTheMonikersTransport)
{
    DeviceMoniker usb;
    usb.m_type = Vrex::Transport::kDeviceType_Usb;
    // CreateDevice picks the class from m_type: the result is a UsbDevice, and it comes back not
    // open.
    usb.m_usb.m_devicePath = "\\\\?\\usb#none";
    std::unique_ptr<Vrex::Transport::DeviceInterface> usbDevice(DeviceManager::CreateDevice(usb));
    EXPECT_NE(dynamic_cast<Vrex::Transport::UsbDevice*>(usbDevice.get()), nullptr);
    EXPECT_FALSE(usbDevice->IsOpen());

    DeviceMoniker unknown;
    unknown.m_type = 3;
    const auto error = ModuleErrorOf([&] { delete DeviceManager::CreateDevice(unknown); });
    EXPECT_EQ(error.first, 0x650002u);
    EXPECT_EQ(error.second, L"Vrex device manager: cannot create device of unknown type.");
}

// A camera configured by address appears, its device reaches the camera, and it disappears when
// the configuration drops it.
TEST(DeviceManager, ConfiguredTcpCameraAppearsConnectsAndDisappears)
{
    Simulator::CameraSimulator camera;
    // Port 0 lets the simulator pick a free port; the one it returns goes into the configuration
    // line.
    const std::uint16_t port = camera.ListenTcp("127.0.0.1", 0);
    DeviceManagerRecorder recorder;
    DeviceManager manager(Vrex::Transport::kTransports_UsbAndTcp);
    recorder.Attach(manager);

    const std::string configuration = "Bench camera|127.0.0.1|" + std::to_string(port);
    manager.SetStaticIpConfiguration(configuration.c_str());
    ASSERT_EQ(recorder.Events(), std::vector<std::string>{"+Bench camera"});
    const DeviceMoniker found = recorder.MonikerOf("Bench camera");
    EXPECT_EQ(found.m_tcp.m_port, port);

    std::unique_ptr<Vrex::Transport::DeviceInterface> device(DeviceManager::CreateDevice(found));
    ASSERT_NE(dynamic_cast<Vrex::Transport::TcpDevice*>(device.get()), nullptr);
    // Open on the device and on the pipe returns 0 on success.
    ASSERT_EQ(0u, device->Open());
    std::unique_ptr<Vrex::Transport::PipeInterface> pipe(device->CreatePipe(Vrex::Transport::kDefaultPipeId));
    EXPECT_EQ(0u, pipe->Open());
    pipe->Close();
    pipe.reset();
    device->Close();

    // Dropping the camera from the text reports it removed under the same label.
    manager.SetStaticIpConfiguration("");
    EXPECT_EQ(recorder.Events(), (std::vector<std::string>{"+Bench camera", "-Bench camera"}));
    camera.Stop();
}

} // namespace
} // namespace Test
} // namespace Quon
