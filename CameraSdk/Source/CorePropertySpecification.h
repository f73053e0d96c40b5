#pragma once
// The C-style core's form of a property specification: texts as IStrings and the value list
// as an IVector of core values, filled by the camera transport through the registered factory.
// An owning specification (the default) releases its texts and deletes its value list when it
// goes; its values release their own texts. One that does not own them releases nothing, also
// not through its values.

#include "CorePropertyValue.h"
#include "IVector.h"

#include <cstdint>

namespace Quon {
namespace CameraSdkC {

class IString;

struct PropertySpecification {
    PropertySpecification() = default;
    PropertySpecification(const PropertySpecification&) = delete;
    PropertySpecification& operator=(const PropertySpecification&) = delete;
    ~PropertySpecification();

    std::uint32_t m_id = 0;
    PropertyValue m_value;
    IString* m_name = nullptr;
    IString* m_group = nullptr;
    bool m_readOnly = false;
    bool m_enabled = false;
    std::uint32_t m_userLevel = 0;
    bool m_selectOnly = false;
    bool m_displayAsHex = false;
    bool m_refreshRequired = false;
    IString* m_unit = nullptr;
    IString* m_description = nullptr;
    std::uint32_t m_displayIndex = 0;
    PropertyValue m_default;
    bool m_rangePresent = false;
    PropertyValue m_min;
    PropertyValue m_max;
    IVector<PropertyValue>* m_valueList = nullptr;
    bool m_owned = true;
};

} // namespace CameraSdkC
} // namespace Quon
