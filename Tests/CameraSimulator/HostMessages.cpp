#include "HostMessages.h"

#include <algorithm>

namespace SimulatorTests {

namespace {

Bytes WithId(std::uint8_t messageType, std::uint32_t id)
{
    Bytes bytes = Message(0x66, messageType, 20);
    Put32(bytes, 16, id);
    return bytes;
}

} // namespace

Bytes Message(std::uint8_t messageClass, std::uint8_t messageType, std::uint16_t headerSize, const Bytes& payload)
{
    Bytes bytes(headerSize, 0);
    bytes[0] = 0x11;
    bytes[1] = 0x22;
    bytes[2] = 0x33;
    bytes[3] = 0x44;
    bytes[4] = messageClass;
    bytes[5] = messageType;
    Put16(bytes, 6, headerSize);
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    Put64(bytes, 8, bytes.size());
    return bytes;
}

Bytes EnableEvents(std::uint8_t flag)
{
    Bytes bytes = Message(0x01, 0x01, 20);
    bytes[16] = flag;
    return bytes;
}

Bytes GetDeviceInfo()
{
    return Message(0x64, 0x01, 16);
}

Bytes GetChannelList()
{
    return Message(0x64, 0x02, 16);
}

Bytes GetPropList()
{
    return Message(0x66, 0x02, 16);
}

Bytes GetPropDesc(std::uint32_t id)
{
    return WithId(0x03, id);
}

Bytes GetPropState(std::uint32_t id)
{
    return WithId(0x04, id);
}

Bytes SetPropValue(std::uint32_t id, std::uint8_t type, const Bytes& value)
{
    Bytes bytes = Message(0x66, 0x05, 24, value);
    Put32(bytes, 16, id);
    Put16(bytes, 20, std::uint16_t(value.size()));
    bytes[22] = type;
    return bytes;
}

Bytes RestorePropValue(std::uint32_t id)
{
    return WithId(0x06, id);
}

Bytes RefreshProp(std::uint32_t id)
{
    return WithId(0x07, id);
}

Bytes ExecuteCmd(std::uint32_t command, std::uint32_t firstArgument, std::uint32_t secondArgument)
{
    Bytes bytes = Message(0x66, 0x0A, 28);
    Put32(bytes, 16, command);
    Put32(bytes, 20, firstArgument);
    Put32(bytes, 24, secondArgument);
    return bytes;
}

std::optional<CommonErrorFields> ParseCommonError(const Bytes& message)
{
    if (message.size() < 28 || message[4] != 0x01 || message[5] != 0xFF || Get16(message, 6) != 28 ||
        Get64(message, 8) != message.size())
        return std::nullopt;
    const std::size_t textSize = Get16(message, 24);
    const std::size_t textOffset = Get16(message, 26);
    if (textOffset + textSize > message.size())
        return std::nullopt;
    return CommonErrorFields{Get32(message, 16), message[20], message[21],
                             std::string(message.begin() + std::ptrdiff_t(textOffset),
                                         message.begin() + std::ptrdiff_t(textOffset + textSize))};
}

} // namespace SimulatorTests
