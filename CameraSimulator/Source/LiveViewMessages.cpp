/*
 * Builds and parses the live-view messages of the camera protocol: capabilities and configuration
 * in 56 bytes, control and time in 20. Floats travel as the bits of their 32-bit representation,
 * copied with memcpy and written little-endian like the integers. ParseConfiguration reads exactly
 * the offsets that Configuration writes, so a configuration survives a round trip through the two.
 * Each builder is stateless and returns a finished message for the caller to send.
 */
#include "LiveViewMessages.h"

#include "LittleEndian.h"
#include "MessageWriter.h"

#include <cstring>

namespace Quon {
namespace Simulator {
namespace LiveViewMessages {

namespace {

// Fields run from offset 16 to the configuration's 16-bit id at 54, ending at byte 56.
constexpr std::uint16_t kBodyMessageSize = 56; // capabilities and configuration
constexpr std::uint16_t kValueMessageSize = 20; // control and time

// memcpy reinterprets the bits without breaking aliasing rules; a quality of 1.0f, for example, is
// sent as 0x3F800000.
std::uint32_t BitsOf(float value)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

float FloatOf(std::uint32_t bits)
{
    float value = 0;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

} // namespace

std::vector<std::uint8_t> Capabilities(const LiveViewCapabilities& capabilities)
{
    MessageWriter writer(kMessageClass_LiveView, kCapabilities, kBodyMessageSize);
    writer.PutU32(16, capabilities.flags);
    writer.PutU32(20, capabilities.sourceWidth);
    writer.PutU32(24, capabilities.sourceHeight);
    writer.PutU32(28, capabilities.maxDimension);
    writer.PutU32(32, BitsOf(capabilities.qualityMin));
    writer.PutU32(36, BitsOf(capabilities.qualityMax));
    writer.PutU32(40, BitsOf(capabilities.lightnessMin));
    writer.PutU32(44, BitsOf(capabilities.lightnessMax));
    writer.PutU32(48, capabilities.formatMask);
    // The colour mask takes one byte at 52; the capabilities message writes nothing after it.
    writer.PutU8(52, capabilities.colorMask);
    return writer.Finish();
}

std::vector<std::uint8_t> Configuration(const LiveViewConfiguration& configuration)
{
    MessageWriter writer(kMessageClass_LiveView, kConfiguration, kBodyMessageSize);
    writer.PutU32(16, configuration.flags);
    writer.PutU32(20, configuration.cropX);
    writer.PutU32(24, configuration.cropY);
    writer.PutU32(28, configuration.cropWidth);
    writer.PutU32(32, configuration.cropHeight);
    writer.PutU32(36, configuration.preferredMaxDimension);
    writer.PutU32(40, BitsOf(configuration.quality));
    writer.PutU32(44, BitsOf(configuration.lightness));
    writer.PutU32(48, configuration.format);
    writer.PutU8(52, configuration.colorMode);
    // A single byte, 1 for true and 0 for false.
    writer.PutU8(53, configuration.noDownsample ? 1 : 0);
    writer.PutU16(54, configuration.id);
    return writer.Finish();
}

std::vector<std::uint8_t> Control(std::uint8_t control)
{
    MessageWriter writer(kMessageClass_LiveView, kControl, kValueMessageSize);
    writer.PutU8(16, control);
    return writer.Finish();
}

std::vector<std::uint8_t> Time(std::uint32_t time)
{
    MessageWriter writer(kMessageClass_LiveView, kTime, kValueMessageSize);
    writer.PutU32(16, time);
    return writer.Finish();
}

// No length is checked here: the caller must already know the message holds at least 56 bytes.
LiveViewConfiguration ParseConfiguration(const std::uint8_t* message)
{
    LiveViewConfiguration configuration;
    configuration.flags = LittleEndian::ReadU32(message + 16);
    configuration.cropX = LittleEndian::ReadU32(message + 20);
    configuration.cropY = LittleEndian::ReadU32(message + 24);
    configuration.cropWidth = LittleEndian::ReadU32(message + 28);
    configuration.cropHeight = LittleEndian::ReadU32(message + 32);
    configuration.preferredMaxDimension = LittleEndian::ReadU32(message + 36);
    configuration.quality = FloatOf(LittleEndian::ReadU32(message + 40));
    configuration.lightness = FloatOf(LittleEndian::ReadU32(message + 44));
    configuration.format = LittleEndian::ReadU32(message + 48);
    configuration.colorMode = message[52];
    // Any nonzero byte means true, not only 1.
    configuration.noDownsample = message[53] != 0;
    configuration.id = LittleEndian::ReadU16(message + 54);
    return configuration;
}

} // namespace LiveViewMessages
} // namespace Simulator
} // namespace Quon
