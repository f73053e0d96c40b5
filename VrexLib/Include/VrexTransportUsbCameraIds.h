#pragma once
// How the maker's cameras show themselves on USB: the two vendor ids, the product ids and the
// maker's own device-interface class. The device manager builds its USB filter list from them;
// anything that attaches such a camera to a bus describes it with the same values.

#include <cstdint>

namespace Quon {
namespace Vrex {
namespace Transport {

constexpr std::uint16_t kCameraVendorId = 0xC5A1;
constexpr std::uint16_t kCameraSecondVendorId = 0xC5A2;

// A camera that is one whole USB device, found through the general USB device class.
constexpr std::uint16_t kCameraProductId = 3;
// Cameras whose camera function is one function of a composite device, found through the
// maker's own class; the device reported is the composite parent.
constexpr std::uint16_t kCompositeCameraProductIds[] = {11, 12, 13};

// The maker's device-interface class of the composite cameras' camera function.
constexpr const wchar_t* kCameraInterfaceClass = L"{9A97E1F0-753B-4B61-8591-531B77ACFA52}";

} // namespace Transport
} // namespace Vrex
} // namespace Quon
