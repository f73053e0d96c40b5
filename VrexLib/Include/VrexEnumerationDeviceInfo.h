#pragma once
// A camera's identity as its enumeration channel reports it: device type and flags, the range of
// enumeration protocol versions it speaks, manufacturer, model and mount ids with their names,
// hardware revision and configuration, firmware version, serial number and a free description.
// The enumeration agent fills it when the camera opens; the camera keeps it and hands copies to
// the SDK. The record owns its texts; an absent text is null and reads as empty.

#include "QuonUniversalCharString.h"
#include "VrexEnumerationFirmwareVersion.h"

#include <cstdint>

namespace Quon {
namespace Vrex {
namespace Enumeration {

struct DeviceInfo {
    // The model id of a camera whose information has not been read.
    static constexpr std::uint32_t kUnknownModelId = 0xFFFFFF;

    std::uint32_t deviceType = 0;
    std::uint32_t deviceFlags = 0;
    std::uint8_t enumerationMajorVersionMin = 0;
    std::uint8_t enumerationMajorVersionMax = 0;
    std::uint32_t manufacturerId = 0;
    std::uint32_t modelId = kUnknownModelId;
    std::uint32_t mountInterfaceId = 0;
    std::uint32_t hardwareRevision = 0;
    std::uint32_t hardwareConfig = 0;
    FirmwareVersion firmwareVersion;
    Universal::CharString manufacturerName;
    Universal::CharString modelName;
    Universal::CharString mountInterfaceName;
    Universal::CharString serialNumber;
    Universal::CharString additionalDescription;
};

} // namespace Enumeration
} // namespace Vrex
} // namespace Quon
