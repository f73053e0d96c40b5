#pragma once
// PropertySpecification: everything the camera tells about one property (its value, flags,
// texts, default, range and the list of allowed values), as the client reads it.

#include "OstradExport.h"
#include "PropertyValue.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Quon {
namespace CameraSdk {

struct OSTRAD_API PropertyRange {
    // "(" min ", " max ")" built from the values' StringValue; empty when no range is present.
    std::string ToString() const;

    bool m_present = false;
    PropertyValue m_min;
    PropertyValue m_max;
};

struct OSTRAD_API PropertySpecification {
    // "PropertySpecification:" and one line per member.
    std::string ToString() const;

    std::uint32_t m_id = 0;
    PropertyValue m_value;
    std::string m_name;
    std::string m_group;
    bool m_readOnly = false;
    bool m_enabled = false;
    std::uint32_t m_userLevel = 0;
    bool m_selectOnly = false;
    bool m_displayAsHex = false;
    bool m_refreshRequired = false;
    std::string m_unit;
    std::string m_description;
    std::uint32_t m_displayIndex = 0;
    PropertyValue m_default;
    PropertyRange m_range;
    std::vector<PropertyValue> m_valueList;
};

} // namespace CameraSdk
} // namespace Quon
