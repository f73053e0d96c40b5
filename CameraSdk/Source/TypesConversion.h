#pragma once
// Conversion of the C-style core's values and specifications into the exported records, and
// the rewriting of property group labels that the core applies to every fetched specification.

#include "CorePropertySpecification.h"
#include "CorePropertyValue.h"
#include "QuonCameraSdk/PropertySpecification.h"
#include "QuonCameraSdk/PropertyValue.h"

namespace Quon {
namespace CameraSdkC {

class ObjectFactory;
class String;

CameraSdk::PropertyValue TypesConversion(const PropertyValue& value);
CameraSdk::PropertySpecification TypesConversion(const PropertySpecification& specification);

// The exported value as a core value for one call: every payload copied, and the texts put into
// the given strings, at which the core value then points. The strings must outlive the core
// value.
void FillCoreValue(const CameraSdk::PropertyValue& value, String& text, String& label, PropertyValue& coreValue);

// A group such as "{2}Exposure\{5}Metering" becomes "Exposure::Metering"; a group without that
// pattern stays as it is. The new text is made through the factory; when that fails the old
// one stays.
void ProcessGroupLabel(PropertySpecification& specification, ObjectFactory& factory);

} // namespace CameraSdkC
} // namespace Quon
