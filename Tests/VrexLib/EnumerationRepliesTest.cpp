// The two enumeration replies read from bytes as a camera sends them: every field of the device
// information, the channel descriptors of each transport, and every malformed or cut-off reply.
// Each case is followed in the stream by the next message's common header, which must still be
// there afterwards: a reader that takes one byte too many or too few loses the channel.

#include "ByteVectorChannelStream.h"
#include "MessageTestSupport.h"
#include "QuonUniversalModuleError.h"
#include "VrexEnumerationReplies.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace Quon {
namespace Test {
namespace {

using Vrex::Enumeration::ChannelDescriptor;
using Vrex::Enumeration::ChannelDescriptorList;
using Vrex::Enumeration::DeviceInfo;
using Vrex::Enumeration::kTransportType_Tcp;
using Vrex::Enumeration::kTransportType_Usb;
using Vrex::Enumeration::TcpChannelDescriptor;
using Vrex::Enumeration::UsbChannelDescriptor;

// Error codes the readers raise as a ModuleError: kInvalidData when a size in the reply cannot
// hold what it must, kUnexpectedResult when the reply is of the wrong class or type.
const std::uint32_t kInvalidData = 0x650003;
const std::uint32_t kUnexpectedResult = 0x6500CC;
// NextMessage writes a common header of 16 bytes that declares a message of 16 bytes. A reader
// that stops exactly at the end of its reply therefore leaves this many bytes in the stream.
const std::size_t kNextMessageSize = 16;

// The common header of the message after the reply.
MessageBytes& NextMessage(MessageBytes& message)
{
    // A header-only message of 16 bytes, with no own fields and no payload. It is the marker whose
    // presence after each read shows how far the reader went.
    return message.CommonHeader(0x64, 0x81, 16, 16);
}

// A text field of `width` bytes: the text, cut to the width, then zeros.
MessageBytes& Field(MessageBytes& message, const std::string& text, std::size_t width)
{
    // A text that is exactly `width` long is written with no zero after it. The "full" case relies
    // on this to probe the last byte of each field.
    const std::string cut = text.substr(0, width);
    message.Text(cut);
    // Pads to the width, for example "QM" in a 32-byte field becomes 2 text bytes and 30 zeros.
    for (std::size_t i = cut.size(); i < width; ++i)
        message.U8(0);
    return message;
}

// The default values are the ones DeviceInfoIsPrintedFieldByField expects in its log lines.
// firmwareText is empty by default, so the reader builds the firmware text from firmwareNumber,
// and 0x01020003 becomes "1.02.3".
struct DeviceInfoFields {
    std::uint8_t deviceType = 3;
    std::uint8_t versionMin = 1;
    std::uint8_t versionMax = 2;
    std::uint32_t deviceFlags = 0x80000001u;
    std::uint32_t manufacturerId = 17;
    std::uint32_t modelId = 0x00ABCDEFu;
    std::uint32_t mountInterfaceId = 5;
    std::uint32_t hardwareRevision = 7;
    std::uint32_t hardwareConfig = 0xC0FFEEu;
    std::uint32_t firmwareNumber = 0x01020003u;
    std::string firmwareText;
    std::string manufacturerName = "Quon";
    std::string modelName = "Vrex 50";
    std::string mountInterfaceName = "QM";
    std::string serialNumber = "SN-000123";
    std::string additionalDescription = "bench unit";
};

// A device information reply whose header is `headerSize` bytes (the 288 of the layout cut off,
// or followed by counting bytes), then `payload` bytes, then the next message.
MessageBytes DeviceInfoReply(const DeviceInfoFields& f, std::uint16_t headerSize = 288, std::size_t payload = 0,
                             std::uint8_t messageClass = 0x64, std::uint8_t messageType = 0x81)
{
    // The reply's own fields after the common header: 4 bytes of type, versions and a zero byte,
    // then 7 words (28 bytes), then text fields of 5×32+80 = 240 bytes. That totals 272 bytes,
    // which is 288 − 16.
    MessageBytes fields;
    fields.U8(f.deviceType).U8(f.versionMin).U8(f.versionMax).U8(0);
    fields.U32(f.deviceFlags).U32(f.manufacturerId).U32(f.modelId).U32(f.mountInterfaceId);
    fields.U32(f.hardwareRevision).U32(f.hardwareConfig).U32(f.firmwareNumber);
    Field(fields, f.firmwareText, 32);
    Field(fields, f.manufacturerName, 32);
    Field(fields, f.modelName, 32);
    Field(fields, f.mountInterfaceName, 32);
    Field(fields, f.serialNumber, 32);
    Field(fields, f.additionalDescription, 80);

    MessageBytes message;
    // The message size counts the header and the payload, so a reader can skip to the next message
    // even when it rejects this one.
    message.CommonHeader(messageClass, messageType, headerSize, std::uint64_t{headerSize} + payload);
    // These are the header bytes after the 16 common ones. A header of 200 gets 184 of them and
    // cuts the fields short; a header of 300 gets 284 of them, 12 beyond the fields.
    const std::size_t own = headerSize > 16 ? headerSize - 16u : 0;
    const std::vector<std::uint8_t>& bytes = fields.Bytes();
    for (std::size_t i = 0; i < own; ++i)
        message.U8(i < bytes.size() ? bytes[i] : static_cast<std::uint8_t>(0xE0 + i));
    message.Pattern(payload, 0x30);
    return NextMessage(message);
}

// Every case reads from this capture, so log checks see only lines written during the test.
class EnumerationRepliesTest : public ::testing::Test {
protected:
    LogCapture m_log;
};

TEST_F(EnumerationRepliesTest, DeviceInfoReplyFillsTheRecord)
{
    DeviceInfoFields plain;
    // `named` sets its own firmware text and extreme type and version bytes. The reader must then
    // report that text instead of one derived from the number.
    DeviceInfoFields named;
    named.firmwareText = "2.0 beta";
    named.deviceType = 0xFF;
    named.versionMin = 2;
    named.versionMax = 9;
    // Every text field full to its last byte, the firmware text included.
    DeviceInfoFields full;
    full.firmwareText = std::string(32, 'F');
    full.manufacturerName = std::string(32, 'M');
    full.modelName = std::string(32, 'O');
    full.mountInterfaceName = std::string(32, 'I');
    full.serialNumber = std::string(32, 'S');
    full.additionalDescription = std::string(80, 'D');

    struct Case {
        const char* name;
        DeviceInfoFields fields;
        std::uint16_t headerSize;
        std::size_t payload;
        const char* firmwareText;
    };
    // When firmwareText is null, the expected firmware text is the field's own text cut to 31
    // bytes. The second case also makes the reader skip 12 surplus header bytes and 7 payload
    // bytes.
    const Case cases[] = {
        {"firmware shown from its number", plain, 288, 0, "1.02.3"},
        {"the camera's firmware text, a longer header and a payload", named, 300, 7, "2.0 beta"},
        {"text fields filled to the last byte", full, 288, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MessageBytes message = DeviceInfoReply(c.fields, c.headerSize, c.payload);
        ByteVectorChannelStream stream(message.Bytes());
        DeviceInfo info;
        // A zero status means the reply was read; failures of a read come back as its status
        // instead.
        ASSERT_EQ(0u, Vrex::Enumeration::ReadDeviceInfoReply(stream, {}, 10000, info));
        // The reader must consume exactly the reply, surplus and payload included, leaving only
        // the next message.
        EXPECT_EQ(kNextMessageSize, stream.BytesLeft());

        EXPECT_EQ(c.fields.deviceType, info.deviceType);
        EXPECT_EQ(c.fields.deviceFlags, info.deviceFlags);
        EXPECT_EQ(c.fields.versionMin, info.enumerationMajorVersionMin);
        EXPECT_EQ(c.fields.versionMax, info.enumerationMajorVersionMax);
        EXPECT_EQ(c.fields.manufacturerId, info.manufacturerId);
        EXPECT_EQ(c.fields.modelId, info.modelId);
        EXPECT_EQ(c.fields.mountInterfaceId, info.mountInterfaceId);
        EXPECT_EQ(c.fields.hardwareRevision, info.hardwareRevision);
        EXPECT_EQ(c.fields.hardwareConfig, info.hardwareConfig);
        EXPECT_EQ(c.fields.firmwareNumber, info.firmwareVersion.number);
        // A full field keeps all but its last byte.
        const auto expectedText = [](const std::string& text, std::size_t width) {
            // substr leaves short texts whole, so "Quon" stays "Quon". A full 32-byte field of 'M'
            // keeps 31 'M's, because the last byte is given up.
            return text.substr(0, width - 1);
        };
        EXPECT_EQ(c.firmwareText != nullptr ? std::string(c.firmwareText) : expectedText(c.fields.firmwareText, 32),
                  info.firmwareVersion.text.GetString());
        EXPECT_EQ(expectedText(c.fields.manufacturerName, 32), info.manufacturerName.GetString());
        EXPECT_EQ(expectedText(c.fields.modelName, 32), info.modelName.GetString());
        EXPECT_EQ(expectedText(c.fields.mountInterfaceName, 32), info.mountInterfaceName.GetString());
        EXPECT_EQ(expectedText(c.fields.serialNumber, 32), info.serialNumber.GetString());
        EXPECT_EQ(expectedText(c.fields.additionalDescription, 80), info.additionalDescription.GetString());
    }
}

TEST_F(EnumerationRepliesTest, FirmwareVersionTextFromItsNumber)
{
    const struct {
        std::uint32_t number;
        const char* text;
    } cases[] = {{0, "0.00.0"}, {0x01020003u, "1.02.3"}, {0x0A0B0C0Du, "10.11.3085"}, {0xFFFFFFFFu, "255.255.65535"}};
    for (const auto& c : cases)
        EXPECT_STREQ(c.text, Vrex::Enumeration::FirmwareVersion(c.number).text.GetString());
    // A default DeviceInfo carries firmware number 0, so its text is already "0.00.0" before any
    // reply is read.
    EXPECT_STREQ("0.00.0", DeviceInfo().firmwareVersion.text.GetString());
}

TEST_F(EnumerationRepliesTest, DeviceInfoIsPrintedFieldByField)
{
    DeviceInfoFields fields;
    fields.firmwareText = "2.0 beta";
    ByteVectorChannelStream stream(DeviceInfoReply(fields).Bytes());
    DeviceInfo info;
    ASSERT_EQ(0u, Vrex::Enumeration::ReadDeviceInfoReply(stream, {}, 10000, info));
    // After the release the additional description has no text, which tests how an absent text is
    // printed.
    info.additionalDescription.Release();
    // Clearing drops the lines logged while reading, so only LogDeviceInfo's output is compared.
    m_log.Clear();
    Vrex::Enumeration::LogDeviceInfo(info);
    const std::vector<std::wstring> expected = {
        L"I ------ Vrex device info ------",
        L"I - device type               = 3",
        L"I - device flags              = 0x80000001",
        L"I - enumeration major version = 1 to 2",
        L"I - manufacturer id           = 17",
        L"I - model id                  = 0xABCDEF",
        L"I - mount interface id        = 5",
        L"I - hardware revision         = 7",
        L"I - hardware config           = 0xC0FFEE",
        L"I - firmware version          = \"2.0 beta\"",
        L"I - manufacturer name         = \"Quon\"",
        L"I - model name                = \"Vrex 50\"",
        L"I - mount interface name      = \"QM\"",
        L"I - serial number             = \"SN-000123\"",
        // An absent text prints as empty.
        L"I - additional description    = \"\"",
        L"I -----------------------------",
    };
    // An empty search text matches every captured line. The comparison is therefore of the whole
    // output, with each line carrying its level prefix "I ".
    EXPECT_EQ(expected, LinesWith(m_log, L""));
}

// Expects `call` to throw a ModuleError of `code` whose internal-error line contains `text`.
template <typename Call>
void ExpectModuleError(const LogCapture& log, std::uint32_t code, const std::wstring& text, Call call)
{
    try {
        call();
        // ADD_FAILURE, unlike FAIL, does not return, so the log check below still runs when
        // nothing was thrown.
        ADD_FAILURE() << "no error";
    } catch (const Universal::ModuleError& error) {
        EXPECT_EQ(code, error.GetCode());
    }
    // Exactly one error line must carry the text, so a reader that logs the same fault twice also
    // fails.
    EXPECT_EQ(1u, CountErrorLines(log, text)) << "no line with " << testing::PrintToString(text);
}

TEST_F(EnumerationRepliesTest, BadDeviceInfoReplyIsDrainedAndRefused)
{
    struct Case {
        const char* name;
        MessageBytes message;
        std::uint32_t code;
        const wchar_t* text;
        // When the common header is itself too small, its message size cannot be trusted, so no
        // drain to the next message is checked.
        bool drained; // false: the common header cannot say where the message ends
    };
    MessageBytes unrelated;
    // The header is 28 bytes, so 12 of the 24 pattern bytes are header and 12 are payload, giving
    // the declared 40.
    unrelated.CommonHeader(0x01, 0xFF, 28, 40).Pattern(24, 0);
    MessageBytes headerTooSmall;
    // The header size of 8 is below the 16 the common header itself takes.
    headerTooSmall.CommonHeader(0x64, 0x81, 8, 288);
    const Case cases[] = {
        {"header of 200 bytes, where all 288 are needed", DeviceInfoReply({}, 200, 40), kInvalidData,
         L"messageHeaderSize (200) is too small.", true},
        {"the channel-list reply", DeviceInfoReply({}, 288, 12, 0x64, 0x82), kUnexpectedResult,
         L"Vrex ch0 did not receive device info message.", true},
        {"a message of another class", NextMessage(unrelated), kUnexpectedResult,
         L"Vrex ch0 did not receive device info message.", true},
        {"a common header below 16 bytes", headerTooSmall, kInvalidData, L"Vrex ch0 message header size too small.",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_log.Clear();
        ByteVectorChannelStream stream(c.message.Bytes());
        DeviceInfo info;
        // This is a sentinel value: a rejected reply must not write any field of the caller's
        // record.
        info.modelId = 1234;
        ExpectModuleError(m_log, c.code, c.text,
                          [&] { Vrex::Enumeration::ReadDeviceInfoReply(stream, {}, 10000, info); });
        if (c.drained) {
            EXPECT_EQ(kNextMessageSize, stream.BytesLeft());
        }
        EXPECT_EQ(1234u, info.modelId) << "the record was changed";
    }
}

// Replies that stop part-way end with the status of the read that failed.
TEST_F(EnumerationRepliesTest, DeviceInfoReplyCutOffGivesTheReadStatus)
{
    struct Case {
        const char* name;
        MessageBytes message;
        std::size_t failAt;
        std::int32_t status;
    };
    MessageBytes wrongAndShort;
    // The stream holds 36 bytes of a reply of the wrong type that declares 100. Draining it runs
    // past the end before the fail point at 1000, and the expected status is still the one given.
    wrongAndShort.CommonHeader(0x64, 0x82, 20, 100).Pattern(20, 0);
    // Offsets into a 304-byte reply (288 header plus the 16-byte next message): 8 falls inside the
    // common header, 100 inside the fields, 295 beyond the 288 when the header is 300, and 300
    // inside a 50-byte payload.
    const Case cases[] = {
        {"no reply in time", DeviceInfoReply({}), 0, 2},
        {"stalled inside the common header", DeviceInfoReply({}), 8, 2},
        {"stalled inside the fields", DeviceInfoReply({}), 100, 2},
        {"stalled in the header bytes beyond the layout", DeviceInfoReply({}, 300), 295, 2},
        {"link lost in the payload", DeviceInfoReply({}, 288, 50), 300, 4},
        {"a wrong reply that ends early", wrongAndShort, 1000, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ByteVectorChannelStream stream(c.message.Bytes());
        // Reads that reach byte `failAt` fail with `status`. The cases use different statuses so
        // that each one must be passed back unchanged.
        stream.FailReadsAt(c.failAt, c.status);
        DeviceInfo info;
        info.modelId = 1234;
        EXPECT_EQ(static_cast<std::uint32_t>(c.status),
                  Vrex::Enumeration::ReadDeviceInfoReply(stream, {}, 10000, info));
        // Even a read that fails part-way must leave the record untouched.
        EXPECT_EQ(1234u, info.modelId) << "the record was changed";
    }
    // A failed read is reported only through its status; none of these cases may log an internal
    // error as a malformed reply would.
    EXPECT_EQ(0u, LinesWith(m_log, L"Internal Error").size());
}

// Channel list ------------------------------------------------------------------------------------

// One channel descriptor: `size` in its first field, then the 12-byte head, then `rest` (the
// transport's 4 bytes and whatever follows), exactly as given.
MessageBytes Descriptor(std::uint16_t size, std::uint8_t type, std::uint8_t channel, std::uint8_t subChannel,
                        const std::vector<std::uint8_t>& rest = {})
{
    MessageBytes bytes;
    // The 12-byte head is size (2), type, channel and subchannel, major versions 1 and 2, a zero
    // byte, then flags of 0x100 + channel. The distinct flags show which descriptor ended up
    // where.
    bytes.U16(size).U8(type).U8(channel).U8(subChannel).U8(1).U8(2).U8(0).U32(0x100u + channel);
    for (std::uint8_t b : rest)
        bytes.U8(b);
    return bytes;
}

MessageBytes UsbDescriptor(std::uint8_t channel, std::uint8_t subChannel, std::uint8_t endpoint, bool burst,
                           std::size_t surplus = 0)
{
    // Endpoint, then the burst byte, where 7 is expected back as burst 1, then two filler bytes.
    // Surplus 0xAB bytes follow, and the descriptor size grows to cover them.
    std::vector<std::uint8_t> rest = {endpoint, static_cast<std::uint8_t>(burst ? 7 : 0), 0xEE, 0xEE};
    rest.insert(rest.end(), surplus, 0xAB);
    return Descriptor(static_cast<std::uint16_t>(16 + surplus), 1, channel, subChannel, rest);
}

MessageBytes TcpDescriptor(std::uint8_t channel, std::uint8_t subChannel, std::uint16_t port)
{
    // The port is written low byte first. The expected lists show the TCP pipe id equal to this
    // port.
    return Descriptor(16, 2, channel, subChannel,
                      {static_cast<std::uint8_t>(port), static_cast<std::uint8_t>(port >> 8), 0xEE, 0xEE});
}

// A channel-list reply with `count` in its header, then the descriptors, then `trailing` bytes,
// then the next message.
MessageBytes ChannelListReply(std::uint8_t count, const std::vector<MessageBytes>& descriptors,
                              std::size_t trailing = 0, std::uint16_t headerSize = 20, std::uint8_t messageType = 0x82)
{
    // The payload counts every descriptor and the trailing bytes, and the message size below adds
    // the header to them.
    std::size_t payload = trailing;
    for (const MessageBytes& d : descriptors)
        payload += d.Size();
    MessageBytes message;
    message.CommonHeader(0x64, messageType, headerSize, headerSize + payload);
    // The count byte sits at offset 16, so a header of 16 bytes has no room for it and carries no
    // count.
    if (headerSize >= 17)
        message.U8(count);
    // Filler up to the header size, for example 3 bytes of 0xCC for a header of 20 and 11 bytes
    // for a header of 28.
    for (std::size_t i = 17; i < headerSize; ++i)
        message.U8(0xCC);
    for (const MessageBytes& d : descriptors)
        message.Text(std::string(d.Bytes().begin(), d.Bytes().end()));
    message.Pattern(trailing, 0x50);
    return NextMessage(message);
}

// One descriptor in a line: kind, channel, versions, flags, pipe and the transport's fields.
std::string Describe(const ChannelDescriptorList& list)
{
    std::ostringstream text;
    for (const auto& descriptor : list) {
        text << "type" << descriptor->transportType << " " << unsigned(descriptor->channel) << "."
             << unsigned(descriptor->subChannel) << " v" << unsigned(descriptor->majorVersionMin) << "-"
             << unsigned(descriptor->majorVersionMax) << " flags 0x" << std::hex << descriptor->channelFlags
             << std::dec << " pipe " << descriptor->GetPipeId();
        if (const auto* usb = dynamic_cast<const UsbChannelDescriptor*>(descriptor.get()))
            text << " burst " << usb->enableBurstIn;
        if (const auto* tcp = dynamic_cast<const TcpChannelDescriptor*>(descriptor.get()))
            text << " port " << tcp->tcpPort;
        text << "; ";
    }
    return text.str();
}

TEST_F(EnumerationRepliesTest, ChannelListReplyGivesTheDescriptorsOfTheDevicesTransport)
{
    struct Case {
        const char* name;
        MessageBytes message;
        std::uint32_t deviceType;
        std::string list;
        std::vector<std::wstring> warnings;
    };
    // A 12-byte descriptor of unknown type 3 is skipped with a warning, while USB descriptors must
    // reach 16 bytes (see the bad cases). The last two cases check that header surplus and
    // trailing bytes are skipped too.
    const Case cases[] = {
        {"USB descriptors of 16 and 20 bytes, and bytes after the last",
         ChannelListReply(2, {UsbDescriptor(1, 0, 3, true), UsbDescriptor(4, 2, 2, false, 4)}, 5),
         kTransportType_Usb,
         "type1 1.0 v1-2 flags 0x101 pipe 3 burst 1; type1 4.2 v1-2 flags 0x104 pipe 2 burst 0; ",
         {}},
        {"an unknown transport type of 12 bytes between two USB descriptors",
         ChannelListReply(3, {UsbDescriptor(1, 0, 1, false), Descriptor(12, 3, 7, 0), UsbDescriptor(2, 0, 1, false)}),
         kTransportType_Usb,
         "type1 1.0 v1-2 flags 0x101 pipe 1 burst 0; type1 2.0 v1-2 flags 0x102 pipe 1 burst 0; ",
         {L"W Vrex ch0 skipping channel 7.0: transport type 3 does not match the device's (1)."}},
        {"a TCP device: TCP descriptors kept, USB ones left out",
         ChannelListReply(3, {TcpDescriptor(0, 0, 7381), UsbDescriptor(1, 0, 1, false), TcpDescriptor(4, 1, 40001)}),
         kTransportType_Tcp,
         "type2 0.0 v1-2 flags 0x100 pipe 7381 port 7381; type2 4.1 v1-2 flags 0x104 pipe 40001 port 40001; ",
         {L"W Vrex ch0 skipping channel 1.0: transport type 1 does not match the device's (2)."}},
        {"a header longer than the layout", ChannelListReply(1, {UsbDescriptor(5, 1, 4, true)}, 0, 28),
         kTransportType_Usb, "type1 5.1 v1-2 flags 0x105 pipe 4 burst 1; ", {}},
        {"no descriptors, bytes after the header", ChannelListReply(0, {}, 9), kTransportType_Usb, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_log.Clear();
        ByteVectorChannelStream stream(c.message.Bytes());
        ChannelDescriptorList list;
        // The device's transport type decides which descriptors are kept; the others are skipped
        // with a warning.
        ASSERT_EQ(0u, Vrex::Enumeration::ReadChannelListReply(stream, {}, 10000, c.deviceType, list));
        EXPECT_EQ(c.list, Describe(list));
        EXPECT_EQ(kNextMessageSize, stream.BytesLeft());
        EXPECT_EQ(c.warnings, LinesWith(m_log, L"skipping"));
    }
}

TEST_F(EnumerationRepliesTest, BadChannelListReplyIsDrainedAndRefused)
{
    struct Case {
        const char* name;
        MessageBytes message;
        std::uint32_t code;
        const wchar_t* text;
    };
    // The third case has 11 bytes left after one 16-byte descriptor, too few for a second 12-byte
    // head. The fifth case's size 0xFFFF runs past the whole message.
    const Case cases[] = {
        {"a USB descriptor of 12 bytes", ChannelListReply(2, {UsbDescriptor(1, 0, 1, false), Descriptor(12, 1, 2, 0)}),
         kInvalidData, L"Vrex ch0 channel descriptor size too small."},
        {"a TCP descriptor of 14 bytes", ChannelListReply(1, {Descriptor(14, 2, 2, 0, {1, 2})}, 2), kInvalidData,
         L"Vrex ch0 channel descriptor size too small."},
        {"a count larger than the payload", ChannelListReply(3, {UsbDescriptor(1, 0, 1, false)}, 11), kInvalidData,
         L"Vrex ch0 message size too small."},
        {"a descriptor size below its head", ChannelListReply(1, {Descriptor(8, 3, 2, 0)}, 4), kInvalidData,
         L"Vrex ch0 channel descriptor header size too small."},
        {"a descriptor larger than the message", ChannelListReply(1, {Descriptor(0xFFFF, 1, 2, 0, {1, 0, 0, 0})}, 20),
         kInvalidData, L"Vrex ch0 message size too small."},
        {"a header below the layout's 20 bytes", ChannelListReply(0, {}, 6, 16), kInvalidData,
         L"messageHeaderSize (16) is too small."},
        {"the device information reply", DeviceInfoReply({}), kUnexpectedResult,
         L"Vrex ch0 did not receive channel list message."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_log.Clear();
        ByteVectorChannelStream stream(c.message.Bytes());
        ChannelDescriptorList list;
        // A descriptor of type 9 stands in the caller's list, so any change made by a rejected
        // reply shows in the comparison below.
        list.emplace_back(new ChannelDescriptor(9));
        ExpectModuleError(m_log, c.code, c.text, [&] {
            Vrex::Enumeration::ReadChannelListReply(stream, {}, 10000, kTransportType_Usb, list);
        });
        // Unlike device information, each bad channel list has a valid common header, so every
        // case must be drained to the next message.
        EXPECT_EQ(kNextMessageSize, stream.BytesLeft());
        EXPECT_EQ("type9 0.0 v0-0 flags 0x0 pipe 0; ", Describe(list)) << "the caller's list was changed";
    }
}

TEST_F(EnumerationRepliesTest, ChannelListReplyCutOffGivesTheReadStatus)
{
    // Header 20 bytes; descriptors at 20 (16 bytes) and 36 (20 bytes, 4 surplus); 3 trailing.
    const MessageBytes message =
        ChannelListReply(2, {UsbDescriptor(1, 0, 1, false), UsbDescriptor(2, 0, 1, false, 4)}, 3);
    const struct {
        const char* name;
        std::size_t failAt;
        std::int32_t status;
    } cases[] = {
        {"in the reply header", 18, 2},      {"in a descriptor head", 40, 2}, {"in the USB fields", 50, 2},
        {"in a descriptor's surplus", 54, 4}, {"in the trailing bytes", 57, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ByteVectorChannelStream stream(message.Bytes());
        stream.FailReadsAt(c.failAt, c.status);
        ChannelDescriptorList list;
        EXPECT_EQ(static_cast<std::uint32_t>(c.status),
                  Vrex::Enumeration::ReadChannelListReply(stream, {}, 10000, kTransportType_Usb, list));
        // A failed read leaves the list empty, including when the first descriptor was already
        // read whole.
        EXPECT_TRUE(list.empty());
    }
    EXPECT_EQ(0u, LinesWith(m_log, L"Internal Error").size());
}

// A stream that keeps the time-out of every read.
class TimeoutRecordingStream : public ByteVectorChannelStream {
public:
    using ByteVectorChannelStream::ByteVectorChannelStream;
    std::int32_t Read(void* buffer, std::uint32_t size, const Vrex::Transport::WaitObjectList& abort,
                      std::uint32_t* bytesRead, std::uint32_t timeoutMs) override
    {
        // The time-out is recorded before the read, so reads that fail are counted as well.
        m_timeouts.push_back(timeoutMs);
        return ByteVectorChannelStream::Read(buffer, size, abort, bytesRead, timeoutMs);
    }
    std::vector<std::uint32_t> m_timeouts;
};

TEST_F(EnumerationRepliesTest, EveryReadOfAReplyHasATimeLimit)
{
    // Header surplus, payload and descriptor surplus are all read by the shared message steps,
    // which ask for no limit of their own.
    TimeoutRecordingStream deviceInfo(DeviceInfoReply({}, 300, 2000).Bytes());
    DeviceInfo info;
    ASSERT_EQ(0u, Vrex::Enumeration::ReadDeviceInfoReply(deviceInfo, {}, 10000, info));
    TimeoutRecordingStream channelList(
        ChannelListReply(2, {UsbDescriptor(1, 0, 1, false, 30), TcpDescriptor(2, 0, 9)}, 1500, 24).Bytes());
    ChannelDescriptorList list;
    ASSERT_EQ(0u, Vrex::Enumeration::ReadChannelListReply(channelList, {}, 10000, kTransportType_Usb, list));

    for (const TimeoutRecordingStream* stream : {&deviceInfo, &channelList}) {
        ASSERT_GE(stream->m_timeouts.size(), 5u);
        for (std::uint32_t timeout : stream->m_timeouts) {
            // Every read must have a time limit greater than zero and no longer than the 10000 ms
            // the caller gave.
            EXPECT_GT(timeout, 0u);
            EXPECT_LE(timeout, 10000u);
        }
    }
}

} // namespace
} // namespace Test
} // namespace Quon
