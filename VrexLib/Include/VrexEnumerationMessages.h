#pragma once
// The messages of the Enumeration class (0x64) in their wire layout, as the enumeration agent
// sends and receives them on channel 0.0: the two requests are a bare common header; the device
// information reply is one 288-byte header; the channel-list reply is a 20-byte header followed
// by `channelCount` channel descriptors, each a 12-byte head, then (USB and TCP) 4 bytes of its
// transport, then whatever the camera adds up to `descriptorSize`.
//
// Texts in the device information are 8-bit and zero-padded; a camera may fill a field to its
// last byte, so a reader forces that byte to zero before using the text.

#include "VrexCommonMessageHeader.h"

#include <cstdint>

namespace Quon {
namespace Vrex {

enum EnumEnumerationMessageType : std::uint8_t {
    kEnumerationMessage_GetDeviceInfo = 0x01,
    kEnumerationMessage_GetChannelList = 0x02,
    kEnumerationMessage_DeviceInfo = kEnumerationMessage_GetDeviceInfo | kMessageType_ReplyBit,
    kEnumerationMessage_ChannelList = kEnumerationMessage_GetChannelList | kMessageType_ReplyBit,
};

#pragma pack(push, 1)
struct DeviceInfoReplyHeader {
    CommonMessageHeader commonHeader;
    std::uint8_t deviceType;
    std::uint8_t enumerationMajorVersionMin;
    std::uint8_t enumerationMajorVersionMax;
    std::uint8_t reserved;
    std::uint32_t deviceFlags;
    std::uint32_t manufacturerId;
    std::uint32_t modelId;
    std::uint32_t mountInterfaceId;
    std::uint32_t hardwareRevision;
    std::uint32_t hardwareConfig;
    std::uint32_t firmwareVersion;
    char firmwareVersionText[32];
    char manufacturerName[32];
    char modelName[32];
    char mountInterfaceName[32];
    char serialNumber[32];
    char additionalDescription[80];
};

struct ChannelListReplyHeader {
    CommonMessageHeader commonHeader;
    std::uint8_t channelCount;
    std::uint8_t reserved[3];
};

// The part every channel descriptor begins with.
struct ChannelDescriptorHead {
    std::uint16_t descriptorSize; // this field included
    std::uint8_t transportType;
    std::uint8_t channel;
    std::uint8_t subChannel;
    std::uint8_t majorVersionMin;
    std::uint8_t majorVersionMax;
    std::uint8_t reserved;
    std::uint32_t channelFlags;
};

struct UsbChannelDescriptorFields {
    std::uint8_t endpoint;
    std::uint8_t enableBurstIn; // non-zero: on
    std::uint16_t reserved;
};

struct TcpChannelDescriptorFields {
    std::uint16_t port;
    std::uint16_t reserved;
};
#pragma pack(pop)

static_assert(sizeof(DeviceInfoReplyHeader) == 288, "the device information reply header is 288 bytes");
static_assert(sizeof(ChannelListReplyHeader) == 20, "the channel-list reply header is 20 bytes");
static_assert(sizeof(ChannelDescriptorHead) == 12, "a channel descriptor begins with 12 bytes");
static_assert(sizeof(UsbChannelDescriptorFields) == 4 && sizeof(TcpChannelDescriptorFields) == 4,
              "the transport's part of a channel descriptor is 4 bytes");

} // namespace Vrex
} // namespace Quon
