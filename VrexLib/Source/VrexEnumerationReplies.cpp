/*
 * Reads the enumeration replies that come back on channel 0 and logs what they carry. ReadReply
 * reads the common header under a deadline stream and checks the reply's class and type. It then
 * passes the stream to a per-reply lambda, which reads the rest. If anything goes wrong, the
 * reply's remaining bytes are drained before the error is thrown, so the next read starts on a
 * message boundary. The device-info reply fills one DeviceInfo. The channel-list reply builds one
 * descriptor per entry and keeps only those whose transport matches the device's.
 */
#include "VrexEnumerationReplies.h"

#include "QuonUniversalError.h"
#include "QuonUniversalLogMsg.h"
#include "VrexDeadlineChannelStream.h"
#include "VrexEnumerationMessages.h"
#include "VrexMessage.h"

#include <cstring>
#include <memory>
#include <utility>

namespace Quon {
namespace Vrex {
namespace Enumeration {

namespace {

using Transport::kTransfer_Done;

// The log prefix handed to the header reader; the wide error texts below spell the same prefix
// out.
const wchar_t* const kChannelPrefix = L"Vrex ch0 ";

// Reads one reply: its common header within the time-out, then, for a reply of `replyType`,
// the rest with `readRest` (given the common header and the stream to read from) within a
// time-out of its own. Whatever the reply is, its bytes are all taken before an error about it
// goes on, so that the channel stays on message boundaries.
template <typename ReadRest>
std::uint32_t ReadReply(ChannelStreamInterface& channel, const Transport::WaitObjectList& waitObjects,
                        std::uint32_t timeoutMs, std::uint8_t replyType, const wchar_t* wrongReplyText,
                        ReadRest readRest)
{
    // The deadline stream bounds the header read by timeoutMs.
    DeadlineChannelStream stream(channel, timeoutMs);
    CommonMessageHeader commonHeader{};
    std::uint32_t status = ReadCommonMessageHeader(commonHeader, stream, waitObjects, timeoutMs, kChannelPrefix);
    if (status != kTransfer_Done)
        return status;
    // discardRest counts BytesRead as the bytes taken after the common header, so the count has to
    // begin here.
    stream.Restart();

    // The header's sizes were checked, so the message has at least its common header.
    const auto discardRest = [&]() {
        // Example: a message 64 bytes past its common header, of which readRest took 20, discards
        // 44. If more was taken than rest, the result is 0 rather than a wrapped count.
        const std::uint64_t rest = std::uint64_t{commonHeader.ReceivedMessageSize()} - sizeof(commonHeader);
        const std::uint64_t taken = stream.BytesRead();
        return DiscardMessageBytes(static_cast<std::uint32_t>(rest > taken ? rest - taken : 0), stream, waitObjects);
    };

    // On a wrong class or type, the reply is drained first. A transfer failure during that drain
    // is returned as a status, not thrown.
    if (commonHeader.messageClass != kMessageClass_Enumeration || commonHeader.messageType != replyType) {
        status = discardRest();
        if (status != kTransfer_Done)
            return status;
        Universal::LogAndThrowModuleError(Universal::ModuleError(Universal::kErrorUnexpectedResult), L"%ls",
                                          wrongReplyText);
    }
    // A short read comes back from readRest as a status and is passed on unchanged. Only a thrown
    // UniversalError makes the rest get drained; any other exception goes straight out.
    try {
        return readRest(commonHeader, stream);
    } catch (const Universal::UniversalError&) {
        // The error about the reply matters more than whether its rest could still be read.
        discardRest();
        throw;
    }
}

// The text of a zero-padded field, which the camera may have filled to its last byte.
template <std::size_t N>
const char* FieldText(char (&field)[N])
{
    // This overwrites the field's last byte in place, so an N-byte field filled to the end reads
    // as N-1 characters.
    field[N - 1] = '\0';
    return field;
}

// USB and TCP entries get their subclasses, which the static_casts in ReadChannelListReply rely
// on. Any other transport type still gets a plain descriptor that records its type.
std::unique_ptr<ChannelDescriptor> MakeDescriptor(const ChannelDescriptorHead& head)
{
    std::unique_ptr<ChannelDescriptor> descriptor;
    switch (head.transportType) {
    case kTransportType_Usb: descriptor.reset(new UsbChannelDescriptor()); break;
    case kTransportType_Tcp: descriptor.reset(new TcpChannelDescriptor()); break;
    default: descriptor.reset(new ChannelDescriptor(head.transportType)); break;
    }
    descriptor->channel = head.channel;
    descriptor->subChannel = head.subChannel;
    descriptor->majorVersionMin = head.majorVersionMin;
    descriptor->majorVersionMax = head.majorVersionMax;
    descriptor->channelFlags = head.channelFlags;
    return descriptor;
}

} // namespace

// The minimum and the expected header size are both ours, so the camera's device-info header must
// carry every field.
std::uint32_t ReadDeviceInfoReply(ChannelStreamInterface& channel, const Transport::WaitObjectList& waitObjects,
                                  std::uint32_t timeoutMs, DeviceInfo& info)
{
    const auto readRest = [&](const CommonMessageHeader& commonHeader, ChannelStreamInterface& stream) {
        DeviceInfoReplyHeader header{};
        header.commonHeader = commonHeader;
        // Every field is needed, so the camera's header may not be shorter than ours.
        std::uint32_t status =
            ReadMessageHeader(&header, sizeof(header), sizeof(header), commonHeader, stream, waitObjects);
        // The body past the header is dropped too, so the channel is left at the next message.
        if (status == kTransfer_Done)
            status = DiscardMessageBytes(commonHeader.ReceivedMessageSize() - commonHeader.messageHeaderSize, stream,
                                         waitObjects);
        if (status != kTransfer_Done)
            return status;

        DeviceInfo read;
        read.deviceType = header.deviceType;
        read.deviceFlags = header.deviceFlags;
        read.enumerationMajorVersionMin = header.enumerationMajorVersionMin;
        read.enumerationMajorVersionMax = header.enumerationMajorVersionMax;
        read.manufacturerId = header.manufacturerId;
        read.modelId = header.modelId;
        read.mountInterfaceId = header.mountInterfaceId;
        read.hardwareRevision = header.hardwareRevision;
        read.hardwareConfig = header.hardwareConfig;
        // The camera's text, when not empty, replaces the formatted number. For example,
        // 0x01020003 with an empty text field stays "1.02.3".
        read.firmwareVersion = FirmwareVersion(header.firmwareVersion);
        const char* firmwareText = FieldText(header.firmwareVersionText);
        if (firmwareText[0] != '\0')
            read.firmwareVersion.text = firmwareText;
        read.manufacturerName = FieldText(header.manufacturerName);
        read.modelName = FieldText(header.modelName);
        read.mountInterfaceName = FieldText(header.mountInterfaceName);
        read.serialNumber = FieldText(header.serialNumber);
        read.additionalDescription = FieldText(header.additionalDescription);
        // The caller's info changes only once the whole reply has been read.
        info = std::move(read);
        return status;
    };
    return ReadReply(channel, waitObjects, timeoutMs, kEnumerationMessage_DeviceInfo,
                     L"Vrex ch0 did not receive device info message.", readRest);
}

// Appends to list only after the whole reply has been read. On a short read or a throw, list is
// left as it was.
std::uint32_t ReadChannelListReply(ChannelStreamInterface& channel, const Transport::WaitObjectList& waitObjects,
                                   std::uint32_t timeoutMs, std::uint32_t deviceTransportType,
                                   ChannelDescriptorList& list)
{
    const auto readRest = [&](const CommonMessageHeader& commonHeader, ChannelStreamInterface& stream) {
        ChannelListReplyHeader header{};
        header.commonHeader = commonHeader;
        std::uint32_t status =
            ReadMessageHeader(&header, sizeof(header), sizeof(header), commonHeader, stream, waitObjects);
        if (status != kTransfer_Done)
            return status;

        // Sizes from the camera are compared in 64 bits, so that no sum or difference wraps.
        std::uint64_t remaining = std::uint64_t{commonHeader.ReceivedMessageSize()} - commonHeader.messageHeaderSize;
        ChannelDescriptorList read;
        // Every entry is consumed in full: its head, any transport fields, and the bytes past
        // them. Entries that are skipped still take their bytes.
        for (unsigned entry = 0; entry < header.channelCount; ++entry) {
            // This is checked before reading, so the head is never read out of the next message.
            if (remaining < sizeof(ChannelDescriptorHead))
                Universal::LogAndThrowModuleError(Universal::ModuleError(Universal::kErrorInvalidData),
                                                  L"Vrex ch0 message size too small.");
            ChannelDescriptorHead head{};
            status = static_cast<std::uint32_t>(
                stream.Read(&head, sizeof(head), waitObjects, nullptr, Transport::kNoTimeout));
            if (status != kTransfer_Done)
                return status;
            remaining -= sizeof(head);
            // descriptorSize counts the head itself. A smaller value would make extra wrap, so it
            // is refused.
            if (head.descriptorSize < sizeof(head))
                Universal::LogAndThrowModuleError(Universal::ModuleError(Universal::kErrorInvalidData),
                                                  L"Vrex ch0 channel descriptor header size too small.");
            // Example: a descriptor size 8 bytes above the head's size gives extra 8. The
            // transport fields are then taken out of that, and whatever remains is discarded.
            std::uint64_t extra = head.descriptorSize - sizeof(head);
            if (remaining < extra)
                Universal::LogAndThrowModuleError(Universal::ModuleError(Universal::kErrorInvalidData),
                                                  L"Vrex ch0 message size too small.");

            std::unique_ptr<ChannelDescriptor> descriptor = MakeDescriptor(head);
            // TCP entries are read with the same number of bytes as USB ones, and the buffer is
            // then copied into their own struct.
            if (head.transportType == kTransportType_Usb || head.transportType == kTransportType_Tcp) {
                if (extra < sizeof(UsbChannelDescriptorFields))
                    Universal::LogAndThrowModuleError(Universal::ModuleError(Universal::kErrorInvalidData),
                                                      L"Vrex ch0 channel descriptor size too small.");
                std::uint8_t fields[sizeof(UsbChannelDescriptorFields)] = {};
                status = static_cast<std::uint32_t>(
                    stream.Read(fields, sizeof(fields), waitObjects, nullptr, Transport::kNoTimeout));
                if (status != kTransfer_Done)
                    return status;
                remaining -= sizeof(fields);
                extra -= sizeof(fields);
                if (head.transportType == kTransportType_Usb) {
                    UsbChannelDescriptorFields usb;
                    // Copying out of the byte buffer avoids reading a struct through a misaligned
                    // or differently typed pointer.
                    std::memcpy(&usb, fields, sizeof(usb));
                    // This cast holds because MakeDescriptor built a UsbChannelDescriptor for this
                    // transport type.
                    auto& usbDescriptor = static_cast<UsbChannelDescriptor&>(*descriptor);
                    usbDescriptor.usbEndpoint = usb.endpoint;
                    usbDescriptor.enableBurstIn = usb.enableBurstIn != 0;
                } else {
                    TcpChannelDescriptorFields tcp;
                    std::memcpy(&tcp, fields, sizeof(tcp));
                    static_cast<TcpChannelDescriptor&>(*descriptor).tcpPort = tcp.port;
                }
            }
            // Below 64 KiB: the descriptor's size is 16 bits.
            status = DiscardMessageBytes(static_cast<std::uint32_t>(extra), stream, waitObjects);
            if (status != kTransfer_Done)
                return status;
            remaining -= extra;

            // The filter runs only after the entry is fully read, so skipping it never leaves the
            // stream mid-entry.
            if (head.transportType != deviceTransportType) {
                Universal::LogWarning(L"Vrex ch0 skipping channel %u.%u: transport type %u does not match the "
                                      L"device's (%u).",
                                      static_cast<unsigned>(head.channel), static_cast<unsigned>(head.subChannel),
                                      static_cast<unsigned>(head.transportType),
                                      static_cast<unsigned>(deviceTransportType));
                continue;
            }
            read.push_back(std::move(descriptor));
        }
        // No more than the message size, which receivers take as 32 bits.
        status = DiscardMessageBytes(static_cast<std::uint32_t>(remaining), stream, waitObjects);
        if (status != kTransfer_Done)
            return status;
        // Entries are appended, so anything already in list stays ahead of them.
        for (auto& descriptor : read)
            list.push_back(std::move(descriptor));
        return status;
    };
    return ReadReply(channel, waitObjects, timeoutMs, kEnumerationMessage_ChannelList,
                     L"Vrex ch0 did not receive channel list message.", readRest);
}

// The text fields are narrow strings, hence %hs.
void LogDeviceInfo(const DeviceInfo& info)
{
    Universal::LogInfo(L"------ Vrex device info ------");
    Universal::LogInfo(L"- device type               = %u", static_cast<unsigned>(info.deviceType));
    Universal::LogInfo(L"- device flags              = 0x%X", static_cast<unsigned>(info.deviceFlags));
    Universal::LogInfo(L"- enumeration major version = %u to %u",
                       static_cast<unsigned>(info.enumerationMajorVersionMin),
                       static_cast<unsigned>(info.enumerationMajorVersionMax));
    Universal::LogInfo(L"- manufacturer id           = %u", static_cast<unsigned>(info.manufacturerId));
    Universal::LogInfo(L"- model id                  = 0x%X", static_cast<unsigned>(info.modelId));
    Universal::LogInfo(L"- mount interface id        = %u", static_cast<unsigned>(info.mountInterfaceId));
    Universal::LogInfo(L"- hardware revision         = %u", static_cast<unsigned>(info.hardwareRevision));
    Universal::LogInfo(L"- hardware config           = 0x%X", static_cast<unsigned>(info.hardwareConfig));
    // This is either the camera's own text or the number formatted by FirmwareVersion.
    Universal::LogInfo(L"- firmware version          = \"%hs\"", info.firmwareVersion.text.GetString());
    Universal::LogInfo(L"- manufacturer name         = \"%hs\"", info.manufacturerName.GetString());
    Universal::LogInfo(L"- model name                = \"%hs\"", info.modelName.GetString());
    Universal::LogInfo(L"- mount interface name      = \"%hs\"", info.mountInterfaceName.GetString());
    Universal::LogInfo(L"- serial number             = \"%hs\"", info.serialNumber.GetString());
    Universal::LogInfo(L"- additional description    = \"%hs\"", info.additionalDescription.GetString());
    Universal::LogInfo(L"-----------------------------");
}

void LogChannelList(const ChannelDescriptorList& list)
{
    Universal::LogInfo(L"------ Vrex channel list ------");
    unsigned entry = 0;
    for (const auto& descriptor : list) {
        // Entries are numbered from 0 in list order.
        Universal::LogInfo(L"--- entry %2u ---", entry++);
        Universal::LogInfo(L"- transport type      = %u", static_cast<unsigned>(descriptor->transportType));
        Universal::LogInfo(L"- channel number      = %u.%u", static_cast<unsigned>(descriptor->channel),
                           static_cast<unsigned>(descriptor->subChannel));
        Universal::LogInfo(L"- major version       = %u to %u", static_cast<unsigned>(descriptor->majorVersionMin),
                           static_cast<unsigned>(descriptor->majorVersionMax));
        Universal::LogInfo(L"- channel flags       = 0x%X", static_cast<unsigned>(descriptor->channelFlags));
        // The transport-specific fields are chosen by the descriptor's dynamic type, not by its
        // transportType field.
        if (const auto* usb = dynamic_cast<const UsbChannelDescriptor*>(descriptor.get())) {
            Universal::LogInfo(L"- USB endpoint        = %u", static_cast<unsigned>(usb->usbEndpoint));
            Universal::LogInfo(L"- USB enable burst IN = %u", static_cast<unsigned>(usb->enableBurstIn));
        } else if (const auto* tcp = dynamic_cast<const TcpChannelDescriptor*>(descriptor.get())) {
            Universal::LogInfo(L"- TCP port number     = %u", static_cast<unsigned>(tcp->tcpPort));
        }
    }
    Universal::LogInfo(L"------------------------------");
}

} // namespace Enumeration
} // namespace Vrex
} // namespace Quon
