// Device control on channel 2.0: the property table in list, descriptor and state messages,
// property writes answered by events, refusals, restore, refresh and commands, run-time changes
// and scripted replies.

#include "HostMessages.h"
#include "MessageTestFixture.h"
#include "PacketHeader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <set>
#include <stdexcept>

using namespace Quon::Simulator;
using namespace SimulatorTests;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// A descriptor and a state read back from the wire by the offsets of the message layouts.
struct WireAttribute {
    std::uint8_t kind;
    std::uint8_t type;
    Bytes value;
    std::string text;
    // Set only when at least four bytes follow the text, as both parsers check.
    std::optional<std::uint32_t> extraWord;
};

struct WireDescriptor {
    // Little-endian 32-bit fields at offsets 16, 20 and 28 of a descriptor message.
    std::uint32_t id, flags, displayIndex;
    std::uint8_t type, userLevel;
    std::vector<WireAttribute> attributes;
    // The five texts in wire order; the golden descriptor labels them name, text 1, group, unit
    // and description.
    std::array<std::string, 5> texts;
};

struct WireState {
    std::uint32_t id, flags;
    std::uint8_t type;
    Bytes value;
    std::string text;
    std::optional<std::uint32_t> extraWord;
};

// Copies size bytes starting at offset. Wire texts carry no terminator, as the golden bytes show,
// so the size alone bounds them.
std::string TextAt(const Bytes& bytes, std::size_t offset, std::size_t size)
{
    return std::string(bytes.begin() + std::ptrdiff_t(offset), bytes.begin() + std::ptrdiff_t(offset + size));
}

// Attribute records start at the header size (bytes 6–7), and each begins with its own 16-bit
// size, so adding that size finds the next record. In the golden descriptor the header is 52 and
// the records are 19 and 12 bytes, so the texts begin at 52 + 19 + 12 = 83.
WireDescriptor ParsePropDesc(const Bytes& m)
{
    WireDescriptor d{Get32(m, 16), Get32(m, 20), Get32(m, 28), m.at(24), m.at(25), {}, {}};
    std::size_t position = Get16(m, 6);
    for (std::uint16_t i = 0; i < Get16(m, 26); ++i) {
        const std::size_t size = Get16(m, position);
        const std::size_t valueSize = Get16(m, position + 4);
        // Record layout: size at +0, kind at +2, value size at +4, type at +6, a one-byte text
        // size at +7, the value from +8, then the text. The golden list entry of 19 bytes holds 8
        // + 4 + 3 and leaves 4 for the extra word.
        const std::size_t textSize = m.at(position + 7);
        WireAttribute a{m.at(position + 2), m.at(position + 6), {}, TextAt(m, position + 8 + valueSize, textSize), {}};
        a.value.assign(m.begin() + std::ptrdiff_t(position + 8), m.begin() + std::ptrdiff_t(position + 8 + valueSize));
        if (size >= 8 + valueSize + textSize + 4)
            a.extraWord = Get32(m, position + 8 + valueSize + textSize);
        d.attributes.push_back(a);
        position += size;
    }
    // The text table at 32 holds one pair per text, 16 bits each, size first and offset second.
    // The golden name is 4 bytes at 83.
    for (std::size_t i = 0; i < 5; ++i)
        d.texts[i] = TextAt(m, Get16(m, 34 + 4 * i), Get16(m, 32 + 4 * i));
    return d;
}

// A state has the value size at 24, type at 26 and a one-byte text size at 27. The value, text and
// optional word follow from the header size on, so the golden state is 32 + 4 + 3 + 4 = 43 bytes.
WireState ParsePropState(const Bytes& m)
{
    const std::size_t start = Get16(m, 6);
    const std::size_t valueSize = Get16(m, 24);
    const std::size_t textSize = m.at(27);
    WireState s{Get32(m, 16), Get32(m, 20), m.at(26), {}, TextAt(m, start + valueSize, textSize), {}};
    s.value.assign(m.begin() + std::ptrdiff_t(start), m.begin() + std::ptrdiff_t(start + valueSize));
    if (m.size() >= start + valueSize + textSize + 4)
        s.extraWord = Get32(m, start + valueSize + textSize);
    return s;
}

// Reads the 32-bit count at 16 and that many ids from the header size on. The empty list is a
// 20-byte message with count 0.
std::vector<std::uint32_t> ParsePropList(const Bytes& m)
{
    std::vector<std::uint32_t> ids;
    for (std::uint32_t i = 0; i < Get32(m, 16); ++i)
        ids.push_back(Get32(m, Get16(m, 6) + 4 * i));
    return ids;
}

// Ids in table order, the order the list and refresh-all answers are compared in.
std::vector<std::uint32_t> IdsOf(const std::vector<SimulatedProperty>& properties)
{
    std::vector<std::uint32_t> ids;
    for (const SimulatedProperty& property : properties)
        ids.push_back(property.id);
    return ids;
}

// The float's bytes in host order. The expected values on the wire in these tests are built the
// same way.
Bytes FloatBytes(float value)
{
    Bytes bytes(4);
    std::memcpy(bytes.data(), &value, 4);
    return bytes;
}

class DeviceControlTest : public MessageTest {
protected:
    // A host on channel 2.0 with events on or off, once the camera has taken the setting.
    std::unique_ptr<HostMessenger> ConnectWithEvents(bool on)
    {
        auto host = Connect(2, 0);
        host->Send(2, 0, EnableEvents(on ? 1 : 0));
        // Once the list answer arrives, the camera has dealt with EnableEvents, because it answers
        // the two in the order they were sent.
        ExpectNothingBeforeTheList(*host);
        return host;
    }

    // The next message the host gets on 2.0 is the answer to a GetPropList sent now: nothing
    // sent to it before is still on its way.
    static void ExpectNothingBeforeTheList(HostMessenger& host)
    {
        host.Send(2, 0, GetPropList());
        // Byte 5 is the message type, and 0x82 is the list reply. A state or error still queued
        // ahead of it makes this check fail.
        EXPECT_EQ(host.Read(2, 0).at(5), 0x82);
    }

    // The property must exist, because the optional FindProperty returns is dereferenced without a
    // check.
    Bytes ValueOf(std::uint32_t id) const { return m_simulator->DeviceControl().FindProperty(id)->value.value.bytes; }
};

TEST(DefaultCameraTest, PropertiesCoverEveryConvertedTypeAndEveryKindOfProperty)
{
    const std::vector<SimulatedProperty> table = DefaultProperties();
    std::set<std::uint8_t> types;
    bool readOnly = false, disabled = false, hidden = false, listWithTexts = false, floatRange = false;
    for (const SimulatedProperty& p : table) {
        types.insert(p.type);
        EXPECT_EQ(p.value.value.type, p.type) << p.id;
        // Types with a fixed element size must hold exactly one element. An ElementSize of 0 skips
        // the check.
        const std::size_t elementSize = TypedValue::ElementSize(p.type);
        if (elementSize != 0) {
            EXPECT_EQ(p.value.value.bytes.size(), elementSize) << p.id;
        }
        // Five distinct texts that are not empty, so each text slot can be told apart on the wire.
        const std::set<std::string> texts(p.texts.begin(), p.texts.end());
        EXPECT_EQ(texts.size(), 5u) << "texts of " << p.id << " are not all different";
        EXPECT_FALSE(texts.count("")) << p.id;
        readOnly |= (p.stateFlags & kStateFlag_ReadOnly) != 0;
        disabled |= (p.stateFlags & kStateFlag_Disabled) != 0;
        hidden |= p.userLevel != 0;
        listWithTexts |= p.FindAttribute(kAttribute_ListEntry) && !p.FindAttribute(kAttribute_ListEntry)->text.empty();
        floatRange |= p.type == kValueType_Float32 && p.FindAttribute(kAttribute_Minimum) &&
                      p.FindAttribute(kAttribute_Maximum);
    }
    // Every type the host converts from the protocol to its own values.
    EXPECT_THAT(types, ElementsAre(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 20, 21, 22, 23, 30, 34, 36, 38, 53,
                                   70, 71, 72, 73));
    // The table needs at least one read-only property, one disabled, one hidden (user level above
    // 0), one with list entries that carry text, and one float with both bounds.
    EXPECT_TRUE(readOnly && disabled && hidden && listWithTexts && floatRange);
    // Text fills the type's fixed size: one character makes an 80-byte String80, and 33 characters
    // do not fit a String32.
    EXPECT_EQ(TypedValue::Text(kValueType_String80, "x").bytes.size(), 80u);
    EXPECT_THROW(TypedValue::Text(kValueType_String32, std::string(33, 'x')), std::invalid_argument);
}

TEST(DefaultCameraTest, TablesThatDoNotFitTheWireAreRefused)
{
    // Each copy breaks one wire limit. The state's text size is a single byte (offset 27) and an
    // attribute's value size is 16 bits. A group text of 65535 bytes pushes the offsets of the
    // texts after it beyond what a 16-bit offset holds.
    SimulatedProperty longText = DefaultProperties()[0];
    longText.value.text = std::string(256, 't');
    SimulatedProperty longValue = DefaultProperties()[0];
    longValue.attributes[0].entry.value.bytes.resize(0x10000);
    SimulatedProperty farTexts = DefaultProperties()[0];
    farTexts.texts[kText_Group] = std::string(0xFFFF, 'g');
    const struct {
        const char* what;
        std::vector<SimulatedProperty> properties;
    } rows[] = {
        {"an id used twice", {DefaultProperties()[0], DefaultProperties()[0]}},
        {"a display text of 256 bytes", {longText}},
        {"an attribute value of 65536 bytes", {longValue}},
        {"a text that starts beyond 65535 bytes", {farTexts}},
    };
    for (const auto& row : rows) {
        SimulatorConfig config;
        config.properties = row.properties;
        EXPECT_THROW(CameraSimulator simulator(config), std::invalid_argument) << row.what;
        // Rows with one property also go through AddProperty and UpdateProperty on a running
        // default camera. Its id is already in the default table, so UpdateProperty reaches the
        // same checks.
        if (row.properties.size() == 1) {
            CameraSimulator simulator;
            EXPECT_THROW(simulator.DeviceControl().AddProperty(row.properties[0]), std::invalid_argument) << row.what;
            EXPECT_THROW(simulator.DeviceControl().UpdateProperty(row.properties[0]), std::invalid_argument)
                << row.what;
        }
    }
    SimulatorConfig longList;
    // A channel list of 256 entries is refused by the constructor as well.
    longList.channelList = std::vector<ChannelDescriptor>(256);
    EXPECT_THROW(CameraSimulator simulator(longList), std::invalid_argument);
}

TEST_F(DeviceControlTest, ListDescriptorsAndStatesCarryTheWholeTable)
{
    Start();
    auto host = Connect(2, 0);
    host->Send(2, 0, GetPropList());
    const std::vector<SimulatedProperty> table = DefaultProperties();
    EXPECT_EQ(ParsePropList(host->Read(2, 0)), IdsOf(table));
    for (const SimulatedProperty& p : table) {
        // Labels any failure with the property's name.
        SCOPED_TRACE(p.texts[kText_Name]);
        host->Send(2, 0, GetPropDesc(p.id));
        const WireDescriptor d = ParsePropDesc(host->Read(2, 0));
        EXPECT_EQ(d.id, p.id);
        EXPECT_EQ(d.type, p.type);
        EXPECT_EQ(d.flags, p.descriptorFlags);
        EXPECT_EQ(d.userLevel, p.userLevel);
        EXPECT_EQ(d.displayIndex, p.displayIndex);
        EXPECT_EQ(d.texts, p.texts);
        ASSERT_EQ(d.attributes.size(), p.attributes.size());
        for (std::size_t i = 0; i < p.attributes.size(); ++i) {
            const ValueEntry& entry = p.attributes[i].entry;
            EXPECT_EQ(d.attributes[i].kind, p.attributes[i].kind);
            EXPECT_EQ(d.attributes[i].type, entry.value.type);
            EXPECT_EQ(d.attributes[i].value, entry.value.bytes);
            EXPECT_EQ(d.attributes[i].text, entry.text);
            EXPECT_EQ(d.attributes[i].extraWord, entry.extraWord);
        }
        host->Send(2, 0, GetPropState(p.id));
        const WireState s = ParsePropState(host->Read(2, 0));
        EXPECT_EQ(s.id, p.id);
        EXPECT_EQ(s.flags, p.stateFlags);
        EXPECT_EQ(s.type, p.type);
        EXPECT_EQ(s.value, p.value.value.bytes);
        EXPECT_EQ(s.text, p.value.text);
        EXPECT_EQ(s.extraWord, p.value.extraWord);
    }
    EXPECT_TRUE(Faults().empty());
}

// The bytes below are written from the message layouts by hand, not by the simulator's packing.
SimulatedProperty GainProperty()
{
    // Small values, so every offset in the golden bytes can be checked by hand.
    SimulatedProperty gain;
    gain.id = 0x1234;
    gain.type = 6;
    gain.descriptorFlags = 5;
    gain.displayIndex = 7;
    gain.userLevel = 10;
    gain.texts = {"Gain", "g", "Analog", "dB", "Signal gain"};
    // The record of kind 1, the list entry, has value 1, text "Low" and word 0xAABBCCDD. The
    // record of kind 2, the default, has value 2 with neither.
    gain.attributes = {{1, {TypedValue::UInt32(1), "Low", 0xAABBCCDD}}, {2, {TypedValue::UInt32(2), "", {}}}};
    gain.stateFlags = 8;
    // Current value 2 with no text, equal to the default.
    gain.value = {TypedValue::UInt32(2), "", {}};
    return gain;
}

TEST_F(DeviceControlTest, GoldenBytesOfADescriptorAndOfAWriteAnsweredByItsState)
{
    SimulatorConfig config;
    config.properties = {GainProperty()};
    Start(config);
    auto host = ConnectWithEvents(true);
    host->Send(2, 0, GetPropDesc(0x1234));
    // Bytes 6–7 hold the header size 52 and bytes 8 on hold the total 107. That is 52 header
    // bytes, 19 + 12 of attributes and 4 + 1 + 6 + 2 + 11 = 24 of text.
    const Bytes descriptor = {
        0x11, 0x22, 0x33, 0x44, 0x66, 0x83, 52, 0, 107, 0, 0, 0, 0, 0, 0, 0, // common header, size 107
        0x34, 0x12, 0, 0,  // id
        5, 0, 0, 0,        // descriptor flags
        6, 10, 2, 0,       // type, user level, two attribute records
        7, 0, 0, 0,        // display index
        4, 0, 83, 0,       // name: 4 bytes at 83
        1, 0, 87, 0,       // text 1
        6, 0, 88, 0,       // group
        2, 0, 94, 0,       // unit
        11, 0, 96, 0,      // description
        19, 0, 1, 0, 4, 0, 6, 3, 1, 0, 0, 0, 'L', 'o', 'w', 0xDD, 0xCC, 0xBB, 0xAA, // list entry
        12, 0, 2, 0, 4, 0, 6, 0, 2, 0, 0, 0,                                    // default
        'G', 'a', 'i', 'n', 'g', 'A', 'n', 'a', 'l', 'o', 'g', 'd', 'B',
        'S', 'i', 'g', 'n', 'a', 'l', ' ', 'g', 'a', 'i', 'n'};
    EXPECT_EQ(host->Read(2, 0), descriptor);

    // SetPropValue for 0x1234: header size 24 and total 28, with value size 4 at 20, type 6 at 22
    // and the value 1 at 24.
    const Bytes setValue = {0x11, 0x22, 0x33, 0x44, 0x66, 0x05, 24, 0, 28, 0, 0, 0, 0, 0, 0, 0,
                            0x34, 0x12, 0, 0, 4, 0, 6, 0, 1, 0, 0, 0};
    host->Send(2, 0, setValue);
    // The value takes the text and word of the listed value it equals.
    const Bytes state = {0x11, 0x22, 0x33, 0x44, 0x66, 0x84, 32, 0, 43, 0, 0, 0, 0, 0, 0, 0,
                         0x34, 0x12, 0, 0, 8, 0, 0, 0, 4, 0, 6, 3, 0, 0, 0, 0,
                         1, 0, 0, 0, 'L', 'o', 'w', 0xDD, 0xCC, 0xBB, 0xAA};
    // Flags 8 at 20, value size 4, type 6 and text size 3. From offset 32 come the value, "Low"
    // and 0xAABBCCDD in little-endian order: 43 bytes.
    EXPECT_EQ(host->Read(2, 0), state);
    ASSERT_EQ(m_simulator->Record().MessagesOf(0x66, 0x05).size(), 1u);
    // The write is recorded byte for byte as the host sent it.
    EXPECT_EQ(m_simulator->Record().MessagesOf(0x66, 0x05)[0]->bytes, setValue);
}

TEST_F(DeviceControlTest, AWriteIsAnsweredOnlyByTheNewStateToEveryConnectionWithEventsOn)
{
    Start();
    // Connections 1, 2 and 3 in order; only the first two ask for events.
    auto first = ConnectWithEvents(true);
    auto second = ConnectWithEvents(true);
    auto quiet = ConnectWithEvents(false);
    EXPECT_EQ(m_simulator->DeviceControl().ConnectionsWithEvents().size(), 2u);

    // The quiet connection gets no answer even to its own write.
    quiet->Send(2, 0, SetPropValue(kProperty_Sharpness, 2, {7}));
    for (HostMessenger* host : {first.get(), second.get()}) {
        const WireState state = ParsePropState(host->Read(2, 0));
        EXPECT_EQ(state.id, kProperty_Sharpness);
        EXPECT_EQ(state.value, Bytes{7});
    }
    ExpectNothingBeforeTheList(*quiet);
    EXPECT_EQ(ValueOf(kProperty_Sharpness), Bytes{7});

    // Events off, a closed channel and an ended link all end the events of a connection.
    second->Send(2, 0, EnableEvents(0));
    ExpectNothingBeforeTheList(*second);
    // A CloseRequest on 2.0 through the raw link closes the channel but keeps the connection.
    first->Link().Send(CloseRequest(2, 0));
    // Recorded as the CloseReply leaves, after the channel has closed.
    ASSERT_TRUE(m_simulator->WaitFor(
        [](const ActivityRecord& r) { return !r.PacketsOfType(kPacketType_CloseRequest, 2, 0).empty(); }, 5s));
    auto late = ConnectWithEvents(true);
    // Connection 4 is the only one left with events: 1 closed its channel, 2 turned events off and
    // 3 never had them.
    EXPECT_EQ(m_simulator->DeviceControl().ConnectionsWithEvents(), std::vector<std::uint32_t>{4});
    // With events on and the default write handling, the writer gets its own new state.
    late->Send(2, 0, SetPropValue(kProperty_Aperture, 9, FloatBytes(11.0f)));
    EXPECT_EQ(ParsePropState(late->Read(2, 0)).value, FloatBytes(11.0f));
    // second, with events off, heard nothing of late's write.
    ExpectNothingBeforeTheList(*second);
    late.reset();
    // Only late's link has ended; first is still connected, though its channel is closed.
    EXPECT_TRUE(m_simulator->WaitFor([](const ActivityRecord& r) { return r.connectionsEnded.size() == 1; }, 5s));
    EXPECT_TRUE(m_simulator->DeviceControl().ConnectionsWithEvents().empty());
    EXPECT_TRUE(Faults().empty());
}

TEST_F(DeviceControlTest, ARefusedValueIsAnsweredWithACommonErrorAndChangesNothing)
{
    Start();
    auto host = ConnectWithEvents(true);
    const struct {
        const char* what;
        std::uint32_t id;
        std::uint8_t type;
        Bytes value;
        std::uint32_t errorId;
    } rows[] = {
        {"unknown property", 0x7777, 2, {1}, 0x66000001},
        {"read-only", kProperty_ImageCounter, 6, {1, 0, 0, 0}, 0x66000002},
        {"disabled", kProperty_CameraTime, 13, {1, 0, 0, 0}, 0x66000003},
        {"another type", kProperty_Sharpness, 1, {1}, 0x66000004},
        {"two bytes of a one-byte type", kProperty_Sharpness, 2, {1, 0}, 0x66000004},
        {"a value not listed", kProperty_IsoSpeed, 4, {0xF4, 0x01}, 0x66000005},
        {"below the minimum", kProperty_ExposureCompensation, 1, {0xF6}, 0x66000005},
        {"above the maximum", kProperty_Aperture, 9, FloatBytes(32.0f), 0x66000005},
        {"a string too long for its type", kProperty_Copyright, 22, Bytes(81, 'x'), 0x66000004},
        {"a 256-byte string short", kProperty_ImageComment, 23, Bytes(255, 'x'), 0x66000004},
    };
    for (const auto& row : rows) {
        // Snapshot before the write. For the unknown id, both before and after are empty.
        const auto before = m_simulator->DeviceControl().FindProperty(row.id);
        host->Send(2, 0, SetPropValue(row.id, row.type, row.value));
        const auto error = ParseCommonError(host->Read(2, 0));
        ASSERT_TRUE(error) << row.what;
        EXPECT_EQ(error->errorId, row.errorId) << row.what << ": " << error->text;
        // The common error names the class and type it answers: SetPropValue, 0x66/0x05.
        EXPECT_EQ(error->answeredClass, 0x66) << row.what;
        EXPECT_EQ(error->answeredType, 0x05) << row.what;
        EXPECT_EQ(m_simulator->DeviceControl().FindProperty(row.id).has_value(), before.has_value()) << row.what;
        if (before) {
            EXPECT_EQ(ValueOf(row.id), before->value.value.bytes) << row.what;
        }
    }
    // The limits themselves, a listed value and a string of any length are taken.
    const struct {
        std::uint32_t id;
        std::uint8_t type;
        Bytes value;
    } accepted[] = {{kProperty_ExposureCompensation, 1, {0xF7}},
                    {kProperty_Aperture, 9, FloatBytes(22.0f)},
                    {kProperty_IsoSpeed, 4, {0x20, 0x03}},
                    {kProperty_OwnerName, 20, Bytes(300, 'n')}};
    for (const auto& row : accepted) {
        host->Send(2, 0, SetPropValue(row.id, row.type, row.value));
        EXPECT_EQ(ParsePropState(host->Read(2, 0)).value, row.value) << row.id;
    }
    // The value takes the text of the list entry it equals, as in the golden write.
    EXPECT_EQ(m_simulator->DeviceControl().FindProperty(kProperty_IsoSpeed)->value.text, "ISO 800");
    EXPECT_TRUE(Faults().empty());
}

TEST_F(DeviceControlTest, AScriptedWriteHandlingLeavesTheWriterOutOrClampsIntoTheRange)
{
    Start();
    auto writer = ConnectWithEvents(true);
    auto other = ConnectWithEvents(true);
    // The handling is a plain struct. The test sets it, changes one field, then sets it again for
    // the second part.
    DeviceControlService::WriteHandling handling;
    handling.announceToWriter = false;
    m_simulator->DeviceControl().SetWriteHandling(handling);

    // The writer hears of its write only by asking; the other host is told as before.
    writer->Send(2, 0, SetPropValue(kProperty_Sharpness, 2, {7}));
    EXPECT_EQ(ParsePropState(other->Read(2, 0)).value, Bytes{7});
    writer->Send(2, 0, GetPropState(kProperty_Sharpness));
    EXPECT_EQ(ParsePropState(writer->Read(2, 0)).value, Bytes{7});

    // Clamped, a value outside the range takes the bound it passed; one inside stays as it is.
    handling.clampToRange = true;
    m_simulator->DeviceControl().SetWriteHandling(handling);
    const struct {
        Bytes written;
        Bytes taken;
    } rows[] = {{{20}, {9}}, {{0xEC}, {0xF7}}, {{4}, {4}}};
    // Read as signed bytes, the range is -9 to 9: 20 clamps to 9, 0xEC (-20) clamps to 0xF7 (-9),
    // and 4 stays. The refused rows showed 0xF6 (-10) below the range.
    for (const auto& row : rows) {
        writer->Send(2, 0, SetPropValue(kProperty_ExposureCompensation, 1, row.written));
        EXPECT_EQ(ParsePropState(other->Read(2, 0)).value, row.taken) << int(row.written[0]);
        EXPECT_EQ(ValueOf(kProperty_ExposureCompensation), row.taken) << int(row.written[0]);
    }
    // The writer got none of the three clamped states.
    ExpectNothingBeforeTheList(*writer);
    EXPECT_TRUE(Faults().empty());
}

TEST_F(DeviceControlTest, RestoreRefreshAndCommandsAreRecordedAndActedOn)
{
    Start();
    std::mutex mutex;
    std::vector<std::array<std::uint32_t, 4>> commands;
    // Records each command under the mutex, which the test takes again before reading the list.
    m_simulator->DeviceControl().SetCommandHandler(
        [&](const MessageEndpoint& from, std::uint32_t command, std::uint32_t first, std::uint32_t second) {
            std::lock_guard<std::mutex> lock(mutex);
            commands.push_back({from.ConnectionId(), command, first, second});
        });
    auto host = ConnectWithEvents(true);
    auto asking = ConnectWithEvents(false);

    // One property back to its default, then all of them: only the changed states are sent.
    host->Send(2, 0, RestorePropValue(kProperty_ExposureCompensation));
    // Restoring one property sends its default, 0, to the connection with events.
    EXPECT_EQ(ParsePropState(host->Read(2, 0)).value, Bytes{0});
    // Restore of all (id 0xFFFFFFFF) comes from a connection without events, and only states that
    // change are sent: Sharpness, then a float property back at 8.0. ExposureCompensation is
    // already at its default and is not sent again.
    asking->Send(2, 0, RestorePropValue(0xFFFFFFFF));
    EXPECT_EQ(ParsePropState(host->Read(2, 0)).id, kProperty_Sharpness);
    EXPECT_EQ(ParsePropState(host->Read(2, 0)).value, FloatBytes(8.0f));
    ExpectNothingBeforeTheList(*host);
    ExpectNothingBeforeTheList(*asking);
    // Sharpness's default is 3.
    EXPECT_EQ(ValueOf(kProperty_Sharpness), Bytes{3});

    // A refresh answers the one who asked.
    asking->Send(2, 0, RefreshProp(kProperty_IsoSpeed));
    EXPECT_EQ(ParsePropState(asking->Read(2, 0)).id, kProperty_IsoSpeed);
    asking->Send(2, 0, RefreshProp(0xFFFFFFFF));
    std::vector<std::uint32_t> refreshed;
    // Refresh of all sends one state per property, in table order, to the asker only.
    for (std::size_t i = 0; i < DefaultProperties().size(); ++i)
        refreshed.push_back(ParsePropState(asking->Read(2, 0)).id);
    EXPECT_EQ(refreshed, IdsOf(DefaultProperties()));
    // The connection with events got none of the refresh states.
    ExpectNothingBeforeTheList(*host);

    // The unknown id 0x7777 for every kind of request, and a restore of the read-only counter.
    for (const Bytes& request : {RestorePropValue(0x7777), RefreshProp(0x7777), GetPropDesc(0x7777),
                                 GetPropState(0x7777), RestorePropValue(kProperty_ImageCounter)}) {
        asking->Send(2, 0, request);
        const auto error = ParseCommonError(asking->Read(2, 0));
        ASSERT_TRUE(error) << int(request[5]);
        // Byte 16 is the low byte of the id, 0x77 only for the unknown id. Byte 5, printed on
        // failure, is the request's type.
        EXPECT_EQ(error->errorId, request[16] == 0x77 ? 0x66000001u : 0x66000002u) << int(request[5]);
    }

    asking->Send(2, 0, ExecuteCmd(1, 0, 0));
    asking->Send(2, 0, ExecuteCmd(2, 0, 0xBEEF));
    // The list answer comes after both commands, so they have been handled when it arrives.
    ExpectNothingBeforeTheList(*asking);
    const ActivityRecord record = m_simulator->Record();
    EXPECT_EQ(record.MessagesOf(0x66, 0x0A)[0]->bytes, ExecuteCmd(1, 0, 0));
    // Four restores (one property, all, 0x7777, the counter) and three refreshes (one, all,
    // 0x7777), refused ones included.
    EXPECT_EQ(record.MessagesOf(0x66, 0x06).size(), 4u);
    EXPECT_EQ(record.MessagesOf(0x66, 0x07).size(), 3u);
    // Taken before reading the commands the handler wrote.
    std::lock_guard<std::mutex> lock(mutex);
    const std::uint32_t connection = record.MessagesOf(0x66, 0x0A)[0]->connectionId;
    EXPECT_THAT(commands, ElementsAre(std::array<std::uint32_t, 4>{connection, 1, 0, 0},
                                      std::array<std::uint32_t, 4>{connection, 2, 0, 0xBEEF}));
}

TEST_F(DeviceControlTest, ChangesAtRunTimeAreAnnouncedToConnectionsWithEventsOn)
{
    Start();
    auto host = ConnectWithEvents(true);
    auto quiet = ConnectWithEvents(false);
    DeviceControlService& control = m_simulator->DeviceControl();
    std::vector<std::uint32_t> ids = IdsOf(DefaultProperties());

    SimulatedProperty added = GainProperty();
    // Adding sends the new id list to connections with events, with the new id last.
    control.AddProperty(added);
    ids.push_back(0x1234);
    EXPECT_EQ(ParsePropList(host->Read(2, 0)), ids);
    host->Send(2, 0, GetPropDesc(0x1234));
    EXPECT_EQ(ParsePropDesc(host->Read(2, 0)).texts[kText_Description], "Signal gain");
    EXPECT_THROW(control.AddProperty(added), std::invalid_argument);

    // A new state, then a new descriptor.
    added.value = {TypedValue::UInt32(1), "Low", {}};
    // A value change sends a state.
    ASSERT_TRUE(control.UpdateProperty(added));
    EXPECT_EQ(ParsePropState(host->Read(2, 0)).value, (Bytes{1, 0, 0, 0}));
    added.texts[kText_Unit] = "dBm";
    // A text change sends the whole descriptor instead.
    ASSERT_TRUE(control.UpdateProperty(added));
    EXPECT_EQ(ParsePropDesc(host->Read(2, 0)).texts[kText_Unit], "dBm");

    // Removing sends the list without the id.
    ASSERT_TRUE(control.RemoveProperty(kProperty_Sharpness));
    ids.erase(std::find(ids.begin(), ids.end(), kProperty_Sharpness));
    EXPECT_EQ(ParsePropList(host->Read(2, 0)), ids);
    // A missing id makes RemoveProperty and UpdateProperty return false instead of throwing.
    // DefaultProperties()[1] must be missing from the table at this point.
    EXPECT_FALSE(control.RemoveProperty(kProperty_Sharpness));
    EXPECT_FALSE(control.UpdateProperty(DefaultProperties()[1]));
    host->Send(2, 0, GetPropState(kProperty_Sharpness));
    EXPECT_TRUE(ParseCommonError(host->Read(2, 0)));
    // quiet heard none of the list, state or descriptor changes.
    ExpectNothingBeforeTheList(*quiet);
}

TEST_F(DeviceControlTest, ACameraWithoutPropertiesListsNone)
{
    SimulatorConfig config;
    config.properties.clear();
    Start(config);
    auto host = Connect(2, 0);
    host->Send(2, 0, GetPropList());
    // Header size and total are both 20, the count at 16 is 0, and no ids follow.
    EXPECT_EQ(host->Read(2, 0),
              (Bytes{0x11, 0x22, 0x33, 0x44, 0x66, 0x82, 20, 0, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    host->Send(2, 0, GetPropDesc(7));
    const auto error = ParseCommonError(host->Read(2, 0));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorId, 0x66000001u);
    EXPECT_EQ(error->text, "no property 7");
}

TEST_F(DeviceControlTest, AScriptedReplyReplacesWithholdsOrFollowsTheAnswer)
{
    Start();
    auto host = Connect(2, 0);
    // A descriptor whose only attribute claims more bytes than the message holds, for one id, once.
    Bytes broken = Message(0x66, 0x83, 52, {40, 0, 2, 0, 4, 0, 9, 0});
    // Id at 16, type 9 at 24 and an attribute count of 1 at 26, as in a descriptor.
    Put32(broken, 16, kProperty_Aperture);
    broken[24] = 9;
    Put16(broken, 26, 1);
    // For limits the raw reply to descriptor requests for Aperture, and the 1 to a single use.
    m_simulator->SetMessageBehaviour(2, 0, 0x66, 0x03, MessageBehaviour::RawReply(broken, 1).For(kProperty_Aperture));
    // Silent swallows every state request until another behaviour replaces it.
    m_simulator->SetMessageBehaviour(2, 0, 0x66, 0x04, MessageBehaviour::Silent());

    host->Send(2, 0, GetPropDesc(kProperty_Sharpness));
    EXPECT_EQ(ParsePropDesc(host->Read(2, 0)).id, kProperty_Sharpness);
    host->Send(2, 0, GetPropDesc(kProperty_Aperture));
    EXPECT_EQ(host->Read(2, 0), broken);
    host->Send(2, 0, GetPropDesc(kProperty_Aperture));
    EXPECT_EQ(ParsePropDesc(host->Read(2, 0)).attributes.size(), 3u) << "answered again once used up";
    host->Send(2, 0, GetPropState(kProperty_Aperture));
    // Nothing came back for the silenced request.
    ExpectNothingBeforeTheList(*host);

    m_simulator->SetMessageBehaviour(2, 0, 0x66, 0x04, MessageBehaviour::Answer());
    host->Send(2, 0, GetPropState(kProperty_Aperture));
    EXPECT_EQ(ParsePropState(host->Read(2, 0)).id, kProperty_Aperture);
    // Silenced requests are still recorded, so two state requests so far.
    EXPECT_EQ(m_simulator->Record().MessagesOf(0x66, 0x04).size(), 2u);

    // Bytes of the test's own behind the answer, for one id, once.
    const Bytes behind = Message(0x66, 0xF0, 16, {});
    m_simulator->SetMessageBehaviour(2, 0, 0x66, 0x04,
                                     MessageBehaviour::AnswerFollowedBy(behind, 1).For(kProperty_Sharpness));
    host->Send(2, 0, GetPropState(kProperty_Sharpness));
    host->Send(2, 0, GetPropState(kProperty_Aperture));
    host->Send(2, 0, GetPropState(kProperty_Sharpness));
    // The extra bytes follow Sharpness's answer at once, ahead of the next request's answer. The
    // second Sharpness request, after the single use, gets only its answer.
    EXPECT_EQ(ParsePropState(host->Read(2, 0)).id, kProperty_Sharpness);
    EXPECT_EQ(host->Read(2, 0), behind);
    EXPECT_EQ(ParsePropState(host->Read(2, 0)).id, kProperty_Aperture);
    EXPECT_EQ(ParsePropState(host->Read(2, 0)).id, kProperty_Sharpness);
    ExpectNothingBeforeTheList(*host);
}

TEST_F(DeviceControlTest, ADelayedAnswerComesAfterItsPauseAndBeforeWhatWasAskedAfterIt)
{
    Start();
    auto host = Connect(2, 0);
    // State answers are held for 200 ms, once.
    m_simulator->SetMessageBehaviour(2, 0, 0x66, 0x04, MessageBehaviour::Delayed(200ms, 1));
    const auto sent = std::chrono::steady_clock::now();
    host->Send(2, 0, GetPropState(kProperty_Aperture));
    // Sent right behind the delayed request; its answer must not overtake the delayed one.
    host->Send(2, 0, GetPropDesc(kProperty_Sharpness));
    EXPECT_EQ(ParsePropState(host->Read(2, 0)).id, kProperty_Aperture);
    EXPECT_GE(std::chrono::steady_clock::now() - sent, 200ms);
    EXPECT_EQ(ParsePropDesc(host->Read(2, 0)).id, kProperty_Sharpness);
}

} // namespace
