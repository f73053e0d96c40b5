#include "VrexPropertyRecords.h"

namespace Quon {
namespace Vrex {
namespace DeviceControl {

bool ValueEntry::operator==(const ValueEntry& other) const
{
    return value == other.value && text == other.text && extra == other.extra;
}

bool PropertyAttribute::operator==(const PropertyAttribute& other) const
{
    return kind == other.kind && value == other.value;
}

bool PropertyState::operator==(const PropertyState& other) const
{
    return id == other.id && type == other.type && flags == other.flags && value == other.value;
}

bool PropertyDescriptor::operator==(const PropertyDescriptor& other) const
{
    // The display index and the word are left out: a change in them alone is not announced.
    return id == other.id && type == other.type && flags == other.flags && userLevel == other.userLevel &&
           texts == other.texts && valueList == other.valueList && defaultValue == other.defaultValue &&
           minimum == other.minimum && maximum == other.maximum && attributes == other.attributes;
}

bool Property::operator==(const Property& other) const
{
    return id == other.id && type == other.type && state == other.state && descriptor == other.descriptor;
}

} // namespace DeviceControl
} // namespace Vrex
} // namespace Quon
