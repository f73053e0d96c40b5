/*
 * Answers the enumeration requests of the camera protocol: device information, and, for cameras
 * that speak enumeration version 2 or later, the list of channels. HandleMessage picks the request
 * by class and type, builds the reply through one of the two message builders, and sends it back
 * on the endpoint it came from. The channel list is either the one given to the constructor, sent
 * as is to every requester, or a default made from kServedChannels. The default takes the
 * requester's transport type, TCP port and USB endpoint from its link location, so each host sees
 * channels on its own transport.
 */
#include "EnumerationService.h"

#include "MessageWriter.h"

#include <algorithm>
#include <string>
#include <utility>

namespace Quon {
namespace Simulator {

namespace {

// Fixed fields fill offsets 16 to 47, five 32-byte text fields fill 48 to 207, and the 80-byte
// description fills 208 to 287, which makes 288 bytes.
constexpr std::uint16_t kDeviceInfoHeaderSize = 288;
constexpr std::uint16_t kChannelListHeaderSize = 20;
constexpr std::size_t kTextFieldSize = 32;
constexpr std::size_t kDescriptionFieldSize = 80;
// A descriptor's common part, and the four bytes of the USB and TCP kinds behind it.
constexpr std::uint16_t kDescriptorSize = 12;
// Worked size: the 2-byte size, five 1-byte fields and a zero byte come to 8, then 4 bytes of
// flags make 12; USB adds endpoint, burst flag and two zero bytes, and TCP adds port and two zero
// bytes, 4 bytes either way, so 16.
constexpr std::uint16_t kTransportDescriptorSize = 16;

// Channel, sub-channel and major versions of every channel the camera lists by default: one
// for each function of a camera (programming speaks versions 1 and 2).
struct ListedChannel {
    std::uint8_t channel;
    std::uint8_t subChannel;
    std::uint8_t majorVersionMin;
    std::uint8_t majorVersionMax;
};
// Eight entries; only channel 1 spans major versions 1 to 2.
constexpr ListedChannel kServedChannels[] = {
    {0, 0, 1, 1}, {1, 0, 1, 2}, {2, 0, 1, 1}, {4, 1, 1, 1}, {4, 2, 1, 1}, {5, 1, 1, 1}, {5, 2, 1, 1}, {255, 0, 1, 1},
};

// The text, cut to the field; the rest of the field stays zero.
void PutText(MessageWriter& writer, std::size_t offset, std::size_t fieldSize, const std::string& text)
{
    // A 40-character name in a 32-byte field keeps its first 32 bytes and has no terminating zero;
    // a shorter one is followed by zeros.
    for (std::size_t i = 0; i < std::min(fieldSize, text.size()); ++i)
        writer.PutU8(offset + i, std::uint8_t(text[i]));
}

std::vector<std::uint8_t> DeviceInfoMessage(const DeviceInfo& info)
{
    MessageWriter writer(kMessageClass_Enumeration, EnumerationService::kDeviceInfo, kDeviceInfoHeaderSize);
    writer.PutU8(16, info.deviceType);
    writer.PutU8(17, info.enumerationMajorVersionMin);
    writer.PutU8(18, info.enumerationMajorVersionMax);
    writer.PutU32(20, info.deviceFlags);
    writer.PutU32(24, info.manufacturerId);
    writer.PutU32(28, info.modelId);
    writer.PutU32(32, info.mountInterfaceId);
    writer.PutU32(36, info.hardwareRevision);
    writer.PutU32(40, info.hardwareConfig);
    writer.PutU32(44, info.firmwareVersion);
    PutText(writer, 48, kTextFieldSize, info.firmwareText);
    PutText(writer, 80, kTextFieldSize, info.manufacturerName);
    PutText(writer, 112, kTextFieldSize, info.modelName);
    PutText(writer, 144, kTextFieldSize, info.mountInterfaceName);
    PutText(writer, 176, kTextFieldSize, info.serialNumber);
    PutText(writer, 208, kDescriptionFieldSize, info.additionalDescription);
    return writer.Finish();
}

std::vector<std::uint8_t> ChannelListMessage(const std::vector<ChannelDescriptor>& list)
{
    MessageWriter writer(kMessageClass_Enumeration, EnumerationService::kChannelList, kChannelListHeaderSize);
    // The count takes one byte at offset 16; the descriptors are appended after the 20-byte
    // header.
    writer.PutU8(16, std::uint8_t(list.size()));
    for (const ChannelDescriptor& entry : list) {
        const bool usb = entry.transportType == kChannelTransport_Usb;
        const bool tcp = entry.transportType == kChannelTransport_Tcp;
        // Each descriptor starts with its own size, 16 for USB and TCP and 12 for any other
        // transport, which then gets no transport-specific bytes.
        writer.AppendU16(usb || tcp ? kTransportDescriptorSize : kDescriptorSize);
        writer.AppendU8(entry.transportType);
        writer.AppendU8(entry.channel);
        writer.AppendU8(entry.subChannel);
        writer.AppendU8(entry.majorVersionMin);
        writer.AppendU8(entry.majorVersionMax);
        writer.AppendU8(0);
        writer.AppendU32(entry.flags);
        if (usb) {
            writer.AppendU8(entry.usbEndpoint);
            writer.AppendU8(entry.usbBurstIn ? 1 : 0);
            writer.AppendU16(0);
        } else if (tcp) {
            writer.AppendU16(entry.tcpPort);
            writer.AppendU16(0);
        }
    }
    return writer.Finish();
}

} // namespace

EnumerationService::EnumerationService(DeviceInfo deviceInfo, std::optional<std::vector<ChannelDescriptor>> channelList)
    : m_deviceInfo(std::move(deviceInfo)), m_channelList(std::move(channelList))
{
}

// The body pointer is not used: neither request carries fields past the header.
EnumMessageOutcome EnumerationService::HandleMessage(const MessageEndpoint& from, const MessageHeader& header,
                                                     const std::uint8_t*)
{
    // Messages of other classes are left to other services.
    if (header.messageClass != kMessageClass_Enumeration)
        return kMessage_Unknown;
    switch (header.messageType) {
    case kGetDeviceInfo:
        from.Send(DeviceInfoMessage(m_deviceInfo));
        return kMessage_Handled;
    case kGetChannelList:
        // A camera of version 1 knows no such request.
        if (m_deviceInfo.enumerationMajorVersionMax < 2)
            return kMessage_Unknown;
        // The requester's location decides the transport of the default list.
        from.Send(ChannelListMessage(ChannelListFor(from.Location())));
        return kMessage_Handled;
    default:
        return kMessage_Unknown;
    }
}

std::vector<ChannelDescriptor> EnumerationService::ChannelListFor(const LinkLocation& location) const
{
    // A configured list overrides the default for every requester, whatever its transport.
    if (m_channelList)
        return *m_channelList;
    std::vector<ChannelDescriptor> list;
    for (const ListedChannel& served : kServedChannels) {
        ChannelDescriptor entry;
        entry.transportType = location.transportType;
        entry.channel = served.channel;
        entry.subChannel = served.subChannel;
        entry.majorVersionMin = served.majorVersionMin;
        entry.majorVersionMax = served.majorVersionMax;
        // Both the port and the endpoint are copied, but ChannelListMessage writes only the one
        // that matches the transport type.
        entry.tcpPort = location.tcpPort;
        entry.usbEndpoint = location.usbEndpoint;
        list.push_back(entry);
    }
    return list;
}

} // namespace Simulator
} // namespace Quon
