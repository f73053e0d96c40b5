/*
 * Builds the device-control requests sent to the camera and parses the replies it sends back. Each
 * request is a fixed struct whose bytes are copied into a SendMessageCommand along with a
 * formatted description; SetPropValue also appends the value bytes after its header. Each reply
 * reader first completes the header through ReadReplyHeader, then hands the byte count that
 * follows to a MessageRest, which every later read and discard draws from so the message is
 * consumed up to its end. Sizes that do not fit throw through ThrowInvalidData. A transfer status
 * other than kTransfer_Done is returned at once, and the output argument is assigned only after
 * the whole message has been read.
 */
#include "VrexDeviceControlMessages.h"

#include "QuonUniversalAssert.h"
#include "QuonUniversalError.h"
#include "QuonUniversalFormatString.h"
#include "QuonUniversalLogMsg.h"
#include "VrexMessage.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace Quon {
namespace Vrex {
namespace DeviceControl {

namespace {

const wchar_t* const kChannelPrefix = L"Vrex ch2 ";
// Each context names, in the thrown ModuleError, which part of a reply was malformed.
const wchar_t* const kListContext = L"Vrex ch2 property list message.";
const wchar_t* const kDescriptorContext = L"Vrex ch2 property descriptor.";
const wchar_t* const kAttributeContext = L"Vrex ch2 property attribute.";
const wchar_t* const kStateContext = L"Vrex ch2 property.";

// Property ids are read this many at a time, so that what a PropList claims costs no memory
// before its bytes have arrived.
constexpr std::uint32_t kIdsPerRead = 256;

// Copies the struct's in-memory bytes as they are, so the struct's layout is exactly what goes on
// the wire and sizeof(message) is the length sent.
template <typename Message>
std::unique_ptr<SendMessageCommand> MakeCommand(const Message& message, const Universal::FormatString& description)
{
    auto command = std::make_unique<SendMessageCommand>();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&message);
    command->message.assign(bytes, bytes + sizeof(message));
    command->description = description.GetString();
    return command;
}

// Shared by GetPropDesc, GetPropState, RestorePropValue and RefreshProp. No payload follows the
// id, so the header size and the message size are both sizeof(message).
std::unique_ptr<SendMessageCommand> BuildPropertyIdRequest(std::uint8_t type, std::uint32_t propertyId,
                                                           const wchar_t* descriptionFormat)
{
    PropertyIdMessage message{};
    message.commonHeader = CommonMessageHeader::Make(kMessageClass_DeviceControl, type, sizeof(message), sizeof(message));
    message.propertyId = propertyId;
    return MakeCommand(message, Universal::FormatString(descriptionFormat, static_cast<unsigned>(propertyId)));
}

// The rest of one received message: every read and discard is taken off the bytes it still has,
// which the caller checks each wire size against before reading.
class MessageRest {
public:
    // Holds references only, so the channel and wait list must outlive this object.
    MessageRest(ChannelStreamInterface& channel, const Transport::WaitObjectList& waitObjects, std::uint32_t remaining)
        : m_channel(channel), m_waitObjects(waitObjects), m_remaining(remaining)
    {
    }

    std::uint32_t Remaining() const { return m_remaining; }

    // The count is lowered before the transfer, so a read that fails still counts its bytes as
    // taken. A zero-size read returns kTransfer_Done without touching the channel.
    std::uint32_t Read(void* buffer, std::uint32_t size)
    {
        QUON_ASSERT(size <= m_remaining);
        m_remaining -= size;
        if (size == 0)
            return Transport::kTransfer_Done;
        return static_cast<std::uint32_t>(m_channel.Read(buffer, size, m_waitObjects, nullptr, Transport::kNoTimeout));
    }

    // The string is sized first and then filled in place. A size of 0 goes through Read's
    // zero-size shortcut.
    std::uint32_t ReadText(std::string& text, std::uint32_t size)
    {
        text.assign(size, '\0');
        return Read(&text[0], size);
    }

    std::uint32_t Discard(std::uint32_t size)
    {
        QUON_ASSERT(size <= m_remaining);
        m_remaining -= size;
        return DiscardMessageBytes(size, m_channel, m_waitObjects);
    }

    // Leaves Remaining() at zero, which brings the stream to the end of this message.
    std::uint32_t DiscardRest() { return Discard(m_remaining); }

private:
    ChannelStreamInterface& m_channel;
    const Transport::WaitObjectList& m_waitObjects;
    std::uint32_t m_remaining;
};

// Throws ModuleError 0x650003 for a malformed message, logged as the camera's error; `values` fill
// the format's %u fields.
template <typename... Values>
[[noreturn]] void ThrowInvalidData(const wchar_t* context, const wchar_t* format, Values... values)
{
    // Every value is cast to unsigned so each one matches a %u in the format.
    Universal::LogAndThrowModuleError(Universal::ModuleError(Universal::kErrorInvalidData, context), format,
                                      static_cast<unsigned>(values)...);
}

// Completes the header (the camera's may be longer than ours, never shorter than `minimum`) and
// gives the bytes that follow it.
template <typename Header>
std::uint32_t ReadReplyHeader(Header& header, const CommonMessageHeader& commonHeader, ChannelStreamInterface& channel,
                              const Transport::WaitObjectList& waitObjects, std::uint32_t& remaining)
{
    // Safe for any header it is given, not only for the ones the receive loop has checked.
    CheckCommonMessageHeader(commonHeader, kChannelPrefix);
    // Zeroed first so that no field keeps a value from an earlier use of the struct.
    header = Header{};
    const std::uint32_t status =
        ReadMessageHeader(&header, sizeof(header), sizeof(header), commonHeader, channel, waitObjects);
    // Whatever the camera's header size is, the rest is counted from its end. For example, a
    // 60-byte message with a 52-byte header leaves 8 bytes to read.
    remaining = commonHeader.ReceivedMessageSize() - commonHeader.messageHeaderSize;
    return status;
}

// A record is a head, an optional value, an optional string, an optional 4-byte extra and then any
// padding, all within attributeSize. The attribute is assigned only after the whole record has
// been consumed.
std::uint32_t ReadAttribute(MessageRest& message, PropertyAttribute& attribute)
{
    // Checked before the head is read, so that MessageRest's own size assertion cannot trip on
    // camera data.
    if (message.Remaining() < sizeof(AttributeRecordHead))
        ThrowInvalidData(kAttributeContext, L"Message size is too small.");
    AttributeRecordHead head{};
    std::uint32_t status = message.Read(&head, sizeof(head));
    if (status != Transport::kTransfer_Done)
        return status;
    // The size counts the head itself: anything shorter cannot be a record.
    if (head.attributeSize < sizeof(head))
        ThrowInvalidData(kAttributeContext, L"attributeSize (%u) is too small.", head.attributeSize);
    // The bytes of the record after its head. If attributeSize equals sizeof(head), this is 0 and
    // the head is all there is.
    std::uint32_t recordRest = head.attributeSize - static_cast<std::uint32_t>(sizeof(head));
    if (message.Remaining() < recordRest)
        ThrowInvalidData(kAttributeContext, L"attributeSize (%u) is too large.", head.attributeSize);

    PropertyAttribute read;
    read.kind = head.kind;
    if (head.valueSize != 0) {
        // The value must fit within the record and hold at least one element of its declared type.
        if (head.valueSize > recordRest || head.valueSize < Value::GetElementSize(head.valueType))
            ThrowInvalidData(kAttributeContext, L"valueSize (%u) is invalid.", head.valueSize);
        std::vector<std::uint8_t> bytes(head.valueSize);
        status = message.Read(bytes.data(), head.valueSize);
        if (status != Transport::kTransfer_Done)
            return status;
        recordRest -= head.valueSize;
        // The type is set before the data, so the bytes are taken as that type.
        read.value.value.SetType(head.valueType);
        read.value.value.SetData(bytes.data(), bytes.size());
    }
    if (head.valueStringSize != 0) {
        // Bounded by what the value left of the record.
        if (head.valueStringSize > recordRest)
            ThrowInvalidData(kAttributeContext, L"valueStringSize (%u) is too large.", head.valueStringSize);
        status = message.ReadText(read.value.text, head.valueStringSize);
        if (status != Transport::kTransfer_Done)
            return status;
        recordRest -= head.valueStringSize;
    }
    // The extra is read only if at least 4 bytes of the record are left. One to three stray bytes
    // are left for the discard below.
    if (recordRest >= sizeof(std::uint32_t)) {
        status = message.Read(&read.value.extra, sizeof(std::uint32_t));
        if (status != Transport::kTransfer_Done)
            return status;
        recordRest -= sizeof(std::uint32_t);
    }
    // Skipping the padding leaves the stream at the start of the next record, which is where the
    // caller's loop expects it.
    status = message.Discard(recordRest);
    if (status == Transport::kTransfer_Done)
        attribute = std::move(read);
    return status;
}

// Reads the texts, which lie in one block after the attribute records at offsets counted from the
// first byte of the message.
std::uint32_t ReadTexts(MessageRest& message, const PropDescMessageHeader& header,
                        std::array<std::string, kTextCount>& texts)
{
    // Starts at the largest value so that the first non-empty text lowers it. end is computed in
    // 32 bits so that offset plus size is not done in a narrower type.
    std::uint32_t start = 0xFFFFFFFFu;
    std::uint32_t end = 0;
    for (const PropDescText& text : header.texts) {
        if (text.size == 0)
            continue;
        start = std::min<std::uint32_t>(start, text.offset);
        // For example, texts at (offset 100, size 10) and (120, 5) give start 100 and end 125: one
        // 25-byte block, sliced at 0 and 20.
        end = std::max<std::uint32_t>(end, std::uint32_t{text.offset} + text.size);
    }
    // No text at all.
    if (end <= start)
        return Transport::kTransfer_Done;
    const std::uint32_t messageSize = header.commonHeader.ReceivedMessageSize();
    // The number of bytes consumed so far, counted from the first byte of the message, which is
    // the same base the text offsets use.
    const std::uint32_t position = messageSize - message.Remaining();
    // An offset before this position would point into bytes that have already been read, such as
    // the attribute records.
    if (start < position)
        ThrowInvalidData(kDescriptorContext, L"string offset (%u) too small.", start);
    if (end > messageSize)
        ThrowInvalidData(kDescriptorContext, L"string offset (%u) too large.", end);
    // Skips any gap between the last attribute record and the text block.
    std::uint32_t status = message.Discard(start - position);
    if (status != Transport::kTransfer_Done)
        return status;
    std::string block;
    status = message.ReadText(block, end - start);
    if (status != Transport::kTransfer_Done)
        return status;
    // Each non-empty text is cut from the block at its offset relative to start. Entries of size
    // zero keep their previous contents.
    for (std::size_t i = 0; i < kTextCount; ++i) {
        const PropDescText& text = header.texts[i];
        if (text.size != 0)
            texts[i] = block.substr(text.offset - start, text.size);
    }
    return Transport::kTransfer_Done;
}

// An empty lookup, or an id it does not know, gives an empty name, which the callers test before
// logging.
std::string NameOf(const PropertyNameLookup& nameOf, std::uint32_t propertyId)
{
    return nameOf ? nameOf(propertyId) : std::string();
}

} // namespace

// Requests -------------------------------------------------------------------------------------

std::unique_ptr<SendMessageCommand> BuildGetPropList()
{
    // The request is the common header alone, with no payload.
    CommonMessageHeader message =
        CommonMessageHeader::Make(kMessageClass_DeviceControl, kDeviceControl_GetPropList, sizeof(message), sizeof(message));
    return MakeCommand(message, Universal::FormatString(L"GetPropList"));
}

std::unique_ptr<SendMessageCommand> BuildGetPropDesc(std::uint32_t propertyId)
{
    return BuildPropertyIdRequest(kDeviceControl_GetPropDesc, propertyId, L"GetPropDesc (%u)");
}

std::unique_ptr<SendMessageCommand> BuildGetPropState(std::uint32_t propertyId)
{
    return BuildPropertyIdRequest(kDeviceControl_GetPropState, propertyId, L"GetPropState (%u)");
}

std::unique_ptr<SendMessageCommand> BuildSetPropValue(std::uint32_t propertyId, const Value& value)
{
    // The size is checked against kMaxSetValueSize before it is narrowed to 16 bits below.
    CheckSetValueSize(value);
    const auto valueSize = static_cast<std::uint16_t>(value.GetSize());
    SetPropValueMessageHeader header{};
    // The message size counts the value bytes that are appended after the header further down.
    header.commonHeader = CommonMessageHeader::Make(kMessageClass_DeviceControl, kDeviceControl_SetPropValue,
                                                    sizeof(header), sizeof(header) + valueSize);
    header.propertyId = propertyId;
    header.valueSize = valueSize;
    header.valueType = static_cast<std::uint8_t>(value.GetType());
    auto command = MakeCommand(
        header, Universal::FormatString(L"SetPropValue (%u, type=%u, size=%u)", static_cast<unsigned>(propertyId),
                                        static_cast<unsigned>(value.GetType()), static_cast<unsigned>(valueSize)));
    // The value's bytes follow the header directly, valueSize of them.
    command->message.insert(command->message.end(), value.GetData(), value.GetData() + valueSize);
    return command;
}

std::unique_ptr<SendMessageCommand> BuildRestorePropValue(std::uint32_t propertyId)
{
    return BuildPropertyIdRequest(kDeviceControl_RestorePropValue, propertyId, L"RestorePropValue (%u)");
}

std::unique_ptr<SendMessageCommand> BuildRefreshProp(std::uint32_t propertyId)
{
    return BuildPropertyIdRequest(kDeviceControl_RefreshProp, propertyId, L"RefreshProp (%u)");
}

std::unique_ptr<SendMessageCommand> BuildExecuteCmd(std::uint32_t command, std::uint32_t argument1,
                                                    std::uint32_t argument2)
{
    ExecuteCmdMessage message{};
    message.commonHeader =
        CommonMessageHeader::Make(kMessageClass_DeviceControl, kDeviceControl_ExecuteCmd, sizeof(message), sizeof(message));
    message.command = command;
    message.argument1 = argument1;
    message.argument2 = argument2;
    return MakeCommand(message, Universal::FormatString(L"ExecuteCmd (%u:%u,0x%x)", static_cast<unsigned>(command),
                                                        static_cast<unsigned>(argument1),
                                                        static_cast<unsigned>(argument2)));
}

// Throws an internal error, not the invalid-data error used for camera replies, since it checks a
// value supplied by the program.
void CheckSetValueSize(const Value& value)
{
    if (value.GetSize() > kMaxSetValueSize)
        Universal::ThrowInternalError(Universal::ModuleError(Universal::kErrorInvalidSize, L"Vrex value is too large."),
                                      QUON_SOURCE_LOCATION, nullptr);
}

// Replies ----------------------------------------------------------------------------------------

std::uint32_t ReadPropList(const CommonMessageHeader& commonHeader, ChannelStreamInterface& channel,
                           const Transport::WaitObjectList& waitObjects, std::vector<std::uint32_t>& propertyIds)
{
    PropListMessageHeader header;
    std::uint32_t remaining = 0;
    std::uint32_t status = ReadReplyHeader(header, commonHeader, channel, waitObjects, remaining);
    if (status != Transport::kTransfer_Done)
        return status;
    const std::uint32_t count = header.propertyCount;
    // The product is taken in 64 bits. A count of 0x40000001 times 4 would wrap to 4 in 32 bits
    // and pass the check.
    if (std::uint64_t{remaining} < std::uint64_t{4} * count)
        ThrowInvalidData(kListContext, L"propertyCount (%u) is too large.", count);
    if (count > kMaxPropertyCount)
        ThrowInvalidData(kListContext, L"propertyCount (%u) is above the limit of %u properties.",
                         count, kMaxPropertyCount);

    MessageRest message(channel, waitObjects, remaining);
    std::vector<std::uint32_t> ids;
    // A fixed buffer, so ids grows only as bytes actually arrive. For example, a count of 600 is
    // read as 256, 256 and 88 ids.
    std::uint32_t piece[kIdsPerRead];
    for (std::uint32_t left = count; left > 0;) {
        const std::uint32_t n = std::min(left, kIdsPerRead);
        status = message.Read(piece, n * static_cast<std::uint32_t>(sizeof(std::uint32_t)));
        if (status != Transport::kTransfer_Done)
            return status;
        ids.insert(ids.end(), piece, piece + n);
        left -= n;
    }
    // Trailing bytes after the ids are dropped, so the next message starts at its own header.
    status = message.DiscardRest();
    if (status != Transport::kTransfer_Done)
        return status;
    Universal::LogInfo(L"Vrex ch2 prop list msg (count=%u)", static_cast<unsigned>(count));
    // The caller's vector is replaced only after the whole message has been consumed.
    propertyIds = std::move(ids);
    return Transport::kTransfer_Done;
}

std::uint32_t ReadPropDesc(const CommonMessageHeader& commonHeader, ChannelStreamInterface& channel,
                           const Transport::WaitObjectList& waitObjects, const PropertyNameLookup& nameOf,
                           PropertyDescriptor& descriptor)
{
    PropDescMessageHeader header;
    std::uint32_t remaining = 0;
    std::uint32_t status = ReadReplyHeader(header, commonHeader, channel, waitObjects, remaining);
    if (status != Transport::kTransfer_Done)
        return status;
    // The name is looked up once. It is used both for the first log line and to decide whether the
    // name gets logged again after the texts are read.
    const std::string knownName = NameOf(nameOf, header.propertyId);
    if (knownName.empty())
        Universal::LogMessage(L"Vrex ch2 prop desc msg (id=%u, #attr=%u)", static_cast<unsigned>(header.propertyId),
                              static_cast<unsigned>(header.attributeCount));
    else
        Universal::LogMessage(L"Vrex ch2 prop desc msg (id=%u, #attr=%u) [%hs]",
                              static_cast<unsigned>(header.propertyId), static_cast<unsigned>(header.attributeCount),
                              knownName.c_str());

    MessageRest message(channel, waitObjects, remaining);
    PropertyDescriptor read;
    // The records are read in order, and each one consumes exactly its attributeSize bytes, so the
    // next record starts right after it.
    for (std::uint32_t i = 0; i < header.attributeCount; ++i) {
        PropertyAttribute attribute;
        status = ReadAttribute(message, attribute);
        if (status != Transport::kTransfer_Done)
            return status;
        read.attributes.push_back(std::move(attribute));
    }
    // The header took at least its 52 bytes of the message.
    QUON_ASSERT(message.Remaining() < header.commonHeader.ReceivedMessageSize());
    // The texts come after the attributes. ReadTexts checks their offsets against how far the
    // reading has got.
    status = ReadTexts(message, header, read.texts);
    if (status == Transport::kTransfer_Done)
        status = message.DiscardRest();
    if (status != Transport::kTransfer_Done)
        return status;

    read.id = header.propertyId;
    read.type = header.valueType;
    read.flags = header.flags;
    read.displayIndex = header.displayIndex;
    read.userLevel = header.userLevel;
    // When the lookup had no name, the descriptor's own Name() is logged instead, once its texts
    // are filled in.
    if (knownName.empty())
        Universal::LogMessage(L"Vrex ch2 prop id = %u -> [%hs]", static_cast<unsigned>(read.id), read.Name().c_str());
    descriptor = std::move(read);
    return Transport::kTransfer_Done;
}

std::uint32_t ReadPropState(const CommonMessageHeader& commonHeader, ChannelStreamInterface& channel,
                            const Transport::WaitObjectList& waitObjects, const PropertyNameLookup& nameOf,
                            PropertyState& state)
{
    PropStateMessageHeader header;
    std::uint32_t remaining = 0;
    std::uint32_t status = ReadReplyHeader(header, commonHeader, channel, waitObjects, remaining);
    if (status != Transport::kTransfer_Done)
        return status;
    Universal::LogMessage(L"Vrex ch2 prop state msg (id=%u) [%hs]", static_cast<unsigned>(header.propertyId),
                          NameOf(nameOf, header.propertyId).c_str());

    MessageRest message(channel, waitObjects, remaining);
    PropertyState read;
    // This has the same layout as an attribute record, but the bounds come from the rest of the
    // whole message rather than from a record size.
    if (header.valueSize != 0) {
        if (header.valueSize > message.Remaining() || header.valueSize < Value::GetElementSize(header.valueType))
            ThrowInvalidData(kStateContext, L"valueSize (%u) is invalid.", header.valueSize);
        std::vector<std::uint8_t> bytes(header.valueSize);
        status = message.Read(bytes.data(), header.valueSize);
        if (status != Transport::kTransfer_Done)
            return status;
        read.value.value.SetType(header.valueType);
        read.value.value.SetData(bytes.data(), bytes.size());
    }
    if (header.valueStringSize != 0) {
        if (header.valueStringSize > message.Remaining())
            ThrowInvalidData(kStateContext, L"valueStringSize (%u) is too large.", header.valueStringSize);
        status = message.ReadText(read.value.text, header.valueStringSize);
        if (status != Transport::kTransfer_Done)
            return status;
    }
    // The 4-byte extra is optional: it is read only if that many bytes are left.
    if (message.Remaining() >= sizeof(std::uint32_t)) {
        status = message.Read(&read.value.extra, sizeof(std::uint32_t));
        if (status != Transport::kTransfer_Done)
            return status;
    }
    // Anything after the value, string and extra is discarded so that the stream ends at the
    // message boundary.
    status = message.DiscardRest();
    if (status != Transport::kTransfer_Done)
        return status;

    read.id = header.propertyId;
    read.type = header.valueType;
    read.flags = header.flags;
    state = std::move(read);
    return Transport::kTransfer_Done;
}

} // namespace DeviceControl
} // namespace Vrex
} // namespace Quon
