#pragma once
// Who the simulated camera says it is when the host asks for its device information: the
// numbers and texts of the GetDeviceInfo reply. The enumeration versions decide whether the
// camera answers GetChannelList (major version 2 and up) or leaves the host to its built-in
// list. A plain value; the defaults describe a camera of enumeration versions 1 to 2.

#include <cstdint>
#include <string>

namespace Quon {
namespace Simulator {

struct DeviceInfo {
    std::uint8_t deviceType = 1;
    std::uint8_t enumerationMajorVersionMin = 1;
    std::uint8_t enumerationMajorVersionMax = 2;
    std::uint32_t deviceFlags = 0;
    std::uint32_t manufacturerId = 0x51;
    std::uint32_t modelId = 0x5100A1;
    std::uint32_t mountInterfaceId = 3;
    std::uint32_t hardwareRevision = 2;
    std::uint32_t hardwareConfig = 0x10;
    // Bits 24 to 31, 16 to 23 and 0 to 15: 1.02.3.
    std::uint32_t firmwareVersion = 0x01020003;
    // The texts go into zero-filled fields of 32 bytes (the description: 80); a longer text is
    // cut to the field, and one that fills it leaves no terminating zero.
    std::string firmwareText = "1.02.3-sim";
    std::string manufacturerName = "Quon Imaging";
    std::string modelName = "Vrex Simulated Camera";
    std::string mountInterfaceName = "Q-Mount";
    std::string serialNumber = "SIM00001";
    std::string additionalDescription = "A camera simulated for tests and demonstrations";
};

} // namespace Simulator
} // namespace Quon
