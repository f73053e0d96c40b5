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

CameraSdk::PropertyValue TypesConversion(const PropertyValue& value);
CameraSdk::PropertySpecification TypesConversion(const PropertySpecification& specification);

// A group such as "{2}Exposure\{5}Metering" becomes "Exposure::Metering"; a group without that
// pattern stays as it is. The new text is made through the factory; when that fails the old
// one stays.
void ProcessGroupLabel(PropertySpecification& specification, ObjectFactory& factory);

} // namespace CameraSdkC
} // namespace Quon
