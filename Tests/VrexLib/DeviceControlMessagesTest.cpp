// The device-control messages: the seven requests byte for byte against layouts written out by
// hand, and the three replies read from a byte buffer, the good ones field by field and the
// malformed ones to their error. Every read also checks where the stream stands afterwards: a
// reader that takes a byte too many or too few loses every later message of the channel.

#include "ByteVectorChannelStream.h"
#include "DeviceControlTestMessages.h"
#include "MessageTestSupport.h"
#include "QuonUniversalModuleError.h"
#include "VrexDeviceControlMessages.h"
#include "VrexMessage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace Quon {
namespace Test {
namespace {

namespace DC = Vrex::DeviceControl;
using Bytes = std::vector<std::uint8_t>;

// The code every malformed-reply test expects from ModuleError. kInvalidSize, below it, is
// expected only when a SetPropValue request would be built with a value too large for its size
// field.
const std::uint32_t kInvalidData = 0x650003;
const std::uint32_t kInvalidSize = 0x650005;

// Reads the common header off the front of the stream so the reader under test starts just past
// it, as it would on the channel. A failed read is recorded by the EXPECT, but the
// zero-initialised header is still returned. The tests' expected log lines and error contexts
// begin with the same "Vrex ch2 " prefix passed here.
Vrex::CommonMessageHeader TakeCommonHeader(ByteVectorChannelStream& stream)
{
    Vrex::CommonMessageHeader commonHeader{};
    EXPECT_EQ(0u, Vrex::ReadCommonMessageHeader(commonHeader, stream, {}, Vrex::Transport::kNoTimeout, L"Vrex ch2 "));
    return commonHeader;
}

// Name lookup for tests that ignore names: with an empty name the reader's log line carries no
// bracketed name, as the expected lines of the PropDesc test show.
std::string NoName(std::uint32_t)
{
    return std::string();
}

// The message followed by a second one that must stay unread.
ByteVectorChannelStream StreamWithFollower(const Bytes& message)
{
    // Takes its own copy of the message, so the caller's vector stays the reference for the
    // expected ReadOffset.
    ByteVectorChannelStream stream(message);
    // The follower is a bare common header whose header size and message size are both 16. A
    // reader that takes a byte too many eats into it, and ReadOffset then passes the first
    // message's size.
    stream.AddBytes(MessageBytes().CommonHeader(0x66, 0x84, 16, 16).Bytes());
    return stream;
}

// The fixture holds one LogCapture for every test, so each test counts only the lines its own
// reads logged.
class DeviceControlMessagesTest : public ::testing::Test {
protected:
    // Runs `read` and expects ModuleError 0x650003 with `context` and the internal-error line.
    template <typename Read>
    void ExpectInvalid(Read read, const wchar_t* context, const std::wstring& message)
    {
        // Cleared here because tests call this in a loop, and an error line left from an earlier
        // case would make the count 2.
        m_log.Clear();
        try {
            // A normal return falls through to ADD_FAILURE. An exception other than ModuleError is
            // not caught here, and gtest reports it as a failure of the test.
            read();
            ADD_FAILURE() << "no error";
        } catch (const Universal::ModuleError& error) {
            // Code and context are checked only when a ModuleError was thrown.
            EXPECT_EQ(kInvalidData, error.GetCode());
            EXPECT_STREQ(context, error.GetContext().GetString());
        }
        // Exactly one error line: the reader must log the fault once, not once per layer it
        // unwinds through. The message is streamed into the failure text so a mismatch names it.
        EXPECT_EQ(1u, CountErrorLines(m_log, message)) << std::wstring(message);
    }

    // Captures what the readers log, for Count, CountErrorLines and LinesWith.
    LogCapture m_log;
};

// Requests -----------------------------------------------------------------------------------------

TEST_F(DeviceControlMessagesTest, RequestsAreBuiltByteForByte)
{
    // Owns the built command, since each Build function hands back a unique_ptr.
    struct Case {
        std::unique_ptr<Vrex::SendMessageCommand> command;
        Bytes expected;
        const wchar_t* description;
    };
    // In every layout, bytes 6 and 8 are the header size and the message size, matching
    // CommonHeader's arguments. For example, SetPropValue with 10 bytes has header 0x18 (24) and
    // message 0x22 (24 + 10 = 34). The empty one has 24 and 24. Fields follow in little-endian
    // order, so 0x1234 goes out as 0x34, 0x12, 0, 0, and kAllProperties shows as four 0xFF bytes.
    // SetPropValue carries the id, then the value's size, its type, and its bytes.
    Case cases[] = {
        {DC::BuildGetPropList(),
         {0x11, 0x22, 0x33, 0x44, 0x66, 0x02, 0x10, 0x00, 0x10, 0, 0, 0, 0, 0, 0, 0},
         L"GetPropList"},
        {DC::BuildGetPropDesc(0x1234),
         {0x11, 0x22, 0x33, 0x44, 0x66, 0x03, 0x14, 0x00, 0x14, 0, 0, 0, 0, 0, 0, 0, 0x34, 0x12, 0, 0},
         L"GetPropDesc (4660)"},
        {DC::BuildGetPropState(7),
         {0x11, 0x22, 0x33, 0x44, 0x66, 0x04, 0x14, 0x00, 0x14, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0},
         L"GetPropState (7)"},
        {DC::BuildRestorePropValue(DC::kAllProperties),
         {0x11, 0x22, 0x33, 0x44, 0x66, 0x06, 0x14, 0x00, 0x14, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF},
         L"RestorePropValue (4294967295)"},
        {DC::BuildRefreshProp(0x01020304),
         {0x11, 0x22, 0x33, 0x44, 0x66, 0x07, 0x14, 0x00, 0x14, 0, 0, 0, 0, 0, 0, 0, 4, 3, 2, 1},
         L"RefreshProp (16909060)"},
        {DC::BuildExecuteCmd(1, 0, 0),
         {0x11, 0x22, 0x33, 0x44, 0x66, 0x0A, 0x1C, 0x00, 0x1C, 0, 0, 0, 0, 0, 0, 0,
          1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         L"ExecuteCmd (1:0,0x0)"},
        {DC::BuildExecuteCmd(2, 0, 0xABCD),
         {0x11, 0x22, 0x33, 0x44, 0x66, 0x0A, 0x1C, 0x00, 0x1C, 0, 0, 0, 0, 0, 0, 0,
          2, 0, 0, 0, 0, 0, 0, 0, 0xCD, 0xAB, 0, 0},
         L"ExecuteCmd (2:0,0xabcd)"},
        {DC::BuildSetPropValue(0x10, Vrex::Value(5, "\x01\x02\x03\x04", 4)),
         {0x11, 0x22, 0x33, 0x44, 0x66, 0x05, 0x18, 0x00, 0x1C, 0, 0, 0, 0, 0, 0, 0,
          0x10, 0, 0, 0, 4, 0, 5, 0, 1, 2, 3, 4},
         L"SetPropValue (16, type=5, size=4)"},
        // A value longer than 8 bytes (held on the heap) of a type of any length.
        {DC::BuildSetPropValue(3, Vrex::Value(20, "abcdefghij", 10)),
         {0x11, 0x22, 0x33, 0x44, 0x66, 0x05, 0x18, 0x00, 0x22, 0, 0, 0, 0, 0, 0, 0,
          3, 0, 0, 0, 10, 0, 20, 0, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j'},
         L"SetPropValue (3, type=20, size=10)"},
        // An empty value carries its type and no bytes.
        {DC::BuildSetPropValue(3, Vrex::Value(20)),
         {0x11, 0x22, 0x33, 0x44, 0x66, 0x05, 0x18, 0x00, 0x18, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 20, 0},
         L"SetPropValue (3, type=20, size=0)"},
    };
    // Besides the bytes, each command's description and its lack of a timeout are part of what
    // callers get.
    for (const Case& c : cases) {
        // The trace uses the built description, so a byte mismatch names the case even when the
        // description itself is wrong.
        SCOPED_TRACE(testing::Message() << c.command->description.GetString());
        EXPECT_EQ(c.expected, c.command->message);
        EXPECT_STREQ(c.description, c.command->description.GetString());
        EXPECT_EQ(Vrex::Transport::kNoTimeout, c.command->timeout);
    }
}

TEST_F(DeviceControlMessagesTest, SetPropValueCarriesAtMost65535Bytes)
{
    // 0xFFFF (65535) bytes is the most the 16-bit size field can hold.
    const std::vector<std::uint8_t> largest(0xFFFF, 0x5A);
    const auto command = DC::BuildSetPropValue(9, Vrex::Value(20, largest.data(), largest.size()));
    // The SetPropValue header is 24 bytes, so the message is 24 + 65535 bytes long.
    ASSERT_EQ(24u + 0xFFFF, command->message.size());
    // Bytes 20 and 21 follow the 16-byte common part and the 4-byte id: they are the value's size,
    // here 0xFFFF.
    EXPECT_EQ(0xFF, command->message[20]);
    EXPECT_EQ(0xFF, command->message[21]);
    // The last byte is the value's last byte: none is dropped at the largest size.
    EXPECT_EQ(0x5A, command->message.back());

    // 0x10000 would wrap to 0 in the size field, so building must throw instead of sending a wrong
    // size.
    const std::vector<std::uint8_t> tooLarge(0x10000, 0x5A);
    try {
        DC::BuildSetPropValue(9, Vrex::Value(20, tooLarge.data(), tooLarge.size()));
        FAIL() << "no error";
    } catch (const Universal::ModuleError& error) {
        EXPECT_EQ(kInvalidSize, error.GetCode());
        EXPECT_STREQ(L"Vrex value is too large.", error.GetContext().GetString());
    }
}

// PropList -------------------------------------------------------------------------------------------

TEST_F(DeviceControlMessagesTest, PropListGivesTheIdsInOrderAndEndsAtTheNextMessage)
{
    // headerSize above 20 adds header bytes the reader must skip. trailing adds bytes after the
    // ids that still belong to the message.
    struct Case {
        const char* name;
        std::vector<std::uint32_t> ids;
        std::uint16_t headerSize;
        std::size_t trailing;
    };
    // For three ids the message is 20 + 4 * 3 = 32 bytes. With the longer header it is 24 + 4 * 2
    // = 32, and with trailing bytes it is 20 + 4 + 6 = 30.
    const Case cases[] = {
        {"three ids", {5, 0x01020304, 9}, 20, 0},
        {"no ids", {}, 20, 0},
        {"a longer header is skipped", {7, 8}, 24, 0},
        {"bytes after the ids are dropped", {7}, 20, 6},
        // More ids than one piece of the reader, so that pieces join in order.
        {"many ids", std::vector<std::uint32_t>(700, 3), 20, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_log.Clear();
        // PropListBytes sets the message size to headerSize + 4 * count + trailing, so the size
        // field covers the trailing bytes.
        const Bytes message = PropListBytes(c.ids, c.headerSize, c.trailing);
        ByteVectorChannelStream stream = StreamWithFollower(message);
        const Vrex::CommonMessageHeader commonHeader = TakeCommonHeader(stream);
        // The stray 99 shows that the reader replaces the vector's contents instead of appending
        // to them.
        std::vector<std::uint32_t> ids{99};
        ASSERT_EQ(0u, DC::ReadPropList(commonHeader, stream, {}, ids));
        EXPECT_EQ(c.ids, ids);
        // Ending at the message size proves the skipped header bytes and trailing bytes were
        // consumed and the follower left unread.
        EXPECT_EQ(message.size(), stream.ReadOffset());
        // The logged count is the number of ids the message gave, so 0 for the empty list and 700
        // for the long one.
        EXPECT_EQ(1u, m_log.Count(L"Vrex ch2 prop list msg (count=" + std::to_wstring(c.ids.size()) + L")"));
    }
}

TEST_F(DeviceControlMessagesTest, PropListWithMoreIdsThanBytesIsRefused)
{
    // count is what the message claims; idBytes is how many id bytes it really carries.
    struct Case {
        const char* name;
        std::uint32_t count;
        std::uint32_t idBytes;
    };
    // "One id short": 3 ids need 12 bytes and only 8 are there. The largest count would need 4 *
    // 0xFFFFFFFF bytes, which wraps to 0xFFFFFFFC in 32 bits.
    const Case cases[] = {
        {"one id short", 3, 8},
        // 4 * count wraps to 4 in 32 bits: the check must not.
        {"a count whose byte count wraps", 0x40000001u, 4},
        {"the largest count", 0xFFFFFFFFu, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MessageBytes message;
        // The message size field counts only the bytes present, so the stream itself is consistent
        // and only the count can be refused.
        message.CommonHeader(0x66, 0x82, 20, 20 + c.idBytes).U32(c.count).Pattern(c.idBytes, 1);
        ByteVectorChannelStream stream(message.Bytes());
        const Vrex::CommonMessageHeader commonHeader = TakeCommonHeader(stream);
        std::vector<std::uint32_t> ids;
        ExpectInvalid([&] { DC::ReadPropList(commonHeader, stream, {}, ids); }, L"Vrex ch2 property list message.",
                      L"propertyCount (" + std::to_wstring(c.count) + L") is too large.");
        // A refused list leaves the output untouched.
        EXPECT_TRUE(ids.empty());
    }
}

TEST_F(DeviceControlMessagesTest, PropListAboveTheLimitOfPropertiesIsRefused)
{
    // Every listed property costs the host its records: a camera may list 10000, and no more.
    for (const std::uint32_t count : {10000u, 10001u}) {
        SCOPED_TRACE(count);
        const Bytes message = PropListBytes(std::vector<std::uint32_t>(count, 7), 20, 0);
        ByteVectorChannelStream stream(message);
        const Vrex::CommonMessageHeader commonHeader = TakeCommonHeader(stream);
        std::vector<std::uint32_t> ids;
        // The branch follows the library's constant, so the case at the limit exercises the full
        // successful read.
        if (count <= DC::kMaxPropertyCount) {
            EXPECT_EQ(0u, DC::ReadPropList(commonHeader, stream, {}, ids));
            EXPECT_EQ(count, ids.size());
            continue;
        }
        ExpectInvalid([&] { DC::ReadPropList(commonHeader, stream, {}, ids); }, L"Vrex ch2 property list message.",
                      L"propertyCount (10001) is above the limit of 10000 properties.");
        EXPECT_TRUE(ids.empty());
    }
}

TEST_F(DeviceControlMessagesTest, PropListCutShortStopsReadingWithoutIds)
{
    // The message claims as many ids as a camera may list; only three arrive before the link
    // ends. The ids are read as they come, so the claim costs no memory.
    MessageBytes message;
    // The size field, 20 + 40000, matches the claim, so the count check passes. Only 12 id bytes
    // follow before the stream ends.
    message.CommonHeader(0x66, 0x82, 20, 20 + 4 * 10000).U32(10000).U32(1).U32(2).U32(3);
    ByteVectorChannelStream stream(message.Bytes());
    const Vrex::CommonMessageHeader commonHeader = TakeCommonHeader(stream);
    std::vector<std::uint32_t> ids{42};
    // The stream's end-of-bytes status comes back as the reader's return value, not as an
    // exception.
    EXPECT_EQ(static_cast<std::uint32_t>(ByteVectorChannelStream::kEndOfBytesStatus),
              DC::ReadPropList(commonHeader, stream, {}, ids));
    // The 42 survives: the output is replaced only after the whole list has arrived.
    EXPECT_EQ(std::vector<std::uint32_t>{42}, ids);
    // No log line either, since the list was never complete.
    EXPECT_EQ(0u, m_log.Count(L"prop list msg"));
}

TEST_F(DeviceControlMessagesTest, PropListHeaderBelowItsLayoutIsRefused)
{
    // A header size of 16 leaves no room for the count field, which follows the 16 bytes, even
    // though the message size of 24 holds a count and one id.
    ByteVectorChannelStream stream(MessageBytes().CommonHeader(0x66, 0x82, 16, 24).U32(1).U32(5).Bytes());
    const Vrex::CommonMessageHeader commonHeader = TakeCommonHeader(stream);
    std::vector<std::uint32_t> ids;
    // The context is the general message-header one, not the property-list one: the header is
    // refused before any list field is read.
    ExpectInvalid([&] { DC::ReadPropList(commonHeader, stream, {}, ids); }, L"Vrex message header.",
                  L"messageHeaderSize (16) is too small.");
}

// PropDesc -------------------------------------------------------------------------------------------

std::vector<std::uint8_t> U32Bytes(std::uint32_t value)
{
    // Little-endian, as LittleBytes writes the low byte first.
    return LittleBytes(value, 4);
}

// The three records take 19 bytes (8 + 4 value + 3 text + 4 word), 15 bytes (8 + 4 + 3 padding)
// and 12 bytes (8 + 4 word). After the 52-byte header they end at 98. The texts add 8 + 5 + 2 + 13
// = 28 bytes, for a message of 126 bytes.
PropDescRecipe ExposureDescriptor()
{
    PropDescRecipe recipe;
    recipe.id = 0x101;
    recipe.flags = 0x5;
    recipe.type = 5;
    recipe.userLevel = 10;
    recipe.displayIndex = 12;
    AttributeRecipe listEntry;
    listEntry.kind = 1;
    listEntry.valueType = 5;
    listEntry.value = U32Bytes(250);
    listEntry.text = "1/4";
    listEntry.withExtra = true;
    listEntry.extra = 0x77;
    AttributeRecipe defaultValue;
    defaultValue.kind = 2;
    defaultValue.valueType = 5;
    defaultValue.value = U32Bytes(100);
    defaultValue.padding = 3; // fewer than 4 bytes left: no word, the 3 bytes are dropped
    AttributeRecipe wordOnly;
    wordOnly.kind = 5;
    wordOnly.withExtra = true;
    wordOnly.extra = 0xCAFE;
    recipe.attributes = {listEntry, defaultValue, wordOnly};
    // The empty second text gets offset 0 and size 0 in the header, and takes no bytes in the
    // block.
    recipe.texts = {"Exposure", "", "Image", "ms", "Exposure time"};
    return recipe;
}

TEST_F(DeviceControlMessagesTest, PropDescGivesHeaderFieldsAttributesAndTexts)
{
    const PropDescRecipe recipe = ExposureDescriptor();
    const Bytes message = recipe.Bytes();
    ByteVectorChannelStream stream = StreamWithFollower(message);
    const Vrex::CommonMessageHeader commonHeader = TakeCommonHeader(stream);
    DC::PropertyDescriptor descriptor;
    // A status of 0 means the whole descriptor was read.
    ASSERT_EQ(0u, DC::ReadPropDesc(commonHeader, stream, {}, NoName, descriptor));
    EXPECT_EQ(message.size(), stream.ReadOffset());

    EXPECT_EQ(0x101u, descriptor.id);
    EXPECT_EQ(5u, descriptor.type);
    EXPECT_EQ(5u, descriptor.flags);
    EXPECT_EQ(12u, descriptor.displayIndex);
    EXPECT_EQ(10u, descriptor.userLevel);
    // The empty second text comes back empty, in its slot.
    const std::array<std::string, 5> texts = {"Exposure", "", "Image", "ms", "Exposure time"};
    EXPECT_EQ(texts, descriptor.texts);

    ASSERT_EQ(3u, descriptor.attributes.size());
    const DC::PropertyAttribute& listEntry = descriptor.attributes[0];
    EXPECT_EQ(1u, listEntry.kind);
    const std::uint32_t quarter = 250;
    // The value keeps the attribute's own type 5 and its 4 bytes.
    EXPECT_EQ(Vrex::Value(5, &quarter, 4), listEntry.value.value);
    EXPECT_EQ("1/4", listEntry.value.text);
    EXPECT_EQ(0x77u, listEntry.value.extra);
    const DC::PropertyAttribute& defaultValue = descriptor.attributes[1];
    EXPECT_EQ(2u, defaultValue.kind);
    // The default value keeps its 4 bytes, but its word stays 0 because the 3 padding bytes are
    // too few for one.
    EXPECT_EQ(4u, defaultValue.value.value.GetSize());
    EXPECT_EQ(0u, defaultValue.value.extra);
    // An attribute of only 12 bytes: no value (type 0), the four bytes are its word.
    const DC::PropertyAttribute& wordOnly = descriptor.attributes[2];
    EXPECT_EQ(5u, wordOnly.kind);
    EXPECT_EQ(Vrex::Value(0), wordOnly.value.value);
    EXPECT_EQ(0xCAFEu, wordOnly.value.extra);
    // The reader leaves the fields that attributes fill to the property model.
    EXPECT_TRUE(descriptor.valueList.empty());
    EXPECT_EQ(0u, descriptor.defaultValue.value.GetType());

    // The id is logged in decimal, 0x101 = 257, with the attribute count. Without a name from the
    // lookup, a second line ties the id to its first text.
    EXPECT_EQ((std::vector<std::wstring>{L"M Vrex ch2 prop desc msg (id=257, #attr=3)",
                                         L"M Vrex ch2 prop id = 257 -> [Exposure]"}),
              LinesWith(m_log, L"Vrex ch2 prop"));
}

TEST_F(DeviceControlMessagesTest, PropDescLayoutsACameraMayChoose)
{
    struct Case {
        const char* name;
        PropDescRecipe recipe;
        // Bytes read in the read that fetches the texts, 0 when none is expected.
        std::uint32_t textRead;
    };
    // With all texts empty, every offset is 0, so the reader has no text to fetch.
    PropDescRecipe noTexts = ExposureDescriptor();
    noTexts.texts = {};
    // No records: "Only" sits at 52 + 6 = 58, behind 6 filler bytes.
    PropDescRecipe gap = ExposureDescriptor();
    gap.attributes.clear();
    gap.texts = {"", "", "", "", "Only"};
    gap.gap = 6;
    // Eight extra header bytes must be skipped, and 5 bytes after the texts dropped. The text read
    // is the 8 + 5 + 2 + 13 = 28 bytes of the four non-empty texts.
    PropDescRecipe longHeader = ExposureDescriptor();
    longHeader.headerSize = 60;
    longHeader.trailing = 5;
    const Case cases[] = {
        {"no texts: no text block is read", noTexts, 0},
        {"a text 6 bytes after the last record: 6 bytes dropped first", gap, 4},
        {"a longer header and bytes after the texts", longHeader, 28},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes message = c.recipe.Bytes();
        ByteVectorChannelStream stream = StreamWithFollower(message);
        const Vrex::CommonMessageHeader commonHeader = TakeCommonHeader(stream);
        DC::PropertyDescriptor descriptor;
        ASSERT_EQ(0u, DC::ReadPropDesc(commonHeader, stream, {}, NoName, descriptor));
        EXPECT_EQ(message.size(), stream.ReadOffset());
        EXPECT_EQ(c.recipe.texts, descriptor.texts);
        EXPECT_EQ(c.recipe.attributes.size(), descriptor.attributes.size());
        // The header fields are still read right when the layout moves the texts.
        EXPECT_EQ(c.recipe.id, descriptor.id);
        if (c.textRead != 0) {
            const std::vector<std::uint32_t>& sizes = stream.ReadSizes();
            EXPECT_NE(sizes.end(), std::find(sizes.begin(), sizes.end(), c.textRead));
        }
    }
    // The block of "Only" sits behind the gap of 6 bytes, which were dropped in a read of their own.
    ByteVectorChannelStream stream(gap.Bytes());
    const Vrex::CommonMessageHeader commonHeader = TakeCommonHeader(stream);
    DC::PropertyDescriptor descriptor;
    ASSERT_EQ(0u, DC::ReadPropDesc(commonHeader, stream, {}, NoName, descriptor));
    // The last two reads of the gap layout: the 6 skipped bytes, then the 4 bytes of "Only".
    const std::vector<std::uint32_t> tail(stream.ReadSizes().end() - 2, stream.ReadSizes().end());
    EXPECT_EQ((std::vector<std::uint32_t>{6, 4}), tail);
}

TEST_F(DeviceControlMessagesTest, PropDescOfAKnownPropertyNamesItInItsLogLine)
{
    PropDescRecipe recipe = ExposureDescriptor();
    // Without records, the log line shows #attr=0.
    recipe.attributes.clear();
    ByteVectorChannelStream stream(recipe.Bytes());
    const Vrex::CommonMessageHeader commonHeader = TakeCommonHeader(stream);
    DC::PropertyDescriptor descriptor;
    // The lookup knows only 0x101, the recipe's id.
    ASSERT_EQ(0u, DC::ReadPropDesc(
                      commonHeader, stream, {}, [](std::uint32_t id) { return id == 0x101 ? "Shutter" : ""; },
                      descriptor));
    // When the lookup names the property, only one line is logged with the name in brackets, and
    // the line tying the id to its first text does not appear.
    EXPECT_EQ((std::vector<std::wstring>{L"M Vrex ch2 prop desc msg (id=257, #attr=0) [Shutter]"}),
              LinesWith(m_log, L"Vrex ch2 prop"));
}

TEST_F(DeviceControlMessagesTest, MalformedPropDescIsRefused)
{
    struct Case {
        const char* name;
        PropDescRecipe recipe;
        const wchar_t* context;
        std::wstring message;
    };
    std::vector<Case> cases;
    // The base message is a 52-byte header, no records and "Name" at offset 52, so the message is
    // 56 bytes. Each case changes one field of it.
    auto base = [] {
        PropDescRecipe recipe;
        recipe.id = 9;
        recipe.type = 5;
        recipe.texts = {"Name", "", "", "", ""};
        return recipe;
    };
    {
        PropDescRecipe recipe = base();
        // 40 is below the 52-byte header, where texts cannot start.
        recipe.offsetOverride[0] = 40; // inside the header
        cases.push_back({"a text inside the header", recipe, L"Vrex ch2 property descriptor.",
                         L"string offset (40) too small."});
    }
    {
        PropDescRecipe recipe = base();
        // The text would run from 52 to 52 + 5 = 57, past the 56-byte message. The error reports
        // that end, 57.
        recipe.sizeOverride[0] = 5; // one byte past the message
        cases.push_back({"a text past the message", recipe, L"Vrex ch2 property descriptor.",
                         L"string offset (57) too large."});
    }
    {
        PropDescRecipe recipe = base();
        recipe.texts = {};
        // The header claims one record, but only 7 bytes follow the 52-byte header, one short of a
        // record's 8-byte head.
        recipe.attributeCountOverride = 1;
        recipe.trailing = 7;
        cases.push_back({"fewer than 8 bytes for a record", recipe, L"Vrex ch2 property attribute.",
                         L"Message size is too small."});
    }
    {
        PropDescRecipe recipe = base();
        AttributeRecipe attribute;
        attribute.kind = 2;
        // The record really takes 8 + 8 = 16 bytes, so only its size field of 4, below the 8-byte
        // head, is at fault.
        attribute.sizeOverride = 4;
        attribute.padding = 8;
        recipe.attributes = {attribute};
        cases.push_back({"a record shorter than its head", recipe, L"Vrex ch2 property attribute.",
                         L"attributeSize (4) is too small."});
    }
    {
        PropDescRecipe recipe = base();
        recipe.texts = {};
        AttributeRecipe attribute;
        attribute.kind = 2;
        // The record really is 8 + 4 = 12 bytes and ends the 64-byte message. A size of 13 claims
        // one byte past it.
        attribute.sizeOverride = 13;
        attribute.padding = 4;
        recipe.attributes = {attribute};
        cases.push_back({"a record longer than the message", recipe, L"Vrex ch2 property attribute.",
                         L"attributeSize (13) is too large."});
    }
    {
        PropDescRecipe recipe = base();
        AttributeRecipe attribute;
        attribute.kind = 2;
        attribute.valueType = 5;
        attribute.value = U32Bytes(1);
        attribute.valueSizeOverride = 8; // the record holds only 4 value bytes
        recipe.attributes = {attribute};
        cases.push_back({"a value larger than its record", recipe, L"Vrex ch2 property attribute.",
                         L"valueSize (8) is invalid."});
    }
    {
        PropDescRecipe recipe = base();
        AttributeRecipe attribute;
        attribute.kind = 2;
        attribute.valueType = 5;
        // Type 5 is given 4-byte values everywhere else in these tests. Two bytes is refused.
        attribute.value = {1, 2};
        recipe.attributes = {attribute};
        cases.push_back({"a value shorter than its type's element", recipe, L"Vrex ch2 property attribute.",
                         L"valueSize (2) is invalid."});
    }
    {
        // 4 value bytes and a text of 3 in a record with 6 bytes after its head: each fits alone,
        // not both.
        PropDescRecipe recipe = base();
        AttributeRecipe attribute;
        attribute.kind = 1;
        attribute.valueType = 5;
        attribute.value = U32Bytes(1);
        attribute.text = "ab";
        // The record is built to 8 + 4 + 2 = 14 bytes; only the text size field claims 3.
        attribute.textSizeOverride = 3;
        recipe.attributes = {attribute};
        cases.push_back({"value and text larger than the record together", recipe, L"Vrex ch2 property attribute.",
                         L"valueStringSize (3) is too large."});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ByteVectorChannelStream stream(c.recipe.Bytes());
        const Vrex::CommonMessageHeader commonHeader = TakeCommonHeader(stream);
        DC::PropertyDescriptor descriptor;
        // The 1234 set before the read must survive a refusal: nothing is filled in from a bad
        // message.
        descriptor.id = 1234;
        ExpectInvalid([&] { DC::ReadPropDesc(commonHeader, stream, {}, NoName, descriptor); }, c.context, c.message);
        EXPECT_EQ(1234u, descriptor.id);
    }
}

TEST_F(DeviceControlMessagesTest, PropDescCutShortStopsReadingWithNothingFilled)
{
    const Bytes message = ExposureDescriptor().Bytes();
    // Cut in the header, in an attribute record, in a value, in the text block.
    for (const std::size_t cut : {std::size_t{30}, std::size_t{54}, std::size_t{62}, message.size() - 3}) {
        SCOPED_TRACE(testing::Message() << "cut at " << cut);
        ByteVectorChannelStream stream(message);
        // The stream fails with status 3 once a read reaches the cut. The reader must hand that
        // status back.
        stream.FailReadsAt(cut, 3);
        const Vrex::CommonMessageHeader commonHeader = TakeCommonHeader(stream);
        DC::PropertyDescriptor descriptor;
        descriptor.id = 1234;
        EXPECT_EQ(3u, DC::ReadPropDesc(commonHeader, stream, {}, NoName, descriptor));
        EXPECT_EQ(1234u, descriptor.id);
        // A cut read leaves the descriptor as it was, not half filled.
        EXPECT_TRUE(descriptor.attributes.empty());
    }
}

// PropState ------------------------------------------------------------------------------------------

TEST_F(DeviceControlMessagesTest, PropStateGivesTheStateAndEndsAtTheNextMessage)
{
    struct Case {
        const char* name;
        PropStateRecipe recipe;
        std::uint32_t expectedExtra;
    };
    // The message is 32 header + 4 value + 5 text + 4 word = 45 bytes. The value 0xFFFFFFFE is the
    // one its text shows as -2.
    PropStateRecipe full;
    full.id = 0x101;
    full.flags = 0x3;
    full.type = 5;
    full.value = U32Bytes(0xFFFFFFFEu);
    full.text = "-2 ms";
    full.withExtra = true;
    full.extra = 0x99;
    // Type 6 with no value bytes: the value comes back as Value(0), not as an empty value of type
    // 6.
    PropStateRecipe noValue;
    noValue.id = 4;
    noValue.type = 6;
    // Four extra header bytes, no word, and 3 trailing bytes. The 3 bytes are too few for a word,
    // so extra stays 0.
    PropStateRecipe longHeader = full;
    longHeader.headerSize = 36;
    longHeader.withExtra = false;
    longHeader.trailing = 3; // too few bytes for a word: dropped
    PropStateRecipe unknownType;
    unknownType.id = 8;
    unknownType.type = 15; // unknown: any length
    unknownType.value = {1, 2, 3};
    const Case cases[] = {
        {"value, text and word", full, 0x99},
        {"no value: the value keeps type 0", noValue, 0},
        {"a longer header, a tail shorter than a word", longHeader, 0},
        {"a type of unknown element size", unknownType, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes message = c.recipe.Bytes();
        ByteVectorChannelStream stream = StreamWithFollower(message);
        const Vrex::CommonMessageHeader commonHeader = TakeCommonHeader(stream);
        DC::PropertyState state;
        ASSERT_EQ(0u, DC::ReadPropState(commonHeader, stream, {}, NoName, state));
        // The reader ends at the message's end, so the 16-byte follower stays unread.
        EXPECT_EQ(message.size(), stream.ReadOffset());
        EXPECT_EQ(c.recipe.id, state.id);
        EXPECT_EQ(c.recipe.type, state.type);
        EXPECT_EQ(c.recipe.flags, state.flags);
        // An empty recipe value is expected as type 0 whatever the message's type.
        const Vrex::Value expected = c.recipe.value.empty()
                                         ? Vrex::Value(0)
                                         : Vrex::Value(c.recipe.type, c.recipe.value.data(), c.recipe.value.size());
        EXPECT_EQ(expected, state.value.value);
        EXPECT_EQ(c.recipe.text, state.value.text);
        EXPECT_EQ(c.expectedExtra, state.value.extra);
    }
}

TEST_F(DeviceControlMessagesTest, PropStateLogLineNamesTheProperty)
{
    PropStateRecipe recipe;
    recipe.id = 3;
    recipe.type = 2;
    recipe.value = {1};
    ByteVectorChannelStream stream(recipe.Bytes());
    const Vrex::CommonMessageHeader commonHeader = TakeCommonHeader(stream);
    DC::PropertyState state;
    // The lookup returns "Gain" for any id.
    ASSERT_EQ(0u, DC::ReadPropState(commonHeader, stream, {}, [](std::uint32_t) { return "Gain"; }, state));
    EXPECT_EQ((std::vector<std::wstring>{L"M Vrex ch2 prop state msg (id=3) [Gain]"}), LinesWith(m_log, L"prop state"));
}

TEST_F(DeviceControlMessagesTest, MalformedPropStateIsRefused)
{
    struct Case {
        const char* name;
        PropStateRecipe recipe;
        std::wstring message;
    };
    // Two bytes of type 5, whose values are 4 bytes long in every other case.
    PropStateRecipe shortElement;
    shortElement.id = 1;
    shortElement.type = 5;
    shortElement.value = {1, 2};
    // The message is 32 + 4 = 36 bytes. A size of 8 would end the value at 40.
    PropStateRecipe valuePastEnd;
    valuePastEnd.id = 1;
    valuePastEnd.type = 5;
    valuePastEnd.value = U32Bytes(1);
    valuePastEnd.valueSizeOverride = 8;
    // The message is 32 + 4 + 3 = 39 bytes. A text of 4 after the value would end at 40.
    PropStateRecipe textPastEnd;
    textPastEnd.id = 1;
    textPastEnd.type = 5;
    textPastEnd.value = U32Bytes(1);
    textPastEnd.text = "abc";
    textPastEnd.textSizeOverride = 4;
    const Case cases[] = {
        {"a value shorter than its type's element", shortElement, L"valueSize (2) is invalid."},
        {"a value past the message", valuePastEnd, L"valueSize (8) is invalid."},
        {"a text past what the value left", textPastEnd, L"valueStringSize (4) is too large."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ByteVectorChannelStream stream(c.recipe.Bytes());
        const Vrex::CommonMessageHeader commonHeader = TakeCommonHeader(stream);
        DC::PropertyState state;
        ExpectInvalid([&] { DC::ReadPropState(commonHeader, stream, {}, NoName, state); }, L"Vrex ch2 property.",
                      c.message);
        // A refused state keeps its default id of 0.
        EXPECT_EQ(0u, state.id);
    }
}

} // namespace
} // namespace Test
} // namespace Quon
