/*
 * Serialises property lists, descriptions and states into device-control messages with
 * MessageWriter. Fixed fields go into the header at absolute offsets, and the variable parts are
 * appended behind it. PropDesc appends the attribute records and then the texts, patching each
 * text's size and offset back into the header. AttributeRecordSize and TextsOffset compute the
 * same layout without building a message, so they must change together with PropDesc.
 */
#include "PropertyMessages.h"

#include "MessageHeader.h"
#include "MessageWriter.h"

namespace Quon {
namespace Simulator {
namespace PropertyMessages {

namespace {

constexpr std::uint16_t kPropListHeaderSize = 20;
constexpr std::uint16_t kPropDescHeaderSize = 52;
constexpr std::uint16_t kPropStateHeaderSize = 32;
// The record head: record size (2 bytes), kind (1), a zero byte, value size (2), value type (1)
// and text size (1).
constexpr std::size_t kAttributeHeadSize = 8;
// Size and offset of text 0 in the PropDesc header; the other four follow, 4 bytes apart.
constexpr std::size_t kFirstTextField = 32;

// The tail shared by attribute records and PropState: the value bytes, then the text, then the
// extra word only when it is present.
void AppendEntryTail(MessageWriter& writer, const ValueEntry& entry)
{
    writer.Append(entry.value.bytes.data(), entry.value.bytes.size());
    writer.Append(entry.text.data(), entry.text.size());
    if (entry.extraWord)
        writer.AppendU32(*entry.extraWord);
}

} // namespace

std::vector<std::uint8_t> PropList(const std::vector<std::uint32_t>& ids)
{
    MessageWriter writer(kMessageClass_DeviceControl, kPropList, kPropListHeaderSize);
    // The count goes in the header and the ids are appended behind it; for example, 3 ids give 20
    // + 12 = 32 bytes.
    writer.PutU32(16, std::uint32_t(ids.size()));
    for (const std::uint32_t id : ids)
        writer.AppendU32(id);
    return writer.Finish();
}

std::vector<std::uint8_t> PropDesc(const SimulatedProperty& property)
{
    MessageWriter writer(kMessageClass_DeviceControl, kPropDesc, kPropDescHeaderSize);
    writer.PutU32(16, property.id);
    writer.PutU32(20, property.descriptorFlags);
    writer.PutU8(24, property.type);
    writer.PutU8(25, property.userLevel);
    // The casts keep only the field widths: the attribute count and each value size must fit 16
    // bits, and each text size must fit 8 bits.
    writer.PutU16(26, std::uint16_t(property.attributes.size()));
    writer.PutU32(28, property.displayIndex);
    for (const PropertyAttribute& attribute : property.attributes) {
        const ValueEntry& entry = attribute.entry;
        writer.AppendU16(std::uint16_t(AttributeRecordSize(attribute)));
        writer.AppendU8(attribute.kind);
        writer.AppendU8(0);
        writer.AppendU16(std::uint16_t(entry.value.bytes.size()));
        writer.AppendU8(entry.value.type);
        writer.AppendU8(std::uint8_t(entry.text.size()));
        AppendEntryTail(writer, entry);
    }
    for (std::size_t i = 0; i < property.texts.size(); ++i) {
        const std::string& text = property.texts[i];
        if (text.empty())
            continue; // absent: size and offset stay 0
        writer.PutU16(kFirstTextField + 4 * i, std::uint16_t(text.size()));
        // The offset is the current size, so each text lies right behind the previous one. For
        // example, with no attributes and texts 0 and 2 of 5 and 3 bytes, text 0 is at 52, text 2
        // is at 57, and text 1 stays 0/0.
        writer.PutU16(kFirstTextField + 4 * i + 2, std::uint16_t(writer.Size()));
        writer.Append(text.data(), text.size());
    }
    return writer.Finish();
}

std::vector<std::uint8_t> PropState(const SimulatedProperty& property)
{
    const ValueEntry& entry = property.value;
    MessageWriter writer(kMessageClass_DeviceControl, kPropState, kPropStateHeaderSize);
    writer.PutU32(16, property.id);
    writer.PutU32(20, property.stateFlags);
    writer.PutU16(24, std::uint16_t(entry.value.bytes.size()));
    writer.PutU8(26, entry.value.type);
    writer.PutU8(27, std::uint8_t(entry.text.size()));
    AppendEntryTail(writer, entry);
    return writer.Finish();
}

std::size_t AttributeRecordSize(const PropertyAttribute& attribute)
{
    const ValueEntry& entry = attribute.entry;
    // A 4-byte value with a 6-byte text and an extra word gives 8 + 4 + 6 + 4 = 22 bytes.
    return kAttributeHeadSize + entry.value.bytes.size() + entry.text.size() + (entry.extraWord ? 4 : 0);
}

std::size_t TextsOffset(const SimulatedProperty& property)
{
    // Begins behind the 52-byte header and adds every attribute record, matching where PropDesc
    // appends the texts.
    std::size_t offset = kPropDescHeaderSize;
    for (const PropertyAttribute& attribute : property.attributes)
        offset += AttributeRecordSize(attribute);
    return offset;
}

} // namespace PropertyMessages
} // namespace Simulator
} // namespace Quon
