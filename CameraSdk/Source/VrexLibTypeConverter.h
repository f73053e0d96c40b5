#pragma once
// VrexLibTypeConverter: the translation between the camera protocol's typed values
// (Quon::Vrex::Value, a type code and its bytes) and the C-style core's value records. The camera
// transport reads a property's current value, default, range and value list through the
// From... functions, and writes a client's value through ToVrexValue.
//
// Stateless free functions. Each returns 0 or a core error code that it has recorded as the
// thread's last error (sources "VrexLibTypeConverter::FromVrexValue" and
// "VrexLibTypeConverter::ToVrexValue"). The texts of the records it fills are new IStrings from
// the given factory; the record owns them. Bytes from a camera are never read beyond the value's
// size: a value too short for its type is refused rather than read.

#include "CorePropertyValue.h"

#include "VrexPropertyRecords.h"
#include "VrexValue.h"

#include <cstdint>

namespace Quon {
namespace CameraSdkC {
class ObjectFactory;
}
} // namespace Quon

namespace VrexLibTypeConverter {

// The protocol value as a core value of the matching SDK type; no label. On failure the target
// becomes an empty value of type 0: -21 for a type without an SDK counterpart or a value shorter
// than its type, -5 when the factory makes no string.
int FromVrexValue(const Quon::Vrex::Value& source, Quon::CameraSdkC::PropertyValue& target,
                  Quon::CameraSdkC::ObjectFactory& factory);

// The form in which property reads hand out a value: FromVrexValue, and as label the camera's
// display text or, without one, a text made from the value ("[x=1 y=2]"). An entry of type 0
// read as a default is a property without default: the target becomes an empty value of type 0,
// and that is a success.
int FromVrexValueEntry(const Quon::Vrex::DeviceControl::ValueEntry& source, Quon::CameraSdkC::PropertyValue& target,
                       bool isDefault, Quon::CameraSdkC::ObjectFactory& factory);

// A property's range: present, with both ends converted as FromVrexValueEntry does, only when
// the camera gave both a minimum and a maximum; otherwise not present, and that is a success.
// `present` is false after a failure.
int FromVrexRange(const Quon::Vrex::DeviceControl::ValueEntry& minimum,
                  const Quon::Vrex::DeviceControl::ValueEntry& maximum, bool& present,
                  Quon::CameraSdkC::PropertyValue& targetMinimum, Quon::CameraSdkC::PropertyValue& targetMaximum,
                  Quon::CameraSdkC::ObjectFactory& factory);

// The core value as the protocol value for a property of the camera's type `propertyType`, which
// decides the width of integers and floats and the layout of strings, float areas, colours and
// ranges. The target is changed only on success. Fails with -6 when the property's type cannot
// carry the value, -25 for a text too long for the property's string type, -21 for an SDK type
// without a protocol counterpart.
int ToVrexValue(const Quon::CameraSdkC::PropertyValue& source, Quon::Vrex::Value& target, std::uint32_t propertyType);

// The SDK's user level for the camera's: 0 -> 5, 10 -> 10, 20 -> 20; any other is logged and
// gives 0.
std::uint32_t FromVrexUserLevel(std::uint32_t vrexUserLevel);

} // namespace VrexLibTypeConverter
