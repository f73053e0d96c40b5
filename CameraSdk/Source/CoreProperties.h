#pragma once
// The C-style core's property functions. Each returns a code of Quon::CameraSdk::ErrorCode and
// leaves it, with its text, as the thread's last error (see CoreError.h). The camera transport
// makes the texts and lists of what they fill through the registered object factory.

#include "CorePropertySpecification.h"
#include "CorePropertyValue.h"
#include "IVector.h"

#include <cstdint>

namespace Quon {
namespace CameraSdkC {

// A setting of the SDK itself, kept by the transport and never sent to the camera: it lets the
// client see properties of a raised user level.
constexpr std::uint32_t kUserLevelSwitchPropertyId = 0xB7D3A;

// The ids of the camera's properties that the client may see, in the camera's order.
int GetPropertyIds(std::uint32_t cameraId, IVector<std::uint32_t>& propertyIds);
// A property's PropertySpecification, its group label rewritten (see ProcessGroupLabel).
int GetPropertySpecification(std::uint32_t cameraId, std::uint32_t propertyId,
                             PropertySpecification& specification);
int GetPropertyValue(std::uint32_t cameraId, std::uint32_t propertyId, PropertyValue& value);
// has is true when the value can be read. An id the camera does not have or the client cannot
// see gives has false and code 0; any other failure of the read gives its code.
int HasProperty(std::uint32_t cameraId, std::uint32_t propertyId, bool& has);
// Refuses (-23) a value whose type is neither that of the property's value nor that of its
// default, before anything reaches the camera. A double within 1e-6 of an entry of the
// property's value list is replaced, in place, by that entry. The SDK's own user-level switch
// goes to the transport without these tests.
int SetPropertyValue(std::uint32_t cameraId, std::uint32_t propertyId, PropertyValue& value);

} // namespace CameraSdkC
} // namespace Quon
