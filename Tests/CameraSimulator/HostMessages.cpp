/*
 * Builds the host's requests byte for byte and parses two replies: a configuration and a common
 * error. Every builder calls Message for the header, then writes its fields at fixed offsets. The
 * fields go in afterwards because Message has already stored the total size, counting any payload.
 * The parsers read the same offsets that the builders write.
 */
#include "HostMessages.h"

#include <algorithm>
#include <cstring>

namespace SimulatorTests {

namespace {

// Builds a property request of class 0x66: a 20-byte header with the property id as u32 at 16.
Bytes WithId(std::uint8_t messageType, std::uint32_t id)
{
    Bytes bytes = Message(0x66, messageType, 20);
    Put32(bytes, 16, id);
    return bytes;
}

// A message of 20 bytes whose u32 at 16 holds `value` (a u8 field takes its low byte).
Bytes WithValue(std::uint8_t messageClass, std::uint8_t messageType, std::uint32_t value)
{
    Bytes bytes = Message(messageClass, messageType, 20);
    Put32(bytes, 16, value);
    return bytes;
}

// memcpy moves the bits without aliasing the float, and it assumes a 4-byte float; BitsFloat below
// does the reverse.
std::uint32_t FloatBits(float value)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    return bits;
}

float BitsFloat(std::uint32_t bits)
{
    float value = 0;
    std::memcpy(&value, &bits, 4);
    return value;
}

} // namespace

// Byte 4 is the class, byte 5 the type, the u16 at 6 the header size and the u64 at 8 the total.
// The total is written after the payload is appended, so it counts the payload. For example, a
// 24-byte header with a 4-byte value gives 28. The fixed fields reach byte 15, so headerSize must
// be at least 16.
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

// The value length is stored as u16, so a value longer than 65535 bytes has its length truncated.
// Byte 22 holds the type.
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

Bytes GetStatus()
{
    return Message(0x68, 0x01, 16);
}

Bytes EnableTransfer(std::uint8_t flag)
{
    return WithValue(0x68, 0x02, flag);
}

Bytes SetHostStorageSize(std::uint32_t megabytes)
{
    return WithValue(0x68, 0x03, megabytes);
}

Bytes GetCapabilities()
{
    return Message(0x69, 0x01, 16);
}

Bytes GetConfiguration()
{
    return Message(0x69, 0x02, 16);
}

Bytes GetControl()
{
    return Message(0x69, 0x04, 16);
}

Bytes SetControl(std::uint8_t control)
{
    return WithValue(0x69, 0x05, control);
}

Bytes GetTime()
{
    return Message(0x69, 0x06, 16);
}

Bytes SetWhiteBalancePoint(std::uint32_t x, std::uint32_t y)
{
    Bytes bytes = Message(0x69, 0x07, 24);
    Put32(bytes, 16, x);
    Put32(bytes, 20, y);
    return bytes;
}

// The floats are compared by their bits, so a NaN equals the same NaN, while 0.0 and -0.0 differ.
bool WireConfiguration::operator==(const WireConfiguration& o) const
{
    return flags == o.flags && cropX == o.cropX && cropY == o.cropY && cropWidth == o.cropWidth &&
           cropHeight == o.cropHeight && preferredMaxDimension == o.preferredMaxDimension &&
           FloatBits(quality) == FloatBits(o.quality) && FloatBits(lightness) == FloatBits(o.lightness) &&
           format == o.format && colorMode == o.colorMode && noDownsample == o.noDownsample && id == o.id;
}

Bytes SetConfiguration(const WireConfiguration& c)
{
    Bytes bytes = Message(0x69, 0x03, 56);
    Put32(bytes, 16, c.flags);
    Put32(bytes, 20, c.cropX);
    Put32(bytes, 24, c.cropY);
    Put32(bytes, 28, c.cropWidth);
    Put32(bytes, 32, c.cropHeight);
    Put32(bytes, 36, c.preferredMaxDimension);
    Put32(bytes, 40, FloatBits(c.quality));
    Put32(bytes, 44, FloatBits(c.lightness));
    Put32(bytes, 48, c.format);
    bytes[52] = c.colorMode;
    bytes[53] = c.noDownsample;
    Put16(bytes, 54, c.id);
    return bytes;
}

// at() throws std::out_of_range when the message is shorter than 54 bytes.
WireConfiguration ParseConfiguration(const Bytes& m)
{
    return WireConfiguration{Get32(m, 16),
                             Get32(m, 20),
                             Get32(m, 24),
                             Get32(m, 28),
                             Get32(m, 32),
                             Get32(m, 36),
                             BitsFloat(Get32(m, 40)),
                             BitsFloat(Get32(m, 44)),
                             Get32(m, 48),
                             m.at(52),
                             m.at(53),
                             Get16(m, 54)};
}

Bytes GetLog(std::uint32_t logId)
{
    return WithValue(0x65, 0x01, logId);
}

// A message is accepted only if it has at least 28 bytes, class 0x01, type 0xFF, header size 28
// and a total matching its real length. The text comes from a u16 size at 24 and a u16 offset at
// 26. It must end within the message: in a 33-byte message, offset 28 with size 5 passes, while
// size 6 returns nullopt.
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
