#pragma once
// The property table of the default simulated camera: one property of every value type the
// host converts (integers of each width, both floats, enumeration, bool, both times, each
// string type, point, areas, rectangle, colour and the four ranges), with value lists and
// display texts, defaults, ranges, a read-only, a disabled and a hidden (user level above 0)
// property among them. Every property has five texts, all different, so that texts mixed up
// between their places show.

#include "SimulatedProperty.h"

#include <cstdint>
#include <vector>

namespace Quon {
namespace Simulator {

enum EnumDefaultPropertyId : std::uint32_t {
    kProperty_ExposureCompensation = 0x1001, // int8 with default, minimum and maximum
    kProperty_Sharpness = 0x1002,            // uint8 with default
    kProperty_ColourShift = 0x1003,          // int16
    kProperty_IsoSpeed = 0x1004,             // uint16, select only, listed values with texts
    kProperty_FocusPosition = 0x1005,        // int32
    kProperty_ImageCounter = 0x1006,         // uint32, read-only
    kProperty_ClockOffset = 0x1007,          // int64
    kProperty_TriggerMask = 0x1008,          // uint64, shown in hexadecimal
    kProperty_Aperture = 0x1009,             // float with default, minimum and maximum
    kProperty_ExposureTime = 0x100A,         // double with minimum and maximum
    kProperty_DriveMode = 0x100B,            // enumeration, select only, listed values with texts
    kProperty_ImageStabiliser = 0x100C,      // bool
    kProperty_CameraTime = 0x100D,           // 32-bit time, disabled
    kProperty_LastCaptureTime = 0x100E,      // 64-bit time, user level 20
    kProperty_OwnerName = 0x100F,            // string of any length
    kProperty_LensName = 0x1010,             // 32-byte string, read-only, refresh required
    kProperty_Copyright = 0x1011,            // 80-byte string
    kProperty_ImageComment = 0x1012,         // 256-byte string
    kProperty_FocusPoint = 0x1013,           // point
    kProperty_ImageSize = 0x1014,            // area
    kProperty_SensorSize = 0x1015,           // area of floats
    kProperty_CropArea = 0x1016,             // rectangle
    kProperty_WhiteBalanceGains = 0x1017,    // RGB of floats, user level 10
    kProperty_ExposureBracket = 0x1018,      // range of int32
    kProperty_IsoAutoLimits = 0x1019,        // range of uint32
    kProperty_FocusRange = 0x101A,           // range of floats
    kProperty_ZoomRange = 0x101B,            // range of doubles
};

std::vector<SimulatedProperty> DefaultProperties();

} // namespace Simulator
} // namespace Quon
