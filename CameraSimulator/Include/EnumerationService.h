#pragma once
// The camera's enumeration channel 0.0: it answers GetDeviceInfo with the configured device
// information and, for a camera of enumeration major version 2 and up, GetChannelList with the
// channel list. A camera of version 1 sends no list (the host then uses its built-in one) and
// answers GetChannelList as an unknown message. Keeps copies of what it announces; stateless
// otherwise, so every link is answered alike.

#include "ChannelDescriptor.h"
#include "DeviceInfo.h"
#include "MessageServiceInterface.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace Quon {
namespace Simulator {

class EnumerationService : public MessageServiceInterface {
public:
    // The message types of the enumeration class (kMessageClass_Enumeration).
    enum EnumMessageType : std::uint8_t {
        kGetDeviceInfo = 0x01,
        kGetChannelList = 0x02,
        kDeviceInfo = 0x81,
        kChannelList = 0x82,
    };

    // Without a channel list the camera lists the channels of each of its functions (0.0, 1.0,
    // 2.0, 4.1, 4.2, 5.1, 5.2, 255.0), each reached the way the request came: the link's TCP port,
    // or its USB endpoint.
    EnumerationService(DeviceInfo deviceInfo, std::optional<std::vector<ChannelDescriptor>> channelList);

    EnumMessageOutcome HandleMessage(const MessageEndpoint& from, const MessageHeader& header,
                                     const std::uint8_t* message) override;
    void EndpointClosed(const MessageEndpoint&) override {}

private:
    // The list a request through a link at `location` is answered with.
    std::vector<ChannelDescriptor> ChannelListFor(const LinkLocation& location) const;

    const DeviceInfo m_deviceInfo;
    const std::optional<std::vector<ChannelDescriptor>> m_channelList;
};

} // namespace Simulator
} // namespace Quon
