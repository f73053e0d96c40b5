// The device-control agent end to end against the simulated camera, over loopback TCP and the
// virtual USB bus: the camera's properties described field for field and announced once, a set
// value coming back as a state notification (also when the camera answers late, refuses or
// clamps it, or only answers the host's requests), properties added, changed and removed at run
// time, a connection the camera closes coming back with its properties announced again, the
// camera's refusals of the channel out of Start, a malformed reply skipped, a message that breaks
// the stream of messages costing the connection (opened again less and less often while the camera
// keeps breaking it), a descriptor too large to keep refused, the 5 s wait and its lines, and
// requests refused and the model not read while the agent is stopped or its channel reopens. The
// simulator speaks the protocol from its own reading of the layouts, so the agent's readers are
// checked against an independent writer.

#include "MessageTestSupport.h"
#include "QuonPlatformSha256.h"
#include "QuonUniversalFunctionPtr.h"
#include "QuonUniversalModuleError.h"
#include "SimulatedCameraLink.h"
#include "VrexDeviceControlAgent.h"
#include "VrexDeviceControlMessages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace Quon {
namespace Test {
namespace {

namespace DC = Vrex::DeviceControl;
using Simulator::SimulatedProperty;
using Simulator::TypedValue;
using Vrex::DeviceControlAgent;
using Ids = std::vector<std::uint32_t>;

const std::string kAuthCode = "open sesame";
const std::uint8_t kOpenRequest = 0;

// The notifications the agent hands its receiver, in order, as "added 1,2" and so on.
class NotificationRecorder {
public:
    void OnNotify(DeviceControlAgent::EnumPropertyNotify kind, const std::vector<unsigned int>& ids)
    {
        static const char* const names[] = {"", "added", "removed", "descriptor", "state"};
        std::string event = kind <= 4 ? names[kind] : "unknown";
        for (std::size_t i = 0; i < ids.size(); ++i)
            event += (i == 0 ? " " : ",") + std::to_string(ids[i]);
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_events.push_back(event);
            ++m_calls;
        }
        m_changed.notify_all();
        if (m_throw)
            throw std::runtime_error("receiver failed");
    }

    std::vector<std::string> Events() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    void Clear()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_events.clear();
    }
    bool WaitForEvent(const std::string& event, std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, timeout,
                                  [&] { return std::find(m_events.begin(), m_events.end(), event) != m_events.end(); });
    }
    // Waits until `event` has come `count` times (or more).
    bool WaitForCount(const std::string& event, std::size_t count,
                      std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return CountLocked(event) >= count; });
    }
    std::size_t Count(const std::string& event) const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return CountLocked(event);
    }
    std::size_t Calls() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }
    void ThrowOnEveryCall() { m_throw = true; }

    DeviceControlAgent::NotifyReceiver Receiver() { return {this, &NotificationRecorder::OnNotify}; }

private:
    std::size_t CountLocked(const std::string& event) const
    {
        return static_cast<std::size_t>(std::count(m_events.begin(), m_events.end(), event));
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_events;
    std::size_t m_calls = 0;
    bool m_throw = false;
};

std::string Joined(const std::string& kind, const Ids& ids)
{
    std::string event = kind;
    for (std::size_t i = 0; i < ids.size(); ++i)
        event += (i == 0 ? " " : ",") + std::to_string(ids[i]);
    return event;
}

Ids IdsOf(const std::vector<SimulatedProperty>& properties)
{
    Ids ids;
    for (const SimulatedProperty& property : properties)
        ids.push_back(property.id);
    return ids;
}

// The library's value for a value the camera holds: no bytes leave the value of type 0.
Vrex::Value ValueOf(const TypedValue& value)
{
    if (value.bytes.empty())
        return Vrex::Value(0);
    return Vrex::Value(value.type, value.bytes.data(), value.bytes.size());
}

DC::ValueEntry EntryOf(const Simulator::ValueEntry& entry)
{
    DC::ValueEntry converted;
    converted.value = ValueOf(entry.value);
    converted.text = entry.text;
    converted.extra = entry.extraWord.value_or(0);
    return converted;
}

// The property as the agent must hold it after reading what the camera sent for `expected`.
void ExpectProperty(const SimulatedProperty& expected, const DC::Property& property)
{
    SCOPED_TRACE(testing::Message() << "property 0x" << std::hex << expected.id);
    EXPECT_EQ(expected.id, property.id);
    EXPECT_EQ(expected.type, property.type);

    const DC::PropertyDescriptor& descriptor = property.descriptor;
    EXPECT_EQ(expected.type, descriptor.type);
    EXPECT_EQ(expected.descriptorFlags, descriptor.flags);
    EXPECT_EQ(expected.displayIndex != 0 ? expected.displayIndex : expected.id, descriptor.displayIndex);
    EXPECT_EQ(expected.userLevel, descriptor.userLevel);
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(expected.texts[i], descriptor.texts[i]) << "text " << i;
    ASSERT_EQ(expected.attributes.size(), descriptor.attributes.size());
    std::vector<DC::ValueEntry> valueList;
    for (std::size_t i = 0; i < expected.attributes.size(); ++i) {
        const Simulator::PropertyAttribute& attribute = expected.attributes[i];
        EXPECT_EQ(attribute.kind, descriptor.attributes[i].kind) << "attribute " << i;
        EXPECT_EQ(EntryOf(attribute.entry), descriptor.attributes[i].value) << "attribute " << i;
        if (attribute.kind == Simulator::kAttribute_ListEntry && attribute.entry.value.type == expected.type)
            valueList.push_back(EntryOf(attribute.entry));
    }
    EXPECT_EQ(valueList, descriptor.valueList);
    const struct {
        std::uint8_t kind;
        const DC::ValueEntry& held;
    } slots[] = {{Simulator::kAttribute_Default, descriptor.defaultValue},
                 {Simulator::kAttribute_Minimum, descriptor.minimum},
                 {Simulator::kAttribute_Maximum, descriptor.maximum}};
    for (const auto& slot : slots) {
        const Simulator::ValueEntry* entry = expected.FindAttribute(slot.kind);
        EXPECT_EQ(entry != nullptr ? EntryOf(*entry) : DC::ValueEntry(), slot.held) << "attribute kind " << +slot.kind;
    }

    const DC::PropertyState& state = property.state;
    EXPECT_EQ(expected.id, state.id);
    EXPECT_EQ(expected.type, state.type);
    EXPECT_EQ(expected.stateFlags, state.flags);
    Vrex::Value value = ValueOf(expected.value.value);
    if ((expected.stateFlags & Simulator::kStateFlag_NotValid) != 0)
        value.SetFlag(1);
    EXPECT_EQ(value, state.value.value);
    EXPECT_EQ(expected.value.text, state.value.text);
}

// A simulated camera, the host's link to it and a device-control agent on that link.
class AgentFixture {
public:
    explicit AgentFixture(const Simulator::SimulatorConfig& config, EnumLinkKind kind = kLink_Tcp,
                          const std::string& authCode = kAuthCode)
        : m_link(config, kind)
    {
        if (!m_link.Connect())
            throw std::runtime_error("the link to the simulated camera did not come up");
        m_agent.reset(new DeviceControlAgent(m_link.Transport()));
        m_agent->SetAuthDigest(Platform::Sha256::Hash(authCode));
        m_agent->SetNotifyReceiver(m_notifications.Receiver());
    }
    ~AgentFixture()
    {
        // The agent goes before the link it uses.
        m_agent.reset();
    }

    SimulatedCameraLink& Link() { return m_link; }
    Simulator::CameraSimulator& Camera() { return m_link.Camera(); }
    DeviceControlAgent& Agent() { return *m_agent; }
    NotificationRecorder& Notifications() { return m_notifications; }

    std::size_t MessagesSeen(std::uint8_t messageType)
    {
        return m_link.Camera().Record().MessagesOf(Vrex::kMessageClass_DeviceControl, messageType).size();
    }

    // Writes 5 to an integer property whose next state request the camera answers with `reply`.
    bool WriteAnsweredOnceWith(std::uint32_t propertyId, const std::vector<std::uint8_t>& reply)
    {
        m_link.Camera().SetMessageBehaviour(2, 0, Vrex::kMessageClass_DeviceControl, DC::kDeviceControl_GetPropState,
                                            Simulator::MessageBehaviour::RawReply(reply, 1));
        const std::int32_t value = 5;
        return m_agent->SetPropertyValue(propertyId, Vrex::Value(5, &value, sizeof(value)));
    }

    // Triggers a capture and waits until the camera has seen one command in all: the connection
    // carries the agent's requests again.
    bool FirstCaptureReachesTheCamera()
    {
        m_agent->TriggerCapture();
        return m_link.Camera().WaitFor(
            [](const Simulator::ActivityRecord& record) {
                return record.MessagesOf(Vrex::kMessageClass_DeviceControl, DC::kDeviceControl_ExecuteCmd).size() == 1;
            },
            std::chrono::seconds(20));
    }

private:
    SimulatedCameraLink m_link;
    NotificationRecorder m_notifications;
    std::unique_ptr<DeviceControlAgent> m_agent;
};

Simulator::SimulatorConfig CameraConfig(std::vector<SimulatedProperty> properties = Simulator::DefaultProperties())
{
    Simulator::SimulatorConfig config;
    config.authCode = kAuthCode;
    config.properties = std::move(properties);
    return config;
}

SimulatedProperty IntProperty(std::uint32_t id, std::int32_t value, const std::string& name)
{
    SimulatedProperty property;
    property.id = id;
    property.type = Simulator::kValueType_Int32;
    property.texts = {name, "t1 " + name, "Group", "unit", "About " + name};
    property.value.value = TypedValue::Int32(value);
    return property;
}

// The ids of the errors an agent posts to its error callback.
class ErrorRecorder {
public:
    void OnError(const Universal::UniversalError& error)
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_ids.push_back(error.GetId());
        }
        m_posted.notify_all();
    }
    std::vector<std::uint32_t> Ids() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_ids;
    }
    // The ids once at least `count` errors have come (or what came within 20 s).
    std::vector<std::uint32_t> WaitForIds(std::size_t count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_posted.wait_for(lock, std::chrono::seconds(20), [&] { return m_ids.size() >= count; });
        return m_ids;
    }
    Universal::ErrorDispatcher::ErrorHandler Handler() { return {this, &ErrorRecorder::OnError}; }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_posted;
    std::vector<std::uint32_t> m_ids;
};

// Waits up to 20 s until `condition` holds.
bool Eventually(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Waits until `count` lines (or more) contain `part`.
bool WaitForCount(const LogCapture& log, const std::wstring& part, std::size_t count)
{
    return Eventually([&] { return log.Count(part) >= count; });
}

std::uint32_t StartErrorCode(DeviceControlAgent& agent)
{
    try {
        agent.Start();
    } catch (const Universal::ModuleError& error) {
        return error.GetCode();
    }
    return 0;
}

const std::uint32_t kNotConnected = 0x650070;

// The module error a request throws; 0 when it throws none.
std::uint32_t RequestErrorCode(const std::function<void()>& request)
{
    try {
        request();
    } catch (const Universal::ModuleError& error) {
        return error.GetCode();
    }
    return 0;
}

// End to end over each kind of link ----------------------------------------------------------------

class DeviceControlAgentLinkTest : public ::testing::TestWithParam<EnumLinkKind> {
protected:
    LogCapture m_log;
};

TEST_P(DeviceControlAgentLinkTest, EveryPropertyIsDescribedAndAnnouncedOnce)
{
    const std::vector<SimulatedProperty> table = Simulator::DefaultProperties();
    AgentFixture fixture(CameraConfig(table), GetParam());
    const auto started = std::chrono::steady_clock::now();
    fixture.Agent().Start();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << "Start waited out its time";

    ASSERT_TRUE(fixture.Notifications().WaitForEvent(Joined("added", IdsOf(table))));
    EXPECT_EQ(IdsOf(table), fixture.Agent().GetPropertyIds());
    for (const SimulatedProperty& expected : table) {
        DC::Property property;
        ASSERT_TRUE(fixture.Agent().GetProperty(expected.id, property));
        ExpectProperty(expected, property);
    }
    // Stopping raises nothing more: the only notification was the one added.
    fixture.Agent().Stop();
    EXPECT_EQ(std::vector<std::string>{Joined("added", IdsOf(table))}, fixture.Notifications().Events());
    EXPECT_TRUE(fixture.Camera().Record().faults.empty());
    EXPECT_EQ(0u, m_log.Count(L"Vrex ch2 timeout"));
}

TEST_P(DeviceControlAgentLinkTest, SetValueComesBackAsStateNotification)
{
    AgentFixture fixture(CameraConfig(), GetParam());
    fixture.Agent().Start();
    const std::uint32_t id = Simulator::kProperty_FocusPosition;
    const std::int32_t focus = -1234;
    ASSERT_TRUE(fixture.Agent().SetPropertyValue(id, Vrex::Value(5, &focus, sizeof(focus))));

    ASSERT_TRUE(fixture.Notifications().WaitForEvent(Joined("state", {id})));
    DC::PropertyState state;
    ASSERT_TRUE(fixture.Agent().GetPropertyState(id, state));
    EXPECT_EQ(Vrex::Value(5, &focus, sizeof(focus)), state.value.value);
    EXPECT_EQ(TypedValue::Int32(focus), fixture.Camera().DeviceControl().FindProperty(id)->value.value);
    EXPECT_TRUE(fixture.Camera().Record().faults.empty());
}

TEST_P(DeviceControlAgentLinkTest, ValueReadAfterItsChangeIsTheOneJustSet)
{
    // The camera announces a written value at once but answers the state request that follows
    // every write late, so that the answer to one write arrives after the next write was sent.
    AgentFixture fixture(CameraConfig({IntProperty(31, 0, "One")}), GetParam());
    fixture.Agent().Start();
    ASSERT_TRUE(fixture.Notifications().WaitForEvent("added 31"));
    fixture.Camera().SetMessageBehaviour(2, 0, 0x66, DC::kDeviceControl_GetPropState,
                                         Simulator::MessageBehaviour::Delayed(std::chrono::milliseconds(10)));
    std::vector<std::int32_t> mismatches;
    for (std::int32_t value = 1; value <= 100; ++value) {
        const std::size_t changes = fixture.Notifications().Count("state 31");
        ASSERT_TRUE(fixture.Agent().SetPropertyValue(31, Vrex::Value(5, &value, sizeof(value))));
        ASSERT_TRUE(fixture.Notifications().WaitForCount("state 31", changes + 1)) << value;
        DC::PropertyState state;
        ASSERT_TRUE(fixture.Agent().GetPropertyState(31, state));
        if (state.value.value != Vrex::Value(5, &value, sizeof(value)))
            mismatches.push_back(value);
    }
    EXPECT_TRUE(mismatches.empty()) << mismatches.size() << " read-backs showed another value than the one set, "
                                    << "the first after setting " << (mismatches.empty() ? 0 : mismatches[0]);
}

TEST_P(DeviceControlAgentLinkTest, RefusedOrClampedWriteIsAnnouncedByACameraThatOnlyAnswersRequests)
{
    // The camera does not announce a write to its writer: the host learns what it took only from
    // the answer to the state request that follows every write. The first write is taken, the
    // second is outside the range: refused (the answer keeps the value) or clamped (the answer
    // holds the bound). Each write's change comes, the second within about a second.
    const struct {
        const char* what;
        bool clamp;
        std::int32_t kept;
    } cases[] = {{"refused", false, 5}, {"clamped", true, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SimulatedProperty property = IntProperty(31, 0, "Ranged");
        property.attributes = {{Simulator::kAttribute_Minimum, {TypedValue::Int32(0), "", std::nullopt}},
                               {Simulator::kAttribute_Maximum, {TypedValue::Int32(10), "", std::nullopt}}};
        AgentFixture fixture(CameraConfig({property}), GetParam());
        Simulator::DeviceControlService::WriteHandling handling;
        handling.announceToWriter = false;
        handling.clampToRange = c.clamp;
        fixture.Camera().DeviceControl().SetWriteHandling(handling);
        fixture.Agent().Start();
        ASSERT_TRUE(fixture.Notifications().WaitForEvent("added 31"));
        for (const std::int32_t value : {5, 20}) {
            const std::size_t changes = fixture.Notifications().Count("state 31");
            ASSERT_TRUE(fixture.Agent().SetPropertyValue(31, Vrex::Value(5, &value, sizeof(value))));
            ASSERT_TRUE(fixture.Notifications().WaitForCount("state 31", changes + 1, std::chrono::seconds(5)))
                << "no change for the write of " << value;
        }
        DC::PropertyState state;
        ASSERT_TRUE(fixture.Agent().GetPropertyState(31, state));
        EXPECT_EQ(Vrex::Value(5, &c.kept, sizeof(c.kept)), state.value.value);
    }
}

TEST_P(DeviceControlAgentLinkTest, ConnectionClosedByTheCameraComesBackWithItsPropertiesAddedAgain)
{
    const std::vector<SimulatedProperty> table = {IntProperty(11, 1, "One"), IntProperty(12, 2, "Two")};
    AgentFixture fixture(CameraConfig(table), GetParam());
    fixture.Agent().Start();
    ASSERT_TRUE(fixture.Notifications().WaitForEvent("added 11,12"));
    fixture.Notifications().Clear();
    ASSERT_EQ(1u, fixture.MessagesSeen(DC::kDeviceControl_GetPropList));

    ASSERT_TRUE(fixture.Camera().SendCloseRequest(fixture.Link().ConnectionId(), 2, 0));
    // The agent opens the channel again on its own, asks for the list again, and announces the
    // properties again once they are all described, in one notification as during Start.
    ASSERT_TRUE(fixture.Notifications().WaitForEvent("added 11,12"));
    EXPECT_EQ(2u, fixture.MessagesSeen(DC::kDeviceControl_GetPropList));
    EXPECT_EQ((Ids{11, 12}), fixture.Agent().GetPropertyIds());
    EXPECT_EQ(1u, fixture.Notifications().Events().size());
}

TEST_P(DeviceControlAgentLinkTest, PropertiesAddedChangedAndRemovedAtRunTime)
{
    AgentFixture fixture(CameraConfig({IntProperty(21, 1, "One"), IntProperty(22, 2, "Two")}), GetParam());
    fixture.Agent().Start();
    ASSERT_TRUE(fixture.Notifications().WaitForEvent("added 21,22"));

    Simulator::DeviceControlService& camera = fixture.Camera().DeviceControl();
    camera.AddProperty(IntProperty(23, 3, "Three"));
    ASSERT_TRUE(fixture.Notifications().WaitForEvent("added 23"));
    EXPECT_EQ((Ids{21, 22, 23}), fixture.Agent().GetPropertyIds());

    SimulatedProperty changed = IntProperty(22, 2, "Two renamed");
    ASSERT_TRUE(camera.UpdateProperty(changed));
    ASSERT_TRUE(fixture.Notifications().WaitForEvent("descriptor 22"));
    EXPECT_EQ("Two renamed", fixture.Agent().GetPropertyName(22));
    changed.value.value = TypedValue::Int32(-2);
    ASSERT_TRUE(camera.UpdateProperty(changed));
    ASSERT_TRUE(fixture.Notifications().WaitForEvent("state 22"));

    ASSERT_TRUE(camera.RemoveProperty(21));
    ASSERT_TRUE(fixture.Notifications().WaitForEvent("removed 21"));
    EXPECT_EQ((Ids{22, 23}), fixture.Agent().GetPropertyIds());
    EXPECT_EQ((std::vector<std::string>{"added 21,22", "added 23", "descriptor 22", "state 22", "removed 21"}),
              fixture.Notifications().Events());
    EXPECT_TRUE(fixture.Camera().Record().faults.empty());
}

TEST_P(DeviceControlAgentLinkTest, DescriptorLargerThanOneReadArrivesWhole)
{
    // Larger than the buffer the agent keeps between replies, so that it reads this one into a
    // buffer of its own.
    SimulatedProperty large = IntProperty(51, 7, "Large");
    large.texts[Simulator::kText_Description] = std::string(65500, 'd');
    large.texts[Simulator::kText_Unit] = std::string(300, 'u');
    AgentFixture fixture(CameraConfig({IntProperty(50, 1, "Small"), large}), GetParam());
    fixture.Agent().Start();
    ASSERT_TRUE(fixture.Notifications().WaitForEvent("added 50,51"));
    DC::Property property;
    ASSERT_TRUE(fixture.Agent().GetProperty(51, property));
    ExpectProperty(large, property);
    EXPECT_TRUE(fixture.Camera().Record().faults.empty());
}

#ifdef _WIN32
INSTANTIATE_TEST_SUITE_P(Tcp, DeviceControlAgentLinkTest, ::testing::Values(kLink_Tcp));
#else
INSTANTIATE_TEST_SUITE_P(TcpAndUsb, DeviceControlAgentLinkTest, ::testing::Values(kLink_Tcp, kLink_Usb),
                         [](const testing::TestParamInfo<EnumLinkKind>& info) {
                             return info.param == kLink_Tcp ? "Tcp" : "Usb";
                         });
#endif

// Over TCP ------------------------------------------------------------------------------------------

class DeviceControlAgentTest : public ::testing::Test {
protected:
    LogCapture m_log;
};

TEST_F(DeviceControlAgentTest, CameraRefusingTheChannelFailsStartWithItsReason)
{
    struct Case {
        const char* name;
        std::string hostCode;
        bool connectionLimit;
        std::uint32_t code;
    };
    const Case cases[] = {
        {"wrong authentication code", "open says me", false, kCameraRefusal_AuthenticationCode},
        {"connection limit", kAuthCode, true, kCameraRefusal_ConnectionLimit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AgentFixture fixture(CameraConfig(), kLink_Tcp, c.hostCode);
        if (c.connectionLimit)
            fixture.Camera().SetChannelBehaviour(2, 0, Simulator::ChannelBehaviour::Refuse(5));
        EXPECT_EQ(c.code, StartErrorCode(fixture.Agent()));
        // Left stopped: nothing known, so nothing read, and requests refused.
        EXPECT_EQ(kNotConnected, RequestErrorCode([&] { fixture.Agent().GetPropertyIds(); }));
        EXPECT_EQ(kNotConnected, RequestErrorCode([&] { fixture.Agent().TriggerCapture(); }));
        EXPECT_EQ(0u, fixture.MessagesSeen(DC::kDeviceControl_ExecuteCmd));
    }
}

TEST_F(DeviceControlAgentTest, RequestsWhileStoppedFailAndReachNothing)
{
    AgentFixture fixture(CameraConfig());
    const auto expectRefused = [&] {
        EXPECT_EQ(kNotConnected, RequestErrorCode([&] { fixture.Agent().TriggerCapture(); }));
        EXPECT_EQ(kNotConnected, RequestErrorCode([&] { fixture.Agent().ExecuteCommand(2, 0, 1); }));
        EXPECT_EQ(kNotConnected, RequestErrorCode([&] { fixture.Agent().RefreshProperty(DC::kAllProperties); }));
        EXPECT_EQ(kNotConnected, RequestErrorCode([&] { fixture.Agent().RestoreProperty(DC::kAllProperties); }));
    };
    {
        SCOPED_TRACE("before Start");
        expectRefused();
    }
    EXPECT_FALSE(fixture.Agent().RefreshProperty(Simulator::kProperty_Sharpness)) << "unknown before Start";
    // One line for the capture, one for the other command.
    EXPECT_EQ(2u, m_log.Count(L"Error: ExecuteCmd not sent. - (101#112) General error: The resource is not "
                              L"connected. - Vrex ch2 device control is not connected to the camera."));

    fixture.Agent().Start();
    fixture.Agent().Stop();
    {
        SCOPED_TRACE("after Stop");
        expectRefused();
    }
    EXPECT_EQ(0u, fixture.MessagesSeen(DC::kDeviceControl_ExecuteCmd));
    EXPECT_EQ(0u, fixture.MessagesSeen(DC::kDeviceControl_RefreshProp));
    EXPECT_EQ(0u, fixture.MessagesSeen(DC::kDeviceControl_RestorePropValue));
}

// Between a connection that the camera closed and its reopen, the send thread runs but the channel
// is not open: a request then fails at once instead of waiting in the queue for a connection that
// may never come, and the next connection does not send it.
TEST_F(DeviceControlAgentTest, RequestsWhileTheChannelReopensFailAndReachNothing)
{
    AgentFixture fixture(CameraConfig({IntProperty(41, 1, "One")}));
    fixture.Agent().Start();
    ASSERT_TRUE(fixture.Notifications().WaitForEvent("added 41"));
    const auto opens = [&] { return fixture.Camera().Record().PacketsOfType(kOpenRequest, 2, 0).size(); };
    const std::size_t opened = opens();
    // The reopen takes the channel two unanswered attempts of a second each.
    fixture.Camera().SetChannelBehaviour(2, 0, Simulator::ChannelBehaviour::Silent(2));
    fixture.Notifications().Clear();
    ASSERT_TRUE(fixture.Camera().SendCloseRequest(fixture.Link().ConnectionId(), 2, 0));
    ASSERT_TRUE(Eventually([&] { return opens() > opened; })) << "no reopen";
    EXPECT_EQ(kNotConnected, RequestErrorCode([&] { fixture.Agent().TriggerCapture(); }));
    EXPECT_EQ(kNotConnected, RequestErrorCode([&] { fixture.Agent().RefreshProperty(DC::kAllProperties); }));

    ASSERT_TRUE(fixture.Notifications().WaitForEvent("added 41")) << "the channel did not come back";
    // The camera handles a connection's messages in order: what was queued before its first
    // requests would have come before the replies that completed the property.
    EXPECT_EQ(0u, fixture.MessagesSeen(DC::kDeviceControl_ExecuteCmd));
    EXPECT_EQ(0u, fixture.MessagesSeen(DC::kDeviceControl_RefreshProp));
    EXPECT_TRUE(fixture.FirstCaptureReachesTheCamera());
}

TEST_F(DeviceControlAgentTest, CommandsAndRefreshesReachTheCamera)
{
    AgentFixture fixture(CameraConfig());
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::vector<std::uint32_t>> commands;
    fixture.Camera().DeviceControl().SetCommandHandler(
        [&](const Simulator::MessageEndpoint&, std::uint32_t command, std::uint32_t first, std::uint32_t second) {
            const std::lock_guard<std::mutex> lock(mutex);
            commands.push_back({command, first, second});
            arrived.notify_all();
        });
    fixture.Agent().Start();
    fixture.Agent().TriggerCapture();
    fixture.Agent().ExecuteCommand(2, 0, 0xBEEF);
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(arrived.wait_for(lock, std::chrono::seconds(20), [&] { return commands.size() == 2; }));
        EXPECT_EQ((std::vector<std::vector<std::uint32_t>>{{1, 0, 0}, {2, 0, 0xBEEF}}), commands);
    }
    EXPECT_TRUE(fixture.Agent().RefreshProperty(Simulator::kProperty_Sharpness));
    EXPECT_FALSE(fixture.Agent().RefreshProperty(0x7777));
    EXPECT_TRUE(fixture.Agent().RestoreProperty(DC::kAllProperties));
    EXPECT_TRUE(fixture.Camera().WaitFor(
        [](const Simulator::ActivityRecord& record) {
            return record.MessagesOf(0x66, DC::kDeviceControl_RefreshProp).size() == 1 &&
                   record.MessagesOf(0x66, DC::kDeviceControl_RestorePropValue).size() == 1;
        },
        std::chrono::seconds(20)));
}

TEST_F(DeviceControlAgentTest, DescriptorTooLargeToKeepIsRefusedAndTheSessionGoesOn)
{
    AgentFixture fixture(CameraConfig({IntProperty(21, 1, "One")}));
    fixture.Agent().Start();
    ASSERT_TRUE(fixture.Notifications().WaitForEvent("added 21"));

    // 40,000 values offered: under half a megabyte on the wire, several megabytes parsed.
    SimulatedProperty large = IntProperty(22, 2, "");
    large.texts = {};
    for (std::int32_t i = 0; i < 40000; ++i)
        large.attributes.push_back({Simulator::kAttribute_ListEntry, {TypedValue::Int32(i), "", std::nullopt}});
    fixture.Camera().DeviceControl().AddProperty(large);
    ASSERT_TRUE(m_log.WaitFor(L"Vrex ch2 property descriptor (id=22) refused: it takes "));

    // The session goes on without it.
    const std::int32_t value = 5;
    ASSERT_TRUE(fixture.Agent().SetPropertyValue(21, Vrex::Value(5, &value, sizeof(value))));
    ASSERT_TRUE(fixture.Notifications().WaitForEvent("state 21"));
    EXPECT_EQ(Ids{21}, fixture.Agent().GetPropertyIds());
    EXPECT_EQ((std::vector<std::string>{"added 21", "state 21"}), fixture.Notifications().Events());
}

TEST_F(DeviceControlAgentTest, StartOnARunningAgentReturnsWithoutTouchingTheChannel)
{
    AgentFixture fixture(CameraConfig());
    fixture.Agent().Start();
    const auto opens = [&] { return fixture.Camera().Record().PacketsOfType(kOpenRequest, 2, 0).size(); };
    // One open to learn that the camera accepts the channel, one by the send thread.
    EXPECT_EQ(2u, opens());
    fixture.Agent().Start();
    EXPECT_EQ(2u, opens());
    EXPECT_EQ(1u, fixture.MessagesSeen(DC::kDeviceControl_GetPropList));
}

TEST_F(DeviceControlAgentTest, MalformedReplyIsSkippedAndTheSessionGoesOn)
{
    // Each answers the state request that follows a write; the camera's own announcement of the
    // new state comes first, well formed.
    MessageBytes state;
    state.CommonHeader(0x66, 0x84, 32, 34).U32(31).U32(0).U16(2).U8(5).U8(0).U32(0).U16(7);
    MessageBytes error;
    error.CommonHeader(0x01, 0xFF, 28, 30).U32(0x66000001).U8(0x66).U8(0x04).U16(0).U16(9).U16(28).U16(0);
    // A list of more properties than a camera may have: refused, and the properties known stay.
    MessageBytes list;
    list.CommonHeader(0x66, 0x82, 20, 20 + 4 * 10001).U32(10001);
    for (std::uint32_t id = 1; id <= 10001; ++id)
        list.U32(id);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> reply;
        const wchar_t* line;
        std::uint32_t errorId;
    };
    const Case cases[] = {
        {"a state whose value is too short for its type", state.Bytes(), L"valueSize (2) is invalid.", 3},
        {"an error message whose text runs past its end", error.Bytes(), L"errorStringSize (9) is too large.", 3},
        {"a list of 10001 properties", list.Bytes(), L"propertyCount (10001) is above the limit of 10000 properties.",
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_log.Clear();
        AgentFixture fixture(CameraConfig({IntProperty(31, 1, "One")}));
        ErrorRecorder errors;
        fixture.Agent().SetErrorCallback(errors.Handler());
        std::mutex mutex;
        std::condition_variable arrived;
        std::size_t captures = 0;
        fixture.Camera().DeviceControl().SetCommandHandler(
            [&](const Simulator::MessageEndpoint&, std::uint32_t command, std::uint32_t, std::uint32_t) {
                const std::lock_guard<std::mutex> lock(mutex);
                captures += command == DC::kCommand_Capture ? 1 : 0;
                arrived.notify_all();
            });
        fixture.Agent().Start();
        ASSERT_TRUE(fixture.Notifications().WaitForEvent("added 31"));

        ASSERT_TRUE(fixture.WriteAnsweredOnceWith(31, c.reply));
        ASSERT_TRUE(fixture.Notifications().WaitForEvent("state 31")) << "the announcement";
        ASSERT_EQ(std::vector<std::uint32_t>{c.errorId}, errors.WaitForIds(1));
        EXPECT_EQ(1u, m_log.Count(c.line));

        // The error was logged and posted, and nothing else happened: the connection and the
        // model stay, the next write comes back, and a capture reaches the camera.
        fixture.Notifications().Clear();
        const std::int32_t next = 6;
        ASSERT_TRUE(fixture.Agent().SetPropertyValue(31, Vrex::Value(5, &next, sizeof(next))));
        ASSERT_TRUE(fixture.Notifications().WaitForEvent("state 31"));
        DC::PropertyState held;
        ASSERT_TRUE(fixture.Agent().GetPropertyState(31, held));
        EXPECT_EQ(Vrex::Value(5, &next, sizeof(next)), held.value.value);
        fixture.Agent().TriggerCapture();
        {
            std::unique_lock<std::mutex> lock(mutex);
            EXPECT_TRUE(arrived.wait_for(lock, std::chrono::seconds(20), [&] { return captures == 1; }));
        }
        EXPECT_EQ(1u, fixture.MessagesSeen(DC::kDeviceControl_GetPropList));
        EXPECT_EQ(0u, m_log.Count(L"Unexpected exception in Vrex ch2 recv"));
        // What the camera broke is no fault of the library's.
        EXPECT_EQ(std::vector<std::wstring>{}, m_log.LinesOfType(Universal::kLogInternalError));
        EXPECT_EQ(std::vector<std::uint32_t>{c.errorId}, errors.Ids());
    }
}

// A well-formed state of property 31, as the camera answers a state request.
MessageBytes StateOf31()
{
    MessageBytes state;
    state.CommonHeader(0x66, 0x84, 32, 36).U32(31).U32(0).U16(4).U8(5).U8(0).U32(0).U32(7);
    return state;
}

// A header shorter than a common header: where the camera's next message begins is unknown.
MessageBytes HeaderTooSmall()
{
    MessageBytes broken;
    broken.CommonHeader(0x66, 0x84, 12, 32).U32(31).U32(0).U32(0).U32(0);
    return broken;
}

TEST_F(DeviceControlAgentTest, AMessageThatBreaksTheStreamCostsTheConnectionAndThePropertiesComeBack)
{
    // A state cut to 21 bytes with its size kept, and then a whole one: the agent takes the rest of
    // the first from the second and reads the next header out of place, where its header size is 0.
    const std::vector<std::uint8_t> whole = StateOf31().Bytes();
    std::vector<std::uint8_t> cutShort(whole.begin(), whole.begin() + 21);
    cutShort.insert(cutShort.end(), whole.begin(), whole.end());
    const struct {
        const char* name;
        std::vector<std::uint8_t> reply;
        std::vector<std::uint32_t> errorIds;
    } cases[] = {
        {"a header size below 16", HeaderTooSmall().Bytes(), {3}},
        // The state read with the first 15 bytes of the next one does not parse either.
        {"a state cut short with its size kept", cutShort, {3, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_log.Clear();
        AgentFixture fixture(CameraConfig({IntProperty(31, 1, "One")}));
        ErrorRecorder errors;
        fixture.Agent().SetErrorCallback(errors.Handler());
        fixture.Agent().Start();
        ASSERT_TRUE(fixture.Notifications().WaitForEvent("added 31"));

        ASSERT_TRUE(fixture.WriteAnsweredOnceWith(31, c.reply));
        // The connection goes as after a failed read; the agent opens the channel again, reads the
        // properties anew and announces them again.
        ASSERT_TRUE(fixture.Notifications().WaitForCount("added 31", 2)) << "the properties did not come back";
        EXPECT_EQ(Ids{31}, fixture.Agent().GetPropertyIds());
        EXPECT_EQ(2u, fixture.MessagesSeen(DC::kDeviceControl_GetPropList));
        EXPECT_EQ(c.errorIds, errors.Ids());
        EXPECT_EQ(1u, m_log.Count(L"Vrex ch2 message header size too small."));
        // Told as the camera's fault, not as one of the library.
        const std::vector<std::wstring> broken = LinesWith(m_log, L"Vrex ch2 malformed message");
        ASSERT_EQ(1u, broken.size());
        EXPECT_EQ(0u, broken[0].rfind(L"E Vrex ch2 malformed message from the camera; its channel is opened again."))
            << testing::PrintToString(broken[0]);
        EXPECT_EQ(0u, m_log.Count(L"Unexpected exception in Vrex ch2 recv"));
        // What the camera broke is no fault of the library's.
        EXPECT_EQ(std::vector<std::wstring>{}, m_log.LinesOfType(Universal::kLogInternalError));

        EXPECT_TRUE(fixture.FirstCaptureReachesTheCamera());
    }
}

TEST_F(DeviceControlAgentTest, ACameraThatBreaksEveryConnectionIsOpenedAgainLessAndLessOften)
{
    // The camera answers the first four property lists with a message whose header cannot be
    // read, and so ends four connections right after they opened: the opens after them wait 100,
    // 200, 400 and 800 ms. Without the pauses they would be dozens a second.
    AgentFixture fixture(CameraConfig({IntProperty(31, 1, "One")}));
    fixture.Camera().SetMessageBehaviour(2, 0, 0x66, DC::kDeviceControl_GetPropList,
                                         Simulator::MessageBehaviour::RawReply(HeaderTooSmall().Bytes(), 4));
    const auto start = std::chrono::steady_clock::now();
    fixture.Agent().Start();
    ASSERT_TRUE(fixture.Notifications().WaitForEvent("added 31"));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1400));
    EXPECT_EQ(5u, fixture.MessagesSeen(DC::kDeviceControl_GetPropList));
    for (const unsigned delay : {100, 200, 400, 800})
        EXPECT_EQ(1u, m_log.Count(L"Vrex ch2 link is down; opening its channel again in " + std::to_wstring(delay) +
                                  L" ms."))
            << delay;
    // The fifth connection stays: announced once, and requests reach the camera.
    EXPECT_EQ(std::vector<std::string>{"added 31"}, fixture.Notifications().Events());
    EXPECT_TRUE(fixture.FirstCaptureReachesTheCamera());
}

TEST_F(DeviceControlAgentTest, WhileTheCameraRefusesTheReopenTheModelIsNotReadAndWhatChangedIsAnnouncedOnceBack)
{
    AgentFixture fixture(CameraConfig({IntProperty(31, 1, "One"), IntProperty(32, 2, "Two")}));
    fixture.Agent().Start();
    ASSERT_TRUE(fixture.Notifications().WaitForEvent("added 31,32"));
    const auto opens = [&] { return fixture.Camera().Record().PacketsOfType(kOpenRequest, 2, 0).size(); };
    const std::size_t opened = opens();

    fixture.Camera().SetChannelBehaviour(2, 0, Simulator::ChannelBehaviour::Refuse(5));
    fixture.Camera().SetMessageBehaviour(2, 0, 0x66, DC::kDeviceControl_GetPropState,
                                         Simulator::MessageBehaviour::RawReply(HeaderTooSmall().Bytes(), 1));
    const std::int32_t value = 5;
    ASSERT_TRUE(fixture.Agent().SetPropertyValue(31, Vrex::Value(5, &value, sizeof(value))));
    ASSERT_TRUE(Eventually([&] { return opens() >= opened + 2; })) << "no second refused reopen";
    // Meanwhile the camera drops a property.
    ASSERT_TRUE(fixture.Camera().DeviceControl().RemoveProperty(32));

    // The model is not read while the camera's properties are not described, and requests go
    // nowhere.
    EXPECT_FALSE(fixture.Agent().ArePropertiesDescribed());
    DC::Property property;
    EXPECT_EQ(kNotConnected, RequestErrorCode([&] { fixture.Agent().GetPropertyIds(); }));
    EXPECT_EQ(kNotConnected, RequestErrorCode([&] { fixture.Agent().GetProperty(31, property); }));
    EXPECT_EQ(kNotConnected, RequestErrorCode([&] { fixture.Agent().GetPropertyType(31); }));
    EXPECT_EQ(kNotConnected, RequestErrorCode([&] { fixture.Agent().TriggerCapture(); }));

    fixture.Camera().SetChannelBehaviour(2, 0, Simulator::ChannelBehaviour::Accept());
    ASSERT_TRUE(fixture.Notifications().WaitForCount("added 31", 1)) << "the properties did not come back";
    // What the receiver was told before is brought up to date in one go: the property that went
    // is removed, the one that stayed is added again.
    EXPECT_EQ((std::vector<std::string>{"added 31,32", "state 31", "removed 32", "added 31"}),
              fixture.Notifications().Events());
    EXPECT_TRUE(fixture.Agent().ArePropertiesDescribed());
    EXPECT_EQ(Ids{31}, fixture.Agent().GetPropertyIds());
    ASSERT_TRUE(fixture.Agent().GetProperty(31, property));
    EXPECT_EQ(Vrex::Value(5, &value, sizeof(value)), property.state.value.value);
    EXPECT_TRUE(fixture.FirstCaptureReachesTheCamera());
}

TEST_F(DeviceControlAgentTest, StartWaitsFiveSecondsAndNamesWhatIsMissing)
{
    struct Case {
        const char* name;
        std::vector<SimulatedProperty> table;
        std::uint8_t silentType; // 0: the camera answers everything
        std::wstring missingLine;
    };
    std::vector<SimulatedProperty> twenty;
    for (std::uint32_t id = 10001; id <= 10020; ++id)
        twenty.push_back(IntProperty(id, 0, "P" + std::to_string(id)));
    const Case cases[] = {
        {"descriptors never come", twenty, DC::kDeviceControl_GetPropDesc,
         L"E Vrex ch2 Missing 20 prop descs for: 10001,10002,10003,10004,10005,10006,10007,..."},
        {"the list never comes", twenty, DC::kDeviceControl_GetPropList, L"E Vrex ch2 Missing 0 prop descs for: "},
        // A camera without properties is never complete: opening it always takes the 5 s.
        {"no properties", {}, 0, L"E Vrex ch2 Missing 0 prop descs for: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_log.Clear();
        AgentFixture fixture(CameraConfig(c.table));
        if (c.silentType != 0)
            fixture.Camera().SetMessageBehaviour(2, 0, 0x66, c.silentType, Simulator::MessageBehaviour::Silent());
        const auto started = std::chrono::steady_clock::now();
        fixture.Agent().Start();
        EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(4900));
        EXPECT_EQ((std::vector<std::wstring>{L"E Vrex ch2 timeout (5s) waiting for all property descriptors.",
                                             c.missingLine}),
                  LinesWith(m_log, L"Error: Vrex ch2"));
    }
}

TEST_F(DeviceControlAgentTest, NothingAboutAPropertyOvertakesItsAddedHeldBackByStart)
{
    // 32's descriptor goes unanswered, so Start holds the added properties back; meanwhile 31
    // changes its value and 33 goes away, both before they were announced.
    AgentFixture fixture(
        CameraConfig({IntProperty(31, 1, "One"), IntProperty(32, 2, "Two"), IntProperty(33, 3, "Three")}));
    Simulator::DeviceControlService& camera = fixture.Camera().DeviceControl();
    fixture.Camera().SetMessageBehaviour(2, 0, 0x66, DC::kDeviceControl_GetPropDesc,
                                         Simulator::MessageBehaviour::Silent().For(32));
    auto started = std::async(std::launch::async, [&] { fixture.Agent().Start(); });
    // The model cannot be read before it is described, so the test follows the replies in the
    // log: the agent reads the camera's messages in order and applies each before the next. The
    // camera answers the requests in order too, and 33's state is the last of them.
    ASSERT_TRUE(m_log.WaitFor(L"Vrex ch2 prop state msg (id=33)"));
    ASSERT_TRUE(camera.UpdateProperty(IntProperty(31, -1, "One")));
    ASSERT_TRUE(camera.RemoveProperty(33));
    ASSERT_TRUE(m_log.WaitFor(L"Vrex ch2 prop list msg (count=2)"));
    ASSERT_NE(std::future_status::ready, started.wait_for(std::chrono::seconds(0)))
        << "Start's wait ran out before the changes were made: they came too late to show anything";
    // A changed descriptor completes 32, which ends Start's wait.
    ASSERT_TRUE(camera.UpdateProperty(IntProperty(32, 2, "Two described")));
    started.get();
    DC::PropertyState state;
    ASSERT_TRUE(fixture.Agent().GetPropertyState(31, state));
    EXPECT_EQ(ValueOf(TypedValue::Int32(-1)), state.value.value);

    ASSERT_TRUE(Eventually([&] {
        const std::vector<std::string> events = fixture.Notifications().Events();
        return std::any_of(events.begin(), events.end(), [](const std::string& e) { return e.rfind("added", 0) == 0; });
    }));
    fixture.Agent().Stop();
    EXPECT_EQ(std::vector<std::string>{"added 31,32"}, fixture.Notifications().Events());
}

TEST_F(DeviceControlAgentTest, ReceiverThatThrowsDoesNotStopLaterNotifications)
{
    AgentFixture fixture(CameraConfig({IntProperty(41, 0, "One")}));
    fixture.Notifications().ThrowOnEveryCall();
    fixture.Agent().Start();
    ASSERT_TRUE(fixture.Notifications().WaitForEvent("added 41"));
    for (const std::int32_t value : {1, 2}) {
        fixture.Notifications().Clear();
        ASSERT_TRUE(fixture.Agent().SetPropertyValue(41, Vrex::Value(5, &value, sizeof(value))));
        ASSERT_TRUE(fixture.Notifications().WaitForEvent("state 41"));
    }
    // One error line for each call; the receiver records its call before it throws, so the last
    // line may still be on its way.
    const std::wstring errorLine = L"Error: receiver failed - (101#203) General error: An unexpected exception "
                                   L"occurred. - Vrex ch2 notify receiver";
    const std::size_t calls = fixture.Notifications().Calls();
    EXPECT_GE(calls, 3u);
    EXPECT_TRUE(WaitForCount(m_log, errorLine, calls));
    fixture.Agent().Stop();
    EXPECT_EQ(fixture.Notifications().Calls(), m_log.Count(errorLine));
}

} // namespace
} // namespace Test
} // namespace Quon
