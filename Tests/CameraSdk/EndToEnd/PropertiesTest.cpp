// Properties through the exported interface against the simulated camera's property table: reading
// every type, writing and its refusals, hidden properties, notifications, transactions,
// properties the camera adds and removes while open, and the property calls while device control
// is down and once it is back.

#include "SimulatedCamera.h"

#include "QuonCameraSdk/Camera.h"
#include "QuonCameraSdk/Listener.h"
#include "QuonCameraSdk/PropertyTransaction.h"
#include "QuonCameraSdk/SdkException.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace Quon::CameraSdk;
using EndToEnd::SimulatedCamera;
using EndToEnd::VisibleIds;
using EndToEnd::WaitForEvent;
namespace Sim = Quon::Simulator;

namespace {

// The id of the switch for hidden properties: writing a UInt32 of 1 to it adds the hidden ids to
// what GetAllPropertyIds and the spec and value calls accept, and writing 0 takes them away again.
const unsigned kShowHiddenProperties = 0xB7D3A;

// Builds the value with its type set by hand to UInt32, because the switch takes only unsigned
// integers and refuses a Bool carrying the same 1.
PropertyValue UInt32Value(std::int64_t value)
{
    PropertyValue result;
    result.m_type = PropertyType::UInt32;
    result.m_integer = value;
    return result;
}

// A linear search, for checks where the order of ids does not matter; the EXPECT_EQ checks against
// VisibleIds compare whole vectors, order included.
bool Contains(const std::vector<unsigned>& ids, unsigned id)
{
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

} // namespace

// Compares each property of the simulator's table, hidden ones included, with what the SDK
// reports: texts, flags, display index, value list length and value type.
TEST(EndToEndProperties, EveryTypeReadsWithItsTextsAndFlagsInTheirPlaces)
{
    SimulatedCamera simulated;
    Camera camera = simulated.Open();
    const std::vector<Sim::SimulatedProperty> table = simulated.Simulator().DeviceControl().Properties();
    // Before the switch is on, the SDK lists exactly the table's visible ids, in the same order as
    // VisibleIds gives them.
    ASSERT_EQ(camera.GetAllPropertyIds(), VisibleIds(table, false));

    // Switched on first, because GetPropertySpec on a hidden id in the table throws while the
    // switch is off.
    camera.SetProperty(kShowHiddenProperties, UInt32Value(1));
    std::set<PropertyType> types;
    for (const Sim::SimulatedProperty& property : table) {
        SCOPED_TRACE(property.texts[Sim::kText_Name]);
        const PropertySpecification specification = camera.GetPropertySpec(property.id);
        EXPECT_EQ(specification.m_id, property.id);
        EXPECT_EQ(specification.m_name, property.texts[Sim::kText_Name]);
        EXPECT_EQ(specification.m_group, property.texts[Sim::kText_Group]);
        EXPECT_EQ(specification.m_unit, property.texts[Sim::kText_Unit]);
        EXPECT_EQ(specification.m_description, property.texts[Sim::kText_Description]);
        // Read-only follows the ReadOnly state flag directly, while m_enabled is the inverse of
        // the Disabled state flag.
        EXPECT_EQ(specification.m_readOnly, (property.stateFlags & Sim::kStateFlag_ReadOnly) != 0);
        EXPECT_EQ(specification.m_enabled, (property.stateFlags & Sim::kStateFlag_Disabled) == 0);
        EXPECT_EQ(specification.m_selectOnly, (property.descriptorFlags & Sim::kDescriptorFlag_SelectOnly) != 0);
        EXPECT_EQ(specification.m_displayAsHex, (property.descriptorFlags & Sim::kDescriptorFlag_Hexadecimal) != 0);
        EXPECT_EQ(specification.m_refreshRequired,
                  (property.descriptorFlags & Sim::kDescriptorFlag_RefreshRequired) != 0);
        // A display index of 0 stands for the property's id.
        EXPECT_EQ(specification.m_displayIndex, property.displayIndex != 0 ? property.displayIndex : property.id);
        // Only list-entry attributes become entries of m_valueList; attributes of any other kind
        // add nothing to its length.
        const auto listed =
            std::count_if(property.attributes.begin(), property.attributes.end(),
                          [](const Sim::PropertyAttribute& a) { return a.kind == Sim::kAttribute_ListEntry; });
        EXPECT_EQ(specification.m_valueList.size(), static_cast<std::size_t>(listed));
        EXPECT_NE(specification.m_value.m_type, PropertyType::Undefined);
        // The value read on its own must have the same type as the value inside the spec.
        EXPECT_EQ(camera.GetProperty(property.id).m_type, specification.m_value.m_type);
        types.insert(specification.m_value.m_type);
    }
    // Each SDK type the table reaches, from integers to float ranges, came through.
    EXPECT_GE(types.size(), 15u);

    // Values and labels where they are easy to name.
    EXPECT_EQ(camera.GetProperty(Sim::kProperty_OwnerName).m_text, "Ostrad Lab");
    // The ISO speed carries both an integer, 400, and a label, "ISO 400".
    EXPECT_EQ(camera.GetProperty(Sim::kProperty_IsoSpeed).m_integer, 400);
    EXPECT_EQ(camera.GetProperty(Sim::kProperty_IsoSpeed).m_label, "ISO 400");
    EXPECT_EQ(camera.GetProperty(Sim::kProperty_ImageStabiliser).m_integer, 1);
    EXPECT_EQ(camera.GetProperty(Sim::kProperty_FocusPoint).m_point.m_x, 1024);
    // Exposure compensation has the range -9 to 9 and the default 0, and reads -2 here; the
    // refused or clamped write test below depends on these bounds.
    const PropertySpecification compensation = camera.GetPropertySpec(Sim::kProperty_ExposureCompensation);
    EXPECT_EQ(compensation.m_value.m_integer, -2);
    ASSERT_TRUE(compensation.m_range.m_present);
    EXPECT_EQ(compensation.m_range.m_min.m_integer, -9);
    EXPECT_EQ(compensation.m_range.m_max.m_integer, 9);
    EXPECT_EQ(compensation.m_default.m_integer, 0);
}

TEST(EndToEndProperties, WritesReachTheCameraAndRefusalsThrowTheirErrors)
{
    SimulatedCamera simulated;
    Camera camera = simulated.Open();
    Listener listener;
    listener.EnableNotification(camera, Sim::kProperty_OwnerName, false);

    // The read below comes only after the PropertyChanged event for the owner name, so it sees the
    // camera's new text rather than racing the write.
    camera.SetProperty(Sim::kProperty_OwnerName, PropertyValue(std::string("Field Team")));
    ASSERT_TRUE(WaitForEvent(
        listener,
        [](const NotificationEvent& event) {
            return event.m_kind == NotificationKind::PropertyChanged &&
                   event.m_propertyId == static_cast<int>(Sim::kProperty_OwnerName);
        },
        5000));
    EXPECT_EQ(camera.GetProperty(Sim::kProperty_OwnerName).m_text, "Field Team");

    struct Case {
        const char* what;
        unsigned id;
        PropertyValue value;
        ErrorCode expected;
    };
    // Read-only, disabled and over-long writes all fail as PropertySetFailed. A bad type has a
    // code of its own. An id the camera has but hides gives PropertyNotFound, while an id it never
    // had gives PropertyNotInCameraModel.
    const Case cases[] = {
        {"wrong type", Sim::kProperty_OwnerName, PropertyValue(5), ErrorCode::PropertyWrongType},
        {"read only", Sim::kProperty_LensName, PropertyValue(std::string("Zoom")), ErrorCode::PropertySetFailed},
        {"disabled", Sim::kProperty_CameraTime, camera.GetProperty(Sim::kProperty_CameraTime),
         ErrorCode::PropertySetFailed},
        {"text too long for its 80 bytes", Sim::kProperty_Copyright, PropertyValue(std::string(200, 'c')),
         ErrorCode::PropertySetFailed},
        {"unknown id", 0x7777, PropertyValue(1), ErrorCode::PropertyNotInCameraModel},
        {"invisible id", Sim::kProperty_LastCaptureTime, PropertyValue(std::int64_t(1)), ErrorCode::PropertyNotFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            camera.SetProperty(c.id, c.value);
            // Reached only when SetProperty returned without throwing, which fails the case.
            ADD_FAILURE() << "set";
        } catch (const SdkException& error) {
            EXPECT_EQ(error.GetErrorCode(), c.expected) << error.what();
        }
    }
    EXPECT_EQ(camera.GetProperty(Sim::kProperty_Copyright).m_text, "(c) Ostrad Lab");

    // Notifications are refused in their own words for ids the client cannot see.
    for (const unsigned id : {0x7777u, static_cast<unsigned>(Sim::kProperty_LastCaptureTime)}) {
        try {
            // The listener checks visibility the same way the property calls do: a hidden id is
            // refused exactly like an unknown one.
            listener.EnableNotification(camera, id, false);
            ADD_FAILURE() << "enabled for " << id;
        } catch (const SdkException& error) {
            EXPECT_EQ(error.GetErrorCode(), ErrorCode::PropertyNotFound);
            EXPECT_STREQ(error.what(), "You cannot enable notification for non-existing property id");
        }
    }
}

TEST(EndToEndProperties, HiddenPropertiesShowOnlyWhileSwitchedOn)
{
    SimulatedCamera simulated;
    Camera camera = simulated.Open();
    const std::vector<Sim::SimulatedProperty> table = simulated.Simulator().DeviceControl().Properties();

    EXPECT_FALSE(Contains(camera.GetAllPropertyIds(), Sim::kProperty_LastCaptureTime));
    // While the switch is off, a hidden id throws for both the spec and the value.
    EXPECT_THROW(camera.GetPropertySpec(Sim::kProperty_LastCaptureTime), SdkException);
    EXPECT_THROW(camera.GetProperty(Sim::kProperty_WhiteBalanceGains), SdkException);

    camera.SetProperty(kShowHiddenProperties, UInt32Value(1));
    EXPECT_EQ(camera.GetAllPropertyIds(), VisibleIds(table, true));
    // The two hidden properties differ in user level, 20 and 10, yet the switch shows both.
    EXPECT_EQ(camera.GetPropertySpec(Sim::kProperty_LastCaptureTime).m_userLevel, 20u);
    EXPECT_EQ(camera.GetPropertySpec(Sim::kProperty_WhiteBalanceGains).m_userLevel, 10u);
    // The switch itself always reads 0.
    EXPECT_EQ(camera.GetProperty(kShowHiddenProperties).m_integer, 0);

    // Writing 0 goes back to exactly the visible set, in the same order as before.
    camera.SetProperty(kShowHiddenProperties, UInt32Value(0));
    EXPECT_EQ(camera.GetAllPropertyIds(), VisibleIds(table, false));

    // Only unsigned integers switch it.
    PropertyValue flag;
    flag.m_type = PropertyType::Bool;
    flag.m_integer = 1;
    EXPECT_THROW(camera.SetProperty(kShowHiddenProperties, flag), SdkException);
    // The refused Bool write left the hidden properties hidden.
    EXPECT_EQ(camera.GetAllPropertyIds(), VisibleIds(table, false));
}

TEST(EndToEndProperties, TransactionsWaitForTheCamerasChanges)
{
    SimulatedCamera simulated;
    Camera camera = simulated.Open();
    Sim::DeviceControlService& control = simulated.Simulator().DeviceControl();

    // The camera answers a new ISO speed by changing the owner's description as well.
    std::thread changer;
    // Starts from the camera's current ISO value and clears its label, so the write carries 800
    // alone and not next to the old "ISO 400".
    const PropertyValue iso = [&]() {
        PropertyValue value = camera.GetProperty(Sim::kProperty_IsoSpeed);
        value.m_integer = 800;
        value.m_label.clear();
        return value;
    }();
    // The transaction is begun before the changer thread exists. The 50 ms sleep then puts the
    // description change after the write, so AndWaitForAll has to wait for it.
    PropertyTransaction transaction = camera.BeginSetProperty(Sim::kProperty_IsoSpeed, iso);
    changer = std::thread([&control]() {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        Sim::SimulatedProperty owner = *control.FindProperty(Sim::kProperty_OwnerName);
        owner.texts[Sim::kText_Description] = "changed with the ISO speed";
        control.UpdateProperty(owner);
    });
    // Waits up to 5000 ms for the owner name's spec to meet the predicate. Because the predicate
    // looks at the spec, a change to the description alone counts, though the owner name's value
    // never changes.
    transaction.AndWaitForAll(
        {Sim::kProperty_OwnerName},
        [](const PropertySpecification& property) {
            return property.m_description == "changed with the ISO speed";
        },
        false, 5000);
    // A std::thread must be joined before it is destroyed, or std::terminate is called; joining
    // also keeps the checks below from racing the thread's update.
    changer.join();
    EXPECT_EQ(camera.GetPropertySpec(Sim::kProperty_OwnerName).m_description, "changed with the ISO speed");

    // Nothing changes the sharpness's description: the wait runs out.
    PropertyValue sharpness = camera.GetProperty(Sim::kProperty_Sharpness);
    sharpness.m_label.clear();
    // The sharpness is written back unchanged, so no change comes; after 300 ms AndWaitFor throws
    // NotificationTimeoutExc rather than returning.
    EXPECT_THROW(camera.BeginSetProperty(Sim::kProperty_Sharpness, sharpness).AndWaitFor(Sim::kProperty_Sharpness, 300),
                 NotificationTimeoutExc);
}

TEST(EndToEndProperties, RefusedOrClampedWriteIsAnnouncedByACameraThatOnlyAnswersTheHost)
{
    // The camera tells its writer what it took only when asked; the SDK asks after every write.
    // A write outside the exposure compensation's range (-9 to 9) is refused or clamped, and the
    // client hears of it all the same, with the value the camera kept.
    const struct {
        const char* what;
        bool clamp;
        int kept;
    } cases[] = {{"refused", false, 3}, {"clamped", true, 9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SimulatedCamera simulated;
        Sim::DeviceControlService::WriteHandling handling;
        // With announceToWriter false, the simulator sends the writer nothing by itself, so each
        // change event the client hears follows the SDK's own request after the write.
        handling.announceToWriter = false;
        handling.clampToRange = c.clamp;
        simulated.Simulator().DeviceControl().SetWriteHandling(handling);
        Camera camera = simulated.Open();
        Listener listener;
        listener.EnableNotification(camera, Sim::kProperty_ExposureCompensation, false);
        // 3 lies in range and is kept. 12 lies outside -9 to 9: without clamping it is refused and
        // 3 stays, and with clamping it becomes 9. A change event is still expected for each of
        // the two writes.
        for (const int value : {3, 12}) {
            camera.SetProperty(Sim::kProperty_ExposureCompensation, PropertyValue(value));
            ASSERT_TRUE(WaitForEvent(
                listener,
                [](const NotificationEvent& event) {
                    return event.m_kind == NotificationKind::PropertyChanged &&
                           event.m_propertyId == static_cast<int>(Sim::kProperty_ExposureCompensation);
                },
                3000))
                << "no change for the write of " << value;
        }
        EXPECT_EQ(camera.GetProperty(Sim::kProperty_ExposureCompensation).m_integer, c.kept);
    }
}

TEST(EndToEndProperties, PropertiesAddedAndRemovedAreAnnouncedWhereVisible)
{
    SimulatedCamera simulated;
    Camera camera = simulated.Open();
    Sim::DeviceControlService& control = simulated.Simulator().DeviceControl();
    Listener listener;
    listener.EnableNotification(camera, CameraEventId::PropertyAdded);
    listener.EnableNotification(camera, CameraEventId::PropertyRemoved);
    // Returns false when no matching event comes within 1500 ms; for the check that nothing is
    // heard, this is how long the test waits.
    auto heard = [&](CameraEventId kind, unsigned id) {
        return WaitForEvent(
            listener,
            [&](const NotificationEvent& event) {
                return event.m_cameraEvent == kind && event.m_propertyId == static_cast<int>(id);
            },
            1500);
    };

    // Copies the sharpness, so the added property has a full description, and changes only its id
    // and name.
    Sim::SimulatedProperty added = *control.FindProperty(Sim::kProperty_Sharpness);
    added.id = 0x2001;
    added.texts[Sim::kText_Name] = "Added Sharpness";
    control.AddProperty(added);
    ASSERT_TRUE(heard(CameraEventId::PropertyAdded, 0x2001));
    EXPECT_TRUE(Contains(camera.GetAllPropertyIds(), 0x2001));
    EXPECT_EQ(camera.GetPropertySpec(0x2001).m_name, "Added Sharpness");

    // RemoveProperty returns true only when the id was in the table.
    ASSERT_TRUE(control.RemoveProperty(0x2001));
    ASSERT_TRUE(heard(CameraEventId::PropertyRemoved, 0x2001));
    EXPECT_FALSE(Contains(camera.GetAllPropertyIds(), 0x2001));

    // A hidden property comes and goes unheard while the switch is off, and heard while on.
    ASSERT_TRUE(control.RemoveProperty(Sim::kProperty_LastCaptureTime));
    // While the switch is off, removing a hidden property sends the client nothing.
    EXPECT_FALSE(heard(CameraEventId::PropertyRemoved, Sim::kProperty_LastCaptureTime));
    // Once the switch is on, removing the other hidden property is heard.
    camera.SetProperty(kShowHiddenProperties, UInt32Value(1));
    ASSERT_TRUE(control.RemoveProperty(Sim::kProperty_WhiteBalanceGains));
    EXPECT_TRUE(heard(CameraEventId::PropertyRemoved, Sim::kProperty_WhiteBalanceGains));
}

TEST(EndToEndProperties, WhileDeviceControlIsRefusedItsCallsFailAndOnceItAnswersTheyWorkWithoutReopeningTheCamera)
{
    SimulatedCamera simulated;
    Camera camera = simulated.Open();
    Sim::CameraSimulator& sim = simulated.Simulator();
    const std::vector<unsigned> ids = camera.GetAllPropertyIds();
    ASSERT_FALSE(ids.empty());
    // Counts the packets of type 0 on a channel's sub-channel 0, which this test takes as the
    // number of times the library opened that channel.
    const auto opens = [&](std::uint8_t channel) { return sim.Record().PacketsOfType(0, channel, 0).size(); };
    const std::size_t enumerationOpens = opens(0);
    const std::size_t deviceControlOpens = opens(2);

    // A state whose header is shorter than a common header leaves the library no way to find the
    // camera's next message: device control's connection goes, and the camera refuses it back.
    sim.SetChannelBehaviour(2, 0, Sim::ChannelBehaviour::Refuse(5));
    // Only the next write's answer is replaced, by the short-headed state described above.
    sim.SetMessageBehaviour(2, 0, 0x66, 0x04,
                            Sim::MessageBehaviour::RawReply(
                                EndToEnd::DeviceControlMessage(0x84, 12, std::vector<std::uint8_t>(16)), 1));
    // This write brings the broken reply and takes device control down.
    camera.SetProperty(Sim::kProperty_FocusPosition, PropertyValue(11));
    // Two more opens of channel 2 show that the library lost device control and keeps opening it
    // again while the camera refuses.
    ASSERT_TRUE(EndToEnd::Eventually([&] { return opens(2) >= deviceControlOpens + 2; }, 10000))
        << "device control was not opened again";

    // Down, the property calls say so instead of answering as if the camera had no properties.
    const std::pair<ErrorCode, std::string> down = {ErrorCode::ConnectionFailed,
                                                    "The camera's device control is not connected."};
    // Each property call fails with the same code and text. An empty id list or a default value
    // would look like a camera with no properties.
    EXPECT_EQ(EndToEnd::ErrorOf([&] { camera.GetAllPropertyIds(); }), down);
    EXPECT_EQ(EndToEnd::ErrorOf([&] { camera.GetProperty(ids.front()); }), down);
    EXPECT_EQ(EndToEnd::ErrorOf([&] { camera.GetPropertySpec(ids.front()); }), down);
    EXPECT_EQ(EndToEnd::ErrorOf([&] { camera.SetProperty(Sim::kProperty_FocusPosition, PropertyValue(12)); }), down);
    // A capture goes over the control channel and fails with its own text, naming that channel.
    EXPECT_EQ(EndToEnd::ErrorOf([&] { camera.TriggerCapture(); }),
              std::make_pair(ErrorCode::ConnectionFailed,
                             std::string("The request was not sent: the camera's control channel is not connected.")));

    // Lets the camera accept channel 2 again; nothing on the client side is called to reconnect.
    sim.SetChannelBehaviour(2, 0, Sim::ChannelBehaviour::Accept());
    // Polls GetAllPropertyIds for up to 10 s until it stops failing.
    ASSERT_TRUE(EndToEnd::Eventually(
        [&] { return EndToEnd::ErrorOf([&] { camera.GetAllPropertyIds(); }).first == ErrorCode::Success; }, 10000))
        << "device control did not come back";
    // The reconnected channel reports the same ids, and the focus keeps the 11 the camera took
    // before the fault.
    EXPECT_EQ(camera.GetAllPropertyIds(), ids);
    EXPECT_EQ(camera.GetProperty(Sim::kProperty_FocusPosition).m_integer, 11);
    // The capture now reaches the camera. Exactly one 0x66 0x0A message shows that the capture
    // refused while the channel was down was never sent.
    camera.TriggerCapture();
    EXPECT_TRUE(sim.WaitFor([](const Sim::ActivityRecord& record) { return record.MessagesOf(0x66, 0x0A).size() == 1; },
                            std::chrono::seconds(10)));
    // The camera itself stayed open: its enumeration channel was not opened again.
    EXPECT_EQ(opens(0), enumerationOpens);
}
